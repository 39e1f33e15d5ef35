// The core's app services through the Core object: the older version's
// import, the news and the launch count, each through the call frame that
// notes failures in the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/core.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "usage/usage.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
  return files;
}

std::string project(std::string_view host, std::string_view auth = "") {
  std::string text = "<project><ssh_config>";
  if (!host.empty()) text += "<host val=\"" + std::string(host) + "\"/>";
  return text + "<login val=\"me\"/>" + std::string(auth) + "</ssh_config></project>";
}

// An embedded key, as the older version on Windows kept one in the project.
constexpr std::string_view EMBEDDED_KEY =
    "<auth><type_auth val=\"3\"/><embed_pk><value val=\"eA==\"/></embed_pk></auth>";

class AppServices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::run_call<std::shared_ptr<Core>>(
        rt_, [&] { return Core::open(rt_, app_, dir_ / "Downloads", platform_); });
    ASSERT_TRUE(opened && *opened);
    core_ = **opened;
  }

  template <class T, class Start>
  Result<T> call(Start start) {
    auto outcome = testing::completed<T>(std::move(start));
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }
  std::string journal() const { return core_->diagnostics(); }

  // An older version's folder with its projects, under a support folder.
  fs::path projects() const { return support_ / "Marlowen" / "Tessaly" / "Servers"; }
  std::string older(std::string_view name, std::string_view text) const {
    fs::create_directories(projects());
    TempDir::write(projects() / name, text);
    return (projects() / name).string();
  }

  api::Runtime rt_;
  TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path support_ = dir_ / "support";
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
};

TEST_F(AppServices, TheOlderProjectsAreScannedPreviewedAndImportedAsChosen) {
  const std::string shop = older("shop.vlon", project("shop.example"));
  const std::string broken = older("broken.vlon", "<project>");
  older(".hidden.vlon", project("hidden.example"));
  TempDir::write(support_ / "Marlowen" / "Tessaly" / "user_settings.xml",
                 "<settings><lang val=\"fr\"/></settings>");

  const auto scanned =
      call<LegacyScan>([&](auto done) { core_->scan_legacy(support_.string(), done); });
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->folder, projects().string());
  ASSERT_EQ(scanned->projects.size(), 2u);
  EXPECT_EQ(scanned->projects[0].name, "broken");
  EXPECT_TRUE(scanned->projects[0].problem.has_value());
  EXPECT_EQ(scanned->projects[1].host, "shop.example");
  EXPECT_FALSE(scanned->projects[1].already_imported);

  const auto report = call<ImportReport>([&](auto done) {
    core_->import_legacy({shop, broken, shop}, false, std::nullopt, done);
  });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->added, 1u);
  EXPECT_EQ(report->already_imported, std::vector<std::string>{"shop"});
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].file, broken);
  ASSERT_EQ(core_->connections().size(), 1u);
  EXPECT_EQ(core_->connections()[0].host, "shop.example");

  const auto again = call<LegacyProject>([&](auto done) { core_->read_legacy_file(shop, done); });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->already_imported);
  EXPECT_EQ(again->problem, std::nullopt);
}

TEST_F(AppServices, AFileThatIsNoProjectFailsItsReadingWithoutANote) {
  const std::string text = older("notes.txt", "just some notes");
  const auto read = call<LegacyProject>([&](auto done) { core_->read_legacy_file(text, done); });
  ASSERT_FALSE(read);
  const auto* unreadable = read.error().as<Problem::LegacyUnreadable>();
  ASSERT_NE(unreadable, nullptr) << read.error().fmt();
  EXPECT_EQ(unreadable->reason, "neither JSON nor XML");
  EXPECT_EQ(journal(), "");
}

TEST_F(AppServices, AnImportWhoseConnectionIsRefusedLeavesNoKeyCopy) {
  const std::string hostless = older("hostless.vlon", project("", EMBEDDED_KEY));
  const std::string embedded = older("embedded.vlon", project("win.example", EMBEDDED_KEY));
  const auto report = call<ImportReport>([&](auto done) {
    core_->import_legacy({hostless, embedded}, false, std::nullopt, done);
  });
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].problem,
            Problem{Problem::ConnectionInvalid{ConnectionField::Host}});
  EXPECT_EQ(report->added, 1u);
  // The key the older version scrambled does not read back: the connection
  // will ask for it, and no copy of anything lies in the keys folder.
  EXPECT_EQ(report->secrets_not_kept, std::vector<std::string>{"embedded"});
  EXPECT_TRUE(files_in(app_ / Store::KEYS_FOLDER).empty());
}

