// The desktop's trash as the platform gives it, for what lies on another
// disk whose top folder the user may not write (a tmpfs whose top is root's
// stands for a data partition or a network mount): no trash of the user's
// can be made there, so what goes to the trash goes into the home trash by
// copy, whole, its info file naming where it was. The calls run with the
// file rights of an account of no privilege, so that every refusal is the
// system's.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/linux_platform.h"
#include "support/tmpfs.h"
#include "support/unprivileged.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr uid_t USER = tessaly::testing::UNPRIVILEGED;

// The calling thread with USER's file rights while it lives.
class AsUser {
 public:
  AsUser() {
    ::setfsgid(USER);
    ::setfsuid(USER);
  }
  ~AsUser() {
    ::setfsuid(0);
    ::setfsgid(0);
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;
};

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tree as it stands: each path under `root` with its bytes, a link's
// target after "-> ", a folder as "/", and each one's rights.
struct Seen {
  std::map<std::string, std::string> bytes;
  std::map<std::string, mode_t> modes;
  bool operator==(const Seen&) const = default;
};
Seen seenUnder(const fs::path& root) {
  Seen seen;
  std::error_code ec;
  std::vector<fs::path> entries = {root};
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) continue;
    const std::string name = entry == root ? "." : entry.lexically_relative(root).string();
    if (S_ISLNK(info.st_mode))
      seen.bytes[name] = "-> " + fs::read_symlink(entry).string();
    else if (S_ISDIR(info.st_mode))
      seen.bytes[name] = "/";
    else
      seen.bytes[name] = bytesOf(entry);
    if (!S_ISLNK(info.st_mode)) seen.modes[name] = info.st_mode & 07777;
  }
  return seen;
}

class HomeTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk of root's needs root";
    ASSERT_TRUE(scratch_.isValid());
    const fs::path top(scratch_.path().toStdString());
    // The user passes through the test's folder to its own.
    ASSERT_EQ(::chmod(top.c_str(), 0711), 0);
    disk_ = top / "disk";
    fs::create_directories(disk_);
    mounted_ = std::make_unique<tessaly::testing::Tmpfs>(disk_, "16m", 0, 0);
    if (!mounted_->mounted()) GTEST_SKIP() << mounted_->why();
    data_ = disk_ / "data";
    fs::create_directories(data_);
    ASSERT_EQ(::chown(data_.c_str(), USER, USER), 0);
    // The user's data folder of the test's home, where the home trash is,
    // on the first disk.
    const fs::path dataHome = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    ASSERT_TRUE(fs::is_directory(dataHome)) << dataHome;
    ASSERT_EQ(::chown(dataHome.c_str(), USER, USER), 0);
    trash_ = dataHome / "Trash";
  }
  void TearDown() override { mounted_.reset(); }

  // Made as the user makes it, with these rights and this time.
  void userFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void giveToUser(const fs::path& root) {
    ASSERT_EQ(::lchown(root.c_str(), USER, USER), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      ASSERT_EQ(::lchown(entry.path().c_str(), USER, USER), 0);
  }

  platform::PlatformResult<void> trash(const fs::path& path) {
    AsUser user;
    return platform_.trash(path.string());
  }
  // The place the info file of the trash's entry `name` names.
  std::string placeOf(const std::string& name) const {
    std::ifstream info(trash_ / "info" / (name + ".trashinfo"));
    for (std::string line; std::getline(info, line);)
      if (line.starts_with("Path="))
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(line.substr(5))).toStdString();
    return {};
  }
  std::vector<std::string> namesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir scratch_;
  fs::path disk_, data_, trash_;
  std::unique_ptr<tessaly::testing::Tmpfs> mounted_;
  LinuxPlatform platform_{"com.marlowen.tessaly.tests"};
};

