// What a task waiting for the session's next state change waits on. The
// state loop closes it when it ends, so that no wait outlives the session:
// a waiter then learns that the session is closed.
#pragma once

#include "signals/watch.h"

namespace tessaly::session {

using StateWatch = signals::Watch;

}  // namespace tessaly::session
