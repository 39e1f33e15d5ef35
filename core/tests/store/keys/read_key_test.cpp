// Reading one key file: keys that ssh-keygen makes in each form, public
// halves, files that are no key, and the order in which the tests decide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/keys/tools.h"
#include "store/key_format.h"
#include "store/keys.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A pass phrase long enough for ssh-keygen's PEM writer.
constexpr const char* PASS = "secret-pass";

struct MadeKey {
  const char* name;
  const char* type;
  const char* passphrase;
  bool pem;
  std::optional<std::string> algorithm;  // none: the pass phrase hides the whole key
  bool needs_passphrase;
};

const MadeKey MADE_KEYS[] = {
    {"ed25519", "ed25519", "", false, "ssh-ed25519", false},
    {"rsa", "rsa", "", false, "ssh-rsa", false},
    {"ecdsa", "ecdsa", "", false, "ecdsa-sha2-nistp256", false},
    {"ed25519_passphrase", "ed25519", PASS, false, "ssh-ed25519", true},
    {"rsa_passphrase", "rsa", PASS, false, "ssh-rsa", true},
    {"ecdsa_passphrase", "ecdsa", PASS, false, "ecdsa-sha2-nistp256", true},
    {"rsa_pem", "rsa", "", true, "ssh-rsa", false},
    {"ecdsa_pem", "ecdsa", "", true, "ecdsa-sha2-nistp256", false},
    {"rsa_pem_passphrase", "rsa", PASS, true, std::nullopt, true},
    {"ecdsa_pem_passphrase", "ecdsa", PASS, true, std::nullopt, true},
};

class ReadMadeKey : public ::testing::TestWithParam<MadeKey> {};

