// How every window writes sizes, dates, rights, kinds and problems, and
// which picture it gives a row: one function each, so that the outline, the
// path bar, the inspector, alerts and lists show them alike. Kind names and
// row pictures are kept once made, for the life of the process; they are
// used on the main thread only. The problem texts are read once, from any
// thread.
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/bridge/operation_records.h"

namespace tessaly::app {

// A byte count in decimal units: bytes below 1,000, else KB, MB or GB (none
// above), with one fraction digit below 10 and none from 10 up, rounded to
// the nearest with ties to even and written with the locale's separators.
// The unit is chosen before rounding: 999,999 bytes are 1,000 KB.
std::string formatBytes(std::uint64_t count);
// The unit key's text filled with a number already written.
std::string formatUnit(const std::string& number, std::string_view unitKey);

// Dates in the user's locale and time zone. The relative form names today
// and yesterday and shows the date in the medium style otherwise, with the
// short time: for lists and alerts. The long form is the long date with the
// short time: for the inspector and the edits' alerts and notifications.
std::string relativeDateTime(std::chrono::system_clock::time_point when);
std::string longDateTime(std::chrono::system_clock::time_point when);
// A row's modification time (seconds since 1970) in the relative form; an
// empty text when the server gave none.
std::string modifiedText(const std::optional<std::int64_t>& seconds);

// The low twelve bits of a mode in octal, at least three digits: 0o100644
// gives "644", 0o4755 "4755", 0o7 "007".
std::string rightsText(std::uint32_t mode);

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

// The templates of the problems by message key, from the bundle's
// strings/<language>.json for the best of the user's languages that the
// bundle has (else English), read once; empty when the file is unreadable
// or is not one object of texts.
const std::map<std::string, std::string>& problemTexts();
// The language that problemTexts reads, chosen before its first use (the
// start, tests); the next use reads it.
void setProblemTextsLanguage(const std::string& language);
// The bundle's own file of a language, and what any bytes hold as a table.
std::map<std::string, std::string> readProblemTexts(const std::string& language);
std::map<std::string, std::string> parseProblemTexts(const QByteArray& bytes);

// `format` with every "{name}" replaced by the argument of that name, by
// plain comparison; placeholders without an argument stay.
std::string fillPlaceholders(std::string format, const std::map<std::string, std::string>& arguments);
// A problem's sentence from `table`: its code's template (the code itself
// when the table has none) filled with its arguments; a "trash" argument
// adds the server trash's share of a full disk after one space.
std::string problemText(const std::map<std::string, std::string>& table, const std::string& code,
                        const std::map<std::string, std::string>& arguments);

}  // namespace tessaly::app
