// The rsync runner against stub rsync scripts: the exit table, the line
// splitting, the list on standard input, the environment and the kill after
// a cancellation.
#include "rsync/runner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/runtime.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::rsync {
namespace {

using namespace std::chrono_literals;

// Every exec asked of this link fails as reconnecting, so a relay can reach the listener but never
// gets a server session. That is the state the cut-connection test needs.
class NoLink final : public RelayLink {
 public:
  asio::awaitable<Result<std::shared_ptr<ExecChannel>>> open_exec(Bytes) override {
    co_return fail(Problem::reconnecting());
  }
  asio::awaitable<void> probe() override { co_return; }
};

// Binary mode keeps NUL bytes and line ends as written. A file that cannot be opened reads as an
// empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = open_listener(rt_.executor(), std::make_shared<NoLink>(),
                              RelayPlace{dir_.path().string(), false});
    // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences a null
    // listener_.
    ASSERT_TRUE(made);
    listener_ = *made;
  }
  // A stub rsync that runs `body` in sh.
  Programs stub(const std::string& body) {
    // The counter gives each stub its own file, so a table of cases never rewrites a script that
    // has already run.
    const auto path = dir_.path() / ("rsync-" + std::to_string(++stubs_));
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // script is made executable and started.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return {path.string(), TSY_RELAY_PROGRAM};
  }
  // Blocks the test thread while run() works as a coroutine on rt_. The default cancel node is a
  // fresh one that nobody fires, and a null `lines` drops the output.
  Result<RunOutcome> run_job(Programs programs, RsyncJob job, std::vector<Bytes>* lines = nullptr,
                             signals::Node cancel = signals::CancelNode::make(),
                             RunTimings timings = {}) {
    auto listener = listener_;
    auto outcome = testing::run_call<RunOutcome>(
        rt_,
        [&]() -> asio::awaitable<Result<RunOutcome>> {
          // Each view is copied into a Bytes of its own, so the collected lines do not depend on
          // the runner's buffer.
          LineReader reader = [lines](BytesView line) {
            if (lines) lines->emplace_back(line);
          };
          co_return co_await run(programs, listener, job, std::move(reader), cancel, timings);
        },
        20s);
    // Two results are nested here: whether the call came back at all, and what the run itself
    // gave. A stuck run becomes a problem the test can compare.
    if (!outcome) return fail(Problem::lost("the run did not complete"));
    return *outcome;
  }
  RsyncJob job() const { return {{}, std::nullopt, "src/", "server:/dst/"}; }

  // Members are destroyed in reverse order, so the listener is released before the directory it
  // was opened in and the runtime whose executor it uses.
  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<RelayListener> listener_;
  int stubs_ = 0;
};

// Codes 23 and 24 count as success only when the error text explains them. With code 23, the
// failed-times message gives an outcome that keeps the code and text, while a link_stat error or
// silence gives CommandFailed.
TEST_F(RunnerTest, ExitCodesGiveOutcomesOrProblems) {
  const std::string times = "rsync: [generator] failed to set times on \"/x\": Operation not "
                            "permitted (1)\nrsync error: some files/attrs were not transferred "
                            "(see previous errors) (code 23) at main.c(1394)\n";
  const std::string vanished = "file has vanished: \"/src/a\"\nrsync warning: some files "
                               "vanished before they could be transferred (code 24)\n";
  const std::string other = "rsync: [sender] link_stat \"/src/gone\" failed: No such file or "
                            "directory (2)\nrsync error: some files/attrs were not transferred "
                            "(code 23)\n";
  // Messages go between single quotes in the script, so they must contain none themselves; printf
  // '%s' then writes them byte for byte. In the signal cases the shell kills itself through $$, so
  // there is no exit code and the expected code is nullopt.
  struct Case {
    std::string name, script;
    Result<RunOutcome> expected;
  } cases[] = {
      {"zero", "exit 0", RunOutcome{}},
      {"times", "printf '%s' '" + times + "' >&2; exit 23",
       RunOutcome{23, times, false, 0, 0}},
      {"vanished", "printf '%s' '" + vanished + "' >&2; exit 24",
       RunOutcome{24, vanished, true, 0, 0}},
      {"23 with an error", "printf '%s' '" + other + "' >&2; exit 23",
       fail(Problem::CommandFailed{"rsync", 23, other})},
      {"23 silent", "exit 23", fail(Problem::CommandFailed{"rsync", 23, ""})},
      {"24 silent", "exit 24", fail(Problem::CommandFailed{"rsync", 24, ""})},
      {"12", "echo 'protocol error' >&2; exit 12",
       fail(Problem::CommandFailed{"rsync", 12, "protocol error\n"})},
      // Ended by a signal, or with its own code for one, while nobody
      // cancelled the run: a failure, not a cancel.
      {"20", "exit 20", fail(Problem::CommandFailed{"rsync", 20, ""})},
      {"killed", "kill -9 $$",
       fail(Problem::CommandFailed{"rsync", std::nullopt, "rsync ended by signal 9"})},
      {"crashed", "kill -SEGV $$",
       fail(Problem::CommandFailed{"rsync", std::nullopt, "rsync ended by signal 11"})},
  };
  for (const auto& c : cases) EXPECT_EQ(run_job(stub(c.script), job()), c.expected) << c.name;
}

