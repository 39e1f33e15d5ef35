// PuTTY key files turned into OpenSSH keys: files that puttygen makes from
// ssh-keygen's keys (both formats, with and without a pass phrase) must come
// back as the same key for the SSH library; wrong or missing pass phrases,
// damaged files and a converter that is missing or stuck are told apart.
#include "store/putty_key.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/sshd_tools.h"
#include "support/temp_dir.h"

namespace tessaly::store_keys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::KeyFiles;
using testing::KeyType;
using testing::TempDir;

constexpr const char* PASS = "correct horse battery";

std::string file_name(KeyType type, int version, bool encrypted) {
  return std::string(testing::key_type_name(type)) + "-v" + std::to_string(version) +
         (encrypted ? "-enc" : "-plain") + ".ppk";
}

// The keys and PuTTY files of the tests, each made on first use (ssh-keygen
// makes the key, puttygen the PuTTY file of it) and kept to the end of the
// program: every test program started by CTest makes only what it uses.
class Keys {
 public:
  static Keys& get() {
    static Keys keys;
    return keys;
  }

  const KeyFiles& key(KeyType type) {
    auto found = keys_.find(type);
    if (found == keys_.end())
      found =
          keys_.emplace(type, testing::make_key(dir_ / testing::key_type_name(type), type)).first;
    return found->second;
  }

  std::string putty_file(KeyType type, int version, bool encrypted) {
    const fs::path file = dir_ / file_name(type, version, encrypted);
    if (!fs::exists(file)) {
      const fs::path pass_file = dir_ / "pass";
      TempDir::write(pass_file, PASS);
      testing::run_tool_or_throw(
          {"puttygen", key(type).private_key.string(), "-O", "private", "-o", file.string(),
           "--ppk-param", "version=" + std::to_string(version), "--old-passphrase", "/dev/null",
           "--new-passphrase", encrypted ? pass_file.string() : "/dev/null"});
    }
    return TempDir::read(file);
  }

 private:
  TempDir dir_;
  std::map<KeyType, KeyFiles> keys_;
};

std::string putty_file(KeyType type, int version, bool encrypted) {
  return Keys::get().putty_file(type, version, encrypted);
}
const KeyFiles& key(KeyType type) { return Keys::get().key(type); }

int refuse_passphrase(const char*, char*, std::size_t, int, int, void*) { return SSH_ERROR; }

// The SHA256 fingerprint of the private key text as the SSH library reads
// it without a pass phrase; none when it does not.
std::optional<std::string> library_fingerprint(const std::string& text) {
  ssh_key raw = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, refuse_passphrase, nullptr, &raw) !=
      SSH_OK)
    return std::nullopt;
  std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> key(raw, &ssh_key_free);
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
    return std::nullopt;
  char* printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (printed == nullptr) return std::nullopt;
  std::string fingerprint(printed);
  ssh_string_free_char(printed);
  return fingerprint;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ------------------------------------------------------------------------
// Files that convert.

struct Convertible {
  const char* name;
  KeyType type;
  int version;
  bool encrypted;
  std::optional<std::string> passphrase;
};

const Convertible CONVERTIBLE[] = {
    {"Ed25519V2Plain", KeyType::Ed25519, 2, false, std::nullopt},
    {"Ed25519V2Enciphered", KeyType::Ed25519, 2, true, PASS},
    {"Ed25519V3Plain", KeyType::Ed25519, 3, false, std::nullopt},
    {"Ed25519V3Enciphered", KeyType::Ed25519, 3, true, PASS},
    {"RsaV2Plain", KeyType::Rsa, 2, false, std::nullopt},
    {"RsaV2Enciphered", KeyType::Rsa, 2, true, PASS},
    {"RsaV3Plain", KeyType::Rsa, 3, false, std::nullopt},
    {"RsaV3Enciphered", KeyType::Rsa, 3, true, PASS},
    {"EcdsaV3Enciphered", KeyType::Ecdsa, 3, true, PASS},
    // A pass phrase remembered for a key that has none does no harm.
    {"PlainFileIgnoresAPassphrase", KeyType::Ed25519, 3, false, "unused"},
};

void PrintTo(const Convertible& c, std::ostream* os) { *os << c.name; }

class Converts : public ::testing::TestWithParam<Convertible> {};

