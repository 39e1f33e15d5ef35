// Preview copies against a real sshd whose SFTP server logs each request:
// a copy reused costs one STAT and no read, a file touched on the server is
// fetched again, a cancel stops the download, copies are the user's alone
// and the oldest are pruned, off the core's workers.
#include "operations/preview/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "operation_bed.h"
#include "runtime/cancellation.h"
#include "session/server_work.h"
#include "support/openers.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

class Previews : public testing::OperationBed {
 protected:
  static void SetUpTestSuite() {
    OperationBed::SetUpTestSuite();
    if (!server_) return;
    // The SFTP server's own log of each request, in a file of the account.
    log_ = new fs::path(account_->real_home / "sftp-requests.log");
    TempDir::write(*log_, "");
    ::chown(log_->c_str(), account_->uid, account_->gid);
    testing::SshServerOptions options;
    options.extra_config = {"Match User " + account_->name,
                            "  ForceCommand /usr/lib/openssh/sftp-server -e -l VERBOSE 2>>'" +
                                log_->string() + "'"};
    logged_ = new testing::SshServer(options);
  }
  static void TearDownTestSuite() {
    delete logged_;
    logged_ = nullptr;
    delete log_;
    log_ = nullptr;
    OperationBed::TearDownTestSuite();
  }
  void prepare(Connection&) override {
    via_ = logged_;
    port_ = logged_->port();
  }

  fs::path previews() const { return dir_.path() / "app" / "preview" / id_; }
  Result<std::string> preview(const Bytes& path, std::shared_ptr<Cancellation> cancel = nullptr) {
    return run<std::string>([&] { return session::preview(shared(), path, cancel); });
  }
  // The lines of the SFTP server's log that name the request on the path.
  static std::size_t logged(const std::string& request, const Bytes& path) {
    const std::string log = "\n" + TempDir::read(*log_);
    const std::string line = "\n" + request + " \"" + path + "\"";
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  // What the SFTP server read of the path, by its log's lines at each close.
  static std::uint64_t bytes_read(const Bytes& path) {
    const std::string log = TempDir::read(*log_);
    const std::string line = "close \"" + path + "\" bytes read ";
    std::uint64_t read = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      read += std::stoull(log.substr(at + line.size()));
    return read;
  }
  // Every request before now is in the log once the STAT of a path asked
  // for the purpose is.
  void settle_log() {
    const Bytes mark = at("mark-" + std::to_string(++marks_));
    (void)preview(mark);
    for (int i = 0; i < 100 && logged("stat name", mark) == 0; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(logged("stat name", mark), 1u) << TempDir::read(*log_);
  }
  static void set_mtime(const fs::path& path, std::time_t when) {
    struct utimbuf times {when, when};
    ::utime(path.c_str(), &times);
  }

  static inline testing::SshServer* logged_ = nullptr;
  static inline fs::path* log_ = nullptr;
  int marks_ = 0;
};

TEST_F(Previews, ACurrentCopyCostsOneStatAndATouchedFileIsFetchedAgain) {
  put("page.txt", "first");
  set_mtime(top_ / "page.txt", 1'700'000'000);
  const Bytes path = at("page.txt");

  auto first = preview(path);
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_EQ(TempDir::read(*first), "first");
  EXPECT_EQ(fs::path(*first).filename(), "page.txt");
  EXPECT_EQ(fs::path(*first).parent_path(), preview::copy_folder(previews(), path));
  // Only this user may read the copy, nor list where it lies.
  EXPECT_EQ(mode_of(*first), 0600u);
  for (fs::path folder = fs::path(*first).parent_path(); folder != dir_.path() / "app";
       folder = folder.parent_path())
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  settle_log();
  EXPECT_EQ(logged("stat name", path), 1u);
  EXPECT_EQ(logged("open", path), 1u);

  auto again = preview(path);
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(*again, *first);
  settle_log();
  EXPECT_EQ(logged("stat name", path), 2u);
  EXPECT_EQ(logged("open", path), 1u);

  // Touched on the server: same size, another time.
  put("page.txt", "other");
  set_mtime(top_ / "page.txt", 1'700'000'100);
  auto touched = preview(path);
  ASSERT_TRUE(touched) << touched.error().fmt();
  EXPECT_EQ(TempDir::read(*touched), "other");
  settle_log();
  EXPECT_EQ(logged("open", path), 2u);
}

TEST_F(Previews, ACancelDuringTheDownloadStopsItAndKeepsTheOlderCopy) {
  put("big.txt", "older");
  set_mtime(top_ / "big.txt", 1'700'000'000);
  const Bytes path = at("big.txt");
  auto older = preview(path);
  ASSERT_TRUE(older) << older.error().fmt();

  // A new version, as large as a preview goes.
  fs::resize_file(top_ / "big.txt", preview::PREVIEW_LIMIT);
  set_mtime(top_ / "big.txt", 1'700'000'100);
  auto cancel = Cancellation::make();
  auto downloading = std::async(std::launch::async, [&] { return preview(path, cancel); });
  // Cancelled once the server has opened the file for its download.
  for (int i = 0; i < 10'000 && logged("open", path) < 2; ++i) std::this_thread::sleep_for(1ms);
  cancel->cancel();
  auto cancelled = downloading.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), Problem(Problem::Cancelled{}));
  // The older copy stays, alone in its folder: nothing partial is left.
  EXPECT_EQ(TempDir::read(*older), "older");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(fs::path(*older).parent_path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"big.txt"});
  // The download stopped on the cancel, far from the file's end.
  settle_log();
  EXPECT_EQ(logged("open", path), 2u);
  EXPECT_LT(bytes_read(path), "older"s.size() + preview::PREVIEW_LIMIT / 2);
}

TEST_F(Previews, RefusalsAndPruning) {
  put("folder/inside", "");
  auto folder = preview(at("folder"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), Problem(Problem::Refused{at("folder"), "not a file"}));

  put("big", "");
  fs::resize_file(top_ / "big", preview::PREVIEW_LIMIT + 1);
  auto big = preview(at("big"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), Problem(Problem::TooLarge{preview::PREVIEW_LIMIT + 1}));

  // More files than the copies kept: the latest stay, the first went; the
  // preview folder is looked through on the blocking pool, never on a core
  // worker.
  const std::size_t files = preview::PREVIEW_KEPT + 8;
  std::vector<std::string> copies;
  std::unique_ptr<testing::OpenWatch> watch;
  for (std::size_t i = 0; i < files; ++i) {
    put("many/f" + std::to_string(i), std::to_string(i));
    auto copy = preview(at("many/f" + std::to_string(i)));
    ASSERT_TRUE(copy) << copy.error().fmt();
    copies.push_back(*copy);
    if (!watch) watch = std::make_unique<testing::OpenWatch>(previews());
  }
  const auto openers = watch->openers();
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(previews())) folders += entry.is_directory();
  EXPECT_EQ(folders, preview::PREVIEW_KEPT);
  EXPECT_TRUE(fs::exists(copies.back()));
  EXPECT_FALSE(fs::exists(copies.front()));
  if (watch->watching()) {
    EXPECT_FALSE(openers.empty());
    for (const auto& opener : openers) EXPECT_NE(opener, api::Runtime::WORKER_NAME);
  }
}

}  // namespace
}  // namespace tessaly
