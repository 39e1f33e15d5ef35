// The scripted SSH server, driven by OpenSSH's own ssh and sftp: what the
// tests of our client rely on it to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/scripted_ssh_server.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;
using Server = ScriptedSshServer;

// Each test gives a server a script of what to accept and answer, runs OpenSSH's tools against it,
// and compares two views of the same exchange: the exit status and output of the tool, and the
// record the server kept. The fixture makes a fresh client key per test and puts its public half
// in the script and its private half in the client. A server has to be running before a client is
// built for it, because the client needs its port and host key.
class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override { key_ = make_key(dir_ / "client_key", KeyType::Ed25519); }

  // A script that lets our key sign in.
  Server::Script by_key() const {
    // No exec handler is set, so a test that uses this script as it stands sees its commands
    // refused; the others add a handler or a limit to it.
    Server::Script script;
    script.methods = {Server::Method::PublicKey};
    script.authorized_key = key_.public_line();
    return script;
  }

  // ssh and sftp that know the server's host key beforehand.
  OpenSshClient client(const Server& server) const {
    // Written again on each call, so the file holds just the key of the server passed in, and ssh
    // has no unknown host key to ask about.
    TempDir::write(dir_ / "known_hosts", server.known_hosts() + "\n");
    OpenSshClient c;
    c.port = server.port();
    c.user = "tester";
    c.known_hosts = dir_ / "known_hosts";
    c.identity = key_.private_key;
    return c;
  }

  // ssh as a person would run it, answering each password or
  // keyboard-interactive prompt through SSH_ASKPASS with the answers that
  // the askpass shell script gives for "$1" (the prompt).
  ToolResult run_asking(const OpenSshClient& c, const std::string& askpass_cases,
                        const std::string& method, const std::vector<std::string>& command) {
    const auto askpass = dir_ / "askpass";
    // The cases are pasted into a shell case statement, where the first match wins: "*) echo
    // right-one ;;" answers any prompt, and a narrower pattern has to stand before such a
    // catch-all.
    TempDir::write(askpass, "#!/bin/sh\ncase \"$1\" in\n" + askpass_cases + "\nesac\n");
    ::chmod(askpass.c_str(), 0700);
    std::vector<std::string> argv = c.ssh(command);
    // In batch mode ssh does not prompt at all, so the askpass script would never run.
    std::replace(argv.begin(), argv.end(), std::string("BatchMode=yes"),
                 std::string("BatchMode=no"));
    // The options go right after the program name because ssh keeps the first value it is given
    // for an option. A single prompt makes a wrong password fail after one try instead of being
    // asked for again.
    argv.insert(argv.begin() + 1,
                {"-o", "PreferredAuthentications=" + method, "-o", "NumberOfPasswordPrompts=1"});
    ProcessOptions options;
    options.env = {{"SSH_ASKPASS", askpass.string()},
                   {"SSH_ASKPASS_REQUIRE", "force"},
                   {"DISPLAY", std::nullopt}};
    return run_tool(argv, options);
  }

  TempDir dir_;
  KeyFiles key_;
};

TEST_F(ScriptedServerTest, HostKeyFingerprintIsTheOneSshKeygenPrints) {
  Server server({});
  TempDir::write(dir_ / "host.pub", server.host_public_key() + "\n");
  EXPECT_EQ(server.host_key_fingerprint(), fingerprint(dir_ / "host.pub"));
  // The key data opens with a 32-bit length, 11 for "ssh-ed25519", whose first three bytes are
  // zero and read AAAA in base64. Searching with rfind from 0 matches only at the start.
  EXPECT_EQ(server.host_public_key().rfind("ssh-ed25519 AAAA", 0), 0u);
}

TEST_F(ScriptedServerTest, RefusedExecFailsTheCommandAndIsRecorded) {
  Server server(by_key());
  const auto result = run_tool(client(server).ssh({"echo", "hi"}));
  EXPECT_EQ(result.status, 255) << result.describe();
  EXPECT_NE(result.err.find("exec request failed"), std::string::npos) << result.describe();
  const auto record = server.record();
  // ssh joins its arguments with spaces into one command string, and the server records it even
  // though it refuses to run it.
  EXPECT_EQ(record.exec_commands, std::vector<std::string>{"echo hi"});
  ASSERT_FALSE(record.auth.empty());
  EXPECT_EQ(record.auth.back().method, "publickey");
  EXPECT_TRUE(record.auth.back().accepted);
  EXPECT_EQ(record.users().back(), "tester");
}

