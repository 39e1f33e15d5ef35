// The folder outline's nodes and item model with no display: rows read in
// pages of 64 with one page cached, placeholders past what the listing
// gives, items kept by row id through changes, batches applied as runs of
// removed and inserted rows or, when their counts do not add up, as a
// rebuild that keeps the opened folders; every batch under the model tester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <random>
#include <set>
#include <tuple>

#include "models/folders/folder_outline_model.h"
#include "tests/folders/given_listing.h"

namespace tessaly::app {
namespace {

// Numbered rows "f0", "f1", ... of ids from 1000.
class CountedListing : public testing::GivenListing {
 public:
  explicit CountedListing(std::uint32_t count, std::optional<std::uint32_t> gives = std::nullopt)
      : GivenListing({}, gives) {
    for (std::uint32_t at = 0; at < count; ++at) add(at);
  }
  void add(std::uint32_t number, std::optional<std::size_t> place = std::nullopt,
           FolderRowKind kind = FolderRowKind::file) {
    FolderRow row;
    row.id = 1000 + number;
    row.name = "f" + std::to_string(number);
    row.display = row.name;
    row.kind = kind;
    rowsNow.insert(place ? rowsNow.begin() + std::ptrdiff_t(*place) : rowsNow.end(), row);
  }
};

// A model tester whose complaints fail the test.
class Tested {
 public:
  explicit Tested(QAbstractItemModel* model)
      : tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (type != QtDebugMsg && QByteArray(context.category) == "qt.modeltest") ADD_FAILURE() << text.toStdString();
    });
  }
  ~Tested() { qInstallMessageHandler(previous_); }

 private:
  QAbstractItemModelTester tester_;
  QtMessageHandler previous_;
};

FolderChangeSet batch(std::vector<std::uint32_t> removed, std::vector<std::uint32_t> inserted,
                      std::vector<std::uint32_t> changed, std::uint32_t count, bool reset = false) {
  FolderChangeSet changes;
  changes.reset = reset;
  changes.removed = std::move(removed);
  changes.inserted = std::move(inserted);
  changes.changed = std::move(changed);
  changes.count = count;
  return changes;
}

Bytes inSrv(BytesView name, std::optional<BytesView>) { return "/srv/" + Bytes(name); }

// The listing's rows at `removed` (former indexes) go and new rows, numbered
// on from `next`, take the places `places` (indexes after the batch): the
// batch of changes the core gives for it.
FolderChangeSet moveRows(CountedListing& listing, const std::set<std::uint32_t>& removed,
                         const std::set<std::uint32_t>& places, std::uint32_t& next,
                         FolderRowKind kind = FolderRowKind::file) {
  FolderChangeSet changes;
  std::vector<FolderRow> kept;
  for (std::uint32_t at = 0; at < listing.rowsNow.size(); ++at) {
    if (!removed.count(at)) kept.push_back(listing.rowsNow[at]);
  }
  changes.removed.assign(removed.rbegin(), removed.rend());
  const auto total = std::uint32_t(kept.size() + places.size());
  if (!places.empty() && *places.rbegin() >= total) ADD_FAILURE() << "a new row's place lies past the rows";
  listing.rowsNow.clear();
  for (std::uint32_t at = 0, from = 0; at < total; ++at) {
    if (!places.count(at)) {
      listing.rowsNow.push_back(kept[from++]);
      continue;
    }
    listing.add(next++, std::nullopt, kind);
    changes.inserted.push_back(at);
  }
  changes.count = total;
  return changes;
}

