// The edits' part of closing a session's last window.
#include <atomic>
#include <utility>

#include "edit/live.h"
#include "edit/waits.h"

namespace tessaly::edit {

namespace {

// The finishing tasks of one closing: how many still run, and the node
// cancelled when the last one ended.
struct Finishing {
  explicit Finishing(std::size_t count) : left(count) {
    if (count == 0) all_ended->cancel();
  }
  std::atomic<std::size_t> left;
  signals::Node all_ended = signals::CancelNode::make();
  void one_ended() {
    if (left.fetch_sub(1) == 1) all_ended->cancel();
  }
};

}  // namespace

asio::awaitable<void> stop_and_keep(std::shared_ptr<Edit> edit) {
  stop_watch(*edit);
  auto guard = co_await edit->watch_lock().acquire();
  if (!edit->watch_state().stopped) end(*edit, edit->watch_state(), false);
}

asio::awaitable<void> close_edits(std::shared_ptr<SessionEdits> edits) {
  const auto open = edits->edits();
  auto finishing = std::make_shared<Finishing>(open.size());
  for (const auto& edit : open) {
    edit->watch_cancel()->cancel();
    // Finished with its files kept; a problem is the kept edit's to show
    // at the next opening.
    auto task = [edit, finishing]() -> asio::awaitable<void> {
      (void)co_await finish_edit(edit, false);
      finishing->one_ended();
    };
    if (!edits->runtime().spawn(std::move(task), [](std::exception_ptr) {}))
      finishing->one_ended();
  }
  const auto wait = edits->timings().close_wait;
  std::vector<signals::Node> ended{finishing->all_ended};
  co_await waits::first_of(ended, wait);
  // What still runs is stopped: its waits end at once, a save on its way is
  // cancelled in the queue. Its end is waited for a while more, never
  // without bound.
  for (const auto& edit : open) stop_watch(*edit);
  co_await waits::first_of(std::move(ended), wait);
  for (const auto& edit : open) co_await stop_and_keep(edit);
}

}  // namespace tessaly::edit
