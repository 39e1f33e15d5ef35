// Where a server session stands, as every window of the session hears it and
// as Session::state gives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "problem/problem.h"

namespace tessaly {

struct SessionState {
  // The session's first connection is being made.
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  // A live connection is installed.
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  // The connection was lost: attempt number `attempt` (from 1) starts in
  // `next_in_seconds` seconds, 0 when it is on its way. `problem` says why
  // the last attempt failed, or why the connection was lost.
  struct Reconnecting {
    std::uint32_t attempt = 0;
    std::uint32_t next_in_seconds = 0;
    std::optional<Problem> problem;
    bool operator==(const Reconnecting&) const = default;
  };
  // Another attempt on its own would change nothing (a code to type, a
  // password refused, a changed server key...): only the user's retry starts
  // one.
  struct NeedsUser {
    Problem problem;
    bool operator==(const NeedsUser&) const = default;
  };
  // The session has ended.
  struct Closed {
    bool operator==(const Closed&) const = default;
  };

  std::variant<Connecting, Ready, Reconnecting, NeedsUser, Closed> value = Connecting{};

  // Reconnecting whose next attempt starts after `delay`, told in whole
  // seconds rounded up.
  static SessionState reconnecting(std::uint32_t attempt, std::chrono::milliseconds delay,
                                   Problem problem);

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  // The problem that Reconnecting or NeedsUser carries; null otherwise.
  const Problem* problem() const;

  bool operator==(const SessionState&) const = default;
};

// A delay as the whole seconds a window counts down: rounded up, negative
// delays as 0, and kept within 32 bits.
std::uint32_t seconds_rounded_up(std::chrono::milliseconds delay);

// The name of the state's case, as in "Reconnecting", for the journal and
// for tests.
std::string_view case_name(const SessionState& state);

}  // namespace tessaly
