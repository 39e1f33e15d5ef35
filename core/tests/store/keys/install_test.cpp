// The command that installs a public key in a server account's
// authorized_keys: its exact text, the keys it refuses, what it does when a
// real shell runs it in a home of its own, and how its outcome is judged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "store/keys/tools.h"
#include "store/keys.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Public halves only: their private halves were never kept.
const std::string KEY =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGUG+ngt80rhpNCllWraYqiwbhQsiVe5h2dWqYxib/Al";
const std::string OTHER_KEY =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJmOxFK1AMwKinA0aWHHrZV1D1nZxAHAOj/FNcRM8P1J other";
const std::string ECDSA_KEY =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBCU14yF+/"
    "WU5Hl7v7BotxfA8W9kojq+sbwAMJGYi6I0bqFd5bCLICPCdsOkyP+PMjgH2GRr4D0VtCp6DEN75Agk=";

TEST(InstallCommand, IsTheOneLineThatAppendsUnlessAnUncommentedLineHoldsTheKey) {
  auto command = store_keys::install_command("  " + KEY + "   it's me\n");
  ASSERT_TRUE(command.has_value()) << command.error().fmt();
  EXPECT_EQ(*command,
            "LC_ALL=C; export LC_ALL; umask 077 && cd -- \"$HOME\" && mkdir -p .ssh && chmod 700 "
            ".ssh && { grep -v '^[[:blank:]]*#' .ssh/authorized_keys 2>/dev/null | grep -qF -- '" +
                KEY +
                "' || { { [ -s .ssh/authorized_keys ] && [ -n \"$(tail -c 1 "
                ".ssh/authorized_keys)\" ] && echo; printf '%s\\n' '" +
                KEY +
                " it'\\''s me'; } >> .ssh/authorized_keys; }; } && chmod 600 "
                ".ssh/authorized_keys");
}

struct RefusedKey {
  const char* label;
  std::string text;
  std::optional<std::string> message;  // none: the parser's own words
};

const RefusedKey REFUSED[] = {
    {"two_lines", KEY + " a\n" + OTHER_KEY, std::string(store_keys::NOT_ONE_LINE)},
    {"tab_inside", "ssh-ed25519\t" + KEY.substr(12), std::string(store_keys::NOT_ONE_LINE)},
    {"carriage_return", KEY + "\r me", std::string(store_keys::NOT_ONE_LINE)},
    {"c1_control", KEY + " next\xC2\x85line", std::string(store_keys::NOT_ONE_LINE)},
    {"delete", KEY + " \x7F", std::string(store_keys::NOT_ONE_LINE)},
    {"empty", "  \n", std::nullopt},
    {"type_only", "ssh-ed25519", std::nullopt},
    {"unknown_type", "ssh-nothing AAAAC3NzaC1lZDI1NTE5", std::nullopt},
    {"not_base64", "ssh-ed25519 AAAA*AAA", std::nullopt},
    {"type_of_other_data", "ssh-rsa " + KEY.substr(12), std::nullopt},
    {"cut_data", KEY.substr(0, KEY.size() - 8), std::nullopt},
    {"options_before", "no-pty " + KEY, std::nullopt},
};

class InstallCommandRefuses : public ::testing::TestWithParam<RefusedKey> {};

TEST_P(InstallCommandRefuses, WhatIsNotOnePublicKeyLine) {
  auto command = store_keys::install_command(GetParam().text);
  ASSERT_FALSE(command.has_value());
  const auto* unreadable = command.error().as<Problem::KeyUnreadable>();
  ASSERT_NE(unreadable, nullptr) << command.error().fmt();
  EXPECT_EQ(unreadable->file, "");
  EXPECT_EQ(unreadable->reason, KeyIssue::NotAKey);
  EXPECT_FALSE(unreadable->message.empty());
  if (GetParam().message) {
    EXPECT_EQ(unreadable->message, *GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, InstallCommandRefuses, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.label); });

// A home of its own for the command, run by a real shell as a server runs it.
class InstallRun : public ::testing::Test {
 protected:
  testing::ToolRun run(const Bytes& command) {
    return testing::run_tool({"sh", "-c", command}, {{"HOME", home_.path().string()}});
  }
  fs::path ssh() const { return home_ / ".ssh"; }
  fs::path authorized() const { return home_ / ".ssh" / "authorized_keys"; }

  TempDir home_;
};

struct Scenario {
  const char* label;
  std::optional<std::string> before;  // none: no .ssh folder at all
  std::string key;
  std::string after;
};

const Scenario SCENARIOS[] = {
    {"no_ssh_folder", std::nullopt, KEY + " me", KEY + " me\n"},
    {"empty_file", "", KEY, KEY + "\n"},
    {"other_key", OTHER_KEY + "\n", KEY + " me", OTHER_KEY + "\n" + KEY + " me\n"},
    {"last_line_without_newline", OTHER_KEY, ECDSA_KEY, OTHER_KEY + "\n" + ECDSA_KEY + "\n"},
    {"same_key_other_comment", OTHER_KEY + "\n" + KEY + " laptop\n", KEY + " me",
     OTHER_KEY + "\n" + KEY + " laptop\n"},
    {"same_key_with_options", "no-pty " + KEY + "\n", KEY, "no-pty " + KEY + "\n"},
    {"commented_out_copy", "# " + KEY + " me\n", KEY + " me", "# " + KEY + " me\n" + KEY + " me\n"},
    {"indented_commented_copy", " \t#" + KEY + "\n", KEY, " \t#" + KEY + "\n" + KEY + "\n"},
};

