// Command lines and the reading of what failed commands and a folder count
// print, without a server.
#include <gtest/gtest.h>

#include "operations/commands/commands.h"
#include "operations/info/info.h"

namespace tessaly {
namespace {

TEST(ShellCommand, StartsWithTheLocaleAndOneGuardPerToolThenQuotesPaths) {
  commands::ShellCommand command({"du", "find"});
  command.push("du -sb ").push_arg("-odd 'name'").push("; ");
  EXPECT_EQ(command.text(),
            "LC_ALL=C; export LC_ALL; "
            "command -v du >/dev/null 2>&1 || { printf '%s\\n' du >&2; exit 127; }; "
            "command -v find >/dev/null 2>&1 || { printf '%s\\n' find >&2; exit 127; }; "
            "du -sb './-odd '\\''name'\\''' ; ");
  EXPECT_EQ(command.tools(), (std::vector<std::string>{"du", "find"}));
  EXPECT_EQ(commands::ShellCommand({}).text(), "LC_ALL=C; export LC_ALL; ");
}

TEST(MissingCommand, NamesTheCommandTheShellCouldNotFind) {
  struct Case {
    std::string_view text;
    std::optional<std::string> name;
  } cases[] = {
      {"sh: 1: zip: not found", "zip"},
      {"bash: zip: command not found\n", "zip"},
      {"bash: line 1: unzip: command not found", "unzip"},
      {"ksh: xz: not found [No such file or directory]", "xz"},
      {"sh: /usr/bin/zip: Cannot exec", "/usr/bin/zip"},
      {": not found\nsh: 2: tar: not found", "tar"},  // the first line naming one decides
      {"sh:  : not found", std::nullopt},              // nothing left to name
      {"tar: a.tar: Cannot open: No such file or directory", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::missing_command(c.text), c.name) << c.text;
}

TEST(MissingTool, OnlyStatus127WithAToolsLineOrANotFoundLine) {
  const std::vector<std::string> tools = {"zip", "unzip"};
  struct Case {
    std::optional<std::uint32_t> status;
    std::string err;
    std::optional<std::string> tool;
  } cases[] = {
      {127, "zip\n", "zip"},
      {127, "zipper\n  unzip \r\nzip\n", "unzip"},  // the first line that is a tool, trimmed
      {127, "sh: 1: gzip: not found\n", "gzip"},
      {127, "something else\n", std::nullopt},
      {1, "zip\n", std::nullopt},
      {std::nullopt, "sh: 1: zip: not found\n", std::nullopt},
  };
  for (const auto& c : cases) {
    ssh::ShellOutput output;
    output.status = c.status;
    output.err = c.err;
    auto missing = commands::missing_tool(tools, output);
    if (!c.tool) {
      EXPECT_FALSE(missing) << c.err;
    } else {
      EXPECT_EQ(missing, Problem{Problem::ToolMissing{*c.tool}}) << c.err;
    }
  }
}

TEST(ProblemOf, TheFirstRuleThatHoldsDecides) {
  const Bytes path = "/srv/site";
  struct Case {
    std::optional<std::uint32_t> status;
    std::string output;
    Problem problem;
  } cases[] = {
      {1, "rm: Permission denied\ncp: write error: No space left on device", Problem::NoSpace{path}},
      {1, "tar: Disk quota exceeded", Problem::NoSpace{path}},
      {127, "sh: 1: zip: not found", Problem::ToolMissing{"zip"}},
      {2, "sh: 1: zip: not found", Problem::CommandFailed{"du", 2, "sh: 1: zip: not found"}},
      {2, "sh: /bin/xz: Cannot exec", Problem::ToolMissing{"/bin/xz"}},
      {127, "du: cannot access 'x': Permission denied", Problem::Denied{path}},
      {1, "chmod: changing permissions of 'x': Operation not permitted", Problem::Denied{path}},
      {1, "du: cannot access 'x': No such file or directory", Problem::Missing{path}},
      {3, "  du: fts_read failed\n", Problem::CommandFailed{"du", 3, "du: fts_read failed"}},
      {std::nullopt, "killed", Problem::CommandFailed{"du", std::nullopt, "killed"}},
      {1, "bad \xff byte", Problem::CommandFailed{"du", 1, "bad \xEF\xBF\xBD byte"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(commands::problem_of("du", path, c.status, c.output), c.problem) << c.output;
}

TEST(FolderSizeCommand, CountsTheFolderALinkLeadsToWithEveryPathQuoted) {
  const Bytes text = info::folder_size_command("-it's/").text();
  const std::string_view end =
      "if du -sb /dev/null >/dev/null 2>&1; then t=$(du -sb './-it'\\''s/.' ); "
      "printf 'b %s\\n' \"${t%%[!0-9]*}\"; else t=$(du -sk './-it'\\''s/.' ); "
      "printf 'k %s\\n' \"${t%%[!0-9]*}\"; fi; find './-it'\\''s/.' "
      "\\( -type f -exec sh -c 'echo f $#' sh {} + \\) -o "
      "\\( -type d -exec sh -c 'echo d $#' sh {} + \\)";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(text.rfind(commands::ShellCommand({"du", "find"}).text(), 0), 0u);
  EXPECT_NE(info::folder_size_command("/").text().find("du -sb '/.' )"), Bytes::npos);
  EXPECT_NE(info::folder_size_command("").text().find("du -sb '.' )"), Bytes::npos);
}

TEST(ReadFolderSize, TheFirstTotalAndTheSumsOfFindsBatches) {
  struct Case {
    std::string_view output;
    std::optional<FolderSize> size;
  } cases[] = {
      {"b 4096\t./x/.\nd 3\nf 5\n", FolderSize{4096, false, 5, 2}},
      {"k 8\t./x/.\nf 2\nd 1\nf 3\nd 1\n", FolderSize{8192, true, 5, 1}},
      {"b 4096\t./x/.\nd 1\n", FolderSize{4096, false, 0, 0}},  // an empty folder
      {"b 4096\n", FolderSize{4096, false, 0, 0}},
      {"b 10\nk 99\nb 7\n", FolderSize{10, false, 0, 0}},  // only the first total counts
      {"b + 5\nb - 6\nb 12 x\n", FolderSize{12, false, 0, 0}},
      {"b +12\r\nf +2\r\n", FolderSize{12, false, 2, 0}},
      {"b -3\nb 18446744073709551616\nb 0x10\nb 7\n", FolderSize{7, false, 0, 0}},
      {"bb 5\n\nx 9\nf\nb 6\n", FolderSize{6, false, 0, 0}},
      {"  b   18446744073709551615  \n", FolderSize{18446744073709551615u, false, 0, 0}},
      {"b f 3\nd 2\n", std::nullopt},  // du printed nothing after its letter
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(info::read_folder_size(c.output), c.size) << c.output;
}

TEST(PathArg, AnAbsolutePathIsOnlyQuotedAnyOtherGetsDotSlash) {
  EXPECT_EQ(commands::path_arg("/srv/my site"), "'/srv/my site'");
  EXPECT_EQ(commands::path_arg("-rf"), "'./-rf'");
  EXPECT_EQ(commands::path_arg("it's"), "'./it'\\''s'");
  EXPECT_EQ(commands::path_arg(""), "'./'");
}

TEST(RsyncVersion, TheVersionWordAndTheProtocolAtTheEnd) {
  struct Case {
    std::string_view line;
    std::optional<commands::RsyncVersion> version;
  } cases[] = {
      {"rsync  version 3.2.7  protocol version 31", commands::RsyncVersion{"3.2.7", 31}},
      {"rsync  version 3.2.7  protocol version 31\r\nCopyright (C) 1996-2022",
       commands::RsyncVersion{"3.2.7", 31}},
      {"rsync  version 2.6.9  protocol version 29", commands::RsyncVersion{"2.6.9", 29}},
      {"rsync version v3.0.0pre1 protocol version +30", commands::RsyncVersion{"v3.0.0pre1", 30}},
      {"openrsync: protocol version 29", std::nullopt},
      {"rsync protocol 31", std::nullopt},
      {"rsync  version", std::nullopt},
      {"rsync  version 3.2.7  protocol version thirty", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::rsync_version(c.line), c.version) << c.line;
}

TEST(Probe, OneLineOfTheLocaleToolsBytesSystemRsyncAndUmask) {
  EXPECT_EQ(commands::probe_command(),
            "LC_ALL=C; export LC_ALL; "
            "command -v zip >/dev/null 2>&1 && printf '%s\\n' zip; "
            "command -v unzip >/dev/null 2>&1 && printf '%s\\n' unzip; "
            "command -v tar >/dev/null 2>&1 && printf '%s\\n' tar; "
            "command -v gzip >/dev/null 2>&1 && printf '%s\\n' gzip; "
            "command -v find >/dev/null 2>&1 && printf '%s\\n' find; "
            "command -v du >/dev/null 2>&1 && printf '%s\\n' du; "
            "du -sb /dev/null >/dev/null 2>&1 && printf '%s\\n' du-bytes; "
            "printf 'system=%s\\n' \"$(uname -s)\"; "
            "printf 'rsync=%s\\n' \"$(rsync --version 2>/dev/null | head -n 1)\"; "
            "printf 'umask=%s\\n' \"$(umask)\"");
}

TEST(Probe, ReadsExactLinesTheFirstSystemAndTheFirstRsync) {
  ServerTools all;
  all.commands = all.zip = all.unzip = all.tar = all.gzip = all.find = all.du = true;
  all.du_bytes = true;
  all.rsync = "3.2.7";
  all.system = "Linux";
  all.umask = 022;
  ServerTools bare;
  bare.commands = true;
  ServerTools bsd = bare;
  bsd.tar = bsd.find = bsd.du = true;
  bsd.system = "FreeBSD";
  bsd.umask = 077;
  struct Case {
    std::string_view out;
    ServerTools tools;
  } cases[] = {
      {"zip\nunzip\ntar\ngzip\nfind\ndu\ndu-bytes\nsystem=Linux\n"
       "rsync=rsync  version 3.2.7  protocol version 31\numask=0022\n",
       all},
      {"tar\r\nfind\r\ndu\r\nsystem=FreeBSD\r\nsystem=Linux\r\n"
       "rsync=rsync  version 2.6.9  protocol version 29\r\n"
       "rsync=rsync  version 3.2.7  protocol version 31\r\numask=077\r\numask=0\r\n",
       bsd},
      // No trimming: a tool's line is the name alone; a umask is octal, at
      // most 0777.
      {" zip\nzip \nsystem=\nrsync=\numask=\n", bare},
      {"umask=0o22\n", bare},
      {"umask=1777\n", bare},
      {"umask=00022\n", bare},
      {"", bare},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::read_probe(c.out), c.tools) << c.out;
}

TEST(Probe, ANewFileGetsWhatTheUmaskLeavesOfReadAndWriteForAll) {
  ServerTools tools;
  EXPECT_EQ(commands::new_file_rights(tools), std::nullopt) << "no umask learned";
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}, {0777, 0}, {0133, 0644}};
  for (auto [umask, rights] : cases) {
    tools.umask = umask;
    EXPECT_EQ(commands::new_file_rights(tools), rights) << std::oct << umask;
  }
}

TEST(CommandBatches, StayUnderTheLimitAndALongCommandGoesAlone) {
  const Bytes preamble = commands::ShellCommand({"rm"}).text();
  const auto piece = [](BytesView command) {
    return "{ " + Bytes(command) + "; } 2>&1; printf '\\000%s\\000' \"$?\"; ";
  };
  auto one = operations::command_batches({"rm"}, {"rm -rf -- 'a' ", "true"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, preamble + piece("rm -rf -- 'a' ") + piece("true"));
  EXPECT_EQ(one[0].commands, 2u);

  // Commands of 1,000 bytes: as many in each batch as stay under the limit.
  const std::vector<Bytes> many(250, "echo " + Bytes(995, 'x'));
  auto batches = operations::command_batches({}, many);
  std::size_t commands = 0;
  for (const auto& batch : batches) {
    EXPECT_LT(batch.text.size(), operations::BATCH_LIMIT);
    commands += batch.commands;
  }
  EXPECT_EQ(commands, many.size());
  EXPECT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].commands, 96u);

  const Bytes huge(operations::BATCH_LIMIT + 10, 'y');
  auto alone = operations::command_batches({}, {"true", huge, "false"});
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[1].commands, 1u);
  EXPECT_GT(alone[1].text.size(), operations::BATCH_LIMIT);
  EXPECT_TRUE(operations::command_batches({"rm"}, {}).empty());
}

TEST(ReadResults, PairsOfOutputAndStatusBetweenNulBytes) {
  using operations::CommandResult;
  using operations::NO_STATUS;
  using namespace std::string_literals;
  struct Case {
    std::string out;
    std::vector<CommandResult> results;
  } cases[] = {
      {"\0"s
       "0\0"s,
       {{"", 0}}},
      {"gone\n\0"s
       "1\0"s
       "\0"s
       "0\0"s,
       {{"gone\n", 1}, {"", 0}}},
      {"a\0"s
       " +2 \0"s
       "b\0"s,
       {{"a", 2}}},  // the last status never came
      {"a\0"s
       "x\0"s,
       {{"a", NO_STATUS}}},
      {"a\0"s
       "4294967296\0"s,
       {{"a", NO_STATUS}}},
      {"a\0"s
       "12"s,
       {}},  // cut before its closing NUL: perhaps 127
      {"no status", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(operations::read_results(c.out), c.results) << c.out;
}

TEST(FolderWeight, OneFindWhoseItemsLsDescribesSummedOnTheServer) {
  const Bytes text = info::folder_weight_command("-it's/").text();
  const std::string_view end =
      "find './-it'\\''s/.' -exec ls -ldnq {} + | awk '{ if (substr($1, 1, 1) == \"d\") d++; "
      "else { f++; b += $5 } } END { printf \"w %.0f %.0f %.0f\\n\", f, d, b }'";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(text.rfind(commands::ShellCommand({"find", "ls", "awk"}).text(), 0), 0u);

  struct Case {
    std::string_view output;
    std::optional<FolderWeight> weight;
  } cases[] = {
      {"w 3 2 1000\n", FolderWeight{3, 1, 1000}},
      {"w 0 1 0\n", FolderWeight{0, 0, 0}},
      {"w +1 1 5\r\n", FolderWeight{1, 0, 5}},
      {"noise\nw x 1 5\nw 2 1 9\n", FolderWeight{2, 0, 9}},
      // The folder itself was not reached.
      {"w 0 0 0\n", std::nullopt},
      {"w 1 1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(info::read_folder_weight(c.output), c.weight) << c.output;
}

}  // namespace
}  // namespace tessaly
