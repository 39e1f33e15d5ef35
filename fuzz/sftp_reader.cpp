// The reader of a channel's replies: however the incoming bytes are cut
// into events, each waiting request must get the same reply (or none) and
// the channel the same end as with one event, and that must be what the
// receive buffer's packets decode to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piece_sizes.h"
#include "sftp/reader.h"
#include "sftp/wire.h"

namespace {

using namespace tessaly;
using sftp::detail::Pending;
using sftp::detail::ReplyReader;
using sftp::detail::ReplySlot;

// Ids below this have a waiting request.
constexpr std::uint32_t WAITED = 64;

struct Seen {
  std::vector<std::optional<sftp::SftpReply>> replies;  // by id
  std::optional<std::string> broken;
};

template <class NextSize>
Seen run(std::string_view data, NextSize next_size) {
  auto pending = std::make_shared<Pending>();
  std::vector<std::shared_ptr<ReplySlot>> slots;
  for (std::uint32_t id = 0; id < WAITED; ++id) {
    slots.push_back(ReplySlot::make());
    pending->waiting[id] = slots.back();
  }
  ReplyReader reader(pending);
  Seen seen;
  while (!data.empty() && !seen.broken) {
    const std::size_t n = std::min(data.size(), next_size());
    seen.broken = reader.take(data.substr(0, n));
    data.remove_prefix(n);
  }
  for (auto& slot : slots) {
    auto got = slot->take_settled();
    seen.replies.push_back(got ? std::move(*got) : std::nullopt);
  }
  return seen;
}

// The same bytes through the receive buffer, one packet copied out at a
// time, each decoded: what the reader must agree with.
Seen by_packets(std::string_view data) {
  sftp::wire::ReceiveBuffer buffer;
  sftp::wire::append(buffer, data);
  Seen seen;
  seen.replies.resize(WAITED);
  for (;;) {
    auto packet = sftp::wire::next_packet(buffer);
    if (!packet) {
      seen.broken = packet.error();
      break;
    }
    if (!*packet) break;
    const Bytes& p = **packet;
    if (p.size() < 5) {
      seen.broken = std::string(sftp::TOO_SHORT);
      break;
    }
    sftp::wire::Cursor cursor(p);
    const std::uint8_t type = *cursor.u8();
    const std::uint32_t id = *cursor.u32();
    auto reply = sftp::wire::decode_reply(type, cursor.rest());
    if (!reply) {
      seen.broken = reply.error();
      break;
    }
    // The first reply for an id is the one its request gets.
    if (id < WAITED && !seen.replies[id]) seen.replies[id] = std::move(*reply);
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const Seen whole = run(data, [&] { return data.size(); });
  const Seen pieces = run(data, tessaly::fuzzing::PieceSizes(bytes[0], 64));
  if (whole.replies != pieces.replies || whole.broken != pieces.broken) std::abort();
  const Seen packets = by_packets(data);
  if (whole.replies != packets.replies || whole.broken != packets.broken) std::abort();
  return 0;
}