// A model over one node of `listing`, as the outline shows it at its top
// level; under the model tester, which reads every row it is told of.
struct Bed {
  explicit Bed(std::shared_ptr<CountedListing> listing_, bool tested = true) : listing(std::move(listing_)) {
    node = FolderNode::make(listing, {}, inSrv);
    model.setTop(node);
    if (tested) tester.emplace(&model);
  }
  // What the views hear of the rows: "-first..last" and "+first..last".
  std::vector<std::string> heard() {
    std::vector<std::string> runs;
    for (const QList<QVariant>& call : removed) runs.push_back("-" + range(call));
    for (const QList<QVariant>& call : inserted) runs.push_back("+" + range(call));
    return runs;
  }
  static std::string range(const QList<QVariant>& call) {
    return std::to_string(call.at(1).toInt()) + ".." + std::to_string(call.at(2).toInt());
  }
  RowItem* at(std::uint32_t index) { return node->item(index).get(); }

  std::shared_ptr<CountedListing> listing;
  std::shared_ptr<FolderNode> node;
  FolderOutlineModel model;
  std::optional<Tested> tester;
  QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
  QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
  QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
};

TEST(FolderNode, ReadsRowsInPagesOf64WithOnePageCached) {
  Bed bed(std::make_shared<CountedListing>(200), false);
  EXPECT_EQ(bed.node->row(63).display, "f63");
  EXPECT_EQ(bed.node->row(64).display, "f64");
  EXPECT_EQ(bed.node->row(64).display, "f64");
  EXPECT_EQ(bed.node->row(127).display, "f127");
  EXPECT_EQ(bed.listing->starts, (std::vector<std::uint32_t>{0, 64}));
  // Two pages read in turn are each read again.
  bed.node->row(0);
  bed.node->row(64);
  EXPECT_EQ(bed.listing->starts, (std::vector<std::uint32_t>{0, 64, 0, 64}));
}

TEST(FolderNode, ASlotPastWhatTheListingGivesIsAPlaceholder) {
  Bed bed(std::make_shared<CountedListing>(200, 100), false);
  const FolderRow row = bed.node->row(130);
  EXPECT_EQ(row.id, ~std::uint64_t(130));
  EXPECT_EQ(row.kind, FolderRowKind::other);
  EXPECT_EQ(row.display, "");
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(bed.model.index(130, 0).data().toString(), "");
  EXPECT_EQ(bed.node->row(99).display, "f99");
}

// A glance of any run of rows sees what their reading reads, item or
// listing's row alike, placeholders past what the listing gives too, in
// stretches longer than a page.
TEST(FolderNode, AGlanceOfRowsSeesWhatTheirReadingReads) {
  Bed bed(std::make_shared<CountedListing>(3000, 2500), false);
  bed.node->item(5)->row.size = 77;
  bed.node->item(2600);
  struct Case {
    std::uint32_t first, last;
  };
  for (const Case c : {Case{0, 2999}, Case{1000, 2600}, Case{2990, 5000}, Case{5, 5}}) {
    std::vector<std::tuple<std::uint64_t, Bytes, std::string, std::uint64_t, Bytes>> read, glanced;
    bed.node->readRows(c.first, c.last, [&](const FolderRow& row, const Bytes& path) {
      read.emplace_back(row.id, row.name, row.display, row.size, path);
    });
    bed.node->glanceRows(c.first, c.last, [&](const FolderRowGlance& row, Bytes path) {
      glanced.emplace_back(row.id, Bytes(row.name), std::string(row.display), row.size, std::move(path));
    });
    EXPECT_EQ(glanced.size(), std::min<std::size_t>(c.last, 2999) - c.first + 1) << c.first;
    EXPECT_EQ(glanced, read) << c.first << "-" << c.last;
  }
}

TEST(FolderNode, AnItemIsMadeOnceAndFoundByItsSlot) {
  Bed bed(std::make_shared<CountedListing>(10), false);
  RowItem* third = bed.at(3);
  EXPECT_EQ(bed.at(3), third);
  EXPECT_EQ(third->path, "/srv/f3");
  EXPECT_EQ(bed.node->indexOf(*third), 3u);
  EXPECT_EQ(bed.model.itemAt(bed.model.index(3, 0)), third);
  EXPECT_EQ(bed.model.indexOfItem(*third).row(), 3);
  EXPECT_EQ(bed.node->filled(4), nullptr);
}

