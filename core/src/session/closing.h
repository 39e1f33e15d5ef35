// A window's hold on its server session and the close of a window: the
// window leaves exactly once, by close or by letting go of its hold; the
// close of the last window first finishes the session's edits and then
// waits, for a bounded time, for the state loop to end the session.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "edit/kept_edits.h"
#include <asio/any_io_executor.hpp>
#include <functional>

#include "signals/signals.h"
#include "signals/watch.h"

namespace tessaly {

// What closing a window reports: the session's edits whose last saves did
// not reach the server, kept on this computer for the connection's next
// session. Empty unless the window was the session's last.
struct CloseReport {
  std::vector<UnsentEdit> unsent;
  bool operator==(const CloseReport&) const = default;
};

namespace session {

class Shared;

// How long the close of a session's last window waits for the session's
// end: the state loop's goodbye to a stalled connection must not hold the
// window's close for ever.
inline constexpr std::chrono::seconds CLOSE_WAIT{10};
// How long a close waits for the observers thread to let the window go: it
// calls observers that return at once, so only a faulty one is waited out.
inline constexpr std::chrono::seconds LEFT_WAIT{2};

class WindowHold {
 public:
  WindowHold(std::shared_ptr<Shared> shared, std::uint64_t window);
  // Makes the window leave unless it has left: no edit is finished.
  ~WindowHold();
  WindowHold(const WindowHold&) = delete;
  WindowHold& operator=(const WindowHold&) = delete;

  const std::shared_ptr<Shared>& shared() const { return shared_; }
  std::uint64_t window() const { return window_; }
  // The window leaves the session, the first time only; true then. `left`
  // is let go of once the window can hear nothing more.
  bool leave(std::shared_ptr<void> left = nullptr);

 private:
  const std::shared_ptr<Shared> shared_;
  const std::uint64_t window_;
  std::atomic<bool> closed_{false};
};

// The body of a window's close. The hold is kept until the body ends, so a
// window that lets go of its Session meanwhile does not leave before its
// edits are finished.
asio::awaitable<CloseReport> close_window(std::shared_ptr<WindowHold> hold);

// Waits until `ended()` holds, looking again at each change of the watch,
// at most `limit`. `next` is the watch's node taken before the end was asked
// for, so that an end that comes before the wait begins is not missed; a
// watch closed counts as an end. False when the limit passed first.
asio::awaitable<bool> wait_for_end(asio::any_io_executor executor, const signals::Watch& watch,
                                   std::function<bool()> ended, std::optional<signals::Node> next,
                                   std::chrono::milliseconds limit);

}  // namespace session
}  // namespace tessaly
