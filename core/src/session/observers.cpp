#include "session/observers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "session/doorbells.h"
#include "threads/thread_name.h"

namespace tessaly::session {

// First in, first out; many senders, the thread the only receiver. No
// message is ever destroyed under the lock: a message's data may hold the
// last reference to something whose end sends to this very channel.
class ObserverChannel {
 public:
  using Clock = Doorbells::Clock;

  void push(ObserverMessage message) {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // dropped once the lock is gone
    queue_.push_back(std::move(message));
    arrived_.notify_one();
  }

  void senders_gone() {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
    arrived_.notify_one();
  }

  // The next message; none when the deadline passed first, or when the
  // channel is drained and no sender is left (`gone` then says so).
  std::optional<ObserverMessage> receive(std::optional<Clock::time_point> deadline, bool& gone) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty() || senders_gone_; };
    if (deadline)
      arrived_.wait_until(lock, *deadline, ready);
    else
      arrived_.wait(lock, ready);
    if (!queue_.empty()) {
      ObserverMessage message = std::move(queue_.front());
      queue_.pop_front();
      return message;
    }
    gone = senders_gone_;
    return std::nullopt;
  }

  // From now on every message is dropped; those still queued go too.
  void close() {
    std::deque<ObserverMessage> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      left.swap(queue_);
    }
  }

  void mark_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_cv_.notify_all();
  }

  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  bool wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_cv_.wait_for(lock, limit, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable ended_cv_;
  std::deque<ObserverMessage> queue_;
  bool senders_gone_ = false;
  bool closed_ = false;
  bool ended_ = false;
};

// Every copy of an ObserverSender shares one End; when the last copy goes,
// the thread learns that nobody can send any more.
struct ObserverSender::End {
  explicit End(std::shared_ptr<ObserverChannel> channel) : channel(std::move(channel)) {}
  ~End() { channel->senders_gone(); }
  End(const End&) = delete;
  End& operator=(const End&) = delete;

  std::shared_ptr<ObserverChannel> channel;
};

void ObserverSender::send(ObserverMessage message) const {
  if (end_) end_->channel->push(std::move(message));
}

namespace observer_call {

ObserverCall domains_changed() {
  return [](SessionObserver& observer) { observer.domains_changed(); };
}
ObserverCall transfers_changed(QueueSnapshot queue) {
  return [queue = std::move(queue)](SessionObserver& observer) { observer.transfers_changed(queue); };
}
ObserverCall edit_changed(EditStatus edit, EditEvent event) {
  return [edit = std::move(edit), event](SessionObserver& observer) {
    observer.edit_changed(edit, event);
  };
}
ObserverCall connection_changed(Connection connection) {
  return [connection = std::move(connection)](SessionObserver& observer) {
    observer.connection_changed(connection);
  };
}
ObserverCall trash_changed(TrashContents trash) {
  return [trash = std::move(trash)](SessionObserver& observer) { observer.trash_changed(trash); };
}
ObserverCall site_failed(SiteFailure failure) {
  return [failure = std::move(failure)](SessionObserver& observer) {
    observer.site_failed(failure);
  };
}
ObserverCall site_recovered(Bytes folder) {
  return [folder = std::move(folder)](SessionObserver& observer) {
    observer.site_recovered(folder);
  };
}

}  // namespace observer_call

namespace {

// What an observer does wrong is the interface layer's business: it must not
// end the thread nor keep the other windows from hearing the news.
template <class F>
void guarded(F&& call) noexcept {
  try {
    call();
  } catch (...) {
  }
}

// The thread's own state, touched by it alone.
class Loop {
 public:
  using Clock = Doorbells::Clock;

  Loop(std::shared_ptr<ObserverChannel> channel, std::chrono::milliseconds doorbell_interval)
      : channel_(std::move(channel)), doorbells_(doorbell_interval) {}

  void run() {
    threads::set_current_name(ObserversThread::NAME);
    while (true) {
      for (const auto& due : doorbells_.take_due(Clock::now())) ring(due.window, due.view);
      bool gone = false;
      auto message = channel_->receive(doorbells_.next_due(), gone);
      if (gone) break;
      if (!message) continue;  // a doorbell came due
      if (!handle(std::move(*message))) break;
    }
    channel_->close();
    windows_.clear();
    doorbells_ = Doorbells(Clock::duration::zero());
  }

 private:
  struct Window {
    std::uint64_t number = 0;
    std::shared_ptr<SessionObserver> observer;
  };

  // False on Stop.
  bool handle(ObserverMessage message) {
    struct Visit {
      Loop& loop;
      bool operator()(ObserverMessage::Join& join) const {
        if (!join.observer) return true;
        guarded([&] { join.observer->state_changed(std::move(join.state)); });
        loop.windows_.push_back({join.window, std::move(join.observer)});
        return true;
      }
      bool operator()(ObserverMessage::Leave& leave) const {
        std::erase_if(loop.windows_, [&](const Window& w) { return w.number == leave.window; });
        leave.left.reset();
        return true;
      }
      bool operator()(ObserverMessage::State& state) const {
        for (auto& window : loop.windows_)
          guarded([&] { window.observer->state_changed(state.state); });
        return true;
      }
      bool operator()(ObserverMessage::Doorbell& doorbell) const {
        if (loop.doorbells_.ring(doorbell.window, doorbell.view, Clock::now()))
          loop.ring(doorbell.window, doorbell.view);
        return true;
      }
      bool operator()(ObserverMessage::Call& call) const {
        if (!call.call) return true;
        for (auto& window : loop.windows_) guarded([&] { call.call(*window.observer); });
        return true;
      }
      bool operator()(ObserverMessage::Stop&) const { return false; }
    };
    return std::visit(Visit{*this}, message.value);
  }

  // A view's doorbell reaches its own window only; a window that left gets
  // nothing.
  void ring(std::uint64_t window, std::uint64_t view) {
    for (auto& entry : windows_) {
      if (entry.number != window) continue;
      guarded([&] { entry.observer->folder_changed(view); });
      return;
    }
  }

  std::shared_ptr<ObserverChannel> channel_;
  Doorbells doorbells_;
  std::vector<Window> windows_;
};

}  // namespace

StartedObservers ObserversThread::start(std::chrono::milliseconds doorbell_interval,
                                        std::chrono::milliseconds stop_wait) {
  auto channel = std::make_shared<ObserverChannel>();
  std::unique_ptr<ObserversThread> thread(new ObserversThread(channel, stop_wait));
  try {
    thread->thread_ = std::thread([channel, doorbell_interval] {
      {
        Loop loop(channel, doorbell_interval);
        loop.run();
      }
      channel->mark_ended();
    });
  } catch (const std::system_error&) {
    channel->close();
    channel->mark_ended();
  }
  auto end = std::make_shared<ObserverSender::End>(std::move(channel));
  return {std::move(thread), ObserverSender(std::move(end))};
}

ObserversThread::ObserversThread(std::shared_ptr<ObserverChannel> channel,
                                 std::chrono::milliseconds stop_wait)
    : channel_(std::move(channel)), stop_wait_(stop_wait) {}

ObserversThread::~ObserversThread() {
  channel_->push({ObserverMessage::Stop{}});
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id() || !channel_->wait_ended(stop_wait_))
    thread_.detach();  // it ends on its own, owning all it touches
  else
    thread_.join();
}

bool ObserversThread::ended() const { return channel_->ended(); }

bool ObserversThread::wait_ended(std::chrono::milliseconds limit) const {
  return channel_->wait_ended(limit);
}

}  // namespace tessaly::session
