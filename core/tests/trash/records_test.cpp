// What the trash stores on the server, by value: lot names and their dates,
// manifests written and read back, and which lots the purge picks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trash/limits.h"
#include "trash/listing.h"
#include "trash/lot_name.h"
#include "trash/manifest.h"

namespace tessaly::trash {
namespace {

// Rejection is an empty optional and not 0, because 0 is itself a valid date: the first case is
// the epoch. Hour 24 is refused, yet second 60 is accepted and counts on into the next day, so
// 23-59-60 gives 1'797'552'000 + 86'400 = 1'797'638'400, the same value as the following midnight.
TEST(LotNames, OnlyRealDatesInTheExactShapeAreLotNames) {
  const struct {
    const char* name;
    std::optional<std::int64_t> date;
  } cases[] = {
      {"1970-01-01_00-00-00_aaaa", 0},
      {"2026-12-18_00-36-00_zz99", 1'797'554'160},
      {"2028-02-29_10-00-00_abcd", 1'835'431'200},
      {"2026-12-18_23-59-60_abcd", 1'797'638'400},  // a leap second
      {"2026-02-29_10-00-00_abcd", std::nullopt},
      {"2026-02-30_10-00-00_abcd", std::nullopt},
      {"2026-13-01_10-00-00_abcd", std::nullopt},
      {"2026-12-18_24-00-00_abcd", std::nullopt},
      {"2026-12-18_09-05-41_ABCD", std::nullopt},
      {"2026-12-18_09-05-41_abc", std::nullopt},
      {"2026-12-18T09-05-41_abcd", std::nullopt},
      {"2026-12-18_09-05-41_ab-d", std::nullopt},
      {"2026-12-18_09-05-41_abcd.json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lot_date(c.name), c.date);
  }
}

TEST(LotNames, ANameSpellsTheUtcTimeItWasMadeAndReadsBack) {
  EXPECT_EQ(lot_name(1'797'554'160, "zz99"), "2026-12-18_00-36-00_zz99");
  // A time before the epoch is clamped to it, so this name does not read back as -5.
  EXPECT_EQ(lot_name(-5, "aaaa"), "1970-01-01_00-00-00_aaaa");
  // The epoch, the leap day of 2000, the last second of a day, and the start of 2100, which no
  // longer fits in 32 signed bits.
  for (std::int64_t seconds : {0LL, 951'782'400LL, 1'797'638'399LL, 4'102'444'800LL})
    EXPECT_EQ(lot_date(lot_name(seconds, "k3x9")), seconds) << seconds;
  const std::string fresh = new_lot_name();
  ASSERT_TRUE(lot_date(fresh)) << fresh;
  // The clock is read after the name was made, so the name's date may equal it or lie up to five
  // seconds behind, but not ahead.
  EXPECT_LE(*lot_date(fresh), now_seconds());
  EXPECT_GE(*lot_date(fresh) + 5, now_seconds());
}

TEST(Manifests, WrittenAsOneCompactLineInTheFixedOrder) {
  Manifest manifest;
  manifest.gesture = TrashGesture::Empty;
  manifest.subject = "/home/ann/www";
  // The second path holds the byte 0xE9 (233) followed by an ASCII letter, which is not valid
  // UTF-8. JSON text cannot carry it, so the path is written as an array of its byte values and
  // still reads back unchanged.
  manifest.items = {{"/home/ann/www/a.txt", false, 12, TrashedHow::Deleted},
                    {"h\xe9l", true, std::nullopt, TrashedHow::Replaced}};
  EXPECT_EQ(manifest_text(manifest),
            R"({"version":1,"gesture":"empty","subject":"/home/ann/www","bytes":null,"items":[)"
            R"({"path":"/home/ann/www/a.txt","folder":false,"bytes":12,"how":"deleted"},)"
            R"({"path":[104,233,108],"folder":true,"bytes":null,"how":"replaced"}]})");
  EXPECT_EQ(read_manifest_text(manifest_text(manifest)), manifest);
  Manifest bare;
  bare.gesture = TrashGesture::Delete;
  // A weight of 0 is written as 0, while a weight that was not set, as above, is written as null.
  // The two must stay distinct.
  bare.bytes = 0;
  EXPECT_EQ(manifest_text(bare),
            R"({"version":1,"gesture":"delete","subject":"","bytes":0,"items":[]})");
}

TEST(Manifests, TheReaderToleratesOrderAndUnknownKeysButNoWrongValue) {
  // This item has no "bytes" and carries a key the reader does not know, and neither may make it
  // fail.
  const std::string item = R"({"how":"deleted","path":"/a","folder":false,"extra":[1]})";
  const struct {
    const char* name;
    std::string text;
    // For the path cases, count the depth reached: "a/..//.." goes 1, 0, then -1 and is refused,
    // while in "a/../..b" the last part is an ordinary name, so it goes 1, 0, 1 and is read. From
    // the root, ".." stays at the root, so "/../a" is simply "/a".
    bool read;
  } cases[] = {
      {"any key order, unknown keys",
       R"({"items":[)" + item + R"(],"later":{},"gesture":"delete","version":7})", true},
      {"trailing white space",
       R"({"version":1,"gesture":"x","items":[]} )"
       "\n",
       true},
      {"no version", R"({"gesture":"delete","items":[]})", false},
      {"no items", R"({"version":1,"gesture":"delete"})", false},
      {"a known key twice", R"({"version":1,"version":1,"gesture":"delete","items":[]})", false},
      {"an unknown way an item went",
       R"({"version":1,"gesture":"delete","items":[{"path":"/a","folder":false,"how":"lost"}]})",
       false},
      {"an item without its folder flag",
       R"({"version":1,"gesture":"delete","items":[{"path":"/a","how":"deleted"}]})", false},
      {"a null subject", R"({"version":1,"gesture":"delete","subject":null,"items":[]})", false},
      {"a negative weight", R"({"version":1,"gesture":"delete","bytes":-1,"items":[]})", false},
      {"something after it", R"({"version":1,"gesture":"delete","items":[]}x)", false},
      {"an array", R"([1,"delete","",null,[]])", false},
      // An item names a place inside its lot: not the lot's folder itself,
      // nor a path that a NUL cuts short, nor one from the home that climbs
      // above it.
      {"an item at the root",
       R"({"version":1,"gesture":"delete","items":[{"path":"/..","folder":true,"how":"deleted"}]})",
       false},
      {"an item cut by a NUL",
       R"({"version":1,"gesture":"delete","items":[{"path":"/a\u0000/../..","folder":false,"how":"deleted"}]})",
       false},
      {"an item below the root",
       R"({"version":1,"gesture":"delete","items":[{"path":"/../a","folder":false,"how":"deleted"}]})",
       true},
      {"an item above the home it is named from",
       R"({"version":1,"gesture":"delete","items":[{"path":"a/..//..","folder":false,"how":"deleted"}]})",
       false},
      {"an item in the home it is named from",
       R"({"version":1,"gesture":"delete","items":[{"path":"a/../..b","folder":false,"how":"deleted"}]})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only acceptance is compared here; the values read are checked by the tests around this one.
    EXPECT_EQ(read_manifest_text(c.text).has_value(), c.read);
  }
}

TEST(Manifests, ALotTakesItsWeightAndSubjectFromItsManifest) {
  auto manifest = read_manifest_text(R"({"version":1,"gesture":"teleport","subject":"","items":[)"
                                     R"({"path":"/a","folder":false,"bytes":5,"how":"deleted"},)"
                                     R"({"path":"/b","folder":false,"how":"replaced"}]})");
  ASSERT_TRUE(manifest);
  // The date comes from the name, not the manifest: 09:05:41 is 32'741 seconds after the midnight
  // at 1'797'552'000. A gesture the reader does not know still gives a lot.
  TrashLot lot = lot_from_manifest("2026-12-18_09-05-41_k3x9", *manifest);
  EXPECT_EQ(lot.gesture, TrashGesture::Unknown);
  EXPECT_EQ(lot.subject, std::nullopt);
  EXPECT_EQ(lot.bytes, 5u);  // the files' sizes, one of them unknown
  EXPECT_EQ(lot.date, 1'797'584'741);
  // A file of unknown size counts as nothing in the sum, but a folder of unknown size makes the
  // whole weight unknown.
  manifest->items.push_back({"/c", true, std::nullopt, TrashedHow::Deleted});
  EXPECT_EQ(lot_from_manifest("notes", *manifest).bytes, std::nullopt);
  // A name that is not a lot name gives date 0 instead of failing.
  EXPECT_EQ(lot_from_manifest("notes", *manifest).date, 0);
  // A weight stated in the manifest wins over the sum, even with the unweighed folder still
  // listed.
  manifest->bytes = 99;
  manifest->subject = "/srv";
  lot = lot_from_manifest("x", *manifest);
  EXPECT_EQ(lot.bytes, 99u);
  EXPECT_EQ(lot.subject, Bytes("/srv"));
}

// The suffix is fixed, so lots in one case need different dates to have different names; the purge
// test compares names.
TrashLot aged(std::int64_t date, std::optional<std::uint64_t> bytes) {
  TrashLot lot;
  lot.name = lot_name(date, "aaaa");
  lot.date = date;
  lot.bytes = bytes;
  return lot;
}

// The contents newest first, as the trash reads.
TrashContents contents_of(std::vector<TrashLot> oldest_first) {
  TrashContents contents;
  for (const auto& lot : oldest_first) contents.bytes += lot.bytes.value_or(0);
  // This reverses without sorting, so a case may list its lots out of date order on purpose.
  contents.lots.assign(oldest_first.rbegin(), oldest_first.rend());
  return contents;
}

// Two reasons to purge are tried, with lots taken from the oldest end. Over the cap, 300 + 150 +
// 100 million bytes drops to 250 once the first lot goes, which is enough. With an unknown first
// lot the total stays at 550 million after it goes, so the 450 million lot goes too. In the young
// lot case the third lot is past its days, but the second one ends the choice before it is
// reached.
TEST(Purge, TheOldestGoWhileTheTrashIsTooFullOrTheyAreTooOld) {
  const std::int64_t now = 1'800'000'000;
  // The limit is exclusive: the first two cases differ by one second, and a lot aged exactly this
  // long stays.
  const std::int64_t days = std::int64_t{TRASH_DAYS} * 86'400;
  const struct {
    const char* name;
    std::vector<TrashLot> oldest_first;
    std::vector<std::size_t> chosen;  // indices into oldest_first
  } cases[] = {
      {"a day more than its days", {aged(now - days - 1, 1), aged(now, 1)}, {0}},
      {"exactly its days", {aged(now - days, 1), aged(now, 1)}, {}},
      {"the oldest of three while over the cap",
       {aged(now - 30, 300'000'000), aged(now - 20, 150'000'000), aged(now - 10, 100'000'000)},
       {0}},
      {"the only lot, too heavy", {aged(now, 600'000'000)}, {0}},
      {"a lot of unknown weight leaves the total as it is",
       {aged(now - 30, std::nullopt), aged(now - 20, 450'000'000), aged(now - 10, 100'000'000)},
       {0, 1}},
      {"a young lot stops the choice",
       {aged(now - days - 9, 1), aged(now - 5, 1), aged(now - days - 1, 1)},
       {0}},
      {"a date in the future", {aged(now + days * 3, 1)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (std::size_t i : c.chosen) expected.push_back(c.oldest_first[i].name);
    // The vectors are compared in order, so the choice must list the oldest lot first.
    EXPECT_EQ(purge_choice(contents_of(c.oldest_first), now), expected);
  }
}

}  // namespace
}  // namespace tessaly::trash