// The batches of the core, as the table of what the views hear and which
// items stay.
struct BatchCase {
  const char* name;
  FolderChangeSet changes;
  std::vector<std::string> heard;
  std::uint32_t slots;
  int secondAt;  // where the item of the second row is after it; -1: gone
};

TEST(FolderNode, BatchesReachTheViewsAsRunsOrAsARebuild) {
  const BatchCase cases[] = {
      {"2 removed, 1 inserted, count 9", batch({7, 2}, {4}, {}, 9), {"-7..7", "-2..2", "+4..4"}, 9, 1},
      {"the same with count 10", batch({7, 2}, {4}, {}, 10), {"-0..9", "+0..9"}, 10, -1},
      {"the reset flag", batch({}, {}, {}, 10, true), {"-0..9", "+0..9"}, 10, -1},
      {"runs of neighbours", batch({5, 4, 3, 0}, {0, 1, 6}, {}, 9), {"-3..5", "-0..0", "+0..1", "+6..6"}, 9, 2},
      {"inserted 12 of 10 goes at the end", batch({}, {12}, {}, 11), {"+10..10"}, 11, 1},
      {"removed past the slots is skipped", batch({15, 9}, {}, {}, 8), {"-9..9"}, 9, 1},
      {"a reset to no rows", batch({}, {}, {}, 0, true), {"-0..9"}, 0, -1},
      {"nothing in it", batch({}, {}, {}, 10), {}, 10, 1},
  };
  for (const BatchCase& test : cases) {
    SCOPED_TRACE(test.name);
    Bed bed(std::make_shared<CountedListing>(10));
    bed.resets.clear();
    const std::weak_ptr<RowItem> second = bed.node->item(1);
    bed.model.apply(*bed.node, test.changes);
    EXPECT_EQ(bed.heard(), test.heard);
    EXPECT_EQ(bed.resets.count(), 0);
    EXPECT_EQ(bed.node->slotCount(), test.slots);
    EXPECT_EQ(bed.model.rowCount(), int(test.slots));
    if (test.secondAt < 0) {
      EXPECT_TRUE(second.expired());
    } else {
      ASSERT_FALSE(second.expired());
      EXPECT_EQ(bed.node->indexOf(*second.lock()), std::uint32_t(test.secondAt));
    }
  }
}

// Where each row of a batch went: rows removed are gone, the others move
// down past the removed before them and up past the new rows before them.
TEST(FolderNode, TheMovesOfABatchSayWhereEachRowWent) {
  const RowMoves moves{{2, 5, 6}, {0, 4, 9}};
  // Before: 0 1 2 3 4 5 6 7 8; after: new 0 1 3 new 4 7 8 new (9 is new).
  const std::vector<std::optional<std::uint32_t>> after = {1, 2, std::nullopt, 3, 5, std::nullopt, std::nullopt, 6, 7};
  for (std::uint32_t before = 0; before < after.size(); ++before) {
    EXPECT_EQ(moves.after(before), after[before]) << "row " << before;
  }
  EXPECT_EQ((RowMoves{{}, {}}).after(3), 3u);
  EXPECT_EQ((RowMoves{{}, {0, 1, 2}}).after(0), 3u);
  EXPECT_EQ((RowMoves{{0, 1}, {}}).after(2), 0u);
}

