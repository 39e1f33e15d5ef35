#include "models/server/session_overlays.h"

#include "models/bridge/texts.h"

namespace tessaly::app {

using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;

SessionOverlays::SessionOverlays(ServerViewState& state, std::shared_ptr<MainClock> clock)
    : state_(state), clock_(std::move(clock)) {}

void SessionOverlays::attemptStarted(const std::string& name) {
  connecting_ = true;
  const std::uint64_t turn = ++attemptTurn_;
  state_.center.set(std::nullopt);
  clock_->after(CONNECTING_SHOWN_AFTER, [this, life = std::weak_ptr<char>(life_), turn, name] {
    if (!life.lock() || turn != attemptTurn_ || !connecting_) return;
    state_.center.set(Center{Center::Connecting{name}});
  });
}

void SessionOverlays::attemptSucceeded() {
  connecting_ = false;
  ++attemptTurn_;
  state_.center.set(std::nullopt);
}

void SessionOverlays::attemptFailed(const std::string& name, const ServerProblem& problem) {
  connecting_ = false;
  ++attemptTurn_;
  state_.center.set(Center{Center::Failed{texts::connectFailedTitle(name), problem.text(),
                                          problem.canRetry, problem.mayBeFiltered}});
}

void SessionOverlays::attemptStopped() {
  connecting_ = false;
  ++attemptTurn_;
  state_.center.set(Center{Center::Disconnected{}});
}

void SessionOverlays::sessionStateChanged(const ServerSessionState& session) {
  using S = ServerSessionState;
  const std::optional<Banner>& banner = state_.banner.get();
  if (auto lost = std::get_if<S::Reconnecting>(&session.value)) {
    Banner::Lost shown;
    if (lost->nextInSeconds > 0) shown.seconds = lost->nextInSeconds;
    if (lost->problem) shown.problem = lost->problem->text();
    lost_ = shown;
    if (banner && banner->is<Banner::Restored>()) state_.banner.set(std::nullopt);
    if (state_.banner.get() && state_.banner.get()->is<Banner::Lost>()) {
      state_.banner.set(Banner{shown});
      return;
    }
    if (lostPending_) return;
    lostPending_ = true;
    const std::uint64_t turn = ++lostTurn_;
    clock_->after(LOST_SHOWN_AFTER, [this, life = std::weak_ptr<char>(life_), turn] {
      if (!life.lock() || turn != lostTurn_) return;
      lostPending_ = false;
      if (lost_) state_.banner.set(Banner{*lost_});
    });
    return;
  }
  // Any other state: a cut not shown yet is not shown.
  lostPending_ = false;
  ++lostTurn_;
  lost_.reset();
  if (auto stuck = std::get_if<S::NeedsUser>(&session.value)) {
    state_.banner.set(Banner{Banner::NeedsUser{stuck->problem.text()}});
  } else if (std::holds_alternative<S::Ready>(session.value) && banner &&
             (banner->is<Banner::Lost>() || banner->is<Banner::NeedsUser>() ||
              banner->is<Banner::Restored>())) {
    showRestored();
  }
}

void SessionOverlays::showRestored() {
  // Copied from a whole value: g++ 12 takes a banner made in place for one
  // read before it is written.
  static const std::optional<Banner> RESTORED = Banner{Banner::Restored{}};
  state_.banner.set(RESTORED);
  const std::uint64_t turn = ++restoredTurn_;
  clock_->after(RESTORED_TIME, [this, life = std::weak_ptr<char>(life_), turn] {
    if (!life.lock() || turn != restoredTurn_) return;
    const auto& banner = state_.banner.get();
    if (banner && banner->is<Banner::Restored>()) state_.banner.set(std::nullopt);
  });
}

}  // namespace tessaly::app
