// Host keys: fingerprints as OpenSSH prints them, and the algorithm a key is
// remembered under.
#include "ssh/host_keys.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include "connect/openssh_known_hosts.h"
#include "keygen.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using tessaly::testing::TempDir;

TEST(Fingerprint, IsOpenSshsSha256OfTheBlob) {
  // The empty blob's digest, as any sha256 tool gives it, unpadded.
  EXPECT_EQ(ssh::fingerprint(""), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  if (!testing::have_ssh_keygen()) GTEST_SKIP() << "ssh-keygen is not installed";
  TempDir dir;
  const struct {
    const char* type;
    int bits;
    const char* algorithm;
  } keys[] = {
      {"ed25519", 0, "ssh-ed25519"},
      {"ecdsa", 256, "ecdsa-sha2-nistp256"},
      {"ecdsa", 384, "ecdsa-sha2-nistp384"},
      {"rsa", 2048, "ssh-rsa"},
  };
  for (const auto& k : keys) {
    const std::string name = std::string(k.type) + std::to_string(k.bits);
    const auto public_file = testing::make_key(dir, name, k.type, k.bits);
    const std::string expected = testing::keygen_fingerprint(public_file);
    ASSERT_FALSE(expected.empty()) << name;

    const auto line = known_hosts::read_openssh_line("host " + testing::key_words(public_file));
    ASSERT_TRUE(line) << name;
    EXPECT_EQ(ssh::fingerprint(line->key_blob), expected) << name;

    // libssh's key, as the handshake hands it over, is fingerprinted alike
    // and named by its own algorithm.
    ssh_key key = nullptr;
    ASSERT_EQ(ssh_pki_import_pubkey_file(public_file.c_str(), &key), SSH_OK) << name;
    EXPECT_EQ(ssh::host_key_of(key), (ssh::HostKey{k.algorithm, expected})) << name;
    ssh_key_free(key);
  }
  EXPECT_EQ(ssh::host_key_of(nullptr), std::nullopt);
}

TEST(KeyAlgorithm, AnRsaKeyIsSshRsaWhateverItSignsWith) {
  const struct {
    const char* negotiated;
    const char* own;
  } cases[] = {
      {"rsa-sha2-512", "ssh-rsa"},
      {"rsa-sha2-256", "ssh-rsa"},
      {"ssh-rsa", "ssh-rsa"},
      {"ssh-ed25519", "ssh-ed25519"},
      {"ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521"},
  };
  for (const auto& c : cases) EXPECT_EQ(ssh::key_algorithm(c.negotiated), c.own) << c.negotiated;
}

}  // namespace
}  // namespace tessaly
