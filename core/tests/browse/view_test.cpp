// Folder views over a cache with no connection: their first list, paging,
// lookups, visibility, filters, order, marks and doorbells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <numeric>
#include <random>

#include "browse/cache_work.h"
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

TEST_F(FolderViewTest, ABrowserHasEachChangeOfShowHiddenRecordedOnce) {
  std::vector<bool> recorded;
  auto recorder = [&](bool show) {
    // With no lock held, and the new value already in place.
    EXPECT_EQ(browser(1).show_hidden(), show);
    EXPECT_EQ(browser(2).order(), Order{});
    recorded.push_back(show);
  };
  browser(1).set_show_hidden_recorder(recorder);
  browser(2).set_show_hidden_recorder(recorder);
  struct Case {
    std::uint64_t window;
    bool show;
    bool changed;
  };
  const Case cases[] = {{1, true, true},  {1, true, false}, {2, true, false},
                        {2, false, true}, {1, false, false}};
  for (const auto& c : cases) EXPECT_EQ(browser(c.window).set_show_hidden(c.show), c.changed);
  EXPECT_EQ(recorded, (std::vector<bool>{true, false}));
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

// A glance gives of each row what reading the row gives, over any range;
// a search's results keep their folders.
TEST_F(FolderViewTest, AGlanceSeesWhatTheRowsReadOfTheSameRange) {
  std::vector<sftp::Entry> entries;
  for (int at = 0; at < 40; ++at) {
    sftp::Entry e = at % 5 == 0 ? folder_entry("d" + std::to_string(at))
                                : file_entry("a-long-name-past-any-short-string-" + std::to_string(at), 100 + at);
    e.mode = 0600 + at;
    entries.push_back(e);
  }
  auto view = browser().folder("/g");
  listed("/g", entries);
  view->take_changes();
  ASSERT_EQ(view->count(), 40u);
  make_search_folder(cache_, "search:9");
  auto search = browser().folder("search:9");
  put_search_row(cache_, "search:9", "/a", file_entry("x", 3));
  put_search_row(cache_, "search:9", "/b/c", folder_entry("y"));
  search->take_changes();

  struct Case {
    const FolderView* view;
    std::uint32_t start, length;
  };
  const Case cases[] = {{view.get(), 0, 40}, {view.get(), 3, 30},  {view.get(), 35, 100}, {view.get(), 40, 5},
                        {view.get(), 7, 0},  {search.get(), 0, 2}, {search.get(), 1, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    const std::vector<Row> rows = c.view->rows(c.start, c.length);
    std::size_t seen = 0;
    c.view->glance(c.start, c.length, [&](const RowGlance& glance) {
      ASSERT_LT(seen, rows.size());
      const Row& row = rows[seen++];
      EXPECT_EQ(glance.id, row.id);
      EXPECT_EQ(glance.name, row.name);
      EXPECT_EQ(glance.display, row.display);
      EXPECT_EQ(glance.kind, row.kind);
      EXPECT_EQ(glance.size, row.size);
      EXPECT_EQ(glance.rights, row.rights);
      EXPECT_EQ(glance.location, row.location);
    });
    EXPECT_EQ(seen, rows.size()) << c.start << "+" << c.length;
  }
}

// A glance's visitor may ask the cache while a writer of the cache, which
// holds the cache's lock, rings the view: the view's lock is not held
// while a row is visited. Every row of a range longer than what is taken
// at once is visited, in order.
TEST_F(FolderViewTest, AGlanceVisitsWithoutTheViewsLockSoTheCachesWritersRingMeanwhile) {
  constexpr int FILES = 10'000;
  std::vector<sftp::Entry> entries;
  for (int at = 0; at < FILES; ++at) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", at);
    entries.push_back(file_entry(name));
  }
  auto view = browser().folder("/w");
  listed("/w", entries);
  view->take_changes();
  ASSERT_EQ(view->count(), static_cast<std::uint32_t>(FILES));
  const std::vector<Row> rows = view->rows(0, FILES);
  std::future<void> writer;
  bool written_meanwhile = false;
  std::size_t seen = 0;
  bool in_order = true;
  view->glance(0, FILES, [&](const RowGlance& glance) {
    in_order = in_order && seen < rows.size() && glance.id == rows[seen].id;
    if (seen++ != FILES / 2) return;
    // A new file rings the view, under the cache's lock.
    writer = std::async(std::launch::async, [&] { cache_put_entry(cache_, "/w", file_entry("new")); });
    written_meanwhile = writer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  if (writer.valid()) writer.wait();
  EXPECT_TRUE(written_meanwhile) << "the writer waited for the view";
  EXPECT_EQ(seen, rows.size());
  EXPECT_TRUE(in_order);
}

// The kinds asked for by index are those the rows read, in the order asked,
// repeats and places past the end included.
TEST_F(FolderViewTest, TheKindsAtChosenIndexesAreThoseTheirRowsRead) {
  std::vector<sftp::Entry> entries;
  for (int at = 0; at < 60; ++at) {
    entries.push_back(at % 3 == 0 ? folder_entry("d" + std::to_string(at)) : file_entry("f" + std::to_string(at), 1));
  }
  sftp::Entry link = file_entry("link", 0);
  link.link_target = Bytes("/elsewhere");
  entries.push_back(link);
  auto view = browser().folder("/k");
  listed("/k", entries);
  view->take_changes();
  const std::vector<Row> rows = view->rows(0, 100);
  ASSERT_EQ(rows.size(), 61u);
  std::vector<std::uint32_t> asked;
  for (std::uint32_t at = 0; at < 61; ++at) asked.push_back((at * 37) % 61);
  asked.insert(asked.end(), {5, 5, 61, 4000});
  const std::vector<RowKind> kinds = view->kinds_at(asked);
  ASSERT_EQ(kinds.size(), asked.size());
  for (std::size_t at = 0; at < asked.size(); ++at) {
    const RowKind expected = asked[at] < rows.size() ? rows[asked[at]].kind : RowKind::Other;
    EXPECT_EQ(kinds[at], expected) << "index " << asked[at];
  }
  EXPECT_TRUE(view->kinds_at({}).empty());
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

// A change of a marked row reads its marks where the row lies; a view
// opened afterwards reads them with its whole list: both alike, however
// the marked path is spelled, and a mark gone leaves the row.
TEST_F(FolderViewTest, AMarkReachesItsRowHoweverItsPathIsSpelled) {
  struct Case {
    const char* path;
    bool reaches;
  };
  const Case cases[] = {{"/home/u/a", true},   {"/home/u/a/", true}, {"/home/u//a", true},
                        {"/home/u/a//", true}, {"/home/v/a", false}, {"/home/u", false},
                        {"a", false}};
  auto view = browser().folder("/home/u");
  listed("/home/u", files({"a", "b"}));
  view->take_changes();
  const auto marked = [](const Row& row) {
    return row.transfer == TransferMark::downloading(10) && row.edited;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    set_transfer_mark(cache_, c.path, TransferMark::downloading(10));
    set_edited(cache_, c.path, true);
    view->take_changes();
    EXPECT_EQ(marked(view->rows(0, 1).at(0)), c.reaches);
    EXPECT_EQ(marked(browser().folder("/home/u")->rows(0, 1).at(0)), c.reaches);
    set_transfer_mark(cache_, c.path, std::nullopt);
    set_edited(cache_, c.path, false);
    view->take_changes();
    EXPECT_FALSE(view->rows(0, 1).at(0).transfer.has_value());
    EXPECT_FALSE(view->rows(0, 1).at(0).edited);
  }
  // Two spellings of one row: it keeps the mark of the one left.
  set_transfer_mark(cache_, "/home/u/b", TransferMark::waiting());
  set_transfer_mark(cache_, "/home/u/b/", TransferMark::failed());
  view->take_changes();
  set_transfer_mark(cache_, "/home/u/b/", std::nullopt);
  view->take_changes();
  EXPECT_EQ(view->rows(1, 1).at(0).transfer, TransferMark::waiting());
  EXPECT_EQ(browser().folder("/home/u")->rows(1, 1).at(0).transfer, TransferMark::waiting());
  set_transfer_marks(cache_, {});
  view->take_changes();
  EXPECT_FALSE(view->rows(1, 1).at(0).transfer.has_value());
}

// A queue marks thousands of rows at once: each shown row changes in place,
// rows hidden or filtered out are not told, and a take that also removes a
// row still places every other.
TEST_F(FolderViewTest, ManyMarksAtOnceChangeTheirShownRowsInPlace) {
  std::vector<sftp::Entry> entries;
  std::vector<std::pair<Bytes, std::optional<TransferMark>>> waiting, cleared;
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 10 == 0 ? ".h%04d" : "f%04d", i);
    entries.push_back(file_entry(name));
    waiting.emplace_back(Bytes("/m/") + name, TransferMark::waiting());
    cleared.emplace_back(Bytes("/m/") + name, std::nullopt);
  }
  auto view = browser().folder("/m");
  listed("/m", entries);
  view->set_filter("f0");  // f0000 … f0999 less the hidden tenth: 900 rows
  view->take_changes();
  ASSERT_EQ(view->count(), 900u);
  Ids every(900);
  std::iota(every.begin(), every.end(), 0u);

  change_transfer_marks(cache_, waiting);
  FolderChanges changes = view->take_changes();
  EXPECT_EQ(changes.changed, every);
  EXPECT_TRUE(changes.inserted.empty());
  EXPECT_TRUE(changes.removed.empty());
  const auto rows = view->rows(0, 900);
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(),
                          [](const Row& row) { return row.transfer == TransferMark::waiting(); }));
  EXPECT_EQ(rows.at(899).name, "f0999");

  // Cleared together with a row gone: the others change where they now stand.
  cleared.erase(cleared.begin() + 1);  // f0001 keeps its mark
  change_transfer_marks(cache_, cleared);
  cache_update_path(cache_, "/m", "f0002");  // gone from the server
  changes = view->take_changes();
  EXPECT_EQ(changes.removed, (Ids{1}));
  ASSERT_EQ(view->count(), 899u);
  Ids after(898);
  std::iota(after.begin(), after.end(), 1u);
  EXPECT_EQ(changes.changed, after);
  const auto now = view->rows(0, 899);
  EXPECT_EQ(now.at(0).transfer, TransferMark::waiting());
  EXPECT_EQ(now.at(1).name, "f0003");
  EXPECT_TRUE(std::none_of(now.begin() + 1, now.end(), [](const Row& row) { return row.transfer.has_value(); }));
}

