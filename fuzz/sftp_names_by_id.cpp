// Replies to users-groups-by-id@openssh.com: any data must be read or
// refused cleanly, and a name read is always text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "names/names.h"
#include "sftp/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace tessaly;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto names = sftp::names_by_id(data);
  if (!names) return 0;
  if (!names::is_utf8(names->user) || !names::is_utf8(names->group)) std::abort();
  // Each name came out of the data, so neither is longer than it.
  if (names->user.size() + names->group.size() > 3 * size) std::abort();
  return 0;
}
