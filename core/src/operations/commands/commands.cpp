// Shell command lines and their runs on the server's exec channels.
#include "operations/commands/commands.h"

#include <array>
#include <utility>

#include "paths/paths.h"
#include "ssh/connection.h"

namespace tessaly::commands {
namespace {

constexpr std::string_view WHITE = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(WHITE);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(WHITE);
  return text.substr(start, end - start + 1);
}

// Calls each(line) for every line of text cut at line feeds, until it
// answers true.
template <class F>
bool any_line(std::string_view text, F each) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (each(text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// How shells word a command they cannot start, in the order looked for.
constexpr std::array<std::string_view, 3> NOT_FOUND_ENDINGS = {": command not found",
                                                                ": not found", ": Cannot exec"};

}  // namespace

ShellCommand::ShellCommand(std::vector<std::string> tools)
    : text_(LOCALE_PREAMBLE), tools_(std::move(tools)) {
  for (const auto& tool : tools_) {
    text_.append("command -v ").append(tool);
    text_.append(" >/dev/null 2>&1 || { printf '%s\\n' ").append(tool);
    text_.append(" >&2; exit 127; }; ");
  }
}

ShellCommand& ShellCommand::push(std::string_view text) {
  text_.append(text);
  return *this;
}

ShellCommand& ShellCommand::push_arg(BytesView path) {
  paths::command_arg(text_, path);
  return *this;
}

asio::awaitable<Result<ssh::ShellOutput>> run(std::shared_ptr<ssh::SshConnection> connection,
                                              ShellCommand command, signals::Node cancel) {
  Bytes text = command.text();
  const auto on_cancel = command.ended_on_cancel() ? ssh::SshConnection::OnCancel::EndCommand
                                                   : ssh::SshConnection::OnCancel::CloseChannel;
  auto output =
      co_await connection->run_shell(std::move(text), std::move(cancel), nullptr, on_cancel);
  if (!output) co_return fail(output.error());
  if (auto missing = missing_tool(command.tools(), *output)) co_return fail(std::move(*missing));
  co_return std::move(*output);
}

std::optional<std::string> missing_command(std::string_view text) {
  std::optional<std::string> name;
  any_line(text, [&](std::string_view line) {
    for (std::string_view ending : NOT_FOUND_ENDINGS) {
      const std::size_t at = line.find(ending);
      if (at == std::string_view::npos) continue;
      std::string_view before = line.substr(0, at);
      const std::size_t colon = before.rfind(": ");
      if (colon != std::string_view::npos) before = before.substr(colon + 2);
      before = trimmed(before);
      if (!before.empty()) name = std::string(before);
      // The first ending found in a line decides for that line.
      break;
    }
    return name.has_value();
  });
  return name;
}

std::optional<Problem> missing_tool(const std::vector<std::string>& tools,
                                    const ssh::ShellOutput& output) {
  if (output.status != TOOL_MISSING_STATUS) return std::nullopt;
  const std::string err = ssh::utf8_lossy(output.err);
  std::optional<std::string> tool;
  any_line(err, [&](std::string_view line) {
    const std::string_view word = trimmed(line);
    for (const auto& name : tools)
      if (word == name) tool = name;
    return tool.has_value();
  });
  if (!tool) tool = missing_command(err);
  if (!tool) return std::nullopt;
  return Problem::ToolMissing{std::move(*tool)};
}

Problem problem_of(std::string_view tool, BytesView path, std::optional<std::uint32_t> status,
                   BytesView output) {
  const std::string text = ssh::utf8_lossy(output);
  if (contains(text, "No space left on device") || contains(text, "Disk quota exceeded"))
    return Problem::NoSpace{Bytes(path)};
  if (status == TOOL_MISSING_STATUS || contains(text, ": Cannot exec"))
    if (auto name = missing_command(text)) return Problem::ToolMissing{std::move(*name)};
  if (contains(text, "Permission denied") || contains(text, "Operation not permitted"))
    return Problem::Denied{Bytes(path)};
  if (contains(text, "No such file or directory")) return Problem::Missing{Bytes(path)};
  return Problem::CommandFailed{std::string(tool), status, std::string(trimmed(text))};
}

}  // namespace tessaly::commands
