#include "ssh/host_keys.h"

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <array>


namespace tessaly::ssh {

namespace {

// "SHA256:" and the unpadded base64 of a SHA-256 digest.
std::string printed(const unsigned char* digest, std::size_t size) {
  // Base64 of n bytes takes 4 * ceil(n / 3) characters and a NUL.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  if (size > EVP_MAX_MD_SIZE) return {};
  const int length = EVP_EncodeBlock(text.data(), digest, static_cast<int>(size));
  std::string base64(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  return "SHA256:" + base64;
}

}  // namespace

std::string fingerprint(BytesView key_blob) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(key_blob.data(), key_blob.size(), digest.data(), &size, EVP_sha256(), nullptr) !=
      1)
    return {};
  return printed(digest.data(), size);
}

std::string key_algorithm(std::string_view name) {
  if (name == "rsa-sha2-512" || name == "rsa-sha2-256") return "ssh-rsa";
  return std::string(name);
}

std::optional<HostKey> host_key_of(ssh_key_struct* key) {
  if (key == nullptr) return std::nullopt;
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  unsigned char* digest = nullptr;
  std::size_t size = 0;
  // libssh 0.10 keeps its blob export private; its SHA-256 of the same blob
  // is public.
  if (type == nullptr ||
      ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &digest, &size) != SSH_OK)
    return std::nullopt;
  HostKey host_key{key_algorithm(type), printed(digest, size)};
  ssh_clean_pubkey_hash(&digest);
  return host_key;
}

}  // namespace tessaly::ssh
