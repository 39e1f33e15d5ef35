// Folder sizes counted on the server.
#include "operations/info/info.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

#include "paths/paths.h"

namespace tessaly::info {
namespace {

constexpr std::string_view WHITE = " \t\v\f\r";

// The next word of line from `at`, moving `at` past it; empty at the end.
std::string_view next_word(std::string_view line, std::size_t& at) {
  const std::size_t start = line.find_first_not_of(WHITE, at);
  if (start == std::string_view::npos) {
    at = line.size();
    return {};
  }
  std::size_t end = line.find_first_of(WHITE, start);
  if (end == std::string_view::npos) end = line.size();
  at = end;
  return line.substr(start, end - start);
}

// An unsigned decimal number of 64 bits, a leading '+' allowed.
std::optional<std::uint64_t> number(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

commands::ShellCommand folder_size_command(BytesView path) {
  // "/." rather than the path itself: a link to a folder given as the path
  // is followed into the folder it leads to.
  const Bytes target = paths::join(paths::trim(path), ".");
  commands::ShellCommand command({"du", "find"});
  // It only reads: a cancel ends it on the server.
  command.ends_on_cancel();
  // A du that counts bytes (GNU, busybox) answers "b"; BSD's counts
  // kibibytes on the disk and answers "k". Only du's total is printed: the
  // path it prints after it may hold a line that reads as find's counts.
  command.push("if du -sb /dev/null >/dev/null 2>&1; then t=$(du -sb ").push_arg(target);
  command.push("); printf 'b %s\\n' \"${t%%[!0-9]*}\"; else t=$(du -sk ").push_arg(target);
  command.push("); printf 'k %s\\n' \"${t%%[!0-9]*}\"; fi; find ").push_arg(target);
  // One line per batch that find hands to sh: a few lines for any tree.
  command.push(
      "\\( -type f -exec sh -c 'echo f $#' sh {} + \\) -o "
      "\\( -type d -exec sh -c 'echo d $#' sh {} + \\)");
  return command;
}

std::optional<FolderSize> read_folder_size(BytesView output) {
  FolderSize size;
  bool sized = false;
  std::uint64_t folders = 0;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == BytesView::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    const std::string_view kind = next_word(line, at);
    const auto count = number(next_word(line, at));
    if (kind.size() != 1 || !count) continue;
    switch (kind.front()) {
      case 'b':
      case 'k':
        // Only the first total counts.
        if (sized) break;
        sized = true;
        size.on_disk = kind.front() == 'k';
        size.bytes = size.on_disk ? (*count > std::numeric_limits<std::uint64_t>::max() / 1024
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : *count * 1024)
                                  : *count;
        break;
      case 'f':
        size.files = add(size.files, *count);
        break;
      case 'd':
        folders = add(folders, *count);
        break;
      default:
        break;
    }
  }
  if (!sized) return std::nullopt;
  // find counted the folder itself among the folders.
  size.folders = folders == 0 ? 0 : folders - 1;
  return size;
}

asio::awaitable<Result<FolderSize>> folder_size(std::shared_ptr<ssh::SshConnection> connection,
                                                Bytes path, signals::Node cancel) {
  commands::ShellCommand command = folder_size_command(path);
  auto output = co_await commands::run(std::move(connection), std::move(command), std::move(cancel));
  if (!output) co_return fail(output.error());
  // A size line means du reached the folder: what it could not read inside
  // leaves the totals of what it did, whatever the exit status.
  if (auto size = read_folder_size(output->out)) co_return *size;
  co_return fail(commands::problem_of("du", path, output->status, output->err));
}

commands::ShellCommand folder_weight_command(BytesView path) {
  const Bytes target = paths::join(paths::trim(path), ".");
  commands::ShellCommand command({"find", "ls", "awk"});
  command.ends_on_cancel();
  // ls -ldnq: one line per item whatever its name holds (-q), the type
  // first, numbers for owner and group, the size fifth. Links are not
  // followed, and each is weighed by its own size, as a listing gives it.
  command.push("find ").push_arg(target);
  command.push(
      "-exec ls -ldnq {} + | awk '{ if (substr($1, 1, 1) == \"d\") d++; "
      "else { f++; b += $5 } } END { printf \"w %.0f %.0f %.0f\\n\", f, d, b }'");
  return command;
}

std::optional<FolderWeight> read_folder_weight(BytesView output) {
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == BytesView::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    if (next_word(line, at) != "w") continue;
    const auto files = number(next_word(line, at));
    const auto folders = number(next_word(line, at));
    const auto bytes = number(next_word(line, at));
    if (!files || !folders || !bytes) continue;
    // find names the folder itself first: without it, nothing was reached.
    if (*folders == 0) return std::nullopt;
    return FolderWeight{*files, *folders - 1, *bytes};
  }
  return std::nullopt;
}

asio::awaitable<Result<FolderWeight>> folder_weight(std::shared_ptr<ssh::SshConnection> connection,
                                                    Bytes path, signals::Node cancel) {
  commands::ShellCommand command = folder_weight_command(path);
  auto output =
      co_await commands::run(std::move(connection), std::move(command), std::move(cancel));
  if (!output) co_return fail(output.error());
  if (auto weight = read_folder_weight(output->out)) co_return *weight;
  co_return fail(commands::problem_of("find", path, output->status, output->err));
}

}  // namespace tessaly::info
