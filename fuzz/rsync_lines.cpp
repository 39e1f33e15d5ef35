// What the local rsync prints, from any bytes: its output cut into lines the
// same whether it comes at once or in pieces, every byte but the line ends
// kept; the run number of a hello read as a reference reads it; the version
// of --version's first line; and progress lines, whose numbers printed again
// as rsync prints them read back the same.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/commands/commands.h"
#include "piece_sizes.h"
#include "rsync/command.h"
#include "rsync/frames.h"
#include "rsync/output.h"
#include "rsync/runner.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "rsync_lines";

template <class NextSize>
std::vector<Bytes> lines_of(BytesView bytes, NextSize next_size) {
  std::vector<Bytes> lines;
  rsync::LineReader reader = [&lines](BytesView line) { lines.emplace_back(line); };
  rsync::LineSplitter splitter;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), next_size());
    splitter.feed(bytes.substr(0, n), reader);
    bytes.remove_prefix(n);
  }
  splitter.finish(reader);
  return lines;
}

void split(BytesView bytes, std::uint8_t seed) {
  const auto whole = lines_of(bytes, [&] { return bytes.size() + 1; });
  require(lines_of(bytes, fuzzing::PieceSizes(seed, 64)) == whole, TARGET,
          "pieces cut other lines");
  // The lines with their ends between them are the bytes again.
  Bytes again;
  std::size_t at = 0;
  for (const Bytes& line : whole) {
    require(line.find_first_of("\r\n") == Bytes::npos, TARGET, "a line holds a line end");
    again.append(line);
    at += line.size();
    if (at < bytes.size()) again.push_back(bytes[at++]);
  }
  require(again == bytes, TARGET, "the lines are not the bytes");
}

// Digits with an optional "+", up to 2^64 - 1.
std::optional<std::uint64_t> run_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

void version(std::string_view text, const std::uint8_t* numbers, std::size_t count) {
  if (auto read = rsync::parse_version(text))
    require(rsync::version_usable(text) == (*read >= rsync::LEAST_VERSION), TARGET,
            "usable otherwise than its version");
  if (count < 3) return;
  // A first line as rsync writes it: read as written, and the same as the
  // server's reader reads it.
  const std::string numbered = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) +
                               "." + std::to_string(numbers[2]);
  const std::string line = "rsync  version " + numbered + "  protocol version 31\n" +
                           std::string(text);
  const std::array<int, 3> expected = {numbers[0], numbers[1], numbers[2]};
  require(rsync::parse_version(line) == expected, TARGET, "a version line reads otherwise");
  const auto server = commands::rsync_version(line);
  require(server && server->version == numbered && server->protocol == 31, TARGET,
          "the server's reader reads the version otherwise");
}

void progress(std::string_view line) {
  const auto read = rsync::parse_progress(line);
  if (!read) return;
  std::string again = std::to_string(read->bytes) + " " + std::to_string(read->percent) +
                      "%  1.00MB/s    0:00:01";
  if (read->counts)
    again += " (xfr#1, to-chk=" + std::to_string(read->counts->first) + "/" +
             std::to_string(read->counts->second) + ")";
  require(rsync::parse_progress(again) == read, TARGET, "a progress line reads otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);
  split(text, data[0]);
  require(rsync::parse_run_number(text) == run_number(text), TARGET,
          "a run number read otherwise");
  version(text, data + 1, 3);
  progress(text);
  return 0;
}
