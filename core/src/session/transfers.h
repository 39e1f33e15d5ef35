// The session's side of its transfer queue: the link through which the
// queue reaches the session and the listener that hears what it pushed and
// wrote, both holding the session weakly, and the making of the queue.
#pragma once

#include <memory>

#include "queue/engines.h"
#include "queue/link.h"

namespace tessaly::session {

class Shared;

std::shared_ptr<queue::QueueLink> make_queue_link(const std::shared_ptr<Shared>& shared);
std::shared_ptr<queue::QueueListener> make_queue_listener(const std::shared_ptr<Shared>& shared);

// Makes the session's queue on its runtime and keeps it in the shared
// record; the session closes it at its end. Without engines, the queue has
// the ones the core knows.
void make_queue(const std::shared_ptr<Shared>& shared,
                std::shared_ptr<queue::Engines> engines = nullptr);

}  // namespace tessaly::session
