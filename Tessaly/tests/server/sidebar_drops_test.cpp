// Drops on the sidebar over hand-made sections: what each drop does (a
// bookmark moved, server items made bookmarks, a drop into a place's
// folder, or nothing), bookmarks reordered and made in their order, the
// bookmark drag's number read strictly, and where a pointer over a row
// proposes the drop.
#include "models/server/sidebar_drops.h"

#include <gtest/gtest.h>

#include <QUrl>

#include "models/bridge/texts.h"
#include "models/folders/server_items.h"
#include "models/folders/trash_items.h"

namespace tessaly::app {
namespace {

using S = SidebarSection;
using Kind = SidebarDrop::Kind;

// Items dragged from the server are matched to the window by HERE, bookmark drags by ORIGIN. They
// are kept apart so that a test can make one foreign while the other still fits.
constexpr const char* HERE = "connection-1";
constexpr const char* ORIGIN = "1:1";

// The path is the name under /home/u, the prefix that names() cuts off again, and the label is
// left blank.
ServerBookmark mark(const std::string& name) { return {"/home/u/" + name, name, ""}; }

// One sync point and one edit give those sections a real row to drop on. Domains are left empty,
// so the only row there is the invitation, which a later test uses as another section's
// invitation.
SidebarSource sourceWith(std::vector<std::string> bookmarks) {
  SidebarSource source;
  source.home = "/home/u";
  source.user = "u";
  source.root = "/";
  source.trashFolder = "/home/u/.tessaly-trash";
  for (const std::string& name : bookmarks) source.bookmarks.push_back(mark(name));
  SyncPointSummary point;
  point.id = "p-1";
  point.folder = "/home/u/docs";
  source.syncPoints.push_back(point);
  EditSummary edit;
  edit.id = 1;
  edit.path = "/home/u/site/index.html";
  edit.name = "index.html";
  source.edits.push_back(edit);
  return source;
}

// The paths are written as given, duplicates and order included, because some tests depend on the
// drop itself sorting those out. The caller owns the data and must keep it alive while a drop
// refers to it.
std::unique_ptr<QMimeData> itemsOf(const std::string& connection, std::vector<Bytes> paths) {
  auto data = std::make_unique<QMimeData>();
  writeServerItems(*data, connection, paths);
  return data;
}

// Only the URL is carried; nothing here creates or opens the file.
std::unique_ptr<QMimeData> localFile() {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile("/tmp/report.pdf")});
  return data;
}

// The bookmarks kept as the window keeps them: each edit at once.
class FakeDropActions : public SidebarDropActions {
 public:
  std::vector<Bytes> list;
  std::vector<std::string> intoFolders;
  // Runs movingBookmark on a copy of the list with blank names and labels, as just the paths are
  // read back. When it gives no result the list stays as it was.
  void moveBookmark(std::size_t from, std::size_t to) override {
    std::vector<Bookmark> kept;
    for (const Bytes& path : list) kept.push_back({path, "", ""});
    if (auto moved = movingBookmark(kept, from, to)) {
      list.clear();
      for (const Bookmark& each : *moved) list.push_back(each.path);
    }
  }
  // An index past the end is cut to the list's size, so it appends: index 9 in a list of two
  // inserts at 2. Duplicates are not looked for here, so a path handed over twice would show up
  // twice in names().
  void addBookmark(const Bytes& path, std::size_t index) override {
    list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), path);
  }
  // Records the folder, with " copy" after it when the key was held, so that one string shows both
  // what arrived and how. It reports success without looking at the data.
  bool dropIntoFolder(const QMimeData&, bool copyHeld, const Bytes& folder) override {
    intoFolders.push_back(folder + (copyHeld ? " copy" : ""));
    return true;
  }
};

