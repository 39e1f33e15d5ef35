// The OpenSSH encodings of keys that the store reads and writes: the wire
// strings of key blobs, base64, fingerprints, public key lines and the
// "openssh-key-v1" private key container. Private to the store's keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tessaly::store_keys::detail {

inline constexpr std::string_view CONTAINER_BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view CONTAINER_END = "-----END OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view CONTAINER_MAGIC{"openssh-key-v1\0", 15};
// OpenSSH wraps the armoured body at this many characters a line.
inline constexpr std::size_t ARMOUR_LINE = 70;

// Reads the big-endian numbers and length-prefixed strings of SSH wire
// data; every length is checked against what is left before it is used.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : rest_(data) {}
  std::optional<std::uint32_t> u32();
  std::optional<std::string_view> string();
  std::optional<std::string_view> bytes(std::size_t count);
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

void put_u32(std::string& out, std::uint32_t value);
void put_string(std::string& out, std::string_view bytes);

// Standard base64 with padding.
std::string base64(std::string_view bytes);
// The bytes of standard base64 with its padding; none for any other text.
std::optional<std::string> unbase64(std::string_view text);

// "SHA256:" and the unpadded base64 of the SHA-256 digest of the key blob,
// as ssh-keygen -l shows it.
std::string fingerprint(std::string_view blob);

// The algorithm a key blob names in its first string: none when the blob
// does not start with a string of visible ASCII characters.
std::optional<std::string> blob_algorithm(std::string_view blob);

// One OpenSSH public key line: the algorithm, the base64 of the key blob
// and an optional comment, separated by spaces or tabs.
struct PublicKeyLine {
  std::string algorithm;
  std::string blob;
  std::string comment;
};
// The line parsed and its key checked by the SSH library; else the reason.
tl::expected<PublicKeyLine, std::string> parse_public_line(std::string_view line);
// The line written back: "<algorithm> <base64>" and " <comment>" when the
// comment is not empty.
std::string public_line(std::string_view algorithm, std::string_view blob,
                        std::string_view comment);

// The clear parts of an "openssh-key-v1" container; the private part stays
// as it is stored (enciphered unless the cipher is "none").
struct Container {
  std::string cipher;
  std::string kdf;
  std::string kdf_options;
  std::string public_blob;
  std::string private_part;
};
// The container armoured in text, or none. Like OpenSSH, it holds exactly
// one key.
std::optional<Container> read_container(std::string_view text);
// The container's body armoured: begin line, base64 in lines of
// ARMOUR_LINE characters, end line, each ended by LF.
std::string write_container(const Container& container);

}  // namespace tessaly::store_keys::detail
