// A large folder's new order or filter, built off the thread that takes
// the view's changes (also under ThreadSanitizer): the rows read as they
// stood until the new list is ready, the view rings then, and the take that
// follows gives it whole with where each former row went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "browse/cache_work.h"
#include "browse_fixture.h"

namespace tessaly::browse {
namespace {

using Names = std::vector<std::string>;

class BuiltAheadTest : public CacheTest {};

// A large folder's files, "f00000" to "f09999", each of a size of its own
// that puts them in another order by size.
std::vector<sftp::Entry> large_folder(int count) {
  std::vector<sftp::Entry> entries;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    entries.push_back(file_entry(name, static_cast<std::uint64_t>((i * 7919L) % count)));
  }
  return entries;
}

// The names in the order given, as a view of them would read them.
Names sorted_names(std::vector<sftp::Entry> entries, const Order& order,
                   const std::function<bool(const std::string&)>& shown = {}) {
  std::sort(entries.begin(), entries.end(), [&](const sftp::Entry& a, const sftp::Entry& b) {
    return order_less(order, order_fields(*row_names(a, 0)), order_fields(*row_names(b, 0)));
  });
  Names names;
  for (const auto& e : entries)
    if (!shown || shown(e.name)) names.push_back(e.name);
  return names;
}

// Takes the view's changes once it rang; empty when it did not ring in time.
std::optional<FolderChanges> take_once_rung(RecordingNotifier& notifier, FolderView& view) {
  if (!eventually([&] { return notifier.rings_of(view.id()) > 0; })) return std::nullopt;
  notifier.take_rings();
  return view.take_changes();
}

// Every row before, by its index, found where moved_to says in the rows after.
void expect_moved(const Names& before, const Names& after, const std::vector<std::uint32_t>& moved_to) {
  ASSERT_EQ(moved_to.size(), before.size());
  std::map<std::string, std::uint32_t> at;
  for (std::size_t i = 0; i < after.size(); ++i) at[after[i]] = static_cast<std::uint32_t>(i);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto found = at.find(before[i]);
    wrong += moved_to[i] != (found == at.end() ? FolderChanges::GONE : found->second);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(BuiltAheadTest, ALargeFoldersNewOrderIsBuiltAsideTheOldOneReadUntilItIsReady) {
  constexpr int FILES = 10'000;
  static_assert(FILES >= FolderView::BUILT_AHEAD_FROM);
  const std::vector<sftp::Entry> entries = large_folder(FILES);
  auto view = browser().folder("/big");
  listed("/big", entries);
  view->take_changes();
  notifier_->take_rings();
  const Names by_name = view_names(*view);
  ASSERT_EQ(by_name, sorted_names(entries, Order{}));

  const Order by_size{OrderKey::Size, true, true};
  browser().set_order(by_size);
  notifier_->take_rings();
  // The take right after the new order: nothing moved yet.
  const FolderChanges first = view->take_changes();
  EXPECT_FALSE(first.reset);
  EXPECT_TRUE(first.removed.empty() && first.inserted.empty() && first.changed.empty());
  EXPECT_EQ(first.count, static_cast<std::uint32_t>(FILES));
  EXPECT_EQ(names_of(view->rows(0, 2)), (Names{by_name[0], by_name[1]}));

  // Once it is ready the view rings, and the next take gives it whole.
  const std::optional<FolderChanges> sorted = take_once_rung(*notifier_, *view);
  ASSERT_TRUE(sorted);
  EXPECT_TRUE(sorted->reset);
  EXPECT_TRUE(sorted->removed.empty() && sorted->inserted.empty());
  EXPECT_EQ(sorted->count, static_cast<std::uint32_t>(FILES));
  const Names by_size_names = view_names(*view);
  EXPECT_EQ(by_size_names, sorted_names(entries, by_size));
  expect_moved(by_name, by_size_names, sorted->moved_to);
  EXPECT_FALSE(view->take_changes().reset);

  // A filter likewise, the rows it leaves out gone from moved_to.
  const auto holds_77 = [](const std::string& name) { return name.find("77") != std::string::npos; };
  view->set_filter("77");
  notifier_->take_rings();
  EXPECT_FALSE(view->take_changes().reset);
  EXPECT_EQ(view->count(), static_cast<std::uint32_t>(FILES));
  const std::optional<FolderChanges> filtered = take_once_rung(*notifier_, *view);
  ASSERT_TRUE(filtered);
  EXPECT_TRUE(filtered->reset);
  const Names shown = view_names(*view);
  EXPECT_EQ(shown, sorted_names(entries, by_size, holds_77));
  expect_moved(by_size_names, shown, filtered->moved_to);
}

TEST_F(BuiltAheadTest, ALargeFolderTakesOnlyItsLastFilterAndThenWhatTheCacheGotMeanwhile) {
  constexpr int FILES = 10'000;
  std::vector<sftp::Entry> entries = large_folder(FILES);
  auto view = browser().folder("/big");
  listed("/big", entries);
  view->take_changes();
  notifier_->take_rings();

  // Typed one after the other: the list of the first may be building when
  // the second comes.
  view->set_filter("1");
  view->take_changes();
  view->set_filter("12");
  view->take_changes();
  // A file comes while the list is built.
  entries.push_back(file_entry("f12zz", 3));
  listed("/big", entries);
  const auto holds_12 = [](const std::string& name) { return name.find("12") != std::string::npos; };
  const Names expected = sorted_names(entries, Order{}, holds_12);
  bool reset = false;
  // Each take once rung, until the view shows what the cache holds.
  for (int take = 0; take < 5 && view_names(*view) != expected; ++take) {
    const std::optional<FolderChanges> changes = take_once_rung(*notifier_, *view);
    ASSERT_TRUE(changes) << "no ring after take " << take;
    reset = reset || changes->reset;
  }
  EXPECT_TRUE(reset);
  EXPECT_EQ(view_names(*view), expected);
}

// A large folder's rows are copied out of the cache a slice at a time, its
// lock let go between slices. The copy is the folder as it stood at one
// version: where a row came between two slices it starts again, and a
// folder that changes at every slice is copied whole in the end. A copy no
// longer wanted stops.
TEST_F(BuiltAheadTest, ALargeFoldersRowsAreCopiedInSlicesAsTheFolderStoodAtOneVersion) {
  constexpr int FILES = 40'000;
  struct Case {
    const char* what;
    int changed_from;      // the slice after which rows come, 0 for none
    int changes;           // how many slices in a row each bring one
    int unwanted_from;     // the slice from which it is not wanted, 0 for none
    bool copied;
  };
  const Case cases[] = {
      {"nothing moves", 0, 0, 0, true},
      {"a file comes after the second slice", 2, 1, 0, true},
      {"a file comes after every slice", 1, 1000, 0, true},
      {"no longer wanted after the first slice", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes at = folder_key(std::string("/big-") + std::to_string(&c - cases));
    auto view = browser().folder(at);
    std::vector<sftp::Entry> entries = large_folder(FILES);
    listed(at, entries);
    std::multiset<std::string> expected;
    for (const auto& e : entries) expected.insert(e.name);
    int asked = 0;
    const auto wanted = [&] {
      ++asked;
      if (c.changed_from && asked > c.changed_from && asked <= c.changed_from + c.changes) {
        sftp::Entry came = file_entry("came-" + std::to_string(asked), 1);
        expected.insert(came.name);
        cache_put_entry(cache_, at, std::move(came));
      }
      return !c.unwanted_from || asked <= c.unwanted_from;
    };
    detail::FolderSnapshot snapshot;
    ASSERT_EQ(detail::snapshot_folder_in_slices(*cache_, at, snapshot, wanted), c.copied);
    if (!c.copied) continue;
    EXPECT_GT(asked, 2) << "in slices";
    std::multiset<std::string> copied;
    for (const ShownRow& row : snapshot.rows) copied.insert(std::string(row.record->name()));
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_TRUE(copied == expected) << "every row once, and only the folder's";
    detail::Work work(*cache_);
    EXPECT_EQ(snapshot.inputs, detail::folder_inputs(work, at)) << "the version copied is the folder's";
  }
}

}  // namespace
}  // namespace tessaly::browse