// What the side that writes the destination said becomes the core's own
// problem, named as SFTP names it: the server's full disk, a refusal or a
// missing folder there, or this computer's full disk by the folder written
// into. The reading side's words, and words the core does not know, stay
// rsync's failure.
TEST_F(RunnerTest, TheWritingSidesWordsGiveTheCoresProblems) {
  // The sender's broken pipe comes last here but is only a consequence; the receiver's line has to
  // decide the problem.
  const std::string full = "rsync: [receiver] write failed on \"/dst/big.bin\": No space left on "
                           "device (28)\nrsync error: error in file IO (code 11) at receiver.c(657) "
                           "[receiver=3.2.7]\nrsync: [sender] write error: Broken pipe (32)\n";
  const std::string quota = "rsync: [receiver] write failed on \"/dst/a\": Disk quota exceeded "
                            "(122)\nrsync error: error in file IO (code 11)\n";
  // The message names /dst/sub, yet the expected path is /dst: it follows the job's destination
  // without its trailing slash, not rsync's words.
  const std::string denied = "rsync: [generator] recv_generator: mkdir \"/dst/sub\" failed: "
                             "Permission denied (13)\nrsync error: some files/attrs were not "
                             "transferred (see previous errors) (code 23)\n";
  const std::string missing = "rsync: [Receiver] change_dir#3 \"/dst\" failed: No such file or "
                              "directory (2)\nrsync: [receiver] mkdir \"/dst\" failed: No such "
                              "file or directory (2)\nrsync error: error in file IO (code 11)\n";
  // The same "Permission denied (13)" as above, but from [sender], so only the role in brackets
  // tells the two cases apart.
  const std::string reading = "rsync: [sender] read errors mapping \"/src/a\": Permission denied "
                              "(13)\nrsync error: some files/attrs were not transferred (code 23)\n";
  // The "server:" prefix sets the direction: on the destination the server writes, on the source
  // this computer does.
  const RsyncJob up_folder{{}, std::nullopt, "src/", "server:/dst/"};
  const RsyncJob up_file{{}, std::nullopt, "src/big.bin", "server:/dst/big.bin"};
  const RsyncJob down_folder{{}, std::nullopt, "server:/src/", "/home/u/dst/"};
  // For a download the problem names the containing folder, /home/u/dst, while the upload of a
  // single file keeps the whole path, /dst/big.bin.
  const RsyncJob down_file{{}, std::nullopt, "server:/src/big.bin", "/home/u/dst/big.bin"};
  struct Case {
    const char* name;
    RsyncJob job;
    std::string words;
    std::uint32_t code;
    Problem expected;
  } cases[] = {
      {"full, a folder sent", up_folder, full, 11, Problem::NoSpace{"/dst"}},
      {"full, a file sent", up_file, full, 11, Problem::NoSpace{"/dst/big.bin"}},
      {"over quota", up_folder, quota, 11, Problem::NoSpace{"/dst"}},
      {"denied there", up_folder, denied, 23, Problem::Denied{"/dst"}},
      {"missing there", up_folder, missing, 11, Problem::Missing{"/dst"}},
      {"full here, a folder", down_folder, full, 11,
       Problem::Local{"/home/u/dst", LocalIssue::Full, std::strerror(ENOSPC)}},
      {"full here, a file", down_file, full, 11,
       Problem::Local{"/home/u/dst", LocalIssue::Full, std::strerror(ENOSPC)}},
      {"denied here", down_folder, denied, 23,
       Problem::Local{"/home/u/dst", LocalIssue::Denied, std::strerror(EACCES)}},
      {"the reading side", up_folder, reading, 23, Problem::CommandFailed{"rsync", 23, reading}},
  };
  for (const auto& c : cases) {
    const std::string script =
        "printf '%s' '" + c.words + "' >&2; exit " + std::to_string(c.code);
    EXPECT_EQ(run_job(stub(script), c.job), fail(c.expected)) << c.name;
  }
}

