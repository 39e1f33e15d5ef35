// What the editors' tests stand on: the desktop of the run, whose data and
// configuration folders are in the test's own home (the user's, and the
// system's that the run names, the system's MIME types in reach and its
// applications not; see state_keeper.h), and fake editors: a script that
// writes down the arguments it was started with, one file per tag.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/desktop_apps.h"
#include "tests/common/state_keeper.h"
#include "tests/common/wait.h"

namespace tessaly::app::testing {

namespace fs = std::filesystem;

class FakeDesktop {
 public:
  FakeDesktop() {
    EXPECT_TRUE(temp_.isValid());
    root_ = temp_.path().toStdString();
    for (const char* folder : {"bin", "calls"}) fs::create_directories(root_ / folder);
    for (const fs::path& folder : {home_, system_}) fs::create_directories(folder / "applications");
    script("record",
           "out='" + (root_ / "calls").string() + "'/\"$1\"; shift\n"
           ": > \"$out.part\"\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
           "mv \"$out.part\" \"$out\"\n");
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
    write((system ? system_ : home_) / "applications" / relative,
          "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more);
  }
  // A mimeapps.list in a folder of the desktop's, the user's configuration
  // folder unless another is given.
  void mimeapps(const std::string& text, const std::optional<fs::path>& folder = std::nullopt) {
    write(folder.value_or(config_) / "mimeapps.list", text);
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

  static std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  QTemporaryDir temp_;
  fs::path root_;
  // The desktop's folders, as the run names them.
  const fs::path home_ = variable("XDG_DATA_HOME");
  const fs::path system_ = systemDataFolder();
  const fs::path config_ = variable("XDG_CONFIG_HOME");
};

class DesktopBed : public ::testing::Test, public FakeDesktop {};

}  // namespace tessaly::app::testing
