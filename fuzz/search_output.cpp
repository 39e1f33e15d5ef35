// The reader of find's records over any bytes cut in two anywhere: the
// paths are those of one read, every path lies under the start, and the
// carry never holds a complete record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "operations/search/search.h"
#include "paths/paths.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;

constexpr const char* TARGET = "search_output";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the start, the second where the bytes are cut.
  static const std::vector<std::string> STARTS = {"/var/www", "/", "", "-old", "a/b"};
  const std::string start = STARTS[data[0] % STARTS.size()];
  const std::string prefix = tessaly::paths::find_start(start);
  const std::string_view out(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = out.empty() ? 0 : data[1] % (out.size() + 1);

  std::string whole_carry;
  const auto whole = tessaly::search::split_output(whole_carry, out, prefix, start);
  std::string carry;
  auto paths = tessaly::search::split_output(carry, out.substr(0, cut), prefix, start);
  const auto rest = tessaly::search::split_output(carry, out.substr(cut), prefix, start);
  paths.insert(paths.end(), rest.begin(), rest.end());

  require(paths == whole, TARGET, "a cut changes the paths");
  require(carry == whole_carry, TARGET, "a cut changes the carry");
  require(carry.find('\0') == std::string::npos, TARGET, "the carry holds a whole record");
  for (const auto& path : paths) {
    require(tessaly::paths::is_within(path, start) && path != tessaly::paths::trim(start), TARGET,
            "a path outside the start");
    require(path.find('\0') == std::string::npos, TARGET, "a path holds a NUL");
  }
  (void)tessaly::search::count_unreadable(out);
  return 0;
}
