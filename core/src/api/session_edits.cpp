// The edit entries of a window's session.
#include <utility>

#include "api/edit_session.h"
#include "api/gesture.h"
#include "api/session.h"
#include "edit/kept_edits.h"
#include "edit/live.h"
#include "names/names.h"
#include "paths/paths.h"
#include "runtime/cancellation.h"
#include "session/edits.h"
#include "session/shared.h"

namespace tessaly {

namespace {

using Handle = std::shared_ptr<EditSession>;

// The session may have let go of its edits, in which case session_edits() gives null. That becomes
// an ordinary failure here, so both coroutines below can dereference the result once they have
// checked it.
Result<std::shared_ptr<edit::SessionEdits>> edits_of(const session::Shared& shared) {
  if (auto edits = shared.session_edits()) return edits;
  return fail(Problem::lost("the session is closed"));
}

// A failure noted in the journal (a cancellation never is), else a new
// handle on the edit.
Result<Handle> handed(const session::Shared& shared, Result<std::shared_ptr<edit::Edit>> opened) {
  if (!opened) {
    // A session may have no journal; the failure goes back to the caller either way.
    if (shared.journal()) shared.journal()->note_problem(opened.error());
    return fail(opened.error());
  }
  return std::make_shared<EditSession>(std::move(*opened));
}

// The parameters are taken by value because the coroutine can be suspended in edit::open long
// after its caller's own variables are gone.
asio::awaitable<Result<Handle>> open_edit(std::shared_ptr<session::Shared> shared, Bytes path,
                                          bool large_ok, signals::Node cancel) {
  auto edits = edits_of(*shared);
  // Even this early failure goes through handed, so that it is noted like those of edit::open.
  if (!edits) co_return handed(*shared, fail(edits.error()));
  Bytes last = paths::last_name(path);
  // A path without a last name is used whole, so the editor is never looked up under an empty name
  // unless the path itself is empty. This must come before the path is moved into edit::open.
  const std::string name = names::text(last.empty() ? BytesView(path) : BytesView(last));
  EditorChoice editor = shared->store()->settings().editor_for(name);
  auto opened = co_await edit::open(*edits, std::move(path), large_ok, std::move(editor),
                                    std::move(cancel));
  co_return handed(*shared, std::move(opened));
}

asio::awaitable<Result<Handle>> take_up_edit(std::shared_ptr<session::Shared> shared,
                                             std::string id) {
  // Only an identifier of the edits' own form may reach their folder.
  if (auto checked = session::check_edit_id(id); !checked)
    co_return handed(*shared, fail(checked.error()));
  auto edits = edits_of(*shared);
  if (!edits) co_return handed(*shared, fail(edits.error()));
  co_return handed(*shared, co_await edit::find_unsent(*edits, std::move(id)));
}

api::Body<Handle> edit_body(std::shared_ptr<session::Shared> shared, Bytes path, bool large_ok,
                            const std::shared_ptr<Cancellation>& cancel) {
  // The lambda is not a coroutine itself: it copies its captures into open_edit's parameters, so
  // the running edit does not depend on the lambda staying alive. The cancel node is taken now,
  // when the body is built, rather than when it runs.
  return [shared, path, large_ok, node = Cancellation::node_or_new(cancel)]() {
    return open_edit(shared, path, large_ok, node);
  };
}

api::Body<Handle> resume_body(std::shared_ptr<session::Shared> shared, std::string id) {
  return [shared, id]() { return take_up_edit(shared, id); };
}

}  // namespace

asio::awaitable<Result<Handle>> Session::edit(Bytes path, bool large_ok,
                                              std::shared_ptr<Cancellation> cancel) {
  // The path is copied into the body, not moved, because the same call also lists it in {path} and
  // the order in which arguments are evaluated is not fixed.
  return api::awaited(shared_, api::Guard::ReadOnly, edit_body(shared_, path, large_ok, cancel),
                      {path});
}

asio::awaitable<Result<Handle>> Session::resume_edit(std::string id) {
  // Here the id is used once, so it can be moved.
  return api::awaited(shared_, api::Guard::ReadOnly, resume_body(shared_, std::move(id)));
}

void Session::edit(Bytes path, bool large_ok, std::shared_ptr<Cancellation> cancel,
                   api::Completion<Handle> done) {
  api::completed(shared_, api::Guard::ReadOnly, edit_body(shared_, path, large_ok, cancel),
                 std::move(done), {path});
}

void Session::resume_edit(std::string id, api::Completion<Handle> done) {
  api::completed(shared_, api::Guard::ReadOnly, resume_body(shared_, std::move(id)),
                 std::move(done));
}

std::vector<EditStatus> Session::edits() const {
  std::vector<EditStatus> statuses;
  // The local pointer keeps the edits alive through the loop, even if the session lets go of them
  // meanwhile; without them the list is empty.
  if (auto edits = shared_->session_edits())
    for (const auto& open : edits->edits()) statuses.push_back(open->status());
  return statuses;
}

std::vector<UnsentEdit> Session::unsent_edits() const {
  auto edits = shared_->session_edits();
  if (!edits) return {};
  // The folder is read with this connection's identity, which edit::unsent_edits needs besides the
  // path.
  return edit::unsent_edits(edits->edits_folder(), edits->connection());
}

void Session::discard_unsent_edit(std::string_view id) const {
  auto edits = shared_->session_edits();
  // With the edits gone there is no folder to look in, and the caller is not told that nothing was
  // dropped.
  if (!edits) return;
  edit::discard_unsent(edits->edits_folder(), id);
}

}  // namespace tessaly
