/*
 * Computes new bookmark lists with free functions that touch no session, then lets a window's
 * session adopt and save them. A bookmark edit passes through keepBookmarks, which changes the
 * window's copy at once and lets one save run at a time. Open edits and path completion are asked
 * of the core, and the answers handled here move to the main queue before the caller's callback
 * runs. The synchronisation object is built on first use, since it needs a weak pointer to the
 * finished session.
 */
#include "models/bridge/live_session.h"

#include <algorithm>

#include "api/edit_session.h"
#include "api/gesture.h"
#include "models/bridge/live_browser.h"
#include "models/bridge/live_connector.h"
#include "models/bridge/live_domains.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/user_defaults.h"

namespace tessaly::app {
namespace {

// Copies the fields, so context_, which is const, keeps the name, host, port and user of the
// opening even after replaceConnection brings others.
ProblemContext contextOf(const Connection& connection, std::shared_ptr<TrashGauge> trash) {
  return {connection.name, connection.host, connection.port, connection.user, false, std::move(trash)};
}

// Whether a core call of an open edit went, on the main thread.
api::Completion<void> went(std::function<void(bool)> done) {
  return [done = std::move(done)](api::Outcome<void> outcome) {
    // Two layers must hold: the outcome, and the result inside it. Testing the first alone would
    // report a failed call as one that went.
    const bool ok = outcome && *outcome;
    runOnMainQueue([done, ok] { done(ok); });
  };
}

}  // namespace

// --- Bookmarks ---------------------------------------------------------------------

std::optional<std::vector<Bookmark>> addingBookmark(std::vector<Bookmark> list, BytesView path,
                                                   std::optional<std::size_t> index) {
  // A path is bookmarked once at most by this route; a second try gives none, and nothing is
  // saved.
  for (const Bookmark& each : list)
    if (each.path == path) return std::nullopt;
  // With three bookmarks, index 1 stays 1, while index 7 and no index both give 3, the end.
  const std::size_t at = std::min(index.value_or(list.size()), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Bookmark{Bytes(path), display_path(name_of(path)), ""});
  return list;
}

// A label equal to the present one still gives a list and so a save; none comes back only when no
// bookmark has the path.
std::optional<std::vector<Bookmark>> labellingBookmark(std::vector<Bookmark> list, BytesView path,
                                                      std::string label) {
  auto found = std::find_if(list.begin(), list.end(), [&](const Bookmark& each) { return each.path == path; });
  if (found == list.end()) return std::nullopt;
  found->label = std::move(label);
  return list;
}

// Works on its own copy of the list, so a path that views into the caller's list stays readable
// while entries are erased.
std::vector<Bookmark> removingBookmark(std::vector<Bookmark> list, BytesView path) {
  std::erase_if(list, [&](const Bookmark& each) { return each.path == path; });
  return list;
}

std::optional<std::vector<Bookmark>> movingBookmark(std::vector<Bookmark> list, std::size_t from,
                                                   std::size_t to) {
  if (from >= list.size()) return std::nullopt;
  Bookmark moved = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  // Taking the bookmark out shifts what came after it down by one. In A B C D, moving 0 to 3
  // inserts at 2 and gives B C A D; moving 3 to 1 needs no shift and gives A D B C. Moving 1 to 1
  // or to 2 leaves the order as it was, yet still returns a list.
  const std::size_t at = std::min(from < to ? to - 1 : to, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  return list;
}

// --- The live session ----------------------------------------------------------------

std::shared_ptr<LiveSession> LiveSession::make(std::shared_ptr<Core> core, std::shared_ptr<Session> session,
                                               Connection connection, std::shared_ptr<TrashGauge> trash) {
  if (std::optional<TrashContents> read = session->trash()) trash->set(read->bytes);
  // Copied before the connection is moved into the session below; the key is needed after that.
  const std::string id = connection.id;
  // The object must be owned by a shared_ptr: sync() and the bookmark saves use weak_from_this(),
  // which is empty otherwise.
  auto live = std::make_shared<LiveSession>(std::move(core), std::move(session), std::move(connection),
                                            std::move(trash));
  userDefaults()->remove(QString::fromStdString(treeRootKey(id)));
  return live;
}

// Members are initialised in the order of their declarations, not of this list. context_ reads
// connection_ and trash_, and browser_ takes domains_, so those must stay declared first.
LiveSession::LiveSession(std::shared_ptr<Core> core, std::shared_ptr<Session> session, Connection connection,
                         std::shared_ptr<TrashGauge> trash)
    : core_(std::move(core)),
      session_(std::move(session)),
      connection_(std::move(connection)),
      trash_(std::move(trash)),
      context_(contextOf(connection_, trash_)),
      domains_(std::make_shared<LiveDomains>(session_, context_)),
      browser_(std::make_shared<LiveBrowser>(core_, session_, connection_.id, context_, domains_)),
      transfers_(std::make_shared<LiveTransfers>(session_, context_)),
      operations_(std::make_shared<LiveOperations>(session_, context_)) {}

SyncPointsManaging& LiveSession::sync() {
  // The session owns this object, so the pointer back is weak; a shared one would form a cycle and
  // neither would be freed.
  if (!sync_) sync_ = std::make_unique<LiveSync>(session_, weak_from_this());
  return *sync_;
}

std::vector<ServerBookmark> LiveSession::bookmarks() const {
  std::vector<ServerBookmark> out;
  for (const Bookmark& each : connection_.bookmarks) out.push_back({each.path, each.name, each.label});
  return out;
}

void LiveSession::keepBookmarks(std::vector<Bookmark> bookmarks) {
  connection_.bookmarks = bookmarks;
  // Two saves under way at once could end in either order and leave the
  // older list stored.
  if (savingBookmarks_) {
    // Replaces a list already waiting. If A is being saved when B and then C arrive, B is never
    // sent: C holds the later state and follows A.
    bookmarksWaiting_ = std::move(bookmarks);
    return;
  }
  saveNextBookmarks(std::move(bookmarks));
}

void LiveSession::saveNextBookmarks(std::vector<Bookmark> bookmarks) {
  savingBookmarks_ = true;
  // The core tells every window of the connection, this one too, which then
  // takes the list as the core kept it once nothing of its own waits.
  std::weak_ptr<LiveSession> weak = weak_from_this();
  // Held weakly, so a save under way does not keep a closed window's session alive.
  saveBookmarks(session_, std::move(bookmarks), [weak](bool) {
    auto self = weak.lock();
    if (!self) return;
    self->savingBookmarks_ = false;
    // The slot is emptied as it is read, or the same list would be saved again after each answer.
    // The waiting list goes out whether or not the save before it went.
    if (auto next = std::exchange(self->bookmarksWaiting_, std::nullopt)) {
      self->saveNextBookmarks(std::move(*next));
    }
  });
}

void LiveSession::replaceConnection(Connection connection) {
  // News that arrives during a save may carry an older list. The other fields are taken from it,
  // but the window's bookmarks stay.
  if (savingBookmarks_ || bookmarksWaiting_) connection.bookmarks = connection_.bookmarks;
  connection_ = std::move(connection);
}

void LiveSession::addBookmark(Bytes path, std::optional<std::size_t> index) {
  if (auto list = addingBookmark(connection_.bookmarks, path, index)) keepBookmarks(std::move(*list));
}

void LiveSession::labelBookmark(BytesView path, std::string label) {
  if (auto list = labellingBookmark(connection_.bookmarks, path, std::move(label))) {
    keepBookmarks(std::move(*list));
  }
}

void LiveSession::removeBookmark(BytesView path) {
  keepBookmarks(removingBookmark(connection_.bookmarks, path));
}

void LiveSession::moveBookmarks(std::size_t from, std::size_t to) {
  if (auto list = movingBookmark(connection_.bookmarks, from, to)) keepBookmarks(std::move(*list));
}

// Goes straight to the core, outside the one-at-a-time order of keepBookmarks, which the window's
// own edits rely on.
void LiveSession::saveBookmarks(const std::shared_ptr<Session>& session, std::vector<Bookmark> bookmarks,
                                std::function<void(bool)> done) {
  session->set_bookmarks(std::move(bookmarks), went(std::move(done)));
}

// --- Edits --------------------------------------------------------------------------

std::vector<EditSummary> LiveSession::edits() const {
  std::vector<EditSummary> out;
  for (const EditStatus& status : session_->edits()) {
    if (auto summary = EditSummary::fromCore(status, context_)) out.push_back(std::move(*summary));
  }
  return out;
}

std::vector<UnsentEditSummary> LiveSession::unsentEdits() const {
  std::vector<UnsentEditSummary> out;
  for (const UnsentEdit& edit : session_->unsent_edits()) out.push_back(UnsentEditSummary::fromCore(edit));
  return out;
}

void LiveSession::resumeEdit(std::string id, Answered<void> done) {
  session_->resume_edit(std::move(id), answering<std::shared_ptr<EditSession>, void>(
                                           context_, std::move(done), keepOpenEditSession));
}

void LiveSession::resolveEdit(std::shared_ptr<EditSession> edit, EditResolution choice,
                              std::function<void()> done) {
  // done runs on failure too, so it tells only that the answer came.
  edit->resolve(choice, "", [done = std::move(done)](api::Outcome<std::optional<std::string>>) {
    runOnMainQueue(done);
  });
}

void LiveSession::restoreEditVersion(std::shared_ptr<EditSession> edit, std::uint32_t number,
                                     std::function<void(bool)> done) {
  edit->restore(number, went(std::move(done)));
}

void LiveSession::sendEditInstead(std::shared_ptr<EditSession> edit, std::string name,
                                  std::function<void(bool)> done) {
  edit->send_instead(std::move(name), went(std::move(done)));
}

void LiveSession::finishEdit(std::shared_ptr<EditSession> edit, std::function<void(bool)> done) {
  edit->finish(went(std::move(done)));
}

void LiveSession::serverCopyOfEdit(std::uint64_t number, Answered<QUrl> done) {
  std::shared_ptr<EditSession> edit = editSessionForNumber(number);
  // The caller still gets an answer, a failure with the cancelled code, so nothing waits on done
  // for ever.
  if (!edit) {
    // The edit finished meanwhile: nothing to say.
    postToMain([done = std::move(done)] {
      done(tl::unexpected(Failure{ServerProblem{ServerProblem::cancelledCode(), {}, false, std::nullopt, false}}));
    });
    return;
  }
  edit->server_copy(texts::editServerMark(),
                    answering<std::string, QUrl>(context_, std::move(done), localFileAddress));
}

// --- Others -------------------------------------------------------------------------

void LiveSession::completePath(std::string text, Bytes current,
                               std::function<void(std::vector<std::string>)> done) {
  // A coroutine lambda's captures live in the closure, not in the coroutine frame, so the closure
  // must last as long as the coroutine runs. Everything is captured by value for use after this
  // method returns.
  auto body = [session = session_, text = std::move(text),
               current = std::move(current)]() -> asio::awaitable<Result<std::vector<std::string>>> {
    co_return co_await session->browser().complete_path(text, current, session->home());
  };
  api::call<std::vector<std::string>>(
      api::runtime_of(*session_->shared()), std::move(body),
      [done = std::move(done)](api::Outcome<std::vector<std::string>> outcome) {
        std::vector<std::string> found;
        // A failure in either layer leaves the list empty, which the caller cannot tell from a
        // path with no completions.
        if (outcome && *outcome) found = std::move(**outcome);
        runOnMainQueue([done, found = std::move(found)] { done(found); });
      });
}

void LiveSession::close(std::function<void()> done) {
  // What the edits could not send is offered again at the next opening.
  session_->close([done = std::move(done)](api::Outcome<CloseReport>) { runOnMainQueue(done); });
}

}  // namespace tessaly::app