TEST_F(AppServices, ImportTakesTheOlderLanguageOnlyWhenAskedAndTheAppHasNone) {
  const std::string shop = older("shop.vlon", project("shop.example"));
  TempDir::write(support_ / "Marlowen" / "Tessaly" / "user_settings.xml",
                 "<settings><lang val=\"fr\"/></settings>");
  (void)call<ImportReport>([&](auto done) { core_->import_legacy({shop}, false, support_.string(), done); });
  EXPECT_EQ(core_->settings().language, std::nullopt);
  (void)call<ImportReport>([&](auto done) { core_->import_legacy({}, true, support_.string(), done); });
  EXPECT_EQ(core_->settings().language, "fr");
}

TEST_F(AppServices, NewsAreReadOnceAndTheNewestPostSeenIsKept) {
  const NewsSource source{"https://blog.test/index.json", "https://blog.test/{lang}.xml"};
  platform_->set_http([](const platform::HttpRequest& request,
                         std::shared_ptr<platform::HttpReply> reply) {
    if (request.url == "https://blog.test/index.json") {
      reply->give(platform::HttpResponse{200, request.url, R"({"languages": ["en"]})"});
    } else {
      reply->give(platform::HttpResponse{
          200, request.url,
          "<rss><channel><item><title>New</title><link>https://blog.test/new</link>"
          "<description>&lt;b&gt;Bold&lt;/b&gt; news</description></item></channel></rss>"});
    }
  });
  const auto news = call<News>([&](auto done) { core_->news(source, "en-GB", done); });
  ASSERT_TRUE(news);
  ASSERT_EQ(news->posts.size(), 1u);
  EXPECT_EQ(news->posts[0].summary, "Bold news");
  EXPECT_TRUE(news->unseen);
  ASSERT_TRUE(call<void>([&](auto done) { core_->news_seen(done); }));
  const auto after = call<News>([&](auto done) { core_->news(source, "en-GB", done); });
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->unseen);
  EXPECT_EQ(platform_->requests().size(), 2u);
  EXPECT_EQ(TempDir::read(app_ / Store::NEWS_FILE),
            "{\n  \"format\": 1,\n  \"last_seen\": \"https://blog.test/new\"\n}");
  EXPECT_EQ(journal(), "");
}

TEST_F(AppServices, ANewsMemoryThatCannotBeWrittenIsNoted) {
  platform_->set_http([](const platform::HttpRequest& request,
                         std::shared_ptr<platform::HttpReply> reply) {
    const bool index = request.url.ends_with("index.json");
    reply->give(platform::HttpResponse{
        200, request.url,
        index ? R"({"languages": ["en"]})"
              : "<rss><channel><item><title>t</title><link>https://b/1</link></item></channel></rss>"});
  });
  const NewsSource source{"https://b/index.json", "https://b/{lang}.xml"};
  ASSERT_TRUE(call<News>([&](auto done) { core_->news(source, "en", done); }));
  fs::create_directories(app_ / "news.json.tsy-partial" / "inside");
  const auto seen = call<void>([&](auto done) { core_->news_seen(done); });
  ASSERT_FALSE(seen);
  EXPECT_NE(journal().find(std::string(seen.error().code())), std::string::npos) << journal();
}

TEST_F(AppServices, TheLaunchCountGoesOnlyToTheAddressTheBuildSet) {
  const UsageContext context{"2.0.0", "26.2.0", "fr_FR"};
  ASSERT_TRUE(call<void>([&](auto done) { core_->count_use(context, done); }));
  const std::string address = usage::address();
  if (address.empty()) {
    // The default build: nothing is made, written or sent.
    EXPECT_TRUE(platform_->requests().empty());
    EXPECT_FALSE(fs::exists(app_ / Store::USAGE_FILE));
  } else {
    ASSERT_EQ(platform_->requests().size(), 1u);
    EXPECT_TRUE(platform_->requests()[0].url.starts_with(address + "?cache=2_26.2_"));
  }
  EXPECT_EQ(journal(), "");
}

}  // namespace
}  // namespace tessaly
