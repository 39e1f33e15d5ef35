#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "store/store_fixture.h"
#include "uuid/uuid.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Kind = Store::SecretKind;
using testing::MemoryPlatform;
using testing::TempDir;

Connection form(std::string name, std::string host = "example.com") {
  Connection c;
  c.name = std::move(name);
  c.host = std::move(host);
  c.user = "me";
  return c;
}

class StoreConnections : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().fmt();
    store_ = *opened;
  }
  Result<Connection> save(Connection c) {
    return run<Connection>([&] { return store_->save_connection(c); });
  }
  Connection saved(std::string name) {
    auto c = save(form(std::move(name)));
    EXPECT_TRUE(c) << c.error().fmt();
    return *c;
  }
  Result<void> set_secret(std::string id, Kind kind, std::optional<std::string> s) {
    return run<void>([&] { return store_->set_secret(id, kind, s); });
  }
  Result<std::optional<std::string>> secret(std::string id, Kind kind) {
    return run<std::optional<std::string>>([&] { return store_->secret(id, kind); });
  }
  // What a later opening reads from the file.
  std::vector<Connection> on_disk() {
    store_.reset();
    auto again = open();
    EXPECT_TRUE(again);
    store_ = *again;
    return store_->connections();
  }

  std::shared_ptr<Store> store_;
};

TEST_F(StoreConnections, ANewConnectionGetsAnIdAndNoneOfTheCoresFields) {
  Connection c = form("  Site ");
  c.label = "  my   test  site ";
  c.start_folder = Bytes();
  c.secret_kept = true;
  c.sync_points.push_back(SyncPoint::make("/www", "/tmp/www"));
  c.domain_folders = {"/www"};
  auto stored = save(c);
  ASSERT_TRUE(stored) << stored.error().fmt();
  EXPECT_EQ(stored->id.size(), 36u);
  EXPECT_EQ(stored->name, "Site");
  EXPECT_EQ(stored->label, "my test site");
  EXPECT_EQ(stored->start_folder, std::nullopt);
  EXPECT_FALSE(stored->secret_kept);
  EXPECT_TRUE(stored->sync_points.empty());
  EXPECT_TRUE(stored->domain_folders.empty());
  EXPECT_EQ(on_disk(), std::vector<Connection>{*stored});
}

TEST_F(StoreConnections, SavingAStoredConnectionKeepsWhatTheCoreKeeps) {
  Connection first = saved("Site");
  ASSERT_TRUE(run<void>([&] { return store_->update_connection(first.id, Bytes("/www")); }));
  Connection edited = *store_->connection(first.id);
  edited.host = "other.example";
  edited.last_folder = Bytes("/elsewhere");
  edited.last_used = 1;
  edited.secret_kept = true;
  edited.domain_folders = {"/x"};
  auto stored = save(edited);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->host, "other.example");
  EXPECT_EQ(stored->last_folder, Bytes("/www"));
  EXPECT_GT(stored->last_used.value_or(0), 1);
  EXPECT_FALSE(stored->secret_kept);
  EXPECT_TRUE(stored->domain_folders.empty());
}

TEST_F(StoreConnections, RefusalsOfASave) {
  Connection site = saved("Site");
  struct Case {
    const char* what;
    Connection record;
    Problem problem;
  };
  Connection unknown = form("Other");
  unknown.id = "no-such-id";
  Connection bad = form("   ", "example:22");
  bad.port = 0;
  const Case cases[] = {
      {"name taken in another case", form("site"),
       Problem::ConnectionInvalid{ConnectionField::NameTaken}},
      {"first field at fault", bad, Problem::ConnectionInvalid{ConnectionField::Name}},
      {"unknown id", unknown, Problem::ConnectionUnknown{"no-such-id"}},
  };
  for (const auto& c : cases) {
    auto r = save(c.record);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.problem) << c.what;
  }
  EXPECT_EQ(store_->connections(), std::vector<Connection>{site});
  EXPECT_TRUE(save(site));  // its own name under its own id
}

