// What the tests of the server trash, and of moving and copying on the
// server, share: a live session on an account of the suite's sshd, a folder
// of each test's own in the account's home, a trash emptied before each test,
// and ways to run the session's gestures and to read the server's disk
// directly.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/session.h"
#include "paths/paths.h"
#include "runtime/cancellation.h"
#include "session/shared.h"
#include "session/trash.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/tmpfs.h"
#include "trash/lot_name.h"
#include "trash/manifest.h"

namespace tessaly::testing {

namespace fs = std::filesystem;

// An mv for a test's ~/bin that puts something at a real name it is to
// move an item to, the first time it meets that name, as if it had appeared
// there since it was looked at: a file where the name ends in file.txt
// ("standing" and a line feed), else an empty folder. Where an item crosses
// file systems, into a folder of its own first, nothing appears.
inline constexpr const char* MV_MEETING_SOMETHING =
    "#!/bin/sh\n"
    "case \"$1\" in --help) exec /bin/mv \"$@\" ;; esac\n"
    "for last in \"$@\"; do :; done\n"
    "case \"$last\" in */.tsy-move-*) exec /bin/mv \"$@\" ;; esac\n"
    "grep -qxF -- \"${last##*/}\" \"$HOME/bin/met\" 2>/dev/null && exec /bin/mv \"$@\"\n"
    "printf '%s\\n' \"${last##*/}\" >> \"$HOME/bin/met\"\n"
    "case \"$last\" in *file.txt) echo standing > \"$last\" ;; *) mkdir -p -- \"$last\" ;; esac\n"
    "exec /bin/mv \"$@\"\n";

class TrashBed : public ::testing::Test, protected SessionBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    start_suite();
    // Programs a test puts in ~/bin come first.
    account_ =
        &accounts_->create({.password = PASSWORD, .bashrc = "export PATH=\"$HOME/bin:$PATH\"\n"});
  }
  static void TearDownTestSuite() { end_suite(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
    ASSERT_TRUE(open_core());
    home_ = account_->real_home;
    fs::remove_all(home_ / paths::TRASH_FOLDER);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    top_ = home_ / info->name();
    fs::remove_all(top_);
    fs::create_directories(top_);
    own(top_);
    port_ = server_->port();
    Connection c = connection_for(*account_, std::string("Trash ") + info->name(), port_);
    prepare(c);
    c.port = port_;
    auto stored = save_trusted(c, via_ ? *via_ : *server_, port_);
    ASSERT_TRUE(stored) << stored.error().fmt();
    id_ = stored->id;
    auto window = open_window(id_, observer_, asker_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
  }
  void TearDown() override {
    session_ = nullptr;
    core_ = nullptr;
    if (server_) {
      fs::remove_all(top_);
      fs::remove_all(home_ / "bin");
    }
  }

  // The connection as the test wants it saved; it may set port_ (and via_)
  // to reach the account another way: through a proxy, or another server.
  virtual void prepare(Connection&) {}

  const std::shared_ptr<session::Shared>& shared() const { return session_->shared(); }

  // Runs a gesture of the session and waits for its report.
  template <class F>
  Result<OperationReport> gesture(F body) {
    return run<OperationReport>(std::move(body));
  }
  Result<OperationReport> delete_items(std::vector<Bytes> paths) {
    return gesture([&] { return session::delete_items(shared(), paths, nullptr); });
  }
  Result<OperationReport> delete_now(std::vector<Bytes> paths) {
    return gesture([&] { return session::delete_now(shared(), paths, nullptr); });
  }
  Result<OperationReport> restore(std::vector<TrashRef> items, Conflicts conflicts) {
    return gesture(
        [&] { return session::restore(shared(), session_->window(), items, conflicts, nullptr); });
  }
  Result<OperationReport> forget(std::vector<TrashRef> items) {
    return gesture([&] { return session::forget(shared(), items, nullptr); });
  }
  // The purge every new session starts, over: the lots a test writes then
  // stay as they are.
  bool opening_purge_done() {
    return observer_
        ->wait_for_trash([](const TrashContents&) { return true; }, std::chrono::seconds(20))
        .has_value();
  }
  Result<TrashContents> load_trash() {
    return run<TrashContents>([&] { return session::load_trash(shared()); });
  }

  // A path on the server, in the test's folder.
  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }
  // The same path inside a lot's folder.
  fs::path in_lot(const std::string& lot, const fs::path& path) const {
    return trash_dir() / lot / path.relative_path();
  }
  fs::path trash_dir() const { return home_ / paths::TRASH_FOLDER; }
  fs::path manifest_path(const std::string& lot) const { return trash_dir() / (lot + ".json"); }
  std::optional<trash::Manifest> manifest_of(const std::string& lot) const {
    if (!fs::exists(manifest_path(lot))) return std::nullopt;
    return trash::read_manifest_text(TempDir::read(manifest_path(lot)));
  }

  // The setting that sends what gestures remove or replace to the trash.
  void server_trash(bool on) {
    auto store = shared()->store();
    auto saved = run<void>([&] {
      Settings settings = store->settings();
      settings.server_trash = on;
      return store->save_settings(settings);
    });
    ASSERT_TRUE(saved) << saved.error().fmt();
  }

  // A program of the account's ~/bin, found before the system's own until
  // the test ends.
  void tool(const std::string& name, const std::string& script) const {
    write(home_ / "bin" / name, script);
    fs::permissions(home_ / "bin" / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
  }

  // Files made on the server's disk directly, owned by the account.
  void write(const fs::path& path, const std::string& content) const {
    fs::create_directories(path.parent_path());
    TempDir::write(path, content);
    own(path.parent_path());
  }
  // The same in the test's folder.
  void put(const std::string& rest, const std::string& content) const {
    write(top_ / rest, content);
  }
  // Hands what the test made under the account's home to the account, from
  // `path` up to the home.
  void own(const fs::path& path) const {
    std::error_code ec;
    if (fs::is_directory(path, ec))
      for (const auto& e : fs::recursive_directory_iterator(path))
        ::lchown(e.path().c_str(), account_->uid, account_->gid);
    for (fs::path at = path; at != home_ && at.has_relative_path(); at = at.parent_path())
      ::lchown(at.c_str(), account_->uid, account_->gid);
  }
  // Every regular file under the folder, by its path, with its content.
  static std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[e.path().string()] = TempDir::read(e.path());
    return files;
  }
  // Every file in the lots of the trash, by the path it had on the server,
  // with its content: lot folders whose names are not in `except`.
  std::multimap<std::string, std::string> trashed_files(
      const std::vector<std::string>& except = {}) const {
    std::multimap<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(trash_dir(), ec)) return files;
    for (const auto& lot : fs::directory_iterator(trash_dir(), ec)) {
      const std::string name = lot.path().filename();
      if (!lot.is_directory() || std::find(except.begin(), except.end(), name) != except.end())
        continue;
      for (const auto& [path, content] : files_under(lot.path()))
        files.emplace(path.substr(lot.path().string().size()), content);
    }
    return files;
  }
  // The paths under the folder whose names are the house's own (copies and
  // moves under way, partial files): none once a gesture has ended.
  static std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> left;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return left;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.path().filename().string().find(".tsy-") != std::string::npos)
        left.push_back(e.path());
    return left;
  }
  // A tmpfs at the test's folder `rest`, owned by the account, unmounted at
  // the end: a second file system inside the home, as a site on its own
  // mount is. Null, with why, where none can be mounted.
  std::unique_ptr<Tmpfs> tmpfs(const std::string& rest, const std::string& size,
                               std::string& why) const {
    fs::create_directories(top_ / rest);
    own(top_ / rest);
    auto mounted = std::make_unique<Tmpfs>(top_ / rest, size, account_->uid, account_->gid);
    if (mounted->mounted()) return mounted;
    why = mounted->why();
    return nullptr;
  }

  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
  std::shared_ptr<asker::Asker> asker_;
  std::shared_ptr<Session> session_;
  std::string id_;
  std::uint16_t port_ = 0;
  const SshServer* via_ = nullptr;
  fs::path home_;
  fs::path top_;

  static inline const TestAccount* account_ = nullptr;
};