// Marks of more rows than a take moves are taken in parts, each take ringing
// for the next, the list standing as it stood at the part's end; a part
// that would hold a change of a record is taken whole with the rest.
TEST_F(FolderViewTest, MarksOfMoreRowsThanATakeMovesComeInPartsEachRingingForTheNext) {
  constexpr std::size_t PART = FolderView::MARKS_A_TAKE;
  constexpr std::size_t ROWS = 2 * PART + 100;
  std::vector<sftp::Entry> entries;
  std::vector<std::pair<Bytes, std::optional<TransferMark>>> marks;
  for (std::size_t i = 0; i < ROWS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%05zu", i);
    entries.push_back(file_entry(name));
    marks.emplace_back(Bytes("/p/") + name, TransferMark::waiting());
  }
  auto view = browser().folder("/p");
  listed("/p", entries);
  view->take_changes();
  // Marked from the last row up, so that each part is its own rows.
  std::reverse(marks.begin(), marks.end());
  change_transfer_marks(cache_, marks);
  std::size_t taken = 0;
  for (int take = 0; take < 3; ++take) {
    SCOPED_TRACE(take);
    const std::size_t rings = notifier_->rings_of(view->id());
    const FolderChanges changes = view->take_changes();
    const std::size_t part = std::min(PART, ROWS - taken);
    ASSERT_EQ(changes.changed.size(), part);
    EXPECT_EQ(changes.changed.front(), ROWS - taken - part);
    EXPECT_EQ(changes.changed.back(), ROWS - taken - 1);
    taken += part;
    EXPECT_EQ(notifier_->rings_of(view->id()), rings + (taken < ROWS ? 1 : 0));
    EXPECT_EQ(view->rows(std::uint32_t(ROWS - taken), 1).at(0).transfer, TransferMark::waiting());
    if (taken < ROWS) {
      EXPECT_FALSE(view->rows(std::uint32_t(ROWS - taken - 1), 1).at(0).transfer.has_value());
    }
  }
  EXPECT_TRUE(view->take_changes().changed.empty());

  // A record changed among the first marks: one take moves them all.
  std::vector<std::pair<Bytes, std::optional<TransferMark>>> cleared;
  for (auto& [path, mark] : marks) cleared.emplace_back(path, std::nullopt);
  change_transfer_marks(cache_, {cleared.begin(), cleared.begin() + 10});
  set_row_domain(cache_, "/p", "r00000", true);
  change_transfer_marks(cache_, {cleared.begin() + 10, cleared.end()});
  const FolderChanges whole = view->take_changes();
  EXPECT_EQ(whole.changed.size(), ROWS);
  const auto rows = view->rows(0, std::uint32_t(ROWS));
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const Row& row) { return row.transfer.has_value(); }));
  EXPECT_TRUE(rows.at(0).domain);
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
  EXPECT_EQ(folder("/shared")->views, 2u);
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

