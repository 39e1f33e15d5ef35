// What a row is and which picture it gives, as every window says and draws
// it; kind names and row pictures are kept once made, for the life of the
// process, and used on the main thread only. Sizes, dates, rights and
// problem texts stand below, in the bridge's formats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/bridge/formats.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/operation_records.h"

namespace tessaly::app {

// The extension a name's kind and picture go by: after its last dot,
// lower-cased; none without a dot or when the only dot leads the name.
std::string nameExtension(std::string_view display);

// What a row is, as the kind column says it: a file by the description of
// its extension's type ("server.kind.document" when none is known), the
// kinds of folders, links and others by their own texts.
std::string kindName(const FolderRow& row);
// A sensitive item's sentence with its name.
std::string sensitiveKindName(const std::string& name, SensitiveSummary::Kind kind);

// The picture of a row, as the windows draw it: the icon theme's names of
// its base picture, best first, the last always one the application carries,
// and the badges drawn over it in this order (at most three: the first in
// the lower right quarter, the others in the lower left).
struct ItemIcon {
  std::string key;
  std::vector<std::string> base;
  std::vector<std::string> badges;
  bool operator==(const ItemIcon&) const = default;
};
// The badges' symbols.
inline constexpr const char* BADGE_DOMAIN = "globe";
inline constexpr const char* BADGE_SYNC = "arrow.triangle.2.circlepath";
inline constexpr const char* BADGE_LINK = "arrow.up.right";
inline constexpr const char* BADGE_BROKEN = "questionmark";
// The pictures the application carries for bases the theme may lack.
inline constexpr const char* PICTURE_FOLDER = "folder";
inline constexpr const char* PICTURE_DOCUMENT = "doc";
inline constexpr const char* PICTURE_ITEM = "item";
// Kept under its key (kind, domain, synchronisation point, extension): the
// same reference for every row that shares them.
const ItemIcon& itemIcon(const FolderRow& row, bool syncPoint);

}  // namespace tessaly::app
