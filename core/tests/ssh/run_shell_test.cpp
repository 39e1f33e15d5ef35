/*
 * Runs commands through run_shell against a real sshd and checks the output, exit status, signal,
 * cancelling and the limit on commands at once. SetUp signs in as the account with the noisy start
 * file and leaves the connection in the fixture, where run() picks it up. run() blocks its thread
 * until the command has ended, so tests that need commands side by side, or a cancel midway, bring
 * in more threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/runtime.h"
#include "ssh/connection.h"
#include "ssh/ssh_fixture.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::ssh {
namespace {

using namespace std::chrono_literals;

// SetUp makes a new connection for each test, so permits still held or a client closed in one test
// cannot reach the next.
class RunShell : public SshFixture {
 protected:
  void SetUp() override {
    SshFixture::SetUp();
    // A skip only marks the test and returns here. Without this check the sign-in would go on with
    // no server and a null key_.
    if (IsSkipped()) return;
    auto made = with_client<std::shared_ptr<SshConnection>>(
        [](std::shared_ptr<Client> client)
            -> asio::awaitable<Result<std::shared_ptr<SshConnection>>> {
          std::string key = testing::TempDir::read(key_->private_key);
          auto in = co_await client->auth_key(noisy_->name, key, std::nullopt, Clock::now() + 15s);
          // A refused sign-in is a good Result with another answer in it, so both the Result and
          // the answer are checked.
          if (!in || *in != AuthAnswer::Success) co_return fail(Problem::lost("sign-in"));
          ServerInfo info;
          co_return std::make_shared<SshConnection>(client, info, SignedInBy::Key);
        });
    // A fatal failure in SetUp keeps the test body from running, so the tests use connection_
    // without a null check.
    ASSERT_TRUE(made) << made.error().fmt() << server_->log();
    connection_ = *made;
  }

  // The default cancel node is known to nobody else, so a run without one of its own ends only by
  // itself.
  Result<ShellOutput> run(std::string command, signals::Node cancel = signals::CancelNode::make()) {
    auto c = connection_;
    return *testing::run_call<ShellOutput>(
        rt_, [c, command, cancel]() -> asio::awaitable<Result<ShellOutput>> {
          co_return co_await c->run_shell(command, cancel);
        });
  }

  std::shared_ptr<SshConnection> connection_;
};

TEST_F(RunShell, LoginNoiseIsCutAndKeptAsTalk) {
  auto out = run("echo out; echo err >&2; exit 7");
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
  EXPECT_EQ(out->status, 7u);
  EXPECT_FALSE(out->cut);
  // The start file's two streams reach us in no fixed order: the talk kept
  // is whichever noise came first, tidied to one line.
  EXPECT_THAT(connection_->shell_talk(),
              ::testing::Optional(::testing::AnyOf("Welcome to the noisy test server Last backup: never",
                                                   "bashrc: a warning on stderr")));
}

TEST_F(RunShell, ACommandThatReadsItsInputFindsItEmpty) {
  // The command is given no input: its end-of-file comes at once.
  auto c = connection_;
  auto out = testing::run_call<ShellOutput>(
      rt_,
      [c]() -> asio::awaitable<Result<ShellOutput>> {
        co_return co_await c->run_shell("wc -c; echo read", signals::CancelNode::make());
      },
      10s);
  ASSERT_TRUE(*out) << out->error().fmt();
  // wc ends only at end-of-file, so "read" can follow the count of 0 only if the input was really
  // closed.
  EXPECT_EQ((*out)->out, "0\nread\n");
  EXPECT_EQ((*out)->status, 0u);
}

TEST_F(RunShell, ACommandKilledBySignal) {
  // $$ is the shell's own process id: the shell running the line dies by the signal, and there is
  // no exit status to compare.
  auto out = run("kill -TERM $$");
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->signal, "TERM");
}

TEST_F(RunShell, CancellingEndsALongCommand) {
  auto cancel = signals::CancelNode::make();
  std::thread later([cancel] {
    std::this_thread::sleep_for(300ms);
    cancel->cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto out = run("sleep 30", cancel);
  // Joined before the first ASSERT, which returns on failure: destroying a thread that is still
  // joinable ends the whole program.
  later.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Problem{Problem::Cancelled{}});
  // Well under the 30 seconds of the sleep, so an answer in this time cannot be the command's own
  // end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Twenty commands started together: never more than four on the wire.
TEST_F(RunShell, AtMostFourCommandsAtOnce) {
  std::string log = "/tmp/tessaly-run-shell-" + std::to_string(::getpid());
  // The commands append, so lines left by an earlier process with the same id would spoil the
  // count.
  std::remove(log.c_str());
  // Declared after log on purpose: a future from std::async waits in its destructor, so the
  // threads that use log by reference are done before log goes, even when an ASSERT returns early.
  std::vector<std::future<Result<ShellOutput>>> runs;
  for (int i = 0; i < 20; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      return run("echo + >> " + log + "; sleep 0.2; echo - >> " + log);
    }));
  }
  for (auto& r : runs) {
    auto out = r.get();
    ASSERT_TRUE(out) << out.error().fmt();
    EXPECT_EQ(out->status, 0u);
  }
  std::string lines = testing::TempDir::read(log);
  // The log is a history of starts and ends. For "+ + - +" running goes 1, 2, 1, 2 and most stays
  // at 2.
  int running = 0, most = 0;
  for (char c : lines) {
    if (c == '+') most = std::max(most, ++running);
    if (c == '-') --running;
  }
  std::remove(log.c_str());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '+'), 20);
  EXPECT_LE(most, 4);
  // Commands run strictly one after another would also keep to the limit of four; this shows that
  // some did overlap.
  EXPECT_GE(most, 2);
}

TEST_F(RunShell, ACommandCancelledWhileWaitingForAPermitReturnsAtOnce) {
  // Four long commands hold every permit; a fifth waits for one.
  std::string log = "/tmp/tessaly-permits-" + std::to_string(::getpid());
  std::remove(log.c_str());
  auto stop_long = signals::CancelNode::make();
  struct EndsThem {
    signals::Node node;
    ~EndsThem() { node->cancel(); }
  } ends_them{stop_long};
  std::vector<std::future<Result<ShellOutput>>> holding;
  for (int i = 0; i < 4; ++i) {
    holding.push_back(std::async(std::launch::async, [&] {
      return run("echo + >> " + log + "; sleep 30", signals::CancelNode::make(stop_long));
    }));
  }
  // A "+" is written only by a command that is already running, so four of them mean that four
  // permits are taken.
  auto all_running = [&] {
    const std::string lines = testing::TempDir::read(log);
    return std::count(lines.begin(), lines.end(), '+') == 4;
  };
  for (int i = 0; i < 2000 && !all_running(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_running());

  auto cancel = signals::CancelNode::make();
  auto fifth = std::async(std::launch::async, [&] { return run("echo fifth", cancel); });
  // Gives the fifth command time to get as far as waiting, so that the cancel meets it there.
  std::this_thread::sleep_for(200ms);
  cancel->cancel();
  ASSERT_EQ(fifth.wait_for(5s), std::future_status::ready) << "it waited for a permit";
  auto out = fifth.get();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Problem{Problem::Cancelled{}});

  stop_long->cancel();
  // get() waits for each holder to end, so none of the four is still running when the next command
  // starts.
  for (auto& r : holding) EXPECT_EQ(r.get().error(), Problem{Problem::Cancelled{}});
  std::remove(log.c_str());
  // The permits are all free again.
  auto after = run("echo after");
  ASSERT_TRUE(after) << after.error().fmt();
  EXPECT_EQ(after->out, "after\n");
}

TEST_F(RunShell, TheLastHolderGoneTheConnectionCloses) {
  std::shared_ptr<Client> client = connection_->client();
  // The client is held separately so that alive() can still be asked after the test has let go of
  // the connection.
  connection_.reset();
  // Nothing here awaits the close, so it is polled for, up to 200 times 10 ms, or 2 seconds.
  for (int i = 0; i < 200 && client->alive(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(client->alive());
}

}  // namespace
}  // namespace tessaly::ssh
