// A channel with many senders and one receiving task: unbounded, in order,
// never blocking a sender. The receiver waits with a time limit.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly::session {

template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Mailbox(asio::any_io_executor executor)
      : strand_(asio::make_strand(executor)), wake_(strand_, Clock::time_point::max()) {}

  // The receiver runs here: its waits and the senders' wake-ups meet on it.
  asio::strand<asio::any_io_executor> executor() const { return strand_; }

  // False once the mailbox is closed: the message was not taken.
  bool post(T message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(message));
    }
    auto self = this->shared_from_this();
    asio::post(strand_, [self] { self->wake_.cancel(); });
    return true;
  }

  // Refuses later messages; what is queued is dropped.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

  // The next message, or none when the limit passes first. Runs on executor().
  asio::awaitable<std::optional<T>> next(Clock::duration limit) {
    const auto deadline = limit == Clock::duration::max() ? Clock::time_point::max()
                                                          : Clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
          T message = std::move(queue_.front());
          queue_.pop_front();
          co_return message;
        }
      }
      if (Clock::now() >= deadline) co_return std::nullopt;
      wake_.expires_at(deadline);
      co_await wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
  }

 private:
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer wake_;
  std::mutex mutex_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace tessaly::session
