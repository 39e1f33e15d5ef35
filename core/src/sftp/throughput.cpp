// The pacing of pipelined transfers: the window follows the delay of each
// reply beyond what the shortest round trip and the best recent throughput
// predict for it.
#include "sftp/throughput.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tessaly::sftp {

namespace {

using Seconds = std::chrono::duration<double>;

// Replies later than predicted by less than this still grow the window fully.
constexpr Seconds SMALL_DELAY = std::chrono::microseconds(12'500);
// Beyond this delay the growth of a reply turns into a decrease...
constexpr Seconds TURNING_DELAY = std::chrono::milliseconds(50);
// ...and beyond this one the window is cut in proportion.
constexpr Seconds LARGE_DELAY = std::chrono::milliseconds(100);
// A throughput sample lasts at least the shortest round trip and at least this.
constexpr Throughput::Clock::duration SHORTEST_SAMPLE = std::chrono::milliseconds(10);

}  // namespace

Throughput::Throughput(Clock::duration smallest_known, std::uint32_t largest_chunk,
                       std::uint64_t factor, Now now)
    : smallest_round_trip_(smallest_known),
      largest_chunk_(std::max(largest_chunk, SMALLEST_CHUNK)),
      now_(std::move(now)) {
  // In floating point: a huge factor must not wrap the product around.
  ceiling_ = std::max(static_cast<double>(largest_chunk_) * static_cast<double>(factor), FLOOR);
  window_ = std::min(ceiling_, FIRST_WINDOW);
  next_cut_ = sample_start_ = now_();
}

std::uint32_t Throughput::chunk() const {
  constexpr double most = std::numeric_limits<std::uint32_t>::max();
  const double quarter = window_ / 4;
  const std::uint32_t size =
      quarter <= 0 ? 0 : quarter >= most ? std::numeric_limits<std::uint32_t>::max()
                                         : static_cast<std::uint32_t>(quarter);
  return std::clamp(size, SMALLEST_CHUNK, largest_chunk_);
}

bool Throughput::can_send(std::uint64_t in_flight) const {
  if (in_flight == 0) return true;
  return window_ >= static_cast<double>(in_flight) + chunk();
}

void Throughput::record(Clock::duration round_trip, std::uint64_t bytes) {
  const Clock::time_point now = now_();
  smallest_round_trip_ = std::min(smallest_round_trip_, round_trip);

  sample_bytes_ += bytes;
  const Clock::duration span = std::max(smallest_round_trip_, SHORTEST_SAMPLE);
  const Clock::duration elapsed = now - sample_start_;
  if (sample_bytes_ > 0 && elapsed >= span) {
    push_rate(static_cast<double>(sample_bytes_) / Seconds(elapsed).count());
    sample_start_ = now;
    sample_bytes_ = 0;
  }

  const double best = best_rate();
  const double moved = static_cast<double>(bytes);
  // The delay beyond what the shortest round trip and the best throughput
  // predict; the whole durations are subtracted first so that exact delays
  // stay exact.
  const Seconds transfer_time = best > 0 ? Seconds(moved / best) : Seconds::zero();
  const Seconds expected = Seconds(smallest_round_trip_) + transfer_time;
  const Seconds excess = Seconds(round_trip - smallest_round_trip_) - transfer_time;

  if (excess < SMALL_DELAY) {
    window_ += moved;
  } else if (excess <= LARGE_DELAY) {
    const double growth = 1 - excess / TURNING_DELAY;
    window_ += static_cast<double>(chunk()) * moved * growth / window_;
  } else if (now >= next_cut_) {
    window_ = window_ * (expected + TURNING_DELAY) / Seconds(round_trip);
    next_cut_ = now + round_trip;
  }
  window_ = std::clamp(window_, floor_, ceiling_);
}

double Throughput::path_bytes() const {
  const double best = best_rate();
  if (best <= 0) return 0;
  return best * Seconds(smallest_round_trip_).count();
}

double Throughput::best_rate() const {
  const auto held = rates_.begin() + static_cast<std::ptrdiff_t>(rate_count_);
  return rate_count_ == 0 ? 0 : *std::max_element(rates_.begin(), held);
}

void Throughput::push_rate(double rate) {
  rates_[next_rate_] = rate;
  next_rate_ = (next_rate_ + 1) % RATES;
  rate_count_ = std::min(rate_count_ + 1, RATES);
}

}  // namespace tessaly::sftp
