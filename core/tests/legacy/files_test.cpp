#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "legacy/legacy.h"
#include "legacy/legacy_files.h"
#include "support/temp_dir.h"

namespace tessaly::legacy {
namespace {

namespace fs = std::filesystem;
using testing::legacy_data;
using testing::project_xml;
using testing::TempDir;

std::string reason_of(const LegacyProjectFile& project) {
  const Problem* problem = project.problem();
  if (!problem) return "(readable)";
  return problem->as<Problem::LegacyUnreadable>()->reason;
}

TEST(ReadProject, TheXmlFormByItsKeys) {
  const fs::path file = legacy_data("shop.vlon");
  LegacyProjectFile expected;
  expected.outcome = LegacySecretsUnreadable{{LegacySecret::Passphrase}};
  expected.file = file;
  expected.name = "shop";
  expected.host = "shop.example.com";
  expected.user = "deploy";
  expected.bookmarks = {{"/var/www/", "www"}, {"/var/log", "Logs"}, {"/", ""}};
  expected.sync_points = {{"/srv/site", "/home/me/site"}, {"/srv/blog/", "/home/me/blog"}};
  expected.uuid = "{0D4C1F3E-7A2B-4C5D-9E8F-0A1B2C3D4E5F}";
  expected.auth = {LegacyAuth::KeyFile{"/home/me/.ssh/id_ed25519"}};
  expected.port = 2222;
  expected.show_hidden = false;
  EXPECT_EQ(read_project(file), expected);
}

TEST(ReadProject, TheJsonFormByItsKeys) {
  const fs::path file = legacy_data("blog.vlon");
  LegacyProjectFile expected;
  expected.outcome = LegacySecretsUnreadable{{LegacySecret::Password}};
  expected.file = file;
  expected.name = "blog";
  expected.host = "blog.example.com";
  expected.user = "writer";
  expected.bookmarks = {{"/srv/blog/", "blog"}};
  expected.sync_points = {{"/srv/blog", "/home/me/blog"}};
  expected.uuid = "{5A6B7C8D-1E2F-4A3B-8C9D-0E1F2A3B4C5D}";
  expected.auth = {LegacyAuth::Password{}};
  expected.port = 2200;
  expected.show_hidden = true;
  EXPECT_EQ(read_project(file), expected);
}

TEST(ReadProject, ReasonsAFileIsNoProject) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"empty", "", "neither JSON nor XML"},
      {"white space", " \n\t ", "neither JSON nor XML"},
      {"JSON array", "[]", "neither JSON nor XML"},
      {"root never closed", "<p><ssh_config><host val=\"h\"/>", "XML broken"},
      {"mismatched tags", "<p><ssh_config></p>", "XML broken"},
      {"XML without ssh_config", "<p><host val=\"h\"/></p>", "no ssh_config"},
      {"JSON first member holds no object", R"({"a": 1, "b": {"ssh_config": {}}})",
       "no ssh_config"},
      {"a readable one", project_xml(""), "(readable)"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "p.vlon";
    TempDir::write(file, c.text);
    const LegacyProjectFile project = read_project(file);
    EXPECT_EQ(reason_of(project), c.reason) << c.what;
    EXPECT_EQ(project.name, "p") << c.what;
  }
}

TEST(ReadProject, SystemWordsWhenTheFileCannotBeRead) {
  TempDir dir;
  fs::create_directory(dir / "folder.vlon");
  EXPECT_EQ(reason_of(read_project(dir / "missing.vlon")),
            "No such file or directory (os error 2)");
  EXPECT_EQ(reason_of(read_project(dir / "folder.vlon")), "Is a directory (os error 21)");
  const LegacyProjectFile missing = read_project(dir / "missing.vlon");
  EXPECT_EQ(missing.problem()->as<Problem::LegacyUnreadable>()->file,
            (dir / "missing.vlon").string());
}

TEST(ReadProject, SizeLimitIsSixteenMebibytes) {
  TempDir dir;
  std::string at_limit = project_xml("");
  at_limit.resize(FILE_LIMIT, ' ');
  TempDir::write(dir / "limit.vlon", at_limit);
  TempDir::write(dir / "over.vlon", at_limit + " ");
  EXPECT_EQ(reason_of(read_project(dir / "limit.vlon")), "(readable)");
  EXPECT_EQ(reason_of(read_project(dir / "over.vlon")), "too large");
  // A file that is no regular one is cut at the limit just the same.
  EXPECT_EQ(read_limited("/dev/zero"), tl::unexpected(std::string("too large")));
}

