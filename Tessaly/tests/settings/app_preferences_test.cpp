// The preferences record and the core's settings, both ways: each field
// read and written, the internal editor read as the system's and saved as
// it, whether the older version's import was offered kept from the core,
// and equality and hashing by content.
#include <gtest/gtest.h>

#include <unordered_set>

#include "models/bridge/records.h"

namespace tessaly::app {
namespace {

// The core's editor is one of three alternatives, and each helper wraps one of them, so the tests
// can compare whole choices.
EditorChoice app(const std::string& path) { return {EditorChoice::App{path}}; }
EditorChoice systemEditor() { return {EditorChoice::System{}}; }
EditorChoice internalEditor() { return {EditorChoice::Internal{}}; }

// Settings whose every field differs from the defaults.
Settings changedSettings() {
  // The tests below send this record through both conversions and compare it whole. A field left
  // at its default here would still match if a conversion dropped it, so a new setting needs a
  // line with another value.
  Settings s;
  s.language = "de";
  s.download_folder = "/srv/in";
  s.ask_download_folder = true;
  s.editor = app("/usr/share/applications/kate.desktop");
  // One extension has an application and one the system's editor. An internal editor is left out
  // on purpose: it comes back as the system's and would break the plain equality checks.
  s.editors = {{"php", app("/opt/php.desktop")}, {"md", systemEditor()}};
  s.show_hidden = true;
  s.on_conflict = ConflictPolicy::KeepBoth;
  s.notify_transfers = false;
  s.notify_edits = false;
  s.server_trash = false;
  s.confirm_trash = false;
  s.check_site = false;
  s.usage_statistics = false;
  s.legacy_offered = true;
  return s;
}

// Each case changes one field on both sides, starting from the defaults, and compares the whole
// records. A value that lands in the wrong field therefore fails as surely as one that is lost.
TEST(AppPreferences, EachFieldComesFromTheCoresSettings) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> core;
    // An empty function here means that the change in the core must leave the record at its
    // initial values.
    std::function<void(AppPreferences&)> expected;
  };
  const Case cases[] = {
      {"language", [](Settings& s) { s.language = "fr"; }, [](AppPreferences& p) { p.language = "fr"; }},
      {"downloadFolder", [](Settings& s) { s.download_folder = "/in"; },
       [](AppPreferences& p) { p.downloadFolder = "/in"; }},
      {"askDownloadFolder", [](Settings& s) { s.ask_download_folder = true; },
       [](AppPreferences& p) { p.askDownloadFolder = true; }},
      {"editor app", [](Settings& s) { s.editor = app("/a.desktop"); },
       [](AppPreferences& p) { p.editor = EditorPreference::app("/a.desktop"); }},
      {"editor internal", [](Settings& s) { s.editor = internalEditor(); }, [](AppPreferences&) {}},
      {"editors", [](Settings& s) { s.editors = {{"php", app("/p.desktop")}, {"txt", internalEditor()}}; },
       [](AppPreferences& p) {
         // The core holds the internal editor for "txt", and the record must show the system's,
         // just as for the main editor.
         p.editorsByExtension = {{"php", EditorPreference::app("/p.desktop")}, {"txt", EditorPreference::system()}};
       }},
      {"showHidden", [](Settings& s) { s.show_hidden = true; }, [](AppPreferences& p) { p.showHidden = true; }},
      {"onConflict replace", [](Settings& s) { s.on_conflict = ConflictPolicy::Replace; },
       [](AppPreferences& p) { p.onConflict = ConflictPreference::replace; }},
      {"onConflict keepBoth", [](Settings& s) { s.on_conflict = ConflictPolicy::KeepBoth; },
       [](AppPreferences& p) { p.onConflict = ConflictPreference::keepBoth; }},
      {"notifyTransfers", [](Settings& s) { s.notify_transfers = false; },
       [](AppPreferences& p) { p.notifyTransfers = false; }},
      {"notifyEdits", [](Settings& s) { s.notify_edits = false; }, [](AppPreferences& p) { p.notifyEdits = false; }},
      {"serverTrash", [](Settings& s) { s.server_trash = false; }, [](AppPreferences& p) { p.serverTrash = false; }},
      {"confirmTrash", [](Settings& s) { s.confirm_trash = false; },
       [](AppPreferences& p) { p.confirmTrash = false; }},
      {"checkSite", [](Settings& s) { s.check_site = false; }, [](AppPreferences& p) { p.checkSite = false; }},
      {"usageStatistics", [](Settings& s) { s.usage_statistics = false; },
       [](AppPreferences& p) { p.usageStatistics = false; }},
      {"legacy_offered is not carried", [](Settings& s) { s.legacy_offered = true; }, [](AppPreferences&) {}},
  };
  // The core's defaults are the record's initial values.
  EXPECT_EQ(AppPreferences::fromCore(Settings{}), AppPreferences{});
  for (const Case& c : cases) {
    // Both sides are made anew for each case, so no change carries over into the next one.
    Settings settings;
    c.core(settings);
    AppPreferences expected;
    c.expected(expected);
    EXPECT_EQ(AppPreferences::fromCore(settings), expected) << c.name;
  }
}

