/*
 * Puts the rules for a sync point to the test without opening a store: how wide a local folder may
 * be, whether the server folder holds the home, and which earlier point of the list a later one
 * clashes with. The last test runs them together on stored points, where their order decides which
 * refusal is given. Each test is a table of cases, and a refusal is compared whole, so the path it
 * names counts as much as its kind. The local folders are real ones in a temporary folder, because
 * a home may be reached through a link.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/sync_points.h"
#include "support/temp_dir.h"
#include "store/sync_points/own_home.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Label, exclusions and last run stay at their defaults.
SyncPoint point(std::string id, Bytes server, std::string local) {
  SyncPoint p;
  p.id = std::move(id);
  p.server = std::move(server);
  p.local = std::move(local);
  return p;
}

Problem refused(PointIssue issue, std::string path) {
  return Problem::SyncPointRefused{issue, std::move(path)};
}

// A home folder of this computer in a temporary folder, with a folder in it
// and a link to it beside it; and the home of the program's own user, which
// the checks that take no home judge by.
class LocalFolders : public ::testing::Test {
 protected:
  // Making "site" makes the home above it as well.
  LocalFolders() {
    fs::create_directories(home_ / "site");
    fs::create_directory_symlink(home_, link_);
  }

  // Must stay first: members are initialised in the order they are declared, and the two paths
  // below are built from this one.
  TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path link_ = dir_ / "link";
  std::string own_ = testing::own_home();
};

using TooWide = LocalFolders;

// The home is handed to the check as an argument, so no case touches the environment of the
// program.
TEST_F(TooWide, RootHomeAndWholeDisksAreTooWideWhatIsInsideThemIsNot) {
  struct Case {
    std::string home;  // HOME for the case
    std::string local;
    bool wide;
  };
  const std::string home = home_.string();
  const std::string link = link_.string();
  // How deep a disk lies depends on the mount folder. Under /Volumes and /mnt it is the first
  // name; under /media and /run/media a user's name comes first, so "/media/someone" is no disk
  // but "/media/someone/tessaly-disk" is. What lies inside a disk is allowed.
  const Case cases[] = {
      {home, "/", true},
      {home, "//", true},
      {home, "/.", true},
      {home, "", true},  // no folder at all counts as the root
      {home, home, true},
      {home, home + "/", true},
      {home, home + "//", true},
      {home, link, true},  // the home reached through a link
      {home, link + "/", true},
      {home + "/", home, true},  // HOME written with a trailing slash
      {link, home, true},        // HOME itself a link
      {home, home + "/site", false},
      {home, link + "/site", false},
      {home, home + "/missing", false},     // judged by its text
      {home, dir_.path().string(), false},  // what holds the home is no disk
      {home, "/Volumes/Backup", true},
      {home, "/Volumes/Backup/", true},
      {home, "/Volumes//Backup", true},
      {home, "/Volumes/Backup/site", false},
      {home, "/Volumes", false},
      {home, "/mnt/tessaly-disk", true},
      {home, "/mnt/tessaly-disk/site", false},
      {home, "/media/someone/tessaly-disk", true},
      {home, "/media/someone/tessaly-disk/site", false},
      {home, "/media/someone", false},
      {home, "/run/media/someone/tessaly-disk", true},
      {home, "/run/media/someone/tessaly-disk/site", false},
      {home, "/run/media/someone", false},
      {home, "/srv/mnt/tessaly-disk", false},  // only the system's own mount folders
      {home, "tessaly-missing/site", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_local_too_wide(c.local, c.home.c_str()), c.wide) << "HOME=" << c.home << " local=" << c.local;
  }
}

// An unset HOME and an empty one must behave alike: both fall back to the account's record.
TEST_F(TooWide, WithoutHomeTheAccountsFolderIsTheHome) {
  const passwd* account = ::getpwuid(::getuid());
  // Without a folder in the record there is nothing to compare with, so the test is skipped and
  // does not fail.
  if (!account || !account->pw_dir || !*account->pw_dir) GTEST_SKIP() << "no account record";
  const std::string own = account->pw_dir;
  // The cast gives both entries one type, which a braced list in a for loop needs.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_TRUE(sync_local_too_wide(own, home)) << (home ? "HOME empty" : "HOME unset");
    // The temporary home counts as a home only when it is named as one.
    EXPECT_FALSE(sync_local_too_wide(home_.string(), home));
  }
  // HOME, when set, wins over the account's record.
  if (own.find_first_not_of('/') != std::string::npos) {
    // An account folder made of slashes alone is left out by the condition above: the root is too
    // wide whatever HOME says.
    EXPECT_FALSE(sync_local_too_wide(own, home_.c_str()));
  }
  // Without a home given, HOME names it.
  EXPECT_TRUE(sync_local_too_wide(testing::own_home()));
}

// The last case breaks both rules at once, and the held home is the one reported. The home in the
// table is the one on the server; the local folder is judged by the program's own user, hence
// own_.
TEST_F(LocalFolders, CheckRefusesAHeldHomeBeforeAWideLocalFolder) {
  struct Case {
    Bytes server;
    Bytes home;
    std::string local;
    std::optional<Problem> problem;
  };
  // A local folder that passes, so that in the cases using it the server folder alone decides.
  const std::string site = (home_ / "site").string();
  // Folders are compared by whole names after dot steps are resolved: "/home/u/www/.." is the home
  // itself, while "/home/user" only begins with the same letters. The refusal still names the path
  // as it was given, its last slash included. The byte FF is read as Latin-1 and named as ÿ.
  const Case cases[] = {
      {"/", "/home/u", site, refused(PointIssue::HoldsHome, "/")},
      {"/home", "/home/u", site, refused(PointIssue::HoldsHome, "/home")},
      {"/home/u", "/home/u", site, refused(PointIssue::HoldsHome, "/home/u")},
      {"/home/u/", "/home/u", site, refused(PointIssue::HoldsHome, "/home/u/")},
      {"/home/u/www/..", "/home/u", site, refused(PointIssue::HoldsHome, "/home/u/www/..")},
      {".", "/home/u", site, refused(PointIssue::HoldsHome, ".")},
      {"/home/u/www", "/home/u", site, std::nullopt},
      {"www", "/home/u", site, std::nullopt},  // read from the home
      {"/home/user", "/home/u", site, std::nullopt},
      {"/", "", site, std::nullopt},  // home unknown: the test is skipped
      // Bytes that are not UTF-8 are named as readable text.
      {"/\xff", "/\xff/u", site, refused(PointIssue::HoldsHome, "/\xc3\xbf")},
      {"/home/u/www", "/home/u", "/", refused(PointIssue::LocalTooWide, "/")},
      {"/home/u/www", "/home/u", own_, refused(PointIssue::LocalTooWide, own_)},
      {"/home", "/home/u", "/", refused(PointIssue::HoldsHome, "/home")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_points::check(point("p", c.server, c.local), c.home), c.problem)
        << c.server << " home " << c.home << " local " << c.local;
  }
}

// The order of the list decides: a point is compared with those before it, so in a clashing pair
// the first passes and the second is refused.
TEST(ConflictWithEarlier, TheFirstPointWinsALaterClashingOneIsRefused) {
  struct Case {
    const char* what;
    std::vector<Bytes> servers;  // points p0, p1, ... in list order
    const char* asked;
    std::optional<Problem> problem;
  };
  // The two refusals name different points. An equal folder gives the asked point's own text,
  // "/srv/www/" in the second case; a nested one gives the earlier point's text. An equal folder
  // is reported even when a nested one stands before it. No home is known here, so "www" and
  // "/home/u/www" don't clash.
  const Case cases[] = {
      {"equal", {"/srv/www", "/srv/www"}, "p1", Problem::Exists{"/srv/www"}},
      {"equal but a slash", {"/srv/www", "/srv/www/"}, "p1", Problem::Exists{"/srv/www/"}},
      {"inside an earlier one",
       {"/srv/www", "/srv/www/shop"},
       "p1",
       refused(PointIssue::Nested, "/srv/www")},
      {"holding an earlier one",
       {"/srv/www/shop", "/srv/www"},
       "p1",
       refused(PointIssue::Nested, "/srv/www/shop")},
      {"root holds all", {"/srv/www", "/"}, "p1", refused(PointIssue::Nested, "/srv/www")},
      {"relative ones", {"www", "www/shop"}, "p1", refused(PointIssue::Nested, "www")},
      {"equal wins over an earlier nested one",
       {"/srv/www/shop", "/srv/www", "/srv/www"},
       "p2",
       Problem::Exists{"/srv/www"}},
      {"the first nested one is named",
       {"/srv/www/a", "/srv/www/b", "/srv/www"},
       "p2",
       refused(PointIssue::Nested, "/srv/www/a")},
      {"first point", {"/srv/www", "/srv/www/shop", "/srv/www"}, "p0", std::nullopt},
      {"unrelated", {"/srv/www", "/srv/blog"}, "p1", std::nullopt},
      {"a name that only begins alike", {"/srv/www", "/srv/www2"}, "p1", std::nullopt},
      {"relative and absolute as stored", {"/home/u/www", "www"}, "p1", std::nullopt},
      {"a later clash is not earlier", {"/srv/www", "/srv/blog", "/srv/www"}, "p1", std::nullopt},
      {"unknown id", {"/srv/www", "/srv/www"}, "p9", std::nullopt},
      // Compared in their normal form, as a hand-edited file may hold them.
      {"equal once normal", {"/home/u/www", "/home/u/www/."}, "p1",
       Problem::Exists{"/home/u/www/."}},
      {"nested once normal", {"/home/u/old/../www", "/home/u/www/x"}, "p1",
       refused(PointIssue::Nested, "/home/u/old/../www")},
      {"a parent step leads out", {"/home/u/www/..", "/home/u/blog"}, "p1",
       refused(PointIssue::Nested, "/home/u/www/..")},
      {"alike only as bytes", {"/home/u/www/../blog", "/home/u/www/x"}, "p1", std::nullopt},
  };
  for (const Case& c : cases) {
    Connection connection;
    // The ids follow the positions, p0 first, so a case can ask for a point by its place in the
    // list.
    for (std::size_t i = 0; i < c.servers.size(); ++i) {
      connection.sync_points.push_back(point("p" + std::to_string(i), c.servers[i], "/l"));
    }
    EXPECT_EQ(sync_points::conflict_with_earlier(connection, c.asked), c.problem) << c.what;
  }
}

// The point is looked up by its id first, then judged by its own folders, and only then against
// the points before it.
TEST_F(LocalFolders, AStoredPointIsRefusedByTheRulesOfASave) {
  const std::string site = (home_ / "site").string();
  Connection connection;
  // The order matters: "www" comes first, so "shop" inside it is refused while "www" passes.
  // Several points share one local folder, and "www" and "other" still pass: only server folders
  // are compared.
  connection.sync_points = {
      point("www", "/home/u/www", site),
      point("other", "/srv/other", site),
      point("shop", "/home/u/www/shop", site),
      point("root", "/", site),
      point("no-server", "", site),
      point("no-local", "/home/u/blog", " \t"),
      point("wide", "/home/u/docs", own_),
  };
  struct Case {
    const char* id;
    Bytes home;
    Result<SyncPoint> result;
  };
  // The path is empty because the stored " \t" is nothing but white space.
  const Problem no_local = Problem::Local{"", LocalIssue::Missing, "entity not found"};
  // "root" is asked twice. With the home known it is refused for holding it; with an empty home
  // that test is skipped, and the clash with "www" comes out.
  const Case cases[] = {
      {"www", "/home/u", connection.sync_points[0]},
      {"other", "/home/u", connection.sync_points[1]},
      {"missing", "/home/u", fail(Problem::Missing{"missing"})},
      {"shop", "/home/u", fail(refused(PointIssue::Nested, "/home/u/www"))},
      // Held home comes before the clash with www.
      {"root", "/home/u", fail(refused(PointIssue::HoldsHome, "/"))},
      {"root", "", fail(refused(PointIssue::Nested, "/home/u/www"))},
      {"no-server", "", fail(Problem::Missing{""})},
      {"no-local", "/home/u", fail(no_local)},
      {"wide", "/home/u", fail(refused(PointIssue::LocalTooWide, own_))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_points::check_stored(connection, c.id, c.home), c.result)
        << c.id << " home " << c.home;
  }
}

}  // namespace
}  // namespace tessaly
