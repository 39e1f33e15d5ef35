// A session's notifications crossing from the core's threads to the main
// thread through the window's news: in the order sent, converted to the
// window's records, and nothing for a window that closed, while the trash's
// gauge and the tables of edits go on.
#include "models/bridge/session_news.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <thread>

#include "models/bridge/core_asker.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

// A window that writes down what it hears, on which thread, into a log that
// outlives it.
struct Log {
  std::vector<std::string> heard;
  bool offMainThread = false;
  std::optional<ServerSessionState> state;
  std::optional<TransfersSnapshot> snapshot;
  std::optional<SiteFailure> failure;
};

class RecordingWindow : public ServerSessionObserver {
 public:
  explicit RecordingWindow(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void sessionStateChanged(ServerSessionState state) override {
    note("state");
    log_->state = std::move(state);
  }
  void folderViewChanged(std::uint64_t view) override { note("folder " + std::to_string(view)); }
  void domainsChanged() override { note("domains"); }
  void transfersChanged(TransfersSnapshot snapshot) override {
    note("transfers");
    log_->snapshot = std::move(snapshot);
  }
  void editFailed() override { note("edits"); }
  void editChanged(std::uint64_t number, EditChange change) override {
    note("edit " + std::to_string(number) + " " + std::to_string(static_cast<int>(change)));
  }
  void sessionInfoChanged() override { note("info"); }
  void trashChanged() override { note("trash"); }
  void siteFailed(SiteFailure failure) override {
    note("site failed");
    log_->failure = std::move(failure);
  }
  void siteRecovered(Bytes folder) override { note("site " + folder); }

 private:
  void note(std::string what) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) log_->offMainThread = true;
    log_->heard.push_back(std::move(what));
  }
  std::shared_ptr<Log> log_;
};

class KeptConnection : public SessionConnectionKeeping {
 public:
  void replaceConnection(Connection connection) override { kept = std::move(connection); }
  std::optional<Connection> kept;
};

class News : public ::testing::Test {
 protected:
  ProblemContext context() const { return {"Web", "web.example", 22, "me", false, gauge}; }
  EditStatus edit(const std::string& id, EditState state = {}) const {
    EditStatus status;
    status.id = id;
    status.path = "/srv/" + id;
    status.state = std::move(state);
    return status;
  }

  std::shared_ptr<TrashGauge> gauge = std::make_shared<TrashGauge>();
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>(log);
  SessionNews news{window, context()};
};

TEST_F(News, NotificationsFromTwoCoreThreadsReachTheMainThreadInTheOrderSent) {
  constexpr int EACH = 200;
  std::mutex turn;
  int sent = 0;
  const auto sender = [&] {
    for (int i = 0; i < EACH; ++i) {
      std::lock_guard lock(turn);
      const int number = sent++;
      if (number % 2 == 0) news.folder_changed(static_cast<std::uint64_t>(number));
      else news.site_recovered(std::to_string(number));
    }
  };
  std::thread first(sender);
  std::thread second(sender);
  first.join();
  second.join();
  EXPECT_TRUE(log->heard.empty()) << "nothing is done on the core's threads";
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 2 * EACH; }));
  for (int i = 0; i < 2 * EACH; ++i) {
    const std::string expected = (i % 2 == 0 ? "folder " : "site ") + std::to_string(i);
    ASSERT_EQ(log->heard[static_cast<std::size_t>(i)], expected) << i;
  }
  EXPECT_FALSE(log->offMainThread);
}

TEST_F(News, EachNotificationReachesTheWindowAsItsOwnRecord) {
  auto session = std::make_shared<KeptConnection>();
  news.setSession(session);
  std::thread core([&] {
    news.state_changed({SessionState::Reconnecting{2, 5, Problem::TimedOut{}}});
    news.domains_changed();
    QueueSnapshot queue;
    queue.active = 1;
    queue.ended = TransfersNotice{TransfersNotice::Many{3}};
    news.transfers_changed(queue);
    Connection renamed;
    renamed.name = "Web renamed";
    news.connection_changed(renamed);
    news.trash_changed({});
    news.site_failed({"/srv/www", "https://example.org", 500, "index.php"});
  });
  core.join();
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 6; }));
  EXPECT_EQ(log->heard, (std::vector<std::string>{"state", "domains", "transfers", "info", "trash",
                                                  "site failed"}));
  // A session's problem is worded as while connecting.
  const auto* lost = std::get_if<ServerSessionState::Reconnecting>(&log->state->value);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->attempt, 2u);
  EXPECT_EQ(lost->nextInSeconds, 5u);
  ASSERT_TRUE(lost->problem);
  EXPECT_EQ(lost->problem->arguments.at("seconds"), std::to_string(timeout_seconds(true)));
  ASSERT_TRUE(log->snapshot);
  EXPECT_EQ(log->snapshot->active, 1u);
  EXPECT_EQ(log->snapshot->ended, EndedTransfers{EndedTransfers::Many{3}});
  ASSERT_TRUE(session->kept);
  EXPECT_EQ(session->kept->name, "Web renamed");
  EXPECT_EQ(log->failure, (SiteFailure{"/srv/www", "https://example.org", 500, "index.php"}));
}

