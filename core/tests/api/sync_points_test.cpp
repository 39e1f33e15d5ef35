// Synchronisation points through a window's session against a real sshd:
// saving and removing tell every window of the session, a refused save is
// journaled and tells nobody, server folders are compared in their normal
// form, and a WordPress folder gets its exclusions whatever its
// "wp-config.php" is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/session.h"
#include "api/two_windows.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

// Two windows, session_ and other_, stand on one session, each with its own observer. A point
// saved or removed through one has to show in the other's list and reach both observers, while a
// refused save must change neither. The server paths of the first test are only compared as text
// and never made on disk; the second test builds real folders, because there the server has to
// look into them.
class SessionSyncPoints : public testing::TwoWindows {
 protected:
  // A fatal failure inside open_two only returns from open_two, so it is wrapped to stop the
  // set-up here as well. The core has to be open before the windows.
  void SetUp() override {
    TwoWindows::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    ASSERT_NO_FATAL_FAILURE(open_two("Points", server_->port()));
  }

  // Every point gets the same local folder, so the server folder alone decides whether a save is
  // refused.
  SyncPoint point(Bytes server) const {
    SyncPoint p;
    p.server = std::move(server);
    p.local = (dir_ / "site").string();
    return p;
  }
  Result<SyncPoint> save(SyncPoint p) {
    return run<SyncPoint>([&] { return session_->save_sync_point(p); });
  }
  // Whether both windows have heard a connection whose points are `servers`.
  bool both_heard(const std::vector<Bytes>& servers) {
    // Looks through everything an observer has heard, not just the latest, and needs the whole
    // list of points in order. It waits, as the news may arrive after the call has returned.
    auto heard = [&](const testing::RecordingObserver& observer) {
      for (const Connection& c : observer.connections()) {
        std::vector<Bytes> got;
        for (const SyncPoint& p : c.sync_points) got.push_back(p.server);
        if (got == servers) return true;
      }
      return false;
    };
    return eventually([&] { return heard(*observer_) && heard(*other_observer_); });
  }
};

TEST_F(SessionSyncPoints, FoldersAreComparedInTheirNormalFormAndEveryWindowIsTold) {
  auto www = save(point("/home/u/www/"));
  ASSERT_TRUE(www) << www.error().fmt();
  EXPECT_EQ(www->server, "/home/u/www");
  EXPECT_TRUE(both_heard({"/home/u/www"}));
  EXPECT_EQ(other_->sync_points(), std::vector<SyncPoint>{*www}) << "one list for every window";

  struct Case {
    Bytes server;
    Problem problem;
  };
  // The problem names the point already kept, whether the new folder lies inside it
  // (/home/u/www/x) or around it (/home/u).
  const Problem nested = Problem::SyncPointRefused{PointIssue::Nested, "/home/u/www"};
  // Each path is brought to its normal form before it is compared: /home/u/old/../www becomes
  // /home/u/www, which is taken, and with /x after it the result lies inside that point.
  const Case refused[] = {
      {"/home/u/www/x", nested},
      {"/home/u/old/../www", Problem::Exists{"/home/u/www"}},
      {"/home/u/old/../www/x", nested},
      {"/home/u/www/.", Problem::Exists{"/home/u/www"}},
      {"/home/u//www", Problem::Exists{"/home/u/www"}},
      {"/home/u/www/x/..", Problem::Exists{"/home/u/www"}},
      {"/home/u", nested},
  };
  const std::string journal_before = core_->diagnostics();
  const std::size_t heard_before = observer_->connections().size();
  for (const Case& c : refused) {
    auto saved = save(point(c.server));
    ASSERT_FALSE(saved) << c.server;
    EXPECT_EQ(saved.error(), c.problem) << c.server << ": " << saved.error().fmt();
  }
  EXPECT_NE(core_->diagnostics(), journal_before) << "a refused save is journaled";
  EXPECT_EQ(observer_->connections().size(), heard_before) << "and tells nobody";
  EXPECT_EQ(session_->sync_points(), std::vector<SyncPoint>{*www});

  // A parent step leads where it leads: the folder kept is named after the
  // folder it reaches, never "..".
  auto blog = save(point("/home/u/blog/x/.."));
  ASSERT_TRUE(blog) << blog.error().fmt();
  EXPECT_EQ(blog->server, "/home/u/blog");
  EXPECT_EQ(blog->folder_name(), "blog");

  // Removed through the window that did not save it. The list with blog alone was never heard
  // before, so both_heard cannot be satisfied by older news.
  auto removed = run<void>([&] { return other_->remove_sync_point(www->id); });
  ASSERT_TRUE(removed) << removed.error().fmt();
  EXPECT_TRUE(both_heard({"/home/u/blog"}));
  auto again = run<void>([&] { return other_->remove_sync_point(www->id); });
  EXPECT_TRUE(again) << "an id no point has is no failure";
  EXPECT_TRUE(session_->sync_pending().empty()) << "no point was looked at";
}

TEST_F(SessionSyncPoints, AWordPressFolderIsOfferedItsExclusionsWhateverItsConfigIs) {
  const fs::path top = own_folder();
  const std::vector<std::string> wordpress = {"/wp-content/uploads/", "/wp-content/cache/"};
  fs::create_directories(top / "file");
  testing::TempDir::write(top / "file" / "wp-config.php", "<?php");
  fs::create_directories(top / "folder" / "wp-config.php");
  fs::create_directories(top / "link");
  // The target does not exist, so a check that followed the link would find nothing; the name
  // standing in the folder is enough.
  fs::create_symlink("/nowhere/wp-config.php", top / "link" / "wp-config.php");
  fs::create_directories(top / "plain");
  testing::TempDir::write(top / "plain" / "index.php", "<?php");
  struct Case {
    const char* folder;
    bool offered;
  };
  const Case cases[] = {{"file", true}, {"folder", true}, {"link", true}, {"plain", false}};
  for (const Case& c : cases) {
    const Bytes folder = (top / c.folder).string();
    // Two layers: the outer result says whether the server could be asked, the inner optional
    // whether there is anything to offer. A plain folder is a success with nothing inside.
    auto suggested = run<std::optional<SuggestedExclusions>>(
        [&] { return session_->suggested_exclusions(folder); });
    ASSERT_TRUE(suggested) << c.folder << ": " << suggested.error().fmt();
    if (c.offered) {
      ASSERT_TRUE(*suggested) << c.folder;
      EXPECT_EQ(**suggested, (SuggestedExclusions{SiteSoftware::WordPress, wordpress}))
          << c.folder;
    } else {
      EXPECT_FALSE(*suggested) << c.folder;
    }
  }
}

}  // namespace
}  // namespace tessaly
