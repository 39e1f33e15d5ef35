/*
 * Turns a sign-in into a filled-in live connection. Sign-in, one SFTP channel and the resolved
 * home must succeed, in that order, since the shell's answer is checked against the home over that
 * channel. The second channel and the shell's answer are then sought together, and either may fall
 * back: to the first channel while the connection is alive, or to the plain home.
 */
#include "session/after_connect.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <vector>

#include "signals/signals.h"

namespace tessaly::session {

using namespace asio::experimental::awaitable_operators;

std::optional<Bytes> pwd_line(const ssh::ShellOutput& output) {
  if (output.status != std::optional<std::uint32_t>(0)) return std::nullopt;
  std::vector<BytesView> lines;
  BytesView rest = output.out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    BytesView line = rest.substr(0, end);
    if (end != BytesView::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == BytesView::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The last non-empty line alone decides, so login chatter before it does no harm:
  // "hi\n/home/u\r\n" gives /home/u, while "/home/u\nbye" gives none.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->empty()) continue;
    if (line->front() != '/') return std::nullopt;
    return Bytes(*line);
  }
  return std::nullopt;
}

asio::awaitable<PwdForm> shell_home(std::shared_ptr<ssh::SshConnection> connection,
                                    std::shared_ptr<sftp::SftpClient> sftp, Bytes home) {
  PwdForm same{home, home};
  auto cancel = signals::CancelNode::make();
  asio::steady_timer limit(co_await asio::this_coro::executor, PWD_WAIT);
  // The error code is ignored, so cancelling the timer below cancels the node as well, by which
  // time the command has ended.
  auto stop = [cancel](std::error_code) { cancel->cancel(); };
  limit.async_wait(std::move(stop));
  auto ran = co_await connection->run_shell("pwd", cancel);
  limit.cancel();
  if (!ran) co_return same;
  auto shown = pwd_line(*ran);
  // An identical form needs no further round trip to the server.
  if (!shown || *shown == home) co_return same;
  auto resolved = co_await sftp->realpath(*shown);
  if (!resolved || *resolved != home) co_return same;
  co_return PwdForm{home, std::move(*shown)};
}

asio::awaitable<Result<std::shared_ptr<work::LiveConnection>>> after_connect(
    std::shared_ptr<connect::Connector> connector, std::shared_ptr<asker::Questions> questions,
    std::uint64_t generation) {
  auto connected = co_await connector->connect(std::move(questions));
  if (!connected) co_return fail(connected.error());
  std::shared_ptr<ssh::SshConnection> ssh = std::move(*connected);
  // A request wait of zero or less falls back to the SFTP default.
  const auto request = ssh->timings().request.count() > 0 ? ssh->timings().request
                                                          : sftp::REPLY_TIMEOUT;

  auto first = co_await sftp::open(*ssh, request);
  if (!first) {
    co_await ssh->disconnect();
    co_return fail(first.error());
  }
  auto home = co_await (*first)->realpath(".");
  if (!home) {
    co_await ssh->disconnect();
    co_return fail(home.error());
  }

  // The second channel and the shell's form of the home, together.
  auto second_opening = sftp::open(*ssh, request);
  auto pair_finding = shell_home(ssh, *first, *home);
  // A failed open comes back as a value, not an exception, so it does not cut the shell's side
  // short; both results are there to weigh below.
  auto [second, pair] = co_await (std::move(second_opening) && std::move(pair_finding));
  std::shared_ptr<sftp::SftpClient> other;
  if (second) {
    other = std::move(*second);
  } else if (ssh->alive()) {
    other = *first;  // a server that allows one channel: it serves both uses
  } else {
    co_await ssh->disconnect();
    co_return fail(second.error());
  }

  auto live = std::make_shared<work::LiveConnection>();
  live->ssh = std::move(ssh);
  live->listing = std::move(*first);
  live->work = std::move(other);
  live->home = std::move(*home);
  live->home_pair = std::move(pair);
  live->generation = generation;
  co_return live;
}

}  // namespace tessaly::session