// A first listing of a large folder comes in batches that each scatter
// thousands of new rows among those listed: the views hear each such batch
// as one move of the node's rows, whatever the number of runs, and what
// they hold of rows (selected, current, open) goes where the rows went.
TEST(FolderNode, ABatchOfManyRunsMovesTheRowsAtOnceAndWhatIsHeldGoesWithThem) {
  auto listing = std::make_shared<CountedListing>(2000);
  listing->rowsNow[10].kind = FolderRowKind::folder;
  listing->rowsNow[20].kind = FolderRowKind::folder;
  Bed bed(listing);
  for (const std::uint32_t open : {10u, 20u}) {
    bed.at(open)->children = FolderNode::make(std::make_shared<CountedListing>(3), bed.node->item(open), inSrv);
  }
  const std::shared_ptr<RowItem> held = bed.node->item(500);
  const QPersistentModelIndex keptRow(bed.model.index(500, 2));
  const QPersistentModelIndex goneRow(bed.model.index(501, 0));
  const QPersistentModelIndex keptInside(bed.model.index(1, 0, bed.model.index(10, 0)));
  const QPersistentModelIndex goneInside(bed.model.index(1, 0, bed.model.index(20, 0)));
  bed.resets.clear();
  QSignalSpy beforeLayout(&bed.model, &QAbstractItemModel::layoutAboutToBeChanged);
  QSignalSpy afterLayout(&bed.model, &QAbstractItemModel::layoutChanged);

  std::set<std::uint32_t> removed{20, 501};
  for (std::uint32_t at = 3; at < 2000; at += 7) {
    if (at != 10 && at != 500) removed.insert(at);
  }
  std::set<std::uint32_t> places;
  for (std::uint32_t at = 0; at < 2000; at += 5) places.insert(at);
  std::uint32_t next = 5000;
  bed.model.apply(*bed.node, moveRows(*listing, removed, places, next, FolderRowKind::folder));

  EXPECT_TRUE(bed.heard().empty()) << "no run told one by one";
  EXPECT_EQ(beforeLayout.count(), 1);
  EXPECT_EQ(afterLayout.count(), 1);
  EXPECT_EQ(bed.resets.count(), 0);
  ASSERT_EQ(bed.node->slotCount(), listing->count());
  ASSERT_EQ(bed.model.rowCount(), int(listing->count()));
  const auto placeOf = [&](const std::string& name) {
    for (std::uint32_t at = 0; at < listing->count(); ++at) {
      if (listing->rowsNow[at].name == name) return int(at);
    }
    return -1;
  };
  ASSERT_TRUE(keptRow.isValid());
  EXPECT_EQ(keptRow.row(), placeOf("f500"));
  EXPECT_EQ(keptRow.column(), 2);
  EXPECT_EQ(bed.model.itemAt(keptRow.sibling(keptRow.row(), 0)), held.get());
  EXPECT_EQ(bed.node->indexOf(*held), std::uint32_t(placeOf("f500")));
  EXPECT_FALSE(goneRow.isValid());
  ASSERT_TRUE(keptInside.isValid());
  EXPECT_EQ(keptInside.row(), 1);
  EXPECT_EQ(keptInside.parent().row(), placeOf("f10"));
  EXPECT_FALSE(goneInside.isValid());
  // Every row reads as the listing holds it, of the kind it holds.
  for (std::uint32_t at = 0; at < listing->count(); ++at) {
    ASSERT_EQ(bed.model.data(bed.model.index(int(at), 0)).toString().toStdString(), listing->rowsNow[at].display) << at;
    ASSERT_EQ(bed.node->kind(at), listing->rowsNow[at].kind) << at;
  }
}

