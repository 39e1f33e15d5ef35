// An item's rsync line against a stub rsync behind a real relay listener,
// with the queue's scripted engines as the SFTP passes that carry the rest.
#include "queue/rsync_line.h"

#include "queue/left_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scripted_queue.h"
#include "support/temp_dir.h"

namespace tessaly::queue {
namespace {

using namespace scripted;

// Satisfies the listener's need for a link without a session behind it. A request for an exec
// channel fails as reconnecting, and a probe returns at once.
class NoRelayLink final : public rsync::RelayLink {
 public:
  asio::awaitable<Result<std::shared_ptr<rsync::ExecChannel>>> open_exec(Bytes) override {
    co_return fail(Problem::reconnecting());
  }
  asio::awaitable<void> probe() override { co_return; }
};

// The scripted engines, but the rsync line is the real one over the stub.
class LineEngines final : public Engines {
 public:
  LineEngines(std::shared_ptr<ScriptedEngines> scripted, RsyncSetup setup)
      : scripted_(std::move(scripted)), setup_(std::move(setup)) {}
  asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) override {
    co_await scripted_->check_batch(std::move(queue), batch);
  }
  asio::awaitable<Result<void>> prepare(Queue& queue, ItemJob& job,
                                        const Connection& connection) override {
    co_return co_await scripted_->prepare(queue, job, connection);
  }
  asio::awaitable<Result<void>> upload(Queue& queue, ItemJob& job, const Connection& connection,
                                       Bytes target) override {
    co_return co_await scripted_->upload(queue, job, connection, std::move(target));
  }
  asio::awaitable<Result<void>> download(Queue& queue, ItemJob& job, const Connection& connection,
                                         std::string target) override {
    co_return co_await scripted_->download(queue, job, connection, std::move(target));
  }
  // The setup the queue passes in is dropped, since it holds the fixed paths the link offers. The
  // bed's setup is used instead, with the stub, the listener and the run records. Giving
  // `*scripted_` to `carry` as its engines means files left over show up in the scripted
  // `download` count and in `moved`.
  asio::awaitable<Result<void>> rsync_line(Queue& queue, ItemJob& job,
                                           const Connection& connection, RsyncSetup) override {
    co_return co_await queue_rsync::carry(queue, job, connection, setup_, *scripted_);
  }
  asio::awaitable<CopyOutcome> copy(Queue& queue, ItemJob& job, const Connection& here,
                                    const Connection& other) override {
    co_return co_await scripted_->copy(queue, job, here, other);
  }
  asio::awaitable<Result<void>> sync(Queue& queue, ItemJob& job,
                                     const Connection& connection) override {
    co_return co_await scripted_->sync(queue, job, connection);
  }

