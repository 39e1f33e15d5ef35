// The connect flow: one connection record becomes one signed-in SSH
// connection. It strings together TCP, the handshake, the host key decision,
// the secret and the sign-in, and owns what lies between them: which failures
// it tries again by itself, when a secret is asked again, and where a typed
// secret is kept afterwards.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "problem/problem.h"
#include "ssh/asker.h"
#include "ssh/connection.h"
#include "connect/host_key_check.h"
#include "ssh/host_keys.h"
#include "ssh/settings.h"
#include "store/connection.h"
#include "store/store.h"

namespace tessaly::connect {

// Attempts of one flow: a refused secret is asked again once; a connection
// lost while the user trusted a new key is tried again.
inline constexpr int ATTEMPTS = 3;

// Secrets used during the life of a connector that are not (or could not be)
// kept in the keychain. Never written anywhere; any thread.
class SessionSecrets {
 public:
  std::optional<std::string> get(Store::SecretKind kind) const;
  void put(Store::SecretKind kind, std::string secret);
  void remove(Store::SecretKind kind);

 private:
  mutable std::mutex mutex_;
  std::map<Store::SecretKind, std::string> secrets_;
};

// The shared state of one connection attempt.
struct ConnectContext {
  Connection connection;
  std::shared_ptr<Store> store;
  std::shared_ptr<asker::Questions> questions;  // null: nobody can be asked
  // Set when the user trusted a new server key during this attempt.
  std::atomic<bool> key_trusted{false};
  ssh::QuestionClock clock;
};

// What the keys trusted before say of the key the server presents. The
// user's ~/.ssh/known_hosts is asked only for a connection imported from the
// older version that was never used.
known_hosts::HostKeyLookup check_known_host(const Store& store, const Connection& connection,
                                            std::string_view algorithm,
                                            std::string_view fingerprint);

// Passes a known key, remembers one the user's own file vouches for, asks
// about a new one (HostKeyUnknown when nobody can be asked, HostKeyRefused
// when the user declines) and refuses a changed one without asking
// (HostKeyChanged).
asio::awaitable<Result<void>> check_host_key(ConnectContext& context, std::string algorithm,
                                             std::string fingerprint);

// The secret a sign-in uses.
struct Secret {
  std::optional<std::string> value;  // none: a pass phrase nothing holds yet
  Store::SecretKind kind = Store::SecretKind::Password;
  std::optional<bool> remember;  // the user's choice, when the user typed it
};

// Where the secret of `kind` comes from: a question when ask_again names this
// kind; else the session's secrets, else the keychain for a saved connection
// (`keychain` true), else a question. SecretUnavailable when it must be asked
// and nobody can be; Cancelled when the question is declined.
asio::awaitable<Result<Secret>> read_secret(const SessionSecrets& secrets, const Connection& connection,
                                            bool keychain, std::shared_ptr<Store> store,
                                            std::shared_ptr<asker::Questions> questions,
                                            Store::SecretKind kind,
                                            std::optional<Store::SecretKind> ask_again,
                                            bool refused_before);

// What a server session or a test connects with; made once, used for every
// attempt of its owner.
class Connector {
 public:
  // A server session: the record is read by id at each connect, so that a
  // reconnection uses what was saved meanwhile.
  Connector(std::shared_ptr<Store> store, const ssh::Timings& timings, std::string id);
  // A test or a key installation: the record as the user edits it, saved
  // (with its id) or not.
  Connector(std::shared_ptr<Store> store, const ssh::Timings& timings, Connection connection);
  // A connection test or a key installation from the connection editor:
  // the record as given, and the secret typed in the form, when there is
  // one, as the key's pass phrase for a key file, else as the password.
  // Without one, a saved record that still signs in to the same account in
  // the same way reads the secret its connection keeps; nothing typed is
  // ever written to the keychain.
  static std::shared_ptr<Connector> for_test(std::shared_ptr<Store> store,
                                             const ssh::Timings& timings, Connection connection,
                                             std::optional<std::string> secret);

  // The flow. `questions` null when nobody can be asked.
  asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> connect(
      std::shared_ptr<asker::Questions> questions);

  SessionSecrets& session_secrets() { return secrets_; }
  const std::optional<std::string>& id() const { return id_; }
  const ssh::ConnectionTimings& timings() const { return timings_; }

 private:
  struct Attempt;
  asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> attempt(
      const Connection& connection, std::shared_ptr<ConnectContext> context,
      std::optional<Store::SecretKind> ask_again, bool refused_before,
      std::optional<Secret>& used_secret);

  std::shared_ptr<Store> store_;
  ssh::ConnectionTimings timings_;
  std::optional<Connection> connection_;
  std::optional<std::string> id_;
  // The keychain is read for the record's id (which a test's connector
  // reads but never writes to).
  bool reads_keychain_ = false;
  SessionSecrets secrets_;
};

}  // namespace tessaly::connect
