// The programs the app starts hold none of its descriptors: each kind is
// started from this process while it holds an SSH session and that
// session's relay listener, and its /proc/<pid>/fd shows only what it was
// given: its standard input, output and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <map>

#include "models/bridge/live_session.h"
#include "models/common/launch.h"
#include "models/desktop/relaunch.h"
#include "models/folders/desktop_apps.h"
#include "tests/bridge/live_bed.h"

namespace tessaly::app {
namespace {

// A stand-in for a program: it answers rsync's question of its version,
// writes its number where the test looks for it (in `told`, else beside
// it), and stays, as the real one would.
fs::path standIn(const fs::path& folder, const std::string& name, fs::path told = {}) {
  if (told.empty()) told = folder;
  const fs::path path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n"
                      << "if [ \"$1\" = --version ]; then\n"
                      << "  echo 'rsync  version 3.2.7  protocol version 31'\n"
                      << "  exit 0\n"
                      << "fi\n"
                      << "echo $$ > '" << (told / (name + ".pid")).string() << "'\n"
                      << "exec sleep 60\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The stand-in's process once it sleeps in `sleep`; none when it did not start.
std::optional<pid_t> started(const fs::path& folder, const std::string& name) {
  std::optional<pid_t> pid;
  testing::runUntil(
      [&] {
        std::ifstream told(folder / (name + ".pid"));
        long number = 0;
        if (!(told >> number)) return false;
        std::ifstream comm("/proc/" + std::to_string(number) + "/comm");
        std::string running;
        if (!(comm >> running) || running != "sleep") return false;
        // Asleep, so past the loader, which holds the libraries it reads
        // open for a moment once `sleep` runs.
        std::ifstream stat("/proc/" + std::to_string(number) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto closing = line.rfind(')');
        if (closing == std::string::npos || closing + 2 >= line.size() || line[closing + 2] != 'S') return false;
        pid = static_cast<pid_t>(number);
        return true;
      },
      WAIT_MS);
  return pid;
}

// Its open descriptors, each with what it reaches.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> open;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unread;
    open[std::stoi(entry.path().filename().string())] =
        fs::read_symlink(entry.path(), unread).string();
  }
  return open;
}

using Children = LiveBed;

TEST_F(Children, AProgramTheAppStartsHoldsOnlyItsStandardDescriptors) {
#ifndef TSY_RELAY_PROGRAM
  GTEST_SKIP() << "the relay program is not built";
#else
  // What a library of the process may hold open without close-on-exec.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  QTemporaryDir programs;
  ASSERT_TRUE(programs.isValid());
  const fs::path bin = programs.path().toStdString();
  core_->set_programs(standIn(bin, "rsync").string(), TSY_RELAY_PROGRAM);
  DesktopApp editor;
  editor.id = "stand-in-editor.desktop";
  editor.name = "Stand-in";
  editor.exec = standIn(bin, "editor").string() + " %f";
  // Found first on PATH: the run's PATH starts with the home's bin folder.
  const fs::path onPath = fs::path(std::getenv("HOME")) / ".local/bin";
  fs::create_directories(onPath);
  standIn(onPath, "xdg-open", bin);
  const fs::path relaunched = standIn(bin, "relaunched");
  const fs::path file = bin / "page.txt";
  write(file, "page\n");

  const fs::path site = own_folder() / "site";
  fs::create_directories(site);
  EXPECT_EQ(::chown(site.c_str(), account_->uid, account_->gid), 0);
  ServerSession* live = open(connection_);
  ASSERT_TRUE(live);
  SyncPointsManaging& sync = live->sync();
  SyncPointSummary asked;
  asked.folder = site.string();
  asked.local = (bin / "local").string();
  fs::create_directories(asked.local);
  const auto kept = answered<SyncPointSummary>([&](auto done) { sync.savePoint(asked, done); });
  ASSERT_TRUE(kept);
  std::optional<Expected<SyncPreviewSummary>> previewed;

  struct Case {
    const char* name;
    std::function<bool()> start;
  };
  const Case cases[] = {
      // By the runner, while the session's relay listens for it.
      {"rsync",
       [&] {
         sync.previewSync(
             kept->id, SyncWay::toServer, false,
             [&](Expected<SyncPreviewSummary> result) { previewed = std::move(result); });
         return true;
       }},
      {"editor", [&] { return launchApp(editor, {file.string()}); }},
      {"xdg-open",
       [&] { return openOnDesktop(QUrl::fromLocalFile(QString::fromStdString(file.string()))); }},
      {"relaunched",
       [&] {
         return Relaunch{QString::fromStdString(relaunched.string()), {}, {}}.startOnceClosed(
             std::chrono::milliseconds(0));
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.start()) << c.name;
    const auto pid = started(bin, c.name);
    ASSERT_TRUE(pid) << c.name << " did not start";
    const auto open = descriptors(*pid);
    std::string shown;
    for (const auto& [fd, reached] : open) shown += " " + std::to_string(fd) + " -> " + reached;
    EXPECT_EQ(open.size(), 3u) << c.name << " holds" << shown;
    for (int fd : {0, 1, 2}) EXPECT_EQ(open.count(fd), 1u) << c.name << " lacks " << fd;
    ::kill(*pid, SIGKILL);
  }
  // The preview ends with its rsync.
  EXPECT_TRUE(testing::runUntil([&] { return previewed.has_value(); }, WAIT_MS));
  ::close(stray);
#endif
}

}  // namespace
}  // namespace tessaly::app
