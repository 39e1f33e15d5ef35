/*
 * Checks how server paths move from one leading folder to another: first a single path through
 * PwdForm, then a whole Connection, and last through the store. The calls on a record answer
 * whether anything changed, and rebase_connection gives an empty optional when nothing did.
 * under_pwd supplies the shared record, with its server paths under /home/u except for
 * last_folder, which must come through untouched. The store tests clear its id before saving and
 * go on with the id that the save returns.
 */
#include "store/pwd_form.h"

#include <gtest/gtest.h>

#include "store/connection_rules.h"
#include "store/store_fixture.h"

namespace tessaly {
namespace {

// The prefix must end at a component: /home/u/www becomes /home2/u/www, while /home/user2/x stays
// although it begins with the same bytes. A path already under the real folder is left alone even
// when pwd is the root, so /data/y does not become /data/data/y. An empty real folder changes
// nothing.
TEST(PwdForm, MovesPathsFromThePwdFormToTheRealForm) {
  struct Case {
    Bytes real, pwd, path, expected;
  } cases[] = {
      {"/home2/u", "/home/u", "/home/u/www", "/home2/u/www"},
      {"/home2/u", "/home/u", "/home/u", "/home2/u"},
      {"/home2/u", "/home/u", "/home/u/", "/home2/u"},
      {"/home2/u", "/home/u", "/home/user2/x", "/home/user2/x"},
      {"/home2/u", "/home/u", "/srv/x", "/srv/x"},
      {"/home2/u", "/home/u", "/home2/u/x", "/home2/u/x"},
      {"/", "/home/u", "/home/u/x", "/home/u/x"},  // everything lies under the root
      {"/data", "/", "/x", "/data/x"},
      {"/data", "/", "/", "/data"},
      {"/data", "/", "/data/y", "/data/y"},
      {"/same", "/same", "/same/x", "/same/x"},
      {"", "/home/u", "/home/u/x", "/home/u/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((PwdForm{c.real, c.pwd}.real_of(c.path)), c.expected)
        << c.real << " / " << c.pwd << " : " << c.path;
  }
}

Connection under_pwd() {
  Connection c;
  c.id = "c1";
  c.name = "Site";
  c.host = "example.com";
  c.user = "u";
  c.start_folder = "/home/u/site";
  c.last_folder = "/elsewhere";
  c.bookmarks = {Bookmark::make("/home/u/a", "a"), Bookmark::make("/home/u/b", "b"),
                 Bookmark::make("/home/u/c", "c")};
  c.sync_points = {SyncPoint::make("/home/u/site", "/home/me/site")};
  c.confirmed_sites = {{"/home/u/site/www", "https://example.org"}};
  return c;
}

TEST(RealPaths, RewritesEveryServerPathAndNoLocalOne) {
  Connection c = under_pwd();
  // True means that at least one path was rewritten.
  EXPECT_TRUE(connections::real_paths(c, {"/data/u", "/home/u"}));
  EXPECT_EQ(c.start_folder, Bytes("/data/u/site"));
  EXPECT_EQ(c.last_folder, Bytes("/elsewhere"));
  EXPECT_EQ(c.bookmarks[2].path, "/data/u/c");
  EXPECT_EQ(c.sync_points[0].server, "/data/u/site");
  EXPECT_EQ(c.sync_points[0].local, "/home/me/site");
  EXPECT_EQ(c.confirmed_sites[0].folder, "/data/u/site/www");
  // The second run finds each path either in its real form or outside /home/u, so repeating the
  // call is harmless and reports no change.
  EXPECT_FALSE(connections::real_paths(c, {"/data/u", "/home/u"}));
}

// The folder itself and what lies below it move; its parent /a and its neighbour /a/bb do not.
// Trailing slashes on the moved folder and on the stored path are dropped, so /a/b/x/y/ ends as
// /z/b/x/y.
TEST(FollowMove, PointsBookmarksAndLastFolderFollowAMovedFolder) {
  struct Case {
    Bytes from, to, path, expected;
  } cases[] = {
      {"/a/b", "/a/c", "/a/b", "/a/c"},
      {"/a/b", "/a/c", "/a/b/x", "/a/c/x"},
      {"/a/b/", "/z/b", "/a/b/x/y/", "/z/b/x/y"},
      {"/a/b", "/a/c", "/a/bb", "/a/bb"},
      {"/a/b", "/a/c", "/a", "/a"},
      {"/", "/new", "/x", "/new/x"},
  };
  for (const auto& c : cases) {
    Connection record;
    // Built with braces because Bookmark::make trims trailing slashes, and the /a/b/x/y/ case has
    // to reach follow_move untrimmed.
    record.bookmarks = {Bookmark{c.path, "n", ""}};
    record.last_folder = c.path;
    record.sync_points = {SyncPoint::make(c.path, "/local")};
    // SyncPoint::make has trimmed the path, so the raw one is put back.
    record.sync_points[0].server = c.path;
    const bool moved = connections::follow_move(record, c.from, c.to);
    EXPECT_EQ(moved, c.path != c.expected) << c.from << " -> " << c.to << " : " << c.path;
    EXPECT_EQ(record.bookmarks[0].path, c.expected) << c.path;
    EXPECT_EQ(record.last_folder, c.expected) << c.path;
    EXPECT_EQ(record.sync_points[0].server, c.expected) << c.path;
    EXPECT_EQ(record.sync_points[0].local, "/local");
  }
}

class ConfirmedSitesTest : public testing::StoreFixture {};

TEST_F(ConfirmedSitesTest, AreKeptOnePerFolderAcrossOpeningsAndSurviveASaveOfTheRecord) {
  Connection c = under_pwd();
  c.id.clear();
  // Declared outside the block because its id is needed after the first store has closed; the
  // failure is only a starting value.
  Result<Connection> saved = fail(Problem::lost("not yet"));
  {
    auto store = open();
    ASSERT_TRUE(store) << store.error().fmt();
    saved = run<Connection>([&] { return (*store)->save_connection(c); });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->confirmed_sites.empty()) << "a new record brings no confirmed site";
    auto keep = [&](ConfirmedSite site) {
      return run<void>([&] {
        // The change refers to site and saved by reference, so both must stay alive until it has
        // run.
        auto change = [&](std::vector<Connection>& list) -> Result<void> {
          for (auto& stored : list)
            if (stored.id == saved->id) connections::keep_confirmed_site(stored, site);
          return {};
        };
        return (*store)->change_connections(std::move(change));
      });
    };
    ASSERT_TRUE(keep({"/home/u/b/", "https://b.example.org"}));
    ASSERT_TRUE(keep({"/home/u/a", "https://a.example.org"}));
    ASSERT_TRUE(keep({"/home/u/b", "https://new-b.example.org"}));  // replaces the first
    // The editor's save of the record keeps what the core keeps.
    ASSERT_TRUE(run<Connection>([&] { return (*store)->save_connection(*saved); }));
  }
  auto reopened = open();
  ASSERT_TRUE(reopened) << reopened.error().fmt();
  auto stored = (*reopened)->connection(saved->id);
  ASSERT_TRUE(stored);
  // /home/u/b/ and /home/u/b count as one folder, stored without the slash, so three calls leave
  // two entries.
  const std::vector<ConfirmedSite> expected = {{"/home/u/a", "https://a.example.org"},
                                               {"/home/u/b", "https://new-b.example.org"}};
  EXPECT_EQ(stored->confirmed_sites, expected);
}

class RebaseTest : public testing::StoreFixture {};

TEST_F(RebaseTest, WritesOnceWhenAPathMovesAndNotAtAllOtherwise) {
  auto store = open();
  ASSERT_TRUE(store) << store.error().fmt();
  Connection c = under_pwd();
  c.id.clear();
  auto saved = run<Connection>([&] { return (*store)->save_connection(c); });
  ASSERT_TRUE(saved);
  // Three outcomes are told apart: success with an empty optional when no path moves, success with
  // the new record when one does, and an error for an unknown id.
  auto same = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection(saved->id, {"/home/u", "/home/u"}); });
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  auto moved = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection(saved->id, {"/data/u", "/home/u"}); });
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->start_folder, Bytes("/data/u/site"));
  // Asks the store again, since the returned record alone would not show that the stored one
  // changed.
  EXPECT_EQ((*store)->connection(saved->id)->bookmarks[0].path, "/data/u/a");
  auto gone = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection("no-such-id", {"/data/u", "/home/u"}); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), Problem::ConnectionUnknown{"no-such-id"});
}

}  // namespace
}  // namespace tessaly
