// A read-only connection sends nothing for a gesture that writes: the server
// runs every command and SFTP session of the account through a wrapper that
// logs them, and the SFTP server logs every change it is asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of the SFTP server's log that ask for a change on the server.
std::size_t changes_asked(const std::string& log) {
  std::size_t n = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const bool writes = (line.find("open \"") != std::string::npos &&
                         line.find("WRITE") != std::string::npos) ||
                        line.find("mkdir") != std::string::npos ||
                        line.find("rename") != std::string::npos ||
                        line.find("remove") != std::string::npos ||
                        line.find("rmdir") != std::string::npos ||
                        line.find("set \"") != std::string::npos;
    if (writes) ++n;
  }
  return n;
}

class ReadOnly : public ::testing::Test, protected testing::SessionBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    start_suite();
    account_ = &accounts_->create({.password = PASSWORD});
    logs_ = new testing::TempDir();
    fs::permissions(logs_->path(), fs::perms::all);
    const fs::path wrapper = logs_->path() / "wrapper";
    testing::TempDir::write(
        wrapper,
        "#!/bin/sh\n"
        "printf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >> '" + (logs_->path() / "commands").string() +
            "'\n"
            "case \"$SSH_ORIGINAL_COMMAND\" in\n"
            "  *sftp-server*|internal-sftp) exec /usr/lib/openssh/sftp-server -e -l INFO 2>> '" +
            (logs_->path() / "sftp").string() +
            "' ;;\n"
            "esac\n"
            "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    testing::SshServerOptions options;
    options.extra_config = {"Match User " + account_->name, "  ForceCommand " + wrapper.string()};
    logged_ = new testing::SshServer(std::move(options));
  }
  static void TearDownTestSuite() {
    delete logged_;
    logged_ = nullptr;
    delete logs_;
    end_suite();
  }
  void SetUp() override {
    if (!logged_) GTEST_SKIP() << "no test accounts on this machine";
    ASSERT_TRUE(open_core());
    Connection c = connection_for(*account_, "Read-only", logged_->port());
    c.read_only = true;
    auto stored = save_trusted(c, *logged_, logged_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt() << logged_->log();
    session_ = *window;
  }
  void TearDown() override {
    session_ = nullptr;
    core_ = nullptr;
  }

  static inline const testing::TestAccount* account_ = nullptr;
  static inline testing::TempDir* logs_ = nullptr;
  static inline testing::SshServer* logged_ = nullptr;
  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<Session> session_;
};

TEST_F(ReadOnly, AWriteGestureIsRefusedWithNothingSentAndNothingJournaled) {
  const Bytes home = session_->home();
  const std::string commands_before = read_all(logs_->path() / "commands");
  const std::size_t changes_before = changes_asked(read_all(logs_->path() / "sftp"));
  ASSERT_NE(commands_before.find("sftp-server"), std::string::npos)
      << "the wrapper saw no SFTP session: " << commands_before;
  ASSERT_NE(read_all(logs_->path() / "sftp").find("session opened"), std::string::npos)
      << "the SFTP server logs nothing";
  const std::string journal_before = core_->diagnostics();

  const Result<Domain> refused = fail(Problem::ReadOnly{});
  EXPECT_EQ(run<Domain>([&] { return session_->associate_domain(home, "https://example.com"); }),
            refused);
  EXPECT_EQ(run<Domain>([&] { return session_->repair_domain(home); }), refused);
  EXPECT_EQ(run<void>([&] { return session_->dissociate_domain(home); }),
            fail(Problem::ReadOnly{}));

  EXPECT_EQ(read_all(logs_->path() / "commands"), commands_before);
  EXPECT_EQ(changes_asked(read_all(logs_->path() / "sftp")), changes_before);
  EXPECT_EQ(core_->diagnostics(), journal_before);

  // What only reads still works on the same session.
  auto counted = run<DeletePlan>([&]() -> asio::awaitable<Result<DeletePlan>> {
    co_return co_await session_->count_empty(home, nullptr);
  });
  ASSERT_TRUE(counted);
  EXPECT_FALSE(counted->content_unknown);
}

TEST_F(ReadOnly, AnUploadQueuesNothingWhileADownloadIsQueued) {
  const Bytes home = session_->home();
  auto transfers = session_->transfers();
  EXPECT_TRUE(transfers->upload({logs_->path().string()}, home, Conflicts::Replace).empty());
  EXPECT_TRUE(transfers->snapshot().items.empty()) << "nothing was queued";
  const auto fetched = transfers->download({home}, logs_->path().string(), Conflicts::KeepBoth);
  EXPECT_EQ(fetched, (std::vector<std::uint64_t>{1})) << "a download does not change the server";
}

}  // namespace
}  // namespace tessaly
