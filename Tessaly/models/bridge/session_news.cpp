#include "models/bridge/session_news.h"

#include "models/desktop/core_asker.h"

namespace tessaly::app {

ServerSessionState ServerSessionState::fromCore(const SessionState& state,
                                                const ProblemContext& context) {
  ProblemContext connecting = context;
  connecting.connecting = true;
  if (auto lost = state.as<SessionState::Reconnecting>()) {
    Reconnecting out{lost->attempt, lost->next_in_seconds, std::nullopt};
    if (lost->problem) out.problem = ServerProblem::fromCore(*lost->problem, connecting);
    return {std::move(out)};
  }
  if (auto stuck = state.as<SessionState::NeedsUser>()) {
    return {NeedsUser{ServerProblem::fromCore(stuck->problem, connecting)}};
  }
  if (state.is<SessionState::Ready>()) return {Ready{}};
  if (state.is<SessionState::Closed>()) return {Closed{}};
  return {Connecting{}};
}

void SessionNews::state_changed(SessionState state) {
  runOnMainQueue([observer = observer_, context = context_, state = std::move(state)] {
    if (auto window = observer.lock()) {
      window->sessionStateChanged(ServerSessionState::fromCore(state, context));
    }
  });
}

void SessionNews::folder_changed(std::uint64_t view) {
  runOnMainQueue([observer = observer_, view] {
    if (auto window = observer.lock()) window->folderViewChanged(view);
  });
}

void SessionNews::connection_changed(Connection) {
  runOnMainQueue([observer = observer_] {
    if (auto window = observer.lock()) window->sessionInfoChanged();
  });
}

void SessionNews::trash_changed(TrashContents trash) {
  if (context_.trash) context_.trash->set(trash.bytes);
}

}  // namespace tessaly::app
