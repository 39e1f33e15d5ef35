// tsy-relay's reading of the application's frames over any bytes: taken in
// one arrival or in the pieces the program itself would read, it gives the
// same standard output, standard error and exit status, and stops at the
// same byte, as a plain reading of the frames laid end to end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "piece_sizes.h"
#include "store_round_trip.h"
#include "tsy-relay/frames.h"

namespace {

using tessaly::fuzzing::require;

constexpr const char* TARGET = "relay_frames";

struct Seen {
  std::string out;
  std::string err;
  std::optional<int> exit;
  std::size_t taken = 0;
  bool operator==(const Seen&) const = default;
};

// The frames read one after the other from the whole text; a frame cut
// short still gives the payload bytes that came.
Seen plainly(std::string_view bytes) {
  Seen seen;
  std::size_t at = 0;
  while (bytes.size() - at >= tsy_relay::HEADER) {
    const auto type = static_cast<unsigned char>(bytes[at]);
    std::uint32_t length = 0;
    for (std::size_t i = 1; i < tsy_relay::HEADER; ++i)
      length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
    const std::size_t start = at + tsy_relay::HEADER;
    const std::string_view payload = bytes.substr(start, length);
    if (type == tsy_relay::OUTPUT) seen.out += payload;
    if (type == tsy_relay::ERROR_OUTPUT) seen.err += payload;
    if (payload.size() < length) {
      seen.taken = bytes.size();
      return seen;
    }
    at = start + length;
    if (type == tsy_relay::EXIT_STATUS && length == tsy_relay::STATUS_SIZE) {
      std::uint32_t status = 0;
      for (char c : payload) status = (status << 8) | static_cast<unsigned char>(c);
      seen.exit = status < 255 ? static_cast<int>(status) : 255;
      seen.taken = at;
      return seen;
    }
  }
  seen.taken = bytes.size();
  return seen;
}

template <class NextSize>
Seen read(std::string_view bytes, NextSize next_size) {
  tsy_relay::FrameReader reader;
  Seen seen;
  auto give = [&seen](tsy_relay::Sink sink, std::string_view piece) {
    require(!piece.empty(), TARGET, "an empty piece given");
    require(sink != tsy_relay::Sink::Dropped, TARGET, "a dropped payload given");
    (sink == tsy_relay::Sink::Output ? seen.out : seen.err) += piece;
  };
  while (!reader.exit_code() && seen.taken < bytes.size()) {
    const std::size_t n = std::min(bytes.size() - seen.taken, reader.wanted(next_size()));
    require(n > 0, TARGET, "nothing wanted before the exit status");
    const std::size_t used = reader.take(bytes.substr(seen.taken, n), give);
    require(used == n, TARGET, "fewer bytes taken than wanted");
    seen.taken += used;
  }
  seen.exit = reader.exit_code();
  require(reader.wanted(1) == (seen.exit ? 0u : 1u), TARGET, "wants bytes past the status");
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Seen expected = plainly(bytes);

  tsy_relay::FrameReader whole;
  Seen at_once;
  at_once.taken = whole.take(bytes, [&](tsy_relay::Sink sink, std::string_view piece) {
    (sink == tsy_relay::Sink::Output ? at_once.out : at_once.err) += piece;
  });
  at_once.exit = whole.exit_code();
  require(at_once == expected, TARGET, "one arrival reads otherwise than the frames");

  const Seen pieces = read(bytes, tessaly::fuzzing::PieceSizes(data[0], 70'000));
  require(pieces == expected, TARGET, "pieces read otherwise than the frames");
  return 0;
}