// Batches of every size, told run by run or at once, keep each slot's item
// and kind with its row. (Not under the model tester, which reads rows
// between the runs of a batch, when the listing already holds them all.)
TEST(FolderNode, BatchesOfAnySizeKeepEachSlotsItemAndKindWithItsRow) {
  auto listing = std::make_shared<CountedListing>(600);
  Bed bed(listing, false);
  std::mt19937 random(114);
  std::uint32_t next = 10000;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t count = listing->count();
    // A few rows, or many; now and then none removed or none inserted.
    const std::uint32_t size = round % 3 == 0 ? 3 : 40 + round * 5;
    std::set<std::uint32_t> removed;
    std::set<std::uint32_t> places;
    for (std::uint32_t n = 0; count > 0 && round % 5 != 1 && n < size; ++n) removed.insert(random() % count);
    const auto total = std::uint32_t(count - removed.size()) + (round % 5 == 2 ? 0 : size);
    while (places.size() < total - (count - removed.size())) places.insert(random() % total);
    // Some items are made, as a screen's rows are, and held.
    std::vector<std::shared_ptr<RowItem>> held;
    for (std::uint32_t at = 0; at < bed.node->slotCount(); at += 37) held.push_back(bed.node->item(at));
    const FolderRowKind kind = round % 2 ? FolderRowKind::folder : FolderRowKind::linkToFolder;
    bed.model.apply(*bed.node, moveRows(*listing, removed, places, next, kind));
    ASSERT_EQ(bed.node->slotCount(), listing->count());
    for (std::uint32_t at = 0; at < listing->count(); ++at) {
      ASSERT_EQ(bed.node->kind(at), listing->rowsNow[at].kind) << at;
      const RowItem* item = bed.node->filled(at);
      ASSERT_TRUE(!item || item->id == listing->rowsNow[at].id) << at;
    }
    for (const std::shared_ptr<RowItem>& item : held) {
      const std::optional<std::uint32_t> at = bed.node->indexOf(*item);
      if (at) {
        EXPECT_EQ(listing->rowsNow[*at].id, item->id);
      } else {
        EXPECT_FALSE(listing->indexOfId(item->id)) << "a row still listed lost its slot";
      }
    }
  }
}

TEST(FolderNode, AChangedRowKeepsItsItemWithItsRowReadAgain) {
  Bed bed(std::make_shared<CountedListing>(10), false);
  RowItem* fourth = bed.at(4);
  QSignalSpy redrawn(&bed.model, &QAbstractItemModel::dataChanged);
  bed.listing->rowsNow[4].size = 77;
  bed.listing->rowsNow[4].display = "f4 bigger";
  // Slot 6 is still empty: nothing comes of its change.
  bed.model.apply(*bed.node, batch({}, {}, {4, 6, 30}, 10));
  EXPECT_EQ(bed.at(4), fourth);
  EXPECT_EQ(fourth->row.size, 77u);
  EXPECT_EQ(fourth->row.display, "f4 bigger");
  ASSERT_EQ(redrawn.count(), 1);
  EXPECT_EQ(redrawn.at(0).at(0).toModelIndex().row(), 4);
  EXPECT_EQ(redrawn.at(0).at(1).toModelIndex().column(), FOLDER_COLUMN_COUNT - 1);
  EXPECT_EQ(bed.node->filled(6), nullptr);
}

// A view looks for the rows of each change among its own: the rows of a
// batch are told one run of neighbouring rows at a time, each run in every
// column, the rows not read yet left out.
TEST(FolderNode, TheChangedRowsOfABatchAreRedrawnARunOfNeighboursAtATime) {
  Bed bed(std::make_shared<CountedListing>(12), false);
  for (const std::uint32_t at : {2u, 3u, 4u, 7u, 10u}) bed.at(at);
  QSignalSpy redrawn(&bed.model, &QAbstractItemModel::dataChanged);
  bed.model.apply(*bed.node, batch({}, {}, {7, 3, 2, 9, 4, 10, 3}, 12));
  std::vector<std::pair<int, int>> runs;
  for (const QList<QVariant>& change : redrawn) {
    const QModelIndex first = change.at(0).toModelIndex();
    const QModelIndex last = change.at(1).toModelIndex();
    EXPECT_EQ(first.column(), 0);
    EXPECT_EQ(last.column(), FOLDER_COLUMN_COUNT - 1);
    EXPECT_EQ(first.parent(), last.parent());
    runs.emplace_back(first.row(), last.row());
  }
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{2, 4}, {7, 7}, {10, 10}}));
}

