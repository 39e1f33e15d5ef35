// The trash view's model: rows by lot and gesture, their titles, details
// and notes, the items a set of rows designates, the drag of a row, and
// the selection kept to the rows that remain.
#include "models/trash_sync/trash_view_model.h"

#include <gtest/gtest.h>

#include <chrono>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/folders/trash_items.h"

namespace tessaly::app {
namespace {

constexpr std::int64_t WHEN = 1'700'000'000;

TrashItemSummary trashFile(Bytes path, std::optional<std::uint64_t> bytes = std::nullopt, bool replaced = false) {
  return {std::move(path), false, bytes, replaced};
}
TrashItemSummary trashFolder(Bytes path) { return {std::move(path), true, std::nullopt, false}; }

TrashLotSummary lot(std::string name, TrashGestureKind gesture, std::vector<TrashItemSummary> items,
                    std::optional<Bytes> subject = std::nullopt, std::optional<std::uint64_t> bytes = std::nullopt) {
  return {std::move(name), WHEN, gesture, std::move(subject), std::move(items), bytes};
}

std::string dateOf(std::int64_t seconds) {
  return relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

class TrashModel : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  void show(std::vector<TrashLotSummary> lots) { model.contents.set(TrashSummary{std::move(lots), 0, 30, 0}); }
  TrashViewModel model;
};

TEST_F(TrashModel, WithoutContentsThereAreNoRowsAndNoReferences) {
  EXPECT_TRUE(model.rows().empty());
  EXPECT_TRUE(model.trashRefsForItems({"lot:a", trashItemId("a", "/x")}).empty());
  EXPECT_EQ(model.dragItem({}), std::nullopt);
}

TEST_F(TrashModel, ALotRowHoldsItsItemsInOrderWithTheirIdsAndDetails) {
  show({lot("L1", TrashGestureKind::delete_,
            {trashFile("/home/ann/notes.txt", 1200), trashFolder("/home/ann/site"), trashFile("/srv/old.txt", std::nullopt, true)},
            std::nullopt, 5000)});
  const auto rows = model.rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.id, "lot:L1");
  EXPECT_EQ(row.title, texts::trashLotDeleted("notes.txt, site, old.txt"));
  EXPECT_EQ(row.detail, dateOf(WHEN) + " · " + formatBytes(5000));
  EXPECT_EQ(row.symbol, "clock.arrow.circlepath");
  EXPECT_EQ(row.note, std::nullopt);
  ASSERT_TRUE(row.children);
  ASSERT_EQ(row.children->size(), 3u);
  const auto& first = (*row.children)[0];
  EXPECT_EQ(first.id, "item:L1:L2hvbWUvYW5uL25vdGVzLnR4dA==");
  EXPECT_EQ(first.title, "notes.txt");
  EXPECT_EQ(first.detail, texts::trashItemFrom("/home/ann") + " · " + formatBytes(1200));
  EXPECT_EQ(first.symbol, "doc");
  EXPECT_FALSE(first.children);
  EXPECT_EQ((*row.children)[1].symbol, "folder");
  EXPECT_EQ((*row.children)[1].detail, texts::trashItemFrom("/home/ann"));
  EXPECT_EQ((*row.children)[2].detail, texts::trashItemFrom("/srv") + " · " + texts::trashItemReplaced())
      << "a replaced item of unknown size";
  EXPECT_EQ(row.refs, (std::vector<TrashItemRef>{
                          {"L1", "/home/ann/notes.txt"}, {"L1", "/home/ann/site"}, {"L1", "/srv/old.txt"}}));
}

TEST_F(TrashModel, ALotOfUnknownSizeHasItsDateAloneAndAnEmptyLotHasNoItems) {
  show({lot("E", TrashGestureKind::delete_, {})});
  const auto row = model.rows().at(0);
  EXPECT_EQ(row.detail, dateOf(WHEN));
  ASSERT_TRUE(row.children);
  EXPECT_TRUE(row.children->empty());
  EXPECT_TRUE(row.refs.empty());
  EXPECT_EQ(row.title, texts::trashLotDeleted(""));
}

struct TitleCase {
  const char* name;
  TrashLotSummary lot;
  std::string (*expected)();
};

std::vector<TrashItemSummary> items(int count) {
  std::vector<TrashItemSummary> made;
  for (int at = 1; at <= count; ++at) made.push_back(trashFile("/d/f" + std::to_string(at)));
  return made;
}

TEST_F(TrashModel, EachGestureTitlesItsLot) {
  const TitleCase cases[] = {
      {"three items joined", lot("a", TrashGestureKind::delete_, items(3)),
       [] { return texts::trashLotDeleted("f1, f2, f3"); }},
      {"four items: three names and 1", lot("a", TrashGestureKind::delete_, items(4)),
       [] { return texts::trashLotDeleted(texts::trashLotMore("f1, f2, f3", 1)); }},
      {"emptied folder by its subject", lot("a", TrashGestureKind::empty, items(2), Bytes("/srv/www")),
       [] { return texts::trashLotEmptied("www"); }},
      {"replaced by a restore", lot("a", TrashGestureKind::restore, items(1)),
       [] { return texts::trashLotReplaced("f1"); }},
      {"replaced by a move", lot("a", TrashGestureKind::move, items(1)), [] { return texts::trashLotReplaced("f1"); }},
      {"replaced by an archive opened over it", lot("a", TrashGestureKind::decompress, items(2), Bytes("/srv/site.zip")),
       [] { return texts::trashLotReplaced("f1, f2"); }},
      {"sent: subject and count", lot("a", TrashGestureKind::upload, items(5), Bytes("/srv/up")),
       [] { return texts::trashLotSent("up", 5); }},
      {"sent without subject names its list", lot("a", TrashGestureKind::upload, items(2)),
       [] { return texts::trashLotSent("f1, f2", 2); }},
      {"unknown", lot("a", TrashGestureKind::unknown, items(2)), [] { return texts::trashLotUnknown("f1, f2"); }},
  };
  for (const TitleCase& c : cases) {
    show({c.lot});
    EXPECT_EQ(model.rows().at(0).title, c.expected()) << c.name;
  }
}

TEST_F(TrashModel, ASynchronisationLotCountsWhatItReplacedAndDeletedAndCarriesItsNote) {
  show({lot("s", TrashGestureKind::sync, {trashFile("/w/a", 1, true), trashFile("/w/b"), trashFile("/w/c")}, Bytes("/srv/site"))});
  auto row = model.rows().at(0);
  EXPECT_EQ(row.title, texts::trashLotSynced("site", texts::trashLotCountReplaced(1) + " · " +
                                                         texts::trashLotCountDeleted(2)));
  EXPECT_EQ(row.note, texts::trashLotSyncNote("site"));

  show({lot("s", TrashGestureKind::sync, {trashFile("/w/a", 1, true), trashFile("/w/b", 2, true)})});
  row = model.rows().at(0);
  EXPECT_EQ(row.title, texts::trashLotSynced("a, b", texts::trashLotCountReplaced(2)))
      << "no subject: the list; all replaced: the replaced part alone";
  EXPECT_EQ(row.note, texts::trashLotSyncNote(""));

  show({lot("s", TrashGestureKind::sync, {})});
  EXPECT_EQ(model.rows().at(0).title, texts::trashLotSynced("", ""));
}

TEST_F(TrashModel, ReferencesFollowTheRowsEachItemOnce) {
  show({lot("first", TrashGestureKind::delete_, {trashFile("/a/1"), trashFile("/a/2")}),
        lot("second", TrashGestureKind::delete_, {trashFile("/b/1"), trashFile("/b/2")})});
  struct Case {
    const char* name;
    std::set<std::string> ids;
    std::vector<TrashItemRef> expected;
  };
  const Case cases[] = {
      {"a lot with one of its items: each item once",
       {"lot:first", trashItemId("first", "/a/2")},
       {{"first", "/a/1"}, {"first", "/a/2"}}},
      {"an item of the second lot, then the first lot: the first lot first",
       {trashItemId("second", "/b/2"), "lot:first"},
       {{"first", "/a/1"}, {"first", "/a/2"}, {"second", "/b/2"}}},
      {"items in item order", {trashItemId("second", "/b/2"), trashItemId("second", "/b/1")},
       {{"second", "/b/1"}, {"second", "/b/2"}}},
      {"an id of no row is ignored", {"lot:gone", trashItemId("first", "/zz")}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(model.trashRefsForItems(c.ids), c.expected) << c.name;
}

TEST_F(TrashModel, PathsThatAreNotUtf8ShowReplacedUntilTheWindowGivesItsForm) {
  const Bytes odd("/srv/caf\xe9.txt");
  show({lot("L", TrashGestureKind::delete_, {trashFile(odd)})});
  EXPECT_EQ(model.rows().at(0).children->at(0).title, "caf\xEF\xBF\xBD.txt");
  model.actions.displayPath = [](const Bytes&) { return std::string("/srv/caf\\xE9.txt"); };
  EXPECT_EQ(model.rows().at(0).children->at(0).title, "caf\\xE9.txt");
  EXPECT_EQ(model.rows().at(0).children->at(0).refs.front().path, odd) << "the exact bytes go back";
}

TEST_F(TrashModel, ADragCarriesTheSelectionOrTheRowAloneAndNothingWithoutAConnection) {
  show({lot("first", TrashGestureKind::delete_, {trashFile("/a/1"), trashFile("/a/2")}),
        lot("second", TrashGestureKind::delete_, {trashFile("/b/1")})});
  const auto rows = model.rows();
  model.selection.set({"lot:second", trashItemId("first", "/a/1")});
  EXPECT_EQ(model.dragItem(rows[1]), std::nullopt) << "no connection, no data";

  model.actions.connectionId = [] { return std::optional<std::string>("C-1"); };
  const auto selected = model.dragItem(rows[1]);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->suggestedName, rows[1].title);
  EXPECT_EQ(readTrashItems(selected->data),
            (TrashItemsDrop{"C-1", {{"first", "/a/1"}, {"second", "/b/1"}}}));

  const auto outside = model.dragItem(rows[0]);
  ASSERT_TRUE(outside);
  EXPECT_EQ(readTrashItems(outside->data), (TrashItemsDrop{"C-1", {{"first", "/a/1"}, {"first", "/a/2"}}}))
      << "a lot row outside the selection: all its items";
}

TEST_F(TrashModel, ANoticeKeepsOnlyTheSelectedRowsThatRemain) {
  show({lot("first", TrashGestureKind::delete_, {trashFile("/a/1")}), lot("second", TrashGestureKind::delete_, {trashFile("/b/1")})});
  int told = 0;
  model.selection.observers().observe([&] { ++told; });
  model.selection.set({"lot:first", trashItemId("first", "/a/1"), trashItemId("second", "/b/1")});
  show({lot("second", TrashGestureKind::delete_, {trashFile("/b/1")})});
  model.keepExistingSelection();
  EXPECT_EQ(model.selection.get(), (std::set<std::string>{trashItemId("second", "/b/1")}));
  EXPECT_EQ(told, 2);
  model.keepExistingSelection();
  EXPECT_EQ(told, 2) << "nothing gone, nothing told";
}

TEST_F(TrashModel, EqualContentsTellNoObserver) {
  int told = 0;
  model.contents.observers().observe([&] { ++told; });
  show({lot("a", TrashGestureKind::delete_, items(1))});
  show({lot("a", TrashGestureKind::delete_, items(1))});
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace tessaly::app