TEST_F(RunnerTest, ARelayConnectionCutMakesAFailureLost) {
  // The relay meets a session that is reconnecting: no status from the
  // server, counted by the listener.
  const Programs programs =
      stub("\"" + std::string(TSY_RELAY_PROGRAM) + "\" server rsync --server </dev/null\n"
           "echo 'connection unexpectedly closed' >&2; exit 12");
  // Code 12 alone gives CommandFailed, as in the exit table; the failed relay session turns it
  // into lost. The newline that echo adds is not part of the problem's text.
  EXPECT_EQ(run_job(programs, job()), fail(Problem::lost("connection unexpectedly closed")));
}

TEST_F(RunnerTest, SplitsOutputAtCarriageReturnsAndLineFeeds) {
  // Each \r and each \n ends a line by itself, so "a\r\nb" holds an empty line in the middle. What
  // follows the last separator is delivered too, even when empty: "hello\n" gives "hello" and "",
  // and no output gives one "". The sleep splits a word over two writes, which must be joined
  // again.
  struct Case {
    std::string script;
    std::vector<Bytes> lines;
  } cases[] = {
      {"printf 'a\\r\\nb'", {"a", "", "b"}},
      {"printf 'hel'; sleep 0.2; printf 'lo\\n'", {"hello", ""}},
      {"printf '  1   0%%\\r  2  50%%\\rdocs/a.txt\\n'", {"  1   0%", "  2  50%", "docs/a.txt", ""}},
      {"true", {""}},
  };
  for (const auto& c : cases) {
    // run_job appends, so every case needs a fresh vector.
    std::vector<Bytes> lines;
    EXPECT_TRUE(run_job(stub(c.script), job(), &lines));
    EXPECT_EQ(lines, c.lines) << c.script;
  }
}

TEST_F(RunnerTest, HandsTheListAndTheEnvironment) {
  // Run with RSYNC_OLD_ARGS in the environment it inherits from its start.
  if (!testing::in_child_with("old arguments asked", {{"RSYNC_OLD_ARGS", "1"}})) return;
  // Without the variable really set here, finding it absent from the stub's environment below
  // would prove nothing.
  ASSERT_STREQ(std::getenv("RSYNC_OLD_ARGS"), "1");
  const auto out = dir_.path();
  // The stub records its arguments one per line, its standard input and its environment, each in a
  // file that the next run overwrites.
  const std::string record = "printf '%s\\n' \"$@\" > '" + (out / "args").string() +
                             "'; cat > '" + (out / "list").string() + "'; env > '" +
                             (out / "env").string() + "'";
  // The length is given because a plain C string would stop at the first NUL and leave only "a".
  // The six bytes are two NUL-ended names, one of them with a space.
  RsyncJob listed{{"--ignore-times"}, Bytes("a\0b c\0", 6), "/src/", "server:/dst/"};
  ASSERT_TRUE(run_job(stub(record), listed));
  EXPECT_EQ(read_text(out / "list"), Bytes("a\0b c\0", 6));
  const std::string args = read_text(out / "args");
  // One unbroken match also fixes the order: the runner's options, the job's own, the list
  // options, then source and destination. The relay path is quoted because rsync splits the -e
  // value into words itself.
  EXPECT_NE(args.find("--protect-args\n-e\n'" + std::string(TSY_RELAY_PROGRAM) +
                      "'\n--ignore-times\n--files-from=-\n--from0\n/src/\nserver:/dst/\n"),
            std::string::npos)
      << args;
  const std::string env = read_text(out / "env");
  // RSYNC_OLD_ARGS asks rsync for its old argument handling, which would work against
  // --protect-args.
  EXPECT_EQ(env.find("RSYNC_OLD_ARGS"), std::string::npos);
  EXPECT_NE(env.find("TSY_RELAY_SOCKET=" + listener_->socket_path() + "\n"), std::string::npos);
  // The run's number follows the token after a dot. The newline in the search keeps .0 from
  // matching a longer number.
  EXPECT_NE(env.find("TSY_RELAY_TOKEN=" + listener_->token() + ".0\n"), std::string::npos);
  // The C locale keeps messages in the untranslated wording that the runner's text matching relies
  // on.
  EXPECT_NE(env.find("LC_ALL=C\n"), std::string::npos);

  // Without a list, standard input is empty; the next run has the next number.
  ASSERT_TRUE(run_job(stub(record), job()));
  // The stub's cat returns only at end of input, so this run finishing also shows that standard
  // input was closed.
  EXPECT_EQ(read_text(out / "list"), "");
  EXPECT_NE(read_text(out / "env").find("TSY_RELAY_TOKEN=" + listener_->token() + ".1\n"),
            std::string::npos);
  EXPECT_EQ(read_text(out / "args").find("--files-from"), std::string::npos);
}

