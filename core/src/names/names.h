// Item names: readable text, folded forms, natural order, the check of a
// typed name, extensions, Windows forms and web server files.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly {

// The extensions before and after a renaming, each without its dot.
struct ExtensionChange {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool operator==(const ExtensionChange&) const = default;
};

namespace paths {
// The most bytes a name may have. Not called NAME_MAX: <limits.h> defines
// that as a macro, which would break every file including both.
inline constexpr std::size_t MAX_NAME_BYTES = 255;
}  // namespace paths

namespace names {

// The folder that marks a web domain: never a name the user gives.
inline constexpr std::string_view DOMAIN_MARKER = ".vellonDomain";

// Readable text of a name: its bytes when they are UTF-8, else every byte
// read as one Latin-1 character. Never a replacement character.
std::string text(BytesView bytes);
// Bytes that should be UTF-8 as text: each maximal ill-formed part becomes
// one U+FFFD, as the Unicode standard recommends (where text() would read
// the whole name as Latin-1 instead).
std::string utf8_lossy(BytesView bytes);
// True when text() gives the bytes unchanged (no allocation needed).
bool is_utf8(BytesView bytes);

// Unicode helpers shared by the name and path parsers.
// The text without Unicode White_Space at either end.
std::string_view trim_white(std::string_view text);
// The text in composed form (NFC); invalid UTF-8 is returned unchanged.
std::string compose(std::string_view text);
// The text in canonical decomposition (NFD); invalid UTF-8 is returned
// unchanged.
std::string decompose(std::string_view text);

// Lower case by the full Unicode mapping of no particular language (no
// Turkish dotless i), so that a text gives the same key on every computer.
// Text that is not UTF-8 has its ASCII letters lowered only.
std::string lower(std::string_view text);

// Case folded form (NFD, lower, upper, lower, NFD with marks in order).
// Text that is not UTF-8 is folded as text() shows it.
std::string caseless(std::string_view text);

struct Folded {
  std::string key;     // case folded, marks removed: what matching compares
  std::string marked;  // case folded, marks kept
  bool operator==(const Folded&) const = default;
};
Folded fold(std::string_view text);

// The key under which a disk compares names. A case-blind disk (one that
// also takes composed and decomposed forms for one name) compares the
// caseless form; any other disk compares bytes, so the name is its own key.
std::string disk_key(std::string_view text, bool case_blind);
// Whether the bytes are UTF-8 in composed form (NFC).
bool is_composed(BytesView bytes);

// Natural order: digit runs compare by value, then by their length.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// The order of two names for the user: keys, then marked forms, then bytes.
// Two different names are never equal.
std::strong_ordering name_order(const Folded& a, BytesView a_bytes, const Folded& b,
                                BytesView b_bytes);

// The name's bytes as they will be used, or InvalidName / ReservedName.
Result<Bytes> check_name(std::string_view typed);
// The same checks of a name given as the server's bytes, which are used as
// they are: nothing trimmed, composed or read as text.
Result<Bytes> check_server_name(BytesView name);
// The bytes of a name once `typed` took the place of the text that text()
// shows for `old`: the characters kept as they were at its start and at its
// end keep their own bytes, so that a name that is no UTF-8 loses none the
// user did not touch; what lies between is the typed text's UTF-8 (all of
// it, for a name retyped whole or one that is UTF-8 already).
Bytes edited_name(BytesView old, std::string_view typed);

// The names a folder holds, each by its key: two forms of the same accented
// letters are one name, while case still tells names apart.
using NameSet = std::unordered_set<std::string>;
// A server name's key in a NameSet: its readable text, decomposed.
std::string name_key(BytesView name);
// The name itself when the folder holds no such name; else the first of
// "stem (2).ext", "stem (3).ext", ... that it does not hold. A file's
// extension starts at its last dot unless that dot begins or ends the name;
// a folder's name is never split. The name is a server's bytes (a typed
// name is its UTF-8): numbered on them, a name that is no UTF-8 keeps its
// bytes.
std::string free_name(const NameSet& taken, BytesView name, bool folder);
// The name numbered n as free_name numbers it: "page (2).html", on its bytes.
std::string numbered(std::string_view name, std::uint64_t n, bool folder);

std::optional<std::string> extension(std::string_view name);
// The extension that the Kind order compares; empty when none. A view into
// `name`, so that sorting never allocates.
std::string_view kind_extension(std::string_view name);
std::optional<ExtensionChange> extension_change(std::string_view from, std::string_view to,
                                                bool folder);
// The name as Windows takes it, or none when it is already fine.
std::optional<std::string> windows_reserved(std::string_view name);
// Whether the name reaches another system unchanged.
bool portable(BytesView name, bool windows);
// Whether a web server runs the file or reads it as its settings.
bool server_script(std::string_view name);

}  // namespace names
}  // namespace tessaly
