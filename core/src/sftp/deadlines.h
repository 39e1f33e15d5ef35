// The reply time-outs of a client's requests, kept with one alarm rather
// than a timer per request. Every wait starts with the same time-out, so
// waits come due in the order they started: they form a queue, and the
// alarm is only ever set for the first wait still on it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "sftp/one_shot.h"

namespace tessaly::sftp {

// Where the time-outs read the time and ring; tests give one they drive.
class Alarm {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Alarm() = default;
  virtual Clock::time_point now() const = 0;
  // `ring` runs once, at `when` or later, never inside this call; a new
  // setting replaces the one before, whose ring then never runs.
  virtual void set(Clock::time_point when, std::function<void()> ring) = 0;
};

// The steady clock, ringing on the executor.
std::shared_ptr<Alarm> steady_alarm(asio::any_io_executor executor);

namespace detail {

class Deadlines : public std::enable_shared_from_this<Deadlines> {
 public:
  using Clock = Alarm::Clock;

  Deadlines(std::chrono::milliseconds timeout, std::shared_ptr<Alarm> alarm)
      : timeout_(timeout), alarm_(std::move(alarm)) {}
  Deadlines(const Deadlines&) = delete;
  Deadlines& operator=(const Deadlines&) = delete;

  // One wait bounded by the time-out from now: when it comes due first, its
  // target expires (its waiter is let go). It lives in the waiting task's
  // frame and leaves the queue when it goes, whatever ended the wait.
  class Watch {
   public:
    Watch(std::shared_ptr<Deadlines> deadlines, Expirable& target);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class Deadlines;
    std::shared_ptr<Deadlines> owner_;
    Expirable* target_;
    Clock::time_point due_;
    Watch* previous_ = nullptr;
    Watch* next_ = nullptr;
    bool queued_ = false;
  };

  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  void add(Watch& watch);
  void remove(Watch& watch);
  void unlink(Watch& watch);
  // The alarm rang: what came due expires; the alarm is set for the next.
  void ring();
  void set_alarm(Clock::time_point when);

  const std::chrono::milliseconds timeout_;
  const std::shared_ptr<Alarm> alarm_;
  std::mutex mutex_;
  Watch* first_ = nullptr;
  Watch* last_ = nullptr;
  bool alarm_set_ = false;
};

}  // namespace detail
}  // namespace tessaly::sftp
