// What a live session keeps by path following the app's own changes, what
// a window keeps in its connection, and the stopping of a long count,
// against a real sshd.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/core.h"
#include "api/edit_session.h"
#include "api/session.h"
#include "browse/browser.h"
#include "browse/folder_key.h"
#include "ssh/connection.h"
#include "domains/marker.h"
#include "runtime/cancellation.h"
#include "session/shared.h"
#include "session/transfers.h"
#include "domains/site_checks.h"
#include "platform/platform.h"
#include "store/sync_points.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The test process writes the folders itself, so they start out with its own owner. Until this
// hands them over, the account signed in through sshd could be denied the renames and rewrites the
// tests ask of it.
void chown_tree(const fs::path& top, const testing::TestAccount& account) {
  ::chown(top.c_str(), account.uid, account.gid);
  // The iterator does not follow links to folders, and lchown changes a link rather than what it
  // points to, so nothing outside the tree changes owner through a link inside it.
  for (const auto& entry : fs::recursive_directory_iterator(top))
    ::lchown(entry.path().c_str(), account.uid, account.gid);
}

// Whether a process named `name` of the account runs now. A process that
// has ended stays listed as a zombie until whoever adopted it reaps it,
// which a busy init may put off for seconds: zombies do not count.
bool runs(const testing::TestAccount& account, const std::string& name) {
  // The states listed after -r leave out Z, and so the zombies. The -x wants the whole name: a
  // script started through its #! line runs under its own file name, so the shell script du counts
  // as "du", not as "sh".
  const std::string command = "pgrep -r D,I,R,S,T,t -u " + std::to_string(account.uid) +
                              " -x " + name + " >/dev/null";
  // pgrep exits with 0 only when at least one process matched.
  return std::system(command.c_str()) == 0;
}

// The suite keeps two special accounts and a second server for all its tests; each test gets a
// core of its own. Tests go through open_on, which stores a connection and notes its id, and
// reopen, which opens one more window on that same connection.
class Following : public testing::SessionSuite {
 protected:
  static void SetUpTestSuite() {
    SessionSuite::SetUpTestSuite();
    // Without a server the pointers below stay null; SetUp then ends each test as skipped before
    // it can use them.
    if (!server_) return;
    // An account whose du never ends: its start file puts its own du first.
    slow_du_ = &accounts_->create(
        {.password = PASSWORD, .bashrc = "PATH=\"$HOME/bin:$PATH\"; export PATH\n"});
    const fs::path bin = slow_du_->home / "bin";
    fs::create_directories(bin);
    // The loop has no end of its own, so this du goes away only if something ends it. That is what
    // lets a test tell a count that was stopped from one that had simply finished.
    testing::TempDir::write(bin / "du", "#!/bin/sh\nwhile :; do sleep 1; done\n");
    fs::permissions(bin / "du", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    chown_tree(bin, *slow_du_);
    // An account held to SFTP by a server of its own: it runs no command.
    sftp_only_ = &accounts_->create({.password = PASSWORD});
    testing::SshServerOptions options;
    // The Match block binds only this account. ForceCommand puts the SFTP server in place of
    // whatever command a client asks for, so a search run as a command on the server cannot work
    // here and the session has to walk the folders.
    options.extra_config = {"Match User " + sftp_only_->name, "  ForceCommand internal-sftp"};
    sftp_server_ = new testing::SshServer(options);
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also holds for a suite that was skipped. The
    // server goes before the base suite's own ending.
    delete sftp_server_;
    sftp_server_ = nullptr;
    SessionSuite::TearDownTestSuite();
  }

  void SetUp() override {
    SessionSuite::SetUp();
    // A skip inside the base's SetUp returns only from that function, so it has to be asked for
    // here before a core is opened.
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
  }

  // A window on a new connection of the account, through `server`.
  std::shared_ptr<Session> open_on(const testing::TestAccount& account,
                                   const testing::SshServer& server) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name joins the test's name and the account's, so a test that opens windows for two
    // accounts stores two connections with different names. The host key is trusted at the port of
    // the server given, which need not be the suite's.
    auto stored = save_trusted(connection_for(account, info->name() + std::string(" ") +
                                                           account.name,
                                              server.port()),
                               server, server.port());
    // ASSERT_TRUE returns nothing and cannot stand in a function with a result: the failure is
    // noted here, and the caller stops on the null window.
    EXPECT_TRUE(stored) << stored.error().fmt();
    if (!stored) return nullptr;
    id_ = stored->id;
    return reopen();
  }
  // While another window of the connection is open, the new one joins its session; once that
  // session has ended, it starts a fresh one. Tests here rely on both.
  std::shared_ptr<Session> reopen() {
    auto window = open_window(id_, observer_);
    EXPECT_TRUE(window) << window.error().fmt();
    return window ? *window : nullptr;
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  // The connection open_on stored last. Tests also use it to read back what the session wrote into
  // the store.
  std::string id_;
  static inline const testing::TestAccount* slow_du_ = nullptr;
  static inline const testing::TestAccount* sftp_only_ = nullptr;
  static inline testing::SshServer* sftp_server_ = nullptr;
};

// Cancelling must end the command on the server too, not just the wait for it on this side.
TEST_F(Following, ACancelledFolderSizeLeavesNoCountRunningOnTheServer) {
  auto window = open_on(*slow_du_, *server_);
  ASSERT_TRUE(window);
  const std::string journal_before = core_->diagnostics();
  auto cancel = Cancellation::make();
  // The call blocks until the count completes, and this count does not complete by itself, so it
  // waits in a thread of its own while the test watches the server and cancels.
  auto counted = std::async(std::launch::async, [&] {
    return call<FolderSize>([&](api::Completion<FolderSize> done) {
      window->folder_size(window->home(), cancel, std::move(done));
    });
  });
  // The cancel has to wait until du is really running. Given earlier, it might stop the call
  // before any command was sent, and the check for a leftover process would pass without showing
  // anything.
  ASSERT_TRUE(testing::eventually([&] { return runs(*slow_du_, "du"); }, 10s))
      << "the count never started";
  cancel->cancel();
  auto size = counted.get();
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().is<Problem::Cancelled>()) << size.error().fmt();
  EXPECT_TRUE(testing::eventually([&] { return !runs(*slow_du_, "du"); }, 2s))
      << "du still runs on the server";
  EXPECT_EQ(core_->diagnostics(), journal_before) << "a cancelled count is not journalled";
}

