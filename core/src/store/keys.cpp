#include "store/keys.h"

#include "store/putty_key.h"

#include <dirent.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "local/descriptors.h"
#include "names/names.h"
#include "paths/paths.h"
#include "store/bcrypt_pbkdf.h"
#include "store/key_format.h"
#include "store/store_file.h"

namespace tessaly::store_keys {

namespace fs = std::filesystem;
using namespace detail;
using store::local_problem;

namespace {

using local::open_retrying;
using local::write_all;

constexpr std::string_view ED25519 = "ssh-ed25519";
constexpr std::size_t ED25519_SEED_BYTES = 32;
constexpr std::size_t ED25519_PUBLIC_BYTES = 32;
constexpr std::size_t AES256_KEY_BYTES = 32;
constexpr std::size_t AES_BLOCK_BYTES = 16;
// OpenSSH pads an unenciphered private part to this block size.
constexpr std::size_t PLAIN_BLOCK_BYTES = 8;
constexpr std::uint32_t PRIVATE_FILE_MODE = 0600;
// A listing's failures one after another that end it: a folder that cannot
// be read any further fails on every call.
constexpr int MAX_FAILED_ENTRIES_IN_A_ROW = 16;
// The SSH library says nothing of why a key did not read; this stands in.
constexpr std::string_view UNREADABLE_KEY = "no private key that the SSH library can read";

// The command run on the server. The key alone is looked for only in lines
// that are not comments: a key that the user commented out is not
// installed. Appending keeps whatever else the file holds.
constexpr std::string_view INSTALL_TEMPLATE =
    "LC_ALL=C; export LC_ALL; umask 077 && cd -- \"$HOME\" && mkdir -p .ssh && chmod 700 .ssh "
    "&& { grep -v '^[[:blank:]]*#' .ssh/authorized_keys 2>/dev/null | grep -qF -- {key} || "
    "{ { [ -s .ssh/authorized_keys ] && [ -n \"$(tail -c 1 .ssh/authorized_keys)\" ] && echo; "
    "printf '%s\\n' {line}; } >> .ssh/authorized_keys; }; } && chmod 600 .ssh/authorized_keys";

// Text of bytes that should be UTF-8: each ill-formed part becomes U+FFFD.
std::string lossy_text(std::string_view bytes) { return names::utf8_lossy(bytes); }

std::string text_of(const fs::path& path) { return lossy_text(path.native()); }

std::error_code last_error() { return {errno, std::system_category()}; }

Problem not_a_key(const fs::path& path, std::string_view message) {
  return Problem::KeyUnreadable{text_of(path), KeyIssue::NotAKey, std::string(message)};
}

// Whether anything is at path, a dangling link included. A test that fails
// for another reason counts as nothing there.
bool lexists(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

fs::path public_file_of(const fs::path& file) {
  return fs::path(file.native() + std::string(PUBLIC_SUFFIX));
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
  operator int() const { return fd; }  // NOLINT: used where the descriptor is
};

// The bytes of a file of at most MAX_KEY_FILE_BYTES; NotAKey when what was
// opened is no regular file or holds more.
Result<std::string> read_small_file(const fs::path& path) {
  // Not blocking: a FIFO put in place since the status was taken must not
  // hold a worker.
  const FileCloser fd{open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (fd < 0) return fail(local_problem(path, last_error()));
  struct stat status;
  if (::fstat(fd, &status) != 0) return fail(local_problem(path, last_error()));
  if (!S_ISREG(status.st_mode)) return fail(not_a_key(path, NOT_A_KEY_FILE));

  std::string bytes;
  std::array<char, 16 * 1024> chunk;
  // One byte past the limit tells a file that grew since its status.
  while (bytes.size() <= MAX_KEY_FILE_BYTES) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(local_problem(path, last_error()));
    if (n == 0) return bytes;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return fail(not_a_key(path, NOT_A_KEY_FILE));
}

// Every pass phrase the SSH library asks for is refused: a key under a pass
// phrase is reported as such, never asked for on a terminal (without a
// callback, OpenSSL prompts on the process's terminal and blocks).
int refuse_passphrase(const char*, char*, std::size_t, int, int, void*) { return SSH_ERROR; }

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using OwnedKey = std::unique_ptr<ssh_key_struct, KeyFree>;

// The public blob of a private key that the SSH library reads without a
// pass phrase.
std::optional<std::string> library_public_blob(const std::string& text) {
  ssh_key key = nullptr;
  const int read =
      ssh_pki_import_privkey_base64(text.c_str(), nullptr, refuse_passphrase, nullptr, &key);
  OwnedKey owned(key);
  // A failed read leaves errors in this thread's OpenSSL queue, where the
  // next user of OpenSSL on the thread would find them.
  ERR_clear_error();
  if (read != SSH_OK || !owned) return std::nullopt;
  char* encoded = nullptr;
  if (ssh_pki_export_pubkey_base64(owned.get(), &encoded) != SSH_OK || encoded == nullptr)
    return std::nullopt;
  std::unique_ptr<char, decltype(&ssh_string_free_char)> owned_text(encoded, &ssh_string_free_char);
  auto blob = unbase64(encoded);
  if (!blob || !blob_algorithm(*blob)) return std::nullopt;
  return blob;
}

UserKey user_key(const fs::path& path, std::optional<std::string_view> blob,
                 bool needs_passphrase) {
  UserKey key{text_of(path), text_of(path.filename()), std::nullopt, std::nullopt,
              needs_passphrase};
  if (blob) {
    key.algorithm = blob_algorithm(*blob);
    key.fingerprint = fingerprint(*blob);
  }
  return key;
}

bool one_public_key_line(std::string_view text) {
  const std::string_view line = names::trim_white(text);
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  return parse_public_line(line).has_value();
}

// Steps of the reading once the bytes are known to be UTF-8 text.
Result<UserKey> classify(const fs::path& path, const std::string& text) {
  if (one_public_key_line(text))
    return fail(
        Problem::KeyUnreadable{text_of(path), KeyIssue::PublicHalf, std::string(PUBLIC_HALF)});
  // A PuTTY file tells its public key and whether it is enciphered in clear.
  if (is_putty_key(text)) {
    if (auto facts = putty_key_facts(text))
      return user_key(path, facts->public_blob, facts->encrypted);
    return fail(not_a_key(path, UNREADABLE_KEY));
  }
  if (auto blob = library_public_blob(text)) return user_key(path, *blob, false);
  // The public key lies in clear in the container: it reads without the
  // pass phrase, and so does a key of a kind the library does not know.
  if (auto container = read_container(text))
    return user_key(path, container->public_blob, container->cipher != "none");
  if (text.find(ENCRYPTED_MARK) != std::string::npos) return user_key(path, std::nullopt, true);
  return fail(not_a_key(path, UNREADABLE_KEY));
}

// Bytes that are wiped when they go: a private key's parts.
class Secret {
 public:
  explicit Secret(std::size_t reserve = 0) { bytes_.reserve(reserve); }
  ~Secret() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& bytes() { return bytes_; }
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }

 private:
  std::string bytes_;
};

Problem making_failed(const fs::path& file, std::string_view what) {
  std::string message = "the key could not be made: ";
  message += what;
  if (unsigned long error = ERR_get_error(); error != 0) {
    char reason[256];
    ERR_error_string_n(error, reason, sizeof reason);
    message += " (";
    message += reason;
    message += ")";
  }
  ERR_clear_error();
  return Problem::Local{text_of(file), LocalIssue::Other, std::move(message)};
}

// Random bytes from the system's entropy call, at most 256 a call.
bool draw_random(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const std::size_t part = std::min<std::size_t>(count, 256);
    if (::getentropy(out, part) != 0) return false;
    out += part;
    count -= part;
  }
  return true;
}

// The Ed25519 public key of a seed.
std::optional<std::array<std::uint8_t, ED25519_PUBLIC_BYTES>> ed25519_public(
    const std::uint8_t* seed) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, ED25519_SEED_BYTES),
      &EVP_PKEY_free);
  if (!key) return std::nullopt;
  std::array<std::uint8_t, ED25519_PUBLIC_BYTES> public_key;
  std::size_t size = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size) != 1 ||
      size != public_key.size())
    return std::nullopt;
  return public_key;
}

