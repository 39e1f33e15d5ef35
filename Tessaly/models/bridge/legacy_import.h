// What the interface layer sees of the older version's projects: a preview
// of each before anything changes, and the report of an import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/core.h"
#include "models/bridge/records.h"

namespace tessaly::app {

// What stands in the way of importing a project unchanged.
struct LegacyProblem {
  // It signs in with a key file that is not at `path`: it can come over,
  // and its connection will need its key.
  struct KeyMissing {
    std::string path;
    bool operator==(const KeyMissing&) const = default;
  };
  // It cannot come over at all.
  struct Unreadable {
    bool operator==(const Unreadable&) const = default;
  };
  std::variant<KeyMissing, Unreadable> value = Unreadable{};
  bool operator==(const LegacyProblem&) const = default;

  bool unreadable() const { return std::holds_alternative<Unreadable>(value); }
  const std::string* missingKey() const {
    auto key = std::get_if<KeyMissing>(&value);
    return key ? &key->path : nullptr;
  }
};

struct LegacyProjectPreview {
  std::string file;
  std::string name;
  std::string host;
  std::uint16_t port = DEFAULT_PORT;
  std::string user;
  std::optional<ConnectionAuth> auth;  // none: it cannot come over
  std::int64_t bookmarks = 0;
  std::int64_t syncPoints = 0;
  bool alreadyImported = false;
  std::optional<LegacyProblem> problem;
  bool operator==(const LegacyProjectPreview&) const = default;

  bool unreadable() const { return problem && problem->unreadable(); }
  static LegacyProjectPreview fromCore(const LegacyProject& project);
};

struct LegacyKeyMissing {
  std::string connection;  // the project's name
  std::string path;        // the key file the project names
  bool operator==(const LegacyKeyMissing&) const = default;
};

struct LegacyImportReport {
  std::int64_t added = 0;
  std::int64_t alreadyImported = 0;
  std::int64_t unreadable = 0;
  // Imported without their secrets, which the project file could not give.
  std::int64_t passwordsUnreadable = 0;
  // Imported without their secrets, which the keyring did not keep.
  std::int64_t keychainFailed = 0;
  std::vector<LegacyKeyMissing> keysMissing;  // in the order the files were given
  bool operator==(const LegacyImportReport&) const = default;
};

// Where the projects were looked for, and what was found there.
struct LegacyScanResult {
  std::string folder;
  std::vector<LegacyProjectPreview> projects;
  bool operator==(const LegacyScanResult&) const = default;
};

}  // namespace tessaly::app