TEST(ReadProject, Ports) {
  struct Case {
    std::string element;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"<port val=\"0\"/>", 22},        {"<port val=\"70000\"/>", 22},
      {"<port val=\"22.5\"/>", 22},     {"<port val=\"2222.0\"/>", 2222},
      {"<port val=\"-22\"/>", 22},      {"<port val=\"ssh\"/>", 22},
      {"<port val=\"65535\"/>", 65535}, {"<port val=\" 1 \"/>", 1},
      {"<port>2222</port>", 22},        {"", 22},
  };
  for (const Case& c : cases)
    EXPECT_EQ(project_of("p.vlon", project_xml(c.element)).port, c.port) << c.element;
}

TEST(ReadProject, WaysOfSigningIn) {
  struct Case {
    std::string auth;
    LegacyAuth expected;
    std::vector<LegacySecret> unreadable;
  };
  const Case cases[] = {
      {"", {LegacyAuth::Password{}}, {}},
      {"<auth/>", {LegacyAuth::Password{}}, {}},
      {"<auth><type_auth val=\"1\"/></auth>", {LegacyAuth::Password{}}, {}},
      {"<auth><type_auth val=\"x\"/></auth>", {LegacyAuth::Password{}}, {}},
      {"<auth><type_auth val=\"2\"/></auth>", {LegacyAuth::Agent{}}, {}},
      {"<auth><type_auth val=\"0\"/></auth>", {LegacyAuth::Agent{}}, {}},
      {"<auth><type_auth val=\"3\"/><custom_file_key val=\" /k/id \"/></auth>",
       {LegacyAuth::KeyFile{"/k/id"}},
       {}},
      {"<auth><type_auth val=\"3\"/></auth>", {LegacyAuth::KeyFile{""}}, {}},
      {"<auth><type_auth val=\"3\"/><custom_file_key val=\"/k/id\"/>"
       "<embed_pk><value val=\"LS0tLS1CRUdJTg==\"/></embed_pk></auth>",
       {LegacyAuth::EmbeddedKey{}},
       {LegacySecret::Key}},
      {"<auth><type_auth val=\"3\"/><embed_pk><value val=\" \"/></embed_pk></auth>",
       {LegacyAuth::KeyFile{""}},
       {}},
      {"<auth><type_auth val=\"2\"/><pwd><value val=\"eA==\"/></pwd>"
       "<paraphase><value val=\"eA==\"/></paraphase></auth>",
       {LegacyAuth::Agent{}},
       {LegacySecret::Password, LegacySecret::Passphrase}},
  };
  for (const Case& c : cases) {
    const LegacyProjectFile project = project_of("p.vlon", project_xml(c.auth));
    EXPECT_EQ(project.auth, c.expected) << c.auth;
    EXPECT_EQ(std::vector<LegacySecret>(project.unreadable().begin(), project.unreadable().end()),
              c.unreadable)
        << c.auth;
    EXPECT_EQ(project.has_secret(), !c.unreadable.empty()) << c.auth;
    EXPECT_FALSE(project.password || project.passphrase || project.key) << c.auth;
  }
}

