// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "store/store.h"
#include "store/store_fixture.h"
#include "support/connection_lists.h"
#include "support/local_state.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ids;
using testing::named;

class StoreTest : public testing::StoreFixture {
 protected:
  template <class F>
  Result<void> run(F body) {
    return StoreFixture::run<void>(std::move(body));
  }
};

TEST_F(StoreTest, FirstStartMakesTheFolderAndTheLockOnly) {
  auto store = open();
  ASSERT_TRUE(store) << store.error().fmt();
  EXPECT_TRUE(fs::exists(app_ / "core.lock"));
  EXPECT_EQ(std::distance(fs::directory_iterator(app_), fs::directory_iterator()), 1);
  EXPECT_TRUE((*store)->connections().empty());
  EXPECT_TRUE((*store)->known_hosts().empty());
  EXPECT_EQ((*store)->settings(), Settings{});
  EXPECT_TRUE((*store)->found().empty());
}

TEST_F(StoreTest, ASecondOpeningInThisProcessIsRefused) {
  auto first = open();
  ASSERT_TRUE(first);
  auto second = open();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), Problem{Problem::DataInUse{}});
  first->reset();  // the lock goes with the store
  EXPECT_TRUE(open());
}

TEST_F(StoreTest, AnotherProcessHoldingTheFolderKeepsUsOutUntilItEnds) {
  fs::create_directories(app_);
  {
    testing::LockHolder other(app_ / "core.lock");
    auto refused = open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Problem{Problem::DataInUse{}});
  }
  EXPECT_TRUE(open());
}

TEST_F(StoreTest, AFolderThatCannotBeMadeFailsTheOpening) {
  fs::create_directories(app_.parent_path());
  TempDir::write(app_, "a file where the folder should be");
  auto store = open();
  ASSERT_FALSE(store);
  ASSERT_TRUE(store.error().is<Problem::Local>());
  EXPECT_EQ(store.error().as<Problem::Local>()->path, app_.string());
}

TEST_F(StoreTest, DamagedAndNewerFilesAreFoundInOrderAndTheOpeningGoesOn) {
  fs::create_directories(app_);
  TempDir::write(app_ / "connections.json", "{ not json");
  TempDir::write(app_ / "known_hosts.json", "{\n  \"format\": 2,\n  \"hosts\": []\n}");
  auto store = open();
  ASSERT_TRUE(store);
  std::vector<Problem> want{Problem::StoreDamaged{"connections.json"},
                            Problem::StoreNewer{"known_hosts.json"}};
  EXPECT_EQ((*store)->found(), want);
  EXPECT_TRUE(fs::exists(app_ / "connections.json.damaged"));
  EXPECT_FALSE(fs::exists(app_ / "connections.json"));
}

std::string connections_with(std::string_view members) {
  return "{\"format\": 1, \"connections\": [{\"id\": \"c1\", \"name\": \"Site\", \"host\": \"h\", "
         "\"user\": \"u\", " +
         std::string(members) + "}]}";
}

TEST_F(StoreTest, OpeningTidiesBookmarksAndImportedPoints) {
  fs::create_directories(app_);
  TempDir::write(
      app_ / "connections.json",
      connections_with(
          "\"bookmarks\": [{\"path\": \"/www/\", \"name\": \"www\", \"label\": \"Web\"},"
          " {\"path\": \"/www\", \"name\": \"other\"}, {\"path\": \"/\", \"name\": \"root\"}],"
          "\"sync_points\": [{\"id\": \"p1\", \"server\": \"/www\", \"local\": \"/l\"}],"
          "\"imported\": {\"uuid\": \"{x}\", \"file\": \"a.vlon\", \"at\": 5, \"sync_points\": ["
          "{\"id\": \"\", \"server\": \"/www/\", \"local\": \"/l2\"},"
          "{\"id\": \"\", \"server\": \"/blog/\", \"local\": \"/l3\"}]}"));
  auto store = open();
  ASSERT_TRUE(store);
  auto c = *(*store)->connection("c1");
  ASSERT_EQ(c.bookmarks.size(), 2u);
  EXPECT_EQ(c.bookmarks[0], (Bookmark{"/www", "www", "Web"}));
  EXPECT_EQ(c.bookmarks[1].path, "/");
  ASSERT_EQ(c.sync_points.size(), 2u);
  EXPECT_EQ(c.sync_points[0].id, "p1");
  EXPECT_EQ(c.sync_points[1].server, "/blog");
  EXPECT_EQ(c.sync_points[1].local, "/l3");
  EXPECT_EQ(c.sync_points[1].id.size(), 36u);
  EXPECT_TRUE(c.imported->sync_points.empty());
  EXPECT_EQ(c.imported->uuid, "{x}");

  // The tidied list was written: a second opening finds nothing to tidy.
  std::string written = TempDir::read(app_ / "connections.json");
  EXPECT_EQ(written.find("/www/"), std::string::npos);
  store->reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(*(*again)->connection("c1"), c);
}