TEST(FolderNode, ARebuildKeepsTheOpenedFoldersByIdAndMakesFilesAnew) {
  auto listing = std::make_shared<CountedListing>(5);
  listing->add(5, 0, FolderRowKind::folder);
  Bed bed(listing);
  RowItem* folder = bed.at(0);
  const std::weak_ptr<RowItem> file = bed.node->item(3);
  folder->children = FolderNode::make(std::make_shared<CountedListing>(3), bed.node->item(0), inSrv);
  std::weak_ptr<FolderNode> opened = folder->children;
  EXPECT_EQ(bed.node->expandedIds(), (std::vector<std::uint64_t>{folder->id}));
  // A new order: the folder comes last.
  std::rotate(listing->rowsNow.begin(), listing->rowsNow.begin() + 1, listing->rowsNow.end());
  bed.model.apply(*bed.node, batch({}, {}, {}, 6, true));
  EXPECT_TRUE(file.expired());
  EXPECT_EQ(bed.at(5), folder);
  EXPECT_FALSE(opened.expired());
  EXPECT_EQ(bed.at(2)->row.display, "f2");
}

TEST(FolderNode, RemovingTheSlotOfAnOpenedFolderDropsItsNode) {
  auto listing = std::make_shared<CountedListing>(4);
  listing->add(4, 1, FolderRowKind::folder);
  Bed bed(listing);
  RowItem* folder = bed.at(1);
  folder->children = FolderNode::make(std::make_shared<CountedListing>(3), bed.node->item(1), inSrv);
  std::weak_ptr<FolderNode> opened = folder->children;
  EXPECT_EQ(bed.model.rowCount(bed.model.index(1, 0)), 3);
  listing->rowsNow.erase(listing->rowsNow.begin() + 1);
  bed.model.apply(*bed.node, batch({1}, {}, {}, 4));
  EXPECT_TRUE(opened.expired());
  EXPECT_TRUE(bed.node->expandedIds().empty());
}

TEST(FolderNode, AScrollThroughManyRowsKeepsTheItemsNearItAndThoseHeldElsewhere) {
  const std::uint32_t rows = 4 * FolderNode::KEPT_ITEMS;
  auto listing = std::make_shared<CountedListing>(rows);
  listing->rowsNow[1].kind = FolderRowKind::folder;
  Bed bed(listing, false);
  const std::shared_ptr<RowItem> held = bed.node->item(0);
  RowItem* opened = bed.at(1);
  opened->children = FolderNode::make(std::make_shared<CountedListing>(2), bed.node->item(1), inSrv);
  const std::weak_ptr<RowItem> plain = bed.node->item(2);
  for (std::uint32_t index = 0; index < rows; ++index) bed.node->item(index);
  EXPECT_TRUE(plain.expired());
  EXPECT_EQ(bed.node->filled(0), held.get());
  EXPECT_EQ(bed.node->filled(1), opened);
  EXPECT_TRUE(bed.node->filled(rows - 1));
  EXPECT_FALSE(bed.node->filled(rows / 2));
  // A row let go is made again when asked, read afresh.
  EXPECT_EQ(bed.at(2)->row.display, "f2");
}

TEST(FolderNode, AnEmptyListingHasNoSlotsAndCountsItsOpenRows) {
  Bed empty(std::make_shared<CountedListing>(0));
  EXPECT_EQ(empty.node->slotCount(), 0u);
  EXPECT_EQ(empty.model.rowCount(), 0);

  auto listing = std::make_shared<CountedListing>(6);
  Bed bed(listing);
  RowItem* opened = bed.at(2);
  opened->children = FolderNode::make(std::make_shared<CountedListing>(5), bed.node->item(2), inSrv);
  const auto open = [&](const RowItem& item) { return &item == opened; };
  const auto shut = [](const RowItem&) { return false; };
  EXPECT_EQ(bed.node->visibleRowCount(shut), 6u);
  EXPECT_EQ(bed.node->visibleRowCount(open), 11u);
  EXPECT_EQ(bed.node->rowsBefore(2, open), 2u);
  EXPECT_EQ(bed.node->rowsBefore(3, open), 8u);
}

}  // namespace
}  // namespace tessaly::app
