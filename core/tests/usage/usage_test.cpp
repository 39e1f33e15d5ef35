// The launch count: its identifier kept in usage.json, its one request, and
// everything that keeps it from being sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <string>

#include "store/store.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "usage/usage.h"

namespace tessaly::usage {
namespace {

namespace fs = std::filesystem;

// No test reaches it: the platform here answers in memory.
constexpr const char* BASE = "https://count.test/download/TESSALY/v2/current/version.php";

class LaunchCount : public ::testing::Test {
 protected:
  void SetUp() override { open_store(); }
  void open_store() {
    store_.reset();
    auto opened = testing::run_call<std::shared_ptr<Store>>(rt_, [&]() {
      return Store::open(rt_, dir_ / "app", dir_ / "Downloads", dir_ / ".ssh", platform_);
    });
    ASSERT_TRUE(opened && *opened);
    store_ = **opened;
  }
  void count(std::string base = BASE) {
    auto done = testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
      co_await count_use(*store_, context_, base);
      co_return Result<void>{};
    });
    ASSERT_TRUE(done && *done);
  }
  void set_counting(bool on) {
    Settings settings = store_->settings();
    settings.usage_statistics = on;
    auto saved = testing::run_call<void>(rt_, [&] { return store_->save_settings(settings); });
    ASSERT_TRUE(saved && *saved);
  }
  fs::path usage_file() const { return dir_ / "app" / Store::USAGE_FILE; }
  std::string id_in_file() const {
    const std::string text = testing::TempDir::read(usage_file());
    std::smatch found;
    const std::regex form("\\{\n  \"format\": 1,\n  \"id\": \"([0-9a-f]{32})\"\n\\}");
    EXPECT_TRUE(std::regex_match(text, found, form)) << text;
    return found.size() > 1 ? found[1].str() : "";
  }

  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  UsageContext context_{"2.0.0 (b12)", "26.2.0", "zh-Hans_CN"};
};

TEST_F(LaunchCount, TheFirstCountKeepsAnIdentifierThenSendsOneRequestOfTheCountsForm) {
  bool file_before_request = false;
  platform_->set_http([&](const platform::HttpRequest&, std::shared_ptr<platform::HttpReply> reply) {
    file_before_request = fs::exists(usage_file());
    reply->give(platform::HttpResponse{200, BASE, "ok"});
  });
  count();
  const std::string id = id_in_file();
  EXPECT_TRUE(file_before_request);
  ASSERT_EQ(platform_->requests().size(), 1u);
  const platform::HttpRequest expected{
      std::string(BASE) + "?cache=2_26.2_x86/64_free_" + id + "_zh/Hans/CN&v=2.0.0b12", 10'000,
      65'536, 5};
  EXPECT_EQ(platform_->requests()[0], expected);
  EXPECT_EQ(store_->usage_id(), id);

  // Later launches send the same identifier and write nothing: the file
  // removed stays away.
  fs::remove(usage_file());
  count();
  EXPECT_FALSE(fs::exists(usage_file()));
  ASSERT_EQ(platform_->requests().size(), 2u);
  EXPECT_EQ(platform_->requests()[1], expected);
}

TEST_F(LaunchCount, CallsAtOnceKeepOneIdentifier) {
  constexpr int CALLS = 8;
  std::vector<std::shared_ptr<std::promise<void>>> ends;
  for (int i = 0; i < CALLS; ++i) {
    auto end = std::make_shared<std::promise<void>>();
    ends.push_back(end);
    auto body = [this]() -> asio::awaitable<Result<void>> {
      co_await count_use(*store_, context_, BASE);
      co_return Result<void>{};
    };
    api::call<void>(rt_, std::move(body), [end](api::Outcome<void>) { end->set_value(); });
  }
  for (auto& end : ends)
    ASSERT_EQ(end->get_future().wait_for(testing::CALL_LIMIT), std::future_status::ready);
  const std::string id = id_in_file();
  const auto requests = platform_->requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(CALLS));
  for (const auto& request : requests) EXPECT_NE(request.url.find("_" + id + "_"), std::string::npos);
}

TEST_F(LaunchCount, NothingIsMadeWrittenOrSentWhenCountingIsOffOrNoAddressWasSet) {
  set_counting(false);
  count();
  set_counting(true);
  count("");
  EXPECT_FALSE(fs::exists(usage_file()));
  EXPECT_EQ(store_->usage_id(), std::nullopt);
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(LaunchCount, AUsageFileOfALaterVersionWithoutIdentifierStopsTheCount) {
  store_.reset();
  const std::string newer = R"({"format": 2})";
  testing::TempDir::write(usage_file(), newer);
  open_store();
  count();
  EXPECT_EQ(testing::TempDir::read(usage_file()), newer);
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(LaunchCount, AnIdentifierThatCannotBeWrittenSendsNothing) {
  // A folder where the file is written first: the write fails.
  fs::create_directories(dir_ / "app" / "usage.json.tsy-partial" / "inside");
  count();
  EXPECT_FALSE(fs::exists(usage_file()));
  EXPECT_EQ(store_->usage_id(), std::nullopt);
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(LaunchCount, AFailedOrRefusedCountLeavesNoTrace) {
  const platform::HttpResult answers[] = {
      platform::HttpResponse{500, BASE, "no"},
      platform::HttpFailed{platform::HttpFailure::TimedOut, ""},
      platform::HttpFailed{platform::HttpFailure::TooManyRedirects, BASE},
  };
  for (const auto& answer : answers) {
    platform_->set_http([answer](const platform::HttpRequest&,
                                 std::shared_ptr<platform::HttpReply> reply) { reply->give(answer); });
    count();
  }
  // A platform that never answers still lets the count end.
  platform_->set_http(nullptr);
  count();
  EXPECT_EQ(platform_->requests().size(), 4u);
}

TEST(UsageAddress, IsTheIdentityDocumentsUsageAddress) {
  const struct {
    const char* document;
    const char* address;
  } cases[] = {
      {R"({"$comment": "x", "usage": {"$comment": "y", "address": "https://a/v.php"}})",
       "https://a/v.php"},
      {R"({"usage": {"address": ""}})", ""},
      {R"({"usage": {}})", ""},
      {R"({"usage": {"address": 7}})", ""},
      {R"({"other": {"address": "https://a"}})", ""},
      {"not JSON", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(address_in(c.document), c.address);
  }
}

TEST(UsageAddress, TheSystemsVersionIsItsMajorAndMinorNumbers) {
  const struct {
    const char* version;
    const char* part;
  } cases[] = {{"26.2.0", "26.2"}, {"26", "26.0"}, {"26.x.1", "26.0"},
               {"10.0.22631", "10.0"}, {"", "0.0"}, {" +15 . 4 ", "15.4"}};
  for (const auto& c : cases) EXPECT_EQ(system_version(c.version), c.part) << c.version;
}

TEST(UsageAddress, InstallationIdentifiersAreRandom32HexDigits) {
  const std::string a = new_installation_id();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  EXPECT_NE(a, new_installation_id());
}

}  // namespace
}  // namespace tessaly::usage
