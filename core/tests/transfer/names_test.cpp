// What never leaves this computer, what stays off a server, what is sent
// but said, and the name a local name takes on the server.
#include <gtest/gtest.h>

#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace {

struct NameCase {
  const char* name;
  bool never;        // never_sent with all
  bool never_ours;   // never_sent without all
  bool private_file;
  bool private_folder;
  bool secrets;
};

TEST(TransferNames, SortWhatMovesFromWhatStays) {
  const NameCase cases[] = {
      {".tsy-partial", true, true, false, false, false},
      {".vellonDomain", true, true, false, false, false},
      {".tsy-replaced-0a1b2c", true, true, false, false, false},
      {"page.html.tsy-waiting", true, true, false, false, false},
      {"tsy-waiting", false, false, false, false, false},
      {".DS_Store", true, false, false, false, false},
      {"DESKTOP.INI", true, false, false, false, false},
      {"._photo.jpg", true, false, false, false, false},
      {"_", false, false, false, false, false},
      {".git", false, false, false, true, false},
      {".HG", false, false, false, true, false},
      {"config.php~", false, false, true, false, false},
      {"style.CSS.BAK", false, false, true, false, false},
      {".bak", false, false, true, false, false},
      {"a.orig", false, false, true, false, false},
      {".env", false, false, false, false, true},
      {".ENV", false, false, false, false, true},
      {".env.production", false, false, false, false, true},
      {".env.example", false, false, false, false, false},
      {"index.html", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(never_sent(c.name, true), c.never);
    EXPECT_EQ(never_sent(c.name, false), c.never_ours);
    EXPECT_EQ(kept_private(c.name, false), c.private_file);
    EXPECT_EQ(kept_private(c.name, true), c.private_folder);
    EXPECT_EQ(holds_secrets(c.name), c.secrets);
  }
}

// A server's listing as a download's walk takes it: names no folder can
// hold go, and of a name listed twice the first alone stays, so that no two
// entries land on one local path.
TEST(TransferNames, ADownloadTakesOneEntryOfEachNameAServerLists) {
  const auto entry = [](Bytes name, sftp::ItemType type, std::uint64_t size) {
    sftp::Entry e;
    e.name = std::move(name);
    e.type = type;
    e.size = size;
    return e;
  };
  std::vector<sftp::Entry> listed = {
      entry("b", sftp::ItemType::File, 1),   entry("..", sftp::ItemType::Folder, 0),
      entry("a", sftp::ItemType::Folder, 0), entry("b", sftp::ItemType::Folder, 0),
      entry("a/b", sftp::ItemType::File, 2), entry(Bytes("c\0d", 3), sftp::ItemType::File, 3),
      entry("b", sftp::ItemType::File, 4),   entry(".", sftp::ItemType::Folder, 0),
  };
  queue::WalkTables tables;
  const auto taken = server_folder_entries(std::move(listed), {"up"}, false, tables);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].name, "a");
  EXPECT_EQ(taken[1].name, "b");
  EXPECT_EQ(taken[1].size, 1u);
  EXPECT_TRUE(tables.local_names.empty());
}

TEST(TransferNames, ALocalNameReachesTheServerComposed) {
  EXPECT_EQ(server_name("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_EQ(server_name("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(server_name("caf\xE9"), "caf\xE9") << "not UTF-8: its bytes";
}

}  // namespace
}  // namespace tessaly::transfer
