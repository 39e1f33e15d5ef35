// Putting items of the trash back: each moved by one SFTP rename from its
// place in its lot to where it was (or into a folder), by the server's mv,
// never over anything, where the rename cannot cross file systems; folders
// missing on the way made, a name already there settled by the gesture's
// rule (what is replaced going into a new lot of its own, a folder merged
// into the one in its way), and every lot met written again without what
// went back.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "trash/trash_contents.h"
#include "work/work.h"

namespace tessaly::trash {

// Puts the items back where they were, or into `folder` under their own
// names (IntoItself for a folder in the trash, nothing done). The report's
// done holds the destinations; trashed names the lot of what was replaced.
// An item given inside a folder item of the same lot goes with that folder.
// A time-out or a lost connection ends it, the lots met not written again.
asio::awaitable<Result<OperationReport>> put_back(const work::Context& context,
                                                  operations::GestureConflicts conflicts,
                                                  std::vector<TrashRef> items,
                                                  std::optional<Bytes> folder,
                                                  signals::Node cancel);

// Every item of the lot back where it was, asking about each name already
// there: the undoing of the gesture that made the lot. A lot that is gone
// reads as one without items.
asio::awaitable<Result<OperationReport>> put_back_lot(const work::Context& context,
                                                      operations::ConflictAsk ask, std::string lot,
                                                      signals::Node cancel);

}  // namespace tessaly::trash
