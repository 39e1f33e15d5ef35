// The pass phrase's key derivation, checked against the keys that
// ssh-keygen enciphers: a derivation that differs in any byte gives a key
// and counter that decipher the private part into noise.
#include "store/bcrypt_pbkdf.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/keys/tools.h"
#include "store/key_format.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using store_keys::detail::bcrypt_pbkdf;
using store_keys::detail::WireReader;
using testing::TempDir;

// The name serves both as ssh-keygen's -Z argument and as the name expected in the container.
// key_bytes tells where the key ends in the derived bytes.
struct Cipher {
  const char* name;
  const EVP_CIPHER* (*evp)();
  std::size_t key_bytes;
};

// The label becomes part of the test's name, where GoogleTest does not allow the hyphens of the
// cipher names.
struct Case {
  const char* label;
  Cipher cipher;
  unsigned rounds;
};

// One AES block, the starting counter of CTR mode. It is derived along with the key and follows
// it.
constexpr std::size_t IV_BYTES = 16;

// One derived block (aes128), two blocks split evenly (aes256) and unevenly
// (aes192), with one round, a few, and OpenSSH's default.
const Case CASES[] = {
    {"aes256_ctr_16_rounds", {"aes256-ctr", EVP_aes_256_ctr, 32}, 16},
    {"aes128_ctr_1_round", {"aes128-ctr", EVP_aes_128_ctr, 16}, 1},
    {"aes192_ctr_3_rounds", {"aes192-ctr", EVP_aes_192_ctr, 24}, 3},
};

struct Kdf {
  std::string salt;
  unsigned rounds = 0;
};

// The options hold the salt as a string and then the rounds as a number. The reader moves on with
// each call, so they must be taken in this order.
Kdf kdf_of(const store_keys::detail::Container& container) {
  WireReader reader(container.kdf_options);
  auto salt = reader.string();
  auto rounds = reader.u32();
  if (!salt || !rounds) throw std::runtime_error("no bcrypt options");
  return {std::string(*salt), *rounds};
}

// The private part deciphered with the key and counter derived from the
// pass phrase.
std::string decipher(const store_keys::detail::Container& container, const Cipher& cipher,
                     const std::string& passphrase) {
  const Kdf kdf = kdf_of(container);
  // Gives 32 bytes for aes128, 40 for aes192 and 48 for aes256.
  std::vector<std::uint8_t> derived(cipher.key_bytes + IV_BYTES);
  if (!bcrypt_pbkdf(passphrase, kdf.salt, kdf.rounds, derived.data(), derived.size()))
    throw std::runtime_error("derivation refused");
  // Frees the context also when one of the steps below throws.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  // CTR mode gives as many bytes as it takes and adds no padding, so the sizes match and no final
  // step is needed. It also checks nothing: a wrong key gives noise, not an error.
  std::string clear(container.private_part.size(), '\0');
  int written = 0;
  if (EVP_DecryptInit_ex(context.get(), cipher.evp(), nullptr, derived.data(),
                         derived.data() + cipher.key_bytes) != 1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(clear.data()), &written,
                        reinterpret_cast<const unsigned char*>(container.private_part.data()),
                        static_cast<int>(clear.size())) != 1)
    throw std::runtime_error("deciphering failed");
  return clear;
}

class DerivationOfSshKeygen : public ::testing::TestWithParam<Case> {};

TEST_P(DerivationOfSshKeygen, DeciphersThePrivatePart) {
  const Case& c = GetParam();
  TempDir dir;
  testing::keygen(dir / "key", "ed25519", "pass",
                  {"-a", std::to_string(c.rounds), "-Z", c.cipher.name});
  auto container = store_keys::detail::read_container(TempDir::read(dir / "key"));
  ASSERT_TRUE(container.has_value());
  // Confirms that ssh-keygen used the cipher and rounds asked for; otherwise the case would test
  // another combination.
  ASSERT_EQ(container->cipher, c.cipher.name);
  ASSERT_EQ(container->kdf, "bcrypt");
  ASSERT_EQ(kdf_of(*container).rounds, c.rounds);

  const std::string clear = decipher(*container, c.cipher, "pass");
  WireReader reader(clear);
  // The private part opens with the same random number written twice, so equal values show that
  // key and counter were right.
  auto first = reader.u32(), second = reader.u32();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(reader.string(), "ssh-ed25519");
  // The public key inside is the one the container shows in clear.
  WireReader blob(container->public_blob);
  // Skips the key type, which was already read from the private part, so both readers now stand at
  // the public key.
  blob.string();
  EXPECT_EQ(reader.string(), blob.string());

  // The phrase differs only in the case of one letter. The derivation still succeeds, but the two
  // opening numbers no longer agree, save for a chance of one in 2^32.
  const std::string wrong = decipher(*container, c.cipher, "Pass");
  WireReader noise(wrong);
  EXPECT_NE(noise.u32(), noise.u32());
}

INSTANTIATE_TEST_SUITE_P(Ciphers, DerivationOfSshKeygen, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BcryptPbkdf, RefusesWhatTheDefinitionRefusesAndLeavesTheKeyUntouched) {
  struct Refused {
    const char* passphrase;
    const char* salt;
    unsigned rounds;
    std::size_t length;
  };
  // Each row spoils one argument of a call that would otherwise be accepted.
  const Refused refused[] = {
      {"", "salt", 1, 32},
      {"pass", "", 1, 32},
      {"pass", "salt", 0, 32},
      {"pass", "salt", 1, 0},
      {"pass", "salt", 1, store_keys::detail::BCRYPT_PBKDF_MAX_KEY + 1},
  };
  for (const auto& r : refused) {
    // One byte more than the maximum, so that even the refused length stays within the buffer. The
    // 0xAA filling shows any byte that was written.
    std::vector<std::uint8_t> key(store_keys::detail::BCRYPT_PBKDF_MAX_KEY + 1, 0xAA);
    EXPECT_FALSE(bcrypt_pbkdf(r.passphrase, r.salt, r.rounds, key.data(), r.length))
        << r.passphrase << "/" << r.salt << "/" << r.rounds << "/" << r.length;
    EXPECT_EQ(key, std::vector<std::uint8_t>(key.size(), 0xAA));
  }
  // The maximum itself is accepted, so the limit is inclusive.
  std::vector<std::uint8_t> longest(store_keys::detail::BCRYPT_PBKDF_MAX_KEY);
  EXPECT_TRUE(bcrypt_pbkdf("pass", "salt", 1, longest.data(), longest.size()));
}

}  // namespace
}  // namespace tessaly
