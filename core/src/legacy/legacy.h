// The older version's projects and settings: the readers over its
// documents, the scan of what it left on this computer, the previews shown
// before anything changes, and the import that makes its projects
// connections of the store.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "xml/document.h"
#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly {

class Store;

// --- Records of the interface ------------------------------------------------

// One project as the scan and the file picker show it, before any import.
struct LegacyProject {
  std::string file;  // the path as text
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  Auth auth;  // an embedded key shows as a key file with an empty path
  bool has_secret = false;
  std::uint32_t bookmarks = 0;
  std::uint32_t sync_points = 0;
  bool already_imported = false;
  bool secrets_unreadable = false;
  bool key_missing = false;
  std::optional<Problem> problem;  // when the file cannot be read as a project
  bool operator==(const LegacyProject&) const = default;
};

struct LegacySettings {
  std::optional<std::string> language;
  std::optional<std::string> editor;  // the program the older version edited files with
  bool operator==(const LegacySettings&) const = default;
};

struct LegacyScan {
  std::string folder;  // where the projects were looked for
  std::vector<LegacyProject> projects;
  std::optional<LegacySettings> settings;
  bool operator==(const LegacyScan&) const = default;
};

struct LegacyFailure {
  std::string file;  // the path as the caller gave it
  std::string name;
  Problem problem;
  bool operator==(const LegacyFailure&) const = default;
};

// What an import did; every list in the order the project files were given.
struct ImportReport {
  std::uint32_t added = 0;
  std::vector<std::string> already_imported;  // project names, left as they were
  std::vector<LegacyFailure> failed;
  std::vector<std::string> secrets_not_kept;  // their connections will ask again
  // Some imported project's file holds a secret, readable or not, which stays
  // there as long as the user keeps the file.
  bool secrets_left_in_files = false;
  bool operator==(const ImportReport&) const = default;
};

// --- The older files as read -------------------------------------------------

// The secrets of a project, in the order they are read.
enum class LegacySecret : std::uint8_t { Password = 0, Passphrase = 1, Key = 2 };

struct LegacySecretsUnreadable {
  std::vector<LegacySecret> kinds;
  bool operator==(const LegacySecretsUnreadable&) const = default;
};
// Read whole (monostate), read with secrets that did not read back, or not
// readable as a project at all.
using LegacyOutcome = std::variant<std::monostate, LegacySecretsUnreadable, Problem>;

struct LegacyAuth {
  struct Agent {
    bool operator==(const Agent&) const = default;
  };
  struct Password {
    bool operator==(const Password&) const = default;
  };
  struct KeyFile {
    std::string path;
    bool operator==(const KeyFile&) const = default;
  };
  // A private key held inside the project file (the older version on Windows).
  struct EmbeddedKey {
    bool operator==(const EmbeddedKey&) const = default;
  };
  std::variant<Agent, Password, KeyFile, EmbeddedKey> value = Password{};
  bool operator==(const LegacyAuth&) const = default;
};

struct LegacyBookmark {
  std::string path;
  std::string name;
  bool operator==(const LegacyBookmark&) const = default;
};

struct LegacySyncPoint {
  std::string server;
  std::string local;
  bool operator==(const LegacySyncPoint&) const = default;
};

// One project file as read; never a failure of the call: what went wrong is
// its outcome, and the fields keep their defaults past that point.
struct LegacyProjectFile {
  LegacyOutcome outcome;
  std::filesystem::path file;
  std::string name;  // from the file name, known even when nothing else is
  std::string host;
  std::string user;
  std::vector<LegacyBookmark> bookmarks;
  std::vector<LegacySyncPoint> sync_points;
  std::optional<std::string> uuid;  // "{…}" as the older version wrote it
  std::optional<std::string> password;
  std::optional<std::string> passphrase;
  std::optional<std::string> key;
  LegacyAuth auth;
  std::uint16_t port = 22;
  bool show_hidden = true;

