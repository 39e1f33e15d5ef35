// The store's changes of connections and their secrets.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "store/connection_checks.h"
#include "store/connection_rules.h"
#include "store/store.h"
#include "uuid/uuid.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

Connection* find(std::vector<Connection>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// The keychain is reached from the blocking pool: it may wait on the user.
// Whatever goes wrong there, the caller only learns that the secret could not
// be had; the system's words are not passed on.
template <class F, class R = std::invoke_result_t<F>, class V = typename R::value_type>
asio::awaitable<Result<V>> keychain(api::Runtime& rt, F call) {
  std::optional<R> answer;
  try {
    answer.emplace(co_await api::on_blocking_pool(rt, std::move(call)));
  } catch (...) {
  }
  if (!answer || !*answer) co_return fail(Problem::SecretUnavailable{});
  if constexpr (std::is_void_v<V>) {
    co_return Result<void>{};
  } else {
    co_return std::move(**answer);
  }
}

}  // namespace

Result<Connection> Store::prepare_connection(const Connection& connection) const {
  auto invalid = invalid_fields(connection);
  if (!invalid.empty()) return fail(Problem::ConnectionInvalid{invalid.front()});
  return connections::tidied(connection);
}

asio::awaitable<Result<Connection>> Store::save_connection(Connection given) {
  auto prepared = prepare_connection(given);
  if (!prepared) co_return fail(prepared.error());
  Connection record = std::move(*prepared);
  auto change = [&record](std::vector<Connection>& list) -> Result<void> {
    if (connections::name_taken(list, record.name, record.id))
      return fail(Problem::ConnectionInvalid{ConnectionField::NameTaken});
    if (record.id.empty()) {
      record.id = uuid::new_id();
      record.sync_points.clear();
      record.domain_folders.clear();
      record.confirmed_sites.clear();
      record.secret_kept = false;
      list.push_back(record);
      return {};
    }
    Connection* stored = find(list, record.id);
    if (!stored) return fail(Problem::ConnectionUnknown{record.id});
    // What the core keeps is never changed by a save of the record.
    record.last_used = stored->last_used;
    record.last_folder = stored->last_folder;
    record.domain_folders = stored->domain_folders;
    record.confirmed_sites = stored->confirmed_sites;
    record.sync_points = stored->sync_points;
    record.secret_kept = stored->secret_kept;
    *stored = record;
    return {};
  };
  auto written = co_await change_connections(std::move(change));
  if (!written) co_return fail(written.error());
  co_return record;
}

asio::awaitable<Result<void>> Store::update_connection(std::string id,
                                                       std::optional<Bytes> folder) {
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    Connection* stored = find(list, id);
    if (!stored) return fail(Problem::ConnectionUnknown{id});
    stored->last_used = store::now_seconds();
    if (folder) stored->last_folder = *folder;
    return {};
  };
  co_return co_await change_connections(std::move(change));
}

asio::awaitable<Result<std::optional<Connection>>> Store::rebase_connection(std::string id,
                                                                           PwdForm form) {
  auto current = connection(id);
  if (!current) co_return fail(Problem::ConnectionUnknown{id});
  if (!connections::real_paths(*current, form)) co_return std::optional<Connection>();
  std::optional<Connection> written;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    Connection* stored = find(list, id);
    if (!stored) return fail(Problem::ConnectionUnknown{id});
    connections::real_paths(*stored, form);
    written = *stored;
    return {};
  };
  auto outcome = co_await change_connections(std::move(change));
  if (!outcome) co_return fail(outcome.error());
  co_return written;
}

asio::awaitable<void> Store::note_domains(std::string id, std::vector<Bytes> met,
                                          std::vector<Bytes> lost) {
  auto current = connection(id);
  if (!current) co_return;
  if (!connections::update_domain_folders(*current, met, lost)) co_return;
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    if (Connection* stored = find(list, id)) connections::update_domain_folders(*stored, met, lost);
    return {};
  };
  (void)co_await change_connections(std::move(change));
}

std::string Store::account_of(std::string_view id, SecretKind kind) {
  return std::string(id) + (kind == SecretKind::Password ? ".password" : ".passphrase");
}

asio::awaitable<Result<std::optional<std::string>>> Store::secret(std::string id, SecretKind kind) {
  auto read = [platform = platform_, account = account_of(id, kind)] {
    return platform->secret(account);
  };
  co_return co_await keychain(rt_, std::move(read));
}

asio::awaitable<Result<void>> Store::set_secret(std::string id, SecretKind kind,
                                                std::optional<std::string> secret) {
  if (!connection(id)) co_return fail(Problem::ConnectionUnknown{id});
  bool kept = secret.has_value();
  auto write = [platform = platform_, account = account_of(id, kind), secret = std::move(secret)] {
    return platform->set_secret(account, secret);
  };
  auto stored = co_await keychain(rt_, std::move(write));
  if (!stored) co_return fail(stored.error());
  auto change = [&](std::vector<Connection>& list) -> Result<void> {
    if (Connection* c = find(list, id)) c->secret_kept = kept;
    return {};
  };
  co_return co_await change_connections(std::move(change));
}

