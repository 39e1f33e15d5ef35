// The session's side of its edits: the check at the entry of taking up a
// kept edit again, the finishing of every edit when the last window closes,
// the host through which an edit reaches the session's live connection, the
// listener that tells the session's windows, and the making of the session's
// edit context. All hold the session weakly, so that an edit never keeps a
// closed session alive.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

#include "edit/kept_edits.h"
#include "edit/live.h"
#include "problem/problem.h"
#include "work/work.h"

namespace tessaly::session {

class Shared;

// The words of the refusal of an edit that this connection does not have.
inline constexpr std::string_view NO_SUCH_EDIT = "no edit of this connection by that id";

// Checked before a kept edit is looked for: only an identifier of the form
// the edits give (edit::is_edit_id) may name one, so that nothing typed or
// passed on reaches the edits' folder as a path. Otherwise Local with the
// identifier as its path, kind Other, NO_SUCH_EDIT.
Result<void> check_edit_id(std::string_view id);

// Run by the close of a session's last window while the connection is still
// the session's: every edit finished in a task of its own (what is left of
// its saves sent, its copy removed or kept), all awaited, their watches
// stopped; gives the edits whose last saves did not reach the server.
using EditsFinisher = std::function<asio::awaitable<std::vector<UnsentEdit>>()>;

// The download of one server file to a local path over a live connection,
// as the transfer engine does it (a partial file beside it that takes the
// server's time and is renamed over it).
using EditFetch = std::function<asio::awaitable<Result<std::uint64_t>>(
    std::shared_ptr<work::LiveConnection>, Bytes, std::filesystem::path, signals::Node)>;

// The host of the session's edits: the live connection's server (its STAT
// on the connection's work client, its downloads by `fetch`), the wait for
// the next one, and a cut told against the connection it happened on.
std::shared_ptr<edit::EditHost> make_edit_host(const std::shared_ptr<Shared>& shared,
                                               EditFetch fetch);

// Tells every window of the session that an edit changed, through its
// observers thread, after marking the file edited in the rows that show it
// (no longer edited once the edit finished). Nothing once the session went.
std::shared_ptr<edit::EditListener> make_edit_listener(const std::shared_ptr<Shared>& shared);

// The session's edits: its connection's, in the app folder's "editing",
// over the session's host, queue and listener.
std::shared_ptr<edit::SessionEdits> make_session_edits(const std::shared_ptr<Shared>& shared,
                                                       std::filesystem::path app_folder,
                                                       EditFetch fetch);

// The transfer engine's download of one file, as the session's edits fetch
// their copies: the server's STAT, then the file through a partial file
// beside `local` that takes the server's time and is renamed over it; a
// cancelled or failed download leaves neither.
asio::awaitable<Result<std::uint64_t>> engine_fetch(std::shared_ptr<work::LiveConnection> live,
                                                    Bytes path, std::filesystem::path local,
                                                    signals::Node cancel);

// The session's hold on its edits. Let go of with the session: an edit still
// open then (its windows let go of without a close) stops and ends with its
// files kept, for the next session of the connection.
class EditsHold {
 public:
  explicit EditsHold(std::shared_ptr<edit::SessionEdits> edits) : edits_(std::move(edits)) {}
  ~EditsHold();
  EditsHold(const EditsHold&) = delete;
  EditsHold& operator=(const EditsHold&) = delete;
  const std::shared_ptr<edit::SessionEdits>& edits() const { return edits_; }

 private:
  const std::shared_ptr<edit::SessionEdits> edits_;
};

// Made once with the session: its edits (in the app folder's "editing",
// their copies fetched by the transfer engine) kept by the session, the
// close of its last window finishing them and reporting those of them left
// unsent, and the moves and removals the app makes followed by them.
void install_edits(const std::shared_ptr<Shared>& shared, std::filesystem::path app_folder);

}  // namespace tessaly::session
