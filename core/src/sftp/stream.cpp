/*
 * Adapts an SSH channel to Stream: read() pulls channel events until one carries bytes, write()
 * passes its data on, and close() starts the channel's closing without waiting for it. Once
 * closed_ or ended_ is set, read() gives nullopt without asking the channel again.
 */
#include "sftp/stream.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>

#include "ssh/client.h"

namespace tessaly::sftp {

namespace {

class ChannelStream final : public Stream {
 public:
  explicit ChannelStream(std::shared_ptr<ssh::Channel> channel) : channel_(std::move(channel)) {}
  ~ChannelStream() override { close(); }

  asio::awaitable<std::optional<Bytes>> read() override {
    using Kind = ssh::Channel::Event::Kind;
    while (!closed_ && !ended_) {
      auto event = co_await channel_->next();
      // close() may have run during the wait, so closed_ is checked again and an event that
      // arrived meanwhile is dropped.
      if (!event || closed_) break;
      switch (event->kind) {
        case Kind::Data:
          if (!event->data.empty()) co_return std::move(event->data);
          break;
        case Kind::Eof:
        case Kind::Closed:
          ended_ = true;
          break;
        default:  // the error stream, exit status and signal: not SFTP
          break;
      }
    }
    co_return std::nullopt;
  }

  asio::awaitable<Result<void>> write(Bytes data) override {
    if (closed_) co_return fail(Problem::lost("the SFTP channel closed"));
    co_return co_await channel_->write(data);  // data stays in this frame until written
  }

  std::optional<asio::any_io_executor> home() const override { return channel_->executor(); }

  void close() override {
    // The exchange lets only the first call go on, so the destructor's close() after an explicit
    // one does nothing.
    if (closed_.exchange(true)) return;
    // The lambda owns a reference to the channel and captures no this, because the stream may be
    // destroyed before the closing has run.
    auto closing = [channel = channel_]() -> asio::awaitable<void> { co_await channel->close(); };
    asio::co_spawn(channel_->executor(), std::move(closing), asio::detached);
  }

 private:
  std::shared_ptr<ssh::Channel> channel_;
  std::atomic<bool> closed_{false};
  bool ended_ = false;  // the peer's EOF or close was read
};

}  // namespace

std::shared_ptr<Stream> channel_stream(std::shared_ptr<ssh::Channel> channel) {
  return std::make_shared<ChannelStream>(std::move(channel));
}

}  // namespace tessaly::sftp