TEST_F(StoreConnections, ValidationListsEveryFieldWithNameTakenFirst) {
  saved("Site");
  Connection c = form("SITE", "example:22");
  c.user = " ";
  c.port = 0;
  c.auth.value = Auth::KeyFile{"  "};
  using F = ConnectionField;
  EXPECT_EQ(store::validate_connection(*store_, c),
            (std::vector<F>{F::NameTaken, F::Host, F::User, F::Port, F::Key}));
  c.name = "  ";
  EXPECT_EQ(store::validate_connection(*store_, c),
            (std::vector<F>{F::Name, F::Host, F::User, F::Port, F::Key}));
}

TEST_F(StoreConnections, AFailedWriteLeavesListAndFileAsTheyWere) {
  Connection site = saved("Site");
  std::string before = TempDir::read(app_ / "connections.json");
  // A folder in the file's place makes the rename fail.
  fs::rename(app_ / "connections.json", dir_ / "aside.json");
  fs::create_directory(app_ / "connections.json");
  auto r = save(form("Another"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<Problem::Local>());
  EXPECT_EQ(store_->connections(), std::vector<Connection>{site});
  EXPECT_FALSE(fs::exists(app_ / "connections.json.tsy-partial"));
  fs::remove(app_ / "connections.json");
  fs::rename(dir_ / "aside.json", app_ / "connections.json");
  EXPECT_EQ(TempDir::read(app_ / "connections.json"), before);
}

TEST_F(StoreConnections, DomainFoldersFollowWhatSessionsMeet) {
  Connection site = saved("Site");
  auto note = [&](std::vector<Bytes> met, std::vector<Bytes> lost) {
    run<void>([&]() -> asio::awaitable<Result<void>> {
      co_await store_->note_domains(site.id, met, lost);
      co_return Result<void>{};
    });
    return store_->connection(site.id)->domain_folders;
  };
  EXPECT_EQ(note({"/b", "/a", "/b"}, {}), (std::vector<Bytes>{"/a", "/b"}));
  EXPECT_EQ(note({}, {"/a"}), (std::vector<Bytes>{"/b"}));
  EXPECT_EQ(on_disk()[0].domain_folders, (std::vector<Bytes>{"/b"}));
}

TEST_F(StoreConnections, ConcurrentSavesLoseNothing) {
  constexpr int kTasks = 8;
  constexpr int kSaves = 100;
  std::vector<Connection> made;
  for (int t = 0; t < kTasks; ++t) made.push_back(saved("Task " + std::to_string(t)));

  std::atomic<int> left{kTasks};
  std::promise<void> all;
  for (int t = 0; t < kTasks; ++t) {
    api::call<void>(
        rt_,
        [&, t]() -> asio::awaitable<Result<void>> {
          Connection c = made[t];
          for (int i = 0; i < kSaves; ++i) {
            c.label = "save " + std::to_string(i);
            auto r = co_await store_->save_connection(c);
            if (!r) co_return fail(r.error());
          }
          co_return Result<void>{};
        },
        [&](api::Outcome<void> o) {
          EXPECT_TRUE(o && *o);
          if (--left == 0) all.set_value();
        });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto memory = store_->connections();
  ASSERT_EQ(memory.size(), static_cast<std::size_t>(kTasks));
  for (const auto& c : memory) EXPECT_EQ(c.label, "save 99");
  EXPECT_EQ(on_disk(), memory);
}

TEST_F(StoreConnections, SecretsLiveUnderTheConnectionsAccounts) {
  Connection site = saved("Site");
  ASSERT_TRUE(set_secret(site.id, Kind::Passphrase, "phrase"));
  EXPECT_EQ(platform_->secrets(),
            (std::map<std::string, std::string>{{site.id + ".passphrase", "phrase"}}));
  EXPECT_TRUE(store_->connection(site.id)->secret_kept);
  EXPECT_EQ(*secret(site.id, Kind::Passphrase), std::optional<std::string>("phrase"));
  EXPECT_EQ(*secret(site.id, Kind::Password), std::nullopt);

  ASSERT_TRUE(set_secret(site.id, Kind::Password, "pw"));
  ASSERT_TRUE(set_secret(site.id, Kind::Passphrase, std::nullopt));
  EXPECT_EQ(platform_->secrets().count(site.id + ".password"), 1u);
  EXPECT_FALSE(store_->connection(site.id)->secret_kept);  // follows the last call
}

TEST_F(StoreConnections, KeychainRefusalsAndUnknownConnections) {
  Connection site = saved("Site");
  auto unknown = set_secret("nobody", Kind::Password, "pw");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), Problem{Problem::ConnectionUnknown{"nobody"}});
  EXPECT_TRUE(platform_->secrets().empty());

  for (auto mode : {MemoryPlatform::Mode::Refuses, MemoryPlatform::Mode::Fails}) {
    platform_->set_keychain(mode);
    EXPECT_EQ(secret(site.id, Kind::Password).error(), Problem{Problem::SecretUnavailable{}});
    EXPECT_EQ(set_secret(site.id, Kind::Password, "pw").error(),
              Problem{Problem::SecretUnavailable{}});
  }
  EXPECT_FALSE(store_->connection(site.id)->secret_kept);
}

