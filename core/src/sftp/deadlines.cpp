#include "sftp/deadlines.h"

#include <asio/steady_timer.hpp>

namespace tessaly::sftp {

namespace {

class SteadyAlarm final : public Alarm {
 public:
  explicit SteadyAlarm(asio::any_io_executor executor) : timer_(std::move(executor)) {}

  Clock::time_point now() const override { return Clock::now(); }

  // Its one caller holds a lock around every setting.
  void set(Clock::time_point when, std::function<void()> ring) override {
    timer_.expires_at(when);  // the wait before ends as aborted
    timer_.async_wait([ring = std::move(ring)](std::error_code ec) {
      if (!ec) ring();
    });
  }

 private:
  asio::steady_timer timer_;
};

}  // namespace

std::shared_ptr<Alarm> steady_alarm(asio::any_io_executor executor) {
  return std::make_shared<SteadyAlarm>(std::move(executor));
}

namespace detail {

Deadlines::Watch::Watch(std::shared_ptr<Deadlines> deadlines, Expirable& target)
    : owner_(std::move(deadlines)), target_(&target) {
  owner_->add(*this);
}

Deadlines::Watch::~Watch() { owner_->remove(*this); }

void Deadlines::add(Watch& watch) {
  std::lock_guard lock(mutex_);
  // Read under the lock, so that the queue stays in the order of the dues.
  watch.due_ = alarm_->now() + timeout_;
  watch.previous_ = last_;
  watch.next_ = nullptr;
  watch.queued_ = true;
  (last_ ? last_->next_ : first_) = &watch;
  last_ = &watch;
  // An alarm already set rings no later than this due: it sets itself again
  // for whatever is first when it rings.
  if (!alarm_set_) set_alarm(watch.due_);
}

void Deadlines::remove(Watch& watch) {
  std::lock_guard lock(mutex_);
  if (watch.queued_) unlink(watch);
}

void Deadlines::unlink(Watch& watch) {
  (watch.previous_ ? watch.previous_->next_ : first_) = watch.next_;
  (watch.next_ ? watch.next_->previous_ : last_) = watch.previous_;
  watch.previous_ = watch.next_ = nullptr;
  watch.queued_ = false;
}

void Deadlines::ring() {
  std::lock_guard lock(mutex_);
  alarm_set_ = false;
  const auto now = alarm_->now();
  while (first_ && first_->due_ <= now) {
    Watch* due = first_;
    unlink(*due);
    // Its waiter is let go on its own executor, never in here.
    due->target_->expire();
  }
  if (first_) set_alarm(first_->due_);
}

void Deadlines::set_alarm(Clock::time_point when) {
  alarm_set_ = true;
  alarm_->set(when, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->ring();
  });
}

}  // namespace detail
}  // namespace tessaly::sftp
