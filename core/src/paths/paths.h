// Server paths as bytes, and the shell words and command lines built from
// them. Pure functions: nothing here touches a server or shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly {
namespace paths {

inline constexpr std::string_view TRASH_FOLDER = ".tessaly-trash";
inline constexpr std::string_view MANIFEST_ENDING = ".json";
inline constexpr std::string_view HOME_SIGN = "~";

Bytes trim(BytesView path);
Bytes join(BytesView folder, BytesView name);
std::optional<Bytes> parent_folder(BytesView path);
// The transfer queue's rule: no byte kept of a root, runs before the name kept.
Bytes parent(BytesView path);
Bytes last_name(BytesView path);
Bytes normalize(BytesView path);
Bytes absolute(BytesView path, BytesView home);
bool is_within(BytesView path, BytesView folder);
bool inside(BytesView folder, BytesView home);
std::string display_from_home(BytesView path, BytesView home);

Bytes trash_folder(BytesView home);
Bytes trash_path(BytesView home, BytesView rest);
Bytes trash_manifest_path(BytesView home, BytesView lot);
bool names_item(BytesView path);
std::pair<Bytes, Bytes> folder_and_name(BytesView path);
// For each path, the index of the given path that holds it when another one
// does: the outermost holder, and of equal paths the first. None for a path
// that no other holds. The paths are compared in their normal form, a
// relative one held by the given relative paths above it.
std::vector<std::optional<std::size_t>> holders(const std::vector<Bytes>& paths);

// Shell words: every outside text goes into a command as one of these.
Bytes quote(BytesView bytes);
Bytes dash_safe(BytesView path);
// A starting point for find(1): a relative path with "./" in front (find
// reads a first word that begins with '-', '(' or '!' as its expression),
// "." for the empty path.
Bytes find_start(BytesView path);
void command_arg(Bytes& command, BytesView path);

}  // namespace paths

// The interface's free functions over paths.
Bytes join_path(BytesView folder, BytesView name);
Bytes name_of(BytesView path);
std::optional<Bytes> parent_path(BytesView path);
std::string display_path(BytesView path);
std::string display_path_from_home(BytesView path, BytesView home);
bool holds_home(BytesView folder, BytesView home);
Bytes parse_path(std::string_view text, BytesView current, BytesView home);

// Command lines built from paths.
Bytes remove_command(BytesView path);
// None when neither mode is given: such a command would change nothing.
std::optional<Bytes> chmod_command(BytesView folder, std::optional<std::uint32_t> files_mode,
                                   std::optional<std::uint32_t> folders_mode);
// Copies into a fresh folder that the command makes beside the destination
// (named after it, ".tsy-copy-", the tag and six characters that mktemp
// draws), removes the domain markers from that copy (the copy itself when
// the destination bears the marker's name), and only then puts it in place
// of the destination; on any failure only that folder is removed and the
// command fails. The two-argument form draws the tag at random.
Bytes copy_command(BytesView source, BytesView destination);
Bytes copy_command(BytesView source, BytesView destination, std::string_view tag);

struct CopyStep {
  Bytes source;
  Bytes destination;
};
void push_copy_command(std::vector<Bytes>& commands, const CopyStep& step);

}  // namespace tessaly
