// Deleting for good from the trash: chosen items of one or several lots,
// each lot written again without what went, or everything the trash holds.
#pragma once

#include <asio/awaitable.hpp>
#include <vector>

#include "operations/report.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "trash/trash_contents.h"
#include "work/work.h"

namespace tessaly::trash {

// Deletes the items for good, lot after lot in the order first named, each
// lot then written again without what went or ended. The report names the
// items by their paths as the lots list them. An item given inside a folder
// item of the same lot goes with that folder.
asio::awaitable<Result<OperationReport>> forget(const work::Context& context,
                                                std::vector<TrashRef> items, signals::Node cancel);

// Deletes everything the trash folder holds but its .htaccess: the report
// names the paths in the trash. A lot's manifest goes only once its folder
// has gone.
asio::awaitable<Result<OperationReport>> empty_trash(const work::Context& context,
                                                     signals::Node cancel);

}  // namespace tessaly::trash
