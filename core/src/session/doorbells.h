// The spacing of folder views' doorbells: a view that has been quiet for one
// interval is told at once; a view told less than an interval ago is told
// once more, one interval after the previous time, however often it rang in
// between. Views are independent. Time is given by the caller, so the rule
// is a plain table that the observers thread drives with its clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tessaly::session {

class Doorbells {
 public:
  using Clock = std::chrono::steady_clock;

  struct Due {
    std::uint64_t window = 0;
    std::uint64_t view = 0;
    bool operator==(const Due&) const = default;
  };

  explicit Doorbells(Clock::duration interval) : interval_(interval) {}

  // The view of `window` rang at `now`. True: tell it now (recorded as its
  // last time told). False: it is told later, at next_due() at the latest.
  bool ring(std::uint64_t window, std::uint64_t view, Clock::time_point now);

  // Takes the doorbells due at or before `now`, each recorded as told at
  // `now`, in no particular order.
  std::vector<Due> take_due(Clock::time_point now);

  // The earliest due instant of the waiting doorbells; none when none waits.
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Pending {
    Clock::time_point due;
    std::uint64_t window = 0;
  };

  Clock::duration interval_;
  std::map<std::uint64_t, Pending> pending_;           // by view
  std::map<std::uint64_t, Clock::time_point> recent_;  // view → last told
};

}  // namespace tessaly::session
