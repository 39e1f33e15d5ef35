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

namespace tessaly::transfer {

double writes_room(const sftp::Throughput& pacing) {
  return std::max(2 * pacing.path_bytes(), static_cast<double>(WRITES_ROOM_FLOOR));
}

}  // namespace tessaly::transfer
