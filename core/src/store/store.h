// The store: the app folder under its lock, and the five files the core
// keeps there (connections, known host keys, settings, news and usage).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "platform/platform.h"
#include "problem/problem.h"
#include "ssh/secret_kind.h"
#include "store/connection.h"
#include "store/connections_json.h"
#include "store/known_hosts.h"
#include "store/news_usage.h"
#include "store/pwd_form.h"
#include "store/settings.h"
#include "store/store_file.h"

namespace tessaly {

class Store {
 public:
  static constexpr const char* LOCK_FILE = "core.lock";
  static constexpr const char* CONNECTIONS_FILE = "connections.json";
  static constexpr const char* KNOWN_HOSTS_FILE = "known_hosts.json";
  static constexpr const char* SETTINGS_FILE = "settings.json";
  static constexpr const char* NEWS_FILE = "news.json";
  static constexpr const char* USAGE_FILE = "usage.json";
  // The app folder's own folders: the app's key copies, the edits' working
  // copies, the preview copies of a run, the copies of files a
  // synchronisation replaced. Private to the user, as the app folder is.
  static constexpr const char* KEYS_FOLDER = "keys";
  static constexpr const char* EDITING_FOLDER = "editing";
  static constexpr const char* PREVIEW_FOLDER = "preview";
  static constexpr const char* REPLACED_FOLDER = "replaced";

  // Makes the app folder, takes its lock (DataInUse when another process
  // holds it), reads the five files and tidies older connections. A damaged,
  // unreadable or newer file never stops the opening: it is in found(). The
  // app folder and its own folders are made private to the user, also when
  // an earlier version left them open to others.
  static asio::awaitable<Result<std::shared_ptr<Store>>> open(
      api::Runtime& rt, std::filesystem::path app_folder, std::filesystem::path downloads,
      std::filesystem::path ssh_folder, std::shared_ptr<platform::Platform> platform);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Copies, taken under each file's value lock, in stored order.
  std::vector<Connection> connections() const { return connections_.value(); }
  std::optional<Connection> connection(std::string_view id) const;
  std::vector<KnownHost> known_hosts() const { return known_hosts_.value(); }
  Settings settings() const { return settings_.value(); }
  // The last post the user was shown.
  std::optional<std::string> news_last_seen() const { return news_.value().last_seen; }
  std::optional<std::string> usage_id() const { return usage_.value().id; }

  // What was wrong with the files at opening, in the order they were read.
  const std::vector<Problem>& found() const { return found_; }
  const std::filesystem::path& app_folder() const { return app_folder_; }
  const std::filesystem::path& downloads() const { return downloads_; }
  const std::filesystem::path& ssh_folder() const { return ssh_folder_; }
  const std::shared_ptr<platform::Platform>& platform() const { return platform_; }
  api::Runtime& runtime() const { return rt_; }

  // Known host keys.
  std::vector<KnownHost> keys_of(std::string_view host, std::uint16_t port) const;
  asio::awaitable<Result<void>> trust_host_key(std::string host, std::uint16_t port,
                                               std::string algorithm, std::string fingerprint);
  asio::awaitable<Result<void>> forget_host(std::string host, std::uint16_t port);

  // Settings: the record normalised, written, then made current.
  asio::awaitable<Result<void>> save_settings(Settings settings);
  // One write of settings.json with the change applied to a copy of the
  // kept settings, inside the file's writing turn, so that no other save
  // lands between the reading and the writing; the copy is normalised as a
  // save normalises it.
  template <class Change>
  asio::awaitable<Result<void>> change_settings(Change change);

  // News and usage memories.
  asio::awaitable<Result<void>> set_news_seen(std::string address);
  asio::awaitable<Result<void>> set_usage_id(std::string id);

  // The files, for the operations that change them.
  store::StoreFile<std::vector<Connection>>& connections_file() { return connections_; }
  store::StoreFile<std::vector<KnownHost>>& known_hosts_file() { return known_hosts_; }
  store::StoreFile<Settings>& settings_file() { return settings_; }
  store::StoreFile<NewsMemory>& news_file() { return news_; }
  store::StoreFile<UsageMemory>& usage_file() { return usage_; }

