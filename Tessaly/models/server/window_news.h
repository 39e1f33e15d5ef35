// What a server window makes of its session's news beyond its panels: the
// words read out for the transfers that ended while it is in front (behind
// a seam that says nothing yet), the banners of an edit that could not be
// sent and of a site that fails or answers again, each giving way to the
// connection's own banners, and the queue of the session's questions, shown
// one at a time. Plain C++ over the window's view state and a main-thread
// clock; main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/operation_records.h"
#include "models/bridge/session_news.h"
#include "models/bridge/transfer_records.h"
#include "models/common/main_clock.h"
#include "models/bridge/questions.h"
#include "models/server/server_view_state.h"

class QObject;

namespace tessaly::app {

// ---- Ended transfers read out ----

// One text per line of `snapshot` that ended since `previous` (an active
// state then, done, done with remarks or failed now), in the snapshot's
// order; cancelled lines and those going to another server say nothing, and
// neither do lines `previous` did not have. A failure's problem follows its
// text after one space.
std::vector<std::string> endedTransferTexts(const TransfersSnapshot& previous,
                                            const TransfersSnapshot& snapshot, const std::string& connectionName);

// How loud an announcement is: ended transfers are of middle weight, a
// failing site is urgent.
enum class AnnouncementPriority { medium = 50, high = 90 };

// The desktop's screen reader: a text to read out, said by `speaker`, the
// control or the window it concerns. Silent until the application puts its
// own; tests put theirs.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void announce(QObject* speaker, const std::string& text, AnnouncementPriority priority) = 0;
};
std::shared_ptr<Announcer>& announcer();

// ---- Banners of edits and sites ----

// The connection's own cases (lost, waiting for the user, restored): while
// one shows, the banners of edits and sites wait or are dropped.
bool showsConnectionBanner(const std::optional<ServerViewState::Banner>& banner);

// The banner after the session's edits changed: that of the first edit
// whose last send failed, when the window has its session; none in place
// of an edit banner when no edit failed; unchanged while a connection
// banner shows.
std::optional<ServerViewState::Banner> bannerForEdits(const std::optional<ServerViewState::Banner>& now,
                                                     bool hasSession,
                                                     const std::vector<EditSummary>& edits);

// What a screen reader is told as the banner turns from `before` to `now`:
// a connection's case (lost, waiting for the user, restored) as it comes,
// its title and why; nothing while the same case stays (the seconds of a
// lost connection counting down) and nothing for the other banners.
std::optional<std::string> spokenConnectionBanner(const std::optional<ServerViewState::Banner>& before,
                                                  const std::optional<ServerViewState::Banner>& now);

// The title of a failing site's banner: its status and what changed last,
// on one line and cut to a bounded length.
std::string siteFailedTitle(const SiteFailure& failure);

class SiteBanners {
 public:
  // How long the banner of a site that answers again stays.
  static constexpr std::chrono::milliseconds RECOVERED_TIME{3000};
  // What the title keeps of what changed last.
  static constexpr std::size_t CAUSE_LIMIT = 80;

  SiteBanners(ServerViewState& state, std::shared_ptr<MainClock> clock = MainClock::standard());
  SiteBanners(const SiteBanners&) = delete;
  SiteBanners& operator=(const SiteBanners&) = delete;

  // Shows the failure, unless the connection is lost or waits for the
  // user; true when it shows.
  bool failed(const SiteFailure& failure);
  // The site of the failing banner's folder answers again: the recovered
  // banner for its time. Any other folder changes nothing.
  void recovered(const Bytes& folder);

 private:
  ServerViewState& state_;
  std::shared_ptr<MainClock> clock_;
  std::uint64_t turn_ = 0;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// ---- The session's questions ----

class QuestionQueue {
 public:
  // How long a question waits for another sheet of its window to go
  // before it looks again.
  static constexpr std::chrono::milliseconds RETRY{300};
  using Reply = std::function<void(ServerAnswer)>;

  struct Hooks {
    // Whether the window is still there to ask on.
    std::function<bool()> hasWindow = [] { return true; };
    // Whether another sheet or alert is open on the window.
    std::function<bool()> sheetOpen = [] { return false; };
    // Brings the window to the front and shows the question; `answered`
    // is called when the user answered.
    std::function<void(ServerQuestion, Reply answered)> present;
  };

  explicit QuestionQueue(Hooks hooks, std::shared_ptr<MainClock> clock = MainClock::standard());
  QuestionQueue(const QuestionQueue&) = delete;
  QuestionQueue& operator=(const QuestionQueue&) = delete;

  // A question of the session; `declines` (a window restored at launch, in
  // its first attempt) answers it Cancel at once without showing it.
  void ask(ServerQuestion question, Reply reply, bool declines = false);
  // Shows the oldest waiting question, when none is on screen and no other
  // sheet is open; with one open, looks again after RETRY.
  void askNext();
  // The window goes: every waiting question is answered Cancel; the one on
  // screen is answered by its sheet.
  void cancelWaiting();

  bool asking() const { return asking_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  Hooks hooks_;
  std::shared_ptr<MainClock> clock_;
  std::deque<std::pair<ServerQuestion, Reply>> waiting_;
  bool asking_ = false;
  bool retryDue_ = false;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace tessaly::app
