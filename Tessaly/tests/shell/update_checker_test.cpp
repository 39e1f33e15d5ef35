// Our own update checker: the list of versions believed only under a good
// Ed25519 signature of the build's key, its newest version against this
// one, and what a check tells, over addresses the test answers itself.
#include "shell/update_checker.h"

#include <gtest/gtest.h>

#include <map>
#include <openssl/evp.h>

#include "models/common/user_defaults.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

// A key made for the test, and its signatures in base64.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  std::string publicKey() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(size)).toBase64().toStdString();
  }
  QByteArray sign(const QByteArray& data) const {
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<std::size_t>(data.size()));
    EVP_MD_CTX_free(context);
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(size)).toBase64();
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

const QByteArray FEED = R"(<?xml version="1.0"?>
<versions>
  <release version="1.2.0"/>
  <release version="1.10.1"/>
  <release version="1.9"/>
  <release version="not a number"/>
</versions>
)";

TEST(UpdateFeed, OnlyTheKeysSignatureOfTheExactBytesHolds) {
  SigningKey key;
  SigningKey other;
  const QByteArray signature = key.sign(FEED);
  EXPECT_TRUE(feedSignatureHolds(FEED, signature, key.publicKey()));
  EXPECT_TRUE(feedSignatureHolds(FEED, signature + "\n", key.publicKey()));
  EXPECT_FALSE(feedSignatureHolds(FEED + " ", signature, key.publicKey()));
  EXPECT_FALSE(feedSignatureHolds(FEED, other.sign(FEED), key.publicKey()));
  EXPECT_FALSE(feedSignatureHolds(FEED, "bm90IGEgc2lnbmF0dXJl", key.publicKey()));
  EXPECT_FALSE(feedSignatureHolds(FEED, "%%%", key.publicKey()));
  EXPECT_FALSE(feedSignatureHolds(FEED, signature, "c2hvcnQ="));
  EXPECT_FALSE(feedSignatureHolds(FEED, signature, ""));
}

TEST(UpdateFeed, TheNewestVersionIsFoundByItsNumbers) {
  EXPECT_EQ(newestVersion(FEED), "1.10.1");
  EXPECT_EQ(newestVersion("<versions/>"), std::nullopt);
  EXPECT_EQ(newestVersion("<other><release version=\"2\"/></other>"), std::nullopt);
  EXPECT_EQ(newestVersion("<versions><release version=\"2\">"), std::nullopt);
  EXPECT_EQ(newestVersion("not xml"), std::nullopt);
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.2", "1.10", -1}, {"1.2.0", "1.2", 0}, {"2", "1.99.99", 1}, {"0.1.0", "0.1.1", -1}};
  for (const auto& c : cases) {
    const int order = compareVersions(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b;
  }
}

class Checker : public ::testing::Test {
 protected:
  void SetUp() override { userDefaults()->remove(FeedChecker::AUTOMATIC_KEY); }
  void TearDown() override { userDefaults()->remove(FeedChecker::AUTOMATIC_KEY); }

  std::unique_ptr<FeedChecker> make(bool start, const std::string& current) {
    auto fetch = [this](const std::string& url, std::function<void(std::optional<QByteArray>)> done) {
      fetched.push_back(url);
      auto found = served.find(url);
      done(found == served.end() ? std::nullopt : std::optional<QByteArray>(found->second));
    };
    return std::make_unique<FeedChecker>(start, "https://example.org/u/feed.xml", key.publicKey(), current, fetch,
                                         [this](const UpdateCheckResult& result, bool asked) {
                                           told.emplace_back(result, asked);
                                         });
  }

  SigningKey key;
  std::map<std::string, QByteArray> served{{"https://example.org/u/feed.xml", FEED},
                                           {"https://example.org/u/feed.xml.sig", key.sign(FEED)}};
  std::vector<std::string> fetched;
  std::vector<std::pair<UpdateCheckResult, bool>> told;
};

TEST_F(Checker, ACheckTellsOfANewerVersionOrThatThisIsTheNewest) {
  auto checker = make(true, "1.9.3");
  std::vector<bool> canCheck;
  checker->observeCanCheck([&](bool can) { canCheck.push_back(can); });
  checker->checkForUpdates();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, (UpdateCheckResult{UpdateCheckResult::Kind::newer, "1.10.1"}));
  EXPECT_TRUE(told[0].second);
  EXPECT_EQ(canCheck, (std::vector<bool>{true, false, true}));
  auto current = make(true, "1.10.1");
  current->checkForUpdates();
  EXPECT_EQ(told.back().first.kind, UpdateCheckResult::Kind::current);
}

TEST_F(Checker, AListWhoseSignatureDoesNotHoldIsNotBelieved) {
  served["https://example.org/u/feed.xml"] = FEED + "<!-- changed -->";
  auto checker = make(true, "1.0");
  checker->checkForUpdates();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first.kind, UpdateCheckResult::Kind::failed);
  served.erase("https://example.org/u/feed.xml.sig");
  checker->checkForUpdates();
  EXPECT_EQ(told.back().first.kind, UpdateCheckResult::Kind::failed);
}

TEST_F(Checker, NotStartedItReadsNothingAndCannotCheck) {
  auto checker = make(false, "1.0");
  std::optional<bool> canCheck;
  checker->observeCanCheck([&](bool can) { canCheck = can; });
  checker->checkForUpdates();
  EXPECT_EQ(canCheck, false);
  EXPECT_TRUE(fetched.empty());
  EXPECT_TRUE(told.empty());
}

TEST_F(Checker, TheSwitchIsKeptAndOnAtFirst) {
  auto checker = make(true, "1.0");
  EXPECT_TRUE(checker->automaticallyChecks());
  checker->setAutomaticallyChecks(false);
  EXPECT_FALSE(make(true, "1.0")->automaticallyChecks());
}

}  // namespace
}  // namespace tessaly::app
