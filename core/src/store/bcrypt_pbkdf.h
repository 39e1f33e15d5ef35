// bcrypt_pbkdf: the key derivation that OpenSSH uses to encipher private
// key files under a pass phrase. Private to the key files of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly::store_keys::detail {

// The longest key one derivation gives: 32 blocks of 32 bytes.
inline constexpr std::size_t BCRYPT_PBKDF_MAX_KEY = 32 * 32;

// Fills key[0..key_length) from the pass phrase and the salt with the given
// number of rounds. False, with key untouched, for what the definition
// refuses: an empty pass phrase or salt, no rounds, no key or a key longer
// than BCRYPT_PBKDF_MAX_KEY, a salt over 1 MiB.
bool bcrypt_pbkdf(std::string_view passphrase, std::string_view salt, unsigned rounds,
                  std::uint8_t* key, std::size_t key_length);

}  // namespace tessaly::store_keys::detail
