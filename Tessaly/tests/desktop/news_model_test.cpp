#include "models/desktop/news_model.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;

// News that answer when the test says, in any order.
class News : public NewsCore {
 public:
  std::deque<Reply<NewsDigest>> reads;
  int seen = 0;
  void news(Reply<NewsDigest> done) override { reads.push_back(std::move(done)); }
  void markSeen(std::function<void()> done) override {
    ++seen;
    done();
  }
  void answerFirst(const NewsDigest& digest) {
    auto reply = std::move(reads.front());
    reads.pop_front();
    reply(digest);
  }
  void answerLast(const NewsDigest& digest) {
    auto reply = std::move(reads.back());
    reads.pop_back();
    reply(digest);
  }
};

// Time that passes when the test says.
class Clock : public NewsClock {
 public:
  std::chrono::milliseconds now{0};
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    due.emplace_back(now + delay, std::move(work));
  }
  void advance(std::chrono::milliseconds by) {
    now += by;
    auto ready = std::move(due);
    due.clear();
    for (auto& [at, work] : ready) {
      if (at <= now) work();
      else due.emplace_back(at, std::move(work));
    }
  }
};

class Announcer : public NewsAnnouncer {
 public:
  bool shows = true;
  bool presents = true;
  int presented = 0;
  bool anyServerWindowShowsNewsItem() override { return shows; }
  bool presentPendingNewsInKeyWindow() override {
    if (presents) ++presented;
    return presents;
  }
};

NewsDigest digest(std::vector<std::string> urls, bool unseen, bool first = false) {
  NewsDigest d;
  for (const auto& url : urls) d.items.push_back({"Post " + url, "", std::nullopt, url});
  d.unseen = unseen;
  d.first = first;
  return d;
}

class NewsOfTheBlog : public ::testing::Test {
 protected:
  void SetUp() override { model->announcer = announcer; }
  News core;
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
  std::shared_ptr<Announcer> announcer = std::make_shared<Announcer>();
  std::shared_ptr<NewsModel> model = std::make_shared<NewsModel>(core, clock);
};

TEST_F(NewsOfTheBlog, OfTwoOverlappingReadsTheLaterWinsWhateverAnswersLast) {
  EXPECT_TRUE(model->reading());
  model->read();
  model->read();
  core.answerLast(digest({"https://b/2"}, false));
  core.answerFirst(digest({"https://b/1"}, false));
  ASSERT_FALSE(model->reading());
  EXPECT_EQ(model->digest().items.at(0).url, "https://b/2");
}

TEST_F(NewsOfTheBlog, OpeningThePopoverClearsTheDotAtOnceAndDropsTheReadUnderWay) {
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  model->showing = true;
  model->read();  // the popover's own read, still under way
  model->markSeenNow();
  EXPECT_FALSE(model->digest().unseen);
  EXPECT_EQ(core.seen, 1);
  // The read before the mark is dropped; the one after it is applied, and
  // while the popover shows, unseen news are marked seen at once.
  ASSERT_EQ(core.reads.size(), 2u);
  core.answerFirst(digest({"https://b/1"}, true));
  EXPECT_FALSE(model->digest().unseen);
  core.answerFirst(digest({"https://b/2", "https://b/1"}, true));
  EXPECT_FALSE(model->digest().unseen);
  EXPECT_EQ(model->digest().items.size(), 2u);
  EXPECT_EQ(core.seen, 2);
  // The announcement of the first read finds the post seen: nothing opens.
  clock->advance(1s);
  EXPECT_EQ(model->openings(), 0);
  EXPECT_EQ(model->pulseRequests(), 0);
}

TEST_F(NewsOfTheBlog, TheFirstLaunchPulsesUntilTheTimeIsUpOrThePopoverOpens) {
  for (bool opened : {false, true}) {
    auto m = std::make_shared<NewsModel>(core, clock);
    m->announcer = announcer;
    m->read();
    core.answerFirst(digest({"https://b/1"}, true, true));
    ASSERT_TRUE(m->pulsing());
    clock->advance(1599s);
    EXPECT_TRUE(m->pulsing());
    if (opened) {
      m->markSeenNow();
      EXPECT_FALSE(m->pulsing());
      core.answerFirst(digest({"https://b/1"}, false));
    }
    clock->advance(1s);
    EXPECT_FALSE(m->pulsing());
    EXPECT_EQ(m->openings(), 0);
  }
}

TEST_F(NewsOfTheBlog, WithoutAWindowShowingTheButtonNothingIsRecordedAndTheNextReadAnnounces) {
  announcer->shows = false;
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  EXPECT_TRUE(clock->due.empty());
  announcer->shows = true;
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  clock->advance(1s);
  EXPECT_EQ(model->openings(), 1);
  // The same post read again in this run is not announced again.
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  clock->advance(1s);
  EXPECT_EQ(model->openings(), 1);
  EXPECT_EQ(announcer->presented, 1);
}

TEST_F(NewsOfTheBlog, AWindowThatCannotTakeThePopoverGetsAShortPulse) {
  announcer->presents = false;
  int changes = 0;
  model->onChange = [&] { ++changes; };
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  const int before = changes;
  clock->advance(1s);
  EXPECT_EQ(model->pulseRequests(), 1);
  EXPECT_EQ(model->openings(), 0);
  EXPECT_EQ(changes, before + 1);
}

TEST_F(NewsOfTheBlog, APostSeenOrReplacedDuringTheDelayIsNotAnnounced) {
  model->read();
  core.answerFirst(digest({"https://b/1"}, true));
  model->read();
  core.answerFirst(digest({"https://b/2", "https://b/1"}, true));
  clock->advance(1s);
  // The older post's announcement did nothing; the newer post's own came.
  EXPECT_EQ(model->openings(), 1);
  model->read();
  core.answerFirst(digest({"https://b/3"}, true));
  model->markSeenNow();
  clock->advance(1s);
  EXPECT_EQ(model->openings(), 1);
}

TEST_F(NewsOfTheBlog, UnseenWithoutPostsShowsTheDotAndAnnouncesNothing) {
  model->read();
  core.answerFirst(digest({}, true));
  EXPECT_TRUE(model->digest().unseen);
  EXPECT_TRUE(clock->due.empty());
}

TEST(NewsDays, ADayIsWrittenAsTheCalendarHasItAndNoneWithoutOne) {
  auto written = newsDayText(NewsDay{2026, 12, 2});
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("2026"), std::string::npos);
  EXPECT_EQ(newsDayText(NewsDay{2026, 2, 30}), std::nullopt);
  EXPECT_EQ(newsDayText(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
