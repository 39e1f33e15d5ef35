// Many short commands with a status each, a few exec channels for all.
#include <charconv>
#include <utility>

#include "names/names.h"
#include "operations/commands/commands.h"
#include "ssh/connection.h"

namespace tessaly::operations {
namespace {

// Around each command: its standard error joined to its output, then its
// status between two NUL bytes.
constexpr std::string_view OPEN = "{ ";
constexpr std::string_view CLOSE = "; } 2>&1; ";
constexpr std::string_view STATUS = "printf '\\000%s\\000' \"$?\"; ";

Bytes framed(BytesView command) {
  Bytes piece;
  piece.reserve(OPEN.size() + command.size() + CLOSE.size() + STATUS.size());
  piece.append(OPEN).append(command).append(CLOSE).append(STATUS);
  return piece;
}

std::uint32_t status_of(BytesView field) {
  const std::string text = names::utf8_lossy(field);
  std::string_view word = names::trim_white(text);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return NO_STATUS;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return NO_STATUS;
  return value;
}

void take(std::vector<CommandResult>& into, std::vector<CommandResult> results,
          std::size_t at_most) {
  // A command that printed NUL bytes itself can make more pairs than it had.
  if (results.size() > at_most) results.resize(at_most);
  for (auto& result : results) into.push_back(std::move(result));
}

}  // namespace

std::vector<CommandBatch> command_batches(const std::vector<std::string>& tools,
                                          const std::vector<Bytes>& commands) {
  const Bytes preamble = commands::ShellCommand(tools).text();
  std::vector<CommandBatch> batches;
  for (const auto& command : commands) {
    Bytes piece = framed(command);
    // The first command of a batch always goes in, however long.
    if (batches.empty() ||
        (batches.back().commands > 0 && batches.back().text.size() + piece.size() >= BATCH_LIMIT))
      batches.push_back({preamble, 0});
    batches.back().text.append(piece);
    ++batches.back().commands;
  }
  return batches;
}

std::vector<CommandResult> read_results(BytesView out) {
  std::vector<CommandResult> results;
  std::size_t start = 0;
  for (;;) {
    const std::size_t output_end = out.find('\0', start);
    if (output_end == BytesView::npos) break;
    // An output whose status has not come whole is dropped: a status is
    // whole only with its closing NUL ("12" may be the start of "127").
    const std::size_t status_start = output_end + 1;
    const std::size_t status_end = out.find('\0', status_start);
    if (status_end == BytesView::npos) break;
    results.push_back({Bytes(out.substr(start, output_end - start)),
                       status_of(out.substr(status_start, status_end - status_start))});
    start = status_end + 1;
  }
  return results;
}

asio::awaitable<CommandRun> run_command(std::shared_ptr<ssh::SshConnection> connection,
                                        signals::Node cancel, std::vector<std::string> tools,
                                        std::vector<Bytes> commands, OnCancel on_cancel) {
  CommandRun run;
  if (commands.empty()) co_return run;
  run.results.reserve(commands.size());
  const auto ending = on_cancel == OnCancel::EndCommand ? ssh::SshConnection::OnCancel::EndCommand
                                                        : ssh::SshConnection::OnCancel::CloseChannel;
  // One batch after the other, never two at once.
  for (auto& batch : command_batches(tools, commands)) {
    ssh::ShellOutput partial;
    auto output = co_await connection->run_shell(std::move(batch.text), cancel, &partial, ending);
    if (!output) {
      // What ran before the cancel is kept: the caller reports it as done.
      take(run.results, read_results(partial.out), batch.commands);
      run.stopped = output.error();
      co_return run;
    }
    auto results = read_results(output->out);
    const bool whole = results.size() >= batch.commands;
    take(run.results, std::move(results), batch.commands);
    if (whole) continue;
    if (auto missing = commands::missing_tool(tools, *output)) {
      run.stopped = std::move(*missing);
    } else {
      const std::string said = names::utf8_lossy(output->err);
      run.stopped =
          Problem::CommandFailed{"sh", output->status, std::string(names::trim_white(said))};
    }
    co_return run;
  }
  co_return run;
}

}  // namespace tessaly::operations