// A take with nothing new gives nothing; each kind of change still reaches
// the next take, and a take right after that gives nothing again.
TEST_F(FolderViewTest, EachKindOfChangeReachesTheNextTakeAndOnlyThatTake) {
  struct Case {
    const char* label;
    std::function<void(FolderView&)> change;
    Names shown;  // after the change
    Ids removed, inserted, changed;
    bool reset = false;
    std::uint32_t hidden = 1;
    FolderState state = FolderState::Ready{};
  };
  const Names before{"d", "a", "b", "c"};
  const std::vector<Case> cases = {
      {"a row grown", [&](FolderView&) { cache_put_entry(cache_, "/c", file_entry("b", 99)); },
       before, {}, {}, {2}},
      {"a row added", [&](FolderView&) { cache_put_entry(cache_, "/c", file_entry("bb")); },
       {"d", "a", "b", "bb", "c"}, {}, {3}, {}},
      {"a row removed", [&](FolderView&) { cache_update_path(cache_, "/c", "a"); },
       {"d", "b", "c"}, {1}, {}, {}},
      {"a record replaced", [&](FolderView&) { set_row_domain(cache_, "/c", "d", true); },
       before, {}, {}, {0}},
      {"a transfer mark",
       [&](FolderView&) { set_transfer_mark(cache_, "/c/c", TransferMark::waiting()); },
       before, {}, {}, {3}},
      {"an edited mark", [&](FolderView&) { set_edited(cache_, "/c/a", true); },
       before, {}, {}, {1}},
      {"a hidden name", [&](FolderView&) { set_hidden_name(cache_, "/c", "b", 1); },
       {"d", "a", "c"}, {2}, {}, {}},
      {"hidden files shown", [&](FolderView&) { browser().set_show_hidden(true); },
       {"d", ".env", "a", "b", "c"}, {}, {1}, {}, false, 0},
      {"a filter", [&](FolderView& v) { v.set_filter("B"); }, {"b"}, {}, {}, {}, true},
      {"an order", [&](FolderView&) { browser().set_order({OrderKey::Name, false, true}); },
       {"d", "c", "b", "a"}, {}, {}, {}, true},
      // Listed once each, both folders are at the same version: only which
      // folder the cache holds tells them apart.
      {"another folder moved onto it",
       [&](FolderView&) {
         browser().folder("/other");
         listed("/other", {file_entry("x")});
         cache_rename(cache_, "/", "other", "/", "c");
       },
       {"x"}, {3, 2, 1, 0}, {0}, {}, false, 0},
      {"its state alone", [&](FolderView&) { browser().refresh("/c"); }, before, {}, {}, {},
       false, 1, FolderState::WaitingForConnection{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case in a session of its own.
    browsers_.clear();
    cache_ = BrowserCache::make(rt_, notifier_);
    auto view = browser().folder("/c");
    listed("/c", {file_entry("a"), file_entry("b"), file_entry("c"), file_entry(".env"),
                  folder_entry("d")});
    ASSERT_EQ(view->take_changes().count, 4u);
    for (int again = 0; again < 2; ++again) {
      auto same = view->take_changes();
      EXPECT_TRUE(!same.reset && same.removed.empty() && same.inserted.empty() &&
                  same.changed.empty());
      EXPECT_EQ(same.count, 4u);
      EXPECT_EQ(same.hidden, 1u);
      EXPECT_TRUE(same.state.is<FolderState::Ready>());
    }
    c.change(*view);
    auto changes = view->take_changes();
    EXPECT_EQ(view_names(*view), c.shown);
    EXPECT_EQ(changes.reset, c.reset);
    EXPECT_EQ(changes.removed, c.removed);
    EXPECT_EQ(changes.inserted, c.inserted);
    EXPECT_EQ(changes.changed, c.changed);
    EXPECT_EQ(changes.count, c.shown.size());
    EXPECT_EQ(changes.hidden, c.hidden);
    EXPECT_EQ(changes.state.value().index(), c.state.value().index());
    auto after = view->take_changes();
    EXPECT_TRUE(!after.reset && after.removed.empty() && after.inserted.empty() &&
                after.changed.empty());
    EXPECT_EQ(after.count, c.shown.size());
    EXPECT_EQ(after.hidden, c.hidden);
    EXPECT_EQ(view_names(*view), c.shown);
  }
}

// Random changes of every kind through the cache, some rounds with none:
// the view's diff, applied to the rows it read before, gives the rows it
// reads after; those are, field by field, what a plain filter and sort of
// the cache's rows and marks gives; and a second take at once gives nothing.
TEST_F(FolderViewTest, ChangesAppliedToTheOldRowsGiveANaiveResort) {
  std::mt19937 random(7);
  const Bytes key = "/rand";
  auto view = browser().folder(key);
  const Order orders[] = {{OrderKey::Name, true, true},     {OrderKey::Size, false, false},
                          {OrderKey::Modified, true, true}, {OrderKey::Kind, true, true},
                          {OrderKey::Rights, false, true},  {OrderKey::Name, false, false}};
  const char* filters[] = {"", "1", "N*", "?2*", ".txt"};
  std::string filter_text;
  auto random_name = [&] {
    return std::string(random() % 8 ? "" : ".") + "n" + std::to_string(random() % 40) +
           (random() % 5 ? "" : ".txt");
  };
  auto random_entry = [&] {
    sftp::Entry e = random() % 6 ? file_entry(random_name(), random() % 4, random() % 3)
                                 : folder_entry(random_name());
    e.mode = random() % 2 ? 0644 : 0600;
    return e;
  };
  // The view as a plain filter and sort of what the cache holds gives it.
  auto naive = [&](std::uint32_t& hidden) {
    const NameFilter filter = fold_filter(filter_text);
    std::vector<ShownRow> kept;
    hidden = 0;
    const auto held = cached_rows(cache_, key);
    for (const auto& [name, row] : *held) {
      if (never_shown(name) || hidden_name(cache_, key, name)) continue;
      if (name.front() == '.' && !show_hidden(cache_)) {
        ++hidden;
        continue;
      }
      if (!matches_filter(filter, name)) continue;
      const Bytes path = key + "/" + name;
      kept.push_back({row, is_edited(cache_, path), transfer_mark(cache_, path)});
    }
    const Order order = view->order();
    std::sort(kept.begin(), kept.end(), [&](const ShownRow& a, const ShownRow& b) {
      return order_less(order, order_fields(*a.record), order_fields(*b.record));
    });
    std::vector<Row> rows;
    for (const auto& shown : kept) rows.push_back(make_row(shown));
    return rows;
  };

  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Row> before = view->rows(0, view->count());
    const int steps = static_cast<int>(random() % 5);  // none in a fifth of the rounds
    for (int s = 0; s < steps; ++s) {
      switch (random() % 10) {
        case 0: {
          std::vector<sftp::Entry> listing;
          for (int i = static_cast<int>(random() % 25); i > 0; --i)
            listing.push_back(random_entry());
          listed(key, std::move(listing));
          break;
        }
        case 1: cache_put_entry(cache_, key, random_entry()); break;
        case 2: cache_update_path(cache_, key, random_name()); break;
        case 3: cache_rename(cache_, key, random_name(), key, random_name()); break;
        case 4: {
          std::optional<TransferMark> mark;
          if (random() % 3) mark = TransferMark::uploading(static_cast<std::uint8_t>(random() % 3));
          set_transfer_mark(cache_, key + "/" + random_name(), mark);
          break;
        }
        case 5: set_edited(cache_, key + "/" + random_name(), random() % 2); break;
        case 6: {
          std::optional<std::uint64_t> number;
          if (random() % 2) number = random() % 5;
          set_hidden_name(cache_, key, random_name(), number);
          break;
        }
        case 7: browser().set_show_hidden(random() % 2); break;
        case 8: set_row_domain(cache_, key, random_name(), random() % 2); break;
        case 9:
          filter_text = filters[random() % std::size(filters)];
          view->set_filter(filter_text);
          break;
      }
    }
    if (random() % 10 == 0) browser().set_order(orders[random() % std::size(orders)]);
    auto changes = view->take_changes();
    std::vector<Row> after = view->rows(0, view->count());
    ASSERT_EQ(changes.count, after.size());
    if (!changes.reset) {
      std::vector<Row> applied = before;
      for (auto i : changes.removed) applied.erase(applied.begin() + i);
      for (auto i : changes.inserted) applied.insert(applied.begin() + i, after[i]);
      for (auto i : changes.changed) applied[i] = after[i];
      ASSERT_EQ(applied, after);
    }
    std::uint32_t hidden = 0;
    ASSERT_EQ(after, naive(hidden));
    ASSERT_EQ(changes.hidden, hidden);

    auto again = view->take_changes();
    ASSERT_FALSE(again.reset);
    ASSERT_TRUE(again.removed.empty() && again.inserted.empty() && again.changed.empty());
    ASSERT_EQ(again.count, changes.count);
    ASSERT_EQ(again.hidden, changes.hidden);
    ASSERT_EQ(view->rows(0, view->count()), after);
  }
}

// A take places its new rows among the shown ones by what the shown rows
// keep of their sort keys; the view must still hold the order a plain sort
// gives, whether the new rows land before, after or between the shown
// ones, share less of their keys with them than the shown rows share among
// themselves, or tie with them on every key but the names' case, and
// whatever the digits, extensions and direction.
TEST_F(FolderViewTest, TakesPlaceTheirRowsInTheOrderAPlainSortGives) {
  // An entry: "name", "name:size" or "name/" for a folder.
  auto entry = [](std::string text) {
    if (text.ends_with('/')) return folder_entry(text.substr(0, text.size() - 1));
    const auto colon = text.find(':');
    if (colon == std::string::npos) return file_entry(text);
    return file_entry(text.substr(0, colon), std::stoull(text.substr(colon + 1)));
  };
  const std::string long_run(300, '9');
  struct Case {
    const char* what;
    Order order;
    std::vector<std::vector<std::string>> takes;
  };
  const Case cases[] = {
      {"digit runs and their zeros", {},
       {{"f007", "f7", "f70", "f12"}, {"f07", "f0007", "f6", "f8", "f", "f0", "f00", "f13"}}},
      {"all before, then all after", {}, {{"m1", "m2"}, {"a", "b10", "b9"}, {"x", "z0", "z00"}}},
      {"a long shared start, then none",
       {},
       {{"shared-start-of-a-long-name-0001", "shared-start-of-a-long-name-0002"},
        {"shared-start-of-a-long-name-0001b", "a", "zz", "shared-start-of-a-long-name-00015"}}},
      {"ties on all but the case", {}, {{"Read", "read", "b"}, {"READ", "rEad", "ready", "a"}}},
      {"marks and case", {}, {{"e", "f"}, {"\xc3\xa9", "E", "\xc3\x89", "e1"}}},
      {"a run of more digits than a byte counts",
       {},
       {{"n" + long_run, "n1"}, {"n1" + long_run, "n" + long_run + "0", "n0" + long_run}}},
      {"by kind", {OrderKey::Kind, true, true},
       {{"a.txt", "b", "c.gz", "dir/"}, {"e.txt10", "f.txt2", "a.TXT", "g", "h.", "j.gz/"}}},
      {"by size, largest first, folders first", {OrderKey::Size, false, true},
       {{"a:10", "b:300", "c/", "d:70000"}, {"e:10", "f:1", "g:4294967296", "h/", "i:300"}}},
      {"by name, last first, folders among files", {OrderKey::Name, false, false},
       {{"b", "d/", "f10"}, {"a", "c/", "f9", "g", "F10"}}},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser().set_order(c.order);
    const Bytes key = "/keys" + std::to_string(n++);
    auto view = browser().folder(key);
    view->take_changes();
    for (const auto& take : c.takes) {
      std::vector<Row> before = view->rows(0, view->count());
      for (const auto& name : take) cache_put_entry(cache_, key, entry(name));
      auto changes = view->take_changes();
      std::vector<Row> after = view->rows(0, view->count());
      ASSERT_FALSE(changes.reset);
      for (auto i : changes.removed) before.erase(before.begin() + i);
      for (auto i : changes.inserted) before.insert(before.begin() + i, after[i]);
      ASSERT_EQ(before, after);
      const auto held = cached_rows(cache_, key);
      std::vector<RowRef> sorted;
      for (const auto& [name, row] : *held) sorted.push_back(row);
      std::sort(sorted.begin(), sorted.end(), [&](const RowRef& a, const RowRef& b) {
        return order_less(c.order, order_fields(*a), order_fields(*b));
      });
      Names expected;
      for (const auto& row : sorted) expected.push_back(std::string(row->name()));
      ASSERT_EQ(view_names(*view), expected);
    }
  }
}

// A take moves the view by the rows that changed since the last one; its
// changes must be exactly those of comparing the whole list before with the
// whole list after, whichever of few or many rows changed, and whether a
// changed row kept its place among the others or moved.
TEST_F(FolderViewTest, ATakeGivesTheChangesOfComparingTheWholeLists) {
  std::mt19937 random(11);
  const Bytes key = "/big";
  const Order orders[] = {{OrderKey::Name, true, true}, {OrderKey::Size, true, false}};
  for (const Order& order : orders) {
    SCOPED_TRACE(order.key == OrderKey::Name ? "by name" : "by size");
    browsers_.clear();
    cache_ = BrowserCache::make(rt_, notifier_);
    browser().set_order(order);
    auto view = browser().folder(key);
    auto random_name = [&] {
      return std::string(random() % 10 ? "" : ".") + "f" + std::to_string(random() % 300);
    };
    std::vector<sftp::Entry> first;
    for (int i = 0; i < 200; ++i) first.push_back(file_entry("f" + std::to_string(i), i % 7));
    listed(key, first);
    // The rows as the view showed them last, with their records.
    auto shown_now = [&] {
      std::map<Bytes, RowRef> records;
      const auto held = cached_rows(cache_, key);
      for (const auto& [name, row] : *held) records.emplace(name, row);
      std::vector<ShownRow> shown;
      for (const Row& row : view->rows(0, view->count())) {
        const Bytes path = key + "/" + row.name;
        shown.push_back({records.at(row.name), is_edited(cache_, path), transfer_mark(cache_, path)});
      }
      return shown;
    };
    view->take_changes();
    std::vector<ShownRow> before = shown_now();
    for (int round = 0; round < 150; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      switch (random() % 6) {
        case 0: {  // many rows at once: a listing with some names gone, some new, some grown
          std::vector<sftp::Entry> listing;
          for (const auto& shown : before)
            if (random() % 8) listing.push_back(shown.record->entry());
          for (auto& entry : listing)
            if (random() % 6 == 0) entry.size += 1 + random() % 3;
          for (int i = static_cast<int>(random() % 30); i > 0; --i)
            listing.push_back(file_entry(random_name(), random() % 7));
          listed(key, std::move(listing));
          break;
        }
        case 1:
          cache_put_entry(cache_, key, file_entry(random_name(), random() % 7));
          break;
        case 2: cache_update_path(cache_, key, random_name()); break;
        case 3: cache_rename(cache_, key, random_name(), key, random_name()); break;
        case 4:
          set_transfer_mark(cache_, key + "/" + random_name(),
                            TransferMark::downloading(static_cast<std::uint8_t>(random() % 3)));
          break;
        case 5: set_edited(cache_, key + "/" + random_name(), random() % 2); break;
      }
      const FolderChanges changes = view->take_changes();
      const std::vector<ShownRow> after = shown_now();
      const ListDiff whole = diff_listing(before, after);
      ASSERT_FALSE(changes.reset);
      ASSERT_EQ(changes.removed, whole.removed);
      ASSERT_EQ(changes.inserted, whole.inserted);
      ASSERT_EQ(changes.changed, whole.changed);
      // What a view built afresh shows.
      auto fresh = browser().folder(key);
      ASSERT_EQ(view->rows(0, view->count()), fresh->rows(0, fresh->count()));
      ASSERT_EQ(changes.hidden, fresh->hidden());
      before = after;
    }
  }
}

// The cache keeps a row's change only until every view of its folder has
// taken it; a view that never takes costs a bounded log, and then builds
// its list anew.
TEST_F(FolderViewTest, ChangesAreKeptOnlyUntilTheViewsTakeThem) {
  auto taking = browser().folder("/log");
  for (int i = 0; i < 2000; ++i) {
    cache_put_entry(cache_, "/log", file_entry("f" + std::to_string(i % 50), i));
    taking->take_changes();
    ASSERT_LE(folder("/log")->changes, 256u) << i;
  }
  auto idle = browser().folder("/log");
  for (int i = 0; i < 3000; ++i)
    cache_put_entry(cache_, "/log", file_entry("f" + std::to_string(i % 50), i));
  EXPECT_LE(folder("/log")->changes, 50u + 1024u);
  auto changes = idle->take_changes();
  EXPECT_EQ(changes.changed.size(), 50u);
  EXPECT_EQ(idle->rows(0, 50), browser().folder("/log")->rows(0, 50));
  taking = nullptr;
  idle = nullptr;
  for (int i = 0; i < 300; ++i) cache_put_entry(cache_, "/log", file_entry("g", i));
  EXPECT_LE(folder("/log")->changes, 256u);
}

// With no listing filling the folder, nothing trims the log at the next
// note: the changes go once the last of its views has taken them.
TEST_F(FolderViewTest, ChangesEveryViewHasTakenGoWithTheLastTake) {
  auto first = browser().folder("/log");
  auto second = browser().folder("/log");
  for (int i = 0; i < 200; ++i) cache_put_entry(cache_, "/log", file_entry("f" + std::to_string(i), i));
  first->take_changes();
  EXPECT_EQ(folder("/log")->changes, 200u);
  const auto changes = second->take_changes();
  EXPECT_EQ(changes.inserted.size(), 200u);
  EXPECT_EQ(folder("/log")->changes, 0u);
  EXPECT_EQ(row_memory(cache_).changes, 0u);
  // The next change is still told row by row.
  cache_put_entry(cache_, "/log", file_entry("f7", 1000));
  EXPECT_EQ(first->take_changes().changed, (std::vector<std::uint32_t>{first->index_of("f7").value()}));
}

// A first listing of a large folder, taken page by page as a window takes
// it: the list grows through buffers readied beside it and must end as the
// plain sort of every name, each take inserting its page's rows.
TEST_F(FolderViewTest, ALargeFolderTakenPageByPageWhileListedIsThePlainSortOfItsNames) {
  const Bytes key = "/large";
  auto view = browser().folder(key);
  constexpr std::uint64_t NUMBER = 1;
  {
    detail::Work work(*cache_);
    CachedFolder* folder = detail::find_folder(work, key);
    ASSERT_NE(folder, nullptr);
    // As a running first listing leaves it: no connection is needed.
    folder->status = FolderStatus::Unlisted;
    folder->listing = signals::CancelNode::make();
    folder->listing_id = NUMBER;
    detail::begin_round(*folder);
  }
  view->take_changes();
  std::mt19937 random(5);
  Names all;
  constexpr int PAGES = 34;
  constexpr int PAGE = 5'000;  // 170,000 rows: past two growths of a large list
  for (int p = 0; p < PAGES; ++p) {
    std::vector<sftp::Entry> page;
    for (int i = 0; i < PAGE; ++i) {
      all.push_back("n" + std::to_string(random() % 1'000'000'000) + "-" + std::to_string(p * PAGE + i));
      page.push_back(file_entry(all.back()));
    }
    ASSERT_EQ(merge_page(cache_, key, page, NUMBER), std::vector<bool>(PAGE, true));
    const FolderChanges changes = view->take_changes();
    ASSERT_FALSE(changes.reset);
    ASSERT_TRUE(changes.state.is<FolderState::Loading>());
    ASSERT_EQ(changes.count, all.size());
    ASSERT_EQ(changes.inserted.size(), static_cast<std::size_t>(PAGE));
    ASSERT_TRUE(std::is_sorted(changes.inserted.begin(), changes.inserted.end()));
    ASSERT_LT(changes.inserted.back(), changes.count);
  }
  std::vector<sftp::Entry> listed;
  for (const auto& name : all) listed.push_back(file_entry(name));
  const Order order = view->order();
  std::sort(listed.begin(), listed.end(), [&](const sftp::Entry& a, const sftp::Entry& b) {
    return order_less(order, order_fields(*row_names(a, 0)), order_fields(*row_names(b, 0)));
  });
  Names expected;
  for (const auto& e : listed) expected.push_back(e.name);
  EXPECT_EQ(view_names(*view), expected);
}

TEST_F(FolderViewTest, ViewIdsAreNeverReused) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(browser(1 + i % 2).folder("/x")->id());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace tessaly::browse
