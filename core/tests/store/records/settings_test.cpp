// The settings' cleaning before a save, the extension key and the editor of
// a file.
#include "store/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <string>

namespace tessaly {
namespace {

// The path goes in exactly as given, so an empty or blank one can be built here too; the cleaning
// cases depend on that.
EditorChoice app(std::string path) { return EditorChoice{EditorChoice::App{std::move(path)}}; }
const EditorChoice SYSTEM{EditorChoice::System{}};
const EditorChoice INTERNAL{EditorChoice::Internal{}};

struct KeyCase {
  const char* text;
  const char* key;
};

// Both key tests run this table. Only leading dots go, so "..Tar.GZ" keeps its inner dot and gives
// "tar.gz". Lowering may change the length: the two bytes of İ become three, an i and a combining
// dot.
const KeyCase KEY_CASES[] = {
    {"php", "php"},
    {" .PHP", "php"},
    {"...", ""},
    {"", ""},
    {"..Tar.GZ", "tar.gz"},
    {"\xC2\xA0md\xE3\x80\x80", "md"},                          // no-break and ideographic spaces
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ: beyond A-Z
    {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: final sigma
    {"\xC4\xB0", "i\xCC\x87"},                                 // İ: full mapping, two characters
    {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
    {"a b", "a b"},
};

TEST(SettingsExtensionKey, TrimsDropsLeadingDotsAndLowersFully) {
  for (const KeyCase& c : KEY_CASES) {
    EXPECT_EQ(settings::extension_key(c.text), c.key) << c.text;
  }
}

// Feeding a key back in must change nothing. One trim followed by one dropping of dots would not
// do: " . . .Md " would become " . .Md" and need further rounds. At the end only white space goes,
// so "e. " keeps its dot.
TEST(SettingsExtensionKey, ACleanKeyStaysAsItIs) {
  // Dots and white space that alternate are all dropped in one cleaning.
  const KeyCase cases[] = {
      {". e", "e"},
      {" . . .Md ", "md"},
      {".\xC2\xA0.\tphp", "php"},
      {". . .", ""},
      {"e. ", "e."},
      {"a .b", "a .b"},
  };
  // The two arrays differ in length and so in type; as spans they fit in one list.
  for (const auto& table : {std::span<const KeyCase>(cases), std::span<const KeyCase>(KEY_CASES)}) {
    for (const KeyCase& c : table) {
      const std::string key = settings::extension_key(c.text);
      EXPECT_EQ(key, c.key) << c.text;
      EXPECT_EQ(settings::extension_key(key), key) << c.text;
    }
  }
}

// None in saved means that the field is dropped, not kept as an empty text.
struct TextCase {
  std::optional<std::string> given;
  std::optional<std::string> saved;
};

const TextCase TEXT_CASES[] = {
    {std::nullopt, std::nullopt},
    {"", std::nullopt},
    {"  ", std::nullopt},
    {" fr ", "fr"},
    {"\xC2\xA0/home/me/Downloads\t", "/home/me/Downloads"},
    {"/a b", "/a b"},
};

TEST(SettingsNormalized, TrimsTextsAndDropsEmptyOnes) {
  for (const TextCase& c : TEXT_CASES) {
    // Both fields get the same text, which holds them to one rule.
    Settings s;
    s.language = c.given;
    s.download_folder = c.given;
    const Settings clean = s.normalized();
    EXPECT_EQ(clean.language, c.saved) << c.given.value_or("(none)");
    EXPECT_EQ(clean.download_folder, c.saved) << c.given.value_or("(none)");
  }
}

struct ChoiceCase {
  const char* name;
  EditorChoice given;
  EditorChoice saved;
};

// White space only decides whether there is a path at all. A path with anything else in it comes
// back byte for byte, as " /opt/ed " does with both its spaces.
const ChoiceCase CHOICE_CASES[] = {
    {"app_without_path", app(""), SYSTEM},
    {"app_of_spaces", app(" \t "), SYSTEM},
    {"app_path_kept_untrimmed", app(" /opt/ed "), app(" /opt/ed ")},
    {"internal", INTERNAL, INTERNAL},
    {"system", SYSTEM, SYSTEM},
};

TEST(SettingsNormalized, AnAppWithoutPathBecomesSystem) {
  for (const ChoiceCase& c : CHOICE_CASES) {
    Settings s;
    s.editor = c.given;
    // The choice is tried as the default and as an entry of the map. "txt" is already a clean key,
    // so at() finds it again after the cleaning.
    s.editors = {{"txt", c.given}};
    const Settings clean = s.normalized();
    EXPECT_EQ(clean.editor, c.saved) << c.name;
    EXPECT_EQ(clean.editors.at("txt"), c.saved) << c.name;
  }
}

TEST(SettingsNormalized, KeysEditorsByExtensionKeyAndDropsEmptyKeys) {
  Settings s;
  // Four entries go in and two come out: " .PHP" is kept as "php" and "Html" as "html", while
  // "..." and "" both clean to an empty key and are dropped, whatever editor they name.
  s.editors = {{" .PHP", app("/php")}, {"...", app("/php")}, {"", INTERNAL}, {"Html", SYSTEM}};
  EXPECT_EQ(s.normalized().editors,
            (std::map<std::string, EditorChoice>{{"php", app("/php")}, {"html", SYSTEM}}));
}

// The texts and the editors stay at their defaults here, so the cleaning has nothing to change and
// the whole object can be compared.
TEST(SettingsNormalized, LeavesEveryOtherFieldAsItIs) {
  Settings s;
  s.ask_download_folder = true;
  s.show_hidden = true;
  s.on_conflict = ConflictPolicy::Replace;
  s.notify_transfers = false;
  s.notify_edits = false;
  s.server_trash = false;
  s.confirm_trash = false;
  s.check_site = false;
  s.usage_statistics = false;
  s.legacy_offered = true;
  EXPECT_EQ(s.normalized(), s);
}

TEST(SettingsWrite, EditorsInByteOrderOfTheirKeys) {
  Settings s;
  // "Html" tells the order of the steps: as given, its capital H sorts before "css", but once
  // cleaned to "html" it belongs between "css" and "zip".
  s.editors = {{"zip", SYSTEM}, {"Html", SYSTEM}, {"css", SYSTEM}};
  const std::string text = settings_json::write(s.normalized(), 1);
  const std::size_t css = text.find("\"css\"");
  const std::size_t html = text.find("\"html\"");
  const std::size_t zip = text.find("\"zip\"");
  // Checking zip alone is enough. npos is the largest value, so a missing "css" or "html" fails
  // one of the two comparisons below.
  ASSERT_NE(zip, std::string::npos) << text;
  EXPECT_LT(css, html);
  EXPECT_LT(html, zip);
}

TEST(SettingsWrite, NeverWritesShowHidden) {
  Settings s;
  s.show_hidden = true;
  EXPECT_EQ(settings_json::write(s, 1).find("show_hidden"), std::string::npos);
}

struct EditorForCase {
  const char* name;
  EditorChoice expected;
};

// The default is INTERNAL and the entries are not, so a hit can't pass for a miss. The text after
// the last dot is cleaned like any key: "page. HTML" finds "html", and "archive.tar.gz" finds
// "gz".
TEST(SettingsEditorFor, LooksUpTheKeyOfTheLastExtension) {
  Settings s;
  s.editor = INTERNAL;
  s.editors = {{"php", app("/php")}, {"html", SYSTEM}, {"gz", app("/gz")}};
  const EditorForCase cases[] = {
      {"README", INTERNAL},           {".bashrc", INTERNAL},
      {"notes.", INTERNAL},           {"a.txt", INTERNAL},
      {"index.PHP", app("/php")},     {"page. HTML", SYSTEM},
      {"archive.tar.gz", app("/gz")}, {"a.gz.txt", INTERNAL},
      {"..php", app("/php")},         {"", INTERNAL},
  };
  for (const EditorForCase& c : cases) EXPECT_EQ(s.editor_for(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace tessaly