TEST_F(Following, APathOrCommandHoldingANulByteIsRefusedBeforeTheServerIsAsked) {
  auto window = open_on(*account_, *server_);
  ASSERT_TRUE(window);
  // The explicit length of 7 keeps the bytes after the NUL; built from the bare literal, the path
  // would end at "/x". Code handing this path on as a C string would act on home/x, an item other
  // than the one named.
  const Bytes cut = window->home() + Bytes("/x\0/etc", 7);
  const Bytes search = Bytes(browse::SEARCH_KEY_PREFIX) + "1";
  const Bytes home = window->home();
  // A trash item whose lot, or whose path in its lot, would cut the path.
  const TrashRef bad_lot{std::string("2001-01-01_00-00-00_aaaa\0/..", 28), Bytes("/x")};
  const TrashRef bad_item{"2001-01-01_00-00-00_aaaa", cut};
  struct Case {
    const char* call;
    Result<void> outcome;
    std::string message;
  };
  // Drops the value and keeps the error, so calls with different result types fit in one table.
  auto as_void = [](const auto& result) -> Result<void> {
    if (result) return {};
    return fail(result.error());
  };
  // The calls are made while the array is being built, in the order of its rows, so all have ended
  // before the first check. Some go through run, which awaits the call, and others through call,
  // which passes a completion: both ways in must refuse.
  const Case cases[] = {
      {"info", as_void(run<ItemInfo>([&] { return window->info(cut); })),
       "the path holds a NUL byte"},
      {"folder_size", as_void(run<FolderSize>([&] { return window->folder_size(search, nullptr); })),
       "a search's results are not a folder"},
      {"rename", as_void(run<Bytes>([&] { return window->rename(cut, "other"); })),
       "the path holds a NUL byte"},
      {"copy_items", as_void(run<OperationReport>([&] {
         return window->copy_items({home}, cut, Conflicts::KeepBoth, nullptr);
       })),
       "the path holds a NUL byte"},
      {"move_items", as_void(call<OperationReport>([&](auto done) {
         window->move_items({cut}, home, Conflicts::Replace, nullptr, std::move(done));
       })),
       "the path holds a NUL byte"},
      {"delete_items", as_void(run<OperationReport>([&] {
         // One bad path refuses the whole list. The home stands before it, so a check made item by
         // item would reach the home first.
         return window->delete_items({home, cut}, nullptr);
       })),
       "the path holds a NUL byte"},
      {"empty", as_void(call<OperationReport>([&](auto done) {
         window->empty(search, true, false, nullptr, std::move(done));
       })),
       "a search's results are not a folder"},
      {"restore", as_void(run<OperationReport>([&] {
         return window->restore({bad_lot}, Conflicts::Replace, nullptr);
       })),
       "the path holds a NUL byte"},
      {"restore_into", as_void(run<OperationReport>([&] {
         return window->restore_into({bad_item}, home, Conflicts::Replace, nullptr);
       })),
       "the path holds a NUL byte"},
      {"restore_lot", as_void(run<OperationReport>([&] {
         return window->restore_lot(bad_lot.lot, nullptr);
       })),
       "the path holds a NUL byte"},
      {"forget", as_void(call<OperationReport>([&](auto done) {
         window->forget({bad_item}, nullptr, std::move(done));
       })),
       "the path holds a NUL byte"},
      {"set_rights", as_void(run<OperationReport>([&] {
         return window->set_rights({cut}, RightsChange{.mode = 0700}, nullptr);
       })),
       "the path holds a NUL byte"},
      {"compress", as_void(call<Compressed>([&](auto done) {
         window->compress({cut}, ArchiveFormat::Zip, nullptr, std::move(done));
       })),
       "the path holds a NUL byte"},
      {"plan_decompress", as_void(run<DecompressPlan>([&] {
         return window->plan_decompress(cut + ".zip", nullptr);
       })),
       "the path holds a NUL byte"},
      {"decompress", as_void(call<Decompressed>([&](auto done) {
         window->decompress(cut + ".zip", Conflicts::Skip, nullptr, std::move(done));
       })),
       "the path holds a NUL byte"},
      {"preview", as_void(run<std::string>([&] { return window->preview(cut, nullptr); })),
       "the path holds a NUL byte"},
      {"run_shell", as_void(run<ssh::ShellOutput>([&] {
         // This row goes past the window's methods to the connection itself, which has its own
         // check and its own message for commands.
         return window->shared()->live()->ssh->run_shell(Bytes("echo a\0; rm x", 14),
                                                         signals::CancelNode::make());
       })),
       "a command cannot hold a NUL byte"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.call;
    // Any other kind of problem gives null here. An answer from the server, such as a missing
    // file, would therefore fail the test: it would mean the path had been sent.
    auto* refused = c.outcome.error().as<Problem::Refused>();
    ASSERT_NE(refused, nullptr) << c.call << ": " << c.outcome.error().fmt();
    EXPECT_EQ(refused->message, c.message) << c.call;
  }
}

// Writes a marker folder in `folder` recording `recorded` for the site.
void mark(const fs::path& folder, const fs::path& recorded, const std::string& url) {
  const fs::path marker = folder / std::string(domains::MARKER);
  fs::create_directories(marker);
  testing::TempDir::write(marker / std::string(domains::CONFIG_FILE),
                          domains::config_xml(domains::config_path_text(recorded.string()), url));
}

// Gives a copy of the domain, which stays as it was while the session goes on changing its list;
// nullopt when no domain is known at exactly this folder.
std::optional<Domain> domain_at(const Session& window, const fs::path& folder) {
  for (const Domain& d : window.domains())
    if (d.folder == Bytes(folder.string())) return d;
  return std::nullopt;
}

TEST_F(Following, AMovedFolderTakesItsDomainsBookmarksPointsAndLastFolderAlong) {
  struct Case {
    const char* how;
    const testing::TestAccount* account;
    const testing::SshServer* server;
  };
  // The account held to SFTP cannot run a search on the server, so the same steps are gone through
  // for each way of finding the moved domains again.
  const Case cases[] = {
      {"find on the server", account_, server_},
      {"a walk over SFTP", sftp_only_, sftp_server_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const fs::path top = c.account->home / "moved";
    fs::remove_all(top);
    // Domains two and three levels under the folder that moves.
    mark(top / "w" / "a" / "b", top / "w" / "a" / "b", "https://b.example.org");
    mark(top / "w" / "a" / "b" / "c", top / "w" / "a" / "b" / "c", "https://c.example.org");
    testing::TempDir::write(top / "w" / "a" / "b" / "page.html", "v1");
    // Comes after the last file is written, since files made later would keep the test's owner,
    // and before the window opens as the account.
    chown_tree(top, *c.account);
    auto window = open_on(*c.account, *c.server);
    ASSERT_TRUE(window);
    const Bytes old_a = (top / "w" / "a").string();
    // The window met the first domain where it was.
    auto view = window->browser().folder(old_a);
    ASSERT_TRUE(testing::eventually([&] { return domain_at(*window, top / "w" / "a" / "b"); }))
        << "the listing never met the domain";

    std::vector<Bookmark> marks{Bookmark::make(old_a, "a")};
    ASSERT_TRUE(run<void>([&] { return window->set_bookmarks(marks); }));
    ASSERT_TRUE(run<void>([&] { return window->set_last_folder((top / "w" / "a" / "b").string()); }));
    fs::create_directories(dir_.path() / "local");
    auto point = run<sync_points::Saved>([&] {
      return sync_points::save(*core_->store(), id_, window->home(),
                               SyncPoint::make(old_a, (dir_.path() / "local").string()));
    });
    ASSERT_TRUE(point) << point.error().fmt();

    // An edit of a file two levels under the folder follows the move, and
    // later the removal.
    const fs::path edited = top / "w" / "a" / "b" / "page.html";
    auto opened = run<std::shared_ptr<EditSession>>(
        [&] { return window->edit(edited.string(), false, nullptr); });
    ASSERT_TRUE(opened) << opened.error().fmt();
    auto edit = *opened;

    // The folder renamed is the parent of everything noted so far, so each kept path has to change
    // in its middle: moved/w/a/b becomes moved/w2/a/b. The checks below do not wait, so the
    // following must be done by the time rename returns.
    auto renamed = run<Bytes>([&] { return window->rename((top / "w").string(), "w2"); });
    ASSERT_TRUE(renamed) << renamed.error().fmt();

    const fs::path moved_b = top / "w2" / "a" / "b";
    auto kept = domain_at(*window, moved_b);
    ASSERT_TRUE(kept) << "the domain under the moved folder was not found again";
    EXPECT_EQ(kept->state, DomainState::Ok);
    EXPECT_EQ(kept->url, "https://b.example.org");
    EXPECT_FALSE(domain_at(*window, top / "w" / "a" / "b"));
    EXPECT_FALSE(domain_at(*window, moved_b / "c")) << "three levels down is not looked at";
    // Its config.xml now records where it is.
    const std::string config = testing::TempDir::read(
        moved_b / std::string(domains::MARKER) / std::string(domains::CONFIG_FILE));
    EXPECT_NE(config.find(domains::config_path_text(moved_b.string())), std::string::npos)
        << config;

    auto stored = core_->connection(id_);
    ASSERT_TRUE(stored);
    const Bytes new_a = (top / "w2" / "a").string();
    // Still one bookmark: the path was changed in place, not added beside the old one.
    ASSERT_EQ(stored->bookmarks.size(), 1u);
    EXPECT_EQ(stored->bookmarks[0].path, new_a);
    EXPECT_EQ(stored->last_folder, Bytes(moved_b.string()));
    ASSERT_EQ(stored->sync_points.size(), 1u);
    EXPECT_EQ(stored->sync_points[0].server, new_a);
    EXPECT_EQ(view->path(), new_a);
    EXPECT_EQ(edit->status().path, Bytes((moved_b / "page.html").string()));

    // Removing the folder forgets the domain under it; an edit there is the
    // edits' to keep unsent, not the session's to delete.
    fs::remove_all(top / "w2" / "a");
    // The test removed the files behind the session's back, so the session learns of it only
    // through these changes.
    Changes removal;
    removal.removed.push_back(new_a);
    // run wants a coroutine that ends in a Result, so the call is wrapped in one that reports true
    // once the changes are applied.
    auto applied = run<bool>([&]() -> asio::awaitable<Result<bool>> {
      co_await window->apply_changes(removal);
      co_return true;
    });
    ASSERT_TRUE(applied);
    EXPECT_FALSE(domain_at(*window, moved_b));
    // Nothing of it was left unsent: it went with its files.
    EXPECT_TRUE(window->edits().empty());
    EXPECT_FALSE(fs::exists(edit->local_path()));
    // The edit, the view and the window are let go before the tree is removed and the next case
    // opens a window of its own.
    edit = nullptr;
    view = nullptr;
    window = nullptr;
    fs::remove_all(top);
  }
}

TEST_F(Following, BookmarksSavedWhileAnotherWindowSavesAPointKeepBoth) {
  auto first = open_on(*account_, *server_);
  ASSERT_TRUE(first);
  auto second = reopen();
  ASSERT_TRUE(second);
  const Bytes home = first->home();
  constexpr int ROUNDS = 8;
  // Round n stores a list of n bookmarks while another thread adds the nth sync point to the same
  // connection. If either save wrote back a copy read before the other's, one of the two would be
  // missing. After round 3 the store must hold mark0 to mark2 and three points.
  for (int round = 1; round <= ROUNDS; ++round) {
    std::vector<Bookmark> marks;
    for (int i = 0; i < round; ++i)
      marks.push_back(Bookmark::make(home + "/mark" + std::to_string(i), "mark"));
    fs::create_directories(dir_.path() / ("local" + std::to_string(round)));
    SyncPoint point = SyncPoint::make(home + "/point" + std::to_string(round),
                                      (dir_.path() / ("local" + std::to_string(round))).string());
    auto saving = std::async(std::launch::async, [&] {
      return run<sync_points::Saved>(
          [&] { return sync_points::save(*core_->store(), id_, home, point); });
    });
    auto marked = call<void>([&](api::Completion<void> done) {
      second->set_bookmarks(marks, std::move(done));
    });
    ASSERT_TRUE(marked) << marked.error().fmt();
    // Both saves have ended before the store is read.
    auto saved = saving.get();
    ASSERT_TRUE(saved) << saved.error().fmt();
    auto stored = core_->connection(id_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bookmarks, marks) << "round " << round;
    EXPECT_EQ(stored->sync_points.size(), static_cast<std::size_t>(round)) << "round " << round;
  }
  // Every window heard of the favourites.
  EXPECT_TRUE(testing::eventually([&] {
    // Only the last round stores eight bookmarks, so a connection with eight is the news of that
    // round.
    for (const Connection& c : observer_->connections())
      if (c.bookmarks.size() == ROUNDS) return true;
    return false;
  }));
}

TEST_F(Following, ASiteTheUserConfirmedIsCheckedAgainInALaterSession) {
  const fs::path top = own_folder(true);
  const fs::path site = top / "site";
  fs::create_directories(site);
  chown_tree(top, *account_);
  // The platform's list of requests is not cleared, so the count only grows. Each step compares it
  // with a count taken just before.
  auto asked = [this] {
    std::size_t n = 0;
    for (const auto& request : platform_->requests())
      n += request.url.starts_with("https://site.example.org");
    return n;
  };
  auto window = open_on(*account_, *server_);
  ASSERT_TRUE(window);
  auto tied = run<Domain>([&] { return window->associate_domain(site.string(), "https://site.example.org"); });
  ASSERT_TRUE(tied) << tied.error().fmt();
  ASSERT_TRUE(testing::eventually([&] { return asked() >= 1; })) << "the tied site was never asked";
  // The tie is kept in the stored connection, in the background.
  ASSERT_TRUE(testing::eventually([&] {
    auto stored = core_->connection(id_);
    return stored && stored->confirmed_sites.size() == 1 &&
           stored->confirmed_sites[0] == ConfirmedSite{site.string(), "https://site.example.org"};
  })) << "the confirmed site was not kept in the connection";

  // The queue's hook asks at once a site that has no answer on record (the
  // first ask got none), and leaves alone one that has.
  platform_->set_http([](const platform::HttpRequest& request,
                         std::shared_ptr<platform::HttpReply> reply) {
    reply->give(platform::HttpResponse{200, request.url, {}});
  });
  // A file inside the site, not the site's own folder: the hook must find the site that the path
  // lies in. The file is not made, only its path is passed.
  const std::vector<Bytes> arriving = {(site / "index.html").string()};
  const std::size_t unanswered = asked();
  session::check_unanswered_paths(window->shared(), arriving);
  ASSERT_TRUE(testing::eventually([&] {
    // Waits for the recorded answer as well as the request. With the request alone, the next call
    // might come before the answer was on record and ask again.
    return asked() > unanswered && window->shared()->site_checks()->answer(site.string());
  })) << "a site without an answer was not asked";
  const std::size_t answered = asked();
  session::check_unanswered_paths(window->shared(), arriving);
  // That nothing was asked can only be seen by giving a request time to appear.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(asked(), answered) << "a site with an answer on record was asked again";

  // A weak pointer sees the session end without holding it open. Were it still alive, reopen would
  // join it and the test would show nothing about a later session.
  std::weak_ptr<session::Shared> first_session = window->shared();
  window = nullptr;
  ASSERT_TRUE(testing::eventually([&] { return first_session.expired(); }))
      << "the first session never ended";
  const std::size_t before = asked();
  window = reopen();
  ASSERT_TRUE(window);
  // The later session meets the domain by listing its parent, and asks its
  // site for a first answer, as the user confirmed it before.
  auto view = window->browser().folder(top.string());
  EXPECT_TRUE(testing::eventually([&] { return asked() > before; }))
      << "the confirmed site was not checked in the later session";
}

}  // namespace
}  // namespace tessaly
