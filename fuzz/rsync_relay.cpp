// Bytes from the relay socket and lines from rsync: however the bytes are
// cut into arrivals, the frame decoder gives the same frames and the same
// refusal as one arrival does, never a frame above its limit, and frames
// that re-encode to the bytes they came from; a hello, a progress line, an
// itemized line and an escaped name are read without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "piece_sizes.h"
#include "rsync/frames.h"
#include "rsync/output.h"

namespace {

using namespace tessaly;

constexpr std::uint32_t LIMIT = 64;

struct Seen {
  std::vector<rsync::Frame> frames;
  bool refused = false;
};

template <class NextSize>
Seen run(std::string_view data, NextSize next_size) {
  rsync::FrameDecoder decoder(LIMIT);
  Seen seen;
  while (!data.empty() && !seen.refused) {
    const std::size_t n = std::min(data.size(), next_size());
    decoder.feed(data.substr(0, n));
    data.remove_prefix(n);
    for (;;) {
      auto next = decoder.next();
      if (std::holds_alternative<rsync::FrameDecoder::TooLong>(next)) {
        seen.refused = true;
        break;
      }
      if (std::holds_alternative<rsync::FrameDecoder::NeedMore>(next)) break;
      auto& frame = std::get<rsync::Frame>(next);
      if (frame.payload.size() > LIMIT) std::abort();
      seen.frames.push_back(std::move(frame));
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const Seen whole = run(data, [&] { return data.size(); });
  const Seen pieces = run(data, tessaly::fuzzing::PieceSizes(bytes[0], 16));
  if (whole.frames != pieces.frames || whole.refused != pieces.refused) std::abort();
  Bytes framed;
  for (const auto& f : whole.frames)
    framed += rsync::encode_frame(static_cast<rsync::FrameType>(f.type), f.payload);
  if (data.substr(0, framed.size()) != framed) std::abort();

  if (auto hello = rsync::parse_hello(data)) {
    if (hello->token.find('.') != std::string::npos) std::abort();
    if (hello->token.size() + hello->command.size() + 1 > data.size()) std::abort();
  }
  (void)rsync::parse_progress(data);
  if (auto item = rsync::parse_itemized(data)) {
    if (item->folder && item->size != 0) std::abort();
  }
  (void)rsync::stats_number(data, "Number of files: ");
  (void)rsync::unescape_name(data);
  (void)rsync::only_warnings(data);
  (void)rsync::vanished_names(data);
  rsync::GreetingGate gate;
  Bytes passed = rsync::greeting_gate(gate, data);
  if (passed.size() > data.size()) std::abort();
  return 0;
}
