/*
 * Answers whether OpenSSH known_hosts text lists a key, given by its fingerprint, for a host and
 * port. Text in memory and a file read in chunks are both cut into lines and fed to one Verdict,
 * which parses each line, matches its host field, plain or hashed, and then compares fingerprints.
 * The answer is taken only after the last line, because a revoked line anywhere overrides a
 * listing. Lines that cannot be parsed are passed over, while a file that cannot be opened or read
 * lists nothing.
 */
#include "connect/openssh_known_hosts.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "ssh/host_keys.h"
#include "store/known_hosts.h"

namespace tessaly::known_hosts {
namespace {

constexpr std::uint16_t SSH_PORT = 22;
constexpr std::string_view HASHED = "|1|";
constexpr std::size_t SHA1_BYTES = 20;
// ssh gives up on a host pattern this long or longer.
constexpr std::size_t PATTERN_LIMIT = 1023;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ssh lowers host patterns as the C locale does: A-Z only.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The next word of rest, blanks before it skipped.
std::string_view next_word(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view word = rest.substr(start, end - start);
  // What remains starts at the blank after the word. At the end of the line the word comes back
  // empty, which callers must test for.
  rest.remove_prefix(end);
  return word;
}

bool is_base64_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Standard base64 with its padding, nothing else; none for anything else.
std::optional<Bytes> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') {
    if (padding == 0) return std::nullopt;
    ++padding;
  }
  // Checked here because EVP_DecodeBlock by itself tolerates blanks around the text.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_letter(text[i])) return std::nullopt;
  }
  Bytes bytes(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes. "QUI=" decodes to three bytes, and dropping one
  // for the single '=' leaves the two real ones.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

// The key type a public key blob begins with: a 32-bit length, then the name.
std::optional<std::string_view> blob_type(BytesView blob) {
  if (blob.size() < 4) return std::nullopt;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[i]);
  // The size is known to be at least 4 here, so the subtraction cannot wrap; adding 4 to a length
  // read from the blob is avoided.
  if (length > blob.size() - 4) return std::nullopt;
  return blob.substr(4, length);
}

// The name ssh looks a host up by.
std::string lookup_name(std::string_view host, std::uint16_t port) {
  std::string name = host_key(host);
  if (port == SSH_PORT) return name;
  // A host example.org on port 2222 is looked up as "[example.org]:2222", and on port 22 by its
  // bare name.
  return "[" + name + "]:" + std::to_string(port);
}

bool hashed_match(std::string_view field, std::string_view name) {
  field.remove_prefix(HASHED.size());
  const std::size_t bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  const std::optional<Bytes> salt = base64_decode(field.substr(0, bar));
  const std::optional<Bytes> hash = base64_decode(field.substr(bar + 1));
  if (!salt || !hash || salt->size() != SHA1_BYTES || hash->size() != SHA1_BYTES) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  // The salt is the HMAC key and the lookup name the message, so for another port the brackets and
  // port number are hashed too.
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac.data(),
           &size) == nullptr ||
      size != SHA1_BYTES)
    return false;
  return CRYPTO_memcmp(mac.data(), hash->data(), SHA1_BYTES) == 0;
}

