// A download that replaces a file of this computer in a folder on another
// disk, whose top folder the user may not write (a tmpfs whose top is
// root's stands for a data partition or a network mount), through the
// desktop's own trash as the application gives it, run as a user without
// those rights: the replaced file goes into the home trash by copy, its
// info file naming where it was, and the server's file takes its place.
// Where the home trash takes nothing either, the window asks, and Keep Both
// keeps the file there with the new one beside it. The question is saved
// as a PNG.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <variant>

#include "models/bridge/texts.h"
#include "shell/linux_platform.h"
#include "support/tmpfs.h"
#include "support/unprivileged.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr int TRASH_WAIT_MS = 60000;
constexpr uid_t TRASH_USER = tessaly::testing::UNPRIVILEGED;

// The keyring in memory; the trash the desktop's own, reached with the
// rights of TRASH_USER on the files: the thread that asks for it takes that
// account's file identity for the call, so every refusal is the system's.
class TrashAsUser : public MemoryPlatform {
 public:
  platform::PlatformResult<void> trash(const std::string& path) override {
    ::setfsgid(TRASH_USER);
    ::setfsuid(TRASH_USER);
    auto put = desktop_.trash(path);
    ::setfsuid(0);
    ::setfsgid(0);
    return put;
  }

 private:
  LinuxPlatform desktop_{"com.marlowen.tessaly.tests"};
};

// Whether TRASH_USER, as TrashAsUser acts, may make a folder at `path`.
bool trashUserMayMake(const fs::path& path) {
  ::setfsgid(TRASH_USER);
  ::setfsuid(TRASH_USER);
  const bool made = ::mkdir(path.c_str(), 0700) == 0;
  ::setfsuid(0);
  ::setfsgid(0);
  if (made) ::rmdir(path.c_str());
  return made;
}

class DownloadTrash : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(local.isValid());
    // The user passes through the test's folder to its own.
    ASSERT_EQ(::chmod(local.path().toLocal8Bit().constData(), 0711), 0);
    work = account_->home / ("download-trash-" + std::to_string(++made_));
    ownedFolder(work);
    // The other disk: its top folder root's, the user's folder in it.
    disk = fs::path(local.path().toStdString()) / "disk";
    fs::create_directories(disk);
    mounted = std::make_unique<tessaly::testing::Tmpfs>(disk, "16m", 0, 0);
    if (!mounted->mounted()) GTEST_SKIP() << mounted->why();
    downloads = disk / "data";
    fs::create_directories(downloads);
    ASSERT_EQ(::chown(downloads.c_str(), TRASH_USER, TRASH_USER), 0);
    // The user's data folder of the test's home, where the home trash is,
    // on the first disk.
    dataHome = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    ASSERT_TRUE(fs::is_directory(dataHome)) << dataHome;
    ASSERT_EQ(::chown(dataHome.c_str(), TRASH_USER, TRASH_USER), 0);
    ASSERT_FALSE(trashUserMayMake(disk / ".Trash-0")) << "the user may write the disk's top folder";
    ASSERT_TRUE(trashUserMayMake(downloads / "made"));
    relaunch();
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    mounted.reset();
    if (!work.empty()) fs::remove_all(work);
  }

  // The application as the program starts it, downloading into the folder
  // on the other disk, with the trash as the user has it.
  void relaunch() {
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
    delegate = launchAppIn(folder.path(), std::make_shared<TrashAsUser>(),
                           [&](AppDelegate::Options& options) { options.downloads = downloads.string(); });
    ASSERT_FALSE(delegate->launchError());
  }

  ServerWindow* openWindow(const char* row) {
    window = openSignedIn("Downloads on another disk");
    if (!window) return nullptr;
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(980, 600);
    if (!testing::runUntil([&] { return testing::outlineRow(window->rows(), row).isValid(); })) return nullptr;
    testing::selectRowNamed(window->rows(), row);
    return window;
  }
  AlertDialog* alertSaying(const std::string& message) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text().toStdString() == message) return true;
      }
      return false;
    });
  }
  bool press(AlertDialog* alert, const std::string& title) {
    for (QPushButton* shown : alert->findChildren<QPushButton*>()) {
      if (shown->text().toStdString() != title) continue;
      QPointer<AlertDialog> open(alert);
      QTest::mouseClick(shown, Qt::LeftButton);
      return testing::runUntil([&] { return !open; });
    }
    return false;
  }
  bool transfersEnded() const {
    const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
    return !snapshot.items.empty() &&
           std::all_of(snapshot.items.begin(), snapshot.items.end(),
                       [](const TransferLine& line) { return line.state.ended(); });
  }
  // The user's file of this computer, edited after the server's.
  void userFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chown(path.c_str(), TRASH_USER, TRASH_USER), 0);
  }
  // The download of the selected row, its name question answered Replace.
  void downloadReplacing(const std::string& name) {
    window->perform(Command::downloadItems);
    AlertDialog* question = alertSaying(texts::replaceFileTitle(name, downloads.string()));
    ASSERT_TRUE(question) << "the download did not ask about the name";
    ASSERT_TRUE(press(question, texts::replaceFileReplace()));
  }

  static inline int made_ = 0;
  QTemporaryDir local;
  fs::path work, disk, downloads, dataHome;
  std::unique_ptr<tessaly::testing::Tmpfs> mounted;
  ServerWindow* window = nullptr;
};

