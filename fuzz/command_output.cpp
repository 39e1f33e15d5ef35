// What the server's commands print, from any bytes: the probe of its tools
// and the version of its rsync, the counts of a folder's size and weight,
// pwd's home and the words of a failed command. Each reader's result, written
// again as its command prints it, reads back the same; the words name only
// what the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"
#include "operations/commands/commands.h"
#include "operations/info/info.h"
#include "session/after_connect.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "command_output";
constexpr std::string_view WHITE = " \t\n\v\f\r";
constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();

bool has_white(std::string_view text) { return text.find_first_of(WHITE) != std::string_view::npos; }

void probe(BytesView out) {
  const ServerTools tools = commands::read_probe(out);
  require(tools.commands, TARGET, "a probe that ran offers no commands");
  if (tools.rsync) require(!tools.rsync->empty() && !has_white(*tools.rsync), TARGET, "odd rsync");
  if (tools.system.ends_with('\r') || tools.system.find('\n') != std::string::npos) return;

  // The same tools, printed as the probe prints them.
  Bytes again;
  const std::pair<bool, const char*> found[] = {{tools.zip, "zip"},   {tools.unzip, "unzip"},
                                                {tools.tar, "tar"},   {tools.gzip, "gzip"},
                                                {tools.find, "find"}, {tools.du, "du"},
                                                {tools.du_bytes, "du-bytes"}};
  for (const auto& [there, name] : found)
    if (there) again.append(name).append("\n");
  again.append("system=").append(tools.system).append("\n");
  again.append("rsync=");
  if (tools.rsync) again.append("rsync  version ").append(*tools.rsync).append("  protocol version 30");
  again.append("\n");
  if (tools.umask) {
    require(*tools.umask <= 0777, TARGET, "a umask beyond 0777");
    char umask[8];
    std::snprintf(umask, sizeof umask, "%04o", *tools.umask);
    again.append("umask=").append(umask).append("\n");
  }
  require(commands::read_probe(again) == tools, TARGET, "the probe printed again reads otherwise");
}

void rsync_version(BytesView out) {
  if (auto version = commands::rsync_version(out)) {
    require(!version->version.empty() && !has_white(version->version), TARGET, "odd version");
    const std::string line = "rsync version " + version->version + " protocol version " +
                             std::to_string(version->protocol);
    require(commands::rsync_version(line) == version, TARGET, "the version reads otherwise");
  }
}

void folder_size(BytesView out) {
  const auto size = info::read_folder_size(out);
  if (!size) return;
  Bytes again;
  if (size->on_disk) {
    require(size->bytes == MOST || size->bytes % 1024 == 0, TARGET, "kibibytes that are not");
    again.append("k ").append(std::to_string(size->bytes == MOST ? MOST : size->bytes / 1024));
  } else {
    again.append("b ").append(std::to_string(size->bytes));
  }
  require(size->folders < MOST, TARGET, "the folder itself counted");
  again.append("\nf ").append(std::to_string(size->files));
  again.append("\nd ").append(std::to_string(size->folders + 1)).append("\n");
  require(info::read_folder_size(again) == size, TARGET, "the size printed again reads otherwise");
}

void folder_weight(BytesView out) {
  const auto weight = info::read_folder_weight(out);
  if (!weight) return;
  require(weight->folders < MOST, TARGET, "the folder itself counted");
  const Bytes again = "w " + std::to_string(weight->files) + " " +
                      std::to_string(weight->folders + 1) + " " + std::to_string(weight->bytes) +
                      "\n";
  require(info::read_folder_weight(again) == weight, TARGET, "the weight reads otherwise");
}

// What follows the home in pwd's output: only empty lines.
bool empty_lines(BytesView rest) {
  while (!rest.empty()) {
    if (rest.starts_with("\r\n")) rest.remove_prefix(2);
    else if (rest.starts_with('\n')) rest.remove_prefix(1);
    else return false;
  }
  return true;
}

void pwd(BytesView out, std::uint32_t status) {
  ssh::ShellOutput output{Bytes(out), {}, status, {}, false};
  const auto home = session::pwd_line(output);
  if (status != 0) {
    require(!home, TARGET, "a home from a failed pwd");
    return;
  }
  if (!home) return;
  require(home->starts_with('/') && home->find('\n') == Bytes::npos, TARGET, "no absolute line");
  bool last = false;
  for (std::size_t at = out.find(*home); at != BytesView::npos; at = out.find(*home, at + 1)) {
    const bool line_start = at == 0 || out[at - 1] == '\n';
    if (line_start && empty_lines(out.substr(at + home->size()))) last = true;
  }
  require(last, TARGET, "the home is not the last line");
}

void words(BytesView err, std::uint32_t status) {
  const std::string text = names::utf8_lossy(err);
  if (auto name = commands::missing_command(text)) {
    require(!name->empty() && name->find('\n') == std::string::npos, TARGET, "odd command name");
    require(text.find(*name) != std::string::npos, TARGET, "a command the words do not name");
  }
  const std::vector<std::string> tools = {"zip", "du", "find"};
  ssh::ShellOutput output{{}, Bytes(err), status, {}, false};
  if (auto missing = commands::missing_tool(tools, output)) {
    require(status == commands::TOOL_MISSING_STATUS, TARGET, "a tool missing with another status");
    const auto* tool = missing->as<Problem::ToolMissing>();
    require(tool != nullptr, TARGET, "missing_tool gives another problem");
    require(text.find(tool->tool) != std::string::npos, TARGET, "a tool the words do not name");
  }
  const Problem problem = commands::problem_of("du", "/p", status, err);
  if (const auto* failed = problem.as<Problem::CommandFailed>()) {
    const std::string_view said = failed->message;
    require(said.empty() || (WHITE.find(said.front()) == std::string_view::npos &&
                             WHITE.find(said.back()) == std::string_view::npos),
            TARGET, "words not trimmed");
  }
  (void)problem.fmt();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the status: 0, 127 (a tool missing) or another.
  const std::uint32_t status = data[0] % 3 == 0 ? 0 : data[0] % 3 == 1 ? 127 : data[0];
  const BytesView out(reinterpret_cast<const char*>(data) + 1, size - 1);
  probe(out);
  rsync_version(out);
  folder_size(out);
  folder_weight(out);
  pwd(out, status);
  words(out, status);
  return 0;
}