TEST_P(Converts, IntoTheSameKeyForTheSshLibrary) {
  const Convertible& c = GetParam();
  const std::string text = putty_file(c.type, c.version, c.encrypted);
  ASSERT_TRUE(is_putty_key(text));

  auto converted = putty_to_openssh(text, c.passphrase);
  ASSERT_TRUE(converted) << converted.error().fmt();
  EXPECT_TRUE(converted->starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));
  // Read without a pass phrase: the text is not enciphered.
  EXPECT_EQ(library_fingerprint(*converted), testing::fingerprint(key(c.type).public_key()));
}

TEST_P(Converts, HeaderToldWithoutThePassphrase) {
  const Convertible& c = GetParam();
  auto facts = putty_key_facts(putty_file(c.type, c.version, c.encrypted));
  ASSERT_TRUE(facts);
  const std::string line = key(c.type).public_line();  // "<algorithm> <base64> <comment>"
  const std::size_t space = line.find(' ');
  EXPECT_EQ(facts->algorithm, line.substr(0, space));
  EXPECT_EQ(facts->encrypted, c.encrypted);
  EXPECT_EQ(base64(facts->public_blob),
            line.substr(space + 1, line.find(' ', space + 1) - space - 1));
}

INSTANTIATE_TEST_SUITE_P(Files, Converts, ::testing::ValuesIn(CONVERTIBLE),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------
// Files that do not.

std::string with_line_changed(std::string text, std::string_view field) {
  const std::size_t at = text.find(field);
  if (at == std::string::npos) return text;
  // The first character of the field's value, changed.
  char& c = text[at + field.size()];
  c = c == 'a' ? 'b' : 'a';
  return text;
}

enum class Expect { Passphrase, Unreadable };

struct Refused {
  const char* name;
  // The text, from the suite's PuTTY file of this type, version and
  // encryption, or given whole.
  KeyType type;
  int version;
  bool encrypted;
  std::optional<std::string> passphrase;
  Expect expect;
  std::string (*change)(std::string) = nullptr;
  const char* words = "";  // in the message of an unreadable file
};

const Refused REFUSED[] = {
    {"WrongPassphraseV2", KeyType::Ed25519, 2, true, "not it", Expect::Passphrase},
    {"WrongPassphraseV3", KeyType::Rsa, 3, true, "not it", Expect::Passphrase},
    {"MissingPassphraseV2", KeyType::Rsa, 2, true, std::nullopt, Expect::Passphrase},
    {"MissingPassphraseV3", KeyType::Ed25519, 3, true, std::nullopt, Expect::Passphrase},
    {"EmptyPassphrase", KeyType::Ed25519, 3, true, "", Expect::Passphrase},
    {"DamagedPlainFile", KeyType::Ed25519, 3, false, std::nullopt, Expect::Unreadable,
     [](std::string t) { return with_line_changed(std::move(t), "Private-MAC: "); }, "MAC"},
    {"GarbageAfterTheHeader", KeyType::Ed25519, 2, false, std::nullopt, Expect::Unreadable,
     [](std::string) { return std::string("PuTTY-User-Key-File-2: ssh-ed25519\nno key here\n"); },
     "puttygen"},
    {"TruncatedFile", KeyType::Rsa, 3, false, std::nullopt, Expect::Unreadable,
     [](std::string t) { return t.substr(0, t.size() / 2); }, "puttygen"},
    {"NotAPuttyFile", KeyType::Ed25519, 2, false, std::nullopt, Expect::Unreadable,
     [](std::string) { return std::string("hello\n"); }, "PuTTY"},
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusesFile : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusesFile, WithTheRightProblem) {
  const Refused& c = GetParam();
  std::string text = putty_file(c.type, c.version, c.encrypted);
  if (c.change) text = c.change(text);

  auto converted = putty_to_openssh(text, c.passphrase);
  ASSERT_FALSE(converted);
  if (c.expect == Expect::Passphrase) {
    EXPECT_EQ(converted.error(), Problem(Problem::KeyPassphrase{""}));
  } else {
    const auto* unreadable = converted.error().as<Problem::KeyUnreadable>();
    ASSERT_NE(unreadable, nullptr) << converted.error().fmt();
    EXPECT_EQ(unreadable->file, "");
    EXPECT_EQ(unreadable->reason, KeyIssue::NotAKey);
    EXPECT_NE(unreadable->message.find(c.words), std::string::npos) << unreadable->message;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusesFile, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PuttyKeyFacts, NoneForTextsThatAreNoPuttyHeader) {
  for (const char* text :
       {"", "-----BEGIN OPENSSH PRIVATE KEY-----\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n",
        "PuTTY-User-Key-File-x: ssh-ed25519\nEncryption: none\nComment: c\nPublic-Lines: 1\n"
        "AAAAC3NzaC1lZDI1NTE5AAAAIA==\n",
        // The blob names another algorithm than the header.
        "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: c\nPublic-Lines: 1\n"
        "AAAAC3NzaC1lZDI1NTE5AAAAIA==\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: c\nPublic-Lines: 9\n"
        "AAAAC3NzaC1lZDI1NTE5AAAAIA==\n"})
    EXPECT_FALSE(putty_key_facts(text)) << text;
  EXPECT_FALSE(is_putty_key("-----BEGIN OPENSSH PRIVATE KEY-----"));
}

TEST(PuttyKeyFacts, ReadsLinesEndedByCrLf) {
  auto facts = putty_key_facts(
      "PuTTY-User-Key-File-3: ssh-ed25519\r\nEncryption: aes256-cbc\r\nComment: c\r\n"
      "Public-Lines: 1\r\nAAAAC3NzaC1lZDI1NTE5AAAAIA==\r\n");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->algorithm, "ssh-ed25519");
  EXPECT_TRUE(facts->encrypted);
  EXPECT_EQ(facts->public_blob, std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19));
}

