// Folder views over a cache with no connection: their first list, paging,
// lookups, visibility, filters, order, marks and doorbells.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "browse_fixture.h"

namespace tessaly::browse {
namespace {

using Ids = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

class FolderViewTest : public CacheTest {};

std::vector<sftp::Entry> files(std::initializer_list<const char*> names) {
  std::vector<sftp::Entry> out;
  for (const char* n : names) out.push_back(file_entry(n));
  return out;
}

TEST_F(FolderViewTest, OpeningAFolderNeverOpenedWaitsWithNoRows) {
  auto view = browser().folder("/srv");
  EXPECT_EQ(view->id(), 1u);
  EXPECT_EQ(view->count(), 0u);
  // No connection: the listing waits for one.
  EXPECT_EQ(view->state(), FolderState{FolderState::WaitingForConnection{}});
  EXPECT_EQ(browser().folder("/srv/")->id(), 2u);
}

TEST_F(FolderViewTest, OpensWithTheCachedRowsSortedByTheWindowsOrder) {
  listed("/srv", {});  // creates nothing: not cached yet
  EXPECT_FALSE(cached("/srv"));
  auto first = browser().folder("/srv");
  listed("/srv", files({"b", "file10", "file2", "a"}));
  auto view = browser().folder("/srv/");
  EXPECT_EQ(view->path(), "/srv");
  EXPECT_EQ(view_names(*view), (Names{"a", "b", "file2", "file10"}));
  EXPECT_TRUE(view->state().is<FolderState::Ready>());
  EXPECT_EQ(view->listed_at(), browser().listed_at("/srv/"));
  // The older view learns of it through its doorbell.
  EXPECT_EQ(notifier_->rings_of(first->id()), 1u);
  auto changes = first->take_changes();
  EXPECT_EQ(changes.inserted, (Ids{0, 1, 2, 3}));
}

TEST_F(FolderViewTest, RowsPagesWithinTheList) {
  auto view = browser().folder("/p");
  listed("/p", files({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}));
  view->take_changes();
  struct Case {
    std::uint32_t start, length;
    Names names;
  };
  const Case cases[] = {
      {5, 10, {"r5", "r6", "r7"}}, {8, 10, {}}, {100, 1, {}}, {0, 0, {}},
      {0, 2, {"r0", "r1"}},        {7, 0xFFFFFFFF, {"r7"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names_of(view->rows(c.start, c.length)), c.names) << c.start << "+" << c.length;
}

TEST_F(FolderViewTest, TakingChangesTwiceGivesNothingTheSecondTime) {
  auto view = browser().folder("/t");
  listed("/t", files({"a", "b"}));
  auto first = view->take_changes();
  EXPECT_EQ(first.inserted, (Ids{0, 1}));
  auto second = view->take_changes();
  EXPECT_FALSE(second.reset);
  EXPECT_TRUE(second.removed.empty() && second.inserted.empty() && second.changed.empty());
  EXPECT_EQ(second.count, 2u);
}

TEST_F(FolderViewTest, ManyChangesRingOnceUntilTheChangesAreTaken) {
  auto view = browser().folder("/r");
  view->take_changes();
  notifier_->take_rings();
  for (int i = 0; i < 5; ++i) cache_put_entry(cache_, "/r", file_entry("f" + std::to_string(i)));
  EXPECT_EQ(notifier_->take_rings(), (std::vector<Ring>{{1, view->id()}}));
  EXPECT_EQ(view->take_changes().count, 5u);
  cache_put_entry(cache_, "/r", file_entry("again"));
  EXPECT_EQ(notifier_->take_rings().size(), 1u);
}

TEST_F(FolderViewTest, MarkersAndHiddenNamesAreNeverShownNorCounted) {
  auto view = browser().folder("/site");
  listed("/site", files({".vellonDomain", ".tsy-partial", ".profile", "index.html", "secret"}));
  set_hidden_name(cache_, "/site/", "secret", 7);
  auto changes = view->take_changes();
  EXPECT_EQ(view_names(*view), (Names{"index.html"}));
  EXPECT_EQ(changes.hidden, 1u);

  notifier_->take_rings();
  EXPECT_TRUE(browser().set_show_hidden(true));
  EXPECT_EQ(notifier_->take_rings().size(), 1u);
  changes = view->take_changes();
  EXPECT_EQ(view_names(*view), (Names{".profile", "index.html"}));
  EXPECT_EQ(changes.hidden, 0u);
  EXPECT_EQ(changes.inserted, (Ids{0}));

  set_hidden_name(cache_, "/site", "secret", std::nullopt);
  view->take_changes();
  EXPECT_EQ(view_names(*view), (Names{".profile", "index.html", "secret"}));
}

TEST_F(FolderViewTest, ShowingHiddenFilesRingsOnlyFoldersWithDottedNames) {
  auto dotted = browser().folder("/d");
  auto plain = browser().folder("/p");
  listed("/d", files({".env", "a"}));
  listed("/p", files({"a"}));
  dotted->take_changes();
  plain->take_changes();
  notifier_->take_rings();
  EXPECT_FALSE(browser().set_show_hidden(false));
  EXPECT_TRUE(notifier_->take_rings().empty());
  EXPECT_TRUE(browser(2).set_show_hidden(true));
  EXPECT_TRUE(browser(1).show_hidden());
  EXPECT_EQ(notifier_->take_rings(), (std::vector<Ring>{{1, dotted->id()}}));
  EXPECT_FALSE(browser().set_show_hidden(true));
  EXPECT_TRUE(notifier_->take_rings().empty());
}

TEST_F(FolderViewTest, AFilterReloadsTheViewAndTheSameFilterDoesNothing) {
  auto view = browser().folder("/f");
  listed("/f", files({"Apple.txt", "apple", "apples", "banana"}));
  view->take_changes();
  notifier_->take_rings();

  struct Case {
    const char* filter;
    Names shown;
  };
  const Case cases[] = {
      {"a*e", {"apple"}},
      {"a?ple", {"apple"}},
      {"*", {"apple", "Apple.txt", "apples", "banana"}},
      {"PPL", {"apple", "Apple.txt", "apples"}},
      {"", {"apple", "Apple.txt", "apples", "banana"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    view->set_filter(c.filter);
    auto changes = view->take_changes();
    EXPECT_TRUE(changes.reset);
    EXPECT_TRUE(changes.inserted.empty() && changes.removed.empty());
    EXPECT_EQ(changes.count, c.shown.size());
    EXPECT_EQ(view_names(*view), c.shown);
  }
  notifier_->take_rings();
  view->set_filter("  ");  // folds to the empty filter it has
  EXPECT_TRUE(notifier_->take_rings().empty());
  EXPECT_FALSE(view->take_changes().reset);
}

TEST_F(FolderViewTest, LooksRowsUpByNameIdAndTypedPrefix) {
  auto view = browser().folder("/l");
  listed("/l", files({"Ecole", "zebra", "abc"}));
  view->take_changes();
  EXPECT_EQ(view->index_of("zebra"), 2u);
  EXPECT_EQ(view->index_of("Zebra"), std::nullopt);
  const auto id = view->rows(1, 1).front().id;
  EXPECT_EQ(view->index_of_id(id), 1u);
  EXPECT_EQ(view->index_of_id(999), std::nullopt);
  EXPECT_EQ(view->first_starting_with("\xC3\xA9"), 1u);  // é finds Ecole
  EXPECT_EQ(view->first_starting_with(""), 0u);
  EXPECT_EQ(view->first_starting_with("q"), std::nullopt);
}

TEST_F(FolderViewTest, ARowReadsItsRecordAndMarks) {
  auto view = browser().folder("/home/u");
  sftp::Entry numbers = file_entry("numbers", 5, 77);
  numbers.owner_group.reset();
  numbers.uid = 1001;
  numbers.gid = 50;
  sftp::Entry nothing = file_entry("nothing", 0, std::nullopt);
  nothing.owner_group.reset();
  nothing.uid.reset();
  nothing.gid.reset();
  sftp::Entry link = file_entry("up");
  link.type = sftp::ItemType::Link;
  link.target_type = sftp::ItemType::Folder;
  link.link_target = "..";
  listed("/home/u", {numbers, nothing, link, file_entry(".dot")});
  browser().set_show_hidden(true);
  set_transfer_mark(cache_, "/home/u/numbers", TransferMark::uploading(40));
  set_edited(cache_, "/home/u/nothing", true);
  view->take_changes();

  auto rows = view->rows(0, 10);
  ASSERT_EQ(names_of(rows), (Names{"up", ".dot", "nothing", "numbers"}));
  EXPECT_EQ(rows[0].kind, RowKind::LinkToFolder);
  EXPECT_EQ(rows[0].link, "..");
  EXPECT_TRUE(rows[1].hidden);
  EXPECT_EQ(rows[1].owner, "ann");
  EXPECT_EQ(rows[1].group, "staff");
  EXPECT_EQ(rows[2].owner, "");
  EXPECT_EQ(rows[2].modified, std::nullopt);
  EXPECT_TRUE(rows[2].edited);
  EXPECT_EQ(rows[3].owner, "1001");
  EXPECT_EQ(rows[3].group, "50");
  EXPECT_EQ(rows[3].modified, 77);
  EXPECT_EQ(rows[3].rights, 0644u);
  EXPECT_EQ(rows[3].transfer, TransferMark::uploading(40));
  EXPECT_EQ(rows[3].location, std::nullopt);

  // A mark that moves changes its row in place.
  set_transfer_mark(cache_, "/home/u/numbers", TransferMark::uploading(50));
  EXPECT_EQ(view->take_changes().changed, (Ids{3}));
  set_transfer_mark(cache_, "/home/u/numbers", TransferMark::uploading(50));
  EXPECT_TRUE(view->take_changes().changed.empty());
  set_transfer_mark(cache_, "/home/u/numbers", std::nullopt);
  set_edited(cache_, "/home/u/nothing", false);
  EXPECT_EQ(view->take_changes().changed, (Ids{2, 3}));
}

TEST_F(FolderViewTest, RowKindsFollowTheEntryAndWhatALinkLeadsTo) {
  using T = sftp::ItemType;
  struct Case {
    T type;
    std::optional<T> target;
    RowKind kind;
  };
  const Case cases[] = {
      {T::Folder, std::nullopt, RowKind::Folder},   {T::Link, std::nullopt, RowKind::BrokenLink},
      {T::Link, T::Folder, RowKind::LinkToFolder},  {T::Link, T::File, RowKind::LinkToFile},
      {T::Link, T::Link, RowKind::LinkToFile},      {T::Link, T::Unknown, RowKind::LinkToFile},
      {T::Other, std::nullopt, RowKind::Other},     {T::File, std::nullopt, RowKind::File},
      {T::Unknown, std::nullopt, RowKind::File},
  };
  for (const auto& c : cases) {
    sftp::Entry e;
    e.type = c.type;
    e.target_type = c.target;
    EXPECT_EQ(row_kind(e), c.kind);
  }
}

TEST_F(FolderViewTest, ANewOrderReloadsTheWindowsViewsOnly) {
  auto mine = browser(1).folder("/o");
  auto mine_too = browser(1).folder("/o");
  auto theirs = browser(2).folder("/o");
  sftp::Entry big = file_entry("big", 900);
  listed("/o", {file_entry("small", 1), big, folder_entry("dir")});
  mine->take_changes();
  mine_too->take_changes();
  theirs->take_changes();
  notifier_->take_rings();

  browser(1).set_order(Order{});  // the order they have
  EXPECT_TRUE(notifier_->take_rings().empty());
  EXPECT_FALSE(mine->take_changes().reset);

  const Order by_size{OrderKey::Size, false, false};
  browser(1).set_order(by_size);
  EXPECT_EQ(notifier_->take_rings(), (std::vector<Ring>{{1, mine->id()}, {1, mine_too->id()}}));
  EXPECT_TRUE(mine->take_changes().reset);
  EXPECT_EQ(view_names(*mine), (Names{"big", "small", "dir"}));
  EXPECT_EQ(view_names(*theirs), (Names{"dir", "big", "small"}));
  // A view opened later takes the window's order.
  EXPECT_EQ(browser(1).folder("/o")->order(), by_size);
  EXPECT_EQ(browser(2).order(), Order{});
}

TEST_F(FolderViewTest, OneChangeRingsEveryLiveViewThroughItsOwnWindow) {
  auto a = browser(1).folder("/shared");
  auto b = browser(2).folder("/shared");
  auto gone = browser(2).folder("/shared");
  const auto gone_id = gone->id();
  gone.reset();
  a->take_changes();
  b->take_changes();
  notifier_->take_rings();
  cache_put_entry(cache_, "/shared", file_entry("new"));
  EXPECT_EQ(notifier_->take_rings(), (std::vector<Ring>{{1, a->id()}, {2, b->id()}}));
  EXPECT_EQ(notifier_->rings_of(gone_id), 0u);
  std::lock_guard lock(cache_->mutex);
  EXPECT_EQ(folder("/shared")->views.size(), 2u);
}

TEST_F(FolderViewTest, AChangeThatMovesNothingRingsNoView) {
  auto view = browser().folder("/same");
  listed("/same", files({"a"}));
  view->take_changes();
  notifier_->take_rings();
  const auto v = version("/same");
  set_row_domain(cache_, "/same", "a", false);   // the flag it has
  cache_put_entry(cache_, "/same", file_entry("a"));  // the entry it has
  cache_update_path(cache_, "/same", "missing");
  EXPECT_EQ(version("/same"), v);
  EXPECT_TRUE(notifier_->take_rings().empty());
}

// Random changes through the cache: the view's diff, applied to the rows
// it read before, gives the rows it reads after, and those are the cached
// entries as a plain sort puts them.
TEST_F(FolderViewTest, ChangesAppliedToTheOldRowsGiveANaiveResort) {
  std::mt19937 random(7);
  auto view = browser().folder("/rand");
  const Order orders[] = {{OrderKey::Name, true, true}, {OrderKey::Size, false, false},
                          {OrderKey::Modified, true, true}};
  auto random_name = [&] { return "n" + std::to_string(random() % 40) + (random() % 5 ? "" : ".txt"); };
  for (int round = 0; round < 300; ++round) {
    std::vector<Row> before = view->rows(0, view->count());
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
      switch (random() % 5) {
        case 0: {
          std::vector<sftp::Entry> listing;
          for (int i = static_cast<int>(random() % 25); i > 0; --i)
            listing.push_back(file_entry(random_name(), random() % 4, random() % 3));
          listed("/rand", std::move(listing));
          break;
        }
        case 1:
          cache_put_entry(cache_, "/rand", file_entry(random_name(), random() % 4, random() % 3));
          break;
        case 2: cache_update_path(cache_, "/rand", random_name()); break;
        case 3: cache_rename(cache_, "/rand", random_name(), "/rand", random_name()); break;
        case 4: set_transfer_mark(cache_, "/rand/" + random_name(), TransferMark::uploading(random() % 3)); break;
      }
    }
    const bool reorder = random() % 10 == 0;
    if (reorder) browser().set_order(orders[random() % 3]);
    auto changes = view->take_changes();
    std::vector<Row> after = view->rows(0, view->count());
    ASSERT_EQ(changes.count, after.size());
    if (!changes.reset) {
      std::vector<Row> applied = before;
      for (auto i : changes.removed) applied.erase(applied.begin() + i);
      for (auto i : changes.inserted) applied.insert(applied.begin() + i, after[i]);
      for (auto i : changes.changed) applied[i] = after[i];
      ASSERT_EQ(applied, after) << "round " << round;
    }
    std::vector<RowRef> naive;
    {
      std::lock_guard lock(cache_->mutex);
      for (const auto& [name, row] : folder("/rand")->rows) naive.push_back(row_names(row->entry, 0));
    }
    const Order order = view->order();
    std::sort(naive.begin(), naive.end(), [&](const RowRef& a, const RowRef& b) {
      return order_less(order, order_fields(*a), order_fields(*b));
    });
    ASSERT_EQ(names_of(after).size(), naive.size());
    for (std::size_t i = 0; i < naive.size(); ++i) ASSERT_EQ(after[i].name, naive[i]->entry.name);
  }
}

TEST_F(FolderViewTest, ViewIdsAreNeverReused) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(browser(1 + i % 2).folder("/x")->id());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace tessaly::browse
