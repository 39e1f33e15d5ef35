// The session's observers thread: the one place where the core calls the
// windows' SessionObservers. Core code sends it messages; the thread handles
// them in the order sent, serves the windows in the order they joined, holds
// no lock of the core while it calls, and spaces out the doorbells of folder
// views so that a window reads a busy view about ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <variant>

#include "session/session_observer.h"
#include "session/session_state.h"

namespace tessaly::session {

// A boxed call: owns a notification's data and, given one observer, calls one
// of its operations with a copy of that data. It runs once per window.
using ObserverCall = std::function<void(SessionObserver&)>;

struct ObserverMessage {
  // The window hears `state` first, then joins the end of the list.
  struct Join {
    std::uint64_t window = 0;
    std::shared_ptr<SessionObserver> observer;
    SessionState state;
  };
  // The window's entries leave the list; the others keep their order.
  // `left` is let go of once the window is out of the list (or the message
  // is dropped): a window's close returns only once it can hear no more.
  struct Leave {
    std::uint64_t window = 0;
    std::shared_ptr<void> left;
  };
  // Every window hears the state.
  struct State {
    SessionState state;
  };
  // The view's doorbell, for its own window only: now, or spaced out.
  struct Doorbell {
    std::uint64_t window = 0;
    std::uint64_t view = 0;
  };
  // Every window's observer is given to the call.
  struct Call {
    ObserverCall call;
  };
  // Ends the thread; pending doorbells are dropped.
  struct Stop {};

  std::variant<Join, Leave, State, Doorbell, Call, Stop> value;
};

// The boxed calls of the observer's operations, each owning its data.
namespace observer_call {
ObserverCall domains_changed();
ObserverCall transfers_changed(QueueSnapshot queue);
ObserverCall edit_changed(EditStatus edit, EditEvent event);
ObserverCall connection_changed(Connection connection);
ObserverCall trash_changed(TrashContents trash);
ObserverCall site_failed(SiteFailure failure);
ObserverCall site_recovered(Bytes folder);
}  // namespace observer_call

class ObserverChannel;

// The sending end of a session's observers channel; copies share it, and the
// thread also ends once it is drained when every copy is gone. Sending never
// blocks and never fails: once the thread has ended, messages are dropped.
// Any thread; an observer may send from inside a call.
class ObserverSender {
 public:
  ObserverSender() = default;  // an end of no thread: drops what it is sent

  void send(ObserverMessage message) const;

 private:
  friend class ObserversThread;
  struct End;
  explicit ObserverSender(std::shared_ptr<End> end) : end_(std::move(end)) {}

  std::shared_ptr<End> end_;
};

struct StartedObservers;

// The thread of one session, named "tessaly-observers" (cut to what Linux
// keeps). The handle only starts and ends it: it is not a sending end.
class ObserversThread {
 public:
  static constexpr std::string_view NAME = "tessaly-observers";
  // How long the handle waits for the thread's end before leaving it to end
  // on its own; observers return at once, so only a faulty one is waited out.
  static constexpr std::chrono::milliseconds STOP_WAIT{2000};

  // Starts the thread with the shortest time between two doorbells of one
  // view (the core's Timings::doorbell) and gives its first sending end.
  // Should the system refuse a thread, the handle is ended from the start and
  // every message is dropped.
  static StartedObservers start(std::chrono::milliseconds doorbell_interval,
                                std::chrono::milliseconds stop_wait = STOP_WAIT);

  // Sends Stop (after whatever was sent before it) and waits for the thread
  // to end, at most stop_wait; run on the thread itself (an observer let go
  // of the last hold on its session), it does not wait.
  ~ObserversThread();
  ObserversThread(const ObserversThread&) = delete;
  ObserversThread& operator=(const ObserversThread&) = delete;

  // Whether the thread has ended and let go of its observers.
  bool ended() const;
  // Waits at most `limit` for the thread's end; whether it has ended.
  bool wait_ended(std::chrono::milliseconds limit) const;

 private:
  ObserversThread(std::shared_ptr<ObserverChannel> channel, std::chrono::milliseconds stop_wait);

  std::shared_ptr<ObserverChannel> channel_;
  std::chrono::milliseconds stop_wait_;
  std::thread thread_;
};

struct StartedObservers {
  std::unique_ptr<ObserversThread> thread;
  ObserverSender sender;
};

}  // namespace tessaly::session
