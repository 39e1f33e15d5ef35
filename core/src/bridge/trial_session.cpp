// The trial session and the trial calls: each one task on the core's
// runtime, its problem handed over as display text only.
#include <chrono>
#include <type_traits>
#include <utility>

#include "bridge/one_file.h"
#include "bridge/trial.h"
#include "names/names.h"
#include "sftp/sftp.h"
#include "ssh/ssh.h"

namespace tessaly {
namespace {

using ssh::Clock;

// The interface call of a body whose Result becomes a TrialResult.
template <class T, class Body>
void trial_call(Body body, TrialCompletion<T> done) {
  api::Completion<T> converted = [done = std::move(done)](api::Outcome<T> outcome) {
    if (!outcome) return done(tl::unexpected(outcome.error()));
    if (!*outcome) return done(TrialResult<T>(tl::unexpected(TrialError{outcome->error().fmt()})));
    if constexpr (std::is_void_v<T>) {
      done(TrialResult<void>{});
    } else {
      done(TrialResult<T>(std::move(**outcome)));
    }
  };
  api::call<T>(std::move(body), std::move(converted));
}

std::chrono::seconds whole_seconds(std::chrono::milliseconds limit) {
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(limit));
}

}  // namespace

TrialSession::TrialSession(std::shared_ptr<ssh::SshConnection> connection,
                           std::shared_ptr<sftp::SftpClient> listing,
                           std::shared_ptr<sftp::SftpClient> transfer)
    : connection_(std::move(connection)),
      listing_(std::move(listing)),
      transfer_(std::move(transfer)) {}

TrialSession::~TrialSession() = default;

asio::awaitable<Result<std::shared_ptr<TrialSession>>> TrialSession::open(
    std::string host, std::uint16_t port, std::string user, std::string password,
    std::string fingerprint) {
  // The core's own timing values, as every connection has them.
  const ssh::ConnectionTimings timings = ssh::Timings{}.connection();
  auto socket = co_await ssh::connect_tcp(host, port, whole_seconds(timings.connect));
  if (!socket) co_return fail(socket.error());
  ssh::ClientSettings settings;
  settings.keepalive = std::chrono::ceil<std::chrono::seconds>(timings.keepalive);
  settings.keepalive_max = static_cast<std::uint32_t>(timings.keepalive_max);
  auto shaken = co_await ssh::Client::handshake(std::move(*socket), host, port, std::move(settings),
                                                Clock::now() + timings.connect);
  if (!shaken) co_return fail(shaken.error());
  std::shared_ptr<ssh::Client> client = std::move(*shaken);

  // The key given, byte for byte, or nothing: no known hosts, no question.
  const ssh::Handshake& info = client->info();
  const std::string algorithm = ssh::key_algorithm(info.host_key_type);
  if (fingerprint.empty() || info.fingerprint != fingerprint) {
    co_await client->abandon();
    co_return fail(Problem::HostKeyChanged{host, port, algorithm, std::move(fingerprint),
                                           info.fingerprint, std::nullopt});
  }

  ssh::Credentials credentials{ssh::Credentials::Password{std::move(password)}};
  auto signed_in = co_await ssh::sign_in(client, std::move(user), std::move(credentials), nullptr,
                                         Clock::now() + timings.connect);
  if (!signed_in) {
    co_await client->abandon();
    co_return fail(signed_in.error());
  }
  ssh::ServerInfo server{names::utf8_lossy(info.software), info.kex,         info.cipher,
                         info.mac,                         algorithm,        info.fingerprint,
                         ssh::quirks_of(info.software)};
  auto connection = std::make_shared<ssh::SshConnection>(std::move(client), std::move(server),
                                                         *signed_in, timings);
  auto listing = co_await sftp::open(*connection, timings.request);
  if (!listing) {
    co_await connection->disconnect();
    co_return fail(listing.error());
  }
  auto transfer = co_await sftp::open(*connection, timings.request);
  if (!transfer) {
    co_await connection->disconnect();
    co_return fail(transfer.error());
  }
  co_return std::make_shared<TrialSession>(std::move(connection), std::move(*listing),
                                           std::move(*transfer));
}

