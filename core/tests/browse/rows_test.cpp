// A row record keeps every field of the entry it was made from, and the
// readable and folded names made from its name, however little it stores.
#include "browse/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/names.h"

namespace tessaly::browse {
namespace {

// An absent location differs from a present one; the cases with a folder stand for search results.
struct RecordCase {
  const char* label;
  sftp::Entry entry;
  std::optional<Bytes> location;
};

// Fields not named here keep their defaults, so each case adds just the optional fields it is
// about.
sftp::Entry plain(Bytes name) {
  return sftp::Entry{.name = std::move(name), .size = 12, .mode = 0644, .type = sftp::ItemType::File};
}

// The cases dwell on values that compact storage could lose: an optional that is present but empty
// or zero, and names whose readable or folded form differs from their bytes.
std::vector<RecordCase> cases() {
  sftp::Entry full = plain("Report Final.TXT");
  full.owner_group = std::pair{std::string("alice"), std::string("staff")};
  full.modified = 1'700'000'000;
  full.uid = 1001;
  full.gid = 0;
  // Too large for 32 bits, so a narrowed size would show.
  full.size = 1ull << 40;

  sftp::Entry link = plain("current");
  link.type = sftp::ItemType::Link;
  link.link_target = Bytes("releases/2024-01");
  link.target_type = sftp::ItemType::Folder;
  link.owner_group = std::pair{std::string(), std::string()};  // present, both empty

  sftp::Entry empty_link = plain("dangling");
  empty_link.type = sftp::ItemType::Link;
  empty_link.link_target = Bytes();  // present and empty

  // If zero stood for "absent" in the record, entry() would give back no time and no uid, and the
  // comparison with the original would fail.
  sftp::Entry zero_time = plain("epoch");
  zero_time.modified = 0;
  zero_time.uid = 0;

  return {
      {"bare name, nothing optional", plain("a.txt"), std::nullopt},
      {"every field, a name that folds", full, std::nullopt},
      {"a link with its target and empty owner names", link, std::nullopt},
      {"a link whose target is empty", empty_link, std::nullopt},
      {"zero numbers are kept, not taken for absent", zero_time, std::nullopt},
      {"a name that is not UTF-8", plain(Bytes("caf\xe9", 4)), std::nullopt},
      {"a name with marks", plain("Éte\xcc\x81.md"), std::nullopt},
      {"a search result with its folder", full, Bytes("/srv/www/site")},
      {"a search result in the root", plain("x"), Bytes("/")},
      {"an empty name", plain(""), std::nullopt},
  };
}

// Compares the entry rebuilt from the record with the original, and the record's names with ones
// computed afresh: names::text makes the readable name, and names::fold works on that, not on the
// raw bytes.
TEST(RowRecordTest, KeepsTheEntryAndTheNamesMadeFromIt) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    const RowRecord record(c.entry, 7, c.location);
    EXPECT_EQ(record.entry(), c.entry);
    EXPECT_TRUE(record.holds(c.entry));
    EXPECT_EQ(record.id, 7u);
    EXPECT_EQ(record.kind, row_kind(c.entry));
    EXPECT_EQ(record.location(), c.location);
    const std::string display = names::text(c.entry.name);
    const names::Folded folded = names::fold(display);
    EXPECT_EQ(record.display(), display);
    EXPECT_EQ(record.folded_key(), folded.key);
    EXPECT_EQ(record.folded_marked(), folded.marked);
    // A copy holds the same.
    const RowRecord copy(record);
    EXPECT_EQ(copy.entry(), c.entry);
    EXPECT_EQ(copy.location(), c.location);
    EXPECT_EQ(copy.folded_marked(), folded.marked);
  }
}

// holds() must answer false when a single field differs. The base fills the owner names, time, uid
// and gid so that the "gone" cases really take something away.
TEST(RowRecordTest, TellsEveryChangedFieldApart) {
  sftp::Entry base = plain("a.txt");
  base.owner_group = std::pair{std::string("alice"), std::string("staff")};
  base.modified = 10;
  base.uid = 1;
  base.gid = 2;
  const RowRecord record(base, 1);
  std::vector<std::pair<const char*, sftp::Entry>> changed;
  // Each change starts from a fresh copy of base, so every entry differs in one field only and a
  // failure points at the field that holds() overlooks.
  auto with = [&](const char* label, auto change) {
    sftp::Entry e = base;
    change(e);
    changed.emplace_back(label, e);
  };
  with("name", [](auto& e) { e.name = "b.txt"; });
  with("size", [](auto& e) { e.size += 1; });
  with("mode", [](auto& e) { e.mode = 0600; });
  with("type", [](auto& e) { e.type = sftp::ItemType::Folder; });
  with("time", [](auto& e) { e.modified = 11; });
  with("time gone", [](auto& e) { e.modified.reset(); });
  with("uid", [](auto& e) { e.uid = 3; });
  with("gid gone", [](auto& e) { e.gid.reset(); });
  with("owner", [](auto& e) { e.owner_group->first = "bob"; });
  with("group", [](auto& e) { e.owner_group->second = "wheel"; });
  with("owner names gone", [](auto& e) { e.owner_group.reset(); });
  with("link target", [](auto& e) { e.link_target = Bytes("x"); });
  with("target type", [](auto& e) { e.target_type = sftp::ItemType::File; });
  for (const auto& [label, entry] : changed) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(record.holds(entry));
  }
}

// row_from_entry takes the id, the domain flag and the location from the old record, and the size
// and the names from the new entry.
TEST(RowRecordTest, AChangedRecordKeepsItsIdFlagAndPlace) {
  sftp::Entry entry = plain("index.html");
  RowRecord made(entry, 42, Bytes("/srv/www"));
  // Set after construction because the flag is no part of the entry; it reaches the new record
  // only if row_from_entry carries it over.
  made.domain = true;
  entry.size = 99;
  const RowRef changed = row_from_entry(made, entry);
  EXPECT_EQ(changed->id, 42u);
  EXPECT_TRUE(changed->domain);
  EXPECT_EQ(changed->location(), Bytes("/srv/www"));
  EXPECT_EQ(changed->size(), 99u);
  // Renamed: the names are made anew.
  entry.name = "Index.HTML";
  // Starts again from made, which still has the old name, so names copied from the old record
  // instead of built from the entry would show as "index.html".
  const RowRef renamed = row_from_entry(made, entry);
  EXPECT_EQ(renamed->display(), "Index.HTML");
  EXPECT_EQ(renamed->folded_key(), names::fold("Index.HTML").key);
}

}  // namespace
}  // namespace tessaly::browse
