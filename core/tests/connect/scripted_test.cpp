// What OpenSSH's sshd cannot be made to do, against the scripted server:
// keyboard-interactive pages of our choosing, exec refused while SFTP is
// allowed, a command killed by a signal.
#include <gtest/gtest.h>

#include <future>

#include "connect/connect_fixture.h"
#include "support/scripted_ssh_server.h"

namespace tessaly::connect {
namespace {

using asker::Question;
using Server = testing::ScriptedSshServer;

// Each test calls serve before connect, because connect takes the port from the running server.
// The connection is never saved and its password sits in the session secrets, so no question about
// the password is expected.
class ScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::run_call<std::shared_ptr<Store>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Store>>> {
          co_return co_await Store::open(rt_, dir_.path() / "app", dir_.path() / "Downloads",
                                         dir_.path() / ".ssh", platform_);
        });
    // run_call wraps the coroutine's own Result in an outer one for the call itself. Both must
    // have succeeded before the store is taken out with the double dereference.
    ASSERT_TRUE(opened && *opened);
    store_ = **opened;
  }

  // Starts a server with the given script and trusts its key for the port it was given. The host
  // key question is thereby settled, and the askers in these tests see only what the sign-in
  // itself raises.
  void serve(Server::Script script) {
    server_ = std::make_unique<Server>(std::move(script));
    auto trusted = testing::run_call<void>(rt_, [this]() -> asio::awaitable<Result<void>> {
      co_return co_await store_->trust_host_key("127.0.0.1", server_->port(), "ssh-ed25519",
                                                server_->host_key_fingerprint());
    });
    ASSERT_TRUE(trusted && *trusted);
  }
  // Offers keyboard-interactive as the sole method, so the password cannot be sent by the plain
  // password method. A page holds a title, an instruction, the prompts, whose flag is false for
  // hidden input, and the answers the server expects.
  static Server::Script codes(std::vector<Server::KbdintPage> pages) {
    Server::Script s;
    s.user = "tester";
    s.methods = {Server::Method::KeyboardInteractive};
    s.pages = std::move(pages);
    return s;
  }

  // Builds a new connector for each call, so nothing learned in an earlier attempt of the same
  // test is carried over except what the store keeps.
  Result<std::shared_ptr<ssh::SshConnection>> connect(std::shared_ptr<asker::Questions> questions) {
    Connection c;
    c.name = "Scripted";
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = "tester";
    connector_ = std::make_unique<Connector>(store_, timings_, c);
    connector_->session_secrets().put(SecretKind::Password, PASSWORD);
    auto outcome = testing::run_call<std::shared_ptr<ssh::SshConnection>>(
        rt_, [&]() -> asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> {
          co_return co_await connector_->connect(questions);
        });
    // A failure of the outer call is turned into a Lost problem, so the tests have a single Result
    // to look at.
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }
  Result<ssh::ShellOutput> shell(const std::shared_ptr<ssh::SshConnection>& c, std::string command) {
    return *testing::run_call<ssh::ShellOutput>(
        rt_, [&]() -> asio::awaitable<Result<ssh::ShellOutput>> {
          co_return co_await c->run_shell(command, signals::CancelNode::make());
        });
  }

  // Members are destroyed in reverse order. The runtime comes first so that it outlives the store
  // opened on it and the connector that uses the store.
  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  ssh::Timings timings_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<Connector> connector_;
};

TEST_F(ScriptedTest, PasswordAndCodeOnOnePageTheUserSeesOnlyTheCode) {
  serve(codes({{"Two steps", "Sign in", {{"Password: ", false}, {"Code: ", false}},
                {PASSWORD, "123456"}}}));
  std::shared_ptr<testing::ScriptedAsker> asker;
  // Answered late, from another thread, as a person would.
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::texts({"123456"}); }, 300ms, &asker);
  auto outcome = connect(questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ((*outcome)->signed_in_by(), SignedInBy::KeyboardInteractive);
  auto asked = asker->questions();
  // The server sent two prompts but the question shows one, because the hidden password prompt was
  // filled from the session secrets. The user's single text is then put back in its place, so the
  // server receives the password first and the code second.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::get<Question::SignIn>(asked[0].value),
            (Question::SignIn{"Two steps", "Sign in", {{"Code: ", false}}}));
  auto record = server_->record();
  ASSERT_EQ(record.kbdint_answers.size(), 1u);
  EXPECT_EQ(record.kbdint_answers[0].answers, (std::vector<std::string>{PASSWORD, "123456"}));
}

