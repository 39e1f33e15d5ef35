// The records of a connection as the store keeps them and the interface
// shows them: how to reach and sign in to a server, its favourites, its
// synchronisation points and what the core remembers of its use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly {

// What the last synchronisation of a point did.
struct SyncResult {
  std::uint32_t sent = 0;      // files that were not on the other side
  std::uint32_t replaced = 0;  // files replaced there
  std::uint32_t deleted = 0;   // what was removed from the server
  bool complete = false;       // false: it failed or was cancelled on its way
  bool operator==(const SyncResult&) const = default;
};

// A folder of this computer bound to a folder of the server; synchronised,
// the computer's folder goes to the server.
struct SyncPoint {
  std::string id;     // drawn when the point is first saved
  std::string label;  // shown instead of the path when not empty
  Bytes server;
  std::string local;
  std::vector<std::string> excluded;  // rsync patterns: neither sent nor removed
  bool keeps_deleted = false;
  bool skips_preview = false;
  std::optional<std::int64_t> last_run;  // seconds since 1970
  std::optional<SyncResult> last_result;

  // A new point with a fresh id, the server folder without its trailing "/"
  // ("/" alone stays) and nothing else set.
  static SyncPoint make(BytesView server, std::string local);

  // The last component of `server` as readable text; empty for "" and "/".
  std::string folder_name() const;
  // The label when there is one, else the folder's name.
  std::string shown_name() const;

  bool operator==(const SyncPoint&) const = default;
};

// A folder of the server the user keeps at hand in the sidebar.
struct Bookmark {
  Bytes path;
  std::string name;   // the folder's name, as the older version kept it
  std::string label;  // the user's badge over the path; empty by default

  // The path without its trailing "/" ("/" alone stays), no label.
  static Bookmark make(BytesView path, std::string name);

  bool operator==(const Bookmark&) const = default;
};

// A server folder whose site the user tied or confirmed in this app (by
// associating it, repairing it or the witness test): only such a site is
// ever asked on its own. The pair is what is trusted.
struct ConfirmedSite {
  Bytes folder;  // the folder without its trailing "/"
  std::string url;
  auto operator<=>(const ConfirmedSite&) const = default;
};

// Where a connection imported from the older version came from.
struct Imported {
  std::string uuid;  // the project's ssh_uuid, braces included: the import's key
  std::string file;  // the project file it was read from
  std::int64_t at = 0;
  // The project's points as the first import kept them, inert until the
  // store moves them into the connection at opening.
  std::vector<SyncPoint> sync_points;
  bool operator==(const Imported&) const = default;
};

// How a connection signs in. Its secret (password or passphrase) is kept in
// the keychain, never here.
struct Auth {
  struct Password {
    bool operator==(const Password&) const = default;
  };
  struct KeyFile {
    std::string file;  // a key file of this computer
    bool operator==(const KeyFile&) const = default;
  };
  struct Agent {
    bool operator==(const Agent&) const = default;
  };
  std::variant<Password, KeyFile, Agent> value = Password{};
  bool operator==(const Auth&) const = default;
};

// The system's tag colours, in their order.
enum class ConnectionColor { Red, Orange, Yellow, Green, Blue, Purple, Gray };

struct Connection {
  std::string id;  // drawn at the first save; empty before
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  Auth auth;
  std::optional<Bytes> start_folder;  // none: the home folder
  bool show_hidden = true;
  std::optional<ConnectionColor> color;
  std::string label;
  bool read_only = false;
  std::vector<Bookmark> bookmarks;
  std::optional<Bytes> last_folder;
  std::optional<std::int64_t> last_used;  // seconds since 1970
  std::vector<Bytes> domain_folders;
  std::vector<ConfirmedSite> confirmed_sites;  // sorted, one per folder
  std::optional<Imported> imported;
  std::vector<SyncPoint> sync_points;  // in the order they were made
  bool secret_kept = false;            // a secret of it is in the keychain
  bool operator==(const Connection&) const = default;
};

}  // namespace tessaly
