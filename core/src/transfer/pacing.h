// How far an upload's WRITEs may run ahead of the server's replies, beyond
// what the pacing window allows.
#pragma once

#include <cstdint>

#include "sftp/throughput.h"

namespace tessaly::transfer {

// The least room an upload always has, whatever the path measures.
inline constexpr std::uint64_t WRITES_ROOM_FLOOR = 1 << 20;

// The bytes of WRITEs that may be unanswered: twice what the path itself
// holds, and at least WRITES_ROOM_FLOOR; in bytes, as the pacing's window.
double writes_room(const sftp::Throughput& pacing);

}  // namespace tessaly::transfer
