/*
 * Passes a window's transfer requests on to the queue held by its session, adding the window's
 * asker to the calls that start transfers. The queue is looked up anew for every call and may be
 * missing; then nothing is started, and a caller that expects a result gets an empty list, a zero
 * or an empty snapshot. Calls that would write to this connection's server are also turned away
 * while the stored connection is read-only.
 */
#include "api/transfer_queue.h"

#include "api/session.h"
#include "queue/queue.h"
#include "session/domains.h"
#include "session/shared.h"
#include "session/transfers.h"

namespace tessaly {
namespace {

// The stored connection's name; empty once the store no longer has it.
std::string connection_name(const session::Shared& shared) {
  auto stored = shared.store()->connection(shared.id());
  return stored ? stored->name : std::string();
}

}  // namespace

TransferQueue::TransferQueue(std::shared_ptr<session::Shared> shared,
                             std::shared_ptr<asker::ConflictQuestions> asker)
    : shared_(std::move(shared)), asker_(std::move(asker)) {}

std::shared_ptr<queue::Queue> TransferQueue::queue() const { return shared_->queue(); }

std::vector<std::uint64_t> TransferQueue::upload(const std::vector<std::string>& items,
                                                 const Bytes& folder, Conflicts conflicts) {
  // The local pointer keeps the queue alive through the call, even if the session lets go of it
  // meanwhile.
  auto queue = this->queue();
  if (!queue || session::stored_read_only(*shared_)) return {};
  return queue->upload(items, folder, conflicts, asker_);
}

std::vector<std::uint64_t> TransferQueue::download(const std::vector<Bytes>& items,
                                                   const std::string& folder,
                                                   Conflicts conflicts, std::uint64_t announced) {
  auto queue = this->queue();
  // No read-only check here, since a download only reads from this connection's server.
  if (!queue) return {};
  return queue->download(items, folder, conflicts, asker_, announced);
}

std::uint64_t TransferQueue::announce_download(std::size_t items) {
  auto queue = this->queue();
  return queue ? queue->announce(items) : 0;
}

std::vector<std::uint64_t> TransferQueue::copy_from(const Session& source,
                                                    const std::vector<Bytes>& items,
                                                    const Bytes& folder, Conflicts conflicts) {
  // Comparing the pointers is enough to tell a window of the same session. Only the destination's
  // read-only mark counts; a read-only source may be copied from.
  if (source.shared() == shared_ || session::stored_read_only(*shared_)) return {};
  auto queue = this->queue();
  auto from = source.shared()->queue();
  if (!queue || !from) return {};
  queue::Queue::CopySource copy{from, session::make_queue_link(source.shared()),
                                connection_name(*source.shared())};
  return queue->copy_from(copy, connection_name(*shared_), items, folder, conflicts, asker_);
}

void TransferQueue::cancel(std::uint64_t id) {
  if (auto queue = this->queue()) queue->cancel(id);
}

void TransferQueue::cancel_all() {
  if (auto queue = this->queue()) queue->cancel_all();
}

void TransferQueue::clear_finished() {
  if (auto queue = this->queue()) queue->clear_finished();
}

void TransferQueue::retry(std::uint64_t id) {
  if (auto queue = this->queue()) queue->retry(id);
}

QueueSnapshot TransferQueue::snapshot() {
  auto queue = this->queue();
  return queue ? queue->snapshot() : QueueSnapshot{};
}

}  // namespace tessaly
