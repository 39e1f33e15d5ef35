// The trash's lot names from any bytes: a name that spells a date is the
// name of a lot made at that date with its four characters, and the date of
// any lot name made from a time is that time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "store_round_trip.h"
#include "trash/lot_name.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "lot_name";
// 9999-12-31 23:59:59, the last time a four-digit year spells.
constexpr std::int64_t LAST = 253402300799;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView name(reinterpret_cast<const char*>(data), size);
  if (auto date = trash::lot_date(name)) {
    const bool leap_second = name.substr(17, 2) == "60";
    // Years before 1970 spell times the names never take.
    if (!leap_second && *date >= 0) {
      require(trash::lot_name(*date, name.substr(20)) == name, TARGET,
              "the name of its date is another name");
    }
  }

  if (size >= 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const std::int64_t seconds = static_cast<std::int64_t>(bits % static_cast<std::uint64_t>(LAST + 1));
    std::string suffix = "abcd";
    for (std::size_t i = 0; i < 4 && 8 + i < size; ++i)
      suffix[i] = trash::LOT_ALPHABET[data[8 + i] % trash::LOT_ALPHABET.size()];
    const std::string made = trash::lot_name(seconds, suffix);
    require(made.size() == trash::LOT_NAME_SIZE, TARGET, "a lot name of another size");
    require(trash::lot_date(made) == seconds, TARGET, "a lot name spells another date");
  }
  return 0;
}
