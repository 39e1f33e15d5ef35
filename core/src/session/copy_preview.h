// A window's look at what a copy from another window's server would bring
// here, before it offers the copy.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "transfer/transfer.h"

namespace tessaly::session {

class Shared;

// Both sessions' live connections, or the first one's problem; a cut is
// told to the session whose server it was on, and every problem but a
// cancel goes to the journal.
asio::awaitable<Result<transfer::CopyPreview>> preview_copy_from(std::shared_ptr<Shared> here,
                                                                 std::shared_ptr<Shared> source,
                                                                 Bytes path, Bytes folder,
                                                                 signals::Node node);

}  // namespace tessaly::session
