// A lot's manifest: the one-line JSON file beside its lot folder that says
// which gesture made the lot and where each of its items was. The reader is
// tolerant of order and of keys it does not know, never of a wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "trash/trash_contents.h"

namespace tessaly::trash {

inline constexpr std::uint32_t MANIFEST_VERSION = 1;
// A manifest is read whole up to this many bytes; a longer one fails to
// parse.
inline constexpr std::uint64_t MANIFEST_LIMIT = 16'777'216;

struct Manifest {
  std::uint32_t version = MANIFEST_VERSION;  // read, never compared
  TrashGesture gesture = TrashGesture::Unknown;
  Bytes subject;  // empty when the gesture has none
  std::optional<std::uint64_t> bytes;
  std::vector<TrashedItem> items;
  bool operator==(const Manifest&) const = default;
};

// The names gestures and ways have in manifests.
std::string_view gesture_name(TrashGesture gesture);
std::string_view how_name(TrashedHow how);

// The compact one-line JSON of the manifest, keys in their fixed order.
std::string manifest_text(const Manifest& manifest);
// The manifest a text holds; none when it is no manifest.
std::optional<Manifest> read_manifest_text(std::string_view text);

// A lot's weight from its items: none when one is a folder, else the sum of
// the known sizes.
std::optional<std::uint64_t> items_weight(const std::vector<TrashedItem>& items);

// The lot as its manifest describes it.
TrashLot lot_from_manifest(std::string name, Manifest manifest);

}  // namespace tessaly::trash
