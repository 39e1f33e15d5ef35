// The object through which the interface layer reaches everything that
// outlives a window: the store, the sessions with servers, the journal of
// problems and the timing values. One per process.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "api/connection_test.h"
#include "api/session.h"
#include "edit/kept_edits.h"
#include "session/session_observer.h"
#include "journal/journal.h"
#include "legacy/legacy.h"
#include "news/news.h"
#include "platform/platform.h"
#include "problem/problem.h"
#include "signals/async_lock.h"
#include "ssh/asker.h"
#include "ssh/settings.h"
#include "store/addresses.h"
#include "store/keys.h"
#include "store/store.h"

namespace tessaly {

namespace session {
class Shared;
}

// Every asynchronous method runs as one task on the core's runtime and
// completes exactly once through its completion, on a core thread. A failure
// is noted in the journal before it is handed over, except where a method
// says otherwise.
class Core : public std::enable_shared_from_this<Core> {
 public:
  using SecretKind = Store::SecretKind;

  // Opens the store on the app folder; DataInUse when another process holds
  // it. Then removes the preview copies of earlier runs and cleans the edits
  // they kept; neither can fail the opening. `timings` are the core's fixed
  // values; tests give shorter ones. Nothing is noted: there is no journal
  // before the core.
  static asio::awaitable<Result<std::shared_ptr<Core>>> open(
      api::Runtime& rt, std::filesystem::path app_folder, std::filesystem::path downloads,
      std::shared_ptr<platform::Platform> platform, ssh::Timings timings = {});
  static void open(std::filesystem::path app_folder, std::filesystem::path downloads,
                   std::shared_ptr<platform::Platform> platform,
                   api::Completion<std::shared_ptr<Core>> done);

  // The window's hold on the session of a stored connection: it joins the
  // open session of the connection, or makes one and connects it. A failure
  // is noted in the journal.
  void open_session(std::string connection, std::shared_ptr<asker::Asker> asker,
                    std::shared_ptr<SessionObserver> observer,
                    api::Completion<std::shared_ptr<Session>> done);
  asio::awaitable<Result<std::shared_ptr<Session>>> open_session_task(
      std::string connection, std::shared_ptr<asker::Asker> asker,
      std::shared_ptr<SessionObserver> observer);

  // The open session of a connection, or null: ended and closing sessions
  // count as none; dead entries are swept.
  std::shared_ptr<session::Shared> session_of(const std::string& id);

  const std::shared_ptr<Store>& store() const { return store_; }
  const std::shared_ptr<journal::Journal>& journal() const { return journal_; }
  api::Runtime& runtime() const { return rt_; }
  ssh::Timings timings() const;
  Connection new_connection() const { return store::new_connection(*store_); }
  std::vector<Problem> found_at_open() const { return store_->found(); }
  std::string diagnostics() const { return journal_->diagnostics(); }

  // The store's records, copied now.
  Settings settings() const { return store_->settings(); }
  // Every connection, in the order of names in the system's file browser.
  std::vector<Connection> connections() const;
  std::optional<Connection> connection(std::string_view id) const;
  // The connections whose name, host or user matches the search, the last
  // opened first.
  std::vector<Connection> recent_connections(std::string_view search) const;
  // The trusted host keys by host (bytes), port and algorithm.
  std::vector<KnownHost> known_hosts() const;
  // What the user pasted in the server field, read as an address.
  AddressGuess parse_address(std::string_view text) const;
  // Every field of the connection that keeps it from being saved, in the
  // form's order, NameTaken first when another connection bears its name.
  std::vector<ConnectionField> validate_connection(const Connection& connection) const;

  // Connections, host keys and settings.
  // The connection as saved (texts trimmed, a new one with its id); the
  // windows of its open session hear connection_changed with it.
  void save_connection(Connection connection, api::Completion<Connection> done);
  // A copy under a new id and the first free numbered name, with its secrets.
  void duplicate_connection(std::string id, api::Completion<Connection> done);
  // The connection, its secrets and the app's own copy of its key when no
  // other connection uses it. An open session goes on until its windows
  // close.
  void remove_connection(std::string id, api::Completion<void> done);
  // Every key trusted for the host (trimmed, any case) and port: the next
  // connection asks about its key again.
  void forget_host(std::string host, std::uint16_t port, api::Completion<void> done);
  void set_settings(Settings settings, api::Completion<void> done);
  // Opens files of the name's extension with `editor` from now on: true
  // once kept, false for a name without an extension (nothing then
  // written). A settings change saved meanwhile is kept as well.
  void remember_editor(std::string name, EditorChoice editor, api::Completion<bool> done);

