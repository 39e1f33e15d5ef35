// The decision against the keys trusted before, and the user's own
// known_hosts vouching for a key of no known algorithm.
#include "connect/host_key_check.h"

#include <gtest/gtest.h>

#include "ssh/keygen.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using tessaly::testing::TempDir;

using Lookup = known_hosts::HostKeyLookup;

// Known means the deciding entry has the presented fingerprint, Changed that it has another one.
// New{true} means entries exist but none of this algorithm, New{false} that there are none. In the
// case "first_of_two_decides" the presented SHA256:second does equal the second entry, but the
// first ssh-ed25519 entry holds SHA256:ed, so the result is Changed and names that first entry.
TEST(ChangedKey, TheFirstEntryOfTheKeysAlgorithmDecides) {
  const std::vector<KnownHost> ed_and_rsa = {
      {"shop.example.com", 22, "ssh-ed25519", "SHA256:ed", 100},
      {"shop.example.com", 22, "ssh-ed25519", "SHA256:second", 150},
      {"shop.example.com", 22, "ssh-rsa", "SHA256:rsa", 200},
  };
  const struct {
    const char* name;
    // The entries are taken as belonging to the host already. One case keeps its entry under "h"
    // and it still counts for shop.example.com.
    std::vector<KnownHost> entries;
    // The rsa-sha2 names are signature schemes used with an ssh-rsa key, so they compare as equal
    // to ssh-rsa whether they appear here or in a kept entry.
    const char* algorithm;
    const char* fingerprint;
    Lookup lookup;
  } cases[] = {
      {"known", ed_and_rsa, "ssh-ed25519", "SHA256:ed", {Lookup::Known{}}},
      {"first_of_two_decides",
       ed_and_rsa,
       "ssh-ed25519",
       "SHA256:second",
       {Lookup::Changed{"shop.example.com", "ssh-ed25519", "SHA256:ed", 100, 22}}},
      {"rsa_signing_with_sha2_512_matches_ssh_rsa",
       ed_and_rsa,
       "rsa-sha2-512",
       "SHA256:rsa",
       {Lookup::Known{}}},
      {"rsa_changed_names_the_entry",
       ed_and_rsa,
       "rsa-sha2-256",
       "SHA256:other",
       {Lookup::Changed{"shop.example.com", "ssh-rsa", "SHA256:rsa", 200, 22}}},
      {"entry_kept_under_a_signature_name_still_matches",
       {{"h", 22, "rsa-sha2-512", "SHA256:rsa", 5}},
       "ssh-rsa",
       "SHA256:rsa",
       {Lookup::Known{}}},
      {"other_algorithm_is_new_not_changed",
       ed_and_rsa,
       "ecdsa-sha2-nistp256",
       "SHA256:ec",
       {Lookup::New{true}}},
      {"never_seen", {}, "ssh-ed25519", "SHA256:ed", {Lookup::New{false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(known_hosts::changed_key(c.entries, "shop.example.com", 22, c.algorithm,
                                       c.fingerprint, std::nullopt),
              c.lookup)
        << c.name;
  }
}

TEST(ChangedKey, TheUsersFileVouchesOnlyForAKeyOfNoKnownAlgorithm) {
  if (!testing::have_ssh_keygen()) GTEST_SKIP() << "ssh-keygen is not installed";
  TempDir dir;
  // A real key pair is used so that the expected fingerprint comes from ssh-keygen and not from
  // the code under test.
  const auto public_file = testing::make_key(dir, "server", "ed25519");
  const std::string fingerprint = testing::keygen_fingerprint(public_file);
  const auto user_file = dir / "known_hosts";
  // A bare name in known_hosts stands for port 22, which is why the same host on port 2222 is not
  // found.
  TempDir::write(user_file, "shop.example.com " + testing::key_words(public_file) + "\n");
  const std::vector<KnownHost> rsa_only = {{"shop.example.com", 22, "ssh-rsa", "SHA256:rsa", 1}};
  const std::vector<KnownHost> ed_other = {
      {"shop.example.com", 22, "ssh-ed25519", "SHA256:old", 1}};

  const struct {
    const char* name;
    std::vector<KnownHost> entries;
    // Without a value the file is not consulted. A path that is absent or names a folder counts as
    // a file that lists nothing, so the result falls back to New and not to an error.
    std::optional<std::filesystem::path> file;
    std::uint16_t port;
    Lookup lookup;
  } cases[] = {
      {"listed_there", {}, user_file, 22, {Lookup::KnownToUserFile{}}},
      {"listed_with_other_keys_kept", rsa_only, user_file, 22, {Lookup::KnownToUserFile{}}},
      {"our_entry_of_the_algorithm_wins",
       ed_other,
       user_file,
       22,
       {Lookup::Changed{"shop.example.com", "ssh-ed25519", "SHA256:old", 1, 22}}},
      {"file_not_consulted", {}, std::nullopt, 22, {Lookup::New{false}}},
      {"other_port_not_listed", {}, user_file, 2222, {Lookup::New{false}}},
      {"missing_file", rsa_only, dir / "absent", 22, {Lookup::New{true}}},
      {"a_folder_in_its_place", {}, dir.path(), 22, {Lookup::New{false}}},
  };
  for (const auto& c : cases) {
    // The presented key is the one in the user's file in every case. With ed_other the result is
    // nevertheless Changed, because a kept entry of the same algorithm is decisive before the file
    // is looked at.
    EXPECT_EQ(known_hosts::changed_key(c.entries, "shop.example.com", c.port, "ssh-ed25519",
                                       fingerprint, c.file),
              c.lookup)
        << c.name;
  }
}

}  // namespace
}  // namespace tessaly
