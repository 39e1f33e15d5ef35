// Creating the app's own key pair, checked by ssh-keygen, and the exclusive
// writing of a new file that keeps a private key from ever being readable
// by others.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/keys/tools.h"
#include "store/key_format.h"
#include "store/keys.h"
#include "support/local_state.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

using testing::ScopedUmask;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

struct Made {
  const char* label;
  std::optional<std::string> passphrase;
  std::string comment;
  bool enciphered;
};

const Made MADE[] = {
    {"no_passphrase", std::nullopt, "me@laptop", false},
    {"empty_passphrase_empty_comment", "", "", false},
    {"passphrase", "pass phrase", "work key  (2024)", true},
    {"passphrase_empty_comment", "pass", "", true},
};

class CreateAppKey : public ::testing::TestWithParam<Made> {};

TEST_P(CreateAppKey, WritesAKeyThatSshKeygenReads) {
  const Made& m = GetParam();
  TempDir dir;
  const fs::path file = dir / "id_ed25519_tessaly";
  std::optional<Result<std::string>> line;
  {
    ScopedUmask usual(022);
    line = store_keys::create_app_key(file, m.passphrase, m.comment);
  }
  ASSERT_TRUE(line->has_value()) << line->error().fmt();
  const std::string& public_line = **line;

  EXPECT_EQ(TempDir::read(dir / "id_ed25519_tessaly.pub"), public_line + "\n");
  EXPECT_TRUE(public_line.starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI"));
  if (m.comment.empty()) {
    EXPECT_EQ(public_line, testing::fields(public_line, 2));
  } else {
    EXPECT_EQ(public_line, testing::fields(public_line, 2) + " " + m.comment);
  }
  EXPECT_EQ(testing::mode_of(file), 0600u);
  EXPECT_EQ(testing::mode_of(dir / "id_ed25519_tessaly.pub"), 0644u);

  // ssh-keygen derives the same public line, comment included, from the
  // private file, and only with the right pass phrase.
  std::vector<std::string> derive = {"ssh-keygen", "-y", "-f", file.string()};
  if (m.enciphered) derive.insert(derive.end(), {"-P", *m.passphrase});
  const auto derived = testing::run_tool(derive);
  ASSERT_EQ(derived.status, 0) << derived.err;
  EXPECT_EQ(derived.out, public_line + "\n");
  if (m.enciphered) {
    EXPECT_NE(testing::run_tool({"ssh-keygen", "-y", "-f", file.string(), "-P", "wrong"}).status,
              0);
  }

  auto container = store_keys::detail::read_container(TempDir::read(file));
  ASSERT_TRUE(container.has_value());
  if (m.enciphered) {
    EXPECT_EQ(container->cipher, store_keys::APP_KEY_CIPHER);
    EXPECT_EQ(container->kdf, store_keys::APP_KEY_KDF);
    store_keys::detail::WireReader options(container->kdf_options);
    EXPECT_EQ(options.string().value_or("").size(), store_keys::APP_KEY_SALT_BYTES);
    EXPECT_EQ(options.u32(), store_keys::APP_KEY_KDF_ROUNDS);
    EXPECT_TRUE(options.rest().empty());
  } else {
    EXPECT_EQ(container->cipher, "none");
    EXPECT_EQ(container->kdf, "none");
    EXPECT_EQ(container->kdf_options, "");
  }

  auto key = store_keys::read_key_file(file);
  ASSERT_TRUE(key.has_value()) << key.error().fmt();
  EXPECT_EQ(key->algorithm, "ssh-ed25519");
  EXPECT_EQ(key->fingerprint, testing::keygen_fingerprint(file));
  EXPECT_EQ(key->needs_passphrase, m.enciphered);
}

INSTANTIATE_TEST_SUITE_P(Forms, CreateAppKey, ::testing::ValuesIn(MADE),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CreateAppKey, TwoKeysNeverShareTheirRandomness) {
  TempDir dir;
  auto a = store_keys::create_app_key(dir / "a", "pass", "");
  auto b = store_keys::create_app_key(dir / "b", "pass", "");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  auto ca = store_keys::detail::read_container(TempDir::read(dir / "a"));
  auto cb = store_keys::detail::read_container(TempDir::read(dir / "b"));
  ASSERT_TRUE(ca && cb);
  EXPECT_NE(ca->kdf_options, cb->kdf_options);  // the salts
}

// With no mask at all the rights are exactly those the file was created
// with, and no change of its rights (which inotify reports as IN_ATTRIB)
// happens afterwards: the private file was never wider than 0600.
TEST(CreateAppKey, PrivateFileIsCreatedWith0600Directly) {
  TempDir dir;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_ATTRIB | IN_CREATE), 0);
  std::optional<Result<std::string>> line;
  {
    ScopedUmask none(0);
    line = store_keys::create_app_key(dir / "key", std::nullopt, "c");
  }
  ASSERT_TRUE(line->has_value()) << line->error().fmt();
  EXPECT_EQ(testing::mode_of(dir / "key"), 0600u);
  EXPECT_EQ(testing::mode_of(dir / "key.pub"), 0644u);

  std::vector<std::string> created, changed;
  alignas(inotify_event) char buffer[4096];
  for (int i = 0; i < 64; ++i) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len ? event->name : "";
      if (event->mask & IN_CREATE) created.push_back(name);
      if (event->mask & IN_ATTRIB) changed.push_back(name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(created, (std::vector<std::string>{"key", "key.pub"}));
  EXPECT_EQ(changed, std::vector<std::string>{});
}

