/*
 * Makes one SSH connection for a single errand, either a look at the server or the installation of
 * a public key, and closes it again. Both entry points sign in through connect_for_call, work on
 * the connection they get back, disconnect it and only then return the result. Cancelling works
 * through a shared node that is read between steps, so a step already under way runs to its end
 * before the call answers Cancelled.
 */
#include "api/connection_test.h"

#include <utility>

#include "connect/connect.h"
#include "connect/install_key.h"
#include "sftp/client.h"

namespace tessaly::api {
namespace {

// The window's questions until the call is stopped; after it, each is
// declined without being asked.
class UntilStopped final : public asker::Questions {
 public:
  UntilStopped(std::shared_ptr<asker::Asker> asker, signals::Node stop)
      : asked_(std::move(asker)), stop_(std::move(stop)) {}
  asio::awaitable<std::optional<std::vector<std::string>>> sign_in(
      asker::Question::SignIn question) override {
    // Read just before the question is passed on; a cancel that comes while a question is open
    // takes effect at the next check.
    if (stop_->is_cancelled()) co_return std::nullopt;
    co_return co_await asked_.sign_in(std::move(question));
  }
  asio::awaitable<bool> host_key(asker::Question::HostKey question) override {
    // Here false is the declining answer, so a stopped call never accepts a server key that nobody
    // was shown.
    if (stop_->is_cancelled()) co_return false;
    co_return co_await asked_.host_key(std::move(question));
  }
  asio::awaitable<std::optional<asker::Answer::Secret>> secret(
      asker::Question::Secret question) override {
    if (stop_->is_cancelled()) co_return std::nullopt;
    co_return co_await asked_.secret(std::move(question));
  }

 private:
  asker::AskerHandle asked_;
  signals::Node stop_;
};

// The connection made for the call, or the problem that ended the flow;
// Cancelled, the connection closed, when the call was stopped meanwhile.
asio::awaitable<Result<std::shared_ptr<ssh::SshConnection>>> connect_for_call(
    std::shared_ptr<Store> store, const ssh::Timings& timings, const Connection& connection,
    std::optional<std::string> secret, std::shared_ptr<asker::Asker> asker,
    signals::Node stop = signals::CancelNode::make()) {
  // A call cancelled beforehand ends here, before the record is looked at or a connector made. A
  // caller that passes no node gets a fresh one that nobody else holds, so its checks never fire.
  if (stop->is_cancelled()) co_return fail(Problem::Cancelled{});
  auto prepared = store->prepare_connection(connection);
  if (!prepared) co_return fail(prepared.error());
  auto connector =
      connect::Connector::for_test(std::move(store), timings, std::move(*prepared), std::move(secret));
  // Stays null without an asker. The node is copied into the wrapper, not moved, because it is
  // read again below.
  std::shared_ptr<asker::Questions> questions;
  if (asker) questions = std::make_shared<UntilStopped>(std::move(asker), stop);
  auto connected = co_await connector->connect(std::move(questions));
  // A cancel during the sign-in wins over either outcome. A connection that was made must be
  // closed here, since the caller receives only the problem and could not close it.
  if (stop->is_cancelled()) {
    if (connected) co_await (*connected)->disconnect();
    co_return fail(Problem::Cancelled{});
  }
  co_return connected;
}

// Stops at the first step that fails and leaves the connection open on every path; closing it is
// the caller's part.
asio::awaitable<Result<TestReport>> look_around(std::shared_ptr<ssh::SshConnection> ssh) {
  // A request time of zero or less means none was set, and REPLY_TIMEOUT is used instead.
  const auto request =
      ssh->timings().request.count() > 0 ? ssh->timings().request : sftp::REPLY_TIMEOUT;
  Bytes home;
  {
    auto sftp = co_await sftp::open(*ssh, request);
    if (!sftp) co_return fail(sftp.error());
    auto resolved = co_await (*sftp)->realpath(".");
    if (!resolved) co_return fail(resolved.error());
    home = std::move(*resolved);
  }  // the SFTP channel is let go before the probe
  auto tools = co_await commands::probe_server(ssh);
  if (!tools) co_return fail(tools.error());
  co_return TestReport{ssh->signed_in_by(), ssh->server(), std::move(home), std::move(*tools)};
}

}  // namespace

asio::awaitable<Result<TestReport>> test_connection(std::shared_ptr<Store> store,
                                                    ssh::Timings timings, Connection connection,
                                                    std::optional<std::string> secret,
                                                    std::shared_ptr<asker::Asker> asker,
                                                    signals::Node cancel) {
  auto connected = co_await connect_for_call(std::move(store), timings, connection,
                                             std::move(secret), std::move(asker), cancel);
  if (!connected) co_return fail(connected.error());
  std::shared_ptr<ssh::SshConnection> ssh = std::move(*connected);
  // The report is not examined yet, so that a failed look around reaches the disconnect as well.
  auto report = co_await look_around(ssh);
  // Said goodbye whatever the test found; how the goodbye went is no news.
  co_await ssh->disconnect();
  // A cancel that came during the look around or the goodbye discards even a complete report.
  if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
  co_return report;
}

asio::awaitable<Result<void>> install_public_key(std::shared_ptr<Store> store,
                                                 ssh::Timings timings, Connection connection,
                                                 std::optional<std::string> secret,
                                                 std::shared_ptr<asker::Asker> asker,
                                                 std::string public_key) {
  auto connected = co_await connect_for_call(std::move(store), timings, connection,
                                             std::move(secret), std::move(asker));
  if (!connected) co_return fail(connected.error());
  std::shared_ptr<ssh::SshConnection> ssh = std::move(*connected);
  // The pointer is copied into the call because the disconnect below still needs it.
  auto installed = co_await connect::install_public_key(ssh, std::move(public_key));
  co_await ssh->disconnect();
  co_return installed;
}

}  // namespace tessaly::api
