#include "models/server/session_overlays.h"

#include "models/bridge/keyring.h"
#include "models/bridge/texts.h"

namespace tessaly::app {

using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;
using S = ServerSessionState;

namespace {
// The problem of a connection that broke off.
constexpr std::string_view LOST_CODE = "problem.lost";
}  // namespace

SessionOverlays::SessionOverlays(ServerViewState& state, std::shared_ptr<MainClock> clock, Hooks hooks)
    : state_(state), clock_(std::move(clock)), hooks_(std::move(hooks)) {}

void SessionOverlays::showCenter(std::optional<Center> center) { state_.center.set(std::move(center)); }

void SessionOverlays::attemptStarted(const std::string& name, bool declinesQuestions) {
  phase_ = Phase::connecting;
  declinesQuestions_ = declinesQuestions;
  declinedSecret_.reset();
  failure_.reset();
  showCenter(std::nullopt);
  const std::uint64_t turn = ++centerTurn_;
  clock_->after(CONNECTING_SHOWN_AFTER, [this, life = std::weak_ptr<char>(life_), turn, name] {
    if (!life.lock() || turn != centerTurn_ || phase_ != Phase::connecting) return;
    showCenter(Center{Center::Connecting{name}});
  });
}

void SessionOverlays::attemptSucceeded() {
  phase_ = Phase::connected;
  declinesQuestions_ = false;
  cancelCenterWait();
  showCenter(std::nullopt);
}

void SessionOverlays::attemptFailed(const std::string& name, const ServerProblem& problem) {
  phase_ = Phase::failed;
  failure_ = problem;
  cancelCenterWait();
  // A password or pass phrase that was refused is asked again by the next
  // attempt: a mistyped one is tried again in place, not only by editing.
  const bool asksAgain = problem.code == "problem.loginRefused" || problem.code == "connect.passphrase.wrong";
  showCenter(Center{Center::Failed{texts::connectFailedTitle(name), problem.text(), problem.canRetry || asksAgain,
                                   problem.mayBeFiltered}});
}

void SessionOverlays::attemptStopped() {
  phase_ = Phase::disconnected;
  declinesQuestions_ = false;
  cancelCenterWait();
  Center::Disconnected disconnected;
  // A window brought back at start asks nothing by itself; without a
  // keyring its secret was never kept, which a bare Connect does not say.
  if (declinedSecret_ && !keyringAnswers()) {
    disconnected.reason = *declinedSecret_ ? texts::connectNotKeptPassphrase() : texts::connectNotKeptPassword();
  }
  declinedSecret_.reset();
  showCenter(Center{std::move(disconnected)});
}

void SessionOverlays::secretDeclined(bool passphrase) {
  if (phase_ == Phase::connecting && declinesQuestions_) declinedSecret_ = passphrase;
}

void SessionOverlays::cancelBannerWait() {
  ++bannerTurn_;
  bannerWait_ = BannerWait::none;
}

std::optional<Banner::Lost> SessionOverlays::lostBanner() const {
  std::optional<S> now = hooks_.presentState ? hooks_.presentState() : reported_;
  auto lost = now ? std::get_if<S::Reconnecting>(&now->value) : nullptr;
  if (!lost) return std::nullopt;
  Banner::Lost shown;
  if (lost->nextInSeconds > 0) shown.seconds = lost->nextInSeconds;
  // The title says that the connection was lost: beside it goes only what
  // else went wrong since.
  if (lost->problem && lost->problem->code != LOST_CODE) shown.problem = lost->problem->text();
  return shown;
}

void SessionOverlays::sessionStateChanged(const ServerSessionState& session) {
  reported_ = session;
  const std::optional<Banner>& banner = state_.banner.get();
  if (std::holds_alternative<S::Reconnecting>(session.value)) {
    if (!lostSince_) {
      lostSince_ = clock_->now();
      if (hooks_.lossBegan) hooks_.lossBegan();
    }
    if (state_.banner.get() && state_.banner.get()->is<Banner::Restored>()) {
      cancelBannerWait();
      state_.banner.set(std::nullopt);
    }
    if (state_.banner.get() && state_.banner.get()->is<Banner::Lost>()) {
      if (auto shown = lostBanner()) state_.banner.set(Banner{*shown});
      return;
    }
    if (bannerWait_ == BannerWait::none) waitForLostBanner();
    return;
  }
  lostSince_.reset();
  // The restored banner keeps its three seconds whatever comes between
  // that is no loss: it would stay for good otherwise.
  const bool keepsRestored = bannerWait_ == BannerWait::restored &&
                             (std::holds_alternative<S::Connecting>(session.value) ||
                              std::holds_alternative<S::Closed>(session.value));
  if (!keepsRestored) cancelBannerWait();
  if (auto stuck = std::get_if<S::NeedsUser>(&session.value)) {
    state_.banner.set(Banner{Banner::NeedsUser{stuck->problem.text()}});
  } else if (std::holds_alternative<S::Ready>(session.value) && banner &&
             (banner->is<Banner::Lost>() || banner->is<Banner::NeedsUser>() ||
              banner->is<Banner::Restored>())) {
    showRestored();
  }
}

void SessionOverlays::waitForLostBanner() {
  bannerWait_ = BannerWait::lost;
  const std::uint64_t turn = ++bannerTurn_;
  clock_->after(LOST_SHOWN_AFTER, [this, life = std::weak_ptr<char>(life_), turn] {
    if (!life.lock() || turn != bannerTurn_) return;
    bannerWait_ = BannerWait::none;
    if (auto shown = lostBanner()) state_.banner.set(Banner{*shown});
  });
}

void SessionOverlays::showRestored() {
  // Copied from a whole value: g++ 12 takes a banner made in place for one
  // read before it is written.
  static const std::optional<Banner> RESTORED = Banner{Banner::Restored{}};
  state_.banner.set(RESTORED);
  bannerWait_ = BannerWait::restored;
  const std::uint64_t turn = ++bannerTurn_;
  clock_->after(RESTORED_TIME, [this, life = std::weak_ptr<char>(life_), turn] {
    if (!life.lock() || turn != bannerTurn_) return;
    bannerWait_ = BannerWait::none;
    const auto& banner = state_.banner.get();
    if (!banner || !banner->is<Banner::Restored>()) return;
    state_.banner.set(std::nullopt);
    if (hooks_.restoredEnded) hooks_.restoredEnded();
  });
}

void SessionOverlays::listingStarted() {
  loadingSince_ = clock_->now();
  const std::uint64_t turn = ++centerTurn_;
  clock_->after(READING_SHOWN_AFTER, [this, life = std::weak_ptr<char>(life_), turn] {
    if (!life.lock() || turn != centerTurn_) return;
    if (hooks_.centerDue) hooks_.centerDue();
  });
}

void SessionOverlays::refreshCenter(const std::optional<CenterFacts>& facts) {
  // The connection's own centre stays while it is worth saying.
  if (phase_ == Phase::connecting || failure_) return;
  if (!facts) return;
  if (facts->rows > 0) return showCenter(std::nullopt);
  using L = FolderLoadState;
  const auto& state = facts->state.value;
  if (auto failed = std::get_if<L::Failed>(&state)) {
    return showCenter(Center{Center::FolderFailed{failed->problem.text()}});
  }
  if (std::holds_alternative<L::Loading>(state) || std::holds_alternative<L::Refreshing>(state)) {
    if (facts->searching) return showCenter(std::nullopt);
    if (loadingSince_ && clock_->now() - *loadingSince_ >= READING_SHOWN_AFTER) {
      return showCenter(Center{Center::Reading{0}});
    }
    return;  // too soon to say: what shows stays
  }
  if (std::holds_alternative<L::Gone>(state)) {
    return showCenter(Center{Center::Gone{facts->parentTitle.empty() ? "/" : facts->parentTitle}});
  }
  if (facts->searching) return showCenter(Center{Center::SearchNone{facts->filterText, facts->searchFolder}});
  if (!facts->filterText.empty()) return showCenter(Center{Center::FilterNone{facts->filterText}});
  if (facts->hidden == 0 || facts->showHidden) return showCenter(Center{Center::Empty{}});
  showCenter(Center{Center::OnlyHidden{facts->hidden}});
}

}  // namespace tessaly::app
