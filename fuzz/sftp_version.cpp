// The search for the server's VERSION past login noise, and the reading of
// the packet found. The answer must be the first offset that passes the
// header test; searching again from eight bytes before where an earlier,
// fruitless search stopped must give the same offset (the opening relies
// on it when noise arrives in pieces); a parsed VERSION read back from its
// own encoding gives the same extensions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sftp/wire.h"

namespace {

using namespace tessaly;

std::uint32_t be32(std::string_view s, std::size_t at) {
  auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

bool plausible(std::string_view s, std::size_t i) {
  if (i + 9 > s.size()) return false;
  const std::uint32_t length = be32(s, i), version = be32(s, i + 5);
  return static_cast<unsigned char>(s[i + 4]) == 2 && length >= 5 && length <= 65'536 &&
         version >= 1 && version <= 6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split = bytes[0];
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const auto found = sftp::find_version(data);
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i + 9 <= data.size() && !first; ++i)
    if (plausible(data, i)) first = i;
  if (found != first) std::abort();

  // The noise as it arrives: a first piece that held no VERSION, then the rest.
  const std::size_t k = std::min(split, data.size());
  if (!sftp::find_version(data.substr(0, k))) {
    const std::size_t from = k >= 8 ? k - 8 : 0;
    auto again = sftp::find_version(data.substr(from));
    if (again) *again += from;
    if (again != found) std::abort();
  }

  if (!found) return 0;
  const std::size_t length = be32(data, *found);
  const std::string_view packet = data.substr(*found + 4, length);
  auto extensions = sftp::parse_version(packet);
  if (!extensions) return 0;
  Bytes encoded = sftp::wire::packet(sftp::fxp::VERSION);
  sftp::wire::put_u32(encoded, be32(packet, 1));
  for (const auto& e : *extensions) {
    sftp::wire::put_string(encoded, e.name);
    sftp::wire::put_string(encoded, e.data);
  }
  auto reread = sftp::parse_version(std::string_view(encoded).substr(4));
  if (!reread || *reread != *extensions) std::abort();
  return 0;
}
