// What the editors' tests stand on: a desktop of the test's own, its
// $XDG_DATA_HOME, $XDG_DATA_DIRS and $XDG_CONFIG_HOME in a temporary folder
// (the system's MIME database kept in reach, its applications not), and
// fake editors: a script that writes down the arguments it was started
// with, one file per tag.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/desktop_apps.h"
#include "tests/common/wait.h"

namespace tessaly::app::testing {

namespace fs = std::filesystem;

class FakeDesktop {
 public:
  FakeDesktop() {
    EXPECT_TRUE(temp_.isValid());
    root_ = temp_.path().toStdString();
    for (const char* folder : {"home/applications", "system/applications", "config", "bin", "calls"})
      fs::create_directories(root_ / folder);
    set("XDG_DATA_HOME", (root_ / "home").string());
    set("XDG_DATA_DIRS", (root_ / "system").string() + ":" + systemTypesOnly().string());
    set("XDG_CONFIG_HOME", (root_ / "config").string());
    set("XDG_CONFIG_DIRS", (root_ / "config-dirs").string());
    set("XDG_CURRENT_DESKTOP", "");
    set("LC_ALL", "");
    set("LC_MESSAGES", "");
    set("LANG", "C");
    script("record",
           "out='" + (root_ / "calls").string() + "'/\"$1\"; shift\n"
           ": > \"$out.part\"\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
           "mv \"$out.part\" \"$out\"\n");
  }
  ~FakeDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  // The system's MIME types, in a data folder that holds nothing else. The
  // type database looks for its folders again only every few seconds, and
  // reads them meanwhile: the folder stands for the whole run, so that the
  // tests after a bed's still find the types there.
  static const fs::path& systemTypesOnly() {
    static QTemporaryDir folder;
    static const fs::path path = [] {
      const fs::path made = folder.path().toStdString();
      fs::create_directory_symlink("/usr/share/mime", made / "mime");
      return made;
    }();
    return path;
  }

  void set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // An executable shell script in the bed's bin/.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = root_ / "bin" / name;
    write(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The fake editor's Exec line: it writes down, under `tag`, what follows.
  std::string recorder(const std::string& tag) const {
    return (root_ / "bin" / "record").string() + " " + tag;
  }
  // A desktop entry of an application, under the user's folder or the
  // system's; `more` holds further lines.
  void entry(const std::string& relative, const std::string& name, const std::string& exec,
             const std::string& more = "", bool system = false) {
    write(root_ / (system ? "system" : "home") / "applications" / relative,
          "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more);
  }
  void mimeapps(const std::string& text, const fs::path& folder = "config") {
    write(root_ / folder / "mimeapps.list", text);
  }

  // The arguments the fake editor got under `tag`, once it wrote them.
  std::optional<std::vector<std::string>> recorded(const std::string& tag, int ms = 10000) const {
    const fs::path path = root_ / "calls" / tag;
    if (!runUntil([&] { return fs::exists(path); }, ms)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
      arguments.push_back(all.substr(start, end - start));
    return arguments;
  }
  bool calledAtAll() const { return !fs::is_empty(root_ / "calls"); }

  DesktopApps apps() const { return DesktopApps::read(XdgFolders::fromEnvironment()); }

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  QTemporaryDir temp_;
  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

class DesktopBed : public ::testing::Test, public FakeDesktop {};

}  // namespace tessaly::app::testing
