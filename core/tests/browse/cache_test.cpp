// The browser cache kept in step with the app's own changes, its trimming,
// when it lists again, search folders, and a window's history.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "browse/cache_work.h"
#include "browse_fixture.h"

namespace tessaly::browse {
namespace {

using Names = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;

class CacheMovesTest : public CacheTest {
 protected:
  // A view of a folder listed with these entries, its changes taken.
  ViewRef shown(BytesView path, std::vector<sftp::Entry> entries, std::uint64_t window = 1) {
    auto view = browser(window).folder(path);
    if (!entries.empty()) listed(path, std::move(entries));
    view->take_changes();
    return view;
  }
  std::uint64_t id_of(const FolderView& view, BytesView name) {
    return view.rows(*view.index_of(name), 1).front().id;
  }
};

bool waiting(const FolderState& s) { return s.is<FolderState::WaitingForConnection>(); }

TEST_F(CacheMovesTest, AFileCreatedInAShownFolderIsOneNewRow) {
  auto view = shown("/w", {file_entry("a")});
  notifier_->take_rings();
  cache_put_entry(cache_, "/w/", file_entry("b"));
  EXPECT_EQ(notifier_->take_rings().size(), 1u);
  auto changes = view->take_changes();
  EXPECT_EQ(changes.inserted, (Ids{1}));
  EXPECT_NE(id_of(*view, "b"), id_of(*view, "a"));
  EXPECT_TRUE(changes.state.is<FolderState::Ready>());  // no listing was started
}

TEST_F(CacheMovesTest, AModifiedFileKeepsItsIdAndTheListingsOwnerNames) {
  auto view = shown("/w", {file_entry("f", 10)});
  const auto id = id_of(*view, "f");
  sftp::Entry stat = file_entry("f", 99);
  stat.owner_group.reset();  // a stat gives numbers only
  cache_put_entry(cache_, "/w", stat);
  auto changes = view->take_changes();
  EXPECT_EQ(changes.changed, (Ids{0}));
  Row row = view->rows(0, 1).front();
  EXPECT_EQ(row.id, id);
  EXPECT_EQ(row.size, 99u);
  EXPECT_EQ(row.owner, "ann");

  stat.uid = 1001;  // another owner: the names no longer hold
  cache_put_entry(cache_, "/w", stat);
  view->take_changes();
  row = view->rows(0, 1).front();
  EXPECT_EQ(row.id, id);
  EXPECT_EQ(row.owner, "1001");
  EXPECT_EQ(row.group, "1000");
}

TEST_F(CacheMovesTest, AFolderRemovedWhileShownIsGoneAndAnUnshownOneLeaves) {
  auto parent = shown("/a", {folder_entry("b"), file_entry("x")});
  auto b1 = shown("/a/b", {folder_entry("d"), folder_entry("e")}, 1);
  auto b2 = browser(2).folder("/a/b");
  auto d = shown("/a/b/d", {file_entry("deep")});
  shown("/a/b/e", {file_entry("unseen")});  // its view is gone at once
  b2->take_changes();
  cache_update_path(cache_, "/a", "b");

  EXPECT_EQ(parent->take_changes().removed, (Ids{0}));
  EXPECT_EQ(view_names(*parent), (Names{"x"}));
  for (auto* view : {b1.get(), b2.get(), d.get()}) {
    auto changes = view->take_changes();
    EXPECT_TRUE(changes.state.is<FolderState::Gone>()) << view->path();
    EXPECT_EQ(changes.count, 0u);
  }
  EXPECT_FALSE(cached("/a/b/e"));
  EXPECT_EQ(browser().listed_at("/a/b"), std::nullopt);
}

TEST_F(CacheMovesTest, ARenamedFolderMovesWithItsRowsIdsAndViews) {
  auto a = shown("/a", {folder_entry("b"), file_entry("z")});
  auto b = shown("/a/b", {folder_entry("d"), file_entry("f")});
  auto d = shown("/a/b/d", {file_entry("g")});
  const auto row_id = id_of(*a, "b");
  const auto f_id = id_of(*b, "f");
  cache_rename(cache_, "/a", "b", "/a", "c");

  a->take_changes();
  EXPECT_EQ(view_names(*a), (Names{"c", "z"}));
  EXPECT_EQ(id_of(*a, "c"), row_id);
  EXPECT_EQ(b->path(), "/a/c");
  EXPECT_EQ(d->path(), "/a/c/d");
  EXPECT_FALSE(cached("/a/b"));
  EXPECT_FALSE(cached("/a/b/d"));
  auto changes = b->take_changes();
  EXPECT_TRUE(changes.state.is<FolderState::Ready>());
  EXPECT_EQ(id_of(*b, "f"), f_id);
  EXPECT_EQ(cached_entry(cache_, "/a/c/d", "g")->name, "g");
  // The views read their folders under the new keys from now on.
  cache_put_entry(cache_, "/a/c", file_entry("new"));
  EXPECT_EQ(b->take_changes().inserted.size(), 1u);
}

TEST_F(CacheMovesTest, AnItemMovedIntoAFolderNotCachedOnlyLeavesItsFolder) {
  auto view = shown("/src", {file_entry("m"), file_entry("n")});
  cache_rename(cache_, "/src", "m", "/elsewhere", "m");
  view->take_changes();
  EXPECT_EQ(view_names(*view), (Names{"n"}));
  EXPECT_FALSE(cached("/elsewhere"));
}

TEST_F(CacheMovesTest, AMovedItemKeepsItsIdInItsNewFolder) {
  auto from = shown("/src", {file_entry("m")});
  auto to = shown("/dst", {file_entry("old")});
  const auto id = id_of(*from, "m");
  cache_rename(cache_, "/src", "m", "/dst/", "moved");
  to->take_changes();
  EXPECT_EQ(view_names(*to), (Names{"moved", "old"}));
  EXPECT_EQ(id_of(*to, "moved"), id);
}

TEST_F(CacheMovesTest, ARenameTheCacheDoesNotHoldListsTheShownTargetAgain) {
  auto to = shown("/dst", {file_entry("x")});
  cache_rename(cache_, "/unknown", "m", "/dst", "m");
  // No connection: the listing started waits for it.
  EXPECT_TRUE(waiting(to->take_changes().state));
  EXPECT_EQ(view_names(*to), (Names{"x"}));
}

TEST_F(CacheMovesTest, ARelistedTreeListsShownFoldersAndMarksTheOthersStale) {
  auto top = shown("/t", {folder_entry("u")});
  shown("/t/u", {file_entry("v")});  // not shown any more
  auto sibling = shown("/tx", {file_entry("w")});
  relist_path(cache_, "/t/");
  EXPECT_TRUE(waiting(top->take_changes().state));
  EXPECT_TRUE(stale("/t/u"));
  EXPECT_FALSE(stale("/tx"));
  EXPECT_TRUE(sibling->take_changes().state.is<FolderState::Ready>());
}

TEST_F(CacheMovesTest, ARowsDomainFlagChangesOnlyWhenItDiffers) {
  auto view = shown("/www", {folder_entry("site")});
  const auto v = version("/www");
  set_row_domain(cache_, "/www", "site", true);
  EXPECT_EQ(view->take_changes().changed, (Ids{0}));
  EXPECT_TRUE(view->rows(0, 1).front().domain);
  EXPECT_EQ(version("/www"), v + 1);
  notifier_->take_rings();
  set_row_domain(cache_, "/www", "site", true);
  set_row_domain(cache_, "/www", "missing", true);
  EXPECT_EQ(version("/www"), v + 1);
  EXPECT_TRUE(notifier_->take_rings().empty());
}

TEST_F(CacheMovesTest, CachedEntriesAreCopiesOfListedFoldersOnly) {
  auto view = browser().folder("/never");
  EXPECT_EQ(cached_listing(cache_, "/never"), std::nullopt);
  EXPECT_EQ(cached_listing(cache_, "/not-cached"), std::nullopt);
  listed("/never", {file_entry("a"), file_entry("b")});
  auto entries = cached_listing(cache_, "/never/");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_EQ(cached_entry(cache_, "/never", "b"), file_entry("b"));
  EXPECT_EQ(cached_entry(cache_, "/never", "c"), std::nullopt);
}

TEST_F(CacheMovesTest, TouchingAnItemRingsTheViewsThatShowIt) {
  auto holder = shown("/h", {file_entry("it")});
  auto other = shown("/o", {file_entry("it")});
  make_search_folder(cache_, "search:1");
  auto found = browser().folder("search:1");
  put_search_row(cache_, "search:1", "/h", file_entry("it"));
  found->take_changes();
  notifier_->take_rings();
  touch_item(cache_, "/h/it");
  auto rings = notifier_->take_rings();
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_TRUE(std::is_permutation(rings.begin(), rings.end(),
                                  std::vector<Ring>{{1, holder->id()}, {1, found->id()}}.begin()));
  EXPECT_EQ(notifier_->rings_of(other->id()), 0u);
}

TEST_F(CacheMovesTest, ASearchFolderLoadsUntilItsSearchEnds) {
  make_search_folder(cache_, "search:2");
  auto view = browser().folder("search:2");
  put_search_row(cache_, "search:2", "/a", file_entry("x"));
  put_search_row(cache_, "search:2", "/b", file_entry("x"));
  auto changes = view->take_changes();
  EXPECT_TRUE(changes.state.is<FolderState::Loading>());
  EXPECT_EQ(changes.count, 2u);
  end_search(cache_, "search:2", {2, true, 1, false});
  changes = view->take_changes();
  const FolderState searched = FolderState::Searched{2, true, 1, false};
  EXPECT_EQ(changes.state, searched);
  auto rows = view->rows(0, 2);
  // Rows of the same name tie: in no particular order.
  std::set<Bytes> locations{rows[0].location.value_or(""), rows[1].location.value_or("")};
  EXPECT_EQ(locations, (std::set<Bytes>{"/a", "/b"}));
  // A result's marks are looked up by its own full path.
  set_transfer_mark(cache_, "/b/x", TransferMark::waiting());
  EXPECT_EQ(view->take_changes().count, 2u);
  for (const auto& row : view->rows(0, 2)) {
    std::optional<TransferMark> expected;
    if (row.location == "/b") expected = TransferMark::waiting();
    EXPECT_EQ(row.transfer, expected) << row.location.value_or("");
  }
  // A search folder is never listed.
  browser().refresh("search:2");
  EXPECT_FALSE(view->take_changes().state.is<FolderState::WaitingForConnection>());
}

TEST(KeyWithin, HoldsTheKeyAndWhatLiesUnderIt) {
  struct Case {
    const char* key;
    const char* path;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true}, {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},  {"/x", "/", true},        {"/", "/", true},
      {"rel", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(key_within(c.key, c.path), c.within) << c.key << " in " << c.path;
}

class FreshnessTest : public CacheTest {
 protected:
  FreshnessTest() : CacheTest(CacheSettings{.max_age = 100ms}) {}
};

TEST_F(FreshnessTest, AFolderIsListedAgainOnceItsListingIsOld) {
  auto first = browser().folder("/f");
  listed("/f", {file_entry("a")});
  // Fresh: opening it again or refreshing what is shown lists nothing.
  auto again = browser().folder("/f");
  EXPECT_TRUE(again->state().is<FolderState::Ready>());
  browser().refresh_shown();
  EXPECT_TRUE(first->take_changes().state.is<FolderState::Ready>());

  std::this_thread::sleep_for(150ms);
  browser().refresh_shown();  // old: listed again, which waits for a connection
  EXPECT_TRUE(waiting(first->take_changes().state));
  EXPECT_EQ(view_names(*first), (Names{"a"}));

  listed("/f", {file_entry("a")});
  relist_if_shown(cache_, "/f");  // shown: listed again at once
  EXPECT_TRUE(waiting(first->take_changes().state));
}

TEST_F(FreshnessTest, AStaleFolderIsListedAtItsNextOpening) {
  {
    auto view = browser().folder("/s");
    listed("/s", {file_entry("a")});
  }
  relist_if_shown(cache_, "/s");
  EXPECT_TRUE(stale("/s"));
  auto view = browser().folder("/s");
  EXPECT_TRUE(waiting(view->state()));
  EXPECT_EQ(view_names(*view), (Names{"a"}));
}

// The real limit, 200,000 rows: folders nobody shows are forgotten, the
// least recently shown first, until the rows fit; shown ones never are.
TEST_F(CacheMovesTest, TrimmingForgetsUnshownFoldersOldestFirst) {
  auto entries = [](const std::string& prefix, int n) {
    std::vector<sftp::Entry> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(file_entry(prefix + std::to_string(i)));
    return out;
  };
  for (int i = 0; i < 3; ++i) {
    const std::string key = "/unshown" + std::to_string(i);
    browser().folder(key);  // shown once, then let go
    listed(key, entries("u", 20'000));
    std::this_thread::sleep_for(2ms);
  }
  std::vector<ViewRef> views;
  for (int i = 0; i < 3; ++i) {
    const std::string key = "/shown" + std::to_string(i);
    views.push_back(browser().folder(key));
    // The last makes 210,000 rows: the least recently shown folder goes.
    listed(key, entries("s", 50'000));
  }
  EXPECT_FALSE(cached("/unshown0"));
  EXPECT_TRUE(cached("/unshown1"));
  EXPECT_TRUE(cached("/unshown2"));

  // Shown folders stay even when the total stays above the limit.
  views.push_back(browser().folder("/big"));
  listed("/big", entries("b", 100'000));
  EXPECT_FALSE(cached("/unshown1"));
  EXPECT_FALSE(cached("/unshown2"));
  for (const char* key : {"/shown0", "/shown1", "/shown2", "/big"}) EXPECT_TRUE(cached(key)) << key;
}

// A folder shown at the top of its own list.
Visit at_top(const char* folder) { return {folder, folder}; }

TEST(History, GoesBackAndForward) {
  History h;
  EXPECT_EQ(h.back(), std::nullopt);
  EXPECT_FALSE(h.can_go_back());
  h.go_to("/a");
  h.go_to("/a");
  EXPECT_FALSE(h.can_go_back());
  h.go_to("/b");
  EXPECT_EQ(h.back(), at_top("/a"));
  EXPECT_TRUE(h.can_go_forward());
  EXPECT_EQ(h.forward(), at_top("/b"));
  EXPECT_EQ(h.forward(), std::nullopt);
  EXPECT_EQ(h.back(), at_top("/a"));
  h.go_to("/c");
  EXPECT_FALSE(h.can_go_forward());
  EXPECT_EQ(h.back(), at_top("/a"));
}

TEST(History, KeepsTheHundredMostRecentFoldersBehind) {
  History h;
  for (int i = 0; i < 102; ++i) h.go_to("/f" + std::to_string(i));
  ASSERT_EQ(h.back_entries().size(), HISTORY_BACK_LIMIT);
  EXPECT_EQ(h.back_entries().front(), at_top("/f1"));
  EXPECT_EQ(h.back_entries().back(), at_top("/f100"));
  EXPECT_EQ(h.current(), at_top("/f101"));
}

// Each step keeps the top the folder was shown under; a folder shown under
// another top (the parent shown above it, as going up shows it) is no step
// of its own, but Back and Forward come back to it shown so, and going to
// the folder at its own top again is a step.
TEST(History, EachStepKeepsTheTopItWasShownUnder) {
  History h;
  h.show_under("/");
  EXPECT_EQ(h.current(), std::nullopt) << "nothing to show under before the first step";
  h.go_to("/home/u", "/home/u");
  h.go_to("/home/u/www", "/home/u");
  h.show_under("/home");
  EXPECT_EQ(h.back_entries(), (std::deque<Visit>{at_top("/home/u")}));
  EXPECT_EQ(h.current(), (Visit{"/home/u/www", "/home"}));
  h.go_to("/home/u/www", "/home");
  EXPECT_EQ(h.back_entries().size(), 1u) << "where it stands, shown the same way";
  h.go_to("/home/u/www", "/home/u/www");
  EXPECT_EQ(h.back(), (Visit{"/home/u/www", "/home"}));
  EXPECT_EQ(h.back(), at_top("/home/u"));
  EXPECT_EQ(h.forward(), (Visit{"/home/u/www", "/home"}));
  EXPECT_EQ(h.forward(), at_top("/home/u/www"));
}

TEST(History, FollowsARenamedFolder) {
  History h;
  h.go_to("/www/site/img", "/www/site");
  h.go_to("/www/sitex");
  h.go_to("/www/site/img", "/www");
  h.go_to("/www/site");
  h.back();
  h.follow_rename("/www/site/", "/www/site2");
  EXPECT_EQ(h.back_entries(), (std::deque<Visit>{{"/www/site2/img", "/www/site2"}, at_top("/www/sitex")}));
  EXPECT_EQ(h.current(), (Visit{"/www/site2/img", "/www"}));
  EXPECT_EQ(h.forward_entries(), (std::vector<Visit>{at_top("/www/site2")}));
}

TEST(Reveal, ExpandsTheFoldersAboveThePathWithinTheTop) {
  struct Case {
    const char* top;
    const char* path;
    std::vector<Bytes> folders;
  };
  const Case cases[] = {
      {"/home/u", "/home/u/www/img/logo.png", {"/home/u", "/home/u/www", "/home/u/www/img"}},
      {"/home/u", "/home/u", {}},
      {"/home/u/", "/home/u/a", {"/home/u"}},
      {"/home/u", "/var/log/x", {"/", "/var", "/var/log"}},
      {"/", "/etc/hosts", {"/", "/etc"}},
      {"/", "/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(folders_to_reveal(c.top, c.path), c.folders) << c.path;
}

}  // namespace
}  // namespace tessaly::browse

namespace tessaly::browse {
namespace {

// A first listing's pages make rows as they come; the listing then holds
// only the names of what they took. Its end must leave the folder, the
// views' changes and the domains' record exactly as the whole listing's
// merge would.
TEST(TakenListing, EndsAsTheWholeListingWould) {
  auto link = [](std::string name, sftp::ItemType to) {
    sftp::Entry e = file_entry(std::move(name), 7);
    e.type = sftp::ItemType::Link;
    e.link_target = Bytes("target");
    e.target_type = to;
    return e;
  };
  struct Listed {
    sftp::Entry entry;
    bool taken;  // a page made its row
  };
  struct Case {
    std::string name;
    std::vector<sftp::Entry> before;  // rows the folder held when the listing began
    std::vector<Listed> listing;
    std::vector<sftp::Entry> meanwhile;  // put by the app after the pages
  } cases[] = {
      {"pages took everything but the link",
       {},
       {{file_entry("a"), true},
        {folder_entry("docs"), true},
        {link("l", sftp::ItemType::Folder), false},
        {file_entry(std::string(names::DOMAIN_MARKER)), true},
        {folder_entry("www"), true}}},
      {"a name listed twice keeps its id and its last entry",
       {},
       {{file_entry("a", 1), true}, {file_entry("b"), true}, {file_entry("a", 2), false}}},
      {"rows held before: kept, changed or gone",
       {file_entry("same"), file_entry("grown", 1), file_entry("gone")},
       {{file_entry("same"), false}, {file_entry("new"), true}, {file_entry("grown", 5), false}}},
      {"nothing listed", {file_entry("gone")}, {}},
      {"a row the app put meanwhile that the listing does not hold goes",
       {},
       {{file_entry("a"), true}, {link("l", sftp::ItemType::File), false}},
       {file_entry("put")}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Runtime rt;
    struct Side {
      CacheRef cache;
      std::unique_ptr<Browser> browser;
      ViewRef view;
    };
    // The pages: each entry they took became a row as it came, put by the
    // app, or merged as a running first listing's pages are.
    auto side = [&](bool paged) {
      Side s;
      s.cache = BrowserCache::make(rt, std::make_shared<RecordingNotifier>());
      s.browser = std::make_unique<Browser>(s.cache, 1);
      s.view = s.browser->folder("/f");
      for (const auto& e : c.before) cache_put_entry(s.cache, "/f", e);
      s.view->take_changes();
      constexpr std::uint64_t NUMBER = 1;
      if (paged) {
        detail::Work work(*s.cache);
        CachedFolder* folder = detail::find_folder(work, "/f");
        folder->listing = signals::CancelNode::make();
        folder->listing_id = NUMBER;
        detail::begin_round(*folder);
      }
      for (const auto& l : c.listing) {
        if (!l.taken) continue;
        if (paged)
          EXPECT_EQ(merge_page(s.cache, "/f", {l.entry}, NUMBER), std::vector<bool>{true});
        else
          cache_put_entry(s.cache, "/f", l.entry);
      }
      for (const auto& e : c.meanwhile) cache_put_entry(s.cache, "/f", e);
      return s;
    };
    for (const bool paged : {false, true}) {
      SCOPED_TRACE(paged ? "merged as pages" : "put by the app");
      Side whole = side(false);
      Side taken = side(paged);

      std::vector<sftp::Entry> entries;
      sftp::TakenListing names;
      for (const auto& l : c.listing) {
        entries.push_back(l.entry);
        if (!l.taken) names.left.emplace_back(names.names.size(), l.entry);
        if (l.entry.type == sftp::ItemType::Folder) names.folders.push_back(names.names.size());
        names.names.push_back(l.entry.name);
      }
      const MergeOutcome a = merge_listing(whole.cache, "/f", std::move(entries), false, 0);
      const MergeOutcome b = merge_taken_listing(taken.cache, "/f", std::move(names), false, 0);
      EXPECT_EQ(a.record, b.record);
      auto by_name = [](const CacheRef& cache) {
        auto entries = cached_listing(cache, "/f").value_or(std::vector<sftp::Entry>{});
        std::sort(entries.begin(), entries.end(),
                  [](const auto& p, const auto& q) { return p.name < q.name; });
        return entries;
      };
      EXPECT_EQ(by_name(whole.cache), by_name(taken.cache));
      const FolderChanges x = whole.view->take_changes();
      const FolderChanges y = taken.view->take_changes();
      EXPECT_EQ(x.reset, y.reset);
      EXPECT_EQ(x.removed, y.removed);
      EXPECT_EQ(x.inserted, y.inserted);
      EXPECT_EQ(x.changed, y.changed);
      EXPECT_EQ(whole.view->rows(0, whole.view->count()), taken.view->rows(0, taken.view->count()));
      EXPECT_TRUE(taken.view->state().is<FolderState::Ready>());
    }
  }
}

}  // namespace
}  // namespace tessaly::browse