void TrialSession::connect(std::string host, std::uint16_t port, std::string user,
                           std::string password, std::string fingerprint,
                           TrialCompletion<std::shared_ptr<TrialSession>> done) {
  auto body = [host = std::move(host), port, user = std::move(user),
               password = std::move(password), fingerprint = std::move(fingerprint)]() mutable {
    return open(std::move(host), port, std::move(user), std::move(password),
                std::move(fingerprint));
  };
  trial_call<std::shared_ptr<TrialSession>>(std::move(body), std::move(done));
}

void TrialSession::list(Bytes path, TrialCompletion<std::vector<TrialEntry>> done) {
  auto body = [client = listing_,
               path = std::move(path)]() -> asio::awaitable<Result<std::vector<TrialEntry>>> {
    auto listed = co_await client->list_folder(path);
    if (!listed) co_return fail(listed.error());
    std::vector<TrialEntry> entries;
    entries.reserve(listed->size());
    for (const sftp::Entry& entry : *listed) entries.push_back(bridge::trial_entry(entry));
    co_return entries;
  };
  trial_call<std::vector<TrialEntry>>(std::move(body), std::move(done));
}

void TrialSession::run(std::string command, TrialCompletion<std::string> done) {
  auto body = [connection = connection_,
               command = std::move(command)]() -> asio::awaitable<Result<std::string>> {
    auto ran = co_await connection->run_shell(command, signals::CancelNode::make());
    if (!ran) co_return fail(ran.error());
    co_return names::utf8_lossy(ran->out);
  };
  trial_call<std::string>(std::move(body), std::move(done));
}

void TrialSession::upload(std::string local, Bytes remote, std::shared_ptr<ProgressWatcher> watcher,
                          TrialCompletion<std::uint64_t> done) {
  auto body = [client = transfer_, local = std::move(local), remote = std::move(remote),
               watcher = std::move(watcher)]() -> asio::awaitable<Result<std::uint64_t>> {
    bridge::TransferProgress progress(watcher);
    co_return co_await bridge::send_file(*client, local, remote, progress);
  };
  trial_call<std::uint64_t>(std::move(body), std::move(done));
}

void TrialSession::download(Bytes remote, std::string local, TrialCompletion<std::uint64_t> done) {
  auto body = [client = transfer_, remote = std::move(remote),
               local = std::move(local)]() -> asio::awaitable<Result<std::uint64_t>> {
    bridge::TransferProgress progress;
    co_return co_await bridge::fetch_file(*client, remote, local, progress);
  };
  trial_call<std::uint64_t>(std::move(body), std::move(done));
}

void TrialSession::close(TrialCompletion<void> done) {
  auto body = [connection = connection_]() -> asio::awaitable<Result<void>> {
    co_await connection->disconnect();
    co_return Result<void>{};
  };
  trial_call<void>(std::move(body), std::move(done));
}

void trial_echo(std::uint32_t value, TrialCompletion<std::uint32_t> done) {
  auto body = [value]() -> asio::awaitable<Result<std::uint32_t>> { co_return value; };
  trial_call<std::uint32_t>(std::move(body), std::move(done));
}

void trial_progress(std::shared_ptr<ProgressWatcher> watcher, std::uint32_t calls,
                    TrialCompletion<void> done) {
  auto body = [watcher = std::move(watcher), calls]() mutable -> asio::awaitable<Result<void>> {
    // Back to back, never yielding between calls.
    for (std::uint32_t i = 0; watcher && i < calls; ++i) watcher->progress(i, calls);
    watcher.reset();
    co_return Result<void>{};
  };
  trial_call<void>(std::move(body), std::move(done));
}

}  // namespace tessaly
