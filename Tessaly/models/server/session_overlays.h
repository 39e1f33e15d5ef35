// How a window's connection goes, and what that puts into its
// ServerViewState: the centre while an attempt runs, fails or is stopped,
// the centre over the folder shown once connected, and the banner of a
// connection lost, waiting for the user, or back. The window tells it of
// its attempts, its session's states and its listings; the short waits run
// on the clock it is given, so that a cut mended sooner, or an attempt or a
// listing done sooner, shows nothing. It owns it beside the state, which
// outlives it. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/bridge/listing_records.h"
#include "models/bridge/problems.h"
#include "models/bridge/session_news.h"
#include "models/common/main_clock.h"
#include "models/server/server_view_state.h"

namespace tessaly::app {

// Whether a loss of the connection is told to the user while the
// application is elsewhere: by the connection's first window only, while
// transfers run, when the setting allows it.
struct LossNotice {
  bool firstWindowOfConnection = false;
  bool connected = false;
  std::uint32_t activeTransfers = 0;
  bool notifySetting = false;
  bool applicationActive = false;
  bool due() const {
    return firstWindowOfConnection && connected && activeTransfers > 0 && notifySetting &&
           !applicationActive;
  }
};

// What the centre over the folder shown is chosen from: the root listing of
// the content and what the window does with it.
struct CenterFacts {
  std::uint32_t rows = 0;
  FolderLoadState state;
  std::uint32_t hidden = 0;
  bool showHidden = false;
  // The content shows a search, in this folder (its readable name).
  bool searching = false;
  std::string searchFolder;
  std::string filterText;
  // The readable title of the folder above the one shown; "/" at the root.
  std::string parentTitle = "/";
};

class SessionOverlays {
 public:
  // An attempt that succeeds sooner never shows that it connects; a folder
  // read sooner never shows that it is read.
  static constexpr std::chrono::milliseconds CONNECTING_SHOWN_AFTER{500};
  static constexpr std::chrono::milliseconds READING_SHOWN_AFTER{500};
  // A cut mended sooner shows nothing.
  static constexpr std::chrono::milliseconds LOST_SHOWN_AFTER{1000};
  static constexpr std::chrono::milliseconds RESTORED_TIME{3000};

  // Where the window's connection stands.
  enum class Phase { idle, connecting, connected, failed, disconnected };

  // What it asks of the window around it; each may stay unset.
  struct Hooks {
    // The session's state now, read again when the lost banner's wait ends;
    // none without a session. Unset: the last state reported.
    std::function<std::optional<ServerSessionState>()> presentState;
    // A loss is reported for the first time (once per loss).
    std::function<void()> lossBegan;
    // The restored banner went by itself: a banner it held back may show.
    std::function<void()> restoredEnded;
    // A listing has lasted its half second: the window chooses its centre
    // again (refreshCenter with what it shows then).
    std::function<void()> centerDue;
  };

  explicit SessionOverlays(ServerViewState& state,
                           std::shared_ptr<MainClock> clock = MainClock::standard(), Hooks hooks = {});
  SessionOverlays(const SessionOverlays&) = delete;
  SessionOverlays& operator=(const SessionOverlays&) = delete;

  // A connection attempt of the window, to the connection named `name`;
  // one that declines questions answers each of them Cancel.
  void attemptStarted(const std::string& name, bool declinesQuestions = false);
  void attemptSucceeded();
  void attemptFailed(const std::string& name, const ServerProblem& problem);
  // Ended without a problem: a question was cancelled or declined. The next
  // attempt asks.
  void attemptStopped();
  // The attempt that declines questions declined one for a password (or a
  // key's pass phrase): nothing could have kept it without a keyring.
  void secretDeclined(bool passphrase);

  Phase phase() const { return phase_; }
  bool isConnecting() const { return phase_ == Phase::connecting; }
  bool declinesQuestions() const { return declinesQuestions_; }
  // The problem of the failed attempt, until the next one.
  const std::optional<ServerProblem>& failure() const { return failure_; }

  void sessionStateChanged(const ServerSessionState& session);
  // Whether a loss is being reported (from its first report until the
  // session is anything but reconnecting).
  bool isLost() const { return lostSince_.has_value(); }

  // The window started listing the folder it shows: after a half second
  // the centre is chosen again (centerDue).
  void listingStarted();
  // Chooses the centre over the folder shown; none for facts: the content
  // has no root folder, or the window no browser. Nothing while an attempt
  // runs or its failure shows.
  void refreshCenter(const std::optional<CenterFacts>& facts);

 private:
  void showCenter(std::optional<ServerViewState::Center> center);
  void cancelCenterWait() { ++centerTurn_; }
  void cancelBannerWait();
  void waitForLostBanner();
  void showRestored();
  std::optional<ServerViewState::Banner::Lost> lostBanner() const;

  ServerViewState& state_;
  std::shared_ptr<MainClock> clock_;
  Hooks hooks_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
  Phase phase_ = Phase::idle;
  bool declinesQuestions_ = false;
  std::optional<bool> declinedSecret_;  // a pass phrase (true) or a password
  std::optional<ServerProblem> failure_;
  // The one delayed change of the centre (connecting, or a listing's
  // refresh), and of the banner (lost, or restored going).
  std::uint64_t centerTurn_ = 0;
  std::uint64_t bannerTurn_ = 0;
  enum class BannerWait { none, lost, restored } bannerWait_ = BannerWait::none;
  std::optional<std::chrono::milliseconds> lostSince_;
  std::optional<std::chrono::milliseconds> loadingSince_;
  // The last state reported, for the lost banner when no present state is
  // to be had.
  std::optional<ServerSessionState> reported_;
};

}  // namespace tessaly::app
