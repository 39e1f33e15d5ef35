/*
 * Carries a session's notifications from the thread they arrive on to the main thread, and keeps
 * the main thread's tables of edits. Each SessionNews callback queues a closure that owns copies
 * of what it needs and never captures the object itself, then locks the weak observer when it runs
 * and does without a window that is gone. Transfers take a detour through WaitingSnapshot, which
 * folds pushes together until the main thread takes them. The edit tables have no lock, so their
 * functions assert the main thread.
 */
#include "models/bridge/session_news.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "api/edit_session.h"
#include "models/bridge/core_asker.h"

namespace tessaly::app {
namespace {

// Both maps are keyed by the core's edit id. An edit can have a number without an open session,
// and the other way round.
struct EditTables {
  std::map<std::string, std::uint64_t> numbers;
  // Only ever raised, even when an edit is forgotten, which is why a number is not given twice.
  std::uint64_t next = 1;
  std::map<std::string, std::shared_ptr<EditSession>> open;
};

EditTables& editTables() {
  static EditTables tables;
  return tables;
}

// Drops only the table's own hold on the session; it lives on while another owner has it.
void forgetEdit(const std::string& id) {
  EditTables& tables = editTables();
  tables.numbers.erase(id);
  tables.open.erase(id);
}

}  // namespace

// Any state not matched below reads as Connecting.
ServerSessionState ServerSessionState::fromCore(const SessionState& state,
                                                const ProblemContext& context) {
  // The caller's context is const, so the connecting flag is set on a copy that both kinds of
  // problem use.
  ProblemContext connecting = context;
  connecting.connecting = true;
  if (auto lost = state.as<SessionState::Reconnecting>()) {
    Reconnecting out{lost->attempt, lost->next_in_seconds, std::nullopt};
    if (lost->problem) out.problem = ServerProblem::fromCore(*lost->problem, connecting);
    return {std::move(out)};
  }
  if (auto stuck = state.as<SessionState::NeedsUser>()) {
    return {NeedsUser{ServerProblem::fromCore(stuck->problem, connecting)}};
  }
  if (state.is<SessionState::Ready>()) return {Ready{}};
  if (state.is<SessionState::Closed>()) return {Closed{}};
  return {Connecting{}};
}

// Gives the id's number, and makes one if it has none. With next at 1, "a" gets 1, "b" gets 2, and
// "a" asked again still gets 1.
std::uint64_t editNumber(const std::string& id) {
  assumeMainThread();
  EditTables& tables = editTables();
  auto [at, added] = tables.numbers.try_emplace(id, tables.next);
  if (added) ++tables.next;
  return at->second;
}

// Null both for a number nobody has and for a numbered edit whose session isn't open. The map is
// keyed by id, so the number is searched for.
std::shared_ptr<EditSession> editSessionForNumber(std::uint64_t number) {
  assumeMainThread();
  EditTables& tables = editTables();
  for (const auto& [id, each] : tables.numbers) {
    if (each != number) continue;
    auto open = tables.open.find(id);
    return open == tables.open.end() ? nullptr : open->second;
  }
  return nullptr;
}

// A null session is ignored, and one under an id already held replaces the earlier one.
void keepOpenEditSession(std::shared_ptr<EditSession> edit) {
  assumeMainThread();
  if (!edit) return;
  const std::string id = edit->id();
  editTables().open[id] = std::move(edit);
}

std::shared_ptr<EditSession> editSessionForCopy(const QUrl& copy) {
  assumeMainThread();
  for (const auto& [id, edit] : editTables().open) {
    if (QUrl::fromLocalFile(QString::fromStdString(edit->local_path())) == copy) return edit;
  }
  return nullptr;
}

// Writes into the shared slot instead of replacing it: closures already queued hold the same slot
// and see the session when they run.
void SessionNews::setSession(std::weak_ptr<SessionConnectionKeeping> session) {
  assumeMainThread();
  *session_ = std::move(session);
}

// The conversion waits for the main thread and is skipped when the window is gone.
void SessionNews::state_changed(SessionState state) {
  runOnMainQueue([observer = observer_, context = context_, state = std::move(state)] {
    if (auto window = observer.lock()) {
      window->sessionStateChanged(ServerSessionState::fromCore(state, context));
    }
  });
}

void SessionNews::folder_changed(std::uint64_t view) {
  runOnMainQueue([observer = observer_, view] {
    if (auto window = observer.lock()) window->folderViewChanged(view);
  });
}

void SessionNews::domains_changed() {
  runOnMainQueue([observer = observer_] {
    if (auto window = observer.lock()) window->domainsChanged();
  });
}

namespace {

// Every notice other than Many stands for one ended transfer.
std::int64_t endedCount(const TransfersNotice& notice) {
  if (const auto* many = std::get_if<TransfersNotice::Many>(&notice.value)) return many->count;
  return 1;
}

bool toldOfAFailure(const TransfersNotice& notice) {
  return std::holds_alternative<TransfersNotice::NotCopied>(notice.value) ||
         std::holds_alternative<TransfersNotice::NotSent>(notice.value) ||
         std::holds_alternative<TransfersNotice::NotDownloaded>(notice.value);
}

}  // namespace

// Many of 3 followed by a single ending gives Many of 4. A failure in the second push after a
// success in the first is only counted, not told by itself.
std::optional<TransfersNotice> mergedNotice(const std::optional<TransfersNotice>& first,
                                            const std::optional<TransfersNotice>& then) {
  if (!first) return then;
  if (!then || toldOfAFailure(*first)) return first;
  // Added in 64 bits and capped below, so that a huge total stays at the largest 32-bit count and
  // doesn't wrap to a small one.
  const std::int64_t count = endedCount(*first) + endedCount(*then);
  return TransfersNotice{TransfersNotice::Many{static_cast<std::uint32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::uint32_t>::max()))}};
}

