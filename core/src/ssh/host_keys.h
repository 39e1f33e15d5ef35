// The server's host key as the core checks it: its fingerprint, the algorithm
// it is remembered under.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bytes/bytes.h"

struct ssh_key_struct;

namespace tessaly::ssh {

// "SHA256:" and the unpadded standard base64 of the SHA-256 digest of a
// public key blob, as OpenSSH prints it.
std::string fingerprint(BytesView key_blob);

// The key's own algorithm, under which it is remembered and matched. An RSA
// key signs with rsa-sha2-512 or rsa-sha2-256 but stays "ssh-rsa" whatever the
// handshake agreed; every other name is already the key's own.
std::string key_algorithm(std::string_view name);

struct HostKey {
  std::string algorithm;  // key_algorithm of libssh's type name
  std::string fingerprint;
  bool operator==(const HostKey&) const = default;
};

// A public key from libssh as the host key check takes it; none when libssh
// cannot give its blob.
std::optional<HostKey> host_key_of(ssh_key_struct* key);

}  // namespace tessaly::ssh
