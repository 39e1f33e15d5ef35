// Shell commands on the server: the line every command starts with, one run
// of a command, and the reading of a failed command's words as a problem.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "ssh/commands.h"

namespace tessaly::ssh {
class SshConnection;
}

namespace tessaly::commands {

// Every command line starts so: tools answer in the C locale, so their
// words can be read.
inline constexpr std::string_view LOCALE_PREAMBLE = "LC_ALL=C; export LC_ALL; ";
static_assert(LOCALE_PREAMBLE.size() == 25);
// The exit status of a command line whose guard found a tool missing, as the
// shell's own for a command not found.
inline constexpr std::uint32_t TOOL_MISSING_STATUS = 127;

// One command line being built: the locale, one guard per tool it needs (a
// missing tool ends the line with status 127 and the tool's name alone on a
// line of standard error), then the caller's own command.
class ShellCommand {
 public:
  // The tools are the core's own fixed names ("du", "zip"), written as they
  // are.
  explicit ShellCommand(std::vector<std::string> tools);

  // Appends fixed command text, never text from outside.
  ShellCommand& push(std::string_view text);
  // Appends a path as one quoted, dash-safe shell word and a space: the only
  // way a path enters a command.
  ShellCommand& push_arg(BytesView path);

  const Bytes& text() const { return text_; }
  const std::vector<std::string>& tools() const { return tools_; }

 private:
  Bytes text_;
  std::vector<std::string> tools_;
};

// Runs the command once on a new exec channel, watching the cancellation
// node. A non-zero exit status is no failure: the caller reads it. A guard
// that found a tool missing gives ToolMissing.
asio::awaitable<Result<ssh::ShellOutput>> run(std::shared_ptr<ssh::SshConnection> connection,
                                              ShellCommand command, signals::Node cancel);

// The name of a command that the shell reported as not found, from lines
// such as "sh: 1: zip: not found" or "bash: zip: command not found".
std::optional<std::string> missing_command(std::string_view text);

// ToolMissing when the run ended with status 127 and its standard error
// names one of the tools on a line of its own, or a command not found.
std::optional<Problem> missing_tool(const std::vector<std::string>& tools,
                                    const ssh::ShellOutput& output);

// What a failed command's words mean. `tool` is the caller's name for the
// command, `path` the item it was about.
Problem problem_of(std::string_view tool, BytesView path, std::optional<std::uint32_t> status,
                   BytesView output);

}  // namespace tessaly::commands