TEST_F(ScriptedServerTest, ExecReplyGivesItsBytesAndExitStatus) {
  Server::Script script = by_key();
  script.exec = [](const std::string& command) -> std::optional<Server::ExecReply> {
    // An empty optional refuses the request; a reply accepts it and sets the output and how the
    // command ends.
    if (command != "work") return std::nullopt;
    return Server::ExecReply{.out = "out\n", .err = "err\n", .end = std::uint32_t{3}};
  };
  Server server(std::move(script));
  const auto worked = run_tool(client(server).ssh({"work"}));
  EXPECT_EQ(worked.status, 3) << worked.describe();
  EXPECT_EQ(worked.out, "out\n");
  EXPECT_EQ(worked.err, "err\n");
  // A second connection to the same server, whose command the handler refuses.
  const auto refused = run_tool(client(server).ssh({"other"}));
  EXPECT_EQ(refused.status, 255) << refused.describe();
  EXPECT_EQ(server.record().exec_commands, (std::vector<std::string>{"work", "other"}));
  // The ssh process can be gone before the server has noticed the disconnect, so this count is
  // waited for, not read once.
  EXPECT_TRUE(server.wait_for([](const auto& r) { return r.connections_ended == 2; }, 5s));
}

TEST_F(ScriptedServerTest, ExecReplyCanEndWithAnExitSignal) {
  Server::Script script = by_key();
  script.exec = [](const std::string&) -> std::optional<Server::ExecReply> {
    return Server::ExecReply{
        .out = "partial",
        .end = Server::ExitSignal{.name = "KILL", .core_dumped = true, .message = "killed"}};
  };
  Server server(std::move(script));
  std::vector<std::string> argv = client(server).ssh({"run"});
  argv.insert(argv.begin() + 1, "-v");  // ssh only logs the exit-signal it got
  const auto result = run_tool(argv);
  // OpenSSH's ssh has no exit status to give when the command died by a signal.
  EXPECT_EQ(result.status, 255) << result.describe();
  EXPECT_EQ(result.out, "partial");
  EXPECT_NE(result.err.find("rtype exit-signal"), std::string::npos) << result.describe();
}

TEST_F(ScriptedServerTest, SftpIsBridgedToSftpServerWhileExecIsRefused) {
  Server server(by_key());
  // Megabytes each way: more than the pipes and channel windows hold at once.
  std::string bytes;
  // The product wraps modulo 2^32, which is well defined for unsigned values: i = 1 gives
  // 2654435761 and i = 2 gives 1013904226. The odd factor keeps the numbers distinct, so a lost or
  // swapped block changes the text.
  for (std::uint32_t i = 0; bytes.size() < (3u << 20); ++i)
    bytes += std::to_string(i * 2654435761u);
  TempDir::write(dir_ / "sent", bytes);
  const std::string folder = dir_.path().string();
  // The file goes up and comes back under a third name in one session, so comparing the last copy
  // with the original checks both directions.
  TempDir::write(dir_ / "batch", "put " + folder + "/sent " + folder + "/uploaded\nget " + folder +
                                     "/uploaded " + folder + "/fetched\nls -1 " + folder + "\n");
  const auto transfer = run_tool(client(server).sftp(dir_ / "batch"));
  EXPECT_TRUE(transfer.ok()) << transfer.describe();
  EXPECT_NE(transfer.out.find("uploaded"), std::string::npos) << transfer.describe();
  EXPECT_EQ(TempDir::read(dir_ / "fetched"), bytes);
  const auto exec = run_tool(client(server).ssh({"ls"}));
  EXPECT_EQ(exec.status, 255) << exec.describe();
  const auto record = server.record();
  EXPECT_EQ(record.subsystems, std::vector<std::string>{"sftp"});
  EXPECT_EQ(record.exec_commands, std::vector<std::string>{"ls"});
  // GoogleTest evaluates the message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(record.errors.empty()) << record.errors.front();
}