TEST_F(ScriptedTest, AHiddenPromptOnALaterPageGoesToTheUser) {
  // The known password fills a hidden password prompt on the first page only. The second page asks
  // again, and sending the same text once more would not match what this server expects there.
  serve(codes({{"", "", {{"Password: ", false}}, {PASSWORD}},
               {"", "", {{"Password again: ", false}}, {"typed by the user"}}}));
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::texts({"typed by the user"}); }, 0ms,
      &asker);
  auto outcome = connect(questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_EQ(asker->questions().size(), 1u);
  EXPECT_EQ(std::get<Question::SignIn>(asker->questions()[0].value).prompts[0].text,
            "Password again: ");
}

TEST_F(ScriptedTest, AFifthPageIsARefusalAndNeverTriedAgain) {
  // The script holds six pages so that the server is still asking when the limit is reached. Four
  // pages are answered, the fifth ends the attempt, and the single connection shows that no new
  // attempt followed.
  std::vector<Server::KbdintPage> pages;
  for (int i = 0; i < 6; ++i) pages.push_back({"", "", {{"Code: ", true}}, {"ok"}});
  serve(codes(pages));
  std::shared_ptr<testing::ScriptedAsker> asker;
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::texts({"ok"}); }, 0ms, &asker);
  auto outcome = connect(questions);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (Problem::LoginRefused{"tester", SignedInBy::KeyboardInteractive, true}));
  EXPECT_EQ(outcome.error().code(), "loginRefusedCode");
  EXPECT_EQ(asker->questions().size(), 4u);
  EXPECT_EQ(server_->record().connections, 1);
}

TEST_F(ScriptedTest, MissingTextsAreSentEmpty) {
  // The password is filled in without asking, which leaves two prompts for the user, who gives one
  // text. "Ada" goes to the first of them and Room gets an empty text, since the protocol wants
  // exactly one response for each prompt.
  serve(codes({{"", "", {{"Password: ", false}, {"Name: ", true}, {"Room: ", true}},
                {PASSWORD, "Ada", ""}}}));
  auto questions = testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::texts({"Ada"}); });
  auto outcome = connect(questions);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(server_->record().kbdint_answers[0].answers,
            (std::vector<std::string>{PASSWORD, "Ada", ""}));
}

TEST_F(ScriptedTest, ACodeWithNobodyToAskOrAQuestionClosed) {
  // The password stands second here, so filling it in cannot depend on its being the first prompt.
  // The code remains open: with nobody to ask that is SecondFactorAsked, and with a closed
  // question it is Cancelled.
  serve(codes({{"", "", {{"Code: ", false}, {"Password: ", false}}, {PASSWORD, "1"}}}));
  auto alone = connect(nullptr);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), Problem::SecondFactorAsked{});
  auto closed = connect(testing::ScriptedAsker::handle(
      [](const Question&, std::size_t) { return testing::cancel(); }));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), Problem::Cancelled{});
}

TEST_F(ScriptedTest, AnAccountWithoutCommandsStillHasSftp) {
  Server::Script s;
  s.password = PASSWORD;
  // An empty reply makes the server refuse the exec request, while its other channel requests are
  // still served.
  s.exec = [](const std::string&) { return std::optional<Server::ExecReply>(); };
  serve(std::move(s));
  auto connection = connect(nullptr);
  ASSERT_TRUE(connection) << connection.error().fmt();
  auto out = shell(*connection, "ls");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Problem::NoCommand{});
  // A refused command costs just its own channel. The connection must stay up, because the SFTP
  // session below is opened on it.
  EXPECT_TRUE((*connection)->alive());
  auto sftp = testing::run_call<bool>(rt_, [&]() -> asio::awaitable<Result<bool>> {
    // Goes to the SSH client directly and starts the subsystem on a session channel, a route that
    // needs no exec request.
    auto channel = co_await (*connection)->client()->open_session(ssh::Clock::now() + 10s);
    if (!channel) co_return fail(channel.error());
    auto started = co_await (*channel)->subsystem("sftp", ssh::Clock::now() + 10s);
    if (!started) co_return fail(started.error());
    co_return static_cast<bool>(*started);
  });
  ASSERT_TRUE(sftp && *sftp);
  EXPECT_TRUE(**sftp);
}

