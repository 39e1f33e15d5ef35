// The session's side of its transfer queue: the link through which the
// queue reaches the session and the listener that hears what it pushed and
// wrote, both holding the session weakly, and the making of the queue.
#pragma once

#include <memory>
#include <vector>

#include "bytes/bytes.h"
#include "queue/engines.h"
#include "queue/link.h"

namespace tessaly::session {

class Shared;

// A task of its own, never awaited, that asks the server for the paths'
// entries over the session's live connection and corrects the cache; no
// connection, or the session gone, ends it quietly.
void refresh_in_background(const std::shared_ptr<Shared>& shared, std::vector<Bytes> paths);

// What the queue wrote on the server: each file's partial name leaves its
// folder's cached rows at once, and the background refresh then brings the
// items themselves in. Nothing once the session has gone.
void transfers_arrived(const std::weak_ptr<Shared>& session, std::vector<queue::ServerWrite> items);

// The queue's hook for paths it is about to write: the sites holding them
// that have no answer on record are asked at once (when the setting is on
// and the site may be asked), so that a later change is compared with it.
void check_unanswered_paths(const std::weak_ptr<Shared>& session, std::vector<Bytes> paths);

std::shared_ptr<queue::QueueLink> make_queue_link(const std::shared_ptr<Shared>& shared);
std::shared_ptr<queue::QueueListener> make_queue_listener(const std::shared_ptr<Shared>& shared);

// Makes the session's queue on its runtime and keeps it in the shared
// record; the session closes it at its end. Without engines, the queue has
// the ones the core knows.
void make_queue(const std::shared_ptr<Shared>& shared,
                std::shared_ptr<queue::Engines> engines = nullptr);

}  // namespace tessaly::session
