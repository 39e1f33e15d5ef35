// Private key files in PuTTY's format ("PuTTY-User-Key-File-2" and "-3"),
// which the SSH library cannot read: the clear facts of their header, and
// their conversion into OpenSSH's private key text by PuTTY's own puttygen.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "problem/problem.h"

namespace tessaly::store_keys {

inline constexpr std::string_view PUTTY_KEY_MARK = "PuTTY-User-Key-File-";
// How long puttygen may take over one key. A version 3 file under a pass
// phrase costs one Argon2 run, whose cost the file chooses (PuTTYgen sets
// about a tenth of a second on the machine that made it).
inline constexpr std::chrono::milliseconds PUTTYGEN_LIMIT{10000};

// Whether the text is a PuTTY key file: it starts with "PuTTY-User-Key-File-".
bool is_putty_key(std::string_view text);

// What a PuTTY key file tells without its pass phrase.
struct PuttyKeyFacts {
  std::string algorithm;    // of the header line: "ssh-ed25519", "ssh-rsa", ...
  bool encrypted = false;   // its "Encryption" is not "none"
  std::string public_blob;  // the key's public blob, decoded
  bool operator==(const PuttyKeyFacts&) const = default;
};
// The facts of a well-formed header; none for any other text.
std::optional<PuttyKeyFacts> putty_key_facts(std::string_view text);

// The converter that putty_to_openssh runs; tests replace it.
struct PuttygenRun {
  std::string program = "puttygen";  // looked up in PATH
  std::chrono::milliseconds limit = PUTTYGEN_LIMIT;
};

// puttygen's reason from what it wrote, as the user is told it: its first
// line that is not blank, without the name of the file (a descriptor of no meaning to the
// user), after "puttygen: ".
std::string converter_reason(std::string_view said);

// The key of a PuTTY key file as unenciphered OpenSSH private key text, for
// ssh_pki_import_privkey_base64. The key file, the pass phrase and the
// result reach puttygen and come back through anonymous memory files, wiped
// before they are closed: nothing is ever written to a disk. The caller
// wipes the text it gets (OPENSSL_cleanse) once the key is imported.
//
// KeyPassphrase (with an empty file, which the caller fills in) when the
// file is enciphered and the pass phrase is missing, empty or wrong;
// KeyUnreadable (empty file, NotAKey) with puttygen's reason for anything
// else: no PuTTY key, a damaged one, puttygen missing or out of time.
//
// Blocking (a process and a key derivation): run it on the blocking pool.
Result<std::string> putty_to_openssh(std::string_view text,
                                     const std::optional<std::string>& passphrase,
                                     const PuttygenRun& run = {});

}  // namespace tessaly::store_keys