class InstallScenario : public InstallRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(InstallScenario, LeavesTheKeyInstalledOnceWithPrivateRights) {
  const Scenario& s = GetParam();
  if (s.before) {
    fs::create_directory(ssh());
    fs::permissions(ssh(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    TempDir::write(authorized(), *s.before);
    fs::permissions(authorized(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
  }
  auto command = store_keys::install_command(s.key);
  ASSERT_TRUE(command.has_value()) << command.error().fmt();

  const auto first = run(*command);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(TempDir::read(authorized()), s.after);
  EXPECT_EQ(testing::mode_of(ssh()), 0700u);
  EXPECT_EQ(testing::mode_of(authorized()), 0600u);

  const auto again = run(*command);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(TempDir::read(authorized()), s.after);
}

INSTANTIATE_TEST_SUITE_P(Files, InstallScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const auto& info) { return std::string(info.param.label); });

struct Outcome {
  const char* label;
  store_keys::ShellOutput output;
  std::optional<Problem> problem;  // none: success
};

const Outcome OUTCOMES[] = {
    {"status_0_whatever_printed", {"noise", "warning: x\n", 0u}, std::nullopt},
    {"permission_denied",
     {"", "sh: 1: cannot create .ssh/authorized_keys: Permission denied\n", 2u},
     Problem::Denied{".ssh/authorized_keys"}},
    {"other_failure",
     {"", "  mkdir: No space left on device \n", 1u},
     Problem::Refused{".ssh/authorized_keys", "mkdir: No space left on device"}},
    {"no_status", {"", "", std::nullopt}, Problem::Refused{".ssh/authorized_keys", ""}},
    {"error_output_not_utf8",
     {"", "bad \xff byte", 1u},
     Problem::Refused{".ssh/authorized_keys", "bad \xEF\xBF\xBD byte"}},
};

class InstallationResult : public ::testing::TestWithParam<Outcome> {};

TEST_P(InstallationResult, JudgesTheStatusAndTheErrorOutput) {
  auto result = store_keys::installation_result(GetParam().output);
  if (!GetParam().problem) {
    EXPECT_TRUE(result.has_value()) << result.error().fmt();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *GetParam().problem);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, InstallationResult, ::testing::ValuesIn(OUTCOMES),
                         [](const auto& info) { return std::string(info.param.label); });

class InstallPublicKey : public InstallRun {
 protected:
  Result<void> install(store_keys::ShellRunner runner, std::string key) {
    auto outcome = testing::run_call<void>(
        rt_, [runner = std::move(runner), key = std::move(key)]() -> asio::awaitable<Result<void>> {
          co_return co_await store_keys::install_public_key(runner, key);
        });
    if (!outcome) throw std::runtime_error(outcome.error().message);
    return *outcome;
  }

  api::Runtime rt_;
  std::vector<Bytes> commands_;
};

TEST_F(InstallPublicKey, RunsTheCommandOnceThroughTheRunner) {
  store_keys::ShellRunner shell =
      [this](Bytes command) -> asio::awaitable<Result<store_keys::ShellOutput>> {
    commands_.push_back(command);
    const auto ran = run(command);
    co_return store_keys::ShellOutput{ran.out, ran.err, static_cast<std::uint32_t>(ran.status)};
  };
  auto result = install(shell, KEY + " me\n");
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_EQ(commands_, std::vector<Bytes>{*store_keys::install_command(KEY + " me")});
  EXPECT_EQ(TempDir::read(authorized()), KEY + " me\n");
}

TEST_F(InstallPublicKey, RunsNothingForAKeyItRefuses) {
  store_keys::ShellRunner shell =
      [this](Bytes command) -> asio::awaitable<Result<store_keys::ShellOutput>> {
    commands_.push_back(command);
    co_return store_keys::ShellOutput{"", "", 0u};
  };
  auto result = install(shell, KEY + "\n" + OTHER_KEY);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<Problem::KeyUnreadable>());
  EXPECT_TRUE(commands_.empty());
}

TEST_F(InstallPublicKey, GivesTheRunnersFailureAndTheCommandsRefusal) {
  store_keys::ShellRunner lost = [](Bytes) -> asio::awaitable<Result<store_keys::ShellOutput>> {
    co_return fail(Problem::lost("the connection closed"));
  };
  EXPECT_EQ(install(lost, KEY).error(), Problem::lost("the connection closed"));

  store_keys::ShellRunner denied = [](Bytes) -> asio::awaitable<Result<store_keys::ShellOutput>> {
    co_return store_keys::ShellOutput{"", "chmod: .ssh: Permission denied", 1u};
  };
  EXPECT_EQ(install(denied, KEY).error(), Problem(Problem::Denied{".ssh/authorized_keys"}));
}

}  // namespace
}  // namespace tessaly
