// Bytes an upload holds back once the path is full.
//
// On a fast, short path the pacing window grows to its ceiling while the
// replies still come back in time, so an upload could keep megabytes
// unanswered that the path does not need: they wait in the server, whose
// buffer for a channel's data (OpenSSH's sshd) grows a packet at a time and
// copies everything it holds at each step. An upload that fills the
// channel's window that way spends hundreds of milliseconds of its first
// megabytes in those copies, and the server's buffer is dearer to keep
// moving ever after. Twice the path's own bytes keeps a long path full.
#include "transfer/pacing.h"

#include <algorithm>
#include <limits>

namespace tessaly::transfer {

std::uint64_t writes_room(const sftp::Throughput& pacing) {
  const double twice_path = 2 * pacing.path_bytes();
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t room =
      twice_path >= static_cast<double>(most) ? most : static_cast<std::uint64_t>(twice_path);
  return std::max(room, WRITES_ROOM_FLOOR);
}

}  // namespace tessaly::transfer
