/*
 * Builds session states and reads them for windows and the journal; the delay becomes whole
 * seconds once, when a Reconnecting state is made.
 */
#include "session/session_state.h"

#include <limits>
#include <utility>

namespace tessaly {

SessionState SessionState::reconnecting(std::uint32_t attempt, std::chrono::milliseconds delay,
                                        Problem problem) {
  return {Reconnecting{attempt, seconds_rounded_up(delay), std::move(problem)}};
}

const Problem* SessionState::problem() const {
  // Reconnecting may carry no problem, which also gives null. The pointer leads into this state
  // and is valid only while the state keeps its value.
  if (auto* reconnecting = as<Reconnecting>())
    return reconnecting->problem ? &*reconnecting->problem : nullptr;
  if (auto* needs_user = as<NeedsUser>()) return &needs_user->problem;
  return nullptr;
}

std::uint32_t seconds_rounded_up(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return 0;
  // Rounded up so that a countdown does not end before the wait does: 1 ms gives 1, 1500 ms gives
  // 2.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
  constexpr auto most = std::numeric_limits<std::uint32_t>::max();
  return seconds >= static_cast<decltype(seconds)>(most) ? most
                                                         : static_cast<std::uint32_t>(seconds);
}

std::string_view case_name(const SessionState& state) {
  // There is no catch-all, so a case added to the variant will not compile until it is named here.
  struct Names {
    std::string_view operator()(const SessionState::Connecting&) const { return "Connecting"; }
    std::string_view operator()(const SessionState::Ready&) const { return "Ready"; }
    std::string_view operator()(const SessionState::Reconnecting&) const { return "Reconnecting"; }
    std::string_view operator()(const SessionState::NeedsUser&) const { return "NeedsUser"; }
    std::string_view operator()(const SessionState::Closed&) const { return "Closed"; }
  };
  return std::visit(Names{}, state.value);
}

}  // namespace tessaly
