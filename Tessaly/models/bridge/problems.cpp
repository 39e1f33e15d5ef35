#include "models/bridge/problems.h"

#include "models/bridge/formats.h"

namespace tessaly::app {
void TrashGauge::set(std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  value_ = bytes;
}

std::uint64_t TrashGauge::value() const {
  std::lock_guard guard(lock_);
  return value_;
}

std::map<std::string, std::string> ProblemContext::placeholders() const {
  return {{"connection", connection},
          {"host", host},
          {"port", std::to_string(port)},
          {"user", user},
          {"seconds", std::to_string(timeout_seconds(connecting))}};
}

std::map<std::string, std::string> mergeProblemArguments(
    std::map<std::string, std::string> placeholders,
    const std::map<std::string, std::string>& arguments) {
  for (const auto& [name, value] : arguments) placeholders[name] = value;
  return placeholders;
}

const std::string& ServerProblem::cancelledCode() {
  static const std::string code = cancelled_key();
  return code;
}
const std::string& ServerProblem::refusedCode() {
  static const std::string code = refused_key();
  return code;
}
const std::string& ServerProblem::tooLargeCode() {
  static const std::string code = too_large_key();
  return code;
}
const std::string& ServerProblem::largeForTrashCode() {
  static const std::string code = large_for_trash_key();
  return code;
}

ServerProblem ServerProblem::fromCore(const Problem& problem, const ProblemContext& context) {
  ProblemMessage message = problem_message(problem);
  ServerProblem out;
  out.arguments = mergeProblemArguments(context.placeholders(), message.arguments);
  if (auto large = problem.as<Problem::TooLarge>()) out.arguments["size"] = formatBytes(large->size);
  // Why the item stayed, in the core's words.
  if (auto kept = problem.as<Problem::NotTrashed>()) out.arguments["reason"] = kept->message;
  if (auto large = problem.as<Problem::LargeForTrash>()) {
    out.arguments["size"] = formatBytes(large->bytes);
  }
  if (problem_fills_space(problem) && context.trash) {
    if (std::uint64_t held = context.trash->value(); held != 0) {
      out.arguments["trash"] = formatBytes(held);
    }
  }
  out.code = message.key;
  out.canRetry = message.can_retry;
  out.details = message.details;
  out.mayBeFiltered = problem_may_be_filtered(problem);
  return out;
}

ServerProblem problemFromError(const Failure& error, const ProblemContext& context) {
  if (auto problem = std::get_if<ServerProblem>(&error.value)) return *problem;
  if (auto problem = std::get_if<Problem>(&error.value)) {
    return ServerProblem::fromCore(*problem, context);
  }
  if (std::holds_alternative<TaskCancelled>(error.value)) {
    return {ServerProblem::cancelledCode(), {}, false, std::nullopt, false};
  }
  return {ServerProblem::refusedCode(), {}, true, std::get<ForeignError>(error.value).description,
          false};
}

bool isCancellation(const Failure& error) {
  if (std::holds_alternative<TaskCancelled>(error.value)) return true;
  if (auto problem = std::get_if<Problem>(&error.value)) {
    return problem->is<Problem::Cancelled>() || problem->is<Problem::HostKeyRefused>();
  }
  return false;
}

std::string ServerProblem::text() const { return problemText(problemTexts(), code, arguments); }

}  // namespace tessaly::app