TEST(AppPreferences, ARecordSavedBackUnchangedGivesTheSameSettingsButInternalEditorsBecomeTheSystems) {
  const Settings changed = changedSettings();
  // The base holds only defaults, so any changed value in the result must have come through the
  // record.
  EXPECT_EQ(applying(Settings{}, AppPreferences::fromCore(changed)),
            [&] {
              Settings s = changed;
              s.legacy_offered = false;  // the base's
              return s;
            }());
  // With the changed settings as the base, even legacy_offered comes back true, because it is
  // taken from the base. Nothing needs adjusting here.
  EXPECT_EQ(applying(changed, AppPreferences::fromCore(changed)), changed);

  Settings internal = changed;
  // The internal editor is set both as the main one and for an extension, since the two are
  // separate fields. Saving turns both into the system's, while the application for "php" stays.
  internal.editor = internalEditor();
  internal.editors["txt"] = internalEditor();
  const Settings saved = applying(internal, AppPreferences::fromCore(internal));
  EXPECT_EQ(saved.editor, systemEditor());
  EXPECT_EQ(saved.editors.at("txt"), systemEditor());
  EXPECT_EQ(saved.editors.at("php"), internal.editors.at("php"));
}

TEST(AppPreferences, EachFieldGoesToTheCoreAndWhetherTheImportWasOfferedStaysTheBases) {
  AppPreferences record = AppPreferences::fromCore(changedSettings());
  // Both values are tried, so a conversion that always wrote the same one would fail.
  for (bool offered : {false, true}) {
    Settings base;
    base.legacy_offered = offered;
    Settings saved = applying(base, record);
    EXPECT_EQ(saved.legacy_offered, offered);
    // The flag has been checked by now. Setting it to true lets one comparison with
    // changedSettings() cover the other fields.
    saved.legacy_offered = true;
    EXPECT_EQ(saved, changedSettings());
  }
  // What the record no longer names goes from the settings.
  record.editorsByExtension.erase("php");
  record.language.reset();
  // The base still has an editor for "php" and the language "de". The record must win by what it
  // lacks, so merging its editors into the base's would fail here.
  const Settings saved = applying(changedSettings(), record);
  EXPECT_EQ(saved.editors.count("php"), 0u);
  EXPECT_EQ(saved.language, std::nullopt);
}

TEST(AppPreferences, RecordsWithTheSameEditorsMadeInAnotherOrderAreEqualAndHashAlike) {
  AppPreferences one;
  one.editorsByExtension["php"] = EditorPreference::app("/a.desktop");
  one.editorsByExtension["css"] = EditorPreference::system();
  AppPreferences two;
  two.editorsByExtension["css"] = EditorPreference::system();
  two.editorsByExtension["php"] = EditorPreference::app("/a.desktop");
  EXPECT_EQ(one, two);
  // Equal records must hash alike, or an unordered set could keep both of them.
  EXPECT_EQ(std::hash<AppPreferences>()(one), std::hash<AppPreferences>()(two));
  // Only the application's path differs now, so equality has to look at the values and not just at
  // the extensions.
  two.editorsByExtension["php"] = EditorPreference::app("/b.desktop");
  EXPECT_NE(one, two);
  // Three records go in and the repeated one is dropped, which leaves two.
  const std::unordered_set<AppPreferences> set{one, two, one};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tessaly::app
