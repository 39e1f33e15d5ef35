// Incoming bytes split into packets: however they are cut into arrivals,
// the receive buffer must give the same packets and the same error as one
// arrival does, every packet within the length limit, and the packets with
// their length prefixes must be exactly the bytes they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "piece_sizes.h"
#include "sftp/wire.h"

namespace {

using namespace tessaly;

struct Seen {
  std::vector<Bytes> packets;
  bool broken = false;
};

template <class NextSize>
Seen run(std::string_view data, NextSize next_size) {
  sftp::wire::ReceiveBuffer buffer;
  Seen seen;
  while (!data.empty() && !seen.broken) {
    const std::size_t n = std::min(data.size(), next_size());
    sftp::wire::append(buffer, data.substr(0, n));
    data.remove_prefix(n);
    for (;;) {
      auto packet = sftp::wire::next_packet(buffer);
      if (!packet) {
        if (packet.error() != sftp::OUT_OF_BOUNDS) std::abort();
        seen.broken = true;
        break;
      }
      if (!*packet) break;
      if ((*packet)->empty() || (*packet)->size() > sftp::MAX_PACKET_LENGTH) std::abort();
      seen.packets.push_back(std::move(**packet));
    }
    if (buffer.position > buffer.data.size()) std::abort();
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const Seen whole = run(data, [&] { return data.size(); });
  const Seen pieces = run(data, tessaly::fuzzing::PieceSizes(bytes[0], 16));
  if (whole.packets != pieces.packets || whole.broken != pieces.broken) std::abort();

  Bytes framed;
  for (const auto& p : whole.packets) {
    sftp::wire::put_u32(framed, static_cast<std::uint32_t>(p.size()));
    framed += p;
  }
  if (data.substr(0, framed.size()) != framed) std::abort();
  return 0;
}
