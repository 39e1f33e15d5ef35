#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "legacy/legacy.h"
#include "legacy/legacy_files.h"
#include "store/store.h"
#include "store/store_fixture.h"
#include "uuid/uuid.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::legacy_data;
using testing::MemoryPlatform;
using testing::project_xml;
using testing::TempDir;

constexpr const char* KEY_TEXT =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

unsigned mode_of(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  return files;
}

// A project as read, for the import's steps past the reading.
LegacyProjectFile read_one(std::string name, std::string host = "example.com") {
  LegacyProjectFile project;
  project.file = "/older/" + name + ".vlon";
  project.name = std::move(name);
  project.host = std::move(host);
  project.user = "me";
  return project;
}

class LegacyImport : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().fmt();
    store_ = *opened;
  }

  ImportReport import(std::vector<std::string> files, bool with_settings = false,
                      std::optional<fs::path> support = std::nullopt) {
    auto report = run<ImportReport>([&]() -> asio::awaitable<Result<ImportReport>> {
      co_return co_await import::import_projects(store_, files, with_settings, support);
    });
    return *report;
  }
  ImportReport import_read(LegacyProjectFile project) {
    auto report = run<ImportReport>([&]() -> asio::awaitable<Result<ImportReport>> {
      ImportReport r;
      std::string file = project.file.string();
      co_await import::import_project(store_, file, project, r);
      co_return r;
    });
    return *report;
  }
  // A project file written into this test's folder.
  std::string project_file(std::string name, const std::string& text) {
    const fs::path file = dir_ / (name + ".vlon");
    TempDir::write(file, text);
    return file.string();
  }
  void add_imported(std::string name, std::string uuid, std::string file) {
    auto add = [&](std::vector<Connection>& list) -> Result<void> {
      Connection c;
      c.id = uuid::new_id();
      c.name = name;
      c.host = "example.com";
      c.user = "me";
      c.imported = Imported{uuid, file, 1, {}};
      list.push_back(c);
      return {};
    };
    ASSERT_TRUE(run<void>([&] { return store_->change_connections(add); }));
  }
  fs::path keys() const { return app_ / "keys"; }

  std::shared_ptr<Store> store_;
};

TEST_F(LegacyImport, ProjectsBecomeConnections) {
  const std::int64_t before = store::now_seconds();
  const std::string shop = legacy_data("shop.vlon").string();
  const std::string blog = legacy_data("blog.vlon").string();
  const ImportReport report = import({shop, blog});
  EXPECT_EQ(report.added, 2u);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(report.already_imported.empty());
  // Both hold a secret that cannot be read back.
  EXPECT_EQ(report.secrets_not_kept, (std::vector<std::string>{"shop", "blog"}));
  EXPECT_TRUE(report.secrets_left_in_files);

  const auto list = store_->connections();
  ASSERT_EQ(list.size(), 2u);
  const Connection& c = list[0];
  EXPECT_EQ(c.id.size(), 36u);
  EXPECT_EQ(c.name, "shop");
  EXPECT_EQ(c.host, "shop.example.com");
  EXPECT_EQ(c.port, 2222);
  EXPECT_EQ(c.user, "deploy");
  EXPECT_EQ(c.auth, (Auth{Auth::KeyFile{"/home/me/.ssh/id_ed25519"}}));
  EXPECT_FALSE(c.show_hidden);
  EXPECT_EQ(c.bookmarks, (std::vector<Bookmark>{
                             {"/var/www", "www", ""}, {"/var/log", "Logs", ""}, {"/", "", ""}}));
  ASSERT_EQ(c.sync_points.size(), 2u);
  EXPECT_EQ(c.sync_points[0].server, "/srv/site");
  EXPECT_EQ(c.sync_points[0].local, "/home/me/site");
  EXPECT_EQ(c.sync_points[1].server, "/srv/blog");
  EXPECT_EQ(c.sync_points[1].id.size(), 36u);
  ASSERT_TRUE(c.imported.has_value());
  EXPECT_EQ(c.imported->uuid, "{0D4C1F3E-7A2B-4C5D-9E8F-0A1B2C3D4E5F}");
  EXPECT_EQ(c.imported->file, shop);
  EXPECT_GE(c.imported->at, before);
  EXPECT_LE(c.imported->at, store::now_seconds());
  EXPECT_TRUE(c.imported->sync_points.empty());
  EXPECT_FALSE(c.secret_kept);
  EXPECT_EQ(list[1].auth, Auth{Auth::Password{}});
  EXPECT_TRUE(list[1].show_hidden);
}

