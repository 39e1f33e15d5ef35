// How every window writes sizes, dates and rights, and the sentences of
// the core's problems: one function each, so that the outline, the path
// bar, the inspector, alerts and lists show them alike. The problem texts
// are read once, from any thread.
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// The templates of the problems by message key, from the bundle's
// strings/<language>.json for the best of the user's languages that the
// bundle has (else English), read once; empty when the file is unreadable
// or is not one object of texts.
const std::map<std::string, std::string>& problemTexts();
// The language that problemTexts reads, chosen before its first use (the
// start, tests); the next use reads it. None: the best of the user's.
void setProblemTextsLanguage(std::optional<std::string> language);
std::optional<std::string> problemTextsLanguage();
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