TEST_F(ScriptedServerTest, PasswordSignsInOnlyWithTheScriptedPassword) {
  Server::Script script;
  script.methods = {Server::Method::Password};
  script.password = "right-one";
  // Any command is accepted with a default reply, so the exit status below depends on the sign-in
  // alone.
  script.exec = [](const std::string&) {
    return std::optional<Server::ExecReply>(Server::ExecReply{});
  };
  Server server(std::move(script));
  const auto wrong = run_asking(client(server), "*) echo wrong-one ;;", "password", {"true"});
  EXPECT_EQ(wrong.status, 255) << wrong.describe();
  const auto right = run_asking(client(server), "*) echo right-one ;;", "password", {"true"});
  EXPECT_EQ(right.status, 0) << right.describe();
  // Only password attempts are kept, since ssh also records a "none" request on each connection.
  std::vector<std::pair<std::string, bool>> tried;
  for (const auto& a : server.record().auth)
    if (a.method == "password") tried.emplace_back(a.password, a.accepted);
  EXPECT_EQ(tried,
            (std::vector<std::pair<std::string, bool>>{{"wrong-one", false}, {"right-one", true}}));
}

TEST_F(ScriptedServerTest, KeyboardInteractiveAsksEveryPageAndRecordsTheAnswers) {
  Server::Script script;
  script.methods = {Server::Method::KeyboardInteractive};
  script.pages = {
      {.name = "first", .prompts = {{"Password: ", false}}, .expected = {"pw"}},
      {.name = "second",
       .instruction = "two more",
       .prompts = {{"Code: ", true}, {"PIN: ", false}},
       .expected = {"123", "9"}},
  };
  script.exec = [](const std::string&) {
    return std::optional<Server::ExecReply>(Server::ExecReply{});
  };
  Server server(std::move(script));
  // The prompts are told apart by their text, with the catch-all last: "Password" gets pw, "Code"
  // gets 123, and the PIN prompt falls through to 9.
  const auto result =
      run_asking(client(server), "*Password*) echo pw ;;\n*Code*) echo 123 ;;\n*) echo 9 ;;",
                 "keyboard-interactive", {"true"});
  EXPECT_EQ(result.status, 0) << result.describe();
  const auto record = server.record();
  // One entry per page, not per prompt: three prompts on two pages give two entries. The indexing
  // below relies on this check.
  ASSERT_EQ(record.kbdint_answers.size(), 2u);
  EXPECT_EQ(record.kbdint_answers[0].page, 0u);
  EXPECT_EQ(record.kbdint_answers[0].answers, std::vector<std::string>{"pw"});
  EXPECT_EQ(record.kbdint_answers[1].answers, (std::vector<std::string>{"123", "9"}));
  // OpenSSH's ssh always asks with "none" first.
  EXPECT_EQ(record.methods(), (std::vector<std::string>{"none", "keyboard-interactive"}));
  EXPECT_TRUE(record.auth.back().accepted);
}

TEST_F(ScriptedServerTest, ChannelOverTheLimitIsRefused) {
  Server::Script script = by_key();
  // With a limit of zero the very first channel is already one too many, while the sign-in still
  // succeeds.
  script.max_open_channels = 0;
  Server server(std::move(script));
  std::vector<std::string> argv = client(server).ssh({"true"});
  argv.insert(argv.begin() + 1, "-v");  // ssh logs why a channel failed only above LogLevel=ERROR
  const auto result = run_tool(argv);
  EXPECT_EQ(result.status, 255) << result.describe();
  EXPECT_NE(result.err.find("administratively prohibited"), std::string::npos) << result.describe();
  EXPECT_EQ(server.record().channels_refused, 1u);
}

TEST_F(ScriptedServerTest, StopsWhileAClientStaysConnected) {
  // Held by pointer so that the test can destroy the server at a chosen moment and time it.
  auto server = std::make_unique<Server>(by_key());
  ChildProcess idle(client(*server).ssh({"-N"}));  // signs in and asks for nothing
  // Waiting for the accepted sign-in makes the stop meet an established connection, not one still
  // in its handshake.
  ASSERT_TRUE(server->wait_for(
      [](const auto& r) { return !r.auth.empty() && r.auth.back().accepted; }, 10s));
  const auto started = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(idle.wait_for(5s).has_value());
}

}  // namespace
}  // namespace tessaly::testing