TEST_F(LegacyImport, IdentifiersCompareWithoutBracesOrCase) {
  struct Case {
    const char* stored;
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"{0D4C-AB}", "0d4c-ab", true},
      {"0d4c-ab", " {{0D4C-AB}} ", true},
      {"{0d4c-ab}", "{0D4C-AC}", false},
      {"", "", false},
      {"{}", "{}", false},
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(legacy::same_uuid(c.stored, c.other), c.same) << c.stored << " / " << c.other;
  EXPECT_EQ(legacy::uuid_key(" {AB-Cd} "), "ab-cd");
}

TEST_F(LegacyImport, ImportedBeforeByUuidOrElseByPath) {
  LegacyProjectFile with_uuid = read_one("shop");
  with_uuid.uuid = "{0D4C1F3E-7A2B}";
  LegacyProjectFile without_uuid = read_one("blog");

  add_imported("by empty uuid", "", with_uuid.file.string());
  EXPECT_FALSE(legacy::imported_connection(*store_, with_uuid)) << "an empty uuid never matches";
  add_imported("by uuid", "0d4c1f3e-7a2b", "/elsewhere/shop.vlon");
  auto found = legacy::imported_connection(*store_, with_uuid);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "by uuid");

  add_imported("by other path", "", "/older/./blog.vlon");
  EXPECT_FALSE(legacy::imported_connection(*store_, without_uuid)) << "paths match byte for byte";
  add_imported("by path", "{0D4C1F3E-7A2B}", "/older/blog.vlon");
  found = legacy::imported_connection(*store_, without_uuid);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "by path");

  // Imported again, nothing changes.
  const auto stored = store_->connections();
  const ImportReport report = import_read(with_uuid);
  EXPECT_EQ(report.added, 0u);
  EXPECT_EQ(report.already_imported, std::vector<std::string>{"shop"});
  EXPECT_EQ(store_->connections(), stored);
}

TEST_F(LegacyImport, OneProjectGivenTwiceIsImportedOnce) {
  const std::string file = project_file("site", project_xml(""));
  const ImportReport report = import({file, file});
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(report.already_imported, std::vector<std::string>{"site"});
  EXPECT_FALSE(report.secrets_left_in_files);
  EXPECT_TRUE(report.secrets_not_kept.empty());
  EXPECT_EQ(import({file}).already_imported, std::vector<std::string>{"site"});
  EXPECT_EQ(store_->connections().size(), 1u);
}

TEST_F(LegacyImport, FailuresAreReportedAndTheOthersGoOn) {
  struct Case {
    const char* name;
    std::string text;
    Problem problem;
  };
  const std::string missing = (dir_ / "missing.vlon").string();
  const Case cases[] = {
      {"broken", "<project><ssh_config>", legacy::unreadable(dir_ / "broken.vlon", "XML broken")},
      {"nohost", project_xml("", ""), Problem::ConnectionInvalid{ConnectionField::Host}},
      {"nokey", project_xml("<auth><type_auth val=\"3\"/></auth>"),
       Problem::ConnectionInvalid{ConnectionField::Key}},
  };
  std::vector<std::string> files;
  std::vector<LegacyFailure> expected;
  for (const Case& c : cases) {
    files.push_back(project_file(c.name, c.text));
    expected.push_back({files.back(), c.name, c.problem});
  }
  files.push_back(missing);
  expected.push_back(
      {missing, "missing", legacy::unreadable(missing, "No such file or directory (os error 2)")});
  files.push_back(project_file("fine", project_xml("")));

  const ImportReport report = import(files);
  EXPECT_EQ(report.failed, expected);
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(store_->connections().size(), 1u);
}