struct Taken {
  const char* label;
  std::vector<std::string> files;
  std::vector<std::string> dangling_links;
  std::string named;
};

const Taken TAKEN[] = {
    {"private_file", {"key"}, {}, "key"},
    {"public_file_only", {"key.pub"}, {}, "key.pub"},
    {"both", {"key", "key.pub"}, {}, "key"},
    {"dangling_link", {}, {"key"}, "key"},
};

class CreateOnTakenPath : public ::testing::TestWithParam<Taken> {};

TEST_P(CreateOnTakenPath, RefusesNamingTheTakenPathAndWritesNothing) {
  TempDir dir;
  for (const auto& name : GetParam().files) TempDir::write(dir / name, "kept");
  for (const auto& name : GetParam().dangling_links)
    fs::create_symlink(dir / "nowhere", dir / name);
  const auto before = names_in(dir.path());

  auto line = store_keys::create_app_key(dir / "key", "pass", "c");
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), Problem(Problem::LocalExists{(dir / GetParam().named).string()}));
  EXPECT_EQ(names_in(dir.path()), before);
  for (const auto& name : GetParam().files) EXPECT_EQ(TempDir::read(dir / name), "kept");
}

INSTANTIATE_TEST_SUITE_P(Paths, CreateOnTakenPath, ::testing::ValuesIn(TAKEN),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CreateAppKey, FailedPublicFileTakesThePrivateFileAway) {
  TempDir dir;
  // A name that fits while its ".pub" is one byte too long for a name.
  const fs::path file = dir / std::string(252, 'k');
  auto line = store_keys::create_app_key(file, std::nullopt, "c");
  ASSERT_FALSE(line.has_value());
  const auto* local = line.error().as<Problem::Local>();
  ASSERT_NE(local, nullptr) << line.error().fmt();
  EXPECT_EQ(local->path, file.string() + ".pub");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(CreateAppKey, TwoCreationsOfOneFileLeaveOneWinner) {
  TempDir dir;
  std::optional<Result<std::string>> results[2];
  {
    std::jthread first([&] { results[0] = store_keys::create_app_key(dir / "key", "", "1"); });
    std::jthread second([&] { results[1] = store_keys::create_app_key(dir / "key", "", "2"); });
  }
  const int won = (results[0]->has_value() ? 1 : 0) + (results[1]->has_value() ? 1 : 0);
  ASSERT_EQ(won, 1);
  const auto& loser = results[0]->has_value() ? *results[1] : *results[0];
  EXPECT_TRUE(loser.error().is<Problem::LocalExists>()) << loser.error().fmt();
  const auto& winner = results[0]->has_value() ? *results[0] : *results[1];
  EXPECT_EQ(TempDir::read(dir / "key.pub"), *winner + "\n");
}

TEST(WriteNewFile, WritesTheBytesWithTheRightsGiven) {
  TempDir dir;
  ScopedUmask none(0);
  ASSERT_TRUE(store_keys::write_new_file(dir / "f", "some\nbytes", 0640).has_value());
  EXPECT_EQ(TempDir::read(dir / "f"), "some\nbytes");
  EXPECT_EQ(testing::mode_of(dir / "f"), 0640u);
}

TEST(WriteNewFile, NeverWritesOverAnythingThere) {
  TempDir dir;
  TempDir::write(dir / "file", "kept");
  fs::create_symlink(dir / "target", dir / "dangling");
  for (const char* name : {"file", "dangling"}) {
    auto written = store_keys::write_new_file(dir / name, "new", 0600);
    ASSERT_FALSE(written.has_value()) << name;
    EXPECT_EQ(written.error(), Problem(Problem::LocalExists{(dir / name).string()}));
  }
  EXPECT_EQ(TempDir::read(dir / "file"), "kept");
  EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(WriteNewFile, FolderMissingIsALocalFailure) {
  TempDir dir;
  auto written = store_keys::write_new_file(dir / "absent" / "f", "x", 0600);
  ASSERT_FALSE(written.has_value());
  const auto* local = written.error().as<Problem::Local>();
  ASSERT_NE(local, nullptr) << written.error().fmt();
  EXPECT_EQ(local->kind, LocalIssue::Missing);
  EXPECT_EQ(local->path, (dir / "absent" / "f").string());
}

TEST(WriteNewFile, FolderWithoutRightsIsDenied) {
  TempDir dir;
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  const auto report = testing::as_unprivileged(dir.path(), [&]() -> std::string {
    auto written = store_keys::write_new_file(dir / "closed" / "f", "x", 0600);
    if (written) return "written";
    const auto* local = written.error().as<Problem::Local>();
    return local ? std::string(case_name(local->kind)) : written.error().fmt();
  });
  if (!report) GTEST_SKIP() << "running as root and cannot become uid " << testing::UNPRIVILEGED;
  EXPECT_EQ(*report, "Denied");
  EXPECT_FALSE(fs::exists(dir / "closed" / "f"));
}

}  // namespace
}  // namespace tessaly
