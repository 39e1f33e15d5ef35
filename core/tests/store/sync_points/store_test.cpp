/*
 * Runs the saving, removing and dating of sync points against a real store on a temporary folder.
 * The fixture writes connections.json and opens the store on it, and its helpers run each
 * coroutine to its end, so a test reads like plain calls. What a call returns is compared with
 * what the store then holds. Some tests also open the store again or compare the bytes of the
 * file, since a change must reach the disk and a refused one must not.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/sync_points.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "store/sync_points/own_home.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::MemoryPlatform;
using testing::TempDir;

SyncPoint stored_point(std::string id, Bytes server, std::string local) {
  SyncPoint p;
  p.id = std::move(id);
  p.server = std::move(server);
  p.local = std::move(local);
  return p;
}

// Host and user are the same throughout; the points keep the order they are given in, which the
// clash rules depend on.
Connection connection(std::string id, std::string name, std::vector<SyncPoint> points) {
  Connection c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.host = "example.org";
  c.user = "u";
  c.sync_points = std::move(points);
  return c;
}

Problem refusal(PointIssue issue, std::string path) {
  return Problem::SyncPointRefused{issue, std::move(path)};
}

// Tells whether a file was replaced or left alone when its bytes are the same. Gives 0 when the
// file can't be read.
ino_t inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SyncStore : public ::testing::Test {
 protected:
  // The folder must exist before the file is written into it, and www_ must have its run before
  // initial() copies it into c1. blog_ is left without a run, so c1 holds one point of each kind.
  SyncStore() {
    fs::create_directories(app_);
    www_.last_run = 5;
    www_.last_result = SyncResult{1, 2, 3, true};
    start(initial());
  }

  // c1 holds two points made by saves; c2 two that clash, as a hand-edited
  // file may hold them; c3 none.
  std::vector<Connection> initial() const {
    // In c2 the nested "shop" stands before "www", so a save to "/srv/www" meets a nested point
    // first and an equal one second.
    return {connection("c1", "Site", {www_, blog_}),
            connection("c2", "Edited",
                       {stored_point("shop", "/srv/www/shop", local("shop")),
                        stored_point("www", "/srv/www", local("www"))}),
            connection("c3", "Empty", {})};
  }

  // The store opened afresh on a file holding the list.
  void start(const std::vector<Connection>& list) {
    // The old store is let go before its file is overwritten.
    store_.reset();
    TempDir::write(file(), connections_json::write(list, store::FORMAT));
    open();
  }
  // Drops the store and reads the file again, so what a test sees afterwards comes from the disk.
  // It returns nothing because ASSERT_TRUE can only leave a void function; when it does, store_
  // stays empty.
  void open() {
    store_.reset();
    auto opened = testing::run_call<std::shared_ptr<Store>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Store>>> {
          co_return co_await Store::open(rt_, app_, dir_ / "Downloads", dir_ / ".ssh", platform_);
        });
    // There are two layers, what run_call hands back and the Result inside it. Both must hold
    // before the double dereference below.
    ASSERT_TRUE(opened && *opened);
    store_ = **opened;
  }

  // The lambda takes the arguments by reference, which holds because they live until run_call has
  // returned. value() takes off the outer layer, so a test sees the store's own result or problem.
  Result<sync_points::Saved> save(std::string id, Bytes home, SyncPoint p) {
    return testing::run_call<sync_points::Saved>(
               rt_,
               [&]() -> asio::awaitable<Result<sync_points::Saved>> {
                 co_return co_await sync_points::save(*store_, id, home, p);
               })
        .value();
  }
  Result<Connection> remove(std::string id, std::string point_id) {
    return testing::run_call<Connection>(rt_,
                                         [&]() -> asio::awaitable<Result<Connection>> {
                                           co_return co_await sync_points::remove(*store_, id,
                                                                                  point_id);
                                         })
        .value();
  }
  // No time is passed in: the date of the run is set by the code under test.
  Result<Connection> note_run(std::string id, std::string point_id, SyncResult result) {
    return testing::run_call<Connection>(rt_,
                                         [&]() -> asio::awaitable<Result<Connection>> {
                                           co_return co_await sync_points::note_run(
                                               *store_, id, point_id, result);
                                         })
        .value();
  }
  // Only builds the path. Nothing is created, so a test that needs the folder must make it.
  std::string local(std::string_view name) const { return (dir_ / "local" / name).string(); }
  fs::path file() const { return app_ / "connections.json"; }
  std::string written() const { return TempDir::read(file()); }
  // The id must be one the store holds, since the result is used without a check. The list is a
  // copy and stays as it was after later calls.
  std::vector<SyncPoint> points_of(std::string_view id) const {
    return store_->connection(id)->sync_points;
  }

  api::Runtime rt_;
  // Declared before app_, www_ and blog_, whose paths are built from it when they are initialised.
  TempDir dir_;
  const std::string home_ = testing::own_home();
  fs::path app_ = dir_ / "app";
  std::shared_ptr<MemoryPlatform> platform_ = std::make_shared<MemoryPlatform>();
  std::shared_ptr<Store> store_;
  SyncPoint www_ = stored_point("www", "/srv/www", local("www"));
  SyncPoint blog_ = stored_point("blog", "/srv/blog", local("blog"));
};

TEST_F(SyncStore, ANewPointIsTidiedDrawsAnIdAndComesLast) {
  struct Case {
    const char* what;
    std::string connection;
    Bytes home;
    SyncPoint given;
    SyncPoint stored;  // but its id
  };
  // Trailing slashes go from the server folder and outer white space from the local one. Runs of
  // white space in the label, the no-break space included, shrink to one space. Of the five
  // exclusions the two blank ones are dropped, and the doubled "cache/" is kept twice.
  SyncPoint messy = stored_point("", "/srv/new///", "  " + local("new") + " \t");
  messy.label = "  my   new\u00a0 site  ";
  messy.excluded = {" *.log ", "   ", "cache/", "", "\tcache/"};
  messy.keeps_deleted = true;
  messy.skips_preview = true;
  messy.last_run = 99;  // a save never dates a point
  messy.last_result = SyncResult{9, 9, 9, false};
  SyncPoint tidy = stored_point("", "/srv/new", local("new"));
  tidy.label = "my new site";
  tidy.excluded = {"*.log", "cache/", "cache/"};
  tidy.keeps_deleted = true;
  tidy.skips_preview = true;

  // An id counts only within the connection that is saved to. "zzz" belongs to no point and "shop"
  // to one of c2, so both saves to c1 make a new point with a newly drawn id.
  const Case cases[] = {
      {"messy, no id", "c1", "/home/u", messy, tidy},
      {"an id no point has", "c1", "/home/u",
       [&] {
         SyncPoint p = tidy;
         p.id = "zzz";
         return p;
       }(),
       tidy},
      {"the id of another connection's point", "c1", "",
       [&] {
         SyncPoint p = tidy;
         p.id = "shop";
         return p;
       }(),
       tidy},
      {"the root alone keeps its slash", "c3", "", stored_point("", "///", local("all")),
       stored_point("", "/", local("all"))},
      // Points of different connections are never compared.
      {"a folder another connection has", "c3", "/home/u", stored_point("", "/srv/www", local("w")),
       stored_point("", "/srv/www", local("w"))},
      // Kept in the form the checks compare: its last name is a folder's.
      {"dot steps go", "c3", "/home/u", stored_point("", "/srv/./old/../new/.", local("n")),
       stored_point("", "/srv/new", local("n"))},
      {"a parent step names the parent", "c3", "/home/u", stored_point("", "/srv/site/..", local("s")),
       stored_point("", "/srv", local("s"))},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh list; several save "/srv/new" to c1 and would clash with one
    // another.
    start(initial());
    auto before = points_of(c.connection);
    auto saved = save(c.connection, c.home, c.given);
    ASSERT_TRUE(saved) << c.what << ": " << saved.error().fmt();
    EXPECT_EQ(saved->point.id.size(), 36u) << c.what;
    // An id that matched no point is not kept.
    EXPECT_NE(saved->point.id, c.given.id) << c.what;
    // The new id can't be known beforehand, so it is taken from the result and all else is
    // compared with the table.
    SyncPoint want = c.stored;
    want.id = saved->point.id;
    EXPECT_EQ(saved->point, want) << c.what;
    before.push_back(want);
    EXPECT_EQ(points_of(c.connection), before) << c.what;
    EXPECT_EQ(saved->connection, *store_->connection(c.connection)) << c.what;
  }
  // What the last save gave is in the file.
  auto kept = *store_->connection("c3");
  // The copy above is taken first, because opening again drops the store it was read from.
  open();
  EXPECT_EQ(*store_->connection("c3"), kept);
}

// The order is: empty server, empty local, held home, wide local, unknown connection, clash. Many
// cases break two rules at once to fix which is reported; "nope" with "/" as local folder gives
// the wide folder, not the unknown connection.
TEST_F(SyncStore, ASaveRefusesInItsOrderAndChangesNothing) {
  struct Case {
    const char* what;
    std::string connection;
    Bytes home;
    Bytes server;
    std::string local;
    Problem problem;
  };
  const std::string site = local("site");
  const Problem no_local = Problem::Local{"", LocalIssue::Missing, "entity not found"};
  // The server folder is tidied before it is judged, so "/home/u/" is refused as "/home/u". The
  // local one only loses its outer white space, so its last slash is still in the refusal. An
  // ideographic space counts as white space too.
  const Case cases[] = {
      {"empty server before empty local", "c1", "/home/u", "", "", Problem::Missing{""}},
      {"empty server", "c1", "/home/u", "", site, Problem::Missing{""}},
      {"local of white space", "c1", "/home/u", "/srv/new", " \t\u3000", no_local},
      {"empty local before held home", "nope", "/home/u", "/", "", no_local},
      {"held home before wide local", "c1", "/home/u", "/", "/",
       refusal(PointIssue::HoldsHome, "/")},
      {"the home, slash given", "c1", "/home/u", "/home/u/", site,
       refusal(PointIssue::HoldsHome, "/home/u")},
      {"the folder of all homes", "c1", "/home/u", "/home", site,
       refusal(PointIssue::HoldsHome, "/home")},
      {"wide local", "c1", "/home/u", "/srv/new", "/", refusal(PointIssue::LocalTooWide, "/")},
      {"the user's own folder", "c1", "/home/u", "/srv/new", " " + home_ + "/ ",
       refusal(PointIssue::LocalTooWide, home_ + "/")},
      {"wide local before unknown connection", "nope", "/home/u", "/srv/new", "/",
       refusal(PointIssue::LocalTooWide, "/")},
      {"unknown connection before a clash", "nope", "/home/u", "/srv/www", site,
       Problem::ConnectionUnknown{"nope"}},
      {"same folder, slash given", "c1", "/home/u", "/srv/www/", site, Problem::Exists{"/srv/www"}},
      {"inside another", "c1", "/home/u", "/srv/www/shop", site,
       refusal(PointIssue::Nested, "/srv/www")},
      {"holds others, the first named", "c1", "/home/u", "/srv", site,
       refusal(PointIssue::Nested, "/srv/www")},
      {"the root, home unknown", "c1", "", "/", site, refusal(PointIssue::Nested, "/srv/www")},
      {"equal to one, nested with an earlier", "c2", "/home/u", "/srv/www", site,
       Problem::Exists{"/srv/www"}},
      {"same folder once normal", "c1", "/home/u", "/srv/www/.", site,
       Problem::Exists{"/srv/www"}},
      {"inside another once normal", "c1", "/home/u", "/srv/old/../www/x", site,
       refusal(PointIssue::Nested, "/srv/www")},
      {"the home once normal", "c1", "/home/u", "/home/u/www/..", site,
       refusal(PointIssue::HoldsHome, "/home/u")},
  };
  // Taken once before all the cases: a single refused save that changed the list or the file would
  // show at the end.
  const auto list = store_->connections();
  const std::string bytes = written();
  for (const Case& c : cases) {
    auto saved = save(c.connection, c.home, stored_point("", c.server, c.local));
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), c.problem) << c.what << ": " << saved.error().fmt();
  }
  EXPECT_EQ(store_->connections(), list);
  EXPECT_EQ(written(), bytes);
}

TEST_F(SyncStore, TheStoresRefusalComesAfterThePointsOwnTests) {
  store_.reset();
  // A file of format 2 still opens, but each change to it is refused as newer. Its list is empty,
  // and yet "c1" is not reported as unknown: the store refuses before the connection is looked up.
  TempDir::write(file(), "{\"format\": 2, \"connections\": []}");
  open();
  const Problem newer = Problem::StoreNewer{"connections.json"};
  // These two never get as far as the store's refusal, since the point is judged on its own first.
  EXPECT_EQ(save("c1", "/home/u", stored_point("", "", local("x"))).error(), Problem::Missing{""});
  EXPECT_EQ(save("c1", "/home/u", stored_point("", "/srv/x", "/")).error(),
            refusal(PointIssue::LocalTooWide, "/"));
  EXPECT_EQ(save("c1", "/home/u", stored_point("", "/srv/x", local("x"))).error(), newer);
  EXPECT_EQ(remove("c1", "www").error(), newer);
  EXPECT_EQ(note_run("c1", "www", SyncResult{}).error(), newer);
}

// A point is matched by its id, and the new values go into its old place in the list.
TEST_F(SyncStore, ASavedPointKeepsItsPlaceAndItsLastRun) {
  SyncPoint again = www_;
  again.server = "/srv/www/";  // its own folder: a point never clashes with itself
  again.label = "Web";
  // The run that comes with a save is ignored; the stored one, dated 5, must survive.
  again.last_run = 99;
  again.last_result = SyncResult{7, 7, 7, false};
  auto saved = save("c1", "/home/u", again);
  ASSERT_TRUE(saved) << saved.error().fmt();

  // Starting from www_ also expects the server folder without the slash it was saved with.
  SyncPoint want = www_;
  want.label = "Web";
  EXPECT_EQ(saved->point, want);
  EXPECT_EQ(points_of("c1"), (std::vector<SyncPoint>{want, blog_}));

  // A point moved to another folder stays in its place too.
  SyncPoint moved = blog_;
  // Only the folder changes. The id is the same, so this is a move and not a new point.
  moved.server = "/srv/blog2";
  ASSERT_TRUE(save("c1", "/home/u", moved));
  EXPECT_EQ(points_of("c1"), (std::vector<SyncPoint>{want, moved}));
  open();
  EXPECT_EQ(points_of("c1"), (std::vector<SyncPoint>{want, moved}));
}

TEST_F(SyncStore, RemovingTakesOutThePointAndTouchesNoFolder) {
  // Made for real, with a file in it, so that a removal reaching into the folder would show.
  fs::create_directories(local("www"));
  TempDir::write(local("www") + "/index.html", "site");

  auto removed = remove("c1", "www");
  ASSERT_TRUE(removed) << removed.error().fmt();
  EXPECT_EQ(removed->sync_points, std::vector<SyncPoint>{blog_});
  EXPECT_EQ(*removed, *store_->connection("c1"));
  EXPECT_TRUE(fs::exists(local("www") + "/index.html"));
  open();
  EXPECT_EQ(points_of("c1"), std::vector<SyncPoint>{blog_});
}

// Removing an id that no point has is no error: the connection comes back unchanged.
TEST_F(SyncStore, RemovingAnUnknownIdStillWritesTheFile) {
  const std::string bytes = written();
  // The bytes will be the same afterwards, so the inode is the only sign that the file was
  // written.
  const ino_t before = inode_of(file());
  auto removed = remove("c1", "nothing");
  ASSERT_TRUE(removed) << removed.error().fmt();
  EXPECT_EQ(removed->sync_points, (std::vector<SyncPoint>{www_, blog_}));
  EXPECT_EQ(written(), bytes);
  EXPECT_NE(inode_of(file()), before);  // replaced by a whole new file

  // An unknown connection is an error, unlike an unknown point.
  EXPECT_EQ(remove("nope", "www").error(), Problem::ConnectionUnknown{"nope"});
}

TEST_F(SyncStore, ANoteOfARunDatesThePointAndKeepsWhatItDid) {
  const SyncResult result{4, 5, 6, false};
  // The clock is read before and after the call, so the date is held between two bounds and the
  // test doesn't depend on the exact second.
  const std::int64_t before = store::now_seconds();
  auto noted = note_run("c1", "blog", result);
  const std::int64_t after = store::now_seconds();
  ASSERT_TRUE(noted) << noted.error().fmt();
  auto points = points_of("c1");
  // The size is asserted, not just expected, because the lines below index into the list; the same
  // goes for last_run before it is dereferenced.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], www_);
  ASSERT_TRUE(points[1].last_run);
  EXPECT_GE(*points[1].last_run, before);
  EXPECT_LE(*points[1].last_run, after);
  EXPECT_EQ(points[1].last_result, result);
  EXPECT_EQ(*noted, *store_->connection("c1"));

  // A point removed meanwhile: nothing changes.
  ASSERT_TRUE(remove("c1", "www"));
  const auto list = store_->connections();
  const std::string bytes = written();
  // Still a success: a run may end after its point was removed, and the note must not bring the
  // point back.
  EXPECT_TRUE(note_run("c1", "www", result));
  EXPECT_EQ(store_->connections(), list);
  EXPECT_EQ(written(), bytes);

  EXPECT_EQ(note_run("nope", "www", result).error(), Problem::ConnectionUnknown{"nope"});
}

}  // namespace
}  // namespace tessaly