  // A connection tried as the form holds it, and a public key installed
  // through it (see api::test_connection). The questions of the connection
  // go to `asker`; nothing the user types reaches the keychain. Once
  // `cancel` is cancelled the try asks nothing more and ends at its next
  // step with Cancelled.
  void test_connection(Connection connection, std::optional<std::string> secret,
                       std::shared_ptr<asker::Asker> asker, api::Completion<TestReport> done,
                       std::shared_ptr<Cancellation> cancel = nullptr);
  void install_public_key(Connection connection, std::optional<std::string> secret,
                          std::shared_ptr<asker::Asker> asker, std::string public_key,
                          api::Completion<void> done);

  // Keys and secrets.
  // A new Ed25519 key pair at `file` and `file`.pub, neither there before:
  // the public line. A key in the app's keys folder is the user's alone; the
  // ".ssh" folder is made private when it is missing.
  void create_key(std::string file, std::optional<std::string> passphrase, std::string comment,
                  api::Completion<std::string> done);
  // The key in the file the user chose. Not noted.
  void read_key(std::string file, api::Completion<UserKey> done);
  // The private keys of the user's ".ssh" folder, by name. Never fails.
  void user_keys(api::Completion<std::vector<UserKey>> done);
  // Whether the keychain holds the secret; the secret itself never leaves
  // the core. Not noted.
  void has_secret(std::string id, SecretKind kind, api::Completion<bool> done);
  // Keeps the secret in the keychain (none removes it) and notes in the
  // stored connection whether one is kept.
  void set_secret(std::string id, SecretKind kind, std::optional<std::string> secret,
                  api::Completion<void> done);

  // The older version's projects.
  // What the older version left under the Application Support folder: its
  // projects, each previewed, and its settings. Never fails: what cannot be
  // read is a project's problem or an absent part.
  void scan_legacy(std::string application_support, api::Completion<LegacyScan> done);
  // The preview of a project file the user picked anywhere; LegacyUnreadable
  // when it holds no project. Not noted.
  void read_legacy_file(std::string file, api::Completion<LegacyProject> done);
  // The project files made connections, one after the other; with
  // `with_settings` and a support folder, the older language and editor
  // where the app has none. Never fails: a project that cannot come over is
  // a failure of the report.
  void import_legacy(std::vector<std::string> projects, bool with_settings,
                     std::optional<std::string> application_support,
                     api::Completion<ImportReport> done);

  // The news of the blog at the addresses the app gives, in the app's
  // language, read at most every six hours (ten minutes after a failure).
  // Never fails.
  void news(NewsSource source, std::string language, api::Completion<News> done);
  // The newest post read is remembered as seen.
  void news_seen(api::Completion<void> done);
  // Counts this launch, unless the settings turned counting off or the
  // build named no address. Never fails, and nothing of it is noted.
  void count_use(UsageContext context, api::Completion<void> done);

  // Where the application's copies of rsync and of its relay program are;
  // the interface layer gives them once both run. Until then every transfer
  // goes over SFTP.
  void set_programs(std::string rsync, std::string relay);
  struct Programs {
    std::string rsync;
    std::string relay;
    bool operator==(const Programs&) const = default;
  };
  std::optional<Programs> programs() const;
  // Where downloads go: the setting when it names a folder, else the
  // downloads folder found at opening.
  std::string download_folder() const;
  // The editor chosen for a file of this name.
  EditorChoice editor_for(std::string_view name) const;
  // A file free for a new key in the user's ".ssh" folder.
  std::string free_key_file() const;
  // What sessions before left unsent on the connection, read from the
  // edits' folder now; usable before any session of it is open.
  std::vector<UnsentEdit> unsent_edits(std::string_view connection) const;

  Core(api::Runtime& rt, std::shared_ptr<Store> store, ssh::Timings timings);

 private:
  enum class Noted { Yes, No };
  // The frame of every asynchronous method: the body as one task, a failure
  // noted when the method says so, then the completion.
  template <class T, class Body>
  void entry(Noted noted, Body body, api::Completion<T> done);

  asio::awaitable<Result<std::shared_ptr<Session>>> make_session(
      const std::string& id, std::shared_ptr<asker::Questions> questions,
      std::shared_ptr<SessionObserver> observer);

  api::Runtime& rt_;
  std::shared_ptr<Store> store_;
  std::mutex sessions_mutex_;
  std::map<std::string, std::weak_ptr<session::Shared>> sessions_;
  // Held for the whole of every opening, joins included: openings run one
  // at a time in the whole core, so two windows opening one connection at
  // once share one session and no two openings put questions to the user at
  // once.
  signals::AsyncLock opening_;
  std::shared_ptr<journal::Journal> journal_ = std::make_shared<journal::Journal>();
  mutable std::mutex programs_mutex_;
  std::optional<Programs> programs_;
  mutable std::mutex timings_mutex_;
  ssh::Timings timings_;
  // Lives as long as the core; never written to disk.
  std::shared_ptr<news::NewsCache> news_ = std::make_shared<news::NewsCache>();
};

}  // namespace tessaly