TEST_F(LegacyImport, TwoImportsAtOnceMakeOneConnection) {
  const std::string file = project_file("site", project_xml(""));
  ImportReport first;
  ImportReport second;
  auto both = run<void>([&]() -> asio::awaitable<Result<void>> {
    using namespace asio::experimental::awaitable_operators;
    auto a = import::import_project(store_, file, legacy::read_project(file), first);
    auto b = import::import_project(store_, file, legacy::read_project(file), second);
    co_await (std::move(a) && std::move(b));
    co_return Result<void>{};
  });
  ASSERT_TRUE(both);
  EXPECT_EQ(first.added + second.added, 1u);
  EXPECT_EQ(first.already_imported.size() + second.already_imported.size(), 1u);
  EXPECT_EQ(store_->connections().size(), 1u);
}

TEST_F(LegacyImport, NamesAreMadeFreeAndABlankNameTakesTheHost) {
  add_imported("site", "", "/x");
  import({project_file("site", project_xml("")), project_file(" ", project_xml("", "h.example"))});
  const auto list = store::sorted_by_name(store_->connections());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "h.example");
  EXPECT_EQ(list[1].name, "site");
  EXPECT_EQ(list[2].name, "site 2");
}

TEST_F(LegacyImport, EmbeddedKeyIsCopiedPrivatelyUnderTheConnectionsId) {
  LegacyProjectFile project = read_one("win");
  project.auth = {LegacyAuth::EmbeddedKey{}};
  project.key = KEY_TEXT;
  const ImportReport report = import_read(project);
  ASSERT_EQ(report.added, 1u) << (report.failed.empty() ? "" : report.failed[0].problem.fmt());
  EXPECT_TRUE(report.secrets_left_in_files);
  EXPECT_TRUE(report.secrets_not_kept.empty());

  const Connection c = store_->connections().at(0);
  const fs::path copy = keys() / c.id;
  EXPECT_EQ(c.auth, (Auth{Auth::KeyFile{copy.string()}}));
  EXPECT_TRUE(store::is_key_copy(app_, copy));
  EXPECT_EQ(TempDir::read(copy), KEY_TEXT);
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(mode_of(keys()), 0700u);

  // The copy was the import's alone: it goes with its connection.
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(c.id); }));
  EXPECT_FALSE(fs::exists(copy));
}

// A duplicate signs in with the same copy: it stays while either is kept,
// and goes with the last of them, whichever that is.
TEST_F(LegacyImport, AnEmbeddedKeysCopyGoesWithTheLastConnectionThatUsesIt) {
  for (const bool duplicate_first : {false, true}) {
    LegacyProjectFile project = read_one("win");
    project.auth = {LegacyAuth::EmbeddedKey{}};
    project.key = KEY_TEXT;
    ASSERT_EQ(import_read(project).added, 1u);
    const Connection imported = store_->connections().at(0);
    const fs::path copy = keys() / imported.id;
    auto duplicate = run<Connection>([&] { return store_->duplicate_connection(imported.id); });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->auth, imported.auth);
    const std::string first = duplicate_first ? duplicate->id : imported.id;
    const std::string last = duplicate_first ? imported.id : duplicate->id;
    ASSERT_TRUE(run<void>([&] { return store_->remove_connection(first); }));
    EXPECT_EQ(TempDir::read(copy), KEY_TEXT) << "the other still signs in with it";
    ASSERT_TRUE(run<void>([&] { return store_->remove_connection(last); }));
    EXPECT_FALSE(fs::exists(copy)) << duplicate_first;
    EXPECT_TRUE(files_in(keys()).empty());
    EXPECT_TRUE(store_->connections().empty());
  }
}

TEST_F(LegacyImport, EmbeddedKeyThatDidNotReadBackIsMissingAndSignsInByPassword) {
  // Its key is there but reads back as no scrambled secret.
  const std::string file = legacy_data("windows.vlon").string();
  const LegacyProject preview = legacy::project_preview(*store_, legacy::read_project(file));
  EXPECT_TRUE(preview.key_missing);
  EXPECT_TRUE(preview.secrets_unreadable);
  EXPECT_EQ(preview.auth, (Auth{Auth::KeyFile{""}}));

  ImportReport report = import({file});
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(report.secrets_not_kept, std::vector<std::string>{"windows"});
  EXPECT_EQ(store_->connections().at(0).auth, Auth{Auth::Password{}});

  // A key that reads back empty is no key either.
  LegacyProjectFile empty = read_one("empty");
  empty.auth = {LegacyAuth::EmbeddedKey{}};
  EXPECT_TRUE(legacy::project_preview(*store_, empty).key_missing);
  report = import_read(empty);
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(store::sorted_by_name(store_->connections()).at(0).auth, Auth{Auth::Password{}});
  EXPECT_TRUE(files_in(keys()).empty());
}

