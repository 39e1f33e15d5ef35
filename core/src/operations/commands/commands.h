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

  // A command that may stop part-way without harm is ended on the server
  // when it is cancelled, instead of running on until it ends by itself:
  // one that only reads, or one whose every step stands on its own or whose
  // output the caller takes away once stopped.
  ShellCommand& ends_on_cancel() {
    ends_on_cancel_ = true;
    return *this;
  }

  const Bytes& text() const { return text_; }
  const std::vector<std::string>& tools() const { return tools_; }
  bool ended_on_cancel() const { return ends_on_cancel_; }

 private:
  Bytes text_;
  std::vector<std::string> tools_;
  bool ends_on_cancel_ = false;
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

// A path as one shell word that never reads as an option: an absolute path
// quoted as it is, any other with "./" before it.
Bytes path_arg(BytesView path);

// The version text of an rsync and the protocol it speaks, from the first
// line of its --version.
struct RsyncVersion {
  std::string version;
  std::uint64_t protocol = 0;
  bool operator==(const RsyncVersion&) const = default;
};
std::optional<RsyncVersion> rsync_version(std::string_view first_line);

// The oldest protocol of an rsync that transfers may use (rsync 3.0).
inline constexpr std::uint64_t RSYNC_PROTOCOL = 30;

}  // namespace tessaly::commands

namespace tessaly {

// What the server offers the operations that run commands; the window greys
// out what would fail.
struct ServerTools {
  bool commands = false;  // the account may run commands (not SFTP only)
  bool zip = false;
  bool unzip = false;
  bool tar = false;
  bool gzip = false;
  bool find = false;
  bool du = false;
  // du counts bytes (-b); otherwise sizes are kibibytes on the disk (-k).
  bool du_bytes = false;
  // The server's rsync when transfers may use it: protocol 30 or later.
  std::optional<std::string> rsync;
  std::string system;  // what uname -s prints
  // The shell's umask, as its command prints it; none when it said none.
  std::optional<std::uint32_t> umask;
  bool operator==(const ServerTools&) const = default;
};

}  // namespace tessaly

namespace tessaly::commands {

// The probe's one command line, and what its standard output says.
Bytes probe_command();
ServerTools read_probe(BytesView out);

// The rights the server's own tools give a new file: read and write for
// all, less what its umask takes; none when the probe did not learn it.
std::optional<std::uint32_t> new_file_rights(const ServerTools& tools);

// Finds out once what the server offers. An account that may not run
// commands is no failure: every tool false.
asio::awaitable<Result<ServerTools>> probe_server(std::shared_ptr<ssh::SshConnection> connection);

}  // namespace tessaly::commands

namespace tessaly::operations {

// Batches of many short commands stay under this many bytes of text (a
// single longer command goes alone).
inline constexpr std::size_t BATCH_LIMIT = 100'000;
// The status of a command whose status text was not a number.
inline constexpr std::uint32_t NO_STATUS = 4'294'967'295u;

struct CommandResult {
  Bytes output;  // standard output and standard error together
  std::uint32_t status = NO_STATUS;
  bool operator==(const CommandResult&) const = default;
};

// One result per command in the order given; fewer exactly when the run
// stopped early, the commands past the end not run or their status lost.
struct CommandRun {
  std::optional<Problem> stopped;
  std::vector<CommandResult> results;
  bool operator==(const CommandRun&) const = default;
};

// One batch's command line and the number of commands it holds.
struct CommandBatch {
  Bytes text;
  std::size_t commands = 0;
};
// The commands in batches: the tools' guards, then each command with its
// standard error joined to its output and its status printed after it
// between two NUL bytes. Commands are bytes to the end: never decoded.
std::vector<CommandBatch> command_batches(const std::vector<std::string>& tools,
                                          const std::vector<Bytes>& commands);
// The complete (output, status) pairs of a batch's standard output.
std::vector<CommandResult> read_results(BytesView out);

// How a cancel ends a run of commands: the command under way goes on to its
// end on the server (the next ones never start), or it is ended as well.
enum class OnCancel { LetCommandEnd, EndCommand };

// Runs the commands batch after batch, each on one exec channel, watching
// the cancellation node. Never fails as a whole: `stopped` says why it
// ended early (ToolMissing from a guard, CommandFailed "sh" for a shell that
// died, NoCommand, Cancelled, a lost connection).
asio::awaitable<CommandRun> run_command(std::shared_ptr<ssh::SshConnection> connection,
                                        signals::Node cancel, std::vector<std::string> tools,
                                        std::vector<Bytes> commands,
                                        OnCancel on_cancel = OnCancel::LetCommandEnd);

}  // namespace tessaly::operations
