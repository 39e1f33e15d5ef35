// Shell words and the command lines built from paths: their exact bytes, and
// real shells reading the words back as the bytes they were made from.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "paths/shell.h"

namespace tessaly {
namespace {

struct QuotedCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

TEST(ShellWords, QuoteMakesOneSingleQuotedWord) {
  const QuotedCase cases[] = {
      {"empty", "", "''"},
      {"plain", "abc", "'abc'"},
      {"single quote", "l'\xc3\xa9t\xc3\xa9", "'l'\\''\xc3\xa9t\xc3\xa9'"},
      {"only quotes", "''", "''\\'''\\'''"},
      {"specials untouched", "$(x) `y` \\n \"z\"", "'$(x) `y` \\n \"z\"'"},
      {"not UTF-8", "\xff\x80", "'\xff\x80'"},
      {"newline", "a\nb", "'a\nb'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::quote(c.input), c.expected);
  }
}

TEST(ShellWords, DashSafeKeepsPathsFromBeingOptions) {
  const QuotedCase cases[] = {
      {"empty", "", "."},           {"leading dash", "-rf", "./-rf"}, {"lone dash", "-", "./-"},
      {"absolute", "/-rf", "/-rf"}, {"relative", "a/-b", "a/-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::dash_safe(c.input), c.expected);
  }
}

TEST(ShellWords, CommandArgAppendsOneWordAndASpace) {
  Bytes command = "ls ";
  paths::command_arg(command, "-x");
  paths::command_arg(command, "");
  paths::command_arg(command, "/a'b");
  EXPECT_EQ(command, "ls './-x' '.' '/a'\\''b' ");
}

TEST(Commands, RemoveCommand) {
  const QuotedCase cases[] = {
      {"path with space", "/srv/a b", "rm -rf -- '/srv/a b' "},
      {"relative with slash", "a/", "rm -rf -- 'a' "},
      {"root kept", "/", "rm -rf -- '/' "},
      {"leading dash", "-rf", "rm -rf -- './-rf' "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_command(c.input), c.expected);
  }
}

TEST(Commands, ChmodCommand) {
  const struct {
    const char* name;
    Bytes folder;
    std::optional<std::uint32_t> files;
    std::optional<std::uint32_t> folders;
    Bytes expected;
  } cases[] = {
      {"both modes", "/srv/site/", 0644, 0755,
       "find '/srv/site' -mindepth 1 \\( -type f -exec chmod 644 {} + \\) -o "
       "\\( -type d -exec chmod 755 {} + \\)"},
      {"files only, special bits", "/srv", 04755, std::nullopt,
       "find '/srv' -mindepth 1 \\( -type f -exec chmod 4755 {} + \\)"},
      {"folders only, zero, masked", "/srv", std::nullopt, 010000,
       "find '/srv' -mindepth 1 \\( -type d -exec chmod 0 {} + \\)"},
      {"relative folder read as a path", "(x", 0600, std::nullopt,
       "find './(x' -mindepth 1 \\( -type f -exec chmod 600 {} + \\)"},
      {"leading dash", "-rf/", 0600, std::nullopt,
       "find './-rf' -mindepth 1 \\( -type f -exec chmod 600 {} + \\)"},
      {"empty folder", "", std::nullopt, 0700,
       "find '.' -mindepth 1 \\( -type d -exec chmod 700 {} + \\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chmod_command(c.folder, c.files, c.folders), c.expected);
  }
}

TEST(Commands, ChmodWithNeitherModeIsNoCommand) {
  EXPECT_EQ(chmod_command("/srv", std::nullopt, std::nullopt), std::nullopt);
}

TEST(Commands, CopyCommandPutsAWholeCopyInPlace) {
  const struct {
    const char* name;
    Bytes source;
    Bytes destination;
    Bytes expected;
  } cases[] = {
      {"absolute, slashes trimmed", "/a/src/", "/b/dst/",
       "made=$(mktemp -d -- '/b/dst.tsy-copy-k3x9XXXXXX' ) "
       "&& { cp -pRP -- '/a/src' \"$made\"/'dst' "
       "&& find \"$made\"/'dst' -name .vellonDomain -prune -exec rm -rf -- {} + "
       "&& rm -rf -- '/b/dst' "
       "&& if [ -e \"$made\"/'dst' ] || [ -h \"$made\"/'dst' ]; "
       "then mv -f -- \"$made\"/'dst' '/b/dst' ; fi "
       "&& rmdir -- \"$made\" || { rm -rf -- \"$made\"; false; }; }"},
      {"relative awkward names", "-s", "!d'",
       "made=$(mktemp -d -- './!d'\\''.tsy-copy-k3x9XXXXXX' ) "
       "&& { cp -pRP -- './-s' \"$made\"/'!d'\\''' "
       "&& find \"$made\"/'!d'\\''' -name .vellonDomain -prune -exec rm -rf -- {} + "
       "&& rm -rf -- '!d'\\''' "
       "&& if [ -e \"$made\"/'!d'\\''' ] || [ -h \"$made\"/'!d'\\''' ]; "
       "then mv -f -- \"$made\"/'!d'\\''' '!d'\\''' ; fi "
       "&& rmdir -- \"$made\" || { rm -rf -- \"$made\"; false; }; }"},
      {"a destination naming no item", "/a", "/b/..",
       "made=$(mktemp -d -- '/b/...tsy-copy-k3x9XXXXXX' ) "
       "&& { cp -pRP -- '/a' \"$made\"/'item' "
       "&& find \"$made\"/'item' -name .vellonDomain -prune -exec rm -rf -- {} + "
       "&& rm -rf -- '/b/..' "
       "&& if [ -e \"$made\"/'item' ] || [ -h \"$made\"/'item' ]; "
       "then mv -f -- \"$made\"/'item' '/b/..' ; fi "
       "&& rmdir -- \"$made\" || { rm -rf -- \"$made\"; false; }; }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copy_command(c.source, c.destination, "k3x9"), c.expected);
  }
}

TEST(Commands, CopyCommandDrawsAFreshTagEachTime) {
  const Bytes first = copy_command("/a", "/b");
  const Bytes second = copy_command("/a", "/b");
  const Bytes prefix = "made=$(mktemp -d -- '/b.tsy-copy-";
  ASSERT_TRUE(first.starts_with(prefix));
  const Bytes tag = first.substr(prefix.size(), 4);
  for (char c : tag) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  EXPECT_EQ(first, copy_command("/a", "/b", tag));
  // Three draws from 36^4 tags all agreeing would mean no randomness.
  EXPECT_FALSE(first == second && second == copy_command("/a", "/b"));
}

TEST(Commands, PushCopyCommandAppendsInOrder) {
  std::vector<Bytes> commands;
  commands.reserve(2);
  push_copy_command(commands, {"/a", "/x"});
  push_copy_command(commands, {"/b", "/y"});
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(commands[0].starts_with("made=$(mktemp -d -- '/x.tsy-copy-"));
  EXPECT_NE(commands[0].find(" cp -pRP -- '/a' "), Bytes::npos);
  EXPECT_TRUE(commands[1].starts_with("made=$(mktemp -d -- '/y.tsy-copy-"));
  EXPECT_NE(commands[1].find(" cp -pRP -- '/b' "), Bytes::npos);
}

// Random words that lean on what shells treat specially. No NUL: a command
// line cannot hold one.
std::vector<Bytes> awkward_words(std::uint32_t seed, int count) {
  static constexpr char specials[] = "'\"$`\\\n\t !()-{}[]*?~#&;|<>=%^\r";
  std::mt19937 random(seed);
  std::vector<Bytes> words = {"",   "'",     "-",    "--",           "-n",   "-e",
                              "\\", "$HOME", "`id`", "\xff\xfe\x80", "a\nb", "'\\''"};
  while (static_cast<int>(words.size()) < count) {
    Bytes word;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      if (random() % 2 == 0) {
        word.push_back(specials[random() % (sizeof specials - 1)]);
      } else {
        word.push_back(static_cast<char>(1 + random() % 255));
      }
    }
    words.push_back(word);
  }
  return words;
}

class RealShell : public ::testing::TestWithParam<const char*> {};

TEST_P(RealShell, ReadsEachQuotedWordBackByteForByte) {
  for (const Bytes& word : awkward_words(20240611, 150)) {
    const auto run = test::run_shell(GetParam(), "printf %s " + paths::quote(word));
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(word);
    ASSERT_EQ(run.out, word);
  }
}

TEST_P(RealShell, KeepsCommandArgsAsSeparateWords) {
  // Each word is printed followed by a NUL, which no word holds, so the
  // output splits back into exactly the words given.
  const auto words = awkward_words(7, 60);
  for (std::size_t first = 0; first < words.size(); first += 6) {
    Bytes command = "printf '%s\\000' ";
    Bytes expected;
    for (std::size_t i = first; i < words.size() && i < first + 6; ++i) {
      paths::command_arg(command, words[i]);
      expected.append(paths::dash_safe(words[i])).push_back('\0');
    }
    const auto run = test::run_shell(GetParam(), command);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(command);
    ASSERT_EQ(run.out, expected) << ::testing::PrintToString(command);
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, RealShell, ::testing::Values("/bin/dash", "/bin/bash"),
                         [](const auto& info) {
                           return Bytes(info.param).substr(Bytes(info.param).rfind('/') + 1);
                         });

}  // namespace
}  // namespace tessaly
