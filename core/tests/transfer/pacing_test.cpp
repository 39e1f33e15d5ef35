// How far an upload's WRITEs may run ahead of their replies: what the
// path holds, measured by the pacing on a clock the test moves.
#include "transfer/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tessaly::transfer {
namespace {

using namespace std::chrono_literals;
using sftp::Throughput;

struct RoomCase {
  const char* name;
  Throughput::Clock::duration round_trip;
  // One throughput sample: this many bytes answered over one round trip
  // (at least 10 ms), or none.
  std::uint64_t answered;
  std::uint64_t room;
};

TEST(WritesRoom, IsTwiceWhatThePathHoldsAndNeverBelowAMegabyte) {
  const RoomCase cases[] = {
      // Nothing measured yet.
      {"unmeasured", 20ms, 0, WRITES_ROOM_FLOOR},
      // 100 µs at 320 MB/s holds 32,000 bytes: the floor rules.
      {"short fast path", 100us, 3'200'000, WRITES_ROOM_FLOOR},
      // 125 ms at 40 MB/s holds 5,000,000 bytes, more than the window's
      // ceiling: the room stays ahead of the window.
      {"long path", 125ms, 5'000'000, 10'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = Throughput::Clock::time_point(1h);
    Throughput pacing(c.round_trip, 32'768, 128, [&now] { return now; });
    if (c.answered > 0) {
      // A sample lasts at least 10 ms: the short path's is 10 ms long.
      const auto span = std::max<Throughput::Clock::duration>(c.round_trip, 10ms);
      now += span;
      pacing.record(c.round_trip, c.answered);
    }
    EXPECT_EQ(writes_room(pacing), c.room);
  }
}

}  // namespace
}  // namespace tessaly::transfer