// While the main thread is busy, snapshots pile up: it applies only the
// latest, once, with what ended in all of them told.
TEST_F(News, OfSnapshotsWaitingForTheMainThreadOnlyTheLatestIsApplied) {
  const auto pushed = [](std::uint32_t active, std::optional<TransfersNotice> ended) {
    QueueSnapshot queue;
    queue.active = active;
    queue.ended = std::move(ended);
    return queue;
  };
  std::thread core([&] {
    news.transfers_changed(pushed(30, TransfersNotice{TransfersNotice::Downloaded{"a.txt", "/home/me/Downloads"}}));
    news.transfers_changed(pushed(20, std::nullopt));
    news.transfers_changed(pushed(10, TransfersNotice{TransfersNotice::Many{4}}));
    news.domains_changed();
  });
  core.join();
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 2; }));
  testing::drain();
  EXPECT_EQ(log->heard, (std::vector<std::string>{"transfers", "domains"}));
  ASSERT_TRUE(log->snapshot);
  EXPECT_EQ(log->snapshot->active, 10u);
  EXPECT_EQ(log->snapshot->ended, EndedTransfers{EndedTransfers::Many{5}});

  // Once applied, the next push is applied at the next turn.
  std::thread later([&] { news.transfers_changed(pushed(0, std::nullopt)); });
  later.join();
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 3; }));
  EXPECT_EQ(log->snapshot->active, 0u);
  EXPECT_EQ(log->snapshot->ended, std::nullopt);
}

TEST(MergedNotice, TwoPushesTellWhatOnePushOfBothWouldHaveTold) {
  using N = TransfersNotice;
  const N failed{N::NotSent{"b.txt", Problem::TimedOut{}}};
  const N arrived{N::Uploaded{"a.txt"}};
  struct Case {
    const char* name;
    std::optional<N> first, then, merged;
  };
  const Case cases[] = {
      {"nothing twice", std::nullopt, std::nullopt, std::nullopt},
      {"only the first", arrived, std::nullopt, arrived},
      {"only the second", std::nullopt, failed, failed},
      {"a failure first stays told", failed, arrived, failed},
      {"one arrived, then one failed: two ended", arrived, failed, N{N::Many{2}}},
      {"several, then several", N{N::Many{3}}, N{N::Many{4}}, N{N::Many{7}}},
  };
  for (const Case& c : cases) EXPECT_EQ(mergedNotice(c.first, c.then), c.merged) << c.name;
}

TEST_F(News, EditsAreNumberedAndTheWindowHearsSentAskedAndFailedButNotAChange) {
  news.edit_changed(edit("news-a"), EditEvent::Changed);
  news.edit_changed(edit("news-b"), EditEvent::Sent);
  news.edit_changed(edit("news-a"), EditEvent::Asked);
  news.edit_changed(edit("news-b"), EditEvent::Failed);
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 7; }));
  const std::uint64_t a = editNumber("news-a");
  const std::uint64_t b = editNumber("news-b");
  EXPECT_EQ(b, a + 1);
  EXPECT_GE(a, 1u);
  EXPECT_EQ(log->heard, (std::vector<std::string>{
                            "edits", "edits", "edit " + std::to_string(b) + " 0", "edits",
                            "edit " + std::to_string(a) + " 1", "edits",
                            "edit " + std::to_string(b) + " 2"}));
}

TEST_F(News, AFinishedEditIsNamedByItsNumberThenFreedAndNoNumberIsGivenTwice) {
  const std::uint64_t first = editNumber("news-finishing");
  news.edit_changed(edit("news-finishing", {EditState::Finished{}}), EditEvent::Sent);
  ASSERT_TRUE(testing::runUntil([&] { return log->heard.size() == 2; }));
  EXPECT_EQ(log->heard.back(), "edit " + std::to_string(first) + " 0");
  EXPECT_EQ(editSessionForNumber(first), nullptr);
  // Freed: neither table holds it, and its number is not given again.
  const std::uint64_t next = editNumber("news-after");
  EXPECT_EQ(next, first + 1);
  EXPECT_EQ(editNumber("news-finishing"), first + 2);
}

TEST_F(News, AClosedWindowHearsNothingWhileTheGaugeAndTheEditTablesGoOn) {
  const std::uint64_t before = editNumber("news-closed-before");
  std::thread core([&] {
    news.state_changed({SessionState::Ready{}});
    news.folder_changed(4);
    news.edit_changed(edit("news-closed"), EditEvent::Sent);
    TrashContents trash;
    trash.bytes = 5'000'000;
    news.trash_changed(trash);
    // Written on the core's thread, before the hop.
    EXPECT_EQ(gauge->value(), 5'000'000u);
  });
  core.join();
  window.reset();
  testing::drain();
  EXPECT_TRUE(log->heard.empty());
  EXPECT_EQ(gauge->value(), 5'000'000u);
  EXPECT_EQ(editNumber("news-closed"), before + 1) << "numbered on the main thread all the same";
}

// The build under test has NDEBUG set, as a release has.
TEST(MainThreadHop, WorkForTheMainThreadRunElsewhereStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { assumeMainThread(); }).join(), "main-thread work ran on another thread");
}

}  // namespace
}  // namespace tessaly::app
