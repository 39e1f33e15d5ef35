#include "ssh/connection.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace tessaly::ssh {
namespace {

// No time-out of its own: a command may run long. Callers bound or cancel.
constexpr auto NO_DEADLINE = Clock::time_point::max();
constexpr auto OPEN_WAIT = std::chrono::seconds(60);
constexpr std::string_view CLOSED_BEFORE_START = "the channel closed before the command started";

}  // namespace

SshConnection::SshConnection(std::shared_ptr<Client> client, ServerInfo server,
                             SignedInBy signed_in_by, ConnectionTimings timings)
    : client_(std::move(client)),
      server_(std::move(server)),
      signed_in_by_(signed_in_by),
      timings_(timings),
      permits_(std::max<std::size_t>(1, server_.quirks.command_permits)) {}

SshConnection::~SshConnection() {
  auto goodbye = [client = client_]() -> asio::awaitable<void> { co_await client->disconnect(); };
  asio::co_spawn(client_->executor(), std::move(goodbye), asio::detached);
}

asio::awaitable<Result<ShellOutput>> SshConnection::run_shell(Bytes command, signals::Node cancel,
                                                              ShellOutput* partial,
                                                              OnCancel on_cancel) {
  // The server reads the exec request's line as a C string: a NUL byte in it
  // would cut the line short and run another command than the one built.
  if (command.find('\0') != Bytes::npos)
    co_return fail(Problem::Refused{Bytes(), "a command cannot hold a NUL byte"});
  auto permit = co_await permits_.acquire(cancel);
  if (!permit.holds() || cancel->is_cancelled()) co_return fail(Problem::Cancelled{});

  auto opened = co_await client_->open_session(Clock::now() + OPEN_WAIT);
  if (!opened) co_return fail(opened.error());
  std::shared_ptr<Channel> channel = std::move(*opened);
  // A cancel closes the channel, which ends the collection below. A command
  // that may be ended is sent TERM first: a signal request reaches its whole
  // process group, where closing alone would leave it running.
  const bool end_command = on_cancel == OnCancel::EndCommand;
  auto stop = [channel, end_command] {
    auto closing = [channel, end_command]() -> asio::awaitable<void> {
      if (end_command) co_await channel->send_signal("TERM");
      co_await channel->close();
    };
    asio::co_spawn(channel->executor(), std::move(closing), asio::detached);
  };
  auto watching = cancel->on_cancel_chain(stop);

  Bytes framed(MARKER_PREFIX);
  framed += command;
  auto started = co_await channel->exec(std::move(framed), NO_DEADLINE);
  if (!started) co_return fail(started.error());
  if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
  if (!*started) co_return fail(Problem::NoCommand{});
  // The command has no input: a command that reads it ends its reading at once.
  co_await channel->send_eof();

  ShellOutput result;
  MarkedOutput out_marked, err_marked;
  for (;;) {
    auto event = co_await channel->next();
    if (!event) co_return fail(event.error());
    using Kind = Channel::Event::Kind;
    if (event->kind == Kind::Closed) break;
    switch (event->kind) {
      case Kind::Data:
      case Kind::ErrorData: {
        bool is_out = event->kind == Kind::Data;
        Released released = (is_out ? out_marked : err_marked).push(event->data);
        if (released.noise) keep_shell_talk(*released.noise);
        if (append_within(is_out ? result.out : result.err, released.output)) result.cut = true;
        break;
      }
      case Kind::ExitStatus:
        result.status = event->status;
        break;
      case Kind::ExitSignal:
        result.signal = event->signal;
        break;
      default:
        break;
    }
  }
  if (cancel->is_cancelled()) {
    if (partial) *partial = std::move(result);
    co_return fail(Problem::Cancelled{});
  }
  // The marker is the first thing our line prints: a channel that ends
  // without it never ran the line. An account held to SFTP accepts the exec,
  // says it serves SFTP only and exits; those words are no command's output.
  if (!out_marked.marker_seen()) {
    co_await channel->close();
    co_return fail(Problem::NoCommand{});
  }
  // Without a marker on standard error nothing there was noise: what was
  // held is output after all.
  for (auto* pair : {&out_marked, &err_marked}) {
    auto rest = pair->finish();
    Bytes& stream = pair == &out_marked ? result.out : result.err;
    if (append_within(stream, rest.output) || rest.cut) result.cut = true;
  }
  co_await channel->close();
  co_return result;
}

asio::awaitable<Result<std::shared_ptr<Channel>>> SshConnection::open_exec(Bytes command) {
  auto opened = co_await client_->open_session(Clock::now() + OPEN_WAIT);
  if (!opened) co_return fail(opened.error());
  auto started = co_await (*opened)->exec(std::move(command), NO_DEADLINE);
  if (!started) co_return fail(started.error());
  if (started->kind == RequestAnswer::Kind::ChannelEnded)
    co_return fail(Problem::lost(std::string(CLOSED_BEFORE_START)));
  if (!*started) co_return fail(Problem::NoCommand{});
  co_return std::move(*opened);
}

asio::awaitable<void> SshConnection::disconnect() { co_await client_->disconnect(); }

}  // namespace tessaly::ssh