TEST(ReadProject, NameFromTheFileName) {
  struct Case {
    fs::path file;
    std::string name;
  };
  const Case cases[] = {
      {"/a/site.vlon", "site"},
      {"/a/my.site.vlon", "my.site"},
      {"/a/.vlon", ".vlon"},
      {"/a/plain", "plain"},
      {"/a/", ""},
      {"/a/caf\xE9.vlon", "caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_of(c.file, "").name, c.name) << c.file;
    EXPECT_EQ(read_project(c.file).name, c.name) << c.file;
  }
}

TEST(ReadSettings, LanguageEditorAndCustomFolder) {
  const auto settings = read_settings(legacy_data("user_settings.xml"));
  EXPECT_EQ(settings, (LegacySettingsFile{"fr", "/usr/bin/gedit", "/nowhere/at/all"}));

  TempDir dir;
  const auto editor = [&](std::string_view flag, std::string_view program = "/bin/ed") {
    const std::string text = "<s><EditionFileAppSettings><entries><default>" +
                             std::string(program) + std::string(flag) +
                             "</default></entries></EditionFileAppSettings></s>";
    TempDir::write(dir / "s.xml", text);
    return read_settings(dir / "s.xml").value().editor;
  };
  EXPECT_EQ(
      editor("<UseCustomTextEditor val=\"TRUE\"/>", "<CustomEditorProgram val=\" /bin/ed \"/>"),
      "/bin/ed");
  EXPECT_EQ(editor("<UseCustomTextEditor val=\"0\"/>", "<CustomEditorProgram val=\"/bin/ed\"/>"),
            std::nullopt);
  EXPECT_EQ(editor("", "<CustomEditorProgram val=\"/bin/ed\"/>"), std::nullopt);
  EXPECT_EQ(editor("<UseCustomTextEditor val=\"1\"/>", "<CustomEditorProgram val=\" \"/>"),
            std::nullopt);
}

TEST(ReadSettings, WhatGivesNoSettings) {
  TempDir dir;
  EXPECT_EQ(read_settings(dir / "missing.xml"), std::nullopt);
  TempDir::write(dir / "empty.xml", "  ");
  EXPECT_EQ(read_settings(dir / "empty.xml"), std::nullopt);
  // Cut short, it is still used as far as it goes.
  TempDir::write(dir / "cut.xml", "<s><lang val=\"de\"/><EditionFileAppSettings>");
  EXPECT_EQ(read_settings(dir / "cut.xml"), (LegacySettingsFile{"de", {}, {}}));
}

TEST(OlderFiles, PlacesUnderApplicationSupport) {
  const OlderPaths paths = older_settings_path("/support");
  EXPECT_EQ(paths.projects, fs::path("/support/Marlowen/Tessaly/Servers"));
  EXPECT_EQ(paths.settings, fs::path("/support/Marlowen/Tessaly/user_settings.xml"));
}

TEST(OlderFiles, ProjectFilesOfAFolder) {
  TempDir dir;
  const fs::path folder = dir / "Servers";
  fs::create_directory(folder);
  for (const char* name : {"b.vlon", "B.vlon", "\xC3\xA9.vlon", ".hidden.vlon", "caps.VLON",
                           "no_extension", "other.txt", "a.vlon.bak"})
    TempDir::write(folder / name, "");
  fs::create_directory(folder / "folder.vlon");
  TempDir::write(dir / "elsewhere.vlon", "");
  fs::create_symlink(dir / "elsewhere.vlon", folder / "linked.vlon");
  fs::create_symlink(dir / "gone.vlon", folder / "broken.vlon");

  const std::vector<fs::path> expected = {folder / "B.vlon", folder / "b.vlon",
                                          folder / "linked.vlon", folder / "\xC3\xA9.vlon"};
  EXPECT_EQ(project_files(folder), expected);
  EXPECT_TRUE(project_files(dir / "missing").empty());
}

TEST(OlderFiles, ScanFolderTakesAnAbsoluteCustomFolderThatExists) {
  TempDir dir;
  const fs::path projects = dir / "Servers";
  const fs::path custom = dir / "Custom";
  fs::create_directory(projects);
  fs::create_directory(custom);
  TempDir::write(projects / "default.vlon", project_xml(""));
  TempDir::write(custom / "custom.vlon", project_xml(""));
  const auto settings_with = [&](std::string folder) {
    TempDir::write(dir / "user_settings.xml", "<s><custom_path_index val=\"" + folder + "\"/></s>");
  };
  struct Case {
    const char* what;
    std::string custom;
    fs::path folder;
    std::string project;
  };
  const Case cases[] = {
      {"an existing folder", custom.string(), custom, "custom"},
      {"a folder that is not there", (dir / "gone").string(), projects, "default"},
      {"a relative folder", "Custom", projects, "default"},
      {"a file", (custom / "custom.vlon").string(), projects, "default"},
  };
  for (const Case& c : cases) {
    settings_with(c.custom);
    const ScannedFolder scanned = scan_folder(projects, dir / "user_settings.xml");
    EXPECT_EQ(scanned.folder, c.folder) << c.what;
    ASSERT_EQ(scanned.projects.size(), 1u) << c.what;
    EXPECT_EQ(scanned.projects[0].name, c.project) << c.what;
  }
  const ScannedFolder without = scan_folder(projects, dir / "none.xml");
  EXPECT_EQ(without.settings, std::nullopt);
  EXPECT_EQ(without.folder, projects);
}

}  // namespace
}  // namespace tessaly::legacy
