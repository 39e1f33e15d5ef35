// What the session asks of its edits at its two doors: the check at the
// entry of taking up a kept edit again, and the finishing of every edit when
// the last window closes. The live edits plug into the second.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <string_view>
#include <vector>

#include "edit/kept_edits.h"
#include "problem/problem.h"

namespace tessaly::session {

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

}  // namespace tessaly::session
