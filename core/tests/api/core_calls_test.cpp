// The core's asynchronous calls that need no server, over a core opened on
// a temporary app folder with an in-memory platform: the opening and its
// lock, the rights of the app's folders and files, the journal of failed
// calls, and the editors kept by extension.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/core.h"
#include "signals/async_lock.h"
#include "support/local_state.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// lstat looks at the path itself, so a symbolic link is judged by its own rights and not by its
// target's. The value for a missing path lies outside the 07777 mask, so it can never equal a real
// mode: a check for 0600 on a file that was not made fails.
unsigned mode_of(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return 01000000;  // no such thing
  return status.st_mode & 07777;
}

// Counts line feeds plus one: "a\nb" gives 2. Empty text has to be 0 on its own account, or a
// journal going from empty to one line would count 1 both times and its growth would be missed.
std::size_t lines_of(const std::string& text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Whether a call failed, whatever it gives.
template <class T>
Result<void> outcome_of(const Result<T>& result) {
  // Drops the value and keeps the error, so that calls giving a Connection, a TestReport or a bool
  // fit one function type in the table of failing calls.
  if (!result) return fail(result.error());
  return {};
}

// Each test gets its own runtime, folder and platform. No core is opened before the test asks for
// it, so a test can first lay out the app folder as an earlier run would have left it.
class CoreCalls : public ::testing::Test {
 protected:
  // Two results are nested here: the outer one says whether the call came to an end, the inner one
  // is the core's own answer. Only an outer failure becomes a "lost" problem; the inner error goes
  // back unchanged, so a test can compare it exactly.
  Result<std::shared_ptr<Core>> open() {
    auto opened = testing::run_call<std::shared_ptr<Core>>(
        rt_, [&] { return Core::open(rt_, app_, dir_ / "Downloads", platform_); });
    if (!opened) return fail(Problem::lost(opened.error().message));
    return std::move(*opened);
  }
  void open_core() {
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().fmt();
    core_ = *opened;
  }
  // Lets the core go and waits until the runtime's last task has let go of
  // it and of its store too: the store holds the folder's lock, which the
  // next opening takes.
  void close_core() {
    // With no core open this does nothing, which lets a loop call it before its first case.
    if (!core_) return;
    // The weak pointers are taken while the core is still held. They watch the core and its store
    // without keeping either alive.
    std::weak_ptr<Core> gone = core_;
    std::weak_ptr<Store> store = core_->store();
    core_ = nullptr;
    // 500 turns of 10 ms make the 5 s limit; the loop ends as soon as both are gone.
    for (int i = 0; i < 500 && !(gone.expired() && store.expired()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(gone.expired() && store.expired()) << "the core was still held after 5 s";
  }

  // One call of the core, waited for.
  template <class T, class Start>
  Result<T> call(Start start) {
    // Start is handed the completion callback and must pass it to the core. An outer failure means
    // that no answer came, and is reported as "lost" to keep it apart from a refusal by the core.
    auto outcome = testing::completed<T>(std::move(start));
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }

  // Gives back the connection as the core answered it, with the id that later calls need. A
  // refused save marks the test as failed and gives an empty Connection, since a function that
  // returns a value cannot use ASSERT.
  Connection saved(std::string name) {
    Connection c = core_->new_connection();
    c.name = std::move(name);
    c.host = "example.org";
    c.user = "me";
    auto stored = call<Connection>([&](auto done) { core_->save_connection(c, done); });
    EXPECT_TRUE(stored) << stored.error().fmt();
    return stored.value_or(Connection{});
  }

  // The order of these members matters. They are destroyed from the last to the first, so the core
  // goes before the platform, the folder and the runtime it was opened with; app_ is computed from
  // dir_ and must follow it.
  api::Runtime rt_;
  TempDir dir_;
  fs::path app_ = dir_ / "app";
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
};

// The old preview and the unreadable settings serve as traces. A successful opening removes the
// first and reports the second, as the second half shows, so finding both in place after the
// refusal shows that the refused opening stopped before this work.
TEST_F(CoreCalls, AnotherProcessHoldingTheFolderKeepsTheCoreAndItsFoldersAsTheyAre) {
  fs::create_directories(app_ / "preview" / "old");
  TempDir::write(app_ / "preview" / "old" / "copy.txt", "an earlier run's preview");
  fs::create_directories(app_ / "editing");
  TempDir::write(app_ / "settings.json", "{ not json");
  // Held in an optional because the result must outlive the block below, whose end lets the other
  // holder go before the core is opened again.
  std::optional<Result<std::shared_ptr<Core>>> refused;
  {
    testing::LockHolder other(app_ / "core.lock");
    refused = open();
  }
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error(), Problem{Problem::DataInUse{}});
  EXPECT_TRUE(fs::exists(app_ / "preview" / "old" / "copy.txt"));
  EXPECT_TRUE(fs::exists(app_ / "settings.json"));

  open_core();
  EXPECT_FALSE(fs::exists(app_ / "preview"));
  EXPECT_TRUE(fs::is_directory(app_ / "editing"));
  const std::vector<Problem> found{Problem::StoreDamaged{"settings.json"}};
  // Asked twice on purpose: reading what was found does not use it up.
  EXPECT_EQ(core_->found_at_open(), found);
  EXPECT_EQ(core_->found_at_open(), found);
}

// Under umask 022 a folder made with default rights gets 0755 and a file 0644, so the 0700 and
// 0600 expected below have to come from the core.
TEST_F(CoreCalls, TheAppFolderItsOwnFoldersAndItsFilesAreTheUsersAlone) {
  testing::ScopedUmask mask(022);
  const struct {
    const char* name;
    bool made_before;
  } cases[] = {{"a new app folder", false}, {"one an earlier version left open", true}};
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    // The core of the case before is still open here and holds the folder's lock, so it must go
    // before the folder is deleted.
    close_core();
    fs::remove_all(app_);
    if (given.made_before) {
      for (const char* own : {"keys", "editing", "replaced"}) {
        fs::create_directories(app_ / own);
        fs::permissions(app_ / own, fs::perms(0755));
      }
      fs::permissions(app_, fs::perms(0755));
    }
    open_core();
    EXPECT_EQ(mode_of(app_), 0700u);
    EXPECT_EQ(mode_of(app_ / "core.lock"), 0600u);
    // Checked only where the case made these folders; for a new app folder the test does not
    // assume that opening creates them.
    if (given.made_before) {
      for (const char* own : {"keys", "editing", "replaced"}) EXPECT_EQ(mode_of(app_ / own), 0700u);
    }

    Settings settings = core_->settings();
    settings.language = "de";
    auto set = call<void>([&](auto done) { core_->set_settings(settings, done); });
    ASSERT_TRUE(set) << set.error().fmt();
    EXPECT_EQ(mode_of(app_ / "settings.json"), 0600u);

    // A key made in the keys folder, as earlier versions made them.
    const std::string file = (app_ / "keys" / "id_ed25519_tessaly").string();
    auto line = call<std::string>([&](auto done) { core_->create_key(file, std::nullopt, "me", done); });
    ASSERT_TRUE(line) << line.error().fmt();
    EXPECT_EQ(mode_of(app_ / "keys"), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    // In the app's own folder the public half is private too, unlike a key made in the user's SSH
    // folder, whose ".pub" file gets 0644.
    EXPECT_EQ(mode_of(file + ".pub"), 0600u);
  }
}

// Each case must fail, and says by how many lines the journal grows. Comparing growth, not
// content, keeps the notes of earlier cases out of the count.
TEST_F(CoreCalls, FailedCallsAreNotedExceptThoseThatSayNot) {
  open_core();
  const Connection site = saved("Site");
  const std::string missing = (dir_ / "no such key").string();
  Connection nameless = site;
  // Without its id a copy counts as another connection. That is what makes the copy named "Site"
  // below clash with the saved one.
  nameless.id.clear();
  nameless.name = "   ";
  Connection taken = site;
  taken.id.clear();
  const struct {
    const char* name;
    std::function<Result<void>()> run;
    std::size_t noted;
  } cases[] = {
      {"save refused: name taken",
       [&] { return outcome_of(call<Connection>([&](auto d) { core_->save_connection(taken, d); })); },
       1},
      {"duplicate of an unknown id",
       [&] {
         return outcome_of(
             call<Connection>([&](auto d) { core_->duplicate_connection("nobody", d); }));
       },
       1},
      {"remove of an unknown id",
       [&] { return call<void>([&](auto d) { core_->remove_connection("nobody", d); }); }, 1},
      {"secret of a connection not saved",
       [&] {
         return call<void>([&](auto d) {
           core_->set_secret("nobody", Core::SecretKind::Password, std::string("pw"), d);
         });
       },
       1},
      {"test of a connection without a name",
       [&] {
         return outcome_of(call<TestReport>(
             [&](auto d) { core_->test_connection(nameless, std::nullopt, nullptr, d); }));
       },
       1},
      {"read of a missing key",
       [&] { return outcome_of(call<UserKey>([&](auto d) { core_->read_key(missing, d); })); }, 0},
      {"secret asked of a failing keychain",
       [&] {
         // The keychain fails for this one call only. The outcome is kept in a variable so that
         // the keychain works again before the lambda returns.
         platform_->set_keychain(testing::MemoryPlatform::Mode::Fails);
         auto asked = outcome_of(call<bool>(
             [&](auto d) { core_->has_secret(site.id, Core::SecretKind::Password, d); }));
         platform_->set_keychain(testing::MemoryPlatform::Mode::Works);
         return asked;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = lines_of(core_->diagnostics());
    EXPECT_FALSE(c.run());
    EXPECT_EQ(lines_of(core_->diagnostics()), before + c.noted) << core_->diagnostics();
  }
}

// The key is what follows the last dot, in lower case: "index.PHP" gives "php", "archive.tar.gz"
// gives "gz". A name whose only dot comes first or last, or that has none, has no key; the call
// then succeeds with false and changes nothing.
TEST_F(CoreCalls, AnEditorIsKeptUnderTheExtensionsKeyOnly) {
  open_core();
  const EditorChoice editor{EditorChoice::App{"/usr/bin/gedit"}};
  const struct {
    const char* name;
    std::optional<std::string> key;
  } cases[] = {
      {"index.PHP", "php"}, {"archive.tar.gz", "gz"}, {"index.PHP", "php"},
      {".htaccess", std::nullopt}, {"README", std::nullopt}, {"ends with a dot.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings before = core_->settings();
    // The cases with a key run first, so the settings file may already exist when a name without
    // one comes up. The check is therefore that its presence does not change, not that it is
    // absent.
    const bool written_before = fs::exists(app_ / "settings.json");
    auto kept = call<bool>([&](auto done) { core_->remember_editor(c.name, editor, done); });
    ASSERT_TRUE(kept) << kept.error().fmt();
    EXPECT_EQ(*kept, c.key.has_value());
    if (c.key) {
      EXPECT_EQ(core_->settings().editors.at(*c.key), editor);
      EXPECT_EQ(core_->editor_for(c.name), editor);
    } else {
      EXPECT_EQ(core_->settings(), before);
      EXPECT_EQ(fs::exists(app_ / "settings.json"), written_before);
    }
  }
  // Six cases leave two editors, "php" and "gz": the repeated name replaces its entry.
  EXPECT_EQ(core_->settings().editors.size(), 2u);
}

// The window's save carries a whole Settings copied before the editor was remembered. If the
// editor's call wrote back settings it had read before its turn came, the new language would be
// lost.
TEST_F(CoreCalls, AnEditorRememberedWhileTheSettingsAreSavedKeepsBoth) {
  open_core();
  // The settings file's writing turn is held, so that both calls queue on
  // it: the settings window's save first, the editor after it.
  auto& turn = core_->store()->settings_file().writer_lock();
  auto held = testing::run_call<signals::AsyncLock::Guard>(
      rt_, [&]() -> asio::awaitable<Result<signals::AsyncLock::Guard>> {
        co_return co_await turn.acquire();
      });
  ASSERT_TRUE(held && *held);

  Settings window = core_->settings();
  window.language = "fr";
  window.notify_edits = false;
  // A promise cannot be copied, but a callback holding it through a shared pointer can. The
  // pointer also keeps the promise alive if the test returns early.
  auto saved = std::make_shared<std::promise<api::Outcome<void>>>();
  core_->set_settings(window, [saved](auto outcome) { saved->set_value(std::move(outcome)); });
  // Draining the runtime lets the first call reach its wait before the second starts, which fixes
  // their order in the queue.
  ASSERT_TRUE(testing::drain(rt_));
  auto kept = std::make_shared<std::promise<api::Outcome<bool>>>();
  core_->remember_editor("page.html", EditorChoice{EditorChoice::Internal{}},
                         [kept](auto outcome) { kept->set_value(std::move(outcome)); });
  ASSERT_TRUE(testing::drain(rt_));
  (*held)->release();

  // Neither call can finish before the release above; waiting here any earlier would block on a
  // turn that this test itself holds.
  auto saved_outcome = saved->get_future().get();
  auto kept_outcome = kept->get_future().get();
  ASSERT_TRUE(saved_outcome && *saved_outcome);
  ASSERT_TRUE(kept_outcome && *kept_outcome && **kept_outcome);
  const Settings now = core_->settings();
  EXPECT_EQ(now.language, "fr");
  EXPECT_FALSE(now.notify_edits);
  EXPECT_EQ(now.editors.at("html"), EditorChoice{EditorChoice::Internal{}});

  // And on disk, as the next opening reads it.
  close_core();
  open_core();
  EXPECT_EQ(core_->settings().language, "fr");
  EXPECT_EQ(core_->settings().editors.count("html"), 1u);
}

TEST_F(CoreCalls, ASecretKeptOrRemovedIsWhatTheConnectionSays) {
  open_core();
  const Connection site = saved("Site");
  using Kind = Core::SecretKind;
  auto has = [&](Kind kind) {
    auto r = call<bool>([&](auto done) { core_->has_secret(site.id, kind, done); });
    EXPECT_TRUE(r) << r.error().fmt();
    return r.value_or(false);
  };
  auto set = [&](Kind kind, std::optional<std::string> secret) {
    auto r = call<void>([&](auto done) { core_->set_secret(site.id, kind, secret, done); });
    EXPECT_TRUE(r) << r.error().fmt();
  };
  set(Kind::Password, "pw");
  set(Kind::Passphrase, "pp");
  EXPECT_TRUE(has(Kind::Password));
  EXPECT_TRUE(core_->connection(site.id)->secret_kept);
  set(Kind::Password, std::nullopt);
  EXPECT_FALSE(has(Kind::Password));
  EXPECT_TRUE(has(Kind::Passphrase));
  // The pass phrase is still kept at this point, so for this connection the flag follows the
  // password alone.
  EXPECT_FALSE(core_->connection(site.id)->secret_kept);
  // The keychain alone answers, whether or not a connection has the id.
  auto unknown = call<bool>(
      [&](auto done) { core_->has_secret("nobody", Kind::Password, done); });
  // For an unknown id the answer is false, not an error, whereas setting a secret for such an id
  // fails.
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

}  // namespace
}  // namespace tessaly
