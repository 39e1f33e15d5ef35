#include "models/bridge/session_news.h"

#include <map>

#include "api/edit_session.h"
#include "models/bridge/core_asker.h"

namespace tessaly::app {
namespace {

struct EditTables {
  std::map<std::string, std::uint64_t> numbers;
  std::uint64_t next = 1;
  std::map<std::string, std::shared_ptr<EditSession>> open;
};

EditTables& editTables() {
  static EditTables tables;
  return tables;
}

void forgetEdit(const std::string& id) {
  EditTables& tables = editTables();
  tables.numbers.erase(id);
  tables.open.erase(id);
}

}  // namespace

ServerSessionState ServerSessionState::fromCore(const SessionState& state,
                                                const ProblemContext& context) {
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

std::uint64_t editNumber(const std::string& id) {
  assumeMainThread();
  EditTables& tables = editTables();
  auto [at, added] = tables.numbers.try_emplace(id, tables.next);
  if (added) ++tables.next;
  return at->second;
}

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

void SessionNews::setSession(std::weak_ptr<SessionConnectionKeeping> session) {
  assumeMainThread();
  *session_ = std::move(session);
}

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

void SessionNews::transfers_changed(QueueSnapshot queue) {
  runOnMainQueue([observer = observer_, context = context_, queue = std::move(queue)] {
    if (auto window = observer.lock()) {
      window->transfersChanged(TransfersSnapshot::fromCore(queue, context));
    }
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
    if (auto live = session->lock()) live->replaceConnection(connection);
    if (auto window = observer.lock()) window->sessionInfoChanged();
  });
}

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
