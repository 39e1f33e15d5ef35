// The gesture's check of names on the SFTP engines: the local names of a
// download gesture kept apart, and a check whose server keeps failing that
// ends after the worker's count of retries instead of reconnecting for ever.
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>
#include <mutex>

#include "queue/check.h"
#include "queue/queue.h"
#include "runtime/runtime.h"
#include "sftp/client.h"
#include "signals/watch.h"
#include "support/sftp_streams.h"
#include "support/wait.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace {

using namespace std::chrono_literals;
using queue::conflicts::DownloadName;

// One gesture's downloads, each with item number, name and whether it is a folder, and the renames
// expected. renamed lists only items whose local name changes, so an empty map means that all keep
// theirs.
struct NamesCase {
  const char* label;
  std::vector<DownloadName> downloads;
  bool case_blind;
  std::map<std::uint64_t, std::string> renamed;
};

TEST(DownloadNames, AreKeptApartByItemWithEveryChosenNameTaken) {
  // In these cases the name that sorts first by bytes keeps its form, and among equal names the
  // lowest item does. README sorts before Readme, so item 1 is the one renamed. Likewise A.txt
  // beats a.txt, whose next choice, a (2).txt, belongs to item 3, so it becomes a (3).txt.
  const NamesCase cases[] = {
      {"same_bytes_two_folders", {{1, "x.txt", false}, {2, "x.txt", false}}, false,
       {{2, "x (2).txt"}}},
      {"case_on_a_case_blind_disk", {{1, "Readme", false}, {2, "README", false}}, true,
       {{1, "Readme (2)"}}},
      {"case_on_a_disk_that_tells_case", {{1, "Readme", false}, {2, "README", false}}, false, {}},
      {"numbered_skips_a_name_of_the_gesture",
       {{1, "a.txt", false}, {2, "A.txt", false}, {3, "a (2).txt", false}}, true,
       {{1, "a (3).txt"}}},
      {"three_of_one_name", {{1, "n", true}, {2, "n", true}, {3, "n", true}}, false,
       {{2, "n (2)"}, {3, "n (3)"}}},
      {"latin1_and_its_utf8_twin", {{1, "caf\xE9", false}, {2, "caf\xC3\xA9", false}}, false,
       {{1, "caf\xC3\xA9 (2)"}}},
      {"folder_not_split", {{1, "photos.2024", true}, {2, "photos.2024", true}}, false,
       {{2, "photos.2024 (2)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole map is compared, so a needless rename fails a case just as a missing one does.
    EXPECT_EQ(queue::conflicts::local_names(c.downloads, c.case_blind), c.renamed);
  }
}

// A session whose every connection's SFTP server hangs up at the first
// request: each wait gives a fresh one, each loss is counted.
class HangingUpLink final : public queue::QueueLink {
 public:
  queue::Connection connection() const override {
    std::lock_guard lock(mutex_);
    return live_;
  }
  // Builds a new in-memory connection on each call. The server's version greeting lets open_over
  // succeed, so the failure comes later, at the first request, when the check is already using the
  // connection.
  asio::awaitable<Result<queue::Connection>> wait_connected() const override {
    auto ex = co_await asio::this_coro::executor;
    auto [ours, theirs] = testing::memory_stream_pair(ex);
    testing::FakeSftpServer::Greeting greeting;
    greeting.pieces.push_back(testing::replies::version(3));
    auto hang_up = [](const testing::SeenRequest&) {
      return testing::FakeSftpServer::Answer{Bytes(), true};
    };
    // The link keeps a reference to each server, so none goes away merely because this coroutine
    // returned.
    servers_.push_back(testing::FakeSftpServer::serve(ex, theirs, std::move(greeting), hang_up));
    auto client = co_await sftp::open_over(ours, 5s);
    if (!client) co_return fail(client.error());
    auto live = std::make_shared<work::LiveConnection>();
    // One client serves both roles, so a hang-up takes the listing side down along with the work
    // side.
    live->work = *client;
    live->listing = *client;
    // Locked only after the last co_await, so the mutex is never held while the coroutine is
    // suspended.
    std::lock_guard lock(mutex_);
    live_ = live;
    ++connections_;
    co_return live;
  }
  void connection_lost(const queue::Connection& used, const Problem&) const override {
    std::lock_guard lock(mutex_);
    ++lost_;
    // Only the connection reported is dropped: a late report about an older one must not clear its
    // successor. The count above rises either way.
    if (live_ == used) live_ = nullptr;
  }
  std::unique_ptr<queue::WritingNote> mark_writing(BytesView) const override { return nullptr; }
  asio::awaitable<std::optional<queue::RsyncSetup>> relay() const override {
    co_return std::nullopt;
  }
  asio::awaitable<Result<ssh::ShellOutput>> run_command(Bytes) const override {
    co_return fail(Problem::NoCommand{});
  }
  void relist(BytesView) const override {}
  void sync_ended(std::string, SyncResult) const override {}
  asio::awaitable<Result<void>> trash_local(std::string path) const override {
    co_return fail(Problem::Local{std::move(path), LocalIssue::Other, "no trash here"});
  }
  asio::awaitable<std::optional<queue::TransferLot>> open_lot(TrashGesture, Bytes) const override {
    co_return std::nullopt;
  }
  asio::awaitable<void> finish_lot(queue::TransferLot,
                                   std::vector<queue::RemovedPath>) const override {
    co_return;
  }

  int lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }

 private:
  mutable std::mutex mutex_;
  mutable queue::Connection live_;
  mutable std::vector<std::shared_ptr<testing::FakeSftpServer>> servers_;
  mutable int connections_ = 0;
  mutable int lost_ = 0;
};

// Ignores all news from the queue; the test polls snapshot() instead.
class Deaf final : public queue::QueueListener {
 public:
  void transfers(QueueSnapshot) override {}
  void wrote(std::vector<queue::ServerWrite>) override {}
};

TEST(NameChecks, ACheckThatKeepsFailingEndsAfterTheRetries) {
  // Declared first and so destroyed last: the queue is given a bare pointer to it.
  api::Runtime rt;
  auto link = std::make_shared<HangingUpLink>();
  queue::Queue::Parts parts;
  parts.runtime = &rt;
  parts.link = link;
  parts.listener = std::make_shared<Deaf>();
  parts.engines = sftp_engines();
  auto queue = queue::Queue::make(std::move(parts));
  // The local file only has to exist. The upload never gets as far as sending it, because the
  // check of names on the server fails first.
  const auto ids = queue->upload({"/etc/hostname"}, "/srv", Conflicts::Ask, nullptr);
  ASSERT_EQ(ids.size(), 1u);
  std::optional<TransferItem> item;
  ASSERT_TRUE(testing::eventually(
      [&] {
        auto items = queue->snapshot().items;
        // The item is copied out, since the snapshot it came from is gone when the lambda returns.
        if (items.size() == 1 && items[0].state.ended()) item = items[0];
        return item.has_value();
      },
      20s));
  const auto* failed = item->state.as<TransferState::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->problem.connection_gone()) << failed->problem.fmt();
  // Each attempt costs one connection, and the first is not a retry: with three retries the link
  // would count four losses. More would mean endless reconnecting, fewer that the check gave up
  // early.
  EXPECT_EQ(link->lost(), int(queue::RETRIES) + 1) << "one check and its retries, no more";
  queue->close();
}

}  // namespace
}  // namespace tessaly::transfer
