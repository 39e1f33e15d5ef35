#include "models/live_core.h"

#include "models/bundle.h"
#include "models/main_thread.h"

namespace tessaly::app {
namespace {

// The core answers on one of its threads; the answer is read on the main
// thread, in the form `convert` gives it.
template <class T, class Convert>
api::Completion<T> onMain(Convert convert) {
  return [convert = std::move(convert)](api::Outcome<T> outcome) mutable {
    postToMain([convert = std::move(convert), outcome = std::move(outcome)]() mutable {
      convert(fromOutcome<T>(std::move(outcome)));
    });
  };
}

ProblemContext recordContext(const Connection& connection) {
  return {connection.name, connection.host, connection.port, connection.user, false, nullptr};
}

SSHKeyFile keyFileOf(const UserKey& key) {
  return {key.file, key.name, key.algorithm, key.fingerprint, key.needs_passphrase};
}

}  // namespace

ConnectionFailure connectionFailureFromError(const Failure& error, const ProblemContext& context) {
  if (auto problem = std::get_if<Problem>(&error.value)) {
    if (auto invalid = problem->as<Problem::ConnectionInvalid>()) {
      return {issueOfField(invalid->field)};
    }
  }
  return {problemTextFromError(error, context)};
}

ProblemText problemTextFromError(const Failure& error, const ProblemContext& context) {
  return {problemFromError(error, context).text()};
}

Connection LiveCore::coreConnection(const ConnectionRecord& record) const {
  std::optional<Connection> base;
  if (!record.id.empty()) base = core_->connection(record.id);
  return applying(base ? *base : core_->new_connection(), record);
}

std::vector<ConnectionRecord> LiveCore::recentConnections(const std::string& search) {
  std::vector<ConnectionRecord> out;
  for (const auto& connection : core_->recent_connections(search)) {
    out.push_back(ConnectionRecord::fromCore(connection));
  }
  return out;
}

std::optional<ConnectionRecord> LiveCore::connection(const std::string& id) {
  auto found = core_->connection(id);
  if (!found) return std::nullopt;
  return ConnectionRecord::fromCore(*found);
}

ConnectionRecord LiveCore::newConnection() {
  return ConnectionRecord::fromCore(core_->new_connection());
}

ConnectionAddressGuess LiveCore::parseAddress(const std::string& text) {
  return ConnectionAddressGuess::fromCore(core_->parse_address(text));
}

std::string LiveCore::address(const ConnectionRecord& record) {
  return connection_address(coreConnection(record));
}

std::string LiveCore::sshURL(const ConnectionRecord& record) { return "ssh://" + address(record); }

std::vector<ConnectionFieldIssue> LiveCore::validate(const ConnectionRecord& record) {
  std::vector<ConnectionFieldIssue> issues;
  for (ConnectionField field : core_->validate_connection(coreConnection(record))) {
    issues.push_back(issueOfField(field));
  }
  return issues;
}

void LiveCore::save(ConnectionRecord record,
                    Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  Connection connection = coreConnection(record);
  ProblemContext context = recordContext(connection);
  core_->save_connection(std::move(connection), onMain<Connection>([done, context](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), context)));
    done(ConnectionRecord::fromCore(*result));
  }));
}

void LiveCore::duplicate(std::string id,
                         Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  core_->duplicate_connection(std::move(id), onMain<Connection>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done(ConnectionRecord::fromCore(*result));
  }));
}

void LiveCore::remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) {
  core_->remove_connection(std::move(id), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done({});
  }));
}

void LiveCore::setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                         Reply<tl::expected<void, ConnectionFailure>> done) {
  auto kind = passphrase ? Core::SecretKind::Passphrase : Core::SecretKind::Password;
  core_->set_secret(std::move(id), kind, std::move(secret), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done({});
  }));
}

void LiveCore::userKeys(Reply<std::vector<SSHKeyFile>> done) {
  core_->user_keys(onMain<std::vector<UserKey>>([done](auto result) {
    std::vector<SSHKeyFile> keys;
    if (result) {
      for (const auto& key : *result) keys.push_back(keyFileOf(key));
    }
    done(std::move(keys));
  }));
}

void LiveCore::readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) {
  core_->read_key(std::move(path), onMain<UserKey>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done(keyFileOf(*result));
  }));
}

std::vector<ServerKeyRecord> LiveCore::knownHosts(const std::string& host, std::uint16_t port) {
  std::vector<ServerKeyRecord> out;
  for (const auto& known : core_->known_hosts()) {
    if (known.host == host && known.port == port) out.push_back(ServerKeyRecord::fromCore(known));
  }
  return out;
}

void LiveCore::forgetHost(std::string host, std::uint16_t port,
                          Reply<tl::expected<void, ProblemText>> done) {
  core_->forget_host(std::move(host), port, onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done({});
  }));
}

AppPreferences LiveCore::preferences() { return AppPreferences::fromCore(core_->settings()); }

void LiveCore::setPreferences(AppPreferences preferences,
                              Reply<tl::expected<void, ProblemText>> done) {
  core_->set_settings(applying(core_->settings(), preferences), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done({});
  }));
}

std::optional<std::string> LiveCore::editorFor(const std::string& name) {
  EditorChoice choice = core_->editor_for(name);
  if (auto app = std::get_if<EditorChoice::App>(&choice.value)) return app->path;
  return std::nullopt;
}

std::vector<ServerKeyRecord> LiveCore::knownHosts() {
  std::vector<ServerKeyRecord> out;
  for (const auto& known : core_->known_hosts()) out.push_back(ServerKeyRecord::fromCore(known));
  return out;
}

void LiveCore::news(Reply<NewsDigest> done) {
  // The core's news reading comes with the news popover; without a news
  // source nothing is asked at all.
  postToMain([done] { done(NewsDigest::empty()); });
}

void LiveCore::markSeen(std::function<void()> done) { postToMain(std::move(done)); }

}  // namespace tessaly::app
