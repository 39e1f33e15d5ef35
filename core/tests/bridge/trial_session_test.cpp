// The trial session against the real sshd: the key given or nothing, a
// listing as records, a command's output, and one file each way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bridge/trial.h"
#include "trial_support.h"
#include "support/server_bed.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class TrialSessions : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    if (!server_) return;
    account_ = &new_account({.password = "trial-Pass-1"});
  }

  std::string fingerprint() const {
    return *server_->host_key_fingerprint(testing::KeyType::Ed25519);
  }
  TrialResult<std::shared_ptr<TrialSession>> connect(std::string fingerprint,
                                                     std::string password = "trial-Pass-1") {
    auto outcome = testing::trial_done<std::shared_ptr<TrialSession>>(
        [&](TrialCompletion<std::shared_ptr<TrialSession>> done) {
          TrialSession::connect("127.0.0.1", server_->port(), account_->name, password,
                                fingerprint, std::move(done));
        });
    EXPECT_TRUE(outcome.has_value());
    return *outcome;
  }
  std::shared_ptr<TrialSession> session() {
    auto opened = connect(fingerprint());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? *opened : nullptr;
  }
  // A file or folder of the account's, made as root and given to it.
  void give(const fs::path& path) const {
    ASSERT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
  }
  static std::string random_bytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
  }

  static inline const testing::TestAccount* account_ = nullptr;
  testing::TempDir local_;
};

TEST_F(TrialSessions, OnlyTheExactKeyGivenIsAccepted) {
  ASSERT_NE(session(), nullptr);
  std::string lower = fingerprint();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& given : {lower, fingerprint() + " ", std::string()}) {
    SCOPED_TRACE(given);
    const auto refused = connect(given);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("HostKeyChanged"), std::string::npos)
        << refused.error().message;
    EXPECT_NE(refused.error().message.find(fingerprint()), std::string::npos);
  }
  const auto wrong = connect(fingerprint(), "not-the-password");
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().message.empty());
}

TEST_F(TrialSessions, AListingShowsWhatEachItemIsAndKeepsNamesAsBytes) {
  auto trial = session();
  ASSERT_NE(trial, nullptr);
  const fs::path folder = account_->home / "listing";
  fs::create_directories(folder / "sub");
  testing::TempDir::write(folder / "file.txt", "12345");
  fs::create_symlink("sub", folder / "to_sub");
  fs::create_symlink("nowhere", folder / "broken");
  const std::string odd = "caf\xE9";  // Latin-1, not UTF-8
  testing::TempDir::write(folder / odd, "");
  fs::permissions(folder / "file.txt", fs::perms(0640));
  for (const char* name : {"sub", "file.txt", "to_sub", "broken"}) give(folder / name);

  const auto listed = testing::trial_done<std::vector<TrialEntry>>([&](auto done) {
    trial->list(Bytes(folder.native()), std::move(done));
  });
  ASSERT_TRUE(listed && *listed);
  std::map<Bytes, TrialEntry> by_name;
  for (const TrialEntry& entry : **listed) by_name[entry.name] = entry;
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_EQ(by_name["sub"].kind, TrialKind::Folder);
  EXPECT_EQ(by_name["to_sub"].kind, TrialKind::Folder);
  EXPECT_EQ(by_name["broken"].kind, TrialKind::Link);
  const TrialEntry& file = by_name["file.txt"];
  EXPECT_EQ(file.kind, TrialKind::File);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.mode, 0640u);
  EXPECT_GT(file.modified, 1'600'000'000);
  EXPECT_EQ(by_name[odd].display, "caf\xEF\xBF\xBD");
}

TEST_F(TrialSessions, ACommandGivesItsOutputWhateverItsStatus) {
  auto trial = session();
  ASSERT_NE(trial, nullptr);
  const auto ran = testing::trial_done<std::string>([&](auto done) {
    trial->run("echo out; echo err >&2; printf '\\377'; exit 3", std::move(done));
  });
  ASSERT_TRUE(ran && *ran);
  EXPECT_EQ(**ran, "out\n\xEF\xBF\xBD");
}