 private:
  std::shared_ptr<ScriptedEngines> scripted_;
  RsyncSetup setup_;
};

// One queue whose item 1 runs against a shell script in place of rsync. The script is written to
// the bed's own temporary folder, so two beds do not share a stub or a list.
struct LineBed {
  explicit LineBed(const std::string& script) {
    auto made = rsync::open_listener(rt.executor(), std::make_shared<NoRelayLink>(),
                                     rsync::RelayPlace{dir.path().string(), false});
    EXPECT_TRUE(made);
    const auto stub = dir.path() / "rsync";
    // The stub first copies its whole standard input to `list`, then runs the case's script. `cat`
    // ends at end of input, so the script's output and exit code come after the list has been
    // taken in full. The temporary stream closes at the end of this statement, so the file is
    // complete before it is run.
    std::ofstream(stub) << "#!/bin/sh\ncat > '" << (dir.path() / "list").string() << "'\n"
                        << script << "\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    left = **testing::run_call<std::shared_ptr<LeftRuns>>(
        rt, [this]() -> asio::awaitable<Result<std::shared_ptr<LeftRuns>>> {
          co_return co_await LeftRuns::open(rt, dir.path() / "app", "connection");
        });
    // Built after the listener and the run records because the setup holds both.
    engines = std::make_shared<LineEngines>(scripted,
                                            RsyncSetup{stub.string(), "tsy-relay", *made, left});
    Queue::Parts parts;
    parts.runtime = &rt;
    parts.link = link;
    parts.listener = listener;
    parts.engines = engines;
    parts.clock = clock;
    queue = Queue::make(std::move(parts));
    // Until this call the link's `relay` gives no setup. The paths it offers here are not run, as
    // `LineEngines` puts its own in their place.
    link->offer_rsync();
    // Item 1 is a folder of three files, f0, f1 and f2, of 100 + 200 + 300 = 600 bytes. A test
    // that wants another shape scripts item 1 again before it queues anything.
    Script folder;
    folder.folder = true;
    folder.sizes = {100, 200, 300};
    scripted->script(1, folder);
  }
  // The queue is closed first, then the clock's pauses and the link's waiters are let go, so that
  // nothing stays parked when the runtime stops.
  ~LineBed() {
    queue->close();
    clock->release();
    link->end();
    // The listener lets go of its socket on the runtime, which must still run.
    queue.reset();
    engines.reset();
    rt.stop();
  }
  // Gives a copy of item 1 from a fresh snapshot, or nothing when the queue does not list it.
  std::optional<TransferItem> item() {
    for (auto& item : queue->snapshot().items)
      if (item.id == 1) return item;
    return std::nullopt;
  }
  template <class State>
  bool reaches() {
    // Polls, because the queue works on the runtime's side while the test waits here.
    return eventually([&] {
      auto found = item();
      return found && found->state.template is<State>();
    });
  }
  std::string list() const {
    // The list separates names with NUL bytes, so it is read as binary and whole, not by lines.
    std::ifstream in(dir.path() / "list", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  api::Runtime rt;
  testing::TempDir dir;
  std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
  std::shared_ptr<HandLink> link = std::make_shared<HandLink>();
  std::shared_ptr<KeptListener> listener = std::make_shared<KeptListener>();
  std::shared_ptr<ScriptedEngines> scripted = std::make_shared<ScriptedEngines>();
  std::shared_ptr<LeftRuns> left;
  std::shared_ptr<LineEngines> engines;
  std::shared_ptr<Queue> queue;
};

TEST(RsyncLine, HandsSftpWhatRsyncDidNotCarry) {
  // `printf '%s\n'` prints one line per argument, so this gives two lines on standard error before
  // the exit with 23. The `/./` in the path splits the source folder from the name relative to it,
  // here f1.
  const std::string vanished =
      "printf '%s\\n' 'file has vanished: \"/srv/thing/./f1\"' "
      "'rsync error: some files/attrs were not transferred (code 23)' >&2; exit 23";
  struct Case {
    std::string name, script;
    // Indexes into the walk's files that the SFTP pass must move: 1 stands for f1. Empty means
    // that no pass may run at all.
    std::vector<std::size_t> by_sftp;
  } cases[] = {
      {"all carried", "printf '        600 100%%  1MB/s (xfr#3, to-chk=0/3)\\nf0\\n'; exit 0", {}},
      // Exit 23 with a vanished file: that file is not taken as arrived.
      {"one vanished", vanished, {1}},
      {"files vanished (24)",
       "echo 'file has vanished: \"/srv/thing/f2\"' >&2; "
       "echo 'rsync warning: some files vanished before they could be transferred' >&2; exit 24",
       {0, 1, 2}},
      {"rsync failed", "echo 'protocol error' >&2; exit 12", {0, 1, 2}},
      // Killed or crashed, nobody cancelling: a failure handed to SFTP, no cancel.
      {"killed", "kill -9 $$", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    LineBed bed(c.script);
    // The list of paths has one entry, so the fresh queue gives it the id 1 that the bed has
    // scripted.
    bed.queue->download({"/srv/thing"}, bed.dir.path().string(), Conflicts::Replace, nullptr);
    ASSERT_TRUE(bed.reaches<TransferState::Done>()) << c.name;
    // The length is given because the text holds NUL bytes: three names of two letters and a NUL
    // each make 9. Without it the literal would end after f0.
    EXPECT_EQ(bed.list(), Bytes("f0\0f1\0f2\0", 9)) << c.name;
    EXPECT_EQ(bed.scripted->calls("download"), c.by_sftp.empty() ? 0 : 1) << c.name;
    // `moved` records the scripted passes alone, since the rsync line does not go through them.
    // With f1 vanished, it holds just index 1.
    EXPECT_EQ(bed.scripted->moved(1), c.by_sftp) << c.name;
    const auto item = bed.item();
    // The sum must come out the same however the work was split. With f1 vanished, f0 and f2 count
    // 100 + 300 for rsync and the SFTP pass adds 200.
    EXPECT_EQ(item->bytes_done, 600u) << c.name;
    EXPECT_EQ(item->files_done, 3u) << c.name;
    // Whatever rsync made of it, the run ended: nothing is left recorded.
    EXPECT_TRUE(bed.left->runs().empty()) << c.name;
    EXPECT_TRUE(std::filesystem::exists(bed.left->path())) << c.name;
  }
}

// A large file that replaces nothing here goes by SFTP, and its line does
// not say rsync.
TEST(RsyncLine, ALargeFileThatReplacesNothingGoesBySftpAndItsLineSaysSo) {
  LineBed bed("exit 0");
  Script file;
  // A single file and not a folder, so this replaces the bed's three-file script. It must be set
  // before the download is queued, because `prepare` reads the sizes once.
  file.sizes = {RSYNC_THRESHOLD};
  bed.scripted->script(1, file);
  bed.queue->download({"/srv/big.bin"}, bed.dir.path().string(), Conflicts::Replace, nullptr);
  ASSERT_TRUE(bed.reaches<TransferState::Done>());
  EXPECT_EQ(bed.scripted->calls("download"), 1);
  EXPECT_FALSE(bed.item()->by_rsync);
}

TEST(RsyncLine, ProgressLinesMoveTheItemAndNamesItsFile) {
  ItemJob job;
  job.counter = signals::CancelNode::make();
  job.line = std::make_shared<LineProgress>();
  // Two files of the item are done before this run starts, so the run's own count is added to 2.
  job.line->files_done = 2;
  queue_rsync::RunProgress run{1'000, 4, 2, 0, 0};
  // One of the run's four files is through (`to-chk=3/4` leaves three), which gives 2 + 1 = 3
  // files done, with 400 bytes counted.
  queue_rsync::line_progress(job, run, "        400  40%  1.00MB/s    0:00:01 (xfr#1, to-chk=3/4)");
  EXPECT_EQ(job.counter->done(), 400u);
  EXPECT_EQ(job.line->files_done.load(), 3u);
  // More than the run's total counts only the total.
  queue_rsync::line_progress(job, run, "      5,000 100%  1.00MB/s    0:00:01 (xfr#4, to-chk=0/4)");
  EXPECT_EQ(job.counter->done(), 1'000u);
  EXPECT_EQ(job.line->files_done.load(), 6u);
  // Notices, summaries, folder names with a closing slash and empty lines are not files, so they
  // must leave the count of names at 0.
  for (const char* ignored : {"created directory /x", "sent 100 bytes  received 35 bytes",
                              "Number of files: 4 (reg: 4)", "docs/", ""})
    queue_rsync::line_progress(job, run, ignored);
  EXPECT_EQ(run.names, 0u);
  // rsync writes a control byte in a name as `\#` and three octal digits. 012 is a newline, so the
  // shown name has a real line break in it.
  queue_rsync::line_progress(job, run, "docs/new\\#012line");
  EXPECT_EQ(run.names, 1u);
  // `current` is a string shared with whoever shows the line, so it is read under the line's
  // mutex.
  std::lock_guard lock(job.line->mutex);
  EXPECT_EQ(job.line->current, "docs/new\nline");
}

TEST(RsyncLine, ServerCommandsQuoteTheirPaths) {
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added and the quoting opened again: `it's` becomes `'it'\''s'`.
  EXPECT_EQ(queue_rsync::list_links_command("/srv/it's"), "find '/srv/it'\\''s' -type l -print0");
  // The three NUL-ended paths take 10 + 14 + 11 = 35 bytes. Those under the root come back
  // relative to it, and `/elsewhere` is dropped.
  EXPECT_EQ(queue_rsync::read_links(Bytes("/srv/a/l1\0/srv/a/sub/l2\0/elsewhere\0", 35), "/srv/a"),
            (std::set<Bytes>{"l1", "sub/l2"}));
  // For a folder, partial folders are looked for at any depth, and `-prune` keeps `find` from
  // entering one that is being removed.
  EXPECT_EQ(queue_rsync::clean_partial_command("/srv/a b", true),
            "find '/srv/a b' -type d -name .tsy-partial -prune -exec rm -rf {} +");
  // For a single file, just its own partial goes. `rmdir` then removes the folder if it is empty,
  // so another file's partial keeps it in place, and the complaint about that is discarded.
  EXPECT_EQ(queue_rsync::clean_partial_command("/srv/a/f;x", false),
            "rm -f '/srv/a/.tsy-partial/f;x'; rmdir '/srv/a/.tsy-partial' 2>/dev/null");
}

}  // namespace
}  // namespace tessaly::queue
