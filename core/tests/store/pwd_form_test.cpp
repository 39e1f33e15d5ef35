#include "store/pwd_form.h"

#include <gtest/gtest.h>

#include "store/connection_rules.h"
#include "store/store_fixture.h"

namespace tessaly {
namespace {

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
  return c;
}

TEST(RealPaths, RewritesEveryServerPathAndNoLocalOne) {
  Connection c = under_pwd();
  EXPECT_TRUE(connections::real_paths(c, {"/data/u", "/home/u"}));
  EXPECT_EQ(c.start_folder, Bytes("/data/u/site"));
  EXPECT_EQ(c.last_folder, Bytes("/elsewhere"));
  EXPECT_EQ(c.bookmarks[2].path, "/data/u/c");
  EXPECT_EQ(c.sync_points[0].server, "/data/u/site");
  EXPECT_EQ(c.sync_points[0].local, "/home/me/site");
  EXPECT_FALSE(connections::real_paths(c, {"/data/u", "/home/u"}));
}

class RebaseTest : public testing::StoreFixture {};

TEST_F(RebaseTest, WritesOnceWhenAPathMovesAndNotAtAllOtherwise) {
  auto store = open();
  ASSERT_TRUE(store) << store.error().fmt();
  Connection c = under_pwd();
  c.id.clear();
  auto saved = run<Connection>([&] { return (*store)->save_connection(c); });
  ASSERT_TRUE(saved);
  auto same = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection(saved->id, {"/home/u", "/home/u"}); });
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  auto moved = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection(saved->id, {"/data/u", "/home/u"}); });
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->start_folder, Bytes("/data/u/site"));
  EXPECT_EQ((*store)->connection(saved->id)->bookmarks[0].path, "/data/u/a");
  auto gone = run<std::optional<Connection>>(
      [&] { return (*store)->rebase_connection("no-such-id", {"/data/u", "/home/u"}); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), Problem::ConnectionUnknown{"no-such-id"});
}

}  // namespace
}  // namespace tessaly