// The sections, the window's state and the recorded actions must describe the same bookmarks,
// since a drop is validated against the first two and its result is read from the third.
class SidebarDropRules : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    useBookmarks({"A", "B", "C", "D"});
  }
  // Rebuilds all three from the same names. The old sections are replaced, so item pointers taken
  // from section() or child() before the call must be fetched again.
  void useBookmarks(std::vector<std::string> names) {
    sections = makeSections(sourceWith(names));
    window.hasSession = true;
    window.ready = true;
    window.connection = HERE;
    window.origin = ORIGIN;
    window.bookmarks.clear();
    for (const std::string& name : names) window.bookmarks.push_back("/home/u/" + name);
    // Stands in for the folder view's own decision: upload for local files, copy for anything
    // else. It refuses nothing, so a drop onto a place that comes out as none was turned down by
    // the sidebar's rules.
    window.intoFolder = [](const QMimeData& data, bool, const Bytes&) {
      return readDraggedItems(data).localFiles.isEmpty() ? DropOperation::copy : DropOperation::upload;
    };
    actions.list = window.bookmarks;
  }
  // A section's enumerator value is its index in the list. Neither this nor child() checks its
  // range, so a test must ask for rows that its bookmarks really produce.
  const SidebarItem* section(S which) const { return sections[std::size_t(which)].get(); }
  const SidebarItem* child(S which, std::size_t row) const { return section(which)->children[row].get(); }
  // Cuts the prefix by length without comparing it, so each path must lie under /home/u/. A path
  // shorter than the prefix would make substr throw.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Bytes& path : actions.list) out.push_back(path.substr(std::string("/home/u/").size()));
    return out;
  }
  // Validated and carried out between bookmarks, before the row `at`.
  bool dropBetween(const QMimeData& data, int at) {
    const SidebarDrop drop = validateSidebarDrop(window, data, {section(S::bookmarks), at});
    return acceptSidebarDrop(window, data, drop, actions);
  }

  SidebarItems sections;
  SidebarDropWindow window;
  FakeDropActions actions;
};

TEST_F(SidebarDropRules, WhatADropDoesDependsOnWhereItLandsWhatItCarriesAndTheSession) {
  // The table below holds references to these objects and to the windows, so they are locals that
  // live until the test ends.
  const auto ownItems = itemsOf(HERE, {"/home/u/site"});
  const auto otherItems = itemsOf("connection-2", {"/srv/www"});
  const auto file = localFile();
  const auto bookmark = bookmarkDragData(1, ORIGIN);
  // The same row number as the accepted bookmark, so the origin is the only difference.
  const auto foreignBookmark = bookmarkDragData(1, "2:1");
  // The origin is right here, so what refuses this drag is its number.
  const auto wordBookmark = std::make_unique<QMimeData>();
  wordBookmark->setData(BOOKMARK_TYPE, "one");
  wordBookmark->setData(BOOKMARK_ORIGIN_TYPE, ORIGIN);
  // A copy of the working window with one flag changed, which ties the two refusals to that flag
  // alone.
  SidebarDropWindow notReady = window;
  notReady.ready = false;
  // Left at its defaults; no session is set on it.
  SidebarDropWindow closed;
  const SidebarItem* bookmarks = section(S::bookmarks);
  const SidebarItem* home = child(S::server, 0);
  const SidebarItem* trash = child(S::server, 2);
  const SidebarItem* point = child(S::sync, 0);
  const SidebarItem* edit = child(S::edits, 0);
  // In a proposal, a row of 0 or more means between the item's children, before that row, and -1
  // means onto the item itself. No item at all means between sections.
  const struct {
    const char* name;
    const SidebarDropWindow& window;
    const QMimeData& data;
    SidebarProposal proposal;
    Kind kind;
  } cases[] = {
      {"a bookmark between bookmarks", window, *bookmark, {bookmarks, 3}, Kind::moveBookmark},
      {"another window's bookmark", window, *foreignBookmark, {bookmarks, 3}, Kind::none},
      {"a bookmark that is no number", window, *wordBookmark, {bookmarks, 3}, Kind::none},
      {"own items between bookmarks", window, *ownItems, {bookmarks, 0}, Kind::addBookmarks},
      {"another connection's items between bookmarks", window, *otherItems, {bookmarks, 1}, Kind::none},
      {"local files between bookmarks", window, *file, {bookmarks, 1}, Kind::none},
      {"another connection's items onto a bookmark", window, *otherItems, {child(S::bookmarks, 0), -1},
       Kind::intoFolder},
      {"local files onto a point", window, *file, {point, -1}, Kind::intoFolder},
      {"local files onto the home", window, *file, {home, -1}, Kind::intoFolder},
      {"onto the trash", window, *file, {trash, -1}, Kind::none},
      {"onto an edited file", window, *ownItems, {edit, -1}, Kind::none},
      {"between points", window, *ownItems, {section(S::sync), 0}, Kind::none},
      {"onto a header", window, *file, {bookmarks, -1}, Kind::none},
      {"between sections", window, *ownItems, {nullptr, 2}, Kind::none},
      {"not ready", notReady, *ownItems, {bookmarks, 0}, Kind::none},
      {"not ready onto a place", notReady, *file, {home, -1}, Kind::none},
      {"no session", closed, *file, {home, -1}, Kind::none},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(validateSidebarDrop(each.window, each.data, each.proposal).kind, each.kind) << each.name;
  }
  // The folder comes from the sync point of sourceWith and the operation from the window's
  // intoFolder.
  const SidebarDrop upload = validateSidebarDrop(window, *file, {point, -1});
  EXPECT_EQ(upload.folder, "/home/u/docs");
  EXPECT_EQ(upload.operation, DropOperation::upload);
  EXPECT_EQ(dragActionOf(upload), SidebarDragAction::copy);
  // New bookmarks show as a link because the folder itself stays where it is; a reordered bookmark
  // shows as a move.
  EXPECT_EQ(dragActionOf(validateSidebarDrop(window, *ownItems, {bookmarks, 0})), SidebarDragAction::link);
  EXPECT_EQ(dragActionOf(validateSidebarDrop(window, *bookmark, {bookmarks, 0})), SidebarDragAction::move);
}

