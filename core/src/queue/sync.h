// A synchronisation point as the queue carries it: the plan gathered before
// rsync starts (the session's relay, the server folder's state and links),
// the files the server reaches through links, the preview the queue would
// run, and the item's whole run: preview, refusal of unseen removals, the
// mirror with its backups, the link sends and the counts.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/engines.h"
#include "queue/link.h"
#include "queue/records.h"
#include "rsync/mirror.h"
#include "sftp/client.h"

namespace tessaly::queue_sync {

// A file of this computer that the server has a link at, and that differs
// from what the link reaches.
struct LinkToSend {
  Bytes path;  // relative to the point's folders
  std::uint64_t size = 0;
  bool operator==(const LinkToSend&) const = default;
};

// The plan with the session's rsync setup already taken.
asio::awaitable<Result<mirror::PointPlan>> prepare_point(const queue::SyncRequest& job,
                                                         const queue::RsyncSetup& setup,
                                                         const queue::QueueLink& link,
                                                         const queue::Connection& connection);
// ToolMissing "rsync" without a setup.
asio::awaitable<Result<mirror::PointPlan>> prepare_point(const queue::SyncRequest& job,
                                                         const queue::QueueLink& link,
                                                         const queue::Connection& connection);

asio::awaitable<Result<std::vector<LinkToSend>>> links_to_send(const mirror::PointPlan& plan,
                                                               sftp::SftpClient& client);

// What the session shows before a synchronisation: the point previewed the
// way its item would run it, the files behind the server's links among what
// is replaced.
asio::awaitable<Result<mirror::SyncPreview>> preview_point(queue::SyncRequest job,
                                                           const queue::QueueLink& link,
                                                           signals::Node cancel);

// One file of this computer written on the server through a link there.
struct LinkSent {
  Bytes written;  // the path really written
  bool created = false;
  bool untrashed = false;  // what it replaced could not go to the lot
};
using LinkSender = std::function<asio::awaitable<Result<LinkSent>>(
    Bytes target, std::string local, queue::SendOptions options, signals::Node node)>;

// The removals of a run that its preview did not list, by their server
// paths.
std::vector<Bytes> unseen_removals(const std::vector<mirror::SyncTally::Removed>& removed,
                                   BytesView server,
                                   const std::vector<mirror::SyncItem>& previewed);

// The synchronisation item's run.
asio::awaitable<Result<void>> carry(queue::Queue& queue, queue::ItemJob& job,
                                    const queue::Connection& connection, LinkSender send,
                                    rsync::RunTimings timings = {});

}  // namespace tessaly::queue_sync
