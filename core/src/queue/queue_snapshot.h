// The whole transfer queue as the windows are told it, passed by value.
#pragma once

#include <cstdint>
#include <optional>

namespace tessaly {

// The queue's totals; the items and the notice of what ended come with the
// queue itself.
struct QueueSnapshot {
  std::uint64_t bytes_per_second = 0;              // the items' rates summed
  std::optional<std::uint32_t> remaining_seconds;  // for the whole queue
  std::uint32_t active = 0;                        // items in an active state
  bool operator==(const QueueSnapshot&) const = default;
};

}  // namespace tessaly
