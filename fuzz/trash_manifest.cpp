// A lot's manifest from any bytes, as the server trash reads it: the reader
// never crashes, and what it accepts is written back to text that reads to
// the same manifest and writes again to the same bytes; the lot made from
// it weighs what its items say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store_round_trip.h"
#include "trash/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  using fuzzing::require;
  constexpr const char* TARGET = "trash_manifest";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto manifest = trash::read_manifest_text(input);
  if (!manifest) return 0;
  const std::string text = trash::manifest_text(*manifest);
  const auto back = trash::read_manifest_text(text);
  require(back.has_value(), TARGET, "the written manifest does not read");
  require(*back == *manifest, TARGET, "the manifest read back differs");
  require(trash::manifest_text(*back) == text, TARGET, "a second write gives other bytes");
  const TrashLot lot = trash::lot_from_manifest("2026-12-18_09-05-41_k3x9", *manifest);
  require(lot.items == manifest->items, TARGET, "the lot lost items");
  if (!manifest->bytes && lot.bytes) {
    std::uint64_t sum = 0;
    for (const auto& item : lot.items) {
      require(!item.folder, TARGET, "a lot holding a folder has a weight");
      sum += item.bytes.value_or(0);
    }
    require(*lot.bytes == sum, TARGET, "a lot weighs other than its files");
  }
  return 0;
}