bool aes256_ctr(const std::uint8_t* key, const std::uint8_t* iv, std::string& bytes) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key, iv) != 1)
    return false;
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  int written = 0, last = 0;
  // In place: the counter mode's output is as long as its input.
  if (EVP_EncryptUpdate(context.get(), data, &written, data, static_cast<int>(bytes.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), data + written, &last) != 1)
    return false;
  return static_cast<std::size_t>(written + last) == bytes.size();
}

// "{key}" and "{line}" replaced in one pass, so that a replacement is never
// read again as a placeholder.
Bytes fill_template(std::string_view pattern, BytesView key, BytesView line) {
  constexpr std::string_view KEY = "{key}";
  constexpr std::string_view LINE = "{line}";
  Bytes out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    if (pattern.substr(at).starts_with(KEY)) {
      out += key;
      at += KEY.size();
    } else if (pattern.substr(at).starts_with(LINE)) {
      out += line;
      at += LINE.size();
    } else {
      out += pattern[at++];
    }
  }
  return out;
}

// A character below U+0020 or from U+007F to U+009F (C1 controls are
// 0xC2 0x80 to 0xC2 0x9F in UTF-8).
bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

Result<UserKey> read_key_file(const fs::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return fail(local_problem(path, last_error()));
  if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > MAX_KEY_FILE_BYTES)
    return fail(not_a_key(path, NOT_A_KEY_FILE));
  auto bytes = read_small_file(path);
  if (!bytes) return fail(bytes.error());
  if (!names::is_utf8(*bytes)) return fail(not_a_key(path, NOT_A_KEY_FILE));
  return classify(path, *bytes);
}

