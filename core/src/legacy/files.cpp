// The older version's files on this computer: where they lie, their
// bounded reading, and the project and settings records read from them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "legacy/legacy.h"
#include "legacy/text.h"
#include "names/names.h"

namespace tessaly {

namespace fs = std::filesystem;

// The span points into `outcome`, so it ends with this record or with a new outcome. Every other
// outcome gives an empty span, so an empty one does not prove that the file was read.
std::span<const LegacySecret> LegacyProjectFile::unreadable() const {
  if (const auto* secrets = std::get_if<LegacySecretsUnreadable>(&outcome)) return secrets->kinds;
  return {};
}

// Secrets that were found but could not be read count too.
bool LegacyProjectFile::has_secret() const {
  return password || passphrase || key || !unreadable().empty();
}

// Possible because auth_from goes by whether a key is present, while `key` is set only when it
// could be read.
bool LegacyProjectFile::embedded_key_lost() const {
  return std::holds_alternative<LegacyAuth::EmbeddedKey>(auth.value) && !key;
}

namespace legacy {
namespace {

// These names are matched against the disk as spelled; a change here means the older files are no
// longer found.
constexpr const char* MAKER_FOLDER = "Marlowen";
constexpr const char* APP_FOLDER = "Tessaly";
constexpr const char* PROJECTS_FOLDER = "Servers";
constexpr const char* SETTINGS_FILE = "user_settings.xml";
// The buffer of this size lies on the stack of read_limited.
constexpr std::size_t READ_CHUNK = 64 * 1024;

// ENOENT reads "No such file or directory (os error 2)".
std::string system_words(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

// The file name up to its last "." (the whole name when its only "." leads
// it), as text; empty for a path without a file name.
std::string name_of(const fs::path& file) {
  // The cut is made on the raw bytes and the result then turned into text. "site.old.xml" gives
  // "site.old"; ".hidden" stays whole.
  const std::string name = file.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return names::utf8_lossy(name);
  return names::utf8_lossy(std::string_view(name).substr(0, dot));
}

// A missing port and one out of range, such as 0 or 70000, both give SSH's standard port.
std::uint16_t port_of(std::optional<std::int64_t> port) {
  if (port && *port >= 1 && *port <= 65535) return static_cast<std::uint16_t>(*port);
  return 22;
}

// Makes a missing section look like an empty one, so callers need no null checks. The span points
// into the document, which must stay alive.
std::span<const xml::Element> children_of(const xml::Element* element) {
  if (!element) return {};
  return element->children;
}

LegacyAuth auth_from(std::span<const xml::Element> auth, bool embedded_key) {
  // No type at all counts as 1, the password. 3 is a key, and every other number means the agent.
  const auto type = xml_int(auth, "type_auth");
  if (!type || *type == 1) return {LegacyAuth::Password{}};
  if (*type != 3) return {LegacyAuth::Agent{}};
  // For type 3 an embedded key goes before a key file's path.
  if (embedded_key) return {LegacyAuth::EmbeddedKey{}};
  return {LegacyAuth::KeyFile{xml_text(auth, "custom_file_key").value_or("")}};
}

}  // namespace

OlderPaths older_settings_path(const fs::path& application_support) {
  const fs::path base = application_support / MAKER_FOLDER / APP_FOLDER;
  return {base / PROJECTS_FOLDER, base / SETTINGS_FILE};
}

// Gives the whole content or an error, never a part. A file of exactly FILE_LIMIT bytes is still
// accepted.
tl::expected<std::string, std::string> read_limited(const fs::path& file) {
  // Not blocking on open, so that a named pipe cannot hold the task.
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(system_words(errno));
  // Every error exit after the open must go through here, or the descriptor would stay open.
  auto failed = [fd](std::string why) {
    ::close(fd);
    return tl::unexpected(std::move(why));
  };
  struct stat status;
  // The words are made from errno before `failed` closes the file, as close could change errno.
  if (::fstat(fd, &status) != 0) return failed(system_words(errno));
  // Refuses a large file before memory is reserved for it.
  if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > FILE_LIMIT)
    return failed(std::string(TOO_LARGE));

  // The size is only a hint (the file may grow, or not be a regular one):
  // the reading itself stops one byte past the limit.
  std::string bytes;
  if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[READ_CHUNK];
  for (;;) {
    // At least 1, because the loop is left as soon as the limit is passed; so a read of 0 bytes
    // can only mean the end. With a limit of 10 and 10 bytes held, room is 1: one more byte makes
    // 11 and is refused.
    const std::size_t room = FILE_LIMIT + 1 - bytes.size();
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, room));
    if (n < 0 && errno == EINTR) continue;
    // As the file was opened without blocking, this includes EAGAIN from a pipe whose writer has
    // sent nothing yet.
    if (n < 0) return failed(system_words(errno));
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > FILE_LIMIT) return failed(std::string(TOO_LARGE));
  }
  ::close(fd);
  return bytes;
}

