// The user's SSH keys and the app's own key: the private keys of a folder,
// the reading of one key file, a free name for a new key, the creation of
// an Ed25519 key pair, and the shell command that installs a public key in
// a server account's authorized_keys.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly {

// A private key of this computer as the connection editor offers it.
struct UserKey {
  std::string file;                        // the path as given, invalid UTF-8 replaced by U+FFFD
  std::string name;                        // its last component, converted the same way
  std::optional<std::string> algorithm;    // "ssh-ed25519", "ssh-rsa", ...
  std::optional<std::string> fingerprint;  // "SHA256:..."; absent exactly when algorithm is
  bool needs_passphrase = false;
  bool operator==(const UserKey&) const = default;
};

namespace store_keys {

// A key file is small: anything larger is no key.
inline constexpr std::uintmax_t MAX_KEY_FILE_BYTES = 65536;
inline constexpr std::string_view NOT_A_KEY_FILE = "not a key's file";
inline constexpr std::string_view PUBLIC_HALF = "the public half of a key";
inline constexpr std::string_view NOT_ONE_LINE = "not one public key on one line";
// The word that marks a key text that a pass phrase protects.
inline constexpr std::string_view ENCRYPTED_MARK = "ENCRYPTED";
inline constexpr std::string_view APP_KEY_NAME = "id_ed25519_tessaly";
inline constexpr std::string_view PUBLIC_SUFFIX = ".pub";
// The server's words that make a failed installation Denied.
inline constexpr std::string_view PERMISSION_DENIED = "Permission denied";
// Relative to the server account's home.
inline constexpr std::string_view AUTHORIZED_KEYS = ".ssh/authorized_keys";

// What the app's key is made with when a pass phrase protects it.
inline constexpr std::string_view APP_KEY_CIPHER = "aes256-ctr";
inline constexpr std::string_view APP_KEY_KDF = "bcrypt";
inline constexpr unsigned APP_KEY_KDF_ROUNDS = 16;
inline constexpr std::size_t APP_KEY_SALT_BYTES = 16;

// The key in the file at path (links followed): Local when it cannot be
// looked at or read; KeyUnreadable with PublicHalf for a public key, with
// NotAKey for anything else that is no private key. A key that a pass phrase
// hides is never asked about: it reads with needs_passphrase set.
Result<UserKey> read_key_file(const std::filesystem::path& path);

// The private keys directly in folder, by name in the order of item names;
// ".pub" files are passed over and entries that do not read as keys left
// out. A folder that cannot be listed gives none.
std::vector<UserKey> list_keys(const std::filesystem::path& folder);

// The first of "id_ed25519_tessaly", "id_ed25519_tessaly_2", ... in folder
// such that neither it nor its ".pub" exists (a dangling link exists), as
// text.
std::string free_key_file(const std::filesystem::path& folder);

// Creates the file exclusively with the permission bits (the file mode mask
// applies on top), so it never exists with wider rights; writes the bytes
// and syncs them to the disk. LocalExists when anything is at path, Local
// for other failures; a file that could not be written whole is removed.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            std::uint32_t permissions);

// The rights of a new public key file, as OpenSSH gives them; inside the
// app folder every file is the user's alone.
inline constexpr std::uint32_t PUBLIC_KEY_FILE_MODE = 0644;

// A new Ed25519 key pair: the private key in the OpenSSH format at file
// (0600; enciphered when the pass phrase is present and not empty), its
// public line with the comment at file + ".pub" (public_mode). LocalExists
// when either is taken, nothing then written. Gives the public line.
// Blocking: key derivation under a pass phrase takes a noticeable time.
Result<std::string> create_app_key(const std::filesystem::path& file,
                                   const std::optional<std::string>& passphrase,
                                   std::string_view comment,
                                   std::uint32_t public_mode = PUBLIC_KEY_FILE_MODE);

// The one shell command that adds the public key line to the server
// account's authorized_keys unless an uncommented line already holds the
// key (with whatever comment). KeyUnreadable (empty file, NotAKey) when the
// text is not one public key line.
Result<Bytes> install_command(std::string_view public_key);

// What one shell command run on a server gave back.
struct ShellOutput {
  Bytes out;
  Bytes err;
  std::optional<std::uint32_t> status;  // none when the server sent no exit status
};
// Runs one command on the server (the SSH connection's shell runner).
using ShellRunner = std::function<asio::awaitable<Result<ShellOutput>>(Bytes command)>;

// The outcome of the installation command: success on exit status 0;
// otherwise Denied when the error output says "Permission denied", else
// Refused with the trimmed error output, both for ".ssh/authorized_keys".
Result<void> installation_result(const ShellOutput& output);

// Builds the command, runs it once with run and judges its outcome. A
// failure to build it runs nothing; a failure of the runner is returned
// unchanged.
asio::awaitable<Result<void>> install_public_key(ShellRunner run, std::string public_key);

}  // namespace store_keys
}  // namespace tessaly
