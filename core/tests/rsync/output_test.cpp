// rsync's output as the real rsync 3 writes it: progress, itemized and
// statistics lines captured from it, its escapes, its warnings, and the gate
// before the remote rsync's greeting.
#include "rsync/output.h"

#include <gtest/gtest.h>

namespace tessaly::rsync {
namespace {

using Counts = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// A line counts as progress only when it opens with a number and then a percentage. Commas in the
// number are grouping, so "1,234,567" reads as 1234567. A leading plus is accepted, but a sign
// with no digits after it is not, and 456% is refused as out of range.
TEST(ProgressLines, ReadAsRsyncWritesThem) {
  struct Case {
    std::string_view line;
    // Two levels of absence: no Progress at all when the line is not one, or a Progress without
    // its Counts. "to-chk=x/20" loses only the pair and still gives 12 bytes and 45 percent.
    std::optional<Progress> expected;
  } cases[] = {
      {"    300,002 100%  286.10MB/s    0:00:00 (xfr#3, to-chk=0/5)",
       Progress{300'002, 100, Counts{{0, 5}}}},
      {"              1   0%    0.00kB/s    0:00:00  ", Progress{1, 0, std::nullopt}},
      {"1,234,567  45%  1.00MB/s 0:00:01 (xfr#5, ir-chk=1000/1001)",
       Progress{1'234'567, 45, Counts{{1000, 1001}}}},
      {"1,234,567 45% 1MB/s (xfr#5, to-chk=10/20)", Progress{1'234'567, 45, Counts{{10, 20}}}},
      {"12 45%", Progress{12, 45, std::nullopt}},
      {"12 45% (xfr#1, to-chk=x/20)", Progress{12, 45, std::nullopt}},
      {"+12 +45%", Progress{12, 45, std::nullopt}},
      {"12 456%", std::nullopt},
      {"12 45", std::nullopt},
      {"- 45%", std::nullopt},
      {"+ 45%", std::nullopt},
      {"sending incremental file list", std::nullopt},
      {"docs/a.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_progress(c.line), c.expected) << c.line;
}

// The flags decide the kind: a row of pluses means New, while ">f..t......" means Changed. A
// folder loses its trailing slash and reports size 0, whatever number rsync printed, so "4096
// docs/" becomes "docs" with 0.
TEST(ItemizedLines, ReadAsRsyncWritesThem) {
  using K = ItemLine::Kind;
  struct Case {
    std::string_view line;
    std::optional<ItemLine> expected;
  } cases[] = {
      {">f+++++++++ 1024 docs/a.txt", ItemLine{K::New, "docs/a.txt", 1024, false}},
      {">f..t...... 300000 docs/a.txt", ItemLine{K::Changed, "docs/a.txt", 300'000, false}},
      {"<f+++++++++ 1 caf\\#303\\#251", ItemLine{K::New, "caf\u00e9", 1, false}},
      {">f+++++++++ 1 new\\#012line", ItemLine{K::New, "new\nline", 1, false}},
      {"cd+++++++++ 4096 docs/", ItemLine{K::New, "docs", 0, true}},
      {"*deleting   0 old/", ItemLine{K::Deleting, "old", 0, true}},
      {"*deleting   0 old.txt", ItemLine{K::Deleting, "old.txt", 0, false}},
      {"skipping non-regular file \"link\"", ItemLine{K::SkippedNonRegular, "link", 0, false}},
      {".d..t...... 4096 ./", std::nullopt},
      {">f+++++++++ big docs/a.txt", std::nullopt},
      {">f+++++++++ 12", std::nullopt},
      {"cd+++++++", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_itemized(c.line), c.expected) << c.line;
}

// Reading stops at the first character that is neither digit nor comma, so the "(reg: 3, dir: 2)"
// after 1,234 does not matter.
TEST(StatsLines, GiveTheirNumber) {
  EXPECT_EQ(stats_number("Number of files: 1,234 (reg: 3, dir: 2)", "Number of files: "), 1234u);
  EXPECT_EQ(stats_number("Total file size: 300,002 bytes", "Total file size: "), 300'002u);
  EXPECT_EQ(stats_number("Number of files: many", "Number of files: "), std::nullopt);
  // Twenty nines do not fit in 64 bits; the result is nothing, not a wrapped number.
  EXPECT_EQ(stats_number("Number of files: 99999999999999999999", "Number of files: "),
            std::nullopt);
  EXPECT_EQ(stats_number("Total file size: 3", "Number of files: "), std::nullopt);
}

// An escape is a backslash, a hash and three octal digits for one byte: 303 and 251 are C3 A9, the
// UTF-8 for é. 999 is not octal, 12 is too short and 400 is 256, past a byte, so these stay as
// written. 377 gives FF, which is not UTF-8 and becomes the replacement character.
TEST(EscapedNames, Unescape) {
  struct Case {
    std::string_view escaped, text;
  } cases[] = {
      {"caf\\#303\\#251", "caf\u00e9"}, {"a\\#999b", "a\\#999b"}, {"a\\#12", "a\\#12"},
      {"a\\#400", "a\\#400"},           {"plain", "plain"},       {"\\#377", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_name(c.escaped), c.text) << c.escaped;
}

// Code 23 appears in both a harmless and a harmful case, so the lines before it must decide:
// failing to set times passes, a missing source does not. Blank text explains nothing and is not
// harmless.
TEST(Warnings, OnlyHarmlessOnesLetARunEndWell) {
  struct Case {
    std::string_view text;
    bool harmless;
  } cases[] = {
      {"", false},
      {"\n  \n", false},
      {"file has vanished: \"/a/b\"\nrsync warning: some files vanished before they could be "
       "transferred (code 24) at main.c(1865) [sender=3.5.0]\n",
       true},
      {"rsync: [generator] failed to set times on \"/x\": Operation not permitted (1)\n"
       "rsync error: some files/attrs were not transferred (see previous errors) (code 23)\n",
       true},
      {"rsync: [sender] link_stat \"/tmp/rg/src/gone.txt\" failed: No such file or directory "
       "(2)\nrsync error: some files/attrs were not transferred (see previous errors) (code 23) "
       "at main.c(1394) [sender=3.5.0]\n",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(only_warnings(c.text), c.harmless) << c.text;
}

TEST(Warnings, NameTheFilesThatVanished) {
  EXPECT_EQ(vanished_names("file has vanished: \"/srv/a/caf\\#303\\#251\"\n"
                           "rsync: [generator] failed to set times on \"/x\"\n"
                           "file has vanished: \"/srv/a/b c\"\n"),
            (std::vector<std::string>{"/srv/a/caf\u00e9", "/srv/a/b c"}));
}

TEST(GreetingGate, HoldsWhatTheShellSaidBeforeRsync) {
  GreetingGate gate;
  EXPECT_EQ(greeting_gate(gate, "Welcome!"), "");
  // The explicit length keeps the zero bytes, at which a plain C string would end. The greeting is
  // split here: three of its four bytes arrive now and must be held until the last one comes.
  EXPECT_EQ(greeting_gate(gate, Bytes("\n\x1f\0\0", 4)), "");
  EXPECT_EQ(greeting_gate(gate, Bytes("\0rest", 5)), Bytes("\x1f\0\0\0rest", 8));
  EXPECT_TRUE(gate.open);
  EXPECT_EQ(greeting_gate(gate, "ab"), "ab");
  EXPECT_EQ(drain_gate(gate), "");
}

TEST(GreetingGate, PassesEverythingPastItsLimit) {
  GreetingGate gate;
  const Bytes text(70'000, 'x');
  // Exactly 65,536 bytes are still held; the next 4,464 go past the limit and release all 70,000
  // in order.
  EXPECT_EQ(greeting_gate(gate, BytesView(text).substr(0, 65'536)), "");
  EXPECT_EQ(greeting_gate(gate, BytesView(text).substr(65'536)), text);
  EXPECT_TRUE(gate.open);
}

TEST(GreetingGate, GivesWhatItHeldWhenNeverOpened) {
  GreetingGate gate;
  EXPECT_EQ(greeting_gate(gate, "no rsync here"), "");
  EXPECT_EQ(drain_gate(gate), "no rsync here");
}

}  // namespace
}  // namespace tessaly::rsync
