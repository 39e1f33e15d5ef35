// The sizes in which a fuzz target hands its input to a reader a piece at a
// time, as a stream would deliver it: drawn from a small generator seeded
// by one byte of the input, each from 1 to `largest`. A reader fed whole and
// fed in these pieces must see the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly::fuzzing {

class PieceSizes {
 public:
  PieceSizes(std::uint8_t seed, std::size_t largest) : state_(seed | 1u), largest_(largest) {}
  std::size_t operator()() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 16) % largest_;
  }

 private:
  std::uint32_t state_;
  std::size_t largest_;
};

}  // namespace tessaly::fuzzing
