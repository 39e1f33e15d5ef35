// What a window's connection attempts and its session's states put into its
// ServerViewState: the centre while an attempt runs, fails or is stopped,
// and the banner of a connection lost, waiting for the user, or back. The
// window calls it as its attempts and its session's news go; it owns it
// beside the state, which outlives it. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/bridge/problems.h"
#include "models/bridge/session_news.h"
#include "models/common/main_clock.h"
#include "models/server/server_view_state.h"

namespace tessaly::app {

class SessionOverlays {
 public:
  // An attempt that succeeds sooner never shows that it connects.
  static constexpr std::chrono::milliseconds CONNECTING_SHOWN_AFTER{500};
  // A cut mended sooner shows nothing.
  static constexpr std::chrono::milliseconds LOST_SHOWN_AFTER{1000};
  static constexpr std::chrono::milliseconds RESTORED_TIME{3000};

  explicit SessionOverlays(ServerViewState& state,
                           std::shared_ptr<MainClock> clock = MainClock::standard());
  SessionOverlays(const SessionOverlays&) = delete;
  SessionOverlays& operator=(const SessionOverlays&) = delete;

  // A connection attempt of the window, to the connection named `name`.
  void attemptStarted(const std::string& name);
  void attemptSucceeded();
  void attemptFailed(const std::string& name, const ServerProblem& problem);
  // Ended without a problem: stopped.
  void attemptStopped();

  void sessionStateChanged(const ServerSessionState& session);

 private:
  void showRestored();

  ServerViewState& state_;
  std::shared_ptr<MainClock> clock_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
  std::uint64_t attemptTurn_ = 0;
  bool connecting_ = false;
  // The lost banner the session would show now, and whether its timer runs.
  std::optional<ServerViewState::Banner::Lost> lost_;
  bool lostPending_ = false;
  std::uint64_t lostTurn_ = 0;
  std::uint64_t restoredTurn_ = 0;
};

}  // namespace tessaly::app
