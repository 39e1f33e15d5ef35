// The probe of what the server offers: one command line, its lines read.
#include <array>
#include <charconv>
#include <utility>

#include "operations/commands/commands.h"
#include "paths/paths.h"
#include "ssh/connection.h"

namespace tessaly::commands {
namespace {

// The tools looked for, in the order their lines are printed.
constexpr std::array<std::string_view, 6> PROBED = {"zip", "unzip", "tar", "gzip", "find", "du"};
constexpr std::string_view DU_BYTES = "du-bytes";
constexpr std::string_view SYSTEM = "system=";
constexpr std::string_view RSYNC = "rsync=";
constexpr std::string_view UMASK = "umask=";
// What a program creating a file asks for before the umask takes its share.
constexpr std::uint32_t CREATED_FILE_MODE = 0666;

constexpr std::string_view WORD_GAPS = " \t\n\v\f\r";

// Calls each(line) for every line of text cut at line feeds, a carriage
// return before one dropped.
template <class F>
void each_line(std::string_view text, F each) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    start = end + 1;
  }
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(WORD_GAPS, at)) != std::string_view::npos) {
    std::size_t end = line.find_first_of(WORD_GAPS, at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A umask as the shell prints it: octal digits, at most 0777.
std::optional<std::uint32_t> umask_of(std::string_view word) {
  if (word.empty() || word.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + std::uint32_t(c - '0');
  }
  if (value > 0777) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> number(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

Bytes path_arg(BytesView path) {
  if (!path.empty() && path.front() == '/') return paths::quote(path);
  Bytes relative("./");
  relative.append(path);
  return paths::quote(relative);
}

std::optional<RsyncVersion> rsync_version(std::string_view first_line) {
  std::string_view line = first_line.substr(0, first_line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto words = words_of(line);
  if (words.empty() || words.front() != "rsync") return std::nullopt;
  std::size_t at = 1;
  while (at < words.size() && words[at] != "version") ++at;
  if (at + 1 >= words.size()) return std::nullopt;
  auto protocol = number(words.back());
  if (!protocol) return std::nullopt;
  return RsyncVersion{std::string(words[at + 1]), *protocol};
}

Bytes probe_command() {
  Bytes text(LOCALE_PREAMBLE);
  for (std::string_view tool : PROBED) {
    text.append("command -v ").append(tool).append(" >/dev/null 2>&1 && printf '%s\\n' ");
    text.append(tool).append("; ");
  }
  text.append("du -sb /dev/null >/dev/null 2>&1 && printf '%s\\n' ").append(DU_BYTES);
  text.append("; printf 'system=%s\\n' \"$(uname -s)\"");
  text.append("; printf 'rsync=%s\\n' \"$(rsync --version 2>/dev/null | head -n 1)\"");
  text.append("; printf 'umask=%s\\n' \"$(umask)\"");
  return text;
}

ServerTools read_probe(BytesView out) {
  ServerTools tools;
  tools.commands = true;
  const std::string text = ssh::utf8_lossy(out);
  std::array<bool*, PROBED.size()> found = {&tools.zip,  &tools.unzip, &tools.tar,
                                            &tools.gzip, &tools.find,  &tools.du};
  bool system_read = false;
  bool rsync_read = false;
  bool umask_read = false;
  each_line(text, [&](std::string_view line) {
    for (std::size_t i = 0; i < PROBED.size(); ++i)
      if (line == PROBED[i]) *found[i] = true;
    if (line == DU_BYTES) tools.du_bytes = true;
    if (!system_read && line.starts_with(SYSTEM)) {
      system_read = true;
      tools.system = std::string(line.substr(SYSTEM.size()));
    }
    if (!rsync_read && line.starts_with(RSYNC)) {
      rsync_read = true;
      auto version = rsync_version(line.substr(RSYNC.size()));
      if (version && version->protocol >= RSYNC_PROTOCOL) tools.rsync = version->version;
    }
    if (!umask_read && line.starts_with(UMASK)) {
      umask_read = true;
      tools.umask = umask_of(line.substr(UMASK.size()));
    }
  });
  return tools;
}

std::optional<std::uint32_t> new_file_rights(const ServerTools& tools) {
  if (!tools.umask) return std::nullopt;
  return CREATED_FILE_MODE & ~*tools.umask;
}

asio::awaitable<Result<ServerTools>> probe_server(std::shared_ptr<ssh::SshConnection> connection) {
  Bytes command = probe_command();
  signals::Node nobody_cancels = signals::CancelNode::make();
  auto output = co_await connection->run_shell(std::move(command), std::move(nobody_cancels));
  // An account held to SFTP offers nothing, and that is an answer.
  if (!output && output.error().is<Problem::NoCommand>()) co_return ServerTools{};
  if (!output) co_return fail(output.error());
  co_return read_probe(output->out);
}

}  // namespace tessaly::commands
