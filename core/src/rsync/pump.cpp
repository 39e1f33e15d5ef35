#include "rsync/pump.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <array>
#include <atomic>
#include <chrono>

#include "rsync/output.h"

namespace tessaly::rsync {
namespace {

using Clock = sftp::Throughput::Clock;
// How long a channel ended from this side waits for the server's command to
// end before it is closed: a server rsync that hears the end of its input
// saves its partial file and exits, and only what comes after that exit may
// clean its partial folders. Shorter than the runner's wait for the relay.
constexpr std::chrono::milliseconds SERVER_END_WAIT{2'000};

// What both directions and the stop share; the stop's wake-up runs on the
// connection's strand and finds the pump ended or not.
// The input direction may run on another strand (its own descriptor of the
// connection): what both sides read is atomic.
struct PumpState {
  RelaySocket* socket = nullptr;
  std::shared_ptr<RelaySocket> input;  // none: the input is read from `socket`
  std::shared_ptr<ExecChannel> channel;
  std::shared_ptr<RelayShared> shared;
  std::atomic<bool> stopped{false};
  std::atomic<bool> forwarding{true};
  std::atomic<bool> relay_ended{false};
  std::atomic<bool> finished{false};
  // Cancelled once the channel's messages have ended: the server's command
  // is over.
  signals::Node output_ended = signals::CancelNode::make();
  std::shared_ptr<RelayBeat> beat;  // on the connection's strand
};

// A frame to the relay program, with no beat in between.
asio::awaitable<std::error_code> send_frame(PumpState& state, FrameType type, BytesView payload) {
  if (state.beat) state.beat->writing = true;
  const auto error = co_await write_frame(*state.socket, type, payload);
  if (state.beat) state.beat->writing = false;
  co_return error;
}

// Closes the channel once the server has ended its command (its messages
// ended), or once SERVER_END_WAIT has passed, whichever comes first.
asio::awaitable<void> close_after_server(std::shared_ptr<PumpState> state) {
  using namespace asio::experimental::awaitable_operators;
  if (!state->output_ended->is_cancelled()) {
    asio::steady_timer timer(co_await asio::this_coro::executor, SERVER_END_WAIT);
    (void)co_await (signals::cancelled(state->output_ended) ||
                    timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  }
  co_await state->channel->close();
}

// rsync's input frames, read in pieces as large as the socket holds: a
// frame's header, its payload and often the frames after it come in one
// read, into one buffer kept for the connection's life, and a payload is
// written on from where it lies.
class InputFrames {
 public:
  struct View {
    std::uint8_t type = 0;
    BytesView payload;  // valid until the next call of next()
  };
  explicit InputFrames(RelaySocket& socket)
      : socket_(socket), buffer_(4 * (FRAME_HEADER + MOST_FRAME), '\0') {}

  // None at the end of the connection, on a failure, or for a frame longer
  // than MOST_FRAME.
  asio::awaitable<std::optional<View>> next() {
    if (!co_await hold(FRAME_HEADER)) co_return std::nullopt;
    std::array<char, FRAME_HEADER> head{};
    std::copy_n(buffer_.data() + start_, FRAME_HEADER, head.data());
    const FrameHeader header = decode_header(head);
    if (header.length > MOST_FRAME) co_return std::nullopt;
    const std::size_t whole = FRAME_HEADER + std::size_t{header.length};
    if (!co_await hold(whole)) co_return std::nullopt;
    View frame{header.type, BytesView(buffer_).substr(start_ + FRAME_HEADER, header.length)};
    start_ += whole;
    co_return frame;
  }

 private:
  // Reads until `count` unread bytes are held; false when the connection
  // ended first.
  asio::awaitable<bool> hold(std::size_t count) {
    if (end_ - start_ >= count) co_return true;
    // Not enough room behind: what is unread moves to the front. The frame
    // handed out last is done with once the next is asked for.
    if (buffer_.size() - start_ < count) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
      end_ -= start_;
      start_ = 0;
    }
    while (end_ - start_ < count) {
      auto [error, n] = co_await socket_.async_read_some(
          asio::buffer(buffer_.data() + end_, buffer_.size() - end_),
          asio::experimental::as_tuple(asio::use_awaitable));
      if (error || n == 0) co_return false;
      end_ += n;
    }
    co_return true;
  }

  RelaySocket& socket_;
  Bytes buffer_;
  std::size_t start_ = 0;  // the first unread byte
  std::size_t end_ = 0;    // past the last byte read
};

void on_stop(const std::shared_ptr<PumpState>& state) {
  if (state->finished || state->stopped) return;
  state->stopped = true;
  state->forwarding = false;
  std::error_code ignored;
  // The input direction's read ends, the relay program hears nothing more,
  // and a write held by the channel's window gives up.
  state->socket->cancel(ignored);
  state->socket->shutdown(RelaySocket::shutdown_send, ignored);
  if (state->input) {
    asio::post(state->input->get_executor(), [input = state->input] {
      std::error_code ignored;
      input->cancel(ignored);
    });
  }
  // A write held by the channel's window gives up when the channel closes.
  asio::co_spawn(state->socket->get_executor(), close_after_server(state), asio::detached);
}

asio::awaitable<void> input_direction(std::shared_ptr<PumpState> state, RelayPacer& pacer) {
  RelaySocket& socket = state->input ? *state->input : *state->socket;
  const auto end_channel = [&]() -> asio::awaitable<void> {
    state->relay_ended = true;
    co_await state->channel->send_eof();
    co_await close_after_server(state);
  };
  InputFrames frames(socket);
  for (;;) {
    std::optional<InputFrames::View> frame;
    if (!state->stopped) frame = co_await frames.next();
    if (!frame || state->stopped) break;
    if (frame->type == static_cast<std::uint8_t>(FrameType::InputEnd)) {
      co_await state->channel->send_eof();
      co_return;
    }
    if (frame->type != static_cast<std::uint8_t>(FrameType::Input)) continue;
    state->shared->sent_bytes.fetch_add(frame->payload.size());
    for (std::size_t at = 0; at < frame->payload.size();) {
      auto allowed = co_await pacer.allowance();
      if (!allowed || state->stopped) {
        co_await end_channel();
        co_return;
      }
      const std::size_t take = std::min<std::size_t>(*allowed, frame->payload.size() - at);
      auto written = co_await state->channel->write(frame->payload.substr(at, take));
      if (!written) co_return;  // the channel is gone: the output direction sees its end
      pacer.note_written(take);
      at += take;
    }
  }
  co_await end_channel();
}

asio::awaitable<void> output_direction(std::shared_ptr<PumpState> state) {
  struct Ended {
    PumpState& state;
    ~Ended() { state.output_ended->cancel(); }
  };
  const Ended ended{*state};
  RelaySocket& socket = *state->socket;
  GreetingGate gate;
  std::optional<std::uint32_t> status;
  for (;;) {
    auto event = co_await state->channel->next();
    if (!event || event->kind == ExecChannel::Event::Kind::Closed) break;
    switch (event->kind) {
      case ExecChannel::Event::Kind::Data: {
        if (!state->forwarding) break;
        state->shared->received_bytes.fetch_add(event->data.size());
        Bytes pass = greeting_gate(gate, event->data);
        if (!pass.empty() && co_await send_frame(*state, FrameType::Output, pass))
          state->forwarding = false;
        break;
      }
      case ExecChannel::Event::Kind::ErrorData:
        if (state->forwarding && co_await send_frame(*state, FrameType::Error, event->data))
          state->forwarding = false;
        break;
      case ExecChannel::Event::Kind::ExitStatus:
        status = event->status;
        break;
      default:
        break;
    }
  }
  if (!state->forwarding) co_return;
  if (Bytes held = drain_gate(gate); !held.empty()) {
    if (co_await send_frame(*state, FrameType::Output, held)) co_return;
  }
  if (!status && !state->relay_ended) state->shared->ended_without_status.fetch_add(1);
  const Bytes last = exit_payload(status.value_or(NO_STATUS));
  (void)co_await send_frame(*state, FrameType::Exit, last);
  std::error_code ignored;
  socket.shutdown(RelaySocket::shutdown_send, ignored);
}

}  // namespace

struct RelayPacer::Probe {
  signals::Node answered;  // also woken by the stop
  Clock::time_point sent;
  std::atomic<bool> came{false};
  Clock::time_point came_at;
};

RelayPacer::RelayPacer(std::shared_ptr<RelayLink> link, signals::Node stop,
                       asio::any_io_executor executor)
    : throughput_(Clock::duration::max(), CHUNK, DEPTH), link_(std::move(link)),
      stop_(std::move(stop)), link_executor_(std::move(executor)) {}

std::uint32_t RelayPacer::piece() const {
  const double quarter = throughput_.window() * 0.25;
  std::uint32_t piece = quarter <= 0 ? 0
                        : quarter >= 4'294'967'295.0 ? 4'294'967'295u
                                                     : static_cast<std::uint32_t>(quarter);
  return std::max(SMALLEST_PIECE, std::min(piece, LARGEST_PIECE));
}

asio::awaitable<std::optional<std::uint32_t>> RelayPacer::allowance() {
  for (;;) {
    while (!probes_.empty() && probes_.front().first->came.load()) co_await await_probe();
    if (stop_->is_cancelled()) co_return std::nullopt;
    const std::uint32_t next = piece();
    if (in_flight_ == 0 || in_flight_ + next <= throughput_.window()) co_return next;
    co_await await_probe();
  }
}

void RelayPacer::note_written(std::uint64_t bytes) {
  unprobed_ += bytes;
  if (unprobed_ < PROBE_EVERY) return;
  auto probe = std::make_shared<Probe>();
  probe->answered = signals::CancelNode::make(stop_);
  probe->sent = Clock::now();
  asio::co_spawn(
      link_executor_,
      [link = link_, probe]() -> asio::awaitable<void> {
        co_await link->probe();
        probe->came_at = Clock::now();
        probe->came.store(true);
        probe->answered->cancel();
      },
      asio::detached);
  probes_.emplace_back(std::move(probe), unprobed_);
  in_flight_ += unprobed_;
  unprobed_ = 0;
}

asio::awaitable<void> RelayPacer::await_probe() {
  if (probes_.empty()) co_return;
  auto [probe, bytes] = std::move(probes_.front());
  probes_.pop_front();
  in_flight_ -= bytes;
  co_await signals::until_cancelled(probe->answered);
  if (probe->came.load()) throughput_.record(probe->came_at - probe->sent, bytes);
}

asio::awaitable<void> pump(RelaySocket& socket, std::shared_ptr<RelaySocket> input,
                           std::shared_ptr<ExecChannel> channel, signals::Node stop,
                           std::shared_ptr<RelayLink> link, std::shared_ptr<RelayShared> shared,
                           std::shared_ptr<RelayBeat> beat) {
  using namespace asio::experimental::awaitable_operators;
  auto state = std::make_shared<PumpState>();
  state->beat = std::move(beat);
  state->socket = &socket;
  state->input = std::move(input);
  state->channel = std::move(channel);
  state->shared = std::move(shared);
  auto strand = socket.get_executor();
  auto wake = stop->on_cancel([strand, state] { asio::post(strand, [state] { on_stop(state); }); });
  RelayPacer pacer(std::move(link), stop, state->input ? state->input->get_executor() : strand);
  if (state->input) {
    auto in = asio::co_spawn(state->input->get_executor(), input_direction(state, pacer),
                             asio::use_awaitable);
    co_await (std::move(in) && output_direction(state));
  } else {
    co_await (input_direction(state, pacer) && output_direction(state));
  }
  state->finished = true;
}

}  // namespace tessaly::rsync