asio::awaitable<Result<Connection>> Store::duplicate_connection(std::string id) {
  auto source = connection(id);
  if (!source) co_return fail(Problem::ConnectionUnknown{id});
  Connection copy = *source;
  copy.id = uuid::new_id();
  copy.sync_points.clear();
  copy.last_folder.reset();
  copy.last_used.reset();
  copy.imported.reset();
  // The copy says it keeps a secret only once one was really stored for it.
  copy.secret_kept = false;
  auto add = [&copy, &source](std::vector<Connection>& list) -> Result<void> {
    copy.name = connections::available_name(list, source->name, copy.id);
    list.push_back(copy);
    return {};
  };
  auto written = co_await change_connections(std::move(add));
  if (!written) co_return fail(written.error());

  bool any_kept = false;
  for (SecretKind kind : {SecretKind::Password, SecretKind::Passphrase}) {
    auto value = co_await secret(id, kind);
    if (!value || !*value) continue;
    auto write = [platform = platform_, account = account_of(copy.id, kind), v = **value] {
      return platform->set_secret(account, v);
    };
    if (co_await keychain(rt_, std::move(write))) any_kept = true;
  }
  if (any_kept) {
    auto mark = [&copy](std::vector<Connection>& list) -> Result<void> {
      if (Connection* c = find(list, copy.id)) c->secret_kept = true;
      return {};
    };
    if (co_await change_connections(std::move(mark))) copy.secret_kept = true;
  }
  co_return copy;
}

asio::awaitable<Result<void>> Store::remove_connection(std::string id) {
  std::optional<Connection> removed;
  auto take_out = [&](std::vector<Connection>& list) -> Result<void> {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.id == id; });
    if (it == list.end()) return fail(Problem::ConnectionUnknown{id});
    removed = std::move(*it);
    list.erase(it);
    return {};
  };
  auto written = co_await change_connections(std::move(take_out));
  if (!written) co_return written;

  for (SecretKind kind : {SecretKind::Password, SecretKind::Passphrase}) {
    auto erase = [platform = platform_, account = account_of(id, kind)] {
      return platform->set_secret(account, std::nullopt);
    };
    (void)co_await keychain(rt_, std::move(erase));
  }

  // Only a copy an import made goes, with the last connection that signs in
  // with it: a key the app made, in the keys folder or the user's SSH
  // folder, is the user's.
  if (!store::signs_in_with_import_copy(app_folder_, *removed)) co_return Result<void>{};
  const auto* key = std::get_if<Auth::KeyFile>(&removed->auth.value);
  auto rest = connections();
  bool still_used = std::any_of(rest.begin(), rest.end(),
                                [&](const Connection& c) { return c.auth == removed->auth; });
  if (still_used) co_return Result<void>{};
  // Unlinked inside the keys folder opened without following links, so
  // neither a linked keys folder nor a linked key leads outside it.
  auto unlink_copy = [folder = app_folder_ / "keys", name = fs::path(key->file).filename()] {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    bool gone = ::unlinkat(dir, name.c_str(), 0) == 0;
    ::close(dir);
    return gone;
  };
  try {
    (void)co_await api::on_blocking_pool(rt_, std::move(unlink_copy));
  } catch (...) {
  }
  co_return Result<void>{};
}

namespace store {

Connection new_connection(const Store& store) {
  Connection c;
  c.show_hidden = store.settings().show_hidden;
  return c;
}

std::vector<ConnectionField> validate_connection(const Store& store, const Connection& connection) {
  auto fields = invalid_fields(connection);
  if (std::find(fields.begin(), fields.end(), ConnectionField::Name) != fields.end()) return fields;
  if (connections::name_taken(store.connections(), connection.name, connection.id))
    fields.insert(fields.begin(), ConnectionField::NameTaken);
  return fields;
}

bool is_key_copy(const fs::path& app_folder, const fs::path& path) {
  // Only an absolute path of plain names, right inside the keys folder: a
  // ".." could otherwise reach the user's own keys through a path that
  // merely begins with the keys folder.
  if (!path.is_absolute() || !path.has_filename()) return false;
  for (const auto& part : path) {
    if (part == ".." || part == ".") return false;
  }
  auto folder = (app_folder / "keys").lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  return path.parent_path().lexically_normal() == folder;
}

bool signs_in_with_import_copy(const fs::path& app_folder, const Connection& connection) {
  const auto* key = std::get_if<Auth::KeyFile>(&connection.auth.value);
  if (!key || !is_key_copy(app_folder, key->file)) return false;
  // An import names its copy after the id of the connection it makes;
  // nothing else gives a file a name of that form.
  return uuid::is_id(fs::path(key->file).filename().string());
}

}  // namespace store
}  // namespace tessaly
