// The output of a remote command as it arrives in pieces: however the bytes
// are cut into pushes, and whatever the hold limit, the marker must set the
// same noise apart and release the same output as one push does, and both
// must be what the whole stream says. The tidied noise must stay one short
// line of valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "piece_sizes.h"
#include "names/names.h"
#include "ssh/commands.h"

namespace {

using tessaly::ssh::MarkedOutput;

struct Seen {
  std::string output;
  std::optional<std::string> noise;
  MarkedOutput::Rest rest;
};

template <class NextSize>
Seen run(std::string_view data, std::size_t limit, NextSize next_size) {
  MarkedOutput stream(limit);
  Seen seen;
  while (!data.empty()) {
    const std::size_t size = std::min(data.size(), next_size());
    auto released = stream.push(data.substr(0, size));
    seen.output += released.output;
    if (released.noise) {
      if (seen.noise) std::abort();  // noise comes once
      seen.noise = std::move(released.noise);
    }
    data.remove_prefix(size);
  }
  seen.rest = stream.finish();
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = 1 + bytes[0] % 64;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  const Seen whole = run(data, limit, [&] { return data.size(); });
  const Seen pieces = run(data, limit, tessaly::fuzzing::PieceSizes(bytes[1], 8));
  if (whole.output != pieces.output || whole.noise != pieces.noise || !(whole.rest == pieces.rest))
    std::abort();

  const std::size_t at = data.find(tessaly::ssh::MARKER);
  if (at == std::string_view::npos) {
    if (whole.noise || !whole.output.empty()) std::abort();
    if (whole.rest.output != data.substr(0, limit) || whole.rest.cut != (data.size() > limit))
      std::abort();
  } else {
    if (whole.noise != data.substr(0, std::min(at, limit))) std::abort();
    if (whole.output != data.substr(at + tessaly::ssh::MARKER.size())) std::abort();
    if (!whole.rest.output.empty() || whole.rest.cut) std::abort();
  }

  const std::string line = tessaly::ssh::tidy_talk(data);
  if (!tessaly::names::is_utf8(line)) std::abort();
  if (line.size() > 4 * tessaly::ssh::TALK_CHARACTERS + 3) std::abort();
  if (!line.empty() && (line.front() == ' ' || line.back() == ' ')) std::abort();
  return 0;
}