TEST_F(ScriptedTest, ACommandKilledBySignalSaysWhich) {
  Server::Script s;
  s.password = PASSWORD;
  s.exec = [](const std::string&) {
    return std::optional<Server::ExecReply>(
        Server::ExecReply{"partial", "", Server::ExitSignal{"SEGV", true, "core dumped"}});
  };
  serve(std::move(s));
  auto connection = connect(nullptr);
  ASSERT_TRUE(connection) << connection.error().fmt();
  auto out = shell(*connection, "crash");
  ASSERT_TRUE(out) << out.error().fmt();
  EXPECT_EQ(out->signal, std::optional<std::string>("SEGV"));
  // An SSH server reports either an exit status or a signal, so the status stays empty here. A
  // command killed by a signal is still a successful call that keeps the output received so far.
  EXPECT_EQ(out->status, std::nullopt);
  EXPECT_EQ(out->out, "partial");
}

// The server does the same thing both times, closing the channel before it replies to the exec
// request. What that means depends on the caller: open_exec reports it as Lost, run_shell as
// NoCommand.
TEST_F(ScriptedTest, AChannelClosedBeforeTheCommandStartedIsNoRefusal) {
  Server::Script s;
  s.password = PASSWORD;
  s.close_before_exec_reply = true;
  serve(std::move(s));
  auto connection = connect(nullptr);
  ASSERT_TRUE(connection) << connection.error().fmt();
  auto c = *connection;
  // A stream's channel: the connection may be going.
  auto opened = testing::run_call<std::shared_ptr<ssh::Channel>>(
      rt_,
      [c]() -> asio::awaitable<Result<std::shared_ptr<ssh::Channel>>> {
        co_return co_await c->open_exec("rsync --server");
      },
      10s);
  ASSERT_FALSE(*opened);
  EXPECT_EQ(opened->error(), Problem::lost("the channel closed before the command started"));
  // A framed command: the account runs no commands.
  auto out = testing::run_call<ssh::ShellOutput>(
      rt_,
      [c]() -> asio::awaitable<Result<ssh::ShellOutput>> {
        co_return co_await c->run_shell("ls", signals::CancelNode::make());
      },
      10s);
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error(), Problem::NoCommand{});
  // Both commands reached the server, so the second result comes from a real request and was not
  // concluded from the first.
  EXPECT_EQ(server_->record().exec_commands.size(), 2u);
}

TEST_F(ScriptedTest, AnOldDropbearRunsHandedOverCommandsOneAtATime) {
  // Banners that need one permit, and one that does not, for contrast.
  const struct {
    const char* banner;
    bool one_at_a_time;
  } cases[] = {
      {"dropbear_2022.83", true},
      {"dropbear_2024.86", false},
  };
  for (const auto& c : cases) {
    Server::Script s;
    s.password = PASSWORD;
    s.banner = c.banner;
    s.exec = [](const std::string&) {
      return std::optional<Server::ExecReply>(Server::ExecReply{"ok\n"});
    };
    serve(std::move(s));
    auto connection = connect(nullptr);
    ASSERT_TRUE(connection) << connection.error().fmt();
    EXPECT_EQ((*connection)->server().software, std::string("SSH-2.0-") + c.banner);
    // The permit count is read from the banner: one for the older version, four for the newer.
    EXPECT_EQ((*connection)->server().quirks.command_permits, c.one_at_a_time ? 1u : 4u);
    constexpr int kCommands = 20;
    // Each command runs on a thread of its own, so twenty of them compete for one or four permits.
    // The futures are declared after the connection they refer to: if an assertion returns early
    // they are destroyed first, and their destructors wait for the threads to finish.
    std::vector<std::future<Result<ssh::ShellOutput>>> runs;
    for (int i = 0; i < kCommands; ++i)
      runs.push_back(std::async(std::launch::async, [&] { return shell(*connection, "true"); }));
    for (auto& run : runs) {
      auto out = run.get();
      ASSERT_TRUE(out) << c.banner << ": " << out.error().fmt();
      EXPECT_EQ(out->out, "ok\n");
    }
    const auto record = server_->record();
    // Each command takes a channel of its own in both cases. Only the number open at the same time
    // differs.
    EXPECT_EQ(record.channels_opened, static_cast<std::size_t>(kCommands)) << c.banner;
    if (c.one_at_a_time) {
      EXPECT_EQ(record.most_channels_at_once, 1u) << c.banner;
    } else {
      // The exact peak depends on timing, so the test asks for some overlap and not for all four
      // permits in use.
      EXPECT_GT(record.most_channels_at_once, 1u) << c.banner;
    }
    // The connection and its connector go before the server, so that the next round does not
    // replace a server to which a live connection is still attached.
    connection->reset();
    connector_.reset();
    server_.reset();
  }
}

}  // namespace
}  // namespace tessaly::connect