std::string trashedBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of the home trash: its files by name with their bytes, and
// the place each info file names.
struct HomeTrashSeen {
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> places;
};
HomeTrashSeen homeTrashSeen(const fs::path& trash) {
  HomeTrashSeen found;
  if (!fs::exists(trash / "files")) return found;
  for (const auto& entry : fs::directory_iterator(trash / "files")) {
    const std::string name = entry.path().filename().string();
    found.files[name] = trashedBytes(entry.path());
    std::ifstream info(trash / "info" / (name + ".trashinfo"));
    for (std::string line; std::getline(info, line);)
      if (line.starts_with("Path="))
        found.places[name] = QUrl::fromPercentEncoding(QByteArray::fromStdString(line.substr(5))).toStdString();
  }
  return found;
}

TEST_F(DownloadTrash, AFileReplacedOnADiskWithoutATrashGoesToTheHomeTrashByCopy) {
  const std::string theirs = "<h1>the server's page</h1>\n";
  ownedFile(work / "page.html", theirs);
  const std::string edited = "<h1>edited here, on the data disk</h1>\n";
  userFile(downloads / "page.html", edited);
  const fs::path page = downloads / "page.html";
  struct stat before {};
  ASSERT_EQ(::stat(page.c_str(), &before), 0);
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  ASSERT_TRUE(openWindow("page.html"));

  downloadReplacing("page.html");
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, TRASH_WAIT_MS));
  const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
  ASSERT_EQ(snapshot.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TransferLineState::Done>(snapshot.items[0].state.value)) << "the download did not arrive";
  EXPECT_EQ(fileText(page), theirs);
  const HomeTrashSeen trash = homeTrashSeen(dataHome / "Trash");
  EXPECT_EQ(trash.files, (std::map<std::string, std::string>{{"page.html", edited}}));
  EXPECT_EQ(trash.places, (std::map<std::string, std::string>{{"page.html", page.string()}}));
  // The copy keeps the rights and the time of the file it stands for.
  struct stat kept {};
  ASSERT_EQ(::stat((dataHome / "Trash" / "files" / "page.html").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  EXPECT_EQ(kept.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_FALSE(fs::exists(disk / ".Trash-0"));
  EXPECT_EQ(fileText(work / "page.html"), theirs) << "the server's file changed";
  for (const auto& entry : fs::recursive_directory_iterator(downloads))
    EXPECT_EQ(entry.path(), page) << "left beside the file";
}

TEST_F(DownloadTrash, WhereNoTrashTakesTheFileTheWindowAsksAndKeepBothKeepsIt) {
  const std::string theirs = "<h1>the server's page</h1>\n";
  ownedFile(work / "page.html", theirs);
  const std::string edited = "<h1>edited here, on the data disk</h1>\n";
  userFile(downloads / "page.html", edited);
  // A home trash the user may not write in.
  fs::create_directories(dataHome / "Trash");
  ASSERT_EQ(::chmod((dataHome / "Trash").c_str(), 0700), 0);
  ASSERT_TRUE(openWindow("page.html"));

  downloadReplacing("page.html");
  AlertDialog* question =
      alertSaying(texts::replaceUntrashedTitle("page.html", downloads.string()));
  ASSERT_TRUE(question) << "the window did not ask about the file the trash refused";
  screenshot(question->window(), "download-untrashed-question");
  EXPECT_EQ(fileText(downloads / "page.html"), edited) << "replaced before the answer";
  ASSERT_TRUE(press(question, texts::replaceKeepBoth()));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, TRASH_WAIT_MS));
  const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
  ASSERT_EQ(snapshot.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TransferLineState::Done>(snapshot.items[0].state.value));
  std::map<std::string, std::string> here;
  for (const auto& entry : fs::recursive_directory_iterator(downloads))
    here[entry.path().filename().string()] = fileText(entry.path());
  EXPECT_EQ(here, (std::map<std::string, std::string>{{"page.html", edited}, {"page (2).html", theirs}}));
  EXPECT_TRUE(fs::is_empty(dataHome / "Trash"));
  EXPECT_EQ(fileText(work / "page.html"), theirs) << "the server's file changed";
}

}  // namespace
}  // namespace tessaly::app
