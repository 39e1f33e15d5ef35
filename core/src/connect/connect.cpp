/*
 * Opens signed-in SSH connections. Connector::connect settles which connection is meant and runs
 * attempt up to ATTEMPTS times, each time with a new socket and a new ConnectContext. An attempt
 * goes from TCP to the handshake, the host key check, the secret and the sign-in, in that order,
 * so it reads and sends no secret before the host key is accepted. read_secret looks in the
 * connector's SessionSecrets, then in the store's keychain, then asks the user. When the secret
 * turns out wrong, connect has the next attempt ask for it anew, and it keeps a typed secret only
 * after a sign-in that worked.
 */
#include "connect/connect.h"

#include <algorithm>
#include <filesystem>

#include "connect/key_file.h"
#include "names/names.h"
#include "ssh/sign_in.h"
#include "ssh/tcp.h"

namespace tessaly::connect {
namespace {

using ssh::Clock;
using SecretKind = Store::SecretKind;

// connect_tcp counts in whole seconds, and never less than one.
std::chrono::seconds whole_seconds(std::chrono::milliseconds limit) {
  // Rounds up, so that a limit is not cut short: 1500 ms becomes 2 s, and zero or a negative limit
  // becomes 1 s.
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(limit));
}

// True for an imported connection that has not been used yet. Once last_used is set,
// check_known_host no longer passes on the user's known_hosts file.
bool from_first_version(const Connection& connection) {
  return connection.imported.has_value() && !connection.last_used.has_value();
}

}  // namespace

