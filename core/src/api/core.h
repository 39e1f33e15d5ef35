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

#include "runtime/runtime.h"
#include "api/session.h"
#include "session/session_observer.h"
#include "journal/journal.h"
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

class Core : public std::enable_shared_from_this<Core> {
 public:
  using SecretKind = Store::SecretKind;

  // Opens the store on the app folder; DataInUse when another process holds
  // it. `timings` are the core's fixed values; tests give shorter ones.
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
  std::optional<Connection> connection(std::string_view id) const;
  // The connections whose name, host or user matches the search, the last
  // opened first.
  std::vector<Connection> recent_connections(std::string_view search) const;
  std::vector<KnownHost> known_hosts() const { return store_->known_hosts(); }
  // What the user pasted in the server field, read as an address.
  AddressGuess parse_address(std::string_view text) const;
  // Every field of the connection that keeps it from being saved, in the
  // form's order, NameTaken first when another connection bears its name.
  std::vector<ConnectionField> validate_connection(const Connection& connection) const;

  // Every asynchronous method runs as one task on the core's runtime and
  // completes once, on a core thread; a failure is noted in the journal
  // first, except where a method says otherwise.
  // The connection as saved (texts trimmed, a new one with its id); the
  // windows of its open session hear connection_changed with it.
  void save_connection(Connection connection, api::Completion<Connection> done);
  // A copy under a new id and the first free numbered name, with its secrets.
  void duplicate_connection(std::string id, api::Completion<Connection> done);
  // The connection and its secrets.
  void remove_connection(std::string id, api::Completion<void> done);
  // Every key trusted for the host and port: the next connection asks again.
  void forget_host(std::string host, std::uint16_t port, api::Completion<void> done);
  void set_settings(Settings settings, api::Completion<void> done);
  // The key in the file the user chose. Not noted.
  void read_key(std::string file, api::Completion<UserKey> done);
  // The private keys of the user's ".ssh" folder, by name. Never fails.
  void user_keys(api::Completion<std::vector<UserKey>> done);
  // Keeps the secret in the keychain (none removes it) and notes in the
  // stored connection whether one is kept.
  void set_secret(std::string id, SecretKind kind, std::optional<std::string> secret,
                  api::Completion<void> done);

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
  // A file in the SSH folder free for a new key.
  std::string free_key_file() const;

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
  std::shared_ptr<signals::AsyncLock> opening_lock_of(const std::string& id);

  api::Runtime& rt_;
  std::shared_ptr<Store> store_;
  std::mutex sessions_mutex_;
  std::map<std::string, std::weak_ptr<session::Shared>> sessions_;
  // Openings of one connection run one at a time, so that two windows
  // opening it at once share one session; openings of other connections
  // never wait for it (a question to the user may take long).
  std::map<std::string, std::shared_ptr<signals::AsyncLock>> openings_;
  std::shared_ptr<journal::Journal> journal_ = std::make_shared<journal::Journal>();
  mutable std::mutex programs_mutex_;
  std::optional<Programs> programs_;
  mutable std::mutex timings_mutex_;
  ssh::Timings timings_;
};

}  // namespace tessaly