TEST_F(LegacyImport, AFailedImportLeavesNoKeyCopy) {
  LegacyProjectFile refused = read_one("refused", "");
  refused.auth = {LegacyAuth::EmbeddedKey{}};
  refused.key = KEY_TEXT;
  ImportReport report = import_read(refused);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].problem, Problem(Problem::ConnectionInvalid{ConnectionField::Host}));
  EXPECT_TRUE(files_in(keys()).empty());

  // The key written, then the store refusing the write of connections.json.
  LegacyProjectFile unsaved = read_one("unsaved");
  unsaved.auth = {LegacyAuth::EmbeddedKey{}};
  unsaved.key = KEY_TEXT;
  fs::remove(app_ / Store::CONNECTIONS_FILE);
  fs::create_directory(app_ / Store::CONNECTIONS_FILE);  // the rename over it fails
  report = import_read(unsaved);
  ASSERT_EQ(report.failed.size(), 1u);
  const auto* local = report.failed[0].problem.as<Problem::Local>();
  ASSERT_NE(local, nullptr) << report.failed[0].problem.fmt();
  EXPECT_EQ(local->path, (app_ / Store::CONNECTIONS_FILE).string());
  EXPECT_TRUE(files_in(keys()).empty());
  EXPECT_TRUE(store_->connections().empty());
}

TEST_F(LegacyImport, AKeyCopyThatCannotBeWrittenFailsItsProject) {
  TempDir::write(keys(), "not a folder");
  LegacyProjectFile project = read_one("win");
  project.auth = {LegacyAuth::EmbeddedKey{}};
  project.key = KEY_TEXT;
  const ImportReport report = import_read(project);
  ASSERT_EQ(report.failed.size(), 1u);
  const auto* local = report.failed[0].problem.as<Problem::Local>();
  ASSERT_NE(local, nullptr) << report.failed[0].problem.fmt();
  EXPECT_EQ(local->path, keys().string());
  EXPECT_TRUE(store_->connections().empty());
}

TEST_F(LegacyImport, ReadSecretsGoToTheKeychain) {
  LegacyProjectFile project = read_one("kept");
  project.password = "pw";
  project.passphrase = "pp";
  ImportReport report = import_read(project);
  ASSERT_EQ(report.added, 1u);
  EXPECT_TRUE(report.secrets_not_kept.empty());
  EXPECT_TRUE(report.secrets_left_in_files);
  const Connection c = store_->connections().at(0);
  EXPECT_TRUE(c.secret_kept);
  EXPECT_EQ(platform_->secrets(), (std::map<std::string, std::string>{{c.id + ".passphrase", "pp"},
                                                                      {c.id + ".password", "pw"}}));

  platform_->set_keychain(MemoryPlatform::Mode::Refuses);
  project = read_one("refused");
  project.password = "pw";
  report = import_read(project);
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(report.secrets_not_kept, std::vector<std::string>{"refused"});
}

TEST_F(LegacyImport, OlderLanguageAndEditorWhereTheAppHasNone) {
  const fs::path support = dir_ / "support";
  const fs::path older = legacy::older_settings_path(support).settings;
  fs::create_directories(older.parent_path());
  fs::copy_file(legacy_data("user_settings.xml"), older);

  struct Case {
    const char* what;
    std::optional<std::string> language;
    EditorChoice editor;
    bool with_settings;
    std::optional<std::string> language_after;
    EditorChoice editor_after;
  };
  const EditorChoice system{EditorChoice::System{}};
  const EditorChoice gedit{EditorChoice::App{"/usr/bin/gedit"}};
  const EditorChoice mine{EditorChoice::App{"/usr/bin/mine"}};
  const Case cases[] = {
      {"nothing set", std::nullopt, system, true, "fr", gedit},
      {"an app in French keeps French", "fr", mine, true, "fr", mine},
      {"its own language and editor", "de", EditorChoice{EditorChoice::Internal{}}, true, "de",
       EditorChoice{EditorChoice::Internal{}}},
      {"settings not asked for", std::nullopt, system, false, std::nullopt, system},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.language = c.language;
    settings.editor = c.editor;
    ASSERT_TRUE(run<void>([&] { return store_->save_settings(settings); }));
    import({}, c.with_settings, support);
    EXPECT_EQ(store_->settings().language, c.language_after) << c.what;
    EXPECT_EQ(store_->settings().editor, c.editor_after) << c.what;
  }
  // No support folder given: nothing is taken.
  ASSERT_TRUE(run<void>([&] { return store_->save_settings(Settings{}); }));
  import({}, true, std::nullopt);
  EXPECT_EQ(store_->settings().language, std::nullopt);
}

