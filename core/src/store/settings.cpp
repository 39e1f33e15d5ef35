// The settings record, its cleaning before a save and settings.json.
#include "store/settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "names/names.h"

namespace tessaly {
namespace {

using json::Value;

constexpr std::array<std::pair<ConflictPolicy, std::string_view>, 3> POLICY_WORDS = {{
    {ConflictPolicy::Ask, "ask"},
    {ConflictPolicy::Replace, "replace"},
    {ConflictPolicy::KeepBoth, "keep_both"},
}};

std::string_view policy_word(ConflictPolicy policy) {
  for (const auto& [value, word] : POLICY_WORDS) {
    if (value == policy) return word;
  }
  return "ask";  // unreachable: every policy has its word
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = names::trim_white(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// An App without a usable path could open nothing; the system's choice is
// what the user gets instead. A usable path is kept exactly as given.
EditorChoice normalized_choice(const EditorChoice& choice) {
  if (const auto* app = std::get_if<EditorChoice::App>(&choice.value)) {
    if (names::trim_white(app->path).empty()) return EditorChoice{EditorChoice::System{}};
  }
  return choice;
}

Value string_or_null(const std::optional<std::string>& text) {
  return text ? Value::string(*text) : Value::null();
}

}  // namespace

std::string settings::extension_key(std::string_view text) {
  // Dots and white space may alternate (". e"): both go until neither
  // leads, so that a key cleaned once is clean.
  std::string_view key = names::trim_white(text);
  while (key.starts_with('.')) {
    while (key.starts_with('.')) key.remove_prefix(1);
    key = names::trim_white(key);
  }
  return names::lower(key);
}

Settings Settings::normalized() const {
  Settings clean = *this;
  clean.language = trimmed_text(language);
  clean.download_folder = trimmed_text(download_folder);
  clean.editor = normalized_choice(editor);
  clean.editors.clear();
  // Two keys with one extension key (PHP and php): the later in byte order
  // wins, so the outcome does not depend on how the map was filled.
  for (const auto& [extension, choice] : editors) {
    std::string key = settings::extension_key(extension);
    if (key.empty()) continue;
    clean.editors.insert_or_assign(std::move(key), normalized_choice(choice));
  }
  return clean;
}

std::optional<std::string> settings::extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string key = extension_key(name.substr(dot + 1));
  if (key.empty()) return std::nullopt;
  return key;
}

EditorChoice Settings::editor_for(std::string_view name) const {
  const auto key = settings::extension_of(name);
  if (!key) return editor;
  auto found = editors.find(*key);
  return found == editors.end() ? editor : found->second;
}

namespace settings_json {

Value write_editor_choice(const EditorChoice& choice) {
  Value object = Value::object();
  if (std::holds_alternative<EditorChoice::System>(choice.value)) {
    object.add("kind", Value::string("system"));
  } else if (const auto* app = std::get_if<EditorChoice::App>(&choice.value)) {
    object.add("kind", Value::string("app"));
    object.add("path", Value::string(app->path));
  } else {
    object.add("kind", Value::string("internal"));
  }
  return object;
}

// "kind" may stand anywhere among the members; members a kind does not use
// are ignored.
EditorChoice read_editor_choice(const Value& value, json::Errors& errors) {
  EditorChoice choice;
  const auto kind = json::read_kind(value, {"system", "app", "internal"}, errors);
  if (!kind) return choice;
  if (*kind == "system") {
    choice.value = EditorChoice::System{};
  } else if (*kind == "internal") {
    choice.value = EditorChoice::Internal{};
  } else {
    json::Fields app(value, {"path"}, errors);
    if (!app.has("path")) {
      errors.fail("missing field `path`");
      return choice;
    }
    choice.value = EditorChoice::App{app.string("path")};
  }
  return choice;
}

std::string write(const Settings& s, std::uint32_t format) {
  Value editors = Value::object();
  for (const auto& [extension, choice] : s.editors) {
    editors.add(extension, write_editor_choice(choice));
  }
  Value document = Value::object();
  document.add("format", Value::integer(format));
  document.add("language", string_or_null(s.language));
  document.add("download_folder", string_or_null(s.download_folder));
  document.add("ask_download_folder", Value::boolean(s.ask_download_folder));
  document.add("editor", write_editor_choice(s.editor));
  document.add("editors", std::move(editors));
  document.add("on_conflict", Value::string(std::string(policy_word(s.on_conflict))));
  document.add("notify_transfers", Value::boolean(s.notify_transfers));
  document.add("notify_edits", Value::boolean(s.notify_edits));
  document.add("server_trash", Value::boolean(s.server_trash));
  document.add("confirm_trash", Value::boolean(s.confirm_trash));
  document.add("check_site", Value::boolean(s.check_site));
  document.add("usage_statistics", Value::boolean(s.usage_statistics));
  document.add("legacy_offered", Value::boolean(s.legacy_offered));
  return json::write_pretty(document);
}

Settings read_body(const Value& document, json::Errors& errors) {
  Settings s;
  // "show_hidden" is left unknown on purpose: older files may hold it, and
  // what a new connection shows is not decided by the file.
  json::Fields fields(document,
                      {"language", "download_folder", "ask_download_folder", "editor", "editors",
                       "on_conflict", "notify_transfers", "notify_edits", "server_trash",
                       "confirm_trash", "check_site", "usage_statistics", "legacy_offered"},
                      errors);
  s.language = fields.optional_string("language");
  s.download_folder = fields.optional_string("download_folder");
  s.ask_download_folder = fields.boolean("ask_download_folder", s.ask_download_folder);
  if (const Value* editor = fields.object("editor")) s.editor = read_editor_choice(*editor, errors);
  if (const Value* editors = fields.object("editors")) {
    // A map, not a record: an extension given twice is no fault, the later
    // entry wins; the keys stay exactly as written.
    for (const auto& [extension, choice] : editors->members()) {
      if (!errors.ok()) break;
      s.editors.insert_or_assign(extension, read_editor_choice(choice, errors));
    }
  }
  const std::string policy = fields.string("on_conflict", std::string(policy_word(s.on_conflict)));
  bool known_policy = false;
  for (const auto& [value, word] : POLICY_WORDS) {
    if (word == policy) {
      s.on_conflict = value;
      known_policy = true;
    }
  }
  if (!known_policy && errors.ok()) {
    errors.fail("unknown variant `" + policy + "`, expected one of `ask`, `replace`, `keep_both`");
  }
  s.notify_transfers = fields.boolean("notify_transfers", s.notify_transfers);
  s.notify_edits = fields.boolean("notify_edits", s.notify_edits);
  s.server_trash = fields.boolean("server_trash", s.server_trash);
  s.confirm_trash = fields.boolean("confirm_trash", s.confirm_trash);
  s.check_site = fields.boolean("check_site", s.check_site);
  s.usage_statistics = fields.boolean("usage_statistics", s.usage_statistics);
  s.legacy_offered = fields.boolean("legacy_offered", s.legacy_offered);
  return s;
}

}  // namespace settings_json
}  // namespace tessaly
