// The path bar's segments as a window computes them, and the text Copy Path
// puts on the clipboard, with no display.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/server/path_bar_feed.h"
#include "models/server/path_copies.h"
#include "models/folders/server_paths.h"

namespace tessaly::app {
namespace {

using Icon = PathSegment::Icon;

FolderRow rowOf(FolderRowKind kind) {
  FolderRow row;
  row.kind = kind;
  return row;
}

PathBarSource::Selected selected(const Bytes& path, FolderRowKind kind = FolderRowKind::file, bool isRoot = false) {
  return {path, rowOf(kind), isRoot};
}

// What is compared of a segment: title, icon, path.
struct BarShown {
  std::string title;
  Icon icon;
  Bytes path;
  bool operator==(const BarShown&) const = default;
};

std::vector<BarShown> shownOf(const std::vector<PathSegment>& segments) {
  std::vector<BarShown> shown;
  for (const PathSegment& segment : segments) shown.push_back({segment.title, segment.icon, segment.path});
  return shown;
}

class PathBar : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  PathBarSource shownFolder(const Bytes& folder) {
    PathBarSource source;
    source.hasSession = true;
    source.rootRow = folder;
    source.serverRoot = "/";
    source.home = "/home/u";
    source.designated = folder;
    return source;
  }
};

TEST_F(PathBar, SegmentsRunFromTheTopOfTheOutlineToWhatIsSelected) {
  const std::string home = texts::serverSidebarHomeTitle();
  const std::string root = texts::serverSidebarRoot();
  struct Case {
    const char* name;
    PathBarSource source;
    std::vector<BarShown> segments;
  };
  PathBarSource file = shownFolder("/home/u/docs");
  file.selected = {selected("/home/u/docs/a.txt")};
  PathBarSource deep = shownFolder("/home/u");
  deep.selected = {selected("/home/u/docs/inner/b.txt")};
  PathBarSource folder = shownFolder("/home/u/docs");
  folder.selected = {selected("/home/u/docs/inner", FolderRowKind::folder)};
  PathBarSource two = shownFolder("/home/u/docs");
  two.selected = {selected("/home/u/docs/a.txt"), selected("/home/u/docs/b.txt")};
  PathBarSource rootRow = shownFolder("/home/u/docs");
  rootRow.selected = {selected("/home/u/docs", FolderRowKind::folder, true)};
  PathBarSource search = shownFolder("/home/u/docs");
  search.rootRow.reset();
  search.designated.reset();
  PathBarSource found = search;
  found.selected = {selected("/var/log/syslog")};
  PathBarSource none = shownFolder("/home/u");
  none.hasSession = false;
  const std::vector<Case> cases = {
      {"nothing selected: the folder shown", shownFolder("/home/u/docs"), {{"docs", Icon::folder, "/home/u/docs"}}},
      {"the home shown: its house", shownFolder("/home/u"), {{home, Icon::home, "/home/u"}}},
      {"the root shown: its drive", shownFolder("/"), {{root, Icon::root, "/"}}},
      {"a file: the last with its own icon", file,
       {{"docs", Icon::folder, "/home/u/docs"}, {"a.txt", Icon::item, "/home/u/docs/a.txt"}}},
      {"a file in an open folder: the folders between", deep,
       {{home, Icon::home, "/home/u"},
        {"docs", Icon::folder, "/home/u/docs"},
        {"inner", Icon::folder, "/home/u/docs/inner"},
        {"b.txt", Icon::item, "/home/u/docs/inner/b.txt"}}},
      {"a folder row: its own icon too", folder,
       {{"docs", Icon::folder, "/home/u/docs"}, {"inner", Icon::item, "/home/u/docs/inner"}}},
      {"two rows: the folder they designate", two, {{"docs", Icon::folder, "/home/u/docs"}}},
      {"the top row itself", rootRow, {{"docs", Icon::folder, "/home/u/docs"}}},
      {"a search with nothing selected: the server's root", search, {{root, Icon::root, "/"}}},
      {"a search's result: from the server's root", found,
       {{root, Icon::root, "/"}, {"var", Icon::folder, "/var"}, {"log", Icon::folder, "/var/log"}, {"syslog", Icon::item, "/var/log/syslog"}}},
      {"no session: nothing", none, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shownOf(pathBarSegments(c.source)), c.segments) << c.name;
}

TEST_F(PathBar, TheItemSegmentCarriesItsRowForItsIcon) {
  PathBarSource source = shownFolder("/home/u");
  source.selected = {selected("/home/u/site", FolderRowKind::linkToFolder)};
  const std::vector<PathSegment> segments = pathBarSegments(source);
  ASSERT_EQ(segments.size(), 2u);
  ASSERT_TRUE(segments[1].row);
  EXPECT_EQ(segments[1].row->kind, FolderRowKind::linkToFolder);
  EXPECT_FALSE(segments[0].row);
}

TEST_F(PathBar, FoldersAreTitledByTheirLastNameTheHomeAndTheRootByTheirs) {
  EXPECT_EQ(titleForPath("/home/u", "/home/u"), texts::serverSidebarHomeTitle());
  EXPECT_EQ(titleForPath("/", "/home/u"), texts::serverSidebarRoot());
  EXPECT_EQ(titleForPath("/home/u/docs", "/home/u"), "docs");
  EXPECT_EQ(titleForPath("/home/u", ""), "u");
}

TEST_F(PathBar, CopiedPathsAreLinesWithNoLineFeedAfterTheLast) {
  struct Case {
    const char* name;
    bool session;
    std::vector<Bytes> selected;
    std::optional<Bytes> folder;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"three rows in their order", true, {"/home/u/c", "/home/u/a", "/home/u/b"}, "/home/u",
       "/home/u/c\n/home/u/a\n/home/u/b"},
      {"one row", true, {"/home/u/a"}, "/home/u", "/home/u/a"},
      {"no row: the folder shown", true, {}, "/home/u/docs", "/home/u/docs"},
      {"no row during a search: empty", true, {}, std::nullopt, ""},
      {"no session: empty", false, {"/home/u/a"}, "/home/u", ""},
      {"no session and no row: empty", false, {}, "/home/u", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinedLines(pathLinesToCopy(c.session, c.selected, c.folder)), c.text) << c.name;
  }
}

}  // namespace
}  // namespace tessaly::app