// '*' for any run of characters, '?' for any one. Backtracks only to the last
// '*', so its time stays within the product of the two lengths.
bool glob_match(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more character and tries again behind it. For "abc" against
      // "*c", resume goes from 0 to 1 to 2, where 'c' matches and both ends are reached.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The name must come in lower case already, since only the patterns are lowered here. A list
// holding nothing but negated patterns matches no name.
bool pattern_list_match(std::string_view name, std::string_view patterns) {
  bool positive = false;
  while (!patterns.empty()) {
    const bool negated = patterns.front() == '!';
    if (negated) patterns.remove_prefix(1);
    const std::size_t comma = patterns.find(',');
    const std::string_view pattern = patterns.substr(0, comma);
    patterns.remove_prefix(comma == std::string_view::npos ? patterns.size() : comma + 1);
    // Fails the whole list, even when an earlier pattern has matched.
    if (pattern.size() >= PATTERN_LIMIT) return false;
    if (glob_match(name, ascii_lower(pattern))) {
      // A negated match ends the search whatever came before: "*.example.org,!db.example.org"
      // refuses db.example.org although the first pattern accepts it.
      if (negated) return false;
      positive = true;
    }
  }
  return positive;
}

// The verdict of a file read line by line.
class Verdict {
 public:
  Verdict(std::string_view host, std::uint16_t port, std::string_view fingerprint)
      : host_(host), port_(port), fingerprint_(fingerprint) {}

  void line(std::string_view text) {
    const std::optional<OpenSshLine> line = read_openssh_line(text);
    if (!line || line->marker == OpenSshLine::Marker::CertAuthority) return;
    if (!hosts_match(line->hosts, host_, port_)) return;
    // Another key for the same host is no contradiction here; the line just says nothing about
    // this one.
    if (ssh::fingerprint(line->key_blob) != fingerprint_) return;
    (line->marker == OpenSshLine::Marker::Revoked ? revoked_ : listed_) = true;
  }

  bool lists() const { return listed_ && !revoked_; }

 private:
  // The host and fingerprint are borrowed, so the caller's strings must outlive the verdict.
  std::string_view host_;
  std::uint16_t port_;
  std::string_view fingerprint_;
  bool listed_ = false;
  bool revoked_ = false;
};

}  // namespace

std::optional<OpenSshLine> read_openssh_line(std::string_view line) {
  if (line.size() > OPENSSH_LINE_LIMIT) return std::nullopt;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string_view rest = line;
  std::string_view word = next_word(rest);
  if (word.empty() || word.front() == '#') return std::nullopt;
  OpenSshLine read;
  if (word.front() == '@') {
    if (word == "@cert-authority") {
      read.marker = OpenSshLine::Marker::CertAuthority;
    } else if (word == "@revoked") {
      read.marker = OpenSshLine::Marker::Revoked;
    } else {
      // The meaning of an unknown marker cannot be told, so its line must not count as a plain
      // listing.
      return std::nullopt;
    }
    word = next_word(rest);
  }
  const std::string_view type = next_word(rest);
  std::optional<Bytes> blob = base64_decode(next_word(rest));
  // The type is written twice, as a word and inside the blob, and both must agree. A blob too
  // short to hold its type gives none, which differs from any word and is refused as well.
  // Whatever follows the blob is ignored.
  if (word.empty() || type.empty() || !blob || blob_type(*blob) != type) return std::nullopt;
  read.hosts = word;
  read.key_type = type;
  read.key_blob = std::move(*blob);
  return read;
}

bool hosts_match(std::string_view hosts, std::string_view host, std::uint16_t port) {
  const std::string name = lookup_name(host, port);
  // A hashed field is compared as one single name, without commas, wildcards or negation.
  if (hosts.starts_with(HASHED)) return hashed_match(hosts, name);
  return pattern_list_match(name, hosts);
}

bool openssh_lists(std::string_view text, std::string_view host, std::uint16_t port,
                   std::string_view fingerprint) {
  Verdict verdict(host, port, fingerprint);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    verdict.line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return verdict.lists();
}

bool openssh_file_lists(const std::filesystem::path& file, std::string_view host,
                        std::uint16_t port, std::string_view fingerprint) {
  // Not blocking on open: a FIFO or a device in its place must not hang the
  // connection; only a regular file is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  // Asked of the open descriptor rather than the path, so the file checked is the very one that is
  // read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  Verdict verdict(host, port, fingerprint);
  std::string line;
  bool too_long = false;  // the current line passed the limit: skipped to its end
  std::array<char, 65'536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      // Lines already seen are discarded with the rest, since a revoked line might stand in the
      // part that could not be read.
      return false;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!too_long) {
        // A line may span several chunks, so its pieces gather here until a newline turns up.
        line.append(piece);
        too_long = line.size() > OPENSSH_LINE_LIMIT;
        // Dropping the text bounds the memory used: the remaining pieces of this line are skipped
        // until its newline resets the flag.
        if (too_long) line.clear();
      }
      if (end == std::string_view::npos) break;
      if (!too_long) verdict.line(line);
      line.clear();
      too_long = false;
      chunk.remove_prefix(end + 1);
    }
  }
  ::close(fd);
  // The last line may end without a newline, in which case the loop has not handed it over yet.
  if (!too_long && !line.empty()) verdict.line(line);
  return verdict.lists();
}

}  // namespace tessaly::known_hosts