  // Connections. Every change is one write of connections.json.
  // The tidied record, or ConnectionInvalid naming the first field at fault.
  Result<Connection> prepare_connection(const Connection& connection) const;
  // A record given with an empty id is new: it gets an id and none of the
  // fields the core keeps. Gives the record as stored.
  asio::awaitable<Result<Connection>> save_connection(Connection connection);
  // Notes that the connection was used now, and the folder its window
  // showed last when one is given.
  asio::awaitable<Result<void>> update_connection(std::string id, std::optional<Bytes> folder);
  // Moves the connection's stored server paths from the pwd form of the home
  // to its real form in one write: the record as written, or none when no
  // path needed it.
  asio::awaitable<Result<std::optional<Connection>>> rebase_connection(std::string id,
                                                                      PwdForm form);
  // Brings the connection's web domain folders up to date; failures dropped.
  asio::awaitable<void> note_domains(std::string id, std::vector<Bytes> met,
                                     std::vector<Bytes> lost);
  // A copy under a new id and a free name, with the source's secrets.
  asio::awaitable<Result<Connection>> duplicate_connection(std::string id);
  // Removes the connection, its secrets and the app's own copy of its key
  // when no other connection uses that copy.
  asio::awaitable<Result<void>> remove_connection(std::string id);

  // Secrets in the platform's keychain, under "<id>.password" and
  // "<id>.passphrase".
  using SecretKind = asker::SecretKind;
  static std::string account_of(std::string_view id, SecretKind kind);
  asio::awaitable<Result<std::optional<std::string>>> secret(std::string id, SecretKind kind);
  // Keeps (or with none removes) the secret, then notes in the connection
  // whether a secret is kept.
  asio::awaitable<Result<void>> set_secret(std::string id, SecretKind kind,
                                           std::optional<std::string> secret);

  // One write of connections.json with the change applied to a copy of the
  // list: the way every change of the connections goes.
  template <class Change>
  asio::awaitable<Result<void>> change_connections(Change change);

 private:
  struct Files;
  Store(api::Runtime& rt, Files files, std::filesystem::path app_folder,
        std::filesystem::path downloads, std::filesystem::path ssh_folder,
        std::vector<Problem> found, std::shared_ptr<platform::Platform> platform, int lock_fd);

  api::Runtime& rt_;
  store::StoreFile<std::vector<Connection>> connections_;
  store::StoreFile<std::vector<KnownHost>> known_hosts_;
  store::StoreFile<Settings> settings_;
  store::StoreFile<NewsMemory> news_;
  store::StoreFile<UsageMemory> usage_;
  const std::filesystem::path app_folder_;
  const std::filesystem::path downloads_;
  const std::filesystem::path ssh_folder_;
  const std::vector<Problem> found_;
  const std::shared_ptr<platform::Platform> platform_;
  const int lock_fd_;
};

namespace store {

// Seconds since 1970 now; 0 before 1970.
std::int64_t now_seconds();

// A connection for the form to fill: nothing set, show_hidden as the settings
// say for new connections.
Connection new_connection(const Store& store);
// Every field that cannot be saved as it stands, in the form's order, with
// NameTaken first when another connection bears the name.
std::vector<ConnectionField> validate_connection(const Store& store, const Connection& connection);
// Whether path is a file right inside "<app>/keys", the app's own folder
// of keys.
bool is_key_copy(const std::filesystem::path& app_folder, const std::filesystem::path& path);
// Whether the connection signs in with the copy of a key that an import
// wrote: "<app>/keys/<id>", named after the connection it was made for,
// which may since be gone while a duplicate of it signs in with the copy.
// The keys folder also holds keys the app made for the user, which are the
// user's to keep.
bool signs_in_with_import_copy(const std::filesystem::path& app_folder,
                               const Connection& connection);

// The order of the connections list: names by folded key, by marked form
// (both in natural order), by bytes; then ids by bytes. Stable.
std::vector<Connection> sorted_by_name(std::vector<Connection> list);

// The tidying at opening: points left in an import record become the
// connection's own, bookmarks lose their trailing "/" and repeats. True when
// something changed.
bool tidy_connections(std::vector<Connection>& list);
bool needs_tidying(const std::vector<Connection>& list);

}  // namespace store

template <class Change>
asio::awaitable<Result<void>> Store::change_settings(Change change) {
  auto changed = [change = std::move(change)](Settings& settings) mutable -> Result<void> {
    Result<void> outcome = change(settings);
    if (outcome) settings = settings.normalized();
    return outcome;
  };
  auto writer = [](const Settings& settings) {
    return settings_json::write(settings, store::FORMAT);
  };
  co_return co_await store::write_file(rt_, settings_, std::move(changed), std::move(writer));
}

template <class Change>
asio::awaitable<Result<void>> Store::change_connections(Change change) {
  auto writer = [](const std::vector<Connection>& list) {
    return connections_json::write(list, store::FORMAT);
  };
  co_return co_await store::write_file(rt_, connections_, std::move(change), std::move(writer));
}

}  // namespace tessaly
