#include "store/key_format.h"

#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

namespace tessaly::store_keys::detail {

namespace {

constexpr std::string_view BLANKS = " \t";

// The value of a base64 character; -1 for any other.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool visible_ascii(std::string_view text) {
  for (char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The next field of a line after any blanks; empty at the end.
std::string_view next_field(std::string_view& rest) {
  const std::size_t begin = rest.find_first_not_of(BLANKS);
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  const std::size_t end = std::min(rest.find_first_of(BLANKS), rest.size());
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

}  // namespace

std::optional<std::uint32_t> WireReader::u32() {
  if (rest_.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(rest_[i]);
  rest_.remove_prefix(4);
  return value;
}

std::optional<std::string_view> WireReader::bytes(std::size_t count) {
  if (rest_.size() < count) return std::nullopt;
  std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return taken;
}

std::optional<std::string_view> WireReader::string() {
  WireReader probe = *this;
  auto length = probe.u32();
  if (!length) return std::nullopt;
  auto taken = probe.bytes(*length);
  if (taken) *this = probe;
  return taken;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_string(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written < 0 ? 0 : written));
  return text;
}

std::optional<std::string> unbase64(std::string_view text) {
  // Strict on purpose (OpenSSL's decoder skips what it does not know): a
  // key blob has exactly one spelling that we accept.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int value = base64_value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  return bytes;
}

std::string fingerprint(std::string_view blob) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int size = 0;
  EVP_Digest(blob.data(), blob.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string text =
      base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

std::optional<std::string> blob_algorithm(std::string_view blob) {
  WireReader reader(blob);
  auto name = reader.string();
  if (!name || name->empty() || !visible_ascii(*name)) return std::nullopt;
  return std::string(*name);
}

tl::expected<PublicKeyLine, std::string> parse_public_line(std::string_view line) {
  std::string_view rest = line;
  const std::string_view algorithm = next_field(rest);
  if (algorithm.empty()) return tl::unexpected(std::string("no key's type"));
  const std::string_view encoded = next_field(rest);
  if (encoded.empty()) return tl::unexpected(std::string("no key's data after its type"));
  const std::size_t comment_at = rest.find_first_not_of(BLANKS);
  const std::string_view comment =
      comment_at == std::string_view::npos ? std::string_view() : rest.substr(comment_at);

  const std::string type_name(algorithm);
  const enum ssh_keytypes_e type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN || !visible_ascii(algorithm))
    return tl::unexpected("unknown key type \"" + type_name + "\"");
  auto blob = unbase64(encoded);
  if (!blob) return tl::unexpected(std::string("the key's data is not base64"));
  if (blob_algorithm(*blob) != type_name)
    return tl::unexpected("the key's data is not of the type \"" + type_name + "\"");
  ssh_key key = nullptr;
  const int read = ssh_pki_import_pubkey_base64(std::string(encoded).c_str(), type, &key);
  std::unique_ptr<ssh_key_struct, KeyFree> owned(key);
  if (read != SSH_OK) return tl::unexpected(std::string("the SSH library cannot read the key"));
  return PublicKeyLine{type_name, std::move(*blob), std::string(comment)};
}

std::string public_line(std::string_view algorithm, std::string_view blob,
                        std::string_view comment) {
  std::string line(algorithm);
  line += ' ';
  line += base64(blob);
  if (!comment.empty()) {
    line += ' ';
    line += comment;
  }
  return line;
}

std::optional<Container> read_container(std::string_view text) {
  // Found anywhere, as the SSH library's own reader finds it.
  const std::size_t begin = text.find(CONTAINER_BEGIN);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t body_at = begin + CONTAINER_BEGIN.size();
  const std::size_t end = text.find(CONTAINER_END, body_at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string encoded;
  for (char c : text.substr(body_at, end - body_at)) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    encoded.push_back(c);
  }
  auto body = unbase64(encoded);
  if (!body || !std::string_view(*body).starts_with(CONTAINER_MAGIC)) return std::nullopt;

  WireReader reader(std::string_view(*body).substr(CONTAINER_MAGIC.size()));
  auto cipher = reader.string();
  auto kdf = reader.string();
  auto kdf_options = reader.string();
  auto count = reader.u32();
  if (!cipher || cipher->empty() || !kdf || kdf->empty() || !kdf_options || count != 1u)
    return std::nullopt;
  auto public_blob = reader.string();
  auto private_part = reader.string();
  if (!public_blob || !blob_algorithm(*public_blob) || !private_part) return std::nullopt;
  return Container{std::string(*cipher), std::string(*kdf), std::string(*kdf_options),
                   std::string(*public_blob), std::string(*private_part)};
}

std::string write_container(const Container& container) {
  std::string body(CONTAINER_MAGIC);
  put_string(body, container.cipher);
  put_string(body, container.kdf);
  put_string(body, container.kdf_options);
  put_u32(body, 1);
  put_string(body, container.public_blob);
  put_string(body, container.private_part);
  std::string encoded = base64(body);
  OPENSSL_cleanse(body.data(), body.size());

  std::string text(CONTAINER_BEGIN);
  text += '\n';
  for (std::size_t at = 0; at < encoded.size(); at += ARMOUR_LINE) {
    text.append(encoded, at, ARMOUR_LINE);
    text += '\n';
  }
  text += CONTAINER_END;
  text += '\n';
  OPENSSL_cleanse(encoded.data(), encoded.size());
  return text;
}

}  // namespace tessaly::store_keys::detail
