/*
 * Turns a key file into a decoded private key on the blocking pool, and names the reason when that
 * fails. The text is read whole into memory, PuTTY's form is converted first, and either form ends
 * in the same decoder. Failures to open the file or to decode OpenSSH text go to key_problem,
 * which looks at the file again to tell a missing file, a pass phrase at fault and an unusable key
 * apart.
 */
#include "connect/key_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "local/descriptors.h"
#include "names/names.h"
#include "runtime/runtime.h"
#include "ssh/client.h"
#include "store/keys.h"
#include "store/putty_key.h"

namespace tessaly::connect {
namespace {

constexpr std::string_view UNDECODABLE = "the key could not be decoded";

std::string file_text(std::string_view file) { return names::utf8_lossy(file); }

// Blocking, small.
Result<std::shared_ptr<ssh_key_struct>> load_key(const std::string& file,
                                                 const std::optional<std::string>& passphrase) {
  // Close-on-exec, as every descriptor of the core: a program started
  // meanwhile must not hold the key open.
  local::Fd in(local::open_retrying(file.c_str(), O_RDONLY));
  if (!in.ok()) return fail(key_problem(file, passphrase.has_value(), std::strerror(errno)));
  std::string text;
  text.reserve(4096);
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // What cannot be read (a folder, say) reads as what came before it.
    if (got <= 0) break;
    // Tested before the append, so text never grows past the limit, however large the file is.
    if (text.size() + static_cast<std::size_t>(got) > store_keys::MAX_KEY_FILE_BYTES)
      return fail(Problem::KeyUnreadable{file_text(file), KeyIssue::NotAKey,
                                         std::string(store_keys::NOT_A_KEY_FILE)});
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (store_keys::is_putty_key(text)) {
    // PuTTY's own format goes through its converter into OpenSSH's.
    auto converted = store_keys::putty_to_openssh(text, passphrase);
    if (!converted) {
      if (converted.error().is<Problem::KeyPassphrase>()) return fail(Problem::KeyPassphrase{file_text(file)});
      if (auto* unreadable = converted.error().as<Problem::KeyUnreadable>()) {
        // The converter is given only the text, so the file's name is filled in here.
        auto named = *unreadable;
        named.file = file_text(file);
        return fail(named);
      }
      return fail(converted.error());
    }
    // The pass phrase went to the converter, so its output is decoded without one.
    auto key = ssh::decode_private_key(*converted, std::nullopt);
    // Wiped before the result is looked at, so a failed decode leaves this buffer cleared too.
    OPENSSL_cleanse(converted->data(), converted->size());
    if (!key) return fail(Problem::KeyUnreadable{file_text(file), KeyIssue::NotAKey, std::string(UNDECODABLE)});
    return key;
  }
  auto key = ssh::decode_private_key(text, passphrase);
  OPENSSL_cleanse(text.data(), text.size());
  if (!key) return fail(key_problem(file, passphrase.has_value(), UNDECODABLE));
  return key;
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<ssh_key_struct>>> load_key_file(
    std::string file, std::optional<std::string> passphrase) {
  auto load = [file = std::move(file), passphrase = std::move(passphrase)] {
    return load_key(file, passphrase);
  };
  co_return co_await api::on_blocking_pool(std::move(load));
}

Problem key_problem(std::string_view file, bool passphrase_given, std::string_view failure) {
  const std::string shown = file_text(file);
  const std::filesystem::path path{std::string(file)};
  std::error_code ec;
  // A check that itself fails, as in a folder that may not be searched, sets ec and does not count
  // as a missing file.
  if (!std::filesystem::exists(path, ec) && !ec)
    return Problem::KeyUnreadable{shown, KeyIssue::Missing, std::strerror(ENOENT)};
  auto described = store_keys::read_key_file(path);
  if (!described) {
    if (described.error().is<Problem::KeyUnreadable>()) return described.error();
  } else if (described->needs_passphrase) {
    // Missing, or given and wrong: either way the pass phrase is at fault.
    (void)passphrase_given;
    return Problem::KeyPassphrase{shown};
  }
  // Reached when the file reads as a key that needs no pass phrase, or when reading it fails with
  // something other than KeyUnreadable.
  return Problem::KeyUnreadable{shown, KeyIssue::NotAKey, std::string(failure)};
}


}  // namespace tessaly::connect