// A file and a folder (with a folder, a link and files of their own
// rights in it) go into the home trash whole, their rights and times kept,
// each info file naming its real place, a name of spaces, '%' and accents
// included; the originals go and the disk gets no trash of its own.
TEST_F(HomeTrash, WhatTheDiskCannotTrashGoesIntoTheHomeTrashByCopy) {
  const fs::path file = data_ / "my 100% café.html";
  userFile(file, "<h1>edited on the data disk</h1>\n", 0640);
  const fs::path site = data_ / "site";
  userFile(site / "index.html", "<h1>index</h1>\n", 0644);
  userFile(site / "css" / "a.css", std::string(200'000, 'a'), 0600);
  userFile(site / "run.sh", "#!/bin/sh\necho hello\n", 0755);
  fs::create_symlink("index.html", site / "home.html");
  ASSERT_EQ(::chmod((site / "css").c_str(), 0750), 0);
  giveToUser(data_);
  const Seen siteBefore = seenUnder(site);
  struct stat fileBefore {};
  ASSERT_EQ(::stat(file.c_str(), &fileBefore), 0);

  for (const fs::path& item : {file, site}) {
    auto put = trash(item);
    ASSERT_TRUE(put) << item << ": " << put.error().message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(item))) << item << " stayed";
  }

  EXPECT_EQ(namesIn(trash_ / "files"), (std::vector<std::string>{"my 100% café.html", "site"}));
  EXPECT_EQ(namesIn(trash_ / "info"),
            (std::vector<std::string>{"my 100% café.html.trashinfo", "site.trashinfo"}));
  EXPECT_EQ(placeOf("my 100% café.html"), file.string());
  EXPECT_EQ(placeOf("site"), site.string());
  const fs::path fileCopy = trash_ / "files" / "my 100% café.html";
  EXPECT_EQ(bytesOf(fileCopy), "<h1>edited on the data disk</h1>\n");
  struct stat copied {};
  ASSERT_EQ(::stat(fileCopy.c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(copied.st_mtim.tv_sec, fileBefore.st_mtim.tv_sec);
  EXPECT_EQ(copied.st_uid, USER);
  EXPECT_EQ(seenUnder(trash_ / "files" / "site"), siteBefore);
  struct stat css {};
  ASSERT_EQ(::stat((trash_ / "files" / "site" / "css" / "a.css").c_str(), &css), 0);
  EXPECT_EQ(css.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(namesIn(disk_), std::vector<std::string>{"data"}) << "the disk got a trash";
  EXPECT_TRUE(namesIn(data_).empty());
}

// A second file of a name the trash holds goes under a name of its own,
// and each info file names its own place.
TEST_F(HomeTrash, ASecondFileOfTheSameNameIsNumberedInTheTrash) {
  userFile(data_ / "a" / "page.html", "first", 0644);
  userFile(data_ / "b" / "page.html", "second", 0644);
  giveToUser(data_);
  ASSERT_TRUE(trash(data_ / "a" / "page.html"));
  ASSERT_TRUE(trash(data_ / "b" / "page.html"));
  EXPECT_EQ(namesIn(trash_ / "files"), (std::vector<std::string>{"page.2.html", "page.html"}));
  EXPECT_EQ(bytesOf(trash_ / "files" / "page.html"), "first");
  EXPECT_EQ(bytesOf(trash_ / "files" / "page.2.html"), "second");
  EXPECT_EQ(placeOf("page.html"), (data_ / "a" / "page.html").string());
  EXPECT_EQ(placeOf("page.2.html"), (data_ / "b" / "page.html").string());
}

// Where the home trash takes nothing either, the trash says so and the
// file stays whole, with nothing of it in the trash.
TEST_F(HomeTrash, WhereTheHomeTrashRefusesTooTheFileStaysWhole) {
  userFile(data_ / "page.html", "mine", 0644);
  giveToUser(data_);
  fs::create_directories(trash_);
  ASSERT_EQ(::chmod(trash_.c_str(), 0700), 0);  // root's
  auto put = trash(data_ / "page.html");
  ASSERT_FALSE(put);
  EXPECT_FALSE(put.error().message.empty());
  EXPECT_EQ(bytesOf(data_ / "page.html"), "mine");
  EXPECT_TRUE(namesIn(trash_).empty());
  EXPECT_EQ(namesIn(disk_), std::vector<std::string>{"data"});
}

// A folder copied whole into the home trash whose removal stops part way
// (a folder inside it the user may read but not empty) is said to be in
// the trash whole, and where, rather than not trashed. Trashing what
// stayed, once it may go, removes it without a second copy.
TEST_F(HomeTrash, AFolderPartlyRemovedIsSaidToBeInTheTrashAndARetryCopiesNothingMore) {
  const fs::path site = data_ / "site";
  userFile(site / "index.html", "<h1>index</h1>\n", 0644);
  userFile(site / "locked" / "kept.txt", "kept here", 0644);
  giveToUser(data_);
  ASSERT_EQ(::chown((site / "locked").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((site / "locked").c_str(), 0755), 0);
  const Seen before = seenUnder(site);
  const fs::path copy = trash_ / "files" / "site";

  auto put = trash(site);
  ASSERT_FALSE(put) << "the folder could not all go";
  EXPECT_NE(put.error().message.find("in the trash whole, as " + copy.string()), std::string::npos)
      << put.error().message;
  EXPECT_EQ(bytesOf(site / "locked" / "kept.txt"), "kept here");
  EXPECT_EQ(namesIn(trash_ / "files"), std::vector<std::string>{"site"});
  EXPECT_EQ(seenUnder(copy), before);
  EXPECT_EQ(placeOf("site"), site.string());

  ASSERT_EQ(::chown((site / "locked").c_str(), USER, USER), 0);
  auto again = trash(site);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(fs::exists(fs::symlink_status(site))) << "what stayed was not removed";
  EXPECT_EQ(namesIn(trash_ / "files"), std::vector<std::string>{"site"});
  EXPECT_EQ(namesIn(trash_ / "info"), std::vector<std::string>{"site.trashinfo"});
  EXPECT_EQ(seenUnder(copy), before);
  EXPECT_EQ(namesIn(disk_), std::vector<std::string>{"data"});
}

}  // namespace
}  // namespace tessaly::app
