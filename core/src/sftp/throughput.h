// The pacing of a pipelined transfer: how large each READ or WRITE is and how
// many bytes may be on their way, adapted to the round trips and the
// throughput measured while the transfer runs.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace tessaly::sftp {

// What Throughput::for_client reads of a client: the shortest reply seen on
// its channel so far (very large while none has come) and its in-flight
// factor, the largest window of a transfer in chunks.
template <class Client>
concept PacedClient = requires(const Client& client) {
  client.fastest_reply().count();
  { client.in_flight_factor() } -> std::convertible_to<std::uint64_t>;
};

// One transfer's pacing. The window grows while replies come back about as
// fast as the best throughput seen predicts, grows more slowly or shrinks
// when they are somewhat late, and is cut in proportion when they are very
// late, at most once per round trip. It belongs to one transfer task; nothing
// in it allocates after it is made.
class Throughput {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the state reads the time; tests give a clock they drive.
  using Now = std::function<Clock::time_point()>;

  // No request is ever sized below this.
  static constexpr std::uint32_t SMALLEST_CHUNK = 4'096;
  // The window never falls below this, and the largest window is at least it.
  static constexpr double FLOOR = 8'192;
  // The window a transfer starts with, when its ceiling allows.
  static constexpr double FIRST_WINDOW = 65'536;

  // smallest_known seeds the shortest round trip (the client's fastest reply);
  // largest_chunk is raised to SMALLEST_CHUNK; the largest window is
  // largest_chunk × factor, and at least FLOOR.
  Throughput(Clock::duration smallest_known, std::uint32_t largest_chunk, std::uint64_t factor,
             Now now = &Clock::now);

  // A state for a transfer on client: its fastest reply and in-flight factor.
  // Downloads give the client's max read length, uploads its max write length.
  template <PacedClient Client>
  static Throughput for_client(const Client& client, std::uint32_t largest_chunk,
                               Now now = &Clock::now) {
    return Throughput(saturated(client.fastest_reply()), largest_chunk,
                      static_cast<std::uint64_t>(client.in_flight_factor()), std::move(now));
  }

  // The size of the next request: a quarter of the window, held between
  // SMALLEST_CHUNK and the largest chunk.
  std::uint32_t chunk() const;
  // Whether another request may go while in_flight bytes are outstanding.
  bool can_send(std::uint64_t in_flight) const;
  // One request completed: round_trip from its sending to its reply, moving
  // bytes. Moves the window.
  void record(Clock::duration round_trip, std::uint64_t bytes);

  // The bytes the path itself holds: the best throughput seen times the
  // shortest round trip; 0 until a throughput sample has been taken.
  double path_bytes() const;

  // The bytes allowed in flight, and the most they may ever be.
  double window() const { return window_; }
  double ceiling() const { return ceiling_; }
  std::uint32_t largest_chunk() const { return largest_chunk_; }

  // A duration as the clock's own, the largest one when it does not fit
  // (a client that has seen no reply yet reports an immense fastest reply).
  template <class Rep, class Period>
  static Clock::duration saturated(std::chrono::duration<Rep, Period> d) {
    using Exact = std::chrono::duration<long double, std::nano>;
    if (d <= std::chrono::duration<Rep, Period>::zero()) return Clock::duration::zero();
    if (Exact(d) >= Exact(Clock::duration::max())) return Clock::duration::max();
    return std::chrono::duration_cast<Clock::duration>(d);
  }

 private:
  static constexpr std::size_t RATES = 8;

  double best_rate() const;
  void push_rate(double rate);

  // Recent throughput samples in bytes per second, a ring of at most RATES.
  std::array<double, RATES> rates_{};
  std::size_t rate_count_ = 0;
  std::size_t next_rate_ = 0;
  Clock::duration smallest_round_trip_;
  Clock::time_point next_cut_;
  Clock::time_point sample_start_;
  double window_;
  double floor_ = FLOOR;
  double ceiling_;
  std::uint64_t sample_bytes_ = 0;
  std::uint32_t largest_chunk_;
  Now now_;
};

}  // namespace tessaly::sftp