TEST_F(StoreConnections, DuplicatesTakeTheNextFreeNumberAndTheSecrets) {
  Connection site = saved("Site");
  ASSERT_TRUE(run<void>([&] { return store_->update_connection(site.id, Bytes("/www")); }));
  site = *store_->connection(site.id);
  site.bookmarks.push_back(Bookmark::make("/www", "www"));
  site.color = ConnectionColor::Blue;
  site = *save(site);
  ASSERT_TRUE(set_secret(site.id, Kind::Password, "pw"));

  auto copy = run<Connection>([&] { return store_->duplicate_connection(site.id); });
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "Site 2");
  EXPECT_NE(copy->id, site.id);
  EXPECT_EQ(copy->bookmarks, site.bookmarks);
  EXPECT_EQ(copy->color, ConnectionColor::Blue);
  EXPECT_EQ(copy->last_folder, std::nullopt);
  EXPECT_EQ(copy->last_used, std::nullopt);
  EXPECT_TRUE(copy->secret_kept);
  EXPECT_EQ(platform_->secrets().at(copy->id + ".password"), "pw");

  EXPECT_EQ(run<Connection>([&] { return store_->duplicate_connection(site.id); })->name, "Site 3");
  EXPECT_EQ(run<Connection>([&] { return store_->duplicate_connection(copy->id); })->name,
            "Site 2 2");
}

// A copy whose secret could not be stored must not claim to keep one.
TEST_F(StoreConnections, ADuplicateKeepsNoSecretItCouldNotStore) {
  Connection site = saved("Site");
  ASSERT_TRUE(set_secret(site.id, Kind::Password, "pw"));
  platform_->set_keychain(MemoryPlatform::Mode::Refuses);
  auto copy = run<Connection>([&] { return store_->duplicate_connection(site.id); });
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->secret_kept);
  EXPECT_FALSE(store_->connection(copy->id)->secret_kept);
}

TEST_F(StoreConnections, RemovalTakesTheSecretsAndAnUnsharedKeyCopy) {
  fs::create_directories(app_ / "keys");
  // An import's copy bears the name of the connection it was made for.
  Connection a = saved("A");
  auto key = app_ / "keys" / a.id;
  TempDir::write(key, "private");
  a.auth.value = Auth::KeyFile{key.string()};
  Connection b = form("B");
  b.auth.value = Auth::KeyFile{key.string()};
  a = *save(a);
  b = *save(b);
  ASSERT_TRUE(set_secret(a.id, Kind::Password, "pw"));

  // B is removed first: the copy is not B's own.
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(b.id); }));
  EXPECT_TRUE(fs::exists(key));
  b.id.clear();
  b = *save(b);
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(a.id); }));
  EXPECT_TRUE(platform_->secrets().empty());
  EXPECT_TRUE(fs::exists(key));  // B still signs in with it
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(b.id); }));
  EXPECT_FALSE(fs::exists(key)) << "named for another, it went with the last that used it";
  EXPECT_TRUE(store_->connections().empty());

  // Unshared, a connection's own copy goes with it.
  Connection c = saved("C");
  const fs::path own = app_ / "keys" / c.id;
  TempDir::write(own, "private");
  c.auth.value = Auth::KeyFile{own.string()};
  c = *save(c);
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(c.id); }));
  EXPECT_FALSE(fs::exists(own));

  auto unknown = run<void>([&] { return store_->remove_connection(b.id); });
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), Problem{Problem::ConnectionUnknown{b.id}});
}