// Returns a copy made under the lock, so the caller's text stays valid when another thread
// replaces or removes the secret.
std::optional<std::string> SessionSecrets::get(SecretKind kind) const {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find(kind);
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

void SessionSecrets::put(SecretKind kind, std::string secret) {
  std::lock_guard lock(mutex_);
  secrets_[kind] = std::move(secret);
}

void SessionSecrets::remove(SecretKind kind) {
  std::lock_guard lock(mutex_);
  secrets_.erase(kind);
}

known_hosts::HostKeyLookup check_known_host(const Store& store, const Connection& connection,
                                            std::string_view algorithm,
                                            std::string_view fingerprint) {
  const std::vector<KnownHost> entries = store.keys_of(connection.host, connection.port);
  std::optional<std::filesystem::path> user_file;
  if (from_first_version(connection)) user_file = store.ssh_folder() / "known_hosts";
  return known_hosts::changed_key(entries, connection.host, connection.port, algorithm,
                                  fingerprint, user_file);
}

// Success means the attempt may go on with this key. A key found in the user's own file is stored
// without a question, a changed key fails without one, and only a new key is put to the user.
// Where the key has to be stored, the result of storing it is the result here, so an attempt also
// ends when the store fails.
asio::awaitable<Result<void>> check_host_key(ConnectContext& context, std::string algorithm,
                                             std::string fingerprint) {
  const Connection& connection = context.connection;
  const auto lookup = check_known_host(*context.store, connection, algorithm, fingerprint);
  using Lookup = known_hosts::HostKeyLookup;
  if (std::holds_alternative<Lookup::Known>(lookup.value)) co_return Result<void>{};
  if (std::holds_alternative<Lookup::KnownToUserFile>(lookup.value)) {
    co_return co_await context.store->trust_host_key(connection.host, connection.port, algorithm,
                                                     fingerprint);
  }
  if (auto* changed = std::get_if<Lookup::Changed>(&lookup.value)) {
    co_return fail(Problem::HostKeyChanged{connection.host, connection.port, algorithm,
                                           changed->fingerprint, fingerprint, changed->added});
  }
  // The other cases have returned by now. Should the lookup hold anything but New, std::get
  // throws.
  const auto& fresh = std::get<Lookup::New>(lookup.value);
  // With nobody to ask, the problem itself carries what the question would have shown, and the key
  // is not stored.
  if (!context.questions) {
    co_return fail(Problem::HostKeyUnknown{
        HostKeyQuestion{connection.host, connection.port, algorithm, fingerprint}});
  }
  asker::Question::HostKey question{connection.name,     connection.host, connection.port,
                                    algorithm,           fingerprint,     fresh.other_key_known,
                                    from_first_version(connection)};
  // The time the user takes stays out of the connect time-out.
  context.clock.start();
  auto asking = context.questions->host_key(std::move(question));
  const bool trusted = co_await std::move(asking);
  context.clock.stop();
  if (!trusted) co_return fail(Problem::HostKeyRefused{fingerprint});
  // Tells connect that losing the connection after this point deserves another attempt, since the
  // server may have hung up while the question was open. It is set before the storing, so it holds
  // even if that fails.
  context.key_trusted.exchange(true);
  co_return co_await context.store->trust_host_key(connection.host, connection.port, algorithm,
                                                   fingerprint);
}

// Gives the first secret found: held in memory, kept in the keychain, or typed by the user. Only a
// typed one comes back with `remember` set, which is how connect knows that there is something new
// to keep. A pass phrase may come back without a value, meaning that the key is to be tried
// without one.
asio::awaitable<Result<Secret>> read_secret(const SessionSecrets& secrets, const Connection& connection,
                                            bool keychain, std::shared_ptr<Store> store,
                                            std::shared_ptr<asker::Questions> questions,
                                            SecretKind kind, std::optional<SecretKind> ask_again,
                                            bool refused_before) {
  // An empty ask_again equals no kind. When it names this kind, both the held and the kept secret
  // are passed over, because the last attempt failed with what they gave.
  const bool ask_now = ask_again == kind;
  if (!ask_now) {
    if (auto held = secrets.get(kind)) co_return Secret{std::move(held), kind, std::nullopt};
    if (keychain && store) {
      auto kept = co_await store->secret(connection.id, kind);
      if (kept && *kept) co_return Secret{std::move(*kept), kind, std::nullopt};
      // Nothing kept, or a keychain that fails or is not there: a password
      // is asked.
    }
    // A key is first tried without a pass phrase when nothing holds one,
    // whether or not a keychain answered: a key that needs none signs in
    // without a question, and one that needs it fails to open and is asked
    // about then.
    if (kind == SecretKind::Passphrase) co_return Secret{std::nullopt, kind, std::nullopt};
  }
  if (!questions) co_return fail(Problem::SecretUnavailable{});
  asker::Question::Secret question{connection.name, connection.user, connection.host, kind,
                                   std::nullopt, ask_now && refused_before};
  // The question names the file without its folder: /keys/id_ed25519 is shown as id_ed25519. A
  // file name need not be valid UTF-8, hence the lossy conversion.
  if (kind == SecretKind::Passphrase) {
    if (auto* key = std::get_if<Auth::KeyFile>(&connection.auth.value)) {
      const std::string name = std::filesystem::path(key->file).filename().string();
      question.key_file = names::utf8_lossy(name);
    }
  }
  auto asking = questions->secret(std::move(question));
  auto answer = co_await std::move(asking);
  if (!answer) co_return fail(Problem::Cancelled{});
  co_return Secret{std::move(answer->value), kind, answer->remember};
}

// Only the id is held here, so connect reads the connection from the store at each call and sees
// what was saved in the meantime.
Connector::Connector(std::shared_ptr<Store> store, const ssh::Timings& timings, std::string id)
    : store_(std::move(store)),
      timings_(timings.connection()),
      id_(std::move(id)),
      reads_keychain_(true) {}

// Uses the connection as given and does not look it up again. One with an empty id leaves id_
// unset, so the keychain is neither read nor written for it.
Connector::Connector(std::shared_ptr<Store> store, const ssh::Timings& timings,
                     Connection connection)
    : store_(std::move(store)), timings_(timings.connection()), connection_(std::move(connection)) {
  if (!connection_->id.empty()) id_ = connection_->id;
  reads_keychain_ = id_.has_value();
}

std::shared_ptr<Connector> Connector::for_test(std::shared_ptr<Store> store,
                                              const ssh::Timings& timings, Connection connection,
                                              std::optional<std::string> secret) {
  // Read now, because the connection is moved into the connector further down.
  const bool key_file = std::holds_alternative<Auth::KeyFile>(connection.auth.value);
  // The kept secret is sent only where the saved connection sends it: a
  // form that names another account or another way of signing in asks.
  const std::optional<Connection> saved =
      connection.id.empty() ? std::nullopt : store->connection(connection.id);
  // Host, port, user and way of signing in must all match. Changing just the port from 22 to 2222
  // keeps the saved secret from being read, while a new display name does not matter.
  const bool same_sign_in = saved && saved->host == connection.host &&
                            saved->port == connection.port && saved->user == connection.user &&
                            saved->auth == connection.auth;
  auto connector = std::make_shared<Connector>(std::move(store), timings, std::move(connection));
  // Without an id the flow keeps whatever the user types to itself.
  connector->id_.reset();
  // Clearing id_ stops connect from writing to the keychain, but not this reading: read_secret
  // goes by connection.id, which is still in place.
  connector->reads_keychain_ = same_sign_in;
  // Put where read_secret looks first, so a secret from the form goes before the kept one. With an
  // agent it lands under Password and is not read, as attempt then asks for no secret.
  if (secret)
    connector->secrets_.put(key_file ? SecretKind::Passphrase : SecretKind::Password,
                            std::move(*secret));
  return connector;
}

// One whole try, from the socket to the signed-in connection. used_secret is filled as soon as a
// secret is found, before it is tried, because connect needs it after a failure too, to tell
// whether a pass phrase had been given.
asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> Connector::attempt(
    const Connection& connection, std::shared_ptr<ConnectContext> context,
    std::optional<SecretKind> ask_again, bool refused_before, std::optional<Secret>& used_secret) {
  auto socket = co_await ssh::connect_tcp(connection.host, connection.port,
                                          whole_seconds(timings_.connect));
  if (!socket) co_return fail(socket.error());

  ssh::ClientSettings settings;
  // Rounded up, so that 400 ms becomes 1 s and not 0.
  settings.keepalive = std::chrono::ceil<std::chrono::seconds>(timings_.keepalive);
  settings.keepalive_max = static_cast<std::uint32_t>(timings_.keepalive_max);
  settings.window = timings_.window;
  const auto deadline = Clock::now() + timings_.connect + context->clock.total();
  auto shaken = co_await ssh::Client::handshake(std::move(*socket), connection.host,
                                                connection.port, std::move(settings), deadline);
  if (!shaken) co_return fail(shaken.error());
  std::shared_ptr<ssh::Client> client = std::move(*shaken);

  const ssh::Handshake& info = client->info();
  const std::string algorithm = ssh::key_algorithm(info.host_key_type);
  // Without a fingerprint there is nothing to check the server by, so the attempt ends before any
  // secret is read.
  if (info.fingerprint.empty()) {
    co_await client->abandon();
    co_return fail(Problem::NotSsh{connection.host, connection.port, "the server showed no key"});
  }
  auto checked = co_await check_host_key(*context, algorithm, info.fingerprint);
  if (!checked) {
    co_await client->abandon();
    co_return fail(checked.error());
  }

  ssh::Credentials credentials;
  // Stays empty for an agent, which needs no secret from here.
  std::optional<SecretKind> kind;
  if (std::holds_alternative<Auth::Password>(connection.auth.value)) kind = SecretKind::Password;
  if (std::holds_alternative<Auth::KeyFile>(connection.auth.value)) kind = SecretKind::Passphrase;
  if (kind) {
    // ask_again is passed on only when it names the secret that this connection uses.
    auto secret =
        co_await read_secret(secrets_, connection, reads_keychain_, store_, context->questions,
                             *kind, ask_again == kind ? ask_again : std::nullopt, refused_before);
    if (!secret) {
      co_await client->disconnect();
      co_return fail(secret.error());
    }
    used_secret = *secret;
    if (*kind == SecretKind::Password) {
      credentials.value = ssh::Credentials::Password{secret->value.value_or("")};
    } else {
      const auto& key_file = std::get<Auth::KeyFile>(connection.auth.value);
      // The pass phrase may be absent. A key that needs one then fails to open, and connect
      // answers KeyPassphrase by having it asked for in the next attempt.
      auto key = co_await load_key_file(key_file.file, secret->value);
      if (!key) {
        co_await client->abandon();
        co_return fail(key.error());
      }
      credentials.value = ssh::Credentials::Key{std::move(*key)};
    }
  } else {
    credentials.value = ssh::Credentials::Agent{};
  }

  // The limit counts from here, so the time spent on the questions above does not use it up.
  auto signed_in = co_await ssh::sign_in(client, connection.user, std::move(credentials),
                                         context->questions, Clock::now() + timings_.connect);
  if (!signed_in) {
    co_await client->abandon();
    co_return fail(signed_in.error());
  }

  // The software name is the server's own text. The copy to be shown is made valid UTF-8, while
  // quirks_of gets it as it was sent.
  ssh::ServerInfo server{names::utf8_lossy(info.software),
                         info.kex,
                         info.cipher,
                         info.mac,
                         algorithm,
                         info.fingerprint,
                         ssh::quirks_of(info.software)};
  co_return std::make_shared<ssh::SshConnection>(std::move(client), std::move(server), *signed_in,
                                                 timings_);
}

asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> Connector::connect(
    std::shared_ptr<asker::Questions> questions) {
  Connection connection;
  if (connection_) {
    connection = *connection_;
  } else {
    auto stored = store_->connection(id_.value_or(""));
    if (!stored) co_return fail(Problem::ConnectionUnknown{id_.value_or("")});
    connection = std::move(*stored);
  }

  std::optional<SecretKind> ask_again;
  bool refused_before = false;
  for (int number = 0; number < ATTEMPTS; ++number) {
    // A new context per attempt also means that key_trusted starts over: a lost connection is
    // tried again only if the user accepted the key during that same attempt.
    auto context = std::make_shared<ConnectContext>();
    context->connection = connection;
    context->store = store_;
    context->questions = questions;
    std::optional<Secret> used;
    auto outcome = co_await attempt(connection, context, ask_again, refused_before, used);
    if (outcome) {
      // A secret the user typed is kept: in the keychain when asked to and
      // the connection is saved, else for the connector's life.
      if (used && used->value && used->remember) {
        // `kept` stays false when the user declined, when there is no id, or when the keychain
        // failed. In each of these cases the secret is held in memory, so a later connect need not
        // ask.
        bool kept = false;
        if (*used->remember && id_) {
          auto stored = co_await store_->set_secret(*id_, used->kind, *used->value);
          kept = stored.has_value();
        }
        if (!kept) secrets_.put(used->kind, *used->value);
      }
      co_return outcome;
    }
    const Problem problem = outcome.error();
    // Each retry below rests on the user, through a secret typed anew or a key just accepted.
    // Without questions the first failure is therefore final.
    if (number + 1 >= ATTEMPTS || !questions) co_return fail(problem);

    if (auto* login = problem.as<Problem::LoginRefused>()) {
      const bool by_password =
          login->by == SignedInBy::Password || login->by == SignedInBy::KeyboardInteractive;
      // ask_again is still empty only before the first retry for a secret, so a second refusal
      // ends the call. A refusal in a sign-in that asked for a code is final at once.
      if (by_password && !login->code_asked && !ask_again &&
          std::holds_alternative<Auth::Password>(connection.auth.value)) {
        // The next attempt would pass over the held password anyway. Removing it matters for later
        // calls, which would otherwise send the refused one again if the user cancels now.
        secrets_.remove(SecretKind::Password);
        ask_again = SecretKind::Password;
        refused_before = true;
        continue;
      }
    } else if (problem.is<Problem::KeyPassphrase>() && !ask_again) {
      secrets_.remove(SecretKind::Passphrase);
      ask_again = SecretKind::Passphrase;
      // False when the key was tried without a pass phrase, so the first question does not claim
      // that one was refused. It is true when a held or kept one failed to open the key.
      refused_before = used && used->value.has_value();
      continue;
    } else if (problem.connection_gone() &&
               context->key_trusted.load()) {
      // ask_again and refused_before carry over, so a secret due to be asked for is still asked
      // for.
      continue;
    }
    // Also reached from a LoginRefused whose inner test failed.
    co_return fail(problem);
  }
  co_return fail(Problem::ConnectionUnknown{id_.value_or("")});  // not reached
}

}  // namespace tessaly::connect
