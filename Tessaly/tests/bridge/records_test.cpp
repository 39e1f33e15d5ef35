#include "models/bridge/records.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

Connection stored() {
  Connection c;
  c.id = "id-1";
  c.name = "Web";
  c.host = "web.example";
  c.port = 2222;
  c.user = "me";
  c.start_folder = Bytes("/srv/caf\xe9", 9);  // Latin-1: no UTF-8
  c.bookmarks.push_back(Bookmark::make("/srv", "srv"));
  c.last_used = 1'700'000'000;
  c.secret_kept = true;
  c.color = ConnectionColor::Green;
  c.label = "Prod";
  return c;
}

TEST(Records, AStartFolderThatIsNoUtf8SurvivesAnEditOfOtherFields) {
  Connection base = stored();
  ConnectionRecord record = ConnectionRecord::fromCore(base);
  ASSERT_TRUE(record.startFolder);
  record.name = "Web renamed";
  Connection saved = applying(base, record);
  EXPECT_EQ(saved.start_folder, base.start_folder);
  EXPECT_EQ(saved.name, "Web renamed");
  EXPECT_EQ(saved.bookmarks, base.bookmarks);
  EXPECT_EQ(saved.last_used, base.last_used);

  record.startFolder = "/srv/www";
  EXPECT_EQ(applying(base, record).start_folder, Bytes("/srv/www"));
}

TEST(Records, AStartFolderIsTrimmedOfSpacesButNotOfLineBreaks) {
  ConnectionRecord record = ConnectionRecord::fromCore(stored());
  record.startFolder = " \t/var/www  ";
  EXPECT_EQ(applying(stored(), record).start_folder, Bytes("/var/www"));
  record.startFolder = "   ";
  EXPECT_FALSE(applying(stored(), record).start_folder);
  record.startFolder = "/var/www\n";
  EXPECT_EQ(applying(stored(), record).start_folder, Bytes("/var/www\n"));
}

TEST(Records, AKeptSecretIsAPasswordUnlessTheConnectionSignsInByKey) {
  Connection agent = stored();
  agent.auth.value = Auth::Agent{};
  ConnectionRecord record = ConnectionRecord::fromCore(agent);
  EXPECT_TRUE(record.keepsPassword);
  EXPECT_FALSE(record.keepsPassphrase);
  Connection key = stored();
  key.auth.value = Auth::KeyFile{"/home/me/.ssh/id"};
  record = ConnectionRecord::fromCore(key);
  EXPECT_FALSE(record.keepsPassword);
  EXPECT_TRUE(record.keepsPassphrase);
  EXPECT_EQ(record.tag, (ConnectionTag{ConnectionTint::green, "Prod", false}));
}

TEST(Records, TintsGoByTheirNames) {
  EXPECT_EQ(tintRawValue(ConnectionTint::gray), "gray");
  EXPECT_EQ(tintOfRawValue("purple"), ConnectionTint::purple);
  EXPECT_FALSE(tintOfRawValue("pink"));
}

TEST(Records, SettingsRoundTripButTheInternalEditorReadsAsTheSystems) {
  Settings settings;
  settings.editor.value = EditorChoice::Internal{};
  settings.editors["php"].value = EditorChoice::App{"/usr/bin/kate"};
  settings.legacy_offered = true;
  AppPreferences preferences = AppPreferences::fromCore(settings);
  EXPECT_EQ(preferences.editor, EditorPreference::system());
  EXPECT_EQ(preferences.editorsByExtension.at("php"), EditorPreference::app("/usr/bin/kate"));
  Settings base;
  base.legacy_offered = true;
  Settings back = applying(base, preferences);
  EXPECT_TRUE(back.legacy_offered);
  EXPECT_EQ(back.editor, EditorChoice{EditorChoice::System{}});
  EXPECT_EQ(back.editors.at("php"), settings.editors.at("php"));
}

TEST(Records, AServerKeyIsKnownByHostPortAndAlgorithm) {
  ServerKeyRecord key{"h", 2222, "ssh-ed25519", "SHA256:x", {}};
  EXPECT_EQ(key.identity(), "h 2222 ssh-ed25519");
}

}  // namespace
}  // namespace tessaly::app
