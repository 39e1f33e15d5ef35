// The core's synchronous services over a core opened on a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/core.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

class CoreServices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::run_call<std::shared_ptr<Core>>(
        rt_, [&] { return Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_); });
    ASSERT_TRUE(opened && *opened);
    core_ = **opened;
  }
  void set_download_folder(std::optional<std::string> folder) {
    Settings settings = core_->store()->settings();
    settings.download_folder = std::move(folder);
    auto saved = testing::run_call<void>(
        rt_, [&] { return core_->store()->save_settings(settings); });
    ASSERT_TRUE(saved && *saved);
  }

  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
};

TEST_F(CoreServices, DownloadsGoWhereTheSettingSaysElseToTheDownloadsFolder) {
  const std::string downloads = (dir_ / "Downloads").string();
  const struct {
    const char* name;
    std::optional<std::string> setting;
    std::string expected;
  } cases[] = {
      {"unset", std::nullopt, downloads},
      // An empty text names no folder: downloads must not land in the
      // process's working folder.
      {"empty", std::string(), downloads},
      {"a folder", std::string("/srv/incoming"), "/srv/incoming"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_download_folder(c.setting);
    EXPECT_EQ(core_->download_folder(), c.expected);
  }
}

TEST_F(CoreServices, ProgramsAreNoneUntilSetAndTheLastPairHolds) {
  EXPECT_EQ(core_->programs(), std::nullopt);
  core_->set_programs("/opt/a/rsync", "/opt/a/tsy-relay");
  core_->set_programs("/opt/b/rsync", "/opt/b/tsy-relay");
  EXPECT_EQ(core_->programs(), (Core::Programs{"/opt/b/rsync", "/opt/b/tsy-relay"}));
}

TEST_F(CoreServices, KnownHostsComeByHostThenPortThenAlgorithm) {
  const struct {
    std::string host;
    std::uint16_t port;
    std::string algorithm;
  } trusted[] = {{"b.example", 22, "ssh-ed25519"},
                 {"a.example", 2222, "ssh-ed25519"},
                 {"a.example", 22, "ssh-rsa"},
                 {"a.example", 22, "ecdsa-sha2-nistp256"}};
  for (const auto& key : trusted) {
    auto added = testing::run_call<void>(rt_, [&] {
      return core_->store()->trust_host_key(key.host, key.port, key.algorithm,
                                            "SHA256:" + key.host + key.algorithm);
    });
    ASSERT_TRUE(added && *added);
  }
  std::vector<std::string> order;
  for (const KnownHost& entry : core_->known_hosts())
    order.push_back(entry.host + ":" + std::to_string(entry.port) + " " + entry.algorithm);
  EXPECT_EQ(order, (std::vector<std::string>{"a.example:22 ecdsa-sha2-nistp256",
                                             "a.example:22 ssh-rsa", "a.example:2222 ssh-ed25519",
                                             "b.example:22 ssh-ed25519"}));
  // The file keeps its own order.
  EXPECT_EQ(core_->store()->known_hosts().front().host, "b.example");
}

}  // namespace
}  // namespace tessaly