// A key the app made for the user, in its keys folder as earlier versions
// made them, is the user's: it outlives every connection that signs in
// with it, its public half too. So does a file whose name only comes near
// the form of an import's.
TEST_F(StoreConnections, RemovalKeepsAKeyTheAppMadeInItsKeysFolder) {
  fs::create_directories(app_ / "keys");
  const std::string id = uuid::new_id();
  const fs::path kept[] = {
      app_ / "keys" / "id_ed25519_tessaly",
      app_ / "keys" / (id + "_2"),
      app_ / "keys" / ("X" + id.substr(1)),
  };
  TempDir::write(kept[0].string() + ".pub", "ssh-ed25519 AAAA me");
  for (const fs::path& key : kept) {
    TempDir::write(key, "the user's private key");
    Connection c = form("K");
    c.auth.value = Auth::KeyFile{key.string()};
    c = *save(c);
    ASSERT_TRUE(run<void>([&] { return store_->remove_connection(c.id); }));
    EXPECT_EQ(TempDir::read(key), "the user's private key") << key;
  }
  EXPECT_TRUE(fs::exists(kept[0].string() + ".pub"));
}

// Only a file right inside the app's keys folder is the app's to delete: a
// path that merely begins with it, or a linked keys folder, must never reach
// the user's own keys.
TEST_F(StoreConnections, RemovalNeverDeletesAKeyOutsideTheKeysFolder) {
  auto own_key = dir_ / ".ssh" / "id_ed25519";
  fs::create_directories(own_key.parent_path());
  fs::create_directories(app_ / "keys");
  TempDir::write(own_key, "the user's key");
  const std::string paths[] = {
      own_key.string(),
      (app_ / "keys" / ".." / ".." / ".." / ".ssh" / "id_ed25519").string(),
  };
  for (const auto& path : paths) {
    Connection c = form("K");
    c.auth.value = Auth::KeyFile{path};
    c = *save(c);
    ASSERT_TRUE(run<void>([&] { return store_->remove_connection(c.id); }));
    EXPECT_TRUE(fs::exists(own_key)) << path;
  }

  // The keys folder replaced by a link to the user's SSH folder.
  fs::remove(app_ / "keys");
  fs::create_directory_symlink(own_key.parent_path(), app_ / "keys");
  Connection c = form("K");
  c.auth.value = Auth::KeyFile{(app_ / "keys" / "id_ed25519").string()};
  c = *save(c);
  ASSERT_TRUE(run<void>([&] { return store_->remove_connection(c.id); }));
  EXPECT_TRUE(fs::exists(own_key));
}

TEST(KeyCopies, OnlyPlainNamesRightInsideTheKeysFolder) {
  const fs::path app = "/data/app";
  EXPECT_TRUE(store::is_key_copy(app, "/data/app/keys/abc"));
  EXPECT_TRUE(store::is_key_copy("/data/app/", "/data/app/keys/abc"));
  EXPECT_FALSE(store::is_key_copy(app, "/data/app/keys/../../../home/u/.ssh/id"));
  EXPECT_FALSE(store::is_key_copy(app, "/data/app/keys/sub/abc"));
  EXPECT_FALSE(store::is_key_copy(app, "/data/app/keys"));
  EXPECT_FALSE(store::is_key_copy(app, "/data/app/keys/"));
  EXPECT_FALSE(store::is_key_copy(app, "keys/abc"));
  EXPECT_FALSE(store::is_key_copy(app, "/data/app/keys/./abc"));
}

TEST_F(StoreConnections, NewConnectionsShowHiddenItemsAsTheSettingsSay) {
  EXPECT_FALSE(store::new_connection(*store_).show_hidden);
  Settings s = store_->settings();
  s.show_hidden = true;
  ASSERT_TRUE(run<void>([&] { return store_->save_settings(s); }));
  Connection fresh = store::new_connection(*store_);
  EXPECT_TRUE(fresh.show_hidden);
  EXPECT_EQ(fresh.port, 22);
  EXPECT_TRUE(fresh.id.empty());
}

}  // namespace
}  // namespace tessaly