std::vector<UserKey> list_keys(const fs::path& folder) {
  std::vector<std::pair<names::Folded, UserKey>> found;
  struct Close {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  std::unique_ptr<DIR, Close> listing(::opendir(folder.c_str()));
  if (!listing) return {};
  // An entry the system fails to give is passed over and the listing goes
  // on: a reader whose inode numbers are too narrow fails so on one entry
  // and gives the next on the following call.
  int failed_in_a_row = 0;
  while (failed_in_a_row < MAX_FAILED_ENTRIES_IN_A_ROW) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (!entry) {
      if (errno == 0) break;
      ++failed_in_a_row;
      continue;
    }
    failed_in_a_row = 0;
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    const fs::path path = folder / entry_name;
    const std::string name = text_of(path.filename());
    if (name.size() >= PUBLIC_SUFFIX.size() && name.ends_with(PUBLIC_SUFFIX)) continue;
    auto key = read_key_file(path);
    if (!key) continue;
    found.emplace_back(names::fold(key->name), std::move(*key));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return names::name_order(a.first, a.second.name, b.first, b.second.name) < 0;
  });
  std::vector<UserKey> keys;
  keys.reserve(found.size());
  for (auto& [folded, key] : found) keys.push_back(std::move(key));
  return keys;
}

std::string free_key_file(const fs::path& folder) {
  fs::path candidate = folder / APP_KEY_NAME;
  // No upper bound: every name taken costs two status calls, and a folder
  // holds finitely many.
  for (std::uint64_t n = 2;; ++n) {
    if (!lexists(candidate) && !lexists(public_file_of(candidate))) return text_of(candidate);
    candidate = folder / (std::string(APP_KEY_NAME) + "_" + std::to_string(n));
  }
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes,
                            std::uint32_t permissions) {
  // Created with its final rights in the one call that makes it: a private
  // key is never readable by others, not even for a moment.
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                         static_cast<mode_t>(permissions & 07777));
  if (fd < 0) {
    if (errno == EEXIST) return fail(Problem::LocalExists{text_of(path)});
    return fail(local_problem(path, last_error()));
  }
  auto failed = [&](std::error_code error) -> Result<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    return fail(local_problem(path, error));
  };
  if (!write_all(fd, bytes)) return failed(last_error());
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced < 0 && errno == EINTR);
  if (synced < 0) return failed(last_error());
  const int closed = ::close(fd);
  fd = -1;
  // Linux closes the descriptor even when close reports an interruption.
  if (closed < 0 && errno != EINTR) return failed(last_error());
  return {};
}

