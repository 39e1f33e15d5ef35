// Every failure that reaches a window reaches it as a ServerProblem: the key
// of its text, the values of the text's placeholders, and what the window
// does with it. Its text is worded as every window words problems
// (models/folders/server_format.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "api/records.h"

namespace tessaly::app {

// The size of a window's server trash, written on the core's observer
// thread and read when a full disk is worded.
class TrashGauge {
 public:
  void set(std::uint64_t bytes);
  std::uint64_t value() const;

 private:
  mutable std::mutex lock_;
  std::uint64_t value_ = 0;
};

// The placeholders every problem text of a window, a test or an opening may
// use: the connection's name, host, port and user, and the wait in seconds.
struct ProblemContext {
  std::string connection;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  bool connecting = false;
  std::shared_ptr<TrashGauge> trash;

  std::map<std::string, std::string> placeholders() const;
};

std::map<std::string, std::string> mergeProblemArguments(
    std::map<std::string, std::string> placeholders,
    const std::map<std::string, std::string>& arguments);

// The task runtime's own cancellation: an operation stopped, said nowhere.
struct TaskCancelled {
  bool operator==(const TaskCancelled&) const = default;
};

// Any other error an operation may end with, by its own description.
struct ForeignError {
  std::string description;
  bool operator==(const ForeignError&) const = default;
};

struct ServerProblem {
  std::string code;  // the key of its text
  std::map<std::string, std::string> arguments;
  bool canRetry = false;
  std::optional<std::string> details;
  bool mayBeFiltered = false;
  bool operator==(const ServerProblem&) const = default;

  static ServerProblem fromCore(const Problem& problem, const ProblemContext& context);

  // The sentence shown for it: its template from the bundle's problem texts
  // (the code itself when there is none) with each "{name}" replaced by the
  // argument of that name; a "trash" argument adds the trash's share of a
  // full disk.
  std::string text() const;

  static const std::string& cancelledCode();
  static const std::string& refusedCode();
  static const std::string& tooLargeCode();
  static const std::string& largeForTrashCode();
};

// What an awaited operation of the interface layer can end with.
struct Failure {
  std::variant<ServerProblem, Problem, TaskCancelled, ForeignError> value;
  bool operator==(const Failure&) const = default;
};

ServerProblem problemFromError(const Failure& error, const ProblemContext& context);
// The user, or the program, stopped it: nothing is said of it.
bool isCancellation(const Failure& error);

template <class T>
using Expected = tl::expected<T, Failure>;

// The core's completion as the interface layer reads it: its result, its
// problem, or the core's own failure as a foreign error.
template <class T>
Expected<T> fromOutcome(api::Outcome<T> outcome) {
  if (!outcome) return tl::unexpected(Failure{ForeignError{outcome.error().message}});
  if (!*outcome) return tl::unexpected(Failure{std::move(outcome->error())});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(**outcome);
  }
}

}  // namespace tessaly::app
