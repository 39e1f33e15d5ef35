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

TEST(TransferNames, ALocalNameReachesTheServerComposed) {
  EXPECT_EQ(server_name("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_EQ(server_name("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(server_name("caf\xE9"), "caf\xE9") << "not UTF-8: its bytes";
}

}  // namespace
}  // namespace tessaly::transfer
