// What the older version left, seen against the store: the projects
// imported before, and the previews the scan shows.
#include <algorithm>
#include <limits>

#include "legacy/legacy.h"
#include "legacy/text.h"
#include "names/names.h"
#include "store/store.h"

namespace tessaly::legacy {

namespace fs = std::filesystem;

namespace {

std::uint32_t count_of(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The key file the project signs in with is not a regular file here, or
// the key it holds inside did not read back. An embedded key that did is
// the app's to write, so it is not missing.
bool key_missing(const LegacyProjectFile& project) {
  if (project.embedded_key_lost()) return true;
  const auto* key = std::get_if<LegacyAuth::KeyFile>(&project.auth.value);
  if (!key) return false;
  if (key->path.empty()) return true;
  std::error_code error;
  return !fs::is_regular_file(fs::path(key->path), error);
}

}  // namespace

std::string uuid_key(std::string_view uuid) {
  std::string_view key = names::trim_white(uuid);
  while (key.starts_with('{')) key.remove_prefix(1);
  while (key.ends_with('}')) key.remove_suffix(1);
  std::string lower(key);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool same_uuid(std::string_view stored, std::string_view other) {
  const std::string key = uuid_key(stored);
  return !key.empty() && key == uuid_key(other);
}

std::optional<Connection> imported_connection(std::vector<Connection> connections,
                                              const LegacyProjectFile& project) {
  const std::string file = detail::path_text(project.file);
  for (Connection& c : store::sorted_by_name(std::move(connections))) {
    if (!c.imported) continue;
    const bool same =
        project.uuid ? same_uuid(c.imported->uuid, *project.uuid) : c.imported->file == file;
    if (same) return std::move(c);
  }
  return std::nullopt;
}

std::optional<Connection> imported_connection(const Store& store,
                                              const LegacyProjectFile& project) {
  return imported_connection(store.connections(), project);
}

Auth auth_of(const LegacyProjectFile& project, const std::string& copy) {
  struct Of {
    const std::string& copy;
    Auth operator()(const LegacyAuth::Agent&) const { return {Auth::Agent{}}; }
    Auth operator()(const LegacyAuth::Password&) const { return {Auth::Password{}}; }
    Auth operator()(const LegacyAuth::KeyFile& key) const { return {Auth::KeyFile{key.path}}; }
    Auth operator()(const LegacyAuth::EmbeddedKey&) const { return {Auth::KeyFile{copy}}; }
  };
  return std::visit(Of{copy}, project.auth.value);
}

LegacyProject project_preview(const Store& store, const LegacyProjectFile& project) {
  LegacyProject preview;
  preview.file = detail::path_text(project.file);
  preview.name = project.name;
  preview.host = project.host;
  preview.port = project.port;
  preview.user = project.user;
  preview.auth = auth_of(project, "");
  preview.has_secret = project.has_secret();
  preview.bookmarks = count_of(project.bookmarks.size());
  preview.sync_points = count_of(project.sync_points.size());
  preview.already_imported = imported_connection(store, project).has_value();
  preview.secrets_unreadable = !project.unreadable().empty();
  preview.key_missing = key_missing(project);
  if (const Problem* problem = project.problem()) preview.problem = *problem;
  return preview;
}

LegacyScan scan(const Store& store, const fs::path& application_support) {
  const OlderPaths older = older_settings_path(application_support);
  ScannedFolder scanned = scan_folder(older.projects, older.settings);
  LegacyScan result;
  result.folder = detail::path_text(scanned.folder);
  for (const LegacyProjectFile& project : scanned.projects)
    result.projects.push_back(project_preview(store, project));
  if (scanned.settings)
    result.settings = LegacySettings{scanned.settings->language, scanned.settings->editor};
  return result;
}

}  // namespace tessaly::legacy
