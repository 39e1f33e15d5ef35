#include <gtest/gtest.h>

#include <cstdlib>
#include <libsecret/secret.h>

#include "shell/linux_platform.h"

namespace tessaly::app {
namespace {

// These need a keyring: run_with_keyring.sh gives them one on a private bus.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TESSALY_TEST_KEYRING")) {
      GTEST_SKIP() << "no keyring here: Tessaly/tests/run_with_keyring.sh runs these on a "
                      "private session bus with gnome-keyring-daemon";
    }
  }
  LinuxPlatform platform{"com.marlowen.tessaly.test"};
};

TEST_F(Keyring, ASecretNeverStoredIsNoneAndRemovingItSucceeds) {
  auto none = platform.secret("never.password");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_TRUE(platform.set_secret("never.password", std::nullopt));
}

TEST_F(Keyring, ASecondSecretReplacesTheFirstAndRemovingForgetsIt) {
  ASSERT_TRUE(platform.set_secret("c1.password", "first"));
  ASSERT_TRUE(platform.set_secret("c1.password", "sëcond"));
  EXPECT_EQ(platform.secret("c1.password").value(), std::optional<std::string>("sëcond"));
  // Another service's item of the same account is another item.
  LinuxPlatform other("com.marlowen.other");
  EXPECT_FALSE(other.secret("c1.password").value());
  ASSERT_TRUE(platform.set_secret("c1.password", std::nullopt));
  EXPECT_FALSE(platform.secret("c1.password").value());
}

TEST_F(Keyring, AStoredValueThatIsNoUtf8ReadsWithReplacementCharacters) {
  static const SecretSchema schema = {"com.marlowen.tessaly.Secret", SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr};
  SecretValue* value = secret_value_new("a\xff" "b", 3, "application/octet-stream");
  GError* error = nullptr;
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr,
                                    &error, "service", "com.marlowen.tessaly.test", "account",
                                    "raw.password", nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(platform.secret("raw.password").value(), std::optional<std::string>("a\xef\xbf\xbd" "b"));
}

}  // namespace
}  // namespace tessaly::app
