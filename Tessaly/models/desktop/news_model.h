// The application's one model of the blog's news: the last digest read,
// the order of overlapping reads, the posts marked seen as soon as the
// popover shows them, and the announcement of a post not seen yet, once a
// run: the buttons pulse on the very first launch; later the popover opens
// by itself in the front server window, or the buttons pulse briefly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/common/main_clock.h"
#include "models/common/observable.h"
#include "models/bridge/services.h"

namespace tessaly::app {

// Who can show the news by itself: the server windows.
class NewsAnnouncer {
 public:
  virtual ~NewsAnnouncer() = default;
  // At least one open server window shows the news button.
  virtual bool anyServerWindowShowsNewsItem() = 0;
  // Opens the popover at the key window's news button when that window can
  // take it now; true when it did.
  virtual bool presentPendingNewsInKeyWindow() = 0;
};

// The news waits on the main thread; tests give their own clock.
using NewsClock = MainClock;

class NewsModel : public std::enable_shared_from_this<NewsModel> {
 public:
  static constexpr std::chrono::milliseconds ANNOUNCEMENT_DELAY{1000};
  static constexpr std::chrono::milliseconds FIRST_LAUNCH_PULSE{1'600'000};

  explicit NewsModel(NewsCore& core, std::shared_ptr<NewsClock> clock = NewsClock::standard());

  // Told after each change of the phase, the pulse, the pulse requests and
  // the openings.
  Observers& changed() { return changed_; }
  // None while nothing was read yet.
  const std::optional<NewsDigest>& phase() const { return phase_; }
  // The digest read, or the empty one while reading.
  const NewsDigest& digest() const { return phase_ ? *phase_ : NewsDigest::empty(); }
  bool reading() const { return !phase_; }
  bool pulsing() const { return pulsing_; }
  std::int64_t pulseRequests() const { return pulseRequests_; }
  std::int64_t openings() const { return openings_; }

  // The popover is on screen; set and cleared by the popover.
  bool showing = false;
  // Called after each change the news buttons show.
  std::function<void()> onChange;
  std::weak_ptr<NewsAnnouncer> announcer;

  // One read of the news; the newest read started wins.
  void read();
  // The posts shown count as seen: the dot goes at once, then the core hears of it.
  void markSeenNow();

 private:
  void setDigest(NewsDigest digest);
  void digestRead();
  void notifyChange();

  NewsCore& core_;
  std::shared_ptr<NewsClock> clock_;
  Observers changed_;
  std::optional<NewsDigest> phase_;
  std::int64_t asked_ = 0;
  bool announces_ = true;
  std::optional<std::string> announced_;
  bool pulsing_ = false;
  std::int64_t pulseRequests_ = 0;
  std::int64_t openings_ = 0;
};

// The day of a post as the user's calendar writes it, abbreviated; none
// without a day or for one no calendar has.
std::optional<std::string> newsDayText(const std::optional<NewsDay>& day);

}  // namespace tessaly::app