// In a test of a TrashBed: a tmpfs of `size` at the test's folder `rest`,
// held by `mounted` until the test ends; the test is skipped, saying why,
// where none can be mounted.
#define TESSALY_TMPFS_OR_SKIP(mounted, rest, size) \
  std::string mounted##_why;                       \
  auto mounted = tmpfs(rest, size, mounted##_why); \
  if (!mounted) GTEST_SKIP() << mounted##_why

// A bed whose session goes to a second sshd of the suite, one that holds the
// account to SFTP (ForceCommand internal-sftp): it runs no command.
template <class Bed>
class SftpOnly : public Bed {
 protected:
  static void SetUpTestSuite() {
    Bed::SetUpTestSuite();
    if (!Bed::server_) return;
    SshServerOptions options;
    options.extra_config = {"Match User " + Bed::account_->name, "  ForceCommand internal-sftp"};
    sftp_only_ = new SshServer(options);
  }
  static void TearDownTestSuite() {
    delete sftp_only_;
    sftp_only_ = nullptr;
    Bed::TearDownTestSuite();
  }
  void prepare(Connection&) override {
    Bed::via_ = sftp_only_;
    Bed::port_ = sftp_only_->port();
  }
  static inline SshServer* sftp_only_ = nullptr;
};

// The lot's refs of every item it lists.
inline std::vector<TrashRef> refs_of(const TrashLot& lot) {
  std::vector<TrashRef> refs;
  for (const auto& item : lot.items) refs.push_back({lot.name, item.path});
  return refs;
}

// The lot of that name in the contents, if listed.
inline const TrashLot* lot_named(const TrashContents& contents, const std::string& name) {
  for (const auto& lot : contents.lots)
    if (lot.name == name) return &lot;
  return nullptr;
}

}  // namespace tessaly::testing