TEST_F(RunnerTest, AMissingOrUnrunnableRsyncIsSaid) {
  // The relay name is a dummy: rsync never starts, so nothing would call it.
  EXPECT_EQ(run_job({(dir_.path() / "none").string(), "relay"}, job()),
            fail(Problem::ToolMissing{"rsync"}));
  const auto plain = dir_.path() / "plain";
  // A newly created file has no execute permission, so it exists but cannot be started. That gives
  // a Local problem with its path instead of ToolMissing.
  std::ofstream(plain) << "not a program";
  auto outcome = run_job({plain.string(), "relay"}, job());
  ASSERT_FALSE(outcome);
  // Checked fatally first, because the next line dereferences the pointer that as() returns.
  ASSERT_TRUE(outcome.error().is<Problem::Local>());
  EXPECT_EQ(outcome.error().as<Problem::Local>()->path, plain.string());
}

TEST_F(RunnerTest, ACancelKillsAnRsyncThatDoesNotExitWithinThreeSeconds) {
  auto cancel = signals::CancelNode::make();
  std::vector<Bytes> lines;
  // Ignored signals stay ignored across exec, so sleep inherits the trap and only SIGKILL ends it.
  // Because exec replaces the shell, the process killed is the sleep itself, with no child left
  // behind.
  const Programs programs = stub("trap '' TERM INT HUP PIPE; echo started; exec sleep 30");
  // run_job blocks this thread, so the cancel has to come from another one.
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel->cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto outcome = run_job(programs, job(), &lines, cancel);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before any check, since destroying a joinable std::thread ends the whole process.
  canceller.join();
  EXPECT_EQ(outcome, fail(Problem::Cancelled{}));
  // The cancel comes after about 0.3 s and the kill 3 s later, so about 3.3 s is expected. The
  // upper bound stays well below both the 30 s sleep and run_job's 20 s limit.
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 10s);
  // A cancelled run must also take its entry out of the listener's shared state.
  EXPECT_EQ(listener_->shared()->runs.size(), 0u);
}

TEST_F(RunnerTest, ACancelOfAnRsyncThatExitsEndsAtOnce) {
  auto cancel = signals::CancelNode::make();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel->cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // Its output closed, the stub's next line ends it (a broken pipe).
  const Programs programs = stub("while :; do echo line || exit 1; sleep 0.05; done");
  EXPECT_EQ(run_job(programs, job(), nullptr, cancel), fail(Problem::Cancelled{}));
  canceller.join();
  // Below the three-second wait before a kill, so passing shows that the run ended on the stub's
  // own exit: 0.2 s to the cancel plus about one 0.05 s turn of its loop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST(LocalRsync, UsableFromThreeTwoFour) {
  testing::TempDir dir;
  // The fake prints its version line whatever arguments it is given and exits with echo's status.
  const auto fake = [&](const std::string& name, const std::string& first_line) {
    const auto path = dir.path() / name;
    std::ofstream(path) << "#!/bin/sh\necho '" << first_line << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  // Both fakes report protocol 31, so only the version can decide: 3.2.4 is the first accepted,
  // 3.2.3 is just below it.
  EXPECT_TRUE(local_rsync_usable(fake("new", "rsync  version 3.2.4  protocol version 31")));
  EXPECT_FALSE(local_rsync_usable(fake("old", "rsync  version 3.2.3  protocol version 31")));
  // A program that does not exist counts as not usable rather than as an error.
  EXPECT_FALSE(local_rsync_usable((dir.path() / "none").string()));
  // This depends on the machine: the tests need an rsync of at least 3.2.4 that can be found by
  // its bare name.
  EXPECT_TRUE(local_rsync_usable("rsync")) << "the system's rsync is older than 3.2.4";
}

}  // namespace
}  // namespace tessaly::rsync