TEST_F(LegacyImport, ScanShowsEachProjectBeforeImport) {
  const fs::path support = dir_ / "support";
  const legacy::OlderPaths older = legacy::older_settings_path(support);
  fs::create_directories(older.projects);
  TempDir::write(dir_ / "id_key", "key");
  const std::string key_there = "<auth><type_auth val=\"3\"/><custom_file_key val=\"" +
                                (dir_ / "id_key").string() + "\"/></auth>";
  TempDir::write(older.projects / "a_secret.vlon",
                 project_xml("<auth><pwd><value val=\"eA==\"/></pwd></auth>"));
  TempDir::write(older.projects / "b_broken.vlon", "<project>");
  TempDir::write(older.projects / "c_key_there.vlon", project_xml(key_there));
  TempDir::write(
      older.projects / "d_key_gone.vlon",
      project_xml("<auth><type_auth val=\"3\"/><custom_file_key val=\"/no/key\"/></auth>"));
  TempDir::write(older.projects / "e_embedded.vlon",
                 project_xml("<auth><type_auth val=\"3\"/><embed_pk><value val=\"eA==\"/>"
                             "</embed_pk></auth><bookmarks><b><path val=\"/a\"/></b></bookmarks>"));

  ASSERT_EQ(import({(older.projects / "a_secret.vlon").string()}).added, 1u);
  const LegacyScan scanned = legacy::scan(*store_, support);
  EXPECT_EQ(scanned.folder, older.projects.string());
  EXPECT_EQ(scanned.settings, std::nullopt);
  ASSERT_EQ(scanned.projects.size(), 5u);

  struct Expected {
    const char* name;
    bool has_secret, unreadable, key_missing, imported, problem;
    Auth auth;
  };
  const Expected expected[] = {
      {"a_secret", true, true, false, true, false, Auth{Auth::Password{}}},
      {"b_broken", false, false, false, false, true, Auth{Auth::Password{}}},
      {"c_key_there", false, false, false, false, false,
       Auth{Auth::KeyFile{(dir_ / "id_key").string()}}},
      {"d_key_gone", false, false, true, false, false, Auth{Auth::KeyFile{"/no/key"}}},
      {"e_embedded", true, true, true, false, false, Auth{Auth::KeyFile{""}}},
  };
  for (std::size_t i = 0; i < scanned.projects.size(); ++i) {
    const LegacyProject& p = scanned.projects[i];
    const Expected& e = expected[i];
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.has_secret, e.has_secret) << e.name;
    EXPECT_EQ(p.secrets_unreadable, e.unreadable) << e.name;
    EXPECT_EQ(p.key_missing, e.key_missing) << e.name;
    EXPECT_EQ(p.already_imported, e.imported) << e.name;
    EXPECT_EQ(p.problem.has_value(), e.problem) << e.name;
    EXPECT_EQ(p.auth, e.auth) << e.name;
  }
  EXPECT_EQ(scanned.projects[4].bookmarks, 1u);
  EXPECT_EQ(scanned.projects[1].problem,
            legacy::unreadable(older.projects / "b_broken.vlon", "XML broken"));
  EXPECT_EQ(scanned.projects[1].port, 22);

  fs::copy_file(legacy_data("user_settings.xml"), older.settings);
  EXPECT_EQ(legacy::scan(*store_, support).settings, (LegacySettings{"fr", "/usr/bin/gedit"}));
  EXPECT_TRUE(legacy::scan(*store_, dir_ / "nothing").projects.empty());
}

}  // namespace
}  // namespace tessaly
