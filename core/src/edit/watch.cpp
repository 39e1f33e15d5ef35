// The watch of one edit: a turn at each sleep's end or wake-up, a look once
// the copy has stayed unchanged for the quiet delay, and the orderly end.
#include <utility>

#include "edit/live.h"
#include "edit/saved_as.h"
#include "edit/waits.h"

namespace tessaly::edit {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The saved-as files of this turn in the live status, told when they changed.
void refresh_saved_as(Edit& edit, milliseconds quiet) {
  const EditRecord record = edit.record_copy();
  auto listed = saved_as(edit.paths().folder, record, quiet);
  if (listed == edit.status().saved_as) return;
  edit.change_status([&](EditStatus& status, const EditRecord&) { status.saved_as = listed; });
}

// One turn, with the watch lock held; the next sleep, or none when the
// watch is to end.
asio::awaitable<std::optional<milliseconds>> turn(const std::shared_ptr<Edit>& edit,
                                                  WatchState& watch) {
  const EditTimings timings = edit->context().timings();
  if (watch.stopped || edit->watch_cancel()->is_cancelled()) co_return std::nullopt;
  refresh_saved_as(*edit, timings.quiet);

  const auto stamp = file_modified(edit->working_copy());
  if (stamp != watch.seen) {
    watch.seen = stamp;
    watch.changed_at = Clock::now();
    co_return timings.quiet;
  }
  if (!edit->take_look_request()) {
    if (stamp == watch.looked) co_return timings.poll;
    const auto passed = Clock::now() - watch.changed_at;
    if (passed < timings.quiet)
      co_return std::chrono::ceil<milliseconds>(timings.quiet - passed);
  }
  if (edit->may_send()) {
    // A save while the server's file changed or is gone waits for the
    // user's choice.
    watch.looked = stamp;
    co_return timings.poll;
  }
  const LookOutcome outcome =
      co_await look(edit, watch, edit->watch_cancel(), LookMode::Normal, true);
  switch (outcome.kind) {
    case LookOutcome::Kind::Unsteady:
      co_return timings.quiet;
    case LookOutcome::Kind::Doubt:
    case LookOutcome::Kind::Failed:
      watch.looked = stamp;
      co_return timings.poll;
    default:
      co_return timings.poll;
  }
}

}  // namespace

asio::awaitable<void> watch(std::shared_ptr<Edit> edit) {
  milliseconds sleep{0};
  for (;;) {
    auto woken = signals::CancelNode::make();
    edit->wake_up().arm(woken);
    std::vector<signals::Node> wakers{edit->watch_cancel(), woken};
    co_await waits::first_of(std::move(wakers), sleep);
    edit->wake_up().disarm();
    if (edit->watch_cancel()->is_cancelled()) co_return;

    auto guard = co_await edit->watch_lock().acquire();
    auto next = co_await turn(edit, edit->watch_state());
    if (!next) co_return;
    sleep = *next;
  }
}

void stop_watch(Edit& edit) {
  edit.second_cancel()->cancel();
  edit.watch_cancel()->cancel();
  edit.cancel_in_flight();
}

void end(Edit& edit, WatchState& watch, bool remove_all) {
  watch.stopped = true;
  edit.watch_cancel()->cancel();
  edit.release_lock();
  if (remove_all) {
    edit.paths().remove_all();
  } else {
    edit.paths().remove_sending_and_lock();
  }
  // The list may hold the last reference but ours.
  auto self = edit.shared_from_this();
  edit.context().remove(edit.id());
  edit.set_state(EditState{EditState::Finished{}});
}

}  // namespace tessaly::edit