// Any failure gives none without a reason, and scan_folder then stays with the folder it was
// given.
std::optional<LegacySettingsFile> read_settings(const fs::path& file) {
  const auto bytes = read_limited(file);
  if (!bytes) return std::nullopt;
  const auto document = xml::read_document(*bytes);
  if (!document) return std::nullopt;
  const auto& root = document->root.children;

  LegacySettingsFile settings;
  settings.language = xml_text(root, "lang");
  const auto* editing = xml::child(root, "EditionFileAppSettings");
  for (const ListEntry& entry : xml_list(children_of(editing), "entries")) {
    if (entry.key != "default") continue;
    auto program = xml_text(entry.content, "CustomEditorProgram");
    // The program counts only when its flag is there and true; a missing flag is not true.
    if (program && xml_flag(entry.content, "UseCustomTextEditor") == true)
      settings.editor = std::move(program);
    // Only the first "default" entry is looked at, even when it names no editor.
    break;
  }
  settings.custom_folder = xml_text(root, "custom_path_index");
  return settings;
}

// A file that cannot be read still gives a record with its path and name, and the reason in
// `outcome`.
LegacyProjectFile read_project(const fs::path& file) {
  const auto bytes = read_limited(file);
  if (!bytes) {
    LegacyProjectFile project;
    project.file = file;
    project.name = name_of(file);
    project.outcome = unreadable(file, bytes.error());
    return project;
  }
  return project_of(file, *bytes);
}

LegacyProjectFile project_of(const fs::path& file, std::string_view bytes) {
  LegacyProjectFile project;
  project.file = file;
  project.name = name_of(file);

  const auto document = xml::read_document(bytes);
  if (!document) {
    project.outcome = unreadable(file, std::string(NOT_A_DOCUMENT));
    return project;
  }
  // Cut-off XML is refused whole, before any field is filled from it.
  if (document->is_xml && !document->complete) {
    project.outcome = unreadable(file, std::string(XML_BROKEN));
    return project;
  }
  const auto& root = document->root.children;
  const xml::Element* config = xml::child(root, "ssh_config");
  if (!config) {
    project.outcome = unreadable(file, std::string(NO_SSH_CONFIG));
    return project;
  }
  const auto& ssh = config->children;

  project.uuid = xml_text(ssh, "ssh_uuid");
  // A missing host or login becomes empty text and is no fault.
  project.host = xml_text(ssh, "host").value_or("");
  project.port = port_of(xml_int(ssh, "port"));
  project.user = xml_text(ssh, "login").value_or("");

  const auto auth = children_of(xml::child(ssh, "auth"));
  // Gathers the kinds that fail in the three secret reads below and is turned into the outcome at
  // the end.
  std::vector<LegacySecret> unreadable_kinds;
  project.password = secret(auth, unreadable_kinds, "pwd", LegacySecret::Password).value;
  project.passphrase = secret(auth, unreadable_kinds, "paraphase", LegacySecret::Passphrase).value;
  // Kept whole, since both parts matter: the value is the key itself, and `present` tells
  // auth_from that there was one even if it could not be read.
  const SecretRead key = secret(auth, unreadable_kinds, "embed_pk", LegacySecret::Key);
  project.key = key.value;
  project.auth = auth_from(auth, key.present);

  for (const xml::Element& bookmark : children_of(xml::child(ssh, "bookmarks"))) {
    // A bookmark that does not read is left out without changing the outcome; sync points are
    // treated alike.
    if (auto read = bookmark_of(bookmark.children)) project.bookmarks.push_back(std::move(*read));
  }
  // This section and the display options stand beside ssh_config, so they are looked up in the
  // root.
  const auto* sync = xml::child(root, "SyncFolderSettings");
  for (const ListEntry& entry : xml_list(children_of(sync), "entries")) {
    if (auto point = sync_point_of(entry)) project.sync_points.push_back(std::move(*point));
  }
  const auto* display = xml::child(root, "DisplaySshOptions");
  project.show_hidden = xml_flag(children_of(display), "display_hidden_files").value_or(true);

  // Everything else in the record stays filled when only secrets failed.
  if (!unreadable_kinds.empty())
    project.outcome = LegacySecretsUnreadable{std::move(unreadable_kinds)};
  return project;
}

// Looks at this folder alone, not at those inside it. A folder that cannot be opened gives an
// empty list.
std::vector<fs::path> project_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return files;
  // Bounded by the folder's entries; an entry that cannot be read ends the
  // listing with what was found.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (name.empty() || name.front() == '.') continue;
    const std::size_t dot = name.rfind('.');
    // The extension must match exactly, upper and lower case included.
    if (dot == std::string::npos || std::string_view(name).substr(dot + 1) != PROJECT_EXTENSION)
      continue;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;  // follows a link to its file
    files.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives the same list each time.
  std::sort(files.begin(), files.end());
  return files;
}

ScannedFolder scan_folder(const fs::path& projects, const fs::path& settings) {
  ScannedFolder scanned;
  // Read first, because the settings may name another folder for the projects.
  scanned.settings = read_settings(settings);
  scanned.folder = projects;
  if (scanned.settings && scanned.settings->custom_folder) {
    // Only an absolute folder: a relative one would be read from wherever
    // this process happens to run.
    const fs::path custom = *scanned.settings->custom_folder;
    std::error_code error;
    // The custom folder replaces the given one and is not searched in addition. If it is missing
    // or no folder, the given one stays.
    if (custom.is_absolute() && fs::is_directory(custom, error)) scanned.folder = custom;
  }
  for (const fs::path& file : project_files(scanned.folder))
    scanned.projects.push_back(read_project(file));
  return scanned;
}

}  // namespace legacy
}  // namespace tessaly
