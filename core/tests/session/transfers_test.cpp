// The session's side of its transfer queue against a real sshd: the queue
// made with the session and closed at its end, the windows told of what it
// pushes with the rows' marks, and the partial names held while files are
// written, which a folder view tells from those a cut left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_view.h"
#include "queue/queue.h"
#include "session/shared.h"
#include "session/transfers.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::eventually;

// Opens a session straight to the server's port, with a folder of its own for the test's files.
// The tests put files there through the local file system and see them through the session.
class SessionTransfers : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    // The base may have skipped the test, which doesn't stop this function by itself.
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    top_ = own_folder(true);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto stored = save_trusted(connection_for(*account_, std::string("Transfers ") + info->name(),
                                              server_->port()),
                               *server_, server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
  }

  // An empty rest gives the folder itself, ending in a slash, because joining a path with an empty
  // one adds the separator.
  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }

  // The names a view of the folder shows once its listing is in.
  std::vector<Bytes> shown_names(browse::FolderView& view) {
    // Waits at most 2000 turns of 5 ms, about 10 seconds. On running out it goes on with the rows
    // it has, and the caller's comparison fails.
    for (int i = 0; i < 2000 && !view.state().is<browse::FolderState::Ready>(); ++i) {
      std::this_thread::sleep_for(5ms);
      view.take_changes();
    }
    // On a view that is already Ready the loop above never runs, so this call is what brings in
    // changes for the later looks.
    view.take_changes();
    std::vector<Bytes> names;
    for (auto& row : view.rows(0, view.count())) names.push_back(row.name);
    // Sorted, so the tests don't depend on the order in which the view keeps its rows.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  fs::path top_;
};

TEST_F(SessionTransfers, APartialFileBeingWrittenIsLeftOutWhileOneACutLeftShows) {
  testing::TempDir::write(top_ / "page.html.tsy-partial", "half");
  testing::TempDir::write(top_ / "old.html.tsy-partial", "left by a cut");
  testing::TempDir::write(top_ / "page.html", "whole");
  auto shared = session_->shared();
  auto link = session::make_queue_link(shared);
  // The mark is asked for by the final name, while the holders are counted under the partial one,
  // page.html.tsy-partial.
  auto writing = link->mark_writing(at("page.html"));
  ASSERT_NE(writing, nullptr);
  // A second mark on the same file adds a holder instead of sharing the first: the count is now 2,
  // and each reset takes one away.
  auto again = link->mark_writing(at("page.html"));
  EXPECT_EQ(shared->partial_holders(at(""), "page.html.tsy-partial"), 2u);

  auto view = session_->browser().folder(at(""));
  // Only the held partial is left out. The finished page.html and the partial that nobody holds
  // both show.
  EXPECT_EQ(shown_names(*view), (std::vector<Bytes>{"old.html.tsy-partial", "page.html"}));

  writing.reset();
  EXPECT_EQ(shared->partial_holders(at(""), "page.html.tsy-partial"), 1u);
  // One holder is left, which is enough to keep the name out of the view.
  EXPECT_EQ(shown_names(*view), (std::vector<Bytes>{"old.html.tsy-partial", "page.html"}));
  again.reset();
  EXPECT_EQ(shared->partial_holders(at(""), "page.html.tsy-partial"), 0u);
  // The count falls to 0 at once, but the view may take a while to follow, so its rows are polled.
  // Three names means that the partial is back beside the other two.
  EXPECT_TRUE(eventually([&] { return shown_names(*view).size() == 3; }))
      << "no longer held, it is one a cut left";
}

TEST_F(SessionTransfers, TheQueueIsTheSessionsToldToItsWindowsAndEndsWithIt) {
  auto shared = session_->shared();
  // Fetched before the close, because shared->queue() gives null afterwards and the test still has
  // to ask this queue whether it closed.
  auto queue = shared->queue();
  ASSERT_NE(queue, nullptr);
  auto transfers = session_->transfers();
  EXPECT_TRUE(transfers->snapshot().items.empty());

  const auto ids = transfers->download({at("page.html")}, "/tmp", Conflicts::Ask);
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(eventually([&] {
    // Searches all the snapshots pushed so far, as others may come before or after the one with
    // this single row.
    for (const auto& pushed : observer_->transfers())
      if (pushed.items.size() == 1 && pushed.items[0].id == 1) return true;
    return false;
  })) << "the window hears the queue";
  EXPECT_TRUE(transfers->copy_from(*session_, {at("page.html")}, at(""), Conflicts::Ask).empty())
      << "a copy within one session is the session's own";

  // What a pushed snapshot marks, and an empty one clears.
  QueueSnapshot marked;
  // A row made by hand and told directly, so the mark doesn't depend on how far the real download
  // has got.
  TransferItem item;
  item.id = 9;
  item.remote = at("page.html");
  item.state = TransferState::Waiting{};
  marked.items.push_back(item);
  // One keeper gets both snapshots: the mark it gave for the first is cleared when the second no
  // longer has the row.
  queue::MarksKeeper marks;
  shared->tell_transfers(marked, marks.update(marked));
  EXPECT_EQ(browse::transfer_mark(shared->cache(), at("page.html")),
            browse::TransferMark::waiting());
  shared->tell_transfers(QueueSnapshot{}, marks.update(QueueSnapshot{}));
  EXPECT_FALSE(browse::transfer_mark(shared->cache(), at("page.html")));

  session_->close();
  // The queue may close some time after close() returns, so this waits for it. The checks below
  // rely on that end.
  EXPECT_TRUE(eventually([&] { return queue->closed(); })) << "the session's end is the queue's";
  EXPECT_EQ(shared->queue(), nullptr);
  // The transfers object outlives the session's queue and then answers with empty lists, for its
  // rows as for new downloads.
  EXPECT_TRUE(transfers->snapshot().items.empty());
  EXPECT_TRUE(transfers->download({at("x")}, "/tmp", Conflicts::Ask).empty());
  EXPECT_EQ(session::make_queue_link(shared)->mark_writing(at("page.html")), nullptr)
      << "nothing is held for a closed session";
}

}  // namespace
}  // namespace tessaly
