// The rows, states and changes of a listing as a window reads them, made
// from core records written by hand.
#include "models/bridge/listing_records.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessaly::app {
namespace {

// Taken from the core and not written out, so the rows below end in whatever suffix the core uses
// for partial files.
const std::string PARTIAL = partial_suffix();
// A fixed present handed to the conversions. It differs from the times in the rows and states, so
// a result shows which of them was used.
constexpr std::int64_t NOW = 1'700'000'123;

ProblemContext listingContext() { return {"Web", "web.example", 22, "me", false, nullptr}; }

// A plain row with no mark, link or flag set; each test changes only what it is about. The display
// copies the name first, because the next line moves the name away.
browse::Row row(Bytes name) {
  browse::Row r;
  r.id = 7;
  r.display = name;
  r.name = std::move(name);
  r.size = 1234;
  r.rights = 0644;
  r.modified = 1'600'000'000;
  r.owner = "www";
  r.group = "staff";
  return r;
}

TEST(FolderRows, EachFieldOfTheCoreRowIsCopied) {
  browse::Row core = row(".profile");
  core.kind = browse::RowKind::LinkToFolder;
  core.hidden = true;
  core.domain = true;
  core.location = Bytes("/srv/www");
  core.link = "../elsewhere";
  core.edited = true;
  const FolderRow shown = FolderRow::fromCore(core, PARTIAL);
  // Built field by field from a default row and compared as a whole, so a field that is not
  // carried over shows up as a difference from the values set above.
  FolderRow expected;
  expected.id = 7;
  expected.name = ".profile";
  expected.display = ".profile";
  expected.kind = FolderRowKind::linkToFolder;
  expected.size = 1234;
  expected.rights = 0644;
  expected.modified = 1'600'000'000;
  expected.hidden = true;
  expected.domain = true;
  expected.location = Bytes("/srv/www");
  expected.owner = "www";
  expected.group = "staff";
  expected.linkTarget = "../elsewhere";
  expected.edited = true;
  EXPECT_EQ(shown, expected);
}

TEST(FolderRows, KindsMapOneToOne) {
  const std::pair<browse::RowKind, FolderRowKind> cases[] = {
      {browse::RowKind::File, FolderRowKind::file},
      {browse::RowKind::Folder, FolderRowKind::folder},
      {browse::RowKind::LinkToFile, FolderRowKind::linkToFile},
      {browse::RowKind::LinkToFolder, FolderRowKind::linkToFolder},
      {browse::RowKind::BrokenLink, FolderRowKind::brokenLink},
      {browse::RowKind::Other, FolderRowKind::other},
  };
  // Only the kind varies, so the rows behind a link, a broken link and an ordinary file are told
  // apart by this field alone.
  for (const auto& [core, shown] : cases) {
    browse::Row r = row("x");
    r.kind = core;
    EXPECT_EQ(FolderRow::fromCore(r, PARTIAL).kind, shown);
  }
}

TEST(FolderRows, NamesMarksAndOwnersAsTheWindowShowsThem) {
  using M = browse::TransferMark;
  struct Case {
    const char* what;
    Bytes name;
    std::string display;
    std::optional<M> mark;
    std::string owner;
    bool notUTF8;
    std::optional<RowTransfer> transfer;
    bool leftover;
    std::optional<std::string> shownOwner;
  };
  // In Latin-1 the é is the single byte e9, which is not valid UTF-8 before a dot. The name has 8
  // bytes and has to keep them, while the display holds the readable form.
  const Bytes latin1("caf\xe9.txt", 8);
  // A name with the partial suffix is a leftover only while no transfer is marked on it; with
  // uploading(5) the same name is a file on its way. Percentages become fractions, so 37 gives
  // 0.37. An empty owner reads as none, but "0" is an owner and stays.
  const Case cases[] = {
      {"a Latin-1 name", latin1, "caf\xc3\xa9.txt", std::nullopt, "www", true, std::nullopt, false,
       "www"},
      {"a partial file left", "page.html" + PARTIAL, "page.html" + PARTIAL, std::nullopt, "www",
       false, std::nullopt, true, "www"},
      {"a partial file on its way", "page.html" + PARTIAL, "page.html" + PARTIAL, M::uploading(5),
       "www", false, RowTransfer{RowTransfer::Progress{0.05}}, false, "www"},
      {"an upload at 37 %", "a.txt", "a.txt", M::uploading(37), "www", false,
       RowTransfer{RowTransfer::Progress{0.37}}, false, "www"},
      {"a download at 100 %", "b.txt", "b.txt", M::downloading(100), "www", false,
       RowTransfer{RowTransfer::Progress{1.0}}, false, "www"},
      {"waiting", "c.txt", "c.txt", M::waiting(), "www", false, RowTransfer{RowTransfer::Waiting{}},
       false, "www"},
      {"failed", "d.txt", "d.txt", M::failed(), "www", false, RowTransfer{RowTransfer::Failed{}},
       false, "www"},
      {"no owner's name", "e.txt", "e.txt", std::nullopt, "", false, std::nullopt, false,
       std::nullopt},
      {"the owner 0", "f.txt", "f.txt", std::nullopt, "0", false, std::nullopt, false, "0"},
  };
  for (const Case& c : cases) {
    browse::Row r = row(c.name);
    // Replaces the copy of the name that row made, which matters for the Latin-1 case, where the
    // two differ.
    r.display = c.display;
    r.transfer = c.mark;
    r.owner = c.owner;
    // The group takes the same value, so one column of expectations checks the rule for both.
    r.group = c.owner;
    const FolderRow shown = FolderRow::fromCore(r, PARTIAL);
    EXPECT_EQ(shown.name, c.name) << c.what;
    EXPECT_EQ(shown.display, c.display) << c.what;
    EXPECT_EQ(shown.notUTF8, c.notUTF8) << c.what;
    EXPECT_EQ(shown.transfer, c.transfer) << c.what;
    EXPECT_EQ(shown.leftover, c.leftover) << c.what;
    EXPECT_EQ(shown.owner, c.shownOwner) << c.what;
    EXPECT_EQ(shown.group, c.shownOwner) << c.what;
  }
}

TEST(FolderStates, EveryCoreStateReadsAsTheWindowsState) {
  using S = browse::FolderState;
  using L = FolderLoadState;
  const Problem denied = Problem::Denied{"/root"};
  const struct {
    const char* what;
    S core;
    L shown;
  } cases[] = {
      {"loading", S::Loading{}, {L::Loading{}}},
      {"ready", S::Ready{1'600'000'000}, {L::Ready{1'600'000'000}}},
      {"refreshing", S::Refreshing{}, {L::Refreshing{}}},
      {"waiting", S::WaitingForConnection{}, {L::WaitingForConnection{}}},
      {"failed", S::Failed{denied}, {L::Failed{ServerProblem::fromCore(denied, listingContext())}}},
      {"gone", S::Gone{}, {L::Gone{}}},
      {"a search that ended", S::Searched{12, false, 1, false}, {L::Ready{NOW}}},
      {"a search at its limit", S::Searched{1000, true, 0, false}, {L::Ready{NOW}}},
      {"a search stopped", S::Searched{3, false, 0, true}, {L::Stopped{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(L::fromCore(c.core, listingContext(), NOW), c.shown) << c.what;
  }
  // The listing's time of a finished search is the time it was read.
  const auto before = std::chrono::system_clock::now();
  // Without the third argument the conversion reads the clock itself.
  const L read = L::fromCore(S::Searched{1, false, 0, false}, listingContext());
  const auto* ready = std::get_if<L::Ready>(&read.value);
  ASSERT_TRUE(ready);
  // Both times are whole seconds, so a conversion within the same second gives an equal value, and
  // the comparison has to allow that.
  EXPECT_GE(ready->listedAt, std::chrono::duration_cast<std::chrono::seconds>(
                                 before.time_since_epoch()).count());
}

TEST(FolderChanges, TheListsComeAsTheCoreGivesThemAndASearchSaysItsLimit) {
  browse::FolderChanges core;
  core.removed = {9, 4, 1};
  core.inserted = {0, 2};
  core.changed = {3, 5};
  core.count = 40;
  core.hidden = 2;
  core.state = browse::FolderState::Ready{100};
  FolderChangeSet shown = FolderChangeSet::fromCore(core, listingContext(), NOW);
  // The lists keep the order they came in, the removed rows descending here, and count and hidden
  // pass through as they are.
  EXPECT_EQ(shown, (FolderChangeSet{false, {9, 4, 1}, {0, 2}, {3, 5}, 40, 2,
                                    {FolderLoadState::Ready{100}}, false}));

  // Clears the lists of the first half, so that the second change carries only what a reset needs.
  core = {};
  core.reset = true;
  // The marker for a row that is gone must arrive as the window's own marker, in its place between
  // the ordinary positions.
  core.moved_to = {2, browse::FolderChanges::GONE, 0};
  core.count = 1000;
  core.state = browse::FolderState::Searched{1000, true, 0, false};
  shown = FolderChangeSet::fromCore(core, listingContext(), NOW);
  EXPECT_TRUE(shown.reset);
  EXPECT_EQ(shown.movedTo, (std::vector<std::uint32_t>{2, FolderChangeSet::GONE, 0}));
  EXPECT_TRUE(shown.limitReached);
  EXPECT_EQ(shown.state, FolderLoadState{FolderLoadState::Ready{NOW}});

  // Only the state changes; the count is still 1000. The limit is therefore read from the search's
  // state and not from the number of rows.
  core.state = browse::FolderState::Searched{4, false, 0, true};
  shown = FolderChangeSet::fromCore(core, listingContext(), NOW);
  EXPECT_FALSE(shown.limitReached);
  EXPECT_EQ(shown.state, FolderLoadState{FolderLoadState::Stopped{}});
}

TEST(OrderKeys, FiveColumnsHaveAKeyAndNoOtherHasOne) {
  using K = browse::OrderKey;
  EXPECT_EQ(orderKeyFromIdentifier("name"), K::Name);
  EXPECT_EQ(orderKeyFromIdentifier("size"), K::Size);
  EXPECT_EQ(orderKeyFromIdentifier("modified"), K::Modified);
  EXPECT_EQ(orderKeyFromIdentifier("kind"), K::Kind);
  EXPECT_EQ(orderKeyFromIdentifier("rights"), K::Rights);
  // Identifiers are matched exactly, so "Name" with a capital is not a key. Owner and group are
  // fields of a row, but the listing cannot be ordered by them.
  for (const char* other : {"owner", "Name", "", "group"}) {
    EXPECT_EQ(orderKeyFromIdentifier(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace tessaly::app
