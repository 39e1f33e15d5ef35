// A read-only connection sends nothing for a gesture that writes: the server
// runs every command and SFTP session of the account through a wrapper that
// logs them, and the SFTP server logs every change it is asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "paths/paths.h"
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
    id_ = stored->id;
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
  std::string id_;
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
  const Bytes archive = paths::join(home, "site.zip");
  EXPECT_EQ(run<Compressed>([&] {
              return session_->compress({paths::join(home, ".profile")}, ArchiveFormat::TarGz,
                                        nullptr);
            }),
            Result<Compressed>(fail(Problem::ReadOnly{})));
  EXPECT_EQ(call<Compressed>([&](api::Completion<Compressed> done) {
              session_->compress({home}, ArchiveFormat::Zip, nullptr, std::move(done));
            }),
            Result<Compressed>(fail(Problem::ReadOnly{})));
  EXPECT_EQ(run<Decompressed>(
                [&] { return session_->decompress(archive, Conflicts::Replace, nullptr); }),
            Result<Decompressed>(fail(Problem::ReadOnly{})));
  EXPECT_EQ(call<Decompressed>([&](api::Completion<Decompressed> done) {
              session_->decompress(archive, Conflicts::KeepBoth, nullptr, std::move(done));
            }),
            Result<Decompressed>(fail(Problem::ReadOnly{})));

  EXPECT_EQ(read_all(logs_->path() / "commands"), commands_before);
  EXPECT_EQ(changes_asked(read_all(logs_->path() / "sftp")), changes_before);
  EXPECT_EQ(core_->diagnostics(), journal_before);

  // What only reads still works on the same session.
  auto counted = run<DeletePlan>([&]() -> asio::awaitable<Result<DeletePlan>> {
    co_return co_await session_->count_empty(home, nullptr);
  });
  ASSERT_TRUE(counted);
  EXPECT_FALSE(counted->content_unknown);
  // The plan of an archive opens nothing: it is not refused.
  testing::TempDir::write(account_->home / "site.txt", "a page of the site");
  const std::string zip = "cd '" + account_->home.string() + "' && zip -q site.zip site.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  fs::remove(account_->home / "site.txt");
  auto planned = run<DecompressPlan>([&] { return session_->plan_decompress(archive, nullptr); });
  fs::remove(account_->home / "site.zip");
  ASSERT_TRUE(planned) << planned.error().fmt();
  EXPECT_GT(planned->bytes, 0u);
}

TEST_F(ReadOnly, PlacingDeletingEmptyingAndTrashGesturesSendNothing) {
  using namespace std::chrono_literals;
  // The session's first reading of the trash is over: what follows is the
  // gestures' alone.
  ASSERT_TRUE(observer_->wait_for_trash([](const TrashContents&) { return true; }, 20s));
  const Bytes home = session_->home();
  const std::string commands_before = read_all(logs_->path() / "commands");
  const std::size_t changes_before = changes_asked(read_all(logs_->path() / "sftp"));
  const std::string journal_before = core_->diagnostics();

  const std::vector<Bytes> paths = {paths::join(home, ".profile")};
  const Bytes folder = paths::join(home, "www");
  const std::vector<TrashRef> refs = {{"2001-01-01_00-00-00_aaaa", paths[0]}};
  using Report = Result<OperationReport>;
  const std::function<asio::awaitable<Report>()> gestures[] = {
      [&] { return session_->copy_items(paths, folder, Conflicts::KeepBoth, nullptr); },
      [&] { return session_->move_items(paths, folder, Conflicts::Replace, nullptr); },
      [&] { return session_->delete_items(paths, nullptr); },
      [&] { return session_->delete_items({}, nullptr); },
      [&] { return session_->delete_items_large(paths, nullptr); },
      [&] { return session_->delete_now(paths, nullptr); },
      [&] { return session_->empty(folder, true, false, nullptr); },
      [&] { return session_->empty_folder(folder, nullptr); },
      [&] { return session_->empty_folder_as(folder, false, nullptr); },
      [&] { return session_->restore(refs, Conflicts::Replace, nullptr); },
      [&] { return session_->restore_into(refs, folder, Conflicts::Replace, nullptr); },
      [&] { return session_->restore_lot(refs[0].lot, nullptr); },
      [&] { return session_->forget(refs, nullptr); },
      [&] { return session_->empty_trash(nullptr); },
      [&] { return session_->set_rights(paths, RightsChange{.mode = 0600}, nullptr); },
      [&] { return session_->set_rights({folder}, RightsChange{.web = true}, nullptr); },
  };
  for (std::size_t i = 0; i < std::size(gestures); ++i)
    EXPECT_EQ(run<OperationReport>(gestures[i]), Report(fail(Problem::ReadOnly{}))) << i;
  auto completed = call<OperationReport>(
      [&](auto done) { session_->empty_trash(nullptr, std::move(done)); });
  EXPECT_EQ(completed, Report(fail(Problem::ReadOnly{})));
  auto rights = call<OperationReport>([&](auto done) {
    session_->set_rights(paths, RightsChange{.mode = 0644}, nullptr, std::move(done));
  });
  EXPECT_EQ(rights, Report(fail(Problem::ReadOnly{})));

  EXPECT_EQ(read_all(logs_->path() / "commands"), commands_before);
  EXPECT_EQ(changes_asked(read_all(logs_->path() / "sftp")), changes_before);
  EXPECT_EQ(core_->diagnostics(), journal_before);

  // Reading the trash changes nothing: it is not refused.
  auto loaded = run<TrashContents>([&] { return session_->load_trash(); });
  ASSERT_TRUE(loaded) << loaded.error().fmt();
  EXPECT_EQ(session_->trash(), *loaded);
}

// The purge of a new session deletes old lots for good; a read-only
// connection only reads them.
TEST_F(ReadOnly, TheOpeningPurgeDeletesNoLot) {
  using namespace std::chrono_literals;
  const fs::path trash = account_->home / paths::TRASH_FOLDER;
  const std::string lot = "2001-01-01_00-00-00_aaaa";
  const fs::path lot_file = trash / lot / "home/old.txt";
  fs::create_directories(lot_file.parent_path());
  testing::TempDir::write(lot_file, "old");
  for (const fs::path& p : {trash, trash / lot, trash / lot / "home", lot_file})
    ASSERT_EQ(::lchown(p.c_str(), account_->uid, account_->gid), 0) << p;

  // A new server session, whose purge finds the lot long past its days.
  session_->close();
  session_ = nullptr;
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto window = open_window(id_, observer);
  ASSERT_TRUE(window) << window.error().fmt();
  session_ = *window;
  auto heard = observer->wait_for_trash([](const TrashContents&) { return true; }, 20s);
  ASSERT_TRUE(heard);
  ASSERT_EQ(heard->lots.size(), 1u);
  EXPECT_EQ(heard->lots[0].name, lot);
  EXPECT_EQ(testing::TempDir::read(lot_file), "old");
  fs::remove_all(trash);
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
