// The relay pump between the relay program's socket and the server's exec
// channel, both played by the input: frames the relay program sends, then
// the channel's events. Whatever they hold, the pump ends; the channel gets
// exactly the payloads of the input frames before the end of input (or the
// first frame it cannot read), told its end once; the relay program gets the
// error output whole, of the output only what follows the login talk, and
// one exit frame last with the command's status (255 without one).
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "rsync/frames.h"
#include "rsync/pump.h"
#include "rsync/relay.h"
#include "signals/signals.h"

namespace {

using namespace tessaly;
using Kind = rsync::ExecChannel::Event::Kind;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "relay_pump: %s\n", what);
    std::abort();
  }
}

// The server's side of the channel, its events read off the input.
class ScriptedChannel final : public rsync::ExecChannel {
 public:
  ScriptedChannel(asio::any_io_executor executor, std::string_view script)
      : executor_(std::move(executor)), script_(script) {}

  asio::awaitable<Result<Event>> next() override {
    // Each event comes on a later turn, so that the input direction runs
    // between them as it would.
    co_await asio::post(executor_, asio::use_awaitable);
    Event event{Kind::Closed, {}, 0, {}};
    if (closed_ || script_.empty()) co_return event;
    const auto op = static_cast<std::uint8_t>(script_.front());
    script_.remove_prefix(1);
    const auto take = [&] {
      const std::size_t n = script_.empty()
                                ? 0
                                : std::min<std::size_t>(static_cast<std::uint8_t>(script_.front()),
                                                        script_.size() - 1);
      if (!script_.empty()) script_.remove_prefix(1);
      Bytes bytes(script_.substr(0, n));
      script_.remove_prefix(n);
      return bytes;
    };
    switch (op % 5) {
      case 0:
        event.kind = Kind::Data;
        event.data = take();
        data += event.data;
        break;
      case 1:
        event.kind = Kind::ErrorData;
        event.data = take();
        errors += event.data;
        break;
      case 2:
        event.kind = Kind::ExitStatus;
        event.status = op >> 3;
        status = event.status;
        break;
      case 3:
        event.kind = Kind::Eof;
        break;
      default:
        script_ = {};
        break;
    }
    co_return event;
  }
  asio::awaitable<Result<void>> write(BytesView bytes) override {
    require(!eofs, "a write after the end of input");
    written += bytes;
    co_return Result<void>{};
  }
  asio::awaitable<void> send_eof() override {
    ++eofs;
    co_return;
  }
  asio::awaitable<void> close() override {
    closed_ = true;
    co_return;
  }

  Bytes data, errors, written;
  std::optional<std::uint32_t> status;
  int eofs = 0;

 private:
  asio::any_io_executor executor_;
  std::string_view script_;
  bool closed_ = false;
};

class AnsweringLink final : public rsync::RelayLink {
 public:
  asio::awaitable<Result<std::shared_ptr<rsync::ExecChannel>>> open_exec(Bytes) override {
    co_return fail(Problem::reconnecting());
  }
  asio::awaitable<void> probe() override { co_return; }
};

constexpr auto TUPLE = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t split = std::min<std::size_t>(size - 2, std::size_t(bytes[0]) << 8 | bytes[1]);
  const std::string_view relay(reinterpret_cast<const char*>(bytes) + 2, split);
  const std::string_view script(reinterpret_cast<const char*>(bytes) + 2 + split, size - 2 - split);

  asio::io_context io;
  rsync::RelaySocket ours(io), theirs(io);
  asio::local::connect_pair(ours, theirs);
  auto channel = std::make_shared<ScriptedChannel>(io.get_executor(), script);
  auto shared = std::make_shared<rsync::RelayShared>();
  bool pumped = false;
  std::vector<rsync::Frame> heard;

  // The relay program: its frames, then the end of what it writes; and
  // everything the core sends it.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        (void)co_await asio::async_write(theirs, asio::buffer(relay.data(), relay.size()), TUPLE);
        std::error_code ignored;
        theirs.shutdown(rsync::RelaySocket::shutdown_send, ignored);
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto frame = co_await rsync::read_frame(theirs, 1u << 20);
          if (!frame) break;
          heard.push_back(std::move(*frame));
        }
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await rsync::pump(ours, nullptr, channel, signals::CancelNode::make(),
                             std::make_shared<AnsweringLink>(), shared);
        pumped = true;
      },
      asio::detached);
  io.run();
  require(pumped, "the pump never ended");

  // The input frames as a plain reading of the bytes gives them.
  rsync::FrameDecoder decoder(rsync::MOST_FRAME);
  decoder.feed(relay);
  Bytes input;
  bool input_end = false;
  for (;;) {
    auto next = decoder.next();
    auto* frame = std::get_if<rsync::Frame>(&next);
    if (!frame) break;
    if (frame->type == static_cast<std::uint8_t>(rsync::FrameType::InputEnd)) {
      input_end = true;
      break;
    }
    if (frame->type == static_cast<std::uint8_t>(rsync::FrameType::Input)) input += frame->payload;
  }
  require(channel->written == input, "the channel got other input than the frames'");
  require(channel->eofs == 1, "the end of input told other than once");
  (void)input_end;

  Bytes output, errors;
  std::size_t exits = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const auto& frame = heard[i];
    if (frame.type == static_cast<std::uint8_t>(rsync::FrameType::Output))
      output += frame.payload;
    else if (frame.type == static_cast<std::uint8_t>(rsync::FrameType::Error))
      errors += frame.payload;
    else if (frame.type == static_cast<std::uint8_t>(rsync::FrameType::Exit)) {
      ++exits;
      require(i + 1 == heard.size(), "a frame after the exit");
      require(frame.payload == rsync::exit_payload(channel->status.value_or(rsync::NO_STATUS)),
              "an exit with another status");
    } else {
      require(false, "a frame of a kind the core never sends");
    }
  }
  require(exits == 1, "not one exit frame");
  require(errors == channel->errors, "the error output not whole");
  require(output.size() <= channel->data.size() &&
              BytesView(channel->data).substr(channel->data.size() - output.size()) == output,
          "output other than what followed the login talk");
  return 0;
}