TEST_F(StoreTest, NothingToTidyWritesNothing) {
  fs::create_directories(app_);
  std::string text = connections_with("\"bookmarks\": [{\"path\": \"/\", \"name\": \"root\"}]");
  TempDir::write(app_ / "connections.json", text);
  ASSERT_TRUE(open());
  EXPECT_EQ(TempDir::read(app_ / "connections.json"), text);
}

TEST(ConnectionOrder, NamesInNaturalFoldedOrderThenIds) {
  std::vector<Connection> list{named("b", "Server 10"),
                               named("a", "server 2"),
                               named("d", "echo"),
                               named("c",
                                     "\xc3\xa9"
                                     "cho"),
                               named("f", "Same"),
                               named("e", "Same")};
  EXPECT_EQ(ids(store::sorted_by_name(list)),
            (std::vector<std::string>{"d", "c", "e", "f", "a", "b"}));
}

TEST_F(StoreTest, TrustAndForgetHostKeys) {
  auto opened = open();
  ASSERT_TRUE(opened);
  auto store = *opened;
  auto trust = [&](std::string host, std::uint16_t port, std::string alg, std::string fp) {
    return run([&]() { return store->trust_host_key(host, port, alg, fp); });
  };
  ASSERT_TRUE(trust("  Example.COM ", 22, "ssh-ed25519", "SHA256:aaa"));
  ASSERT_TRUE(trust("example.com", 22, "ssh-ed25519", "SHA256:aaa"));  // the same: one entry
  ASSERT_TRUE(trust("example.com", 22, "ssh-rsa", "SHA256:rrr"));
  ASSERT_TRUE(trust("example.com", 2222, "ssh-ed25519", "SHA256:other-port"));
  auto keys = store->keys_of("EXAMPLE.com", 22);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].host, "example.com");
  EXPECT_GT(keys[0].added, 1'600'000'000);

  auto changed = trust("example.com", 22, "ssh-ed25519", "SHA256:bbb");
  ASSERT_FALSE(changed);
  ASSERT_TRUE(changed.error().is<Problem::HostKeyChanged>());
  EXPECT_EQ(changed.error().as<Problem::HostKeyChanged>()->added, keys[0].added);

  ASSERT_TRUE(run([&]() { return store->forget_host("example.com", 22); }));
  EXPECT_TRUE(store->keys_of("example.com", 22).empty());
  EXPECT_EQ(store->keys_of("example.com", 2222).size(), 1u);
  ASSERT_TRUE(trust("example.com", 22, "ssh-ed25519", "SHA256:bbb"));

  // What is on disk is what is in memory.
  store.reset();
  opened->reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->known_hosts().size(), 2u);
}

TEST_F(StoreTest, ForgettingAnUnknownHostWritesNothingEvenWhenRefused) {
  fs::create_directories(app_);
  std::string newer = "{\n  \"format\": 2,\n  \"hosts\": []\n}";
  TempDir::write(app_ / "known_hosts.json", newer);
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(run([&]() { return (*store)->forget_host("nowhere", 22); }));
  auto refused =
      run([&]() { return (*store)->trust_host_key("h", 22, "ssh-ed25519", "SHA256:x"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Problem{Problem::StoreNewer{"known_hosts.json"}});
  EXPECT_EQ(TempDir::read(app_ / "known_hosts.json"), newer);
}

TEST_F(StoreTest, SettingsAreSavedNormalisedAndKeptInMemoryOnly) {
  auto store = open();
  ASSERT_TRUE(store);
  Settings s;
  s.language = "  ";
  s.download_folder = " /home/me/Downloads ";
  s.show_hidden = true;
  s.editors["PHP"] = EditorChoice{EditorChoice::App{"/usr/bin/gedit"}};
  ASSERT_TRUE(run([&]() { return (*store)->save_settings(s); }));
  Settings now = (*store)->settings();
  EXPECT_EQ(now.language, std::nullopt);
  EXPECT_EQ(now.download_folder, "/home/me/Downloads");
  EXPECT_TRUE(now.show_hidden);
  EXPECT_EQ(now.editors.count("php"), 1u);
  std::string file = TempDir::read(app_ / "settings.json");
  EXPECT_EQ(file.find("show_hidden"), std::string::npos);
  EXPECT_NE(file.find("\"language\": null"), std::string::npos);

  store->reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->settings().show_hidden);
  EXPECT_EQ((*again)->settings().download_folder, "/home/me/Downloads");
}

TEST_F(StoreTest, NewsAndUsageMemories) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->news_last_seen(), std::nullopt);
  ASSERT_TRUE(run([&]() { return (*store)->set_news_seen("https://example.com/post"); }));
  ASSERT_TRUE(run([&]() { return (*store)->set_usage_id("0123456789abcdef0123456789abcdef"); }));
  store->reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->news_last_seen(), "https://example.com/post");
  EXPECT_EQ((*again)->usage_id(), "0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace tessaly