bool WaitingSnapshot::put(QueueSnapshot snapshot, TransfersSnapshot lines) {
  std::lock_guard lock(mutex_);
  const bool none = !waiting_.has_value();
  // The waiting notice is the older one and must go first, since mergedNotice treats its two sides
  // differently. This has to happen before waiting_ is overwritten.
  if (!none) snapshot.ended = mergedNotice(waiting_->ended, snapshot.ended);
  waiting_ = std::move(snapshot);
  lines_ = std::move(lines);
  return none;
}

std::optional<TransfersSnapshot> WaitingSnapshot::take(const ProblemContext& context) {
  std::optional<QueueSnapshot> latest;
  TransfersSnapshot lines;
  {
    std::lock_guard lock(mutex_);
    latest = std::exchange(waiting_, std::nullopt);
    lines = std::exchange(lines_, {});
  }
  if (!latest) return std::nullopt;
  // These lines belong to the last push alone, so their notice gives way to the one merged over
  // all pushes.
  lines.ended.reset();
  if (latest->ended) lines.ended = EndedTransfers::fromCore(*latest->ended, context);
  return lines;
}

// Three pushes before the main thread runs: the first put returns true and queues a take, the
// other two return false, and that one take delivers the third push's lines with the notices of
// all three.
void SessionNews::transfers_changed(QueueSnapshot queue) {
  TransfersSnapshot lines = converter_.convert(queue, context_);
  // The lines are converted by now and the take reads only the notice, so the items needn't wait
  // in memory.
  queue.items.clear();
  if (!transfers_->put(std::move(queue), std::move(lines))) return;
  // At the next turn of the main thread's loop, the latest put by then.
  runOnMainQueue([observer = observer_, context = context_, waiting = transfers_] {
    // Taken before the window is looked for: a slot left full would make every later put return
    // false and queue nothing.
    std::optional<TransfersSnapshot> latest = waiting->take(context);
    if (!latest) return;
    if (auto window = observer.lock()) window->transfersChanged(std::move(*latest));
  });
}

void SessionNews::edit_changed(EditStatus edit, EditEvent event) {
  runOnMainQueue([observer = observer_, edit = std::move(edit), event] {
    // Its number is taken before a finished edit leaves the tables, so that
    // what the window hears of it names it, and its id is freed for good.
    const std::uint64_t number = editNumber(edit.id);
    if (std::holds_alternative<EditState::Finished>(edit.state.value)) forgetEdit(edit.id);
    auto window = observer.lock();
    if (!window) return;
    // Sent for every event, before the switch; Changed has nothing more to tell. After a finished
    // edit the number passed on no longer finds a session.
    window->editFailed();
    switch (event) {
      case EditEvent::Changed: return;
      case EditEvent::Sent: return window->editChanged(number, EditChange::sent);
      case EditEvent::Asked: return window->editChanged(number, EditChange::asked);
      case EditEvent::Failed: return window->editChanged(number, EditChange::failed);
    }
  });
}

void SessionNews::connection_changed(Connection connection) {
  runOnMainQueue([observer = observer_, session = session_, connection = std::move(connection)] {
    // Replaced before the window is told, so that a window reading the connection on that call
    // gets the new one.
    if (auto live = session->lock()) live->replaceConnection(connection);
    if (auto window = observer.lock()) window->sessionInfoChanged();
  });
}

// The window gets only the signal; the size reaches it through the gauge, where the context has
// one.
void SessionNews::trash_changed(TrashContents trash) {
  if (context_.trash) context_.trash->set(trash.bytes);
  runOnMainQueue([observer = observer_] {
    if (auto window = observer.lock()) window->trashChanged();
  });
}

void SessionNews::site_failed(SiteFailure failure) {
  runOnMainQueue([observer = observer_, failure = std::move(failure)] {
    if (auto window = observer.lock()) window->siteFailed(failure);
  });
}

void SessionNews::site_recovered(Bytes folder) {
  runOnMainQueue([observer = observer_, folder = std::move(folder)] {
    if (auto window = observer.lock()) window->siteRecovered(folder);
  });
}

}  // namespace tessaly::app
