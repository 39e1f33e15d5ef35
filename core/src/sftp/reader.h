// The receiving side of one SFTP channel: the table of requests waiting for
// their reply, and the reader that hands the replies of each channel event
// to them. Private to the SFTP client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "sftp/one_shot.h"
#include "sftp/wire.h"

namespace tessaly::sftp::detail {

using ReplySlot = OneShot<SftpReply>;

// The table of waiting requests, shared by the client and its reader. The
// lock is held only around table operations, never across a wait.
struct Pending {
  std::mutex mutex;
  std::optional<std::string> end_reason;
  std::unordered_map<std::uint32_t, std::shared_ptr<ReplySlot>> waiting;
};

// Stores the reason once and for all, and drops every waiting slot: their
// requests see Lost with the reason.
void end_channel(Pending& pending, std::string reason);

class ReplyReader {
 public:
  explicit ReplyReader(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}

  // One channel event. The replies that lie whole in it are decoded where
  // they lie; only a reply cut by its end is kept, its first bytes copied,
  // until later events complete it. The replies it completes go to their
  // waiters in one pass, in the order they came, under one hold of the
  // table's lock. A broken packet's text ends the channel: the replies
  // before it are delivered all the same. With `owner` (the buffer the
  // event lies in), DATA replies share it instead of copying their payload.
  std::optional<std::string> take(BytesView event,
                                  const std::shared_ptr<const Bytes>& owner = nullptr);

 private:
  // Decodes one packet (type byte first, no length) into decoded_.
  std::optional<std::string> decode(BytesView packet, const std::shared_ptr<const Bytes>& owner);
  void deliver();

  std::shared_ptr<Pending> pending_;
  Bytes cut_;  // the first bytes of a packet that the last event cut
  // Reused from event to event.
  std::vector<std::pair<std::uint32_t, SftpReply>> decoded_;
  std::vector<std::shared_ptr<ReplySlot>> slots_;
};

}  // namespace tessaly::sftp::detail
