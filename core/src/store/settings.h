// The application's settings: one record for the whole app, kept in
// settings.json, with the rules that clean it before a save and the look-up
// of the editor of a file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "store/editor_choice.h"

namespace tessaly {

// What a transfer does when its name is already there.
enum class ConflictPolicy { Ask, Replace, KeepBoth };

struct Settings {
  std::optional<std::string> language;         // none: the system's language
  std::optional<std::string> download_folder;  // none: the system's Downloads
  bool ask_download_folder = false;
  EditorChoice editor;  // for every file whose extension has none of its own
  // Keyed by extension key (see settings::extension_key) once normalised; a
  // record read from a file keeps its keys as written.
  std::map<std::string, EditorChoice> editors;
  // What a new connection shows of hidden items: kept in memory only.
  bool show_hidden = false;
  ConflictPolicy on_conflict = ConflictPolicy::Ask;
  bool notify_transfers = true;
  bool notify_edits = true;
  bool server_trash = true;
  bool confirm_trash = true;
  bool check_site = true;
  bool usage_statistics = true;
  bool legacy_offered = false;

  // The record as a save stores it: texts trimmed (empty ones gone), an App
  // editor without a path made System, editors keyed by extension key.
  Settings normalized() const;
  // The editor of a file name: the one of its extension, else `editor`.
  EditorChoice editor_for(std::string_view name) const;

  bool operator==(const Settings&) const = default;
};

namespace settings {
// The text trimmed of white space and stripped of leading "." until
// neither is left, then lower case by the full Unicode mapping: " .PHP"
// gives "php", ". e" gives "e", "..." gives "". A key it gives is its own
// key.
std::string extension_key(std::string_view text);
// The key under which the editors keep a file name's extension: the text
// after the last dot, as extension_key gives it; none when there is no dot,
// when the dot comes first (".htaccess") or last, or the key is empty.
std::optional<std::string> extension_of(std::string_view name);
}  // namespace settings

namespace settings_json {

// The whole text of the file; "show_hidden" is never part of it.
std::string write(const Settings& settings, std::uint32_t format);
// The body of a parsed document ("format" is the document reader's). On a
// fault `errors` holds it and the record returned is to be thrown away.
Settings read_body(const json::Value& document, json::Errors& errors);

// {"kind": "system" | "app" | "internal"}, with "path" after "kind" for App.
json::Value write_editor_choice(const EditorChoice& choice);
EditorChoice read_editor_choice(const json::Value& value, json::Errors& errors);

}  // namespace settings_json
}  // namespace tessaly
