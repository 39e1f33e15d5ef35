// The interface layer's own records of connections, keys, server keys,
// settings and news: plain values shaped for showing and editing, and their
// conversions from and to the core's records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records.h"

namespace tessaly::app {

using Date = std::chrono::system_clock::time_point;

Date dateOfSeconds(std::int64_t seconds);

enum class ConnectionTint { red, orange, yellow, green, blue, purple, gray };

inline constexpr ConnectionTint ALL_TINTS[] = {
    ConnectionTint::red,  ConnectionTint::orange, ConnectionTint::yellow, ConnectionTint::green,
    ConnectionTint::blue, ConnectionTint::purple, ConnectionTint::gray};

// The raw value of a tint: its case's name ("gray").
std::string tintRawValue(ConnectionTint tint);
// The tint of a raw value; none for a text that names no tint.
std::optional<ConnectionTint> tintOfRawValue(std::string_view raw);

struct ConnectionTag {
  std::optional<ConnectionTint> tint;
  std::string label;
  bool readOnly = false;
  bool operator==(const ConnectionTag&) const = default;
};

struct ConnectionAuth {
  struct Password {
    bool operator==(const Password&) const = default;
  };
  struct KeyFile {
    std::string path;
    bool operator==(const KeyFile&) const = default;
  };
  struct Agent {
    bool operator==(const Agent&) const = default;
  };
  std::variant<Password, KeyFile, Agent> value = Password{};
  bool operator==(const ConnectionAuth&) const = default;
};

struct ConnectionRecord {
  std::string id;  // empty: not saved yet
  std::string name;
  std::string host;
  std::uint16_t port = DEFAULT_PORT;
  std::string user;
  ConnectionAuth auth;
  std::optional<std::string> startFolder;  // display form; none: the home folder
  bool showHidden = false;
  std::optional<Date> lastUsed;
  bool keepsPassword = false;
  bool keepsPassphrase = false;
  bool isImported = false;
  ConnectionTag tag;
  bool operator==(const ConnectionRecord&) const = default;

  static ConnectionRecord fromCore(const Connection& connection);
};

// The core connection `base` with the record's editable fields over it.
Connection applying(Connection base, const ConnectionRecord& record);

ConnectionTag tagFromCore(const Connection& connection);

// In the order of the editor's form; the core names the user before the port.
enum class ConnectionFieldIssue {
  nameMissing,
  nameTaken,
  hostMissing,
  portInvalid,
  userMissing,
  keyMissing
};

ConnectionFieldIssue issueOfField(ConnectionField field);

// A failure worded for the user, ready to show.
struct ProblemText {
  std::string text;
  bool operator==(const ProblemText&) const = default;
};

// A save refused for one field, or anything else, worded.
struct ConnectionFailure {
  std::variant<ConnectionFieldIssue, ProblemText> value;
  bool operator==(const ConnectionFailure&) const = default;
};

struct SSHKeyFile {
  std::string path;
  std::string name;
  std::optional<std::string> algorithm;
  std::optional<std::string> fingerprint;
  bool needsPassphrase = false;
  bool operator==(const SSHKeyFile&) const = default;
};

struct ServerKeyRecord {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  Date added;
  bool operator==(const ServerKeyRecord&) const = default;

  // The host, the port and the algorithm, one space apart.
  std::string identity() const;
  static ServerKeyRecord fromCore(const KnownHost& host);
};

struct ConnectionAddressGuess {
  std::string host;  // empty: nothing looks like a host
  std::optional<std::uint16_t> port;
  std::optional<std::string> user;
  std::optional<std::string> folder;  // display form
  bool operator==(const ConnectionAddressGuess&) const = default;

  static ConnectionAddressGuess fromCore(const AddressGuess& guess);
};

enum class EditorKind { system, app };

struct EditorPreference {
  EditorKind kind = EditorKind::system;
  std::string path;  // the chosen application, for app
  bool operator==(const EditorPreference&) const = default;
  static EditorPreference system() { return {}; }
  static EditorPreference app(std::string path) { return {EditorKind::app, std::move(path)}; }
};

enum class ConflictPreference { ask, replace, keepBoth };

inline constexpr ConflictPreference ALL_CONFLICT_PREFERENCES[] = {
    ConflictPreference::ask, ConflictPreference::replace, ConflictPreference::keepBoth};

// The interface layer's copy of the core's settings.
struct AppPreferences {
  std::optional<std::string> language;
  std::optional<std::string> downloadFolder;
  bool askDownloadFolder = false;
  EditorPreference editor;
  std::map<std::string, EditorPreference> editorsByExtension;
  bool showHidden = false;
  ConflictPreference onConflict = ConflictPreference::ask;
  bool notifyTransfers = true;
  bool notifyEdits = true;
  bool serverTrash = true;
  bool confirmTrash = true;
  bool checkSite = true;
  bool usageStatistics = true;
  bool operator==(const AppPreferences&) const = default;

  static AppPreferences fromCore(const Settings& settings);
};

// The core settings `base` with the preferences over them; whether the
// older version's import was offered stays the base's.
Settings applying(Settings base, const AppPreferences& preferences);

struct NewsDay {
  std::int32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  bool operator==(const NewsDay&) const = default;
};

struct NewsItem {
  std::string title;
  std::string summary;
  std::optional<NewsDay> day;
  std::string url;
  bool operator==(const NewsItem&) const = default;
};

struct NewsDigest {
  std::vector<NewsItem> items;  // newest first
  bool unseen = false;
  std::optional<std::string> home;
  bool first = false;
  bool operator==(const NewsDigest&) const = default;

  // Nothing read.
  static const NewsDigest& empty();
};

}  // namespace tessaly::app

// The preferences hash as they compare: field by field, the editors by
// extension whatever the order their entries were made in.
template <>
struct std::hash<tessaly::app::EditorPreference> {
  std::size_t operator()(const tessaly::app::EditorPreference& preference) const noexcept;
};
template <>
struct std::hash<tessaly::app::AppPreferences> {
  std::size_t operator()(const tessaly::app::AppPreferences& preferences) const noexcept;
};