Result<std::string> create_app_key(const fs::path& file,
                                   const std::optional<std::string>& passphrase,
                                   std::string_view comment, std::uint32_t public_mode) {
  const fs::path public_file = public_file_of(file);
  if (lexists(file)) return fail(Problem::LocalExists{text_of(file)});
  if (lexists(public_file)) return fail(Problem::LocalExists{text_of(public_file)});
  const bool enciphered = passphrase && !passphrase->empty();

  Secret seed;
  seed.bytes().resize(ED25519_SEED_BYTES);
  std::array<std::uint8_t, 4> check;
  std::string salt(enciphered ? APP_KEY_SALT_BYTES : 0, '\0');
  if (!draw_random(seed.data(), ED25519_SEED_BYTES) || !draw_random(check.data(), check.size()) ||
      !draw_random(reinterpret_cast<std::uint8_t*>(salt.data()), salt.size())) {
    const int error = errno;
    return fail(
        Problem::Local{text_of(file), LocalIssue::Other,
                       "the system's randomness failed: " + std::system_category().message(error)});
  }
  const auto public_key = ed25519_public(seed.data());
  if (!public_key) return fail(making_failed(file, "Ed25519 refused the seed"));
  const std::string_view public_bytes(reinterpret_cast<const char*>(public_key->data()),
                                      public_key->size());
  std::string blob;
  put_string(blob, ED25519);
  put_string(blob, public_bytes);

  // The private part: the check number twice (a wrong pass phrase shows as
  // two that differ), the key, the comment, then padding 1, 2, 3, ...
  Secret part(64 + 2 * ED25519_PUBLIC_BYTES + ED25519_SEED_BYTES + comment.size() +
              2 * AES_BLOCK_BYTES);
  std::string& bytes = part.bytes();
  const std::string_view check_bytes(reinterpret_cast<const char*>(check.data()), check.size());
  bytes += check_bytes;
  bytes += check_bytes;
  put_string(bytes, ED25519);
  put_string(bytes, public_bytes);
  put_u32(bytes, static_cast<std::uint32_t>(ED25519_SEED_BYTES + ED25519_PUBLIC_BYTES));
  bytes += seed.bytes();
  bytes += public_bytes;
  put_string(bytes, comment);
  const std::size_t block = enciphered ? AES_BLOCK_BYTES : PLAIN_BLOCK_BYTES;
  for (char pad = 1; bytes.size() % block != 0; ++pad) bytes.push_back(pad);

  Container container{"none", "none", "", blob, ""};
  if (enciphered) {
    Secret derived;
    derived.bytes().resize(AES256_KEY_BYTES + AES_BLOCK_BYTES);
    if (!bcrypt_pbkdf(*passphrase, salt, APP_KEY_KDF_ROUNDS, derived.data(),
                      derived.bytes().size()))
      return fail(making_failed(file, "the pass phrase's key derivation failed"));
    if (!aes256_ctr(derived.data(), derived.data() + AES256_KEY_BYTES, bytes))
      return fail(making_failed(file, "enciphering failed"));
    container.cipher = APP_KEY_CIPHER;
    container.kdf = APP_KEY_KDF;
    put_string(container.kdf_options, salt);
    put_u32(container.kdf_options, APP_KEY_KDF_ROUNDS);
  }
  container.private_part = bytes;
  Secret text;
  text.bytes() = write_container(container);
  OPENSSL_cleanse(container.private_part.data(), container.private_part.size());

  if (auto written = write_new_file(file, text.bytes(), PRIVATE_FILE_MODE); !written)
    return fail(written.error());
  std::string line = public_line(ED25519, blob, comment);
  if (auto written = write_new_file(public_file, line + "\n", public_mode); !written) {
    ::unlink(file.c_str());
    return fail(written.error());
  }
  return line;
}

Result<Bytes> install_command(std::string_view public_key) {
  const std::string_view text = names::trim_white(public_key);
  if (holds_control(text))
    return fail(Problem::KeyUnreadable{"", KeyIssue::NotAKey, std::string(NOT_ONE_LINE)});
  auto parsed = parse_public_line(text);
  if (!parsed) return fail(Problem::KeyUnreadable{"", KeyIssue::NotAKey, parsed.error()});
  const std::string key = public_line(parsed->algorithm, parsed->blob, "");
  const std::string line = public_line(parsed->algorithm, parsed->blob, parsed->comment);
  return fill_template(INSTALL_TEMPLATE, paths::quote(key), paths::quote(line));
}

Result<void> installation_result(const ShellOutput& output) {
  if (output.status == 0u) return {};
  const std::string said = lossy_text(output.err);
  const std::string message(names::trim_white(said));
  if (message.find(PERMISSION_DENIED) != std::string::npos)
    return fail(Problem::Denied{Bytes(AUTHORIZED_KEYS)});
  return fail(Problem::Refused{Bytes(AUTHORIZED_KEYS), message});
}

asio::awaitable<Result<void>> install_public_key(ShellRunner run, std::string public_key) {
  auto command = install_command(public_key);
  if (!command) co_return fail(command.error());
  Result<ShellOutput> output = co_await run(std::move(*command));
  if (!output) co_return fail(output.error());
  co_return installation_result(*output);
}

}  // namespace tessaly::store_keys
