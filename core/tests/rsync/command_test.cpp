// rsync's command line and environment for a run through the relay.
#include "rsync/command.h"

#include <gtest/gtest.h>

namespace tessaly::rsync {
namespace {

TEST(CommandLine, HoldsBaseOptionsRelayAndJob) {
  // The list is built with an explicit length of 2 because its NUL is part of the data and a plain
  // literal would stop before it.
  RsyncJob job{{"--ignore-times"}, Bytes("a\0", 2), "/local/", "server:/srv/x/"};
  const auto args = command_line({"/usr/bin/rsync", "/opt/it's/tsy-relay"}, job);
  std::vector<std::string> expected = {"/usr/bin/rsync", "--archive"};
  for (auto o : BASE_OPTIONS) expected.emplace_back(o);
  // rsync splits the -e value itself and reads a doubled quote inside single quotes as one quote,
  // so /opt/it's becomes '/opt/it''s'. A shell would drop both.
  expected.insert(expected.end(), {"--protect-args", "-e", "'/opt/it''s/tsy-relay'",
                                   "--ignore-times", "--files-from=-", "--from0", "/local/",
                                   "server:/srv/x/"});
  EXPECT_EQ(args, expected);
  for (const auto& arg : args) EXPECT_EQ(arg.find("--iconv"), std::string::npos);
}

TEST(CommandLine, WithoutAListNamesNoFilesFrom) {
  RsyncJob job{{}, std::nullopt, "server:/a", "/b"};
  const auto args = command_line({"rsync", "relay"}, job);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--files-from=-"), 0);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--from0"), 0);
  EXPECT_EQ(args.back(), "/b");
}

TEST(CommandLine, RemoteArgKeepsThePath) {
  EXPECT_EQ(remote_arg("/srv/a b;$(x)"), "server:/srv/a b;$(x)");
  EXPECT_EQ(shell_word("plain"), "'plain'");
  EXPECT_EQ(shell_word("a'b"), "'a''b'");
}

// Variables are matched by their whole name, so RSYNC_OLD_ARGSX stays while RSYNC_OLD_ARGS goes.
// The inherited LC_ALL and TSY_RELAY_TOKEN must go before the new values are appended, or the
// child would get each name twice.
TEST(ChildEnvironment, DropsWhatChangesNamesAndSetsTheRelay) {
  const auto env = child_environment(
      {"HOME=/root", "RSYNC_OLD_ARGS=1", "RSYNC_PROTECT_ARGS=0", "LC_ALL=fr_FR.UTF-8",
       "TSY_RELAY_TOKEN=old", "RSYNC_OLD_ARGSX=kept"},
      "/run/user/0/tsy-01234567.sock", "0123.4");
  EXPECT_EQ(env, (std::vector<std::string>{"HOME=/root", "RSYNC_OLD_ARGSX=kept",
                                           "TSY_RELAY_SOCKET=/run/user/0/tsy-01234567.sock",
                                           "TSY_RELAY_TOKEN=0123.4", "LC_ALL=C",
                                           "MSYS2_ARG_CONV_EXCL=*"}));
}

// The parts compare as numbers, not text: 3.10 is usable because 10 is above 2, even with no third
// part. The number must follow "rsync  version " directly, so v3.2.7 is refused although it is
// recent enough.
TEST(LocalVersion, FromThreeTwoFourOn) {
  struct Case {
    std::string_view output;
    bool usable;
  } cases[] = {
      {"rsync  version 3.5.0  protocol version 32\nCopyright", true},
      {"rsync  version 3.2.4  protocol version 31\n", true},
      {"rsync  version 3.2.3  protocol version 31\n", false},
      {"rsync  version v3.2.7  protocol version 31\n", false},
      {"rsync  version 3.10  protocol version 31\n", true},
      {"rsync  version 2.6.9  protocol version 29\n", false},
      {"openrsync: protocol version 29\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_usable(c.output), c.usable) << c.output;
}

}  // namespace
}  // namespace tessaly::rsync