TEST_F(SidebarDropRules, ABookmarkDroppedBetweenOthersMovesThere) {
  // The target row is counted before the bookmark is taken out. A from 0 to 3 goes before D, and
  // as its own removal shifts the rows it ends at index 2. Dropping C on its own row, 2 to 2,
  // still counts as accepted although the order is the same.
  const struct {
    std::size_t from;
    int to;
    std::vector<std::string> after;
  } cases[] = {
      {0, 3, {"B", "C", "A", "D"}},  // A between C and D
      {3, 0, {"D", "A", "B", "C"}},  // D above A
      {1, 4, {"A", "C", "D", "B"}},  // B to the end
      {2, 2, {"A", "B", "C", "D"}},  // C where it is
  };
  for (const auto& each : cases) {
    // Each case starts from the full list again, as a move changes the recorded list for good.
    useBookmarks({"A", "B", "C", "D"});
    EXPECT_TRUE(dropBetween(*bookmarkDragData(each.from, ORIGIN), each.to));
    EXPECT_EQ(names(), each.after) << each.from << " to " << each.to;
  }
}

TEST_F(SidebarDropRules, FoldersDroppedBetweenBookmarksComeInTheirOrderAndNeverTwice) {
  useBookmarks({"A", "B"});
  // X goes in at 1 and Y at 2, so both land before B in the order they were dragged.
  EXPECT_TRUE(dropBetween(*itemsOf(HERE, {"/home/u/X", "/home/u/Y"}), 1));
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "X", "Y", "B"}));

  useBookmarks({"A", "B"});
  // B is one already: it stays where it is, and Y comes right after X.
  EXPECT_TRUE(dropBetween(*itemsOf(HERE, {"/home/u/B", "/home/u/X", "/home/u/X", "/home/u/Y"}), 1));
  // B and the second X are skipped without using up a position: X goes in at 1 and pushes B to 2,
  // then Y goes in at 2.
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "X", "Y", "B"}));
}