// ------------------------------------------------------------------------
// The converter itself.

// Text that is handed to the converter: it reads as no enciphered key.
constexpr const char* ANY_PUTTY_TEXT = "PuTTY-User-Key-File-3: ssh-ed25519\n";

TEST(Puttygen, MissingOneIsNamed) {
  PuttygenRun run;
  run.program = "tessaly-no-such-puttygen";
  auto converted = putty_to_openssh(ANY_PUTTY_TEXT, std::nullopt, run);
  ASSERT_FALSE(converted);
  const auto* unreadable = converted.error().as<Problem::KeyUnreadable>();
  ASSERT_NE(unreadable, nullptr);
  EXPECT_NE(unreadable->message.find("putty-tools"), std::string::npos) << unreadable->message;
}

// What puttygen wrote, and the reason the user reads: its first line that
// says something, without the descriptor it read the key from.
TEST(Puttygen, ItsReasonIsItsFirstLineThatSaysSomething) {
  const std::pair<std::string, std::string> cases[] = {
      {"puttygen: error loading `-': not a PuTTY SSH-2 private key\n",
       "puttygen: not a PuTTY SSH-2 private key"},
      {"puttygen: cannot open output file\r\nmore\n", "puttygen: cannot open output file"},
      {"\n  \r\nputtygen: unable to read key\n", "puttygen: unable to read key"},
      {"\n\n", "puttygen: "},
  };
  for (const auto& [said, reason] : cases) EXPECT_EQ(converter_reason(said), reason) << said;
}

TEST(Puttygen, StuckOneIsKilledWithWhatItStarted) {
  // A converter that starts a child and never ends; it tells the child's
  // process id through a file.
  const TempDir dir;
  const fs::path script = dir / "stuck-puttygen";
  const fs::path child_file = dir / "stuck-child";
  TempDir::write(script, "#!/bin/sh\nsleep 60 &\necho $! > '" + child_file.string() + "'\nwait\n");
  fs::permissions(script, fs::perms::owner_all);

  PuttygenRun run;
  run.program = script.string();
  run.limit = 500ms;
  const auto started = std::chrono::steady_clock::now();
  auto converted = putty_to_openssh(ANY_PUTTY_TEXT, std::nullopt, run);
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(converted);
  const auto* unreadable = converted.error().as<Problem::KeyUnreadable>();
  ASSERT_NE(unreadable, nullptr) << converted.error().fmt();
  EXPECT_NE(unreadable->message.find("did not finish"), std::string::npos);
  EXPECT_LT(took, 5s);

  const pid_t child = std::stoi(TempDir::read(child_file));
  // Killed with its group; its new parent reaps it soon after.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    const auto entry = testing::process_entry(child);
    gone = !entry || entry->state == 'Z';
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tessaly::store_keys