TEST_P(ReadMadeKey, GivesAlgorithmFingerprintAndPassphraseNeed) {
  const MadeKey& made = GetParam();
  TempDir dir;
  const fs::path file = dir / made.name;
  std::vector<std::string> extra;
  if (made.pem) extra = {"-m", "PEM"};
  testing::keygen(file, made.type, made.passphrase, extra);

  auto key = store_keys::read_key_file(file);
  ASSERT_TRUE(key.has_value()) << key.error().fmt();
  EXPECT_EQ(key->file, file.string());
  EXPECT_EQ(key->name, made.name);
  EXPECT_EQ(key->algorithm, made.algorithm);
  EXPECT_EQ(key->needs_passphrase, made.needs_passphrase);
  if (made.algorithm) {
    EXPECT_EQ(key->fingerprint, testing::keygen_fingerprint(file));
  } else {
    EXPECT_EQ(key->fingerprint, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(SshKeygen, ReadMadeKey, ::testing::ValuesIn(MADE_KEYS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadKey, PublicHalfIsRefusedAsSuch) {
  TempDir dir;
  testing::keygen(dir / "id", "ed25519", "");
  auto key = store_keys::read_key_file(dir / "id.pub");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(),
            Problem(Problem::KeyUnreadable{(dir / "id.pub").string(), KeyIssue::PublicHalf,
                                           std::string(store_keys::PUBLIC_HALF)}));
}

// Files whose bytes decide: which step takes them and what it gives.
struct Contents {
  const char* name;
  std::string bytes;
  bool reads;                      // gives a key (with no algorithm)
  std::optional<KeyIssue> reason;  // else this problem
  std::optional<std::string> message;
};

const Contents CONTENTS[] = {
    {"junk_text", "hello, this is no key\n", false, KeyIssue::NotAKey, std::nullopt},
    {"empty", "", false, KeyIssue::NotAKey, std::nullopt},
    {"not_utf8", "-----BEGIN OPENSSH PRIVATE KEY-----\n\xff\xfe\n", false, KeyIssue::NotAKey,
     std::string(store_keys::NOT_A_KEY_FILE)},
    {"marked_encrypted", "-----BEGIN DSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nxyz\n", true,
     std::nullopt, std::nullopt},
    {"lower_case_mark", "Proc-Type: 4,encrypted\n", false, KeyIssue::NotAKey, std::nullopt},
    {"public_line_with_options",
     "command=\"ls\" ssh-ed25519 "
     "AAAAC3NzaC1lZDI1NTE5AAAAIGUG+ngt80rhpNCllWraYqiwbhQsiVe5h2dWqYxib/Al\n",
     false, KeyIssue::NotAKey, std::nullopt},
    {"two_public_lines",
     "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGUG+ngt80rhpNCllWraYqiwbhQsiVe5h2dWqYxib/Al a\n"
     "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGUG+ngt80rhpNCllWraYqiwbhQsiVe5h2dWqYxib/Al b\n",
     false, KeyIssue::NotAKey, std::nullopt},
    {"padded_public_line",
     "\n  ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGUG+ngt80rhpNCllWraYqiwbhQsiVe5h2dWqYxib/Al  x y "
     "\n\n",
     false, KeyIssue::PublicHalf, std::string(store_keys::PUBLIC_HALF)},
};

class ReadContents : public ::testing::TestWithParam<Contents> {};

TEST_P(ReadContents, TakesTheFirstStepThatDecides) {
  const Contents& c = GetParam();
  TempDir dir;
  TempDir::write(dir / "key", c.bytes);
  auto key = store_keys::read_key_file(dir / "key");
  if (c.reads) {
    ASSERT_TRUE(key.has_value()) << key.error().fmt();
    EXPECT_EQ(*key, (UserKey{(dir / "key").string(), "key", std::nullopt, std::nullopt, true}));
    return;
  }
  ASSERT_FALSE(key.has_value());
  const auto* unreadable = key.error().as<Problem::KeyUnreadable>();
  ASSERT_NE(unreadable, nullptr) << key.error().fmt();
  EXPECT_EQ(unreadable->file, (dir / "key").string());
  EXPECT_EQ(unreadable->reason, c.reason);
  EXPECT_FALSE(unreadable->message.empty());
  if (c.message) {
    EXPECT_EQ(unreadable->message, *c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadContents, ::testing::ValuesIn(CONTENTS),
                         [](const auto& info) { return std::string(info.param.name); });

// The key ssh-keygen wrote, followed by blank lines up to size bytes.
std::string padded_key(const fs::path& file, std::size_t size) {
  std::string text = TempDir::read(file);
  text.resize(size, '\n');
  return text;
}

TEST(ReadKey, FileOfTheLimitReadsAndOneByteMoreDoesNot) {
  TempDir dir;
  testing::keygen(dir / "made", "ed25519", "");
  TempDir::write(dir / "at_limit", padded_key(dir / "made", store_keys::MAX_KEY_FILE_BYTES));
  TempDir::write(dir / "over", padded_key(dir / "made", store_keys::MAX_KEY_FILE_BYTES + 1));

  auto at_limit = store_keys::read_key_file(dir / "at_limit");
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().fmt();
  EXPECT_EQ(at_limit->algorithm, "ssh-ed25519");
  auto over = store_keys::read_key_file(dir / "over");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), Problem(Problem::KeyUnreadable{(dir / "over").string(), KeyIssue::NotAKey,
                                                         std::string(store_keys::NOT_A_KEY_FILE)}));
}

TEST(ReadKey, WhatIsNoRegularFileIsNoKeyAndAFifoNeverBlocks) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  for (const char* name : {"fifo", "folder"}) {
    auto key = store_keys::read_key_file(dir / name);
    ASSERT_FALSE(key.has_value()) << name;
    EXPECT_EQ(key.error(),
              Problem(Problem::KeyUnreadable{(dir / name).string(), KeyIssue::NotAKey,
                                             std::string(store_keys::NOT_A_KEY_FILE)}));
  }
}

TEST(ReadKey, MissingFileIsALocalFailure) {
  TempDir dir;
  auto key = store_keys::read_key_file(dir / "absent");
  ASSERT_FALSE(key.has_value());
  const auto* local = key.error().as<Problem::Local>();
  ASSERT_NE(local, nullptr) << key.error().fmt();
  EXPECT_EQ(local->path, (dir / "absent").string());
  EXPECT_EQ(local->kind, LocalIssue::Missing);
}

TEST(ReadKey, UnreadableFileIsDenied) {
  TempDir dir;
  testing::keygen(dir / "id", "ed25519", "");
  fs::permissions(dir / "id", fs::perms::none);
  const auto report = testing::as_unprivileged(dir.path(), [&]() -> std::string {
    auto key = store_keys::read_key_file(dir / "id");
    if (key) return "read";
    const auto* local = key.error().as<Problem::Local>();
    return local ? std::string(case_name(local->kind)) : key.error().fmt();
  });
  if (!report) GTEST_SKIP() << "running as root and cannot become uid " << testing::UNPRIVILEGED;
  EXPECT_EQ(*report, "Denied");
}

TEST(ReadKey, LinkIsFollowedAndNamedAsGiven) {
  TempDir dir;
  testing::keygen(dir / "real", "ed25519", "");
  fs::create_symlink(dir / "real", dir / "link");
  auto key = store_keys::read_key_file(dir / "link");
  ASSERT_TRUE(key.has_value()) << key.error().fmt();
  EXPECT_EQ(key->file, (dir / "link").string());
  EXPECT_EQ(key->name, "link");
  EXPECT_EQ(key->fingerprint, testing::keygen_fingerprint(dir / "real"));
}

TEST(ReadKey, PathThatIsNotUtf8IsShownWithReplacementCharacters) {
  TempDir dir;
  const fs::path file = dir / "key\xff";
  testing::keygen(file, "ed25519", "");
  auto key = store_keys::read_key_file(file);
  ASSERT_TRUE(key.has_value()) << key.error().fmt();
  EXPECT_EQ(key->name, "key\xEF\xBF\xBD");
  EXPECT_EQ(key->file, (dir / "key\xEF\xBF\xBD").string());
}

// The container of a key made by ssh-keygen, with its private part spoiled
// so that the SSH library cannot decode it: the clear public key is what
// remains to read.
TEST(ReadKey, ContainerThatTheLibraryCannotDecodeReadsFromItsClearPublicKey) {
  TempDir dir;
  testing::keygen(dir / "made", "ed25519", "");
  auto container = store_keys::detail::read_container(TempDir::read(dir / "made"));
  ASSERT_TRUE(container.has_value());
  container->private_part[0] ^= 1;  // the two check numbers now differ
  TempDir::write(dir / "spoiled", store_keys::detail::write_container(*container));

  auto key = store_keys::read_key_file(dir / "spoiled");
  ASSERT_TRUE(key.has_value()) << key.error().fmt();
  EXPECT_EQ(key->algorithm, "ssh-ed25519");
  EXPECT_EQ(key->fingerprint, testing::keygen_fingerprint(dir / "made"));
  EXPECT_FALSE(key->needs_passphrase);
}

// With no pass phrase callback, OpenSSL asks for the pass phrase of an
// enciphered PEM key on the process's terminal and waits. The reading runs
// in a child whose controlling terminal is a pseudo-terminal nobody types
// on: it must end by itself.
TEST(ReadKey, EncipheredPemKeyIsNeverAskedForOnTheTerminal) {
  TempDir dir;
  testing::keygen(dir / "pem", "rsa", PASS, {"-m", "PEM"});
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto key = store_keys::read_key_file(dir / "pem");
    ::_exit(key.has_value() && key->needs_passphrase && !key->algorithm ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string shown;
  char buffer[256];
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 16; ++i) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(terminal);
  ASSERT_EQ(ended, child) << "the reading waited on the terminal, which shows: " << shown;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(shown, "");
}

}  // namespace
}  // namespace tessaly