  const Problem* problem() const { return std::get_if<Problem>(&outcome); }
  // The secrets that did not read back; empty when all did.
  std::span<const LegacySecret> unreadable() const;
  // A secret was read, or one was there that did not read back.
  bool has_secret() const;
  // The project signs in with a key held inside it that did not read back
  // (or read back empty): there is no key to copy or sign in with.
  bool embedded_key_lost() const;
  bool operator==(const LegacyProjectFile&) const = default;
};

struct LegacySettingsFile {
  std::optional<std::string> language;
  std::optional<std::string> editor;
  std::optional<std::string> custom_folder;  // where the projects were kept instead
  bool operator==(const LegacySettingsFile&) const = default;
};

namespace legacy {

// The most bytes an older file may hold.
inline constexpr std::uint64_t FILE_LIMIT = 16 * 1024 * 1024;
inline constexpr std::string_view PROJECT_EXTENSION = "vlon";
inline constexpr std::string_view KEYS_FOLDER = "keys";
// The reasons of LegacyUnreadable chosen here (else the system's words).
inline constexpr std::string_view TOO_LARGE = "too large";
inline constexpr std::string_view NOT_A_DOCUMENT = "neither JSON nor XML";
inline constexpr std::string_view XML_BROKEN = "XML broken";
inline constexpr std::string_view NO_SSH_CONFIG = "no ssh_config";

// --- Readers over the tree ---------------------------------------------------
// Each looks at the first child of that name. Values are trimmed of Unicode
// white space; a blank value counts as none.

std::optional<std::string> xml_text(std::span<const xml::Element> children, std::string_view name);
// "true" in any case or "1": true; any other value false.
std::optional<bool> xml_flag(std::span<const xml::Element> children, std::string_view name);
// Digits with an optional sign that fit 64 bits, else a decimal number
// without fraction strictly inside ±2^63 ("22.0", "1e3").
std::optional<std::int64_t> xml_int(std::span<const xml::Element> children, std::string_view name);

// One entry of a dictionary element: views into the element it was read from.
struct ListEntry {
  std::string key;
  std::span<const xml::Element> content;
};
// The entries of the child `name`: ITEM with KEY (having a value, kept
// untrimmed) and VAL gives (KEY, VAL's children); a name beginning with
// "reserved_" gives nothing; any other child (its name, its children).
std::vector<ListEntry> xml_list(std::span<const xml::Element> children, std::string_view name);

struct SecretRead {
  bool present = false;
  std::optional<std::string> value;  // none when empty or unreadable
  bool operator==(const SecretRead&) const = default;
};
// The secret of the auth element's child `name` (its child "value"). One
// that is there but does not decode adds `kind` to `unreadable`.
SecretRead secret(std::span<const xml::Element> auth, std::vector<LegacySecret>& unreadable,
                  std::string_view name, LegacySecret kind);
// The older version scrambled each secret with an 8-byte key that all its
// files share, the key's least significant byte first. This program knows
// it only when the build was given it (TESSALY_LEGACY_SECRET_KEY); without
// it no older secret reads back, and the user enters it again.
using SecretKey = std::uint64_t;
std::optional<SecretKey> build_secret_key();

// A stored secret's text: ASCII white space dropped anywhere, then
// canonical base64 (padded, else unpadded), then unscrambled with the key
// and required to be UTF-8. Nothing at all decodes to "" with or without a
// key; any other text fails without one.
std::optional<std::string> decode_secret(std::string_view text,
                                         const std::optional<SecretKey>& key);
// With the build's key.
std::optional<std::string> decode_secret(std::string_view text);

// The older format's unscrambling of decoded bytes: a version byte 3, a
// byte of flags, then bytes each chained to the one before it and the key;
// the first of them is noise. Flag 2 (a kind of check this program does not
// read) fails; flag 4 puts a SHA-1 digest of the rest first; flag 1 makes
// the rest a 4-byte big-endian length and a zlib stream, four zero bytes
// standing for nothing.
std::optional<std::string> unscramble_secret(std::string_view bytes, SecretKey key);

// One bookmark element's children: none without a path; a blank name
// becomes the path's last segment (one trailing "/" ignored).
std::optional<LegacyBookmark> bookmark_of(std::span<const xml::Element> bookmark);
// The server folder is "server_path", else the entry's key; none when empty.
std::optional<LegacySyncPoint> sync_point_of(const ListEntry& entry);

Problem unreadable(const std::filesystem::path& file, std::string reason);

// --- Files -------------------------------------------------------------------

struct OlderPaths {
  std::filesystem::path projects;  // <support>/Marlowen/Tessaly/Servers
  std::filesystem::path settings;  // <support>/Marlowen/Tessaly/user_settings.xml
};
OlderPaths older_settings_path(const std::filesystem::path& application_support);

// The whole file, or why not: the system's words, or TOO_LARGE past
// FILE_LIMIT (never reading more than one byte beyond it).
tl::expected<std::string, std::string> read_limited(const std::filesystem::path& file);

// None when the file cannot be read or holds no document; an XML text that
// is not complete is still used.
std::optional<LegacySettingsFile> read_settings(const std::filesystem::path& file);
LegacyProjectFile read_project(const std::filesystem::path& file);
// The project that a file's bytes hold (read_project past the reading).
LegacyProjectFile project_of(const std::filesystem::path& file, std::string_view bytes);

// Regular files (links to them included) right in the folder, whose name
// does not begin with "." and ends in exactly ".vlon", in path order. None
// when the folder cannot be listed.
std::vector<std::filesystem::path> project_files(const std::filesystem::path& folder);

struct ScannedFolder {
  std::filesystem::path folder;  // the one looked in
  std::optional<LegacySettingsFile> settings;
  std::vector<LegacyProjectFile> projects;
};
// The settings' custom folder when it is an absolute path to a folder, else
// the projects folder, and every project file in it read.
ScannedFolder scan_folder(const std::filesystem::path& projects,
                          const std::filesystem::path& settings);

// --- Against the store -------------------------------------------------------

// Trimmed, leading "{" and trailing "}" removed, ASCII lower case.
std::string uuid_key(std::string_view uuid);
// An empty stored identifier never matches.
bool same_uuid(std::string_view stored, std::string_view other);

// The connection imported from this project before: by uuid when the
// project has one, else by its path as text, byte for byte; the first in
// name order. The list form is for a copy already taken.
std::optional<Connection> imported_connection(std::vector<Connection> connections,
                                              const LegacyProjectFile& project);
std::optional<Connection> imported_connection(const Store& store, const LegacyProjectFile& project);

// An embedded key signs in by the app's copy of it at `copy` (the empty
// path in a preview, where it shows as a key file).
Auth auth_of(const LegacyProjectFile& project, const std::string& copy);

LegacyProject project_preview(const Store& store, const LegacyProjectFile& project);
LegacyScan scan(const Store& store, const std::filesystem::path& application_support);

// Writes the app's copy of an embedded key: the folder made 0700 when
// missing, the file created new with 0600 (never wider, not for a moment),
// flushed to the device. Local for the folder or the file; a file that
// failed part way is removed. Blocking.
Result<void> write_key_copy(const std::filesystem::path& file, std::string_view key);

}  // namespace legacy

namespace import {

// One project as read, made a connection of the store as the import does
// for each file; what happened goes into the report.
asio::awaitable<void> import_project(std::shared_ptr<Store> store, std::string file,
                                     LegacyProjectFile project, ImportReport& report);

// The project files, one after the other, each saved before the next is
// read; then, with `with_settings` and a support folder, the older language
// and editor where the app has none.
asio::awaitable<ImportReport> import_projects(
    std::shared_ptr<Store> store, std::vector<std::string> projects, bool with_settings,
    std::optional<std::filesystem::path> application_support);

}  // namespace import
}  // namespace tessaly