TEST_F(SidebarDropRules, TheEmptySectionsInvitationTakesTheFirstBookmarks) {
  useBookmarks({});
  // Taken after useBookmarks, which replaces the items. With no bookmarks the section still has
  // one row, the invitation.
  const SidebarItem* invitation = child(S::bookmarks, 0);
  ASSERT_TRUE(invitation->is<SidebarItem::None>());
  const auto items = itemsOf(HERE, {"/home/u/X", "/home/u/Y"});
  const SidebarDrop drop = validateSidebarDrop(window, *items, {invitation, -1});
  EXPECT_EQ(drop.kind, Kind::addBookmarks);
  // A drop onto the invitation is turned into one between bookmarks at row 0, so X is added at 0
  // and Y at 1.
  EXPECT_EQ(drop.target, (SidebarProposal{section(S::bookmarks), 0}));
  EXPECT_TRUE(acceptSidebarDrop(window, *items, drop, actions));
  EXPECT_EQ(names(), (std::vector<std::string>{"X", "Y"}));
  // Another section's invitation takes nothing.
  EXPECT_EQ(validateSidebarDrop(window, *items, {child(S::domains, 0), -1}).kind, Kind::none);
}

TEST_F(SidebarDropRules, ADropIntoAPlaceGoesThroughTheFolderViewsWithTheCopyKey) {
  const auto file = localFile();
  // Set on the window before validation, and the same window is used for accepting, so both steps
  // see the key held.
  window.copyHeld = true;
  const SidebarDrop drop = validateSidebarDrop(window, *file, {child(S::sync, 0), -1});
  EXPECT_TRUE(acceptSidebarDrop(window, *file, drop, actions));
  EXPECT_EQ(actions.intoFolders, (std::vector<std::string>{"/home/u/docs copy"}));
}

TEST_F(SidebarDropRules, TheBookmarksNumberIsReadStrictly) {
  // The whole text must be a number. One sign is allowed if a digit follows, but "1 " and "1.0"
  // give nothing rather than 1, and one above INT64_MAX gives nothing rather than wrapping. A
  // negative number reads well; whether it fits the list is a separate check.
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"+3", 3},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(readDecimal(each.text), each.value) << each.text;
  // A number outside the list moves nothing, and is not taken.
  const auto far = bookmarkDragData(9, ORIGIN);
  // The number 9 is read without trouble, but the list has four bookmarks, 0 to 3.
  EXPECT_EQ(validateSidebarDrop(window, *far, {section(S::bookmarks), 0}).kind, Kind::none);
}

TEST_F(SidebarDropRules, APointerOverARowProposesBetweenOrOntoIt) {
  const SidebarItem* bookmarks = section(S::bookmarks);
  const SidebarItem* b = child(S::bookmarks, 1);
  // B is row 1, so above it is position 1 and below it position 2. Below the header is position 0,
  // before the first bookmark, while above the header lies outside the section and so has no item.
  EXPECT_EQ(proposalAt(b, RowZone::above), (SidebarProposal{bookmarks, 1}));
  EXPECT_EQ(proposalAt(b, RowZone::below), (SidebarProposal{bookmarks, 2}));
  EXPECT_EQ(proposalAt(b, RowZone::on), (SidebarProposal{b, -1}));
  EXPECT_EQ(proposalAt(bookmarks, RowZone::below), (SidebarProposal{bookmarks, 0}));
  EXPECT_EQ(proposalAt(bookmarks, RowZone::above), (SidebarProposal{nullptr, 0}));
  EXPECT_EQ(proposalAt(nullptr, RowZone::on), (SidebarProposal{}));
  // Near a bookmark's edge a file still goes into its folder; a bookmark
  // goes between.
  const auto file = localFile();
  // By the zone alone this would be row 1 of the section, where local files are refused, so the
  // target is changed to B itself.
  EXPECT_EQ(validateSidebarDropAt(window, *file, b, RowZone::above).target, (SidebarProposal{b, -1}));
  const auto moved = bookmarkDragData(0, ORIGIN);
  EXPECT_EQ(validateSidebarDropAt(window, *moved, b, RowZone::below).target, (SidebarProposal{bookmarks, 2}));
}

}  // namespace
}  // namespace tessaly::app
