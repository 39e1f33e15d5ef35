// The names of a synchronisation point and the constructors of new points
// and bookmarks.
#include "store/connection.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

// folder_name skips trailing slashes and ignores the label; shown_name prefers the label and falls
// back to the folder name. The root has no last component, so without a label both are empty. A
// lone E9 byte is not valid UTF-8 and is read as Latin-1, giving C3 A9.
TEST(SyncPointNames, FolderNameIsTheLastComponentAsText) {
  const struct {
    const char* server;
    const char* label;
    const char* folder;
    const char* shown;
  } cases[] = {
      {"/var/www", "", "www", "www"},
      {"www/site/", "", "site", "site"},
      {"site", "", "site", "site"},
      {"/", "", "", ""},
      {"//", "", "", ""},
      {"", "", "", ""},
      {"/srv/caf\xE9", "", "caf\xC3\xA9", "caf\xC3\xA9"},  // Latin-1 made readable
      {"/var/www", "Live site", "www", "Live site"},
      {"/", "Root", "", "Root"},
  };
  for (const auto& c : cases) {
    SyncPoint point;
    point.server = c.server;
    point.label = c.label;
    EXPECT_EQ(point.folder_name(), c.folder) << c.server;
    EXPECT_EQ(point.shown_name(), c.shown) << c.server << " / " << c.label;
  }
}

// Trimming stops at the root: /// becomes / and not an empty path, while an empty path stays
// empty.
TEST(SyncPointMake, TrimsTrailingSlashesAndDrawsAFreshId) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {{"/var/www/", "/var/www"},
               {"/var/www//", "/var/www"},
               {"/", "/"},
               {"///", "/"},
               {"a/", "a"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(SyncPoint::make(c.given, "/home/me").server, c.kept) << c.given;
    EXPECT_EQ(Bookmark::make(c.given, "n").path, c.kept) << c.given;
  }

  const SyncPoint a = SyncPoint::make("/var/www/", "/home/me/www");
  const SyncPoint b = SyncPoint::make("/var/www/", "/home/me/www");
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_NE(a.id, b.id);
  // The id differs on each call, so it is copied over; the comparison then covers all the other
  // members and fails if make sets one more.
  SyncPoint expected;
  expected.id = a.id;
  expected.server = "/var/www";
  expected.local = "/home/me/www";
  EXPECT_EQ(a, expected);  // nothing else set

  EXPECT_EQ(Bookmark::make("/var/log/", "log"), (Bookmark{"/var/log", "log", ""}));
}

}  // namespace
}  // namespace tessaly
