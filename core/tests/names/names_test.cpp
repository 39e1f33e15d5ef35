// Readable text, folding, natural order and the checks of item names.
#include "names/names.h"

#include <gtest/gtest.h>

#include <array>
#include <compare>
#include <string>
#include <vector>

namespace tessaly::names {
namespace {

std::string ordering_text(std::strong_ordering o) {
  return o < 0 ? "less" : o > 0 ? "greater" : "equal";
}

// --- Readable text ---------------------------------------------------------

struct TextCase {
  const char* label;
  std::string bytes;
  std::string shown;
};

const TextCase TEXT_CASES[] = {
    {"ascii", "notes.txt", "notes.txt"},
    {"utf8_kept", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"latin1_c_e_acute", "c\xE9", "c\xC3\xA9"},
    {"lone_latin1_byte", "\xE9", "\xC3\xA9"},
    {"whole_name_latin1_not_only_bad_part", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
    {"overlong_slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"past_10ffff", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"cut_short", "a\xE2\x82", "a\xC3\xA2\xC2\x82"},
    {"largest_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"empty", "", ""},
};

TEST(NameText, ShowsUtf8AsItIsAndAnythingElseAsLatin1) {
  for (const TextCase& c : TEXT_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text(c.bytes), c.shown);
    EXPECT_EQ(is_utf8(c.bytes), c.bytes == c.shown);
  }
}

TEST(NameText, Utf8AndLatin1FormsOfTheSameLetterShowAlike) {
  EXPECT_EQ(text("\xC3\xA9"), text("\xE9"));
}

// --- Folding ---------------------------------------------------------------

struct FoldCase {
  const char* label;
  std::string input;
  std::string key;
  std::string marked;
};

const FoldCase FOLD_CASES[] = {
    {"ascii_lowered", "ReadMe.TXT", "readme.txt", "readme.txt"},
    {"accent_dropped_from_key", "\xC3\x89te", "ete", "e\xCC\x81te"},
    {"decomposed_same_as_composed", "E\xCC\x81te", "ete", "e\xCC\x81te"},
    {"sharp_s_through_upper",
     "stra\xC3\x9F"
     "e",
     "strasse", "strasse"},
    {"capital_sharp_s", "\xE1\xBA\x9E", "ss", "ss"},
    {"upper_ascii_word", "STRASSE", "strasse", "strasse"},
    {"dotted_capital_i", "\xC4\xB0", "i", "i\xCC\x87"},
    {"ligature_fi", "\xEF\xAC\x81", "fi", "fi"},
    // Letters fold one by one: a final sigma folds like any other sigma.
    {"final_sigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83",
     "\xCF\x83\xCE\xB1\xCF\x83"},
    {"small_final_sigma", "\xCF\x83\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83",
     "\xCF\x83\xCE\xB1\xCF\x83"},
    // Dot below (class 220) goes before acute (class 230) whatever the input.
    {"marks_in_canonical_order", "a\xCC\x81\xCC\xA3", "a", "a\xCC\xA3\xCC\x81"},
    {"not_utf8_folded_as_shown", "\xC9te", "ete", "e\xCC\x81te"},
    {"empty", "", "", ""},
};

TEST(NameFold, FoldsCaseAndMarks) {
  for (const FoldCase& c : FOLD_CASES) {
    SCOPED_TRACE(c.label);
    const Folded folded = fold(c.input);
    EXPECT_EQ(folded.key, c.key);
    EXPECT_EQ(folded.marked, c.marked);
    EXPECT_EQ(caseless(c.input), c.marked);
  }
}

TEST(NameFold, KeysMatchWhileMarkedFormsDiffer) {
  EXPECT_EQ(fold("\xC3\x89te").key, fold("ete").key);
  EXPECT_NE(fold("\xC3\x89te").marked, fold("ete").marked);
  EXPECT_EQ(fold("STRASSE"), fold("stra\xC3\x9F"
                                  "e"));
}

TEST(NameFold, FoldingAFoldChangesNothing) {
  for (const FoldCase& c : FOLD_CASES) {
    SCOPED_TRACE(c.label);
    const Folded folded = fold(c.input);
    EXPECT_EQ(fold(folded.marked), folded);
    EXPECT_EQ(fold(folded.key).key, folded.key);
  }
}

// --- Natural order ---------------------------------------------------------

struct NaturalCase {
  const char* a;
  const char* b;
  std::strong_ordering expected;
};

const NaturalCase NATURAL_CASES[] = {
    {"file2", "file10", std::strong_ordering::less},
    {"page9", "page10", std::strong_ordering::less},
    {"a", "a0", std::strong_ordering::less},
    {"x07", "x7", std::strong_ordering::greater},
    {"7", "07", std::strong_ordering::less},
    {"07", "007", std::strong_ordering::less},
    {"a1b", "a01a", std::strong_ordering::less},  // leading zeros decide before what follows
    {"10", "9", std::strong_ordering::greater},
    {"0", "00", std::strong_ordering::less},
    {"123456789012345678901234567890", "123456789012345678901234567891",
     std::strong_ordering::less},  // longer than any machine number
    {"1", "a", std::strong_ordering::less},
    {"a", "1", std::strong_ordering::greater},
    {"-", "1", std::strong_ordering::less},
    {"abc", "abd", std::strong_ordering::less},
    {"", "", std::strong_ordering::equal},
    {"", "a", std::strong_ordering::less},
    {"a", "", std::strong_ordering::greater},
    {"file007b", "file007b", std::strong_ordering::equal},
    {"\xC3\xA9", "z", std::strong_ordering::greater},                  // é after z by code point
    {"\xC3\xBF", "\xC4\x80", std::strong_ordering::less},              // U+00FF before U+0100
    {"\xEF\xBF\xBF", "\xF0\x90\x80\x80", std::strong_ordering::less},  // U+FFFF before U+10000
    {"\xD9\xA3", "3", std::strong_ordering::greater},  // Arabic-Indic three is no ASCII digit
};

TEST(NaturalOrder, DigitRunsCompareByValueThenLength) {
  for (const NaturalCase& c : NATURAL_CASES) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(ordering_text(natural_cmp(c.a, c.b)), ordering_text(c.expected));
    EXPECT_EQ(ordering_text(natural_cmp(c.b, c.a)), ordering_text(0 <=> c.expected));
  }
}

// --- The order of names ----------------------------------------------------

// Names chosen to meet on keys, on marked forms, or only on bytes.
const std::vector<std::string> TRICKY_NAMES = {
    "a",
    "A",
    "\xC3\xA1",
    "a\xCC\x81",
    "\xC3\x81",
    "a0",
    "a00",
    "a1",
    "a01",
    "a10",
    "\xC3\x9F",
    "ss",
    "SS",
    "\xE1\xBA\x9E",
    "b",
    "",
    "\xE9",
    "e",
    "\xC3\xA9",
    "E",
    "file2",
    "file10",
    "file\xD9\xA3",
    "x7",
    "x07",
    ".bashrc",
    "\xC4\xB0",
    "i\xCC\x87",
};

std::strong_ordering order_of(const std::string& a, const std::string& b) {
  return name_order(fold(text(a)), a, fold(text(b)), b);
}

TEST(NameOrder, CaseTiesAreBrokenByBytes) {
  EXPECT_EQ(fold("B"), fold("b"));
  EXPECT_TRUE(order_of("B", "b") < 0);
  EXPECT_TRUE(order_of("file2", "file10") < 0);
  EXPECT_TRUE(order_of("a", "a0") < 0);
  EXPECT_TRUE(order_of("x07", "x7") > 0);
}

TEST(NameOrder, IsATotalOrderOnDifferentNames) {
  std::vector<Folded> folded;
  for (const std::string& name : TRICKY_NAMES) folded.push_back(fold(text(name)));
  const std::size_t n = TRICKY_NAMES.size();
  const auto cmp = [&](std::size_t i, std::size_t j) {
    return name_order(folded[i], TRICKY_NAMES[i], folded[j], TRICKY_NAMES[j]);
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(TRICKY_NAMES[i] + " vs " + TRICKY_NAMES[j]);
      EXPECT_EQ(cmp(i, j) == 0, i == j);
      EXPECT_EQ(cmp(i, j), 0 <=> cmp(j, i));
      for (std::size_t k = 0; k < n; ++k) {
        if (cmp(i, j) < 0 && cmp(j, k) < 0) {
          EXPECT_TRUE(cmp(i, k) < 0) << TRICKY_NAMES[k];
        }
      }
    }
  }
}

// --- Checking a typed name -------------------------------------------------

struct CheckCase {
  const char* label;
  std::string typed;
  Result<Bytes> expected;
};

const CheckCase CHECK_CASES[] = {
    {"plain", "notes.txt", "notes.txt"},
    {"trimmed", "  a \t", "a"},
    {"unicode_white_trimmed",
     "\xC2\xA0"
     "a b\xE3\x80\x80",
     "a b"},
    {"composed", "e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    {"empty", "", fail(Problem::InvalidName{NameIssue::Empty})},
    {"only_spaces", "   ", fail(Problem::InvalidName{NameIssue::Empty})},
    {"dot", ".", fail(Problem::InvalidName{NameIssue::Dots})},
    {"dot_dot_with_spaces", " .. ", fail(Problem::InvalidName{NameIssue::Dots})},
    {"three_dots_allowed", "...", "..."},
    {"slash", "a/b", fail(Problem::InvalidName{NameIssue::Slash})},
    {"null", std::string("a\0b", 3), fail(Problem::InvalidName{NameIssue::Null})},
    {"slash_before_null", std::string("\0/", 2), fail(Problem::InvalidName{NameIssue::Slash})},
    {"longest", std::string(255, 'x'), std::string(255, 'x')},
    {"too_long", std::string(256, 'x'), fail(Problem::InvalidName{NameIssue::TooLong})},
    {"too_long_with_slash", std::string(300, 'x') + "/",
     fail(Problem::InvalidName{NameIssue::Slash})},
    {"long_only_before_trim", "  " + std::string(255, 'x') + "  ", std::string(255, 'x')},
    // 129 decomposed é are 387 bytes, composed 258.
    {"length_counted_composed",
     [] {
       std::string s;
       for (int i = 0; i < 129; ++i) s += "e\xCC\x81";
       return s;
     }(),
     fail(Problem::InvalidName{NameIssue::TooLong})},
    {"domain_marker", ".vellonDomain", fail(Problem::ReservedName{})},
    {"domain_marker_other_case", ".VellonDomain", ".VellonDomain"},
};

TEST(CheckName, TrimsComposesAndRefusesInOrder) {
  for (const CheckCase& c : CHECK_CASES) {
    SCOPED_TRACE(c.label);
    const Result<Bytes> got = check_name(c.typed);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_TRUE(got.error() == c.expected.error());
    }
  }
}

// A name that is no UTF-8 shows each byte as one character; typing over it
// changes only the bytes of the characters the user changed.
TEST(EditedName, KeepsTheBytesOfTheCharactersLeftAsTheyWere) {
  const std::string bad = "bad\xFF\xFEname.txt";
  const struct {
    const char* label;
    std::string old;
    std::string typed;
    std::string expected;
  } cases[] = {
      {"typed before it", bad, "R-" + text(bad), "R-" + bad},
      {"typed after it", bad, text(bad) + ".old", bad + ".old"},
      {"its extension changed", bad, "bad\xC3\xBF\xC3\xBEname.md", "bad\xFF\xFEname.md"},
      {"a shown character replaced", bad, "bad\xC3\xBFXname.txt", "bad\xFFXname.txt"},
      {"the bad characters deleted", bad, "badname.txt", "badname.txt"},
      {"retyped whole", bad, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"one character typed twice", "a\xFF", "a\xC3\xBF\xC3\xBF", "a\xFF\xC3\xBF"},
      {"a UTF-8 name takes the text", "caf\xC3\xA9", "caf\xC3\xA9s", "caf\xC3\xA9s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(edited_name(c.old, c.typed), c.expected);
  }
}

TEST(CheckName, TrimWhiteKeepsInnerSpaceAndStopsAtBadBytes) {
  EXPECT_EQ(trim_white(" \xE2\x80\x83 a  b \n"), "a  b");
  EXPECT_EQ(trim_white("\xE9 "), "\xE9");
  EXPECT_EQ(trim_white(" \t "), "");
}

TEST(Compose, ComposesOnceAndLeavesBadBytesAlone) {
  EXPECT_EQ(compose("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(compose(compose("e\xCC\x81")), compose("e\xCC\x81"));
  EXPECT_EQ(compose("e\xCC\x81\xE9"), "e\xCC\x81\xE9");
  EXPECT_EQ(compose("plain"), "plain");
}

// --- Extensions ------------------------------------------------------------

struct ExtensionCase {
  const char* name;
  std::optional<std::string> extension;
  std::string kind;
};

const ExtensionCase EXTENSION_CASES[] = {
    {"archive.tar.gz", "gz", "gz"},  {"a.b", "b", "b"},
    {".htaccess", std::nullopt, ""}, {"README", std::nullopt, ""},
    {"notes.", std::nullopt, ""},    {"..x", "x", "x"},
    {"", std::nullopt, ""},
};

TEST(Extension, IsTheTextAfterTheLastDotUnlessItLeadsOrEnds) {
  for (const ExtensionCase& c : EXTENSION_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extension(c.name), c.extension);
    EXPECT_EQ(kind_extension(c.name), c.kind);
  }
}

struct ChangeCase {
  const char* from;
  const char* to;
  bool folder;
  std::optional<ExtensionChange> expected;
};

const ChangeCase CHANGE_CASES[] = {
    {"index.php", "index.html", false, ExtensionChange{"php", "html"}},
    {"README", "README.md", false, ExtensionChange{std::nullopt, "md"}},
    {"a.txt", "a", false, ExtensionChange{"txt", std::nullopt}},
    {".bashrc", ".zshrc", false, std::nullopt},
    {"page.HTML", "page.html", false, std::nullopt},
    {"a.txt", "b.txt", false, std::nullopt},
    {"site.old", "site", true, std::nullopt},
};

TEST(ExtensionChange, ReportsOnlyARealChangeOfAFile) {
  for (const ChangeCase& c : CHANGE_CASES) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(extension_change(c.from, c.to, c.folder), c.expected);
  }
}

// --- Other systems and web servers -----------------------------------------

struct WindowsCase {
  std::string name;
  std::optional<std::string> windows;
};

const WindowsCase WINDOWS_CASES[] = {
    {"a:b.txt", "a_b.txt"},
    {"name. ", "name__"},
    {"COM\xC2\xB9.log", "COM\xC2\xB9_.log"},
    {"console.txt", std::nullopt},
    {"con.txt", "con_.txt"},
    {"AUX", "AUX_"},
    {"lpt9", "lpt9_"},
    {"CONIN$.x", "CONIN$_.x"},
    {"con .txt", "con_ .txt"},
    {"...", "___"},
    {"a\x01<b>|?*\"\\", "a__b______"},
    {"fine name.txt", std::nullopt},
    {"", std::nullopt},
};

TEST(WindowsForm, ReplacesRefusedCharactersAndDeviceNames) {
  for (const WindowsCase& c : WINDOWS_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_reserved(c.name), c.windows);
  }
}

struct PortableCase {
  const char* label;
  std::string name;
  bool anywhere;
  bool windows;
};

const PortableCase PORTABLE_CASES[] = {
    {"ascii", "notes.txt", true, true},
    {"composed", "caf\xC3\xA9", true, true},
    {"decomposed", "cafe\xCC\x81", false, false},
    {"quick_check_maybe_but_composed", "x\xCC\x81", true, true},
    {"not_utf8", "caf\xE9", false, false},
    {"windows_refused_character", "a:b", true, false},
    {"windows_device", "nul", true, false},
};

TEST(Portable, NeedsComposedUtf8AndForWindowsAWindowsName) {
  for (const PortableCase& c : PORTABLE_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(portable(c.name, false), c.anywhere);
    EXPECT_EQ(portable(c.name, true), c.windows);
  }
}

struct ScriptCase {
  const char* name;
  bool script;
};

const ScriptCase SCRIPT_CASES[] = {
    {"notes.PHP", true},
    {".HTACCESS", true},
    {".htpasswd", true},
    {".user.ini", true},
    {"PHP.INI", true},
    {"run.sh", true},
    {"tool.py", true},
    {"x.phtml", true},
    {"php", false},
    {"x.php.txt", false},
    {"a.pyc", false},
    {"php.ini.bak", false},
    {"x.phpxxxxxxxxxxxxxxxx", false},
};

TEST(ServerScript, KnowsWhatAWebServerRunsOrReads) {
  for (const ScriptCase& c : SCRIPT_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server_script(c.name), c.script);
  }
}

}  // namespace
}  // namespace tessaly::names