TEST_F(TrialSessions, AFileGoesUpAndComesBackWhole) {
  auto trial = session();
  ASSERT_NE(trial, nullptr);
  const std::string content = random_bytes(700'001);
  const fs::path local = local_ / "up.bin";
  testing::TempDir::write(local, content);
  const Bytes remote = (account_->home / "up.bin").native();

  auto watcher = std::make_shared<testing::KeptCalls>();
  const auto sent = testing::trial_done<std::uint64_t>(
      [&](auto done) { trial->upload(local.string(), remote, watcher, std::move(done)); });
  ASSERT_TRUE(sent && *sent) << (sent && !*sent ? sent->error().message : "");
  EXPECT_EQ(**sent, content.size());
  EXPECT_EQ(testing::TempDir::read(account_->home / "up.bin"), content);
  EXPECT_FALSE(fs::exists(account_->home / "up.bin.tsy-partial"));
  const auto calls = watcher->calls();
  ASSERT_GT(calls.size(), 1u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, content.size());
    if (i > 0) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, content.size());

  // Without a watcher nothing is called back; the file comes down again.
  const auto again = testing::trial_done<std::uint64_t>(
      [&](auto done) { trial->upload(local.string(), remote, nullptr, std::move(done)); });
  ASSERT_TRUE(again && *again);
  const fs::path back = local_ / "back.bin";
  const auto fetched = testing::trial_done<std::uint64_t>(
      [&](auto done) { trial->download(remote, back.string(), std::move(done)); });
  ASSERT_TRUE(fetched && *fetched) << (fetched && !*fetched ? fetched->error().message : "");
  EXPECT_EQ(**fetched, content.size());
  EXPECT_EQ(testing::TempDir::read(back), content);
  EXPECT_FALSE(fs::exists(local_ / "back.bin.tsy-partial"));
}

TEST_F(TrialSessions, AMissingFileOnEitherSideFailsWithItsProblem) {
  auto trial = session();
  ASSERT_NE(trial, nullptr);
  const Bytes remote = (account_->home / "never.bin").native();
  const auto sent = testing::trial_done<std::uint64_t>([&](auto done) {
    trial->upload((local_ / "missing.bin").string(), remote, nullptr, std::move(done));
  });
  ASSERT_TRUE(sent);
  ASSERT_FALSE(*sent);
  EXPECT_NE(sent->error().message.find("missing.bin"), std::string::npos) << sent->error().message;
  EXPECT_FALSE(fs::exists(account_->home / "never.bin.tsy-partial"));
  const auto fetched = testing::trial_done<std::uint64_t>([&](auto done) {
    trial->download(remote, (local_ / "never.bin").string(), std::move(done));
  });
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(*fetched);
  EXPECT_FALSE(fs::exists(local_ / "never.bin"));
}

TEST_F(TrialSessions, OperationsOverlapAndACloseEndsThem) {
  auto trial = session();
  ASSERT_NE(trial, nullptr);
  const fs::path local = local_ / "big.bin";
  const std::string content = random_bytes(2'000'000);
  testing::TempDir::write(local, content);
  const Bytes remote = (account_->home / "big.bin").native();
  auto upload = std::make_shared<std::promise<TrialOutcome<std::uint64_t>>>();
  auto listing = std::make_shared<std::promise<TrialOutcome<std::vector<TrialEntry>>>>();
  auto uploaded = upload->get_future();
  auto listed = listing->get_future();
  trial->upload(local.string(), remote, nullptr,
                [upload](TrialOutcome<std::uint64_t> o) { upload->set_value(std::move(o)); });
  trial->list(Bytes(account_->home.native()), [listing](TrialOutcome<std::vector<TrialEntry>> o) {
    listing->set_value(std::move(o));
  });
  ASSERT_EQ(listed.wait_for(testing::CALL_LIMIT), std::future_status::ready);
  ASSERT_EQ(uploaded.wait_for(testing::CALL_LIMIT), std::future_status::ready);
  EXPECT_TRUE(listed.get().value());
  EXPECT_EQ(uploaded.get().value().value(), content.size());

  const auto closed = testing::trial_done<void>([&](auto done) { trial->close(std::move(done)); });
  ASSERT_TRUE(closed && *closed);
  const auto after = testing::trial_done<std::vector<TrialEntry>>(
      [&](auto done) { trial->list(Bytes(account_->home.native()), std::move(done)); });
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace tessaly
