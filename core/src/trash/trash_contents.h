// The server trash of the session's account, as the windows are told it.
#pragma once

#include <cstdint>

namespace tessaly {

// The trash's totals; its lots come with the trash module itself.
struct TrashContents {
  std::uint64_t bytes = 0;  // what the whole trash weighs
  std::uint32_t days = 0;   // how many days it keeps what it holds
  std::uint64_t cap = 0;    // the most it keeps, in bytes
  bool operator==(const TrashContents&) const = default;
};

}  // namespace tessaly
