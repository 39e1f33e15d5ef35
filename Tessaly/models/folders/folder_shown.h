// What a server window keeps of the folder it shows, as plain values and
// functions: the rules on server paths its commands share (the server's
// root, a path inside a folder, the folder a set of rows designates, the
// title of a path), the doorbells of its folder views gathered into one
// flush, the one path it waits to reveal (a new item up to 5 s after it
// was made), the folders left open to open again, the count under the
// outline and what the server's tools allow. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/session.h"
#include "models/folders/folder_tree.h"

namespace tessaly::app {

// What the window knows of its server for the path rules: none without a
// session.
struct ServerPlace {
  Bytes home;
};

// The title of a folder in the path bar, the sidebar and the inspector.
std::string titleForPath(const Bytes& path, const std::optional<ServerPlace>& server, const std::string& connectionName);
// The server's root; none without a session.
std::optional<Bytes> rootPath(const std::optional<ServerPlace>& server);
// Whether `path` is `folder` or lies under it; nothing is inside anything
// without a session.
bool isPathInside(const Bytes& path, const Bytes& folder, bool hasSession);
// Where new items, uploads, pastes and drops of those rows go: none during
// a search or without a top row; the folder shown for no rows; a folder
// row itself; a file's folder; for several rows the folder the first one's
// listing shows now (it follows a rename).
std::optional<Bytes> folderForRows(const HeldItems& rows, const FolderTree& tree, bool hasSession);

// The doorbells rung since the last flush: a view counts once however often
// it rang, and one flush is scheduled until it runs.
class PendingViews {
 public:
  // True when this ring must schedule the flush.
  bool ring(std::uint64_t view);
  // The flush starts: the views rung, and the next ring schedules again.
  std::set<std::uint64_t> take();
  bool scheduled() const { return scheduled_; }
  // A new folder shown: what rang for the former one is dropped.
  void clear() { views_.clear(); }

 private:
  std::set<std::uint64_t> views_;
  bool scheduled_ = false;
};

// The one path the window tries to show and select.
struct PendingReveal {
  Bytes path;
  bool edit = false;  // put into renaming once shown
  // Until when a row still absent is waited for (a new item).
  std::optional<std::chrono::milliseconds> madeUntil;
  bool remember = false;  // recorded in the window's history once shown
  bool place = false;     // a place of the sidebar
  // A going to the path: when a folder on the way cannot be listed, the
  // path is shown from nearer it (nearerTop) rather than given up.
  bool arrive = false;
  // Chosen with the path once it shows (the other copies of a duplicate),
  // those listed by then.
  std::vector<Bytes> alongside{};
  bool operator==(const PendingReveal&) const = default;
};
// How long a new item is waited for in its listing.
inline constexpr std::chrono::milliseconds NEW_ITEM_WAIT{5000};

// What a reveal's outcome asks of the window.
enum class RevealNext {
  wait,        // try again after the next flush
  shown,       // done: record it when asked, the selection changed
  showHidden,  // the walk stopped at a hidden name: show hidden items, wait
  giveUp,      // forget it; a place becomes the missing place
  fromNearer,  // a folder on the way cannot be listed: show nearerTop, wait
};
RevealNext afterReveal(const PendingReveal& reveal, const RevealOutcome& outcome, std::chrono::milliseconds now,
                       bool showsHidden);
// The folder to show at the top when the walk down to `path` stopped at
// `stop` under a folder that cannot be listed (as the parents of homes
// often are): the path's own folder, where it is revealed and selected;
// the path itself when its folder is the one that cannot be listed.
Bytes nearerTop(const Bytes& path, const Bytes& stop);

// The saved open folders to open again under `folder`, in their order.
std::vector<Bytes> expansionsUnder(const std::vector<Bytes>& saved, const Bytes& folder, bool hasSession);
// The paths still waiting for their listings once each was revealed; the
// shown and the missing ones go.
template <class Reveal>
std::vector<Bytes> advanceExpansions(const std::vector<Bytes>& pending, Reveal reveal) {
  std::vector<Bytes> waiting;
  for (const Bytes& path : pending) {
    if (std::holds_alternative<RevealOutcome::Waiting>(reveal(path).value)) waiting.push_back(path);
  }
  return waiting;
}

// The count under the outline and its spinner.
struct FolderStatus {
  std::string count;
  bool spinning = false;
  bool operator==(const FolderStatus&) const = default;
};
struct FolderStatusFacts {
  bool hasNode = false;  // a node counted and a browser
  std::uint32_t rows = 0;
  std::uint32_t hidden = 0;  // the node's view's hidden entries
  FolderLoadState state;
  bool search = false;
  bool showsHidden = false;
  std::size_t chosen = 0;
  bool connecting = false;
};
FolderStatus folderStatus(const FolderStatusFacts& facts);

// What the server offers for the commands that run programs on it; all
// true until the probe answers, and after it failed: then the server's
// refusal comes from the command itself.
struct ServerToolsSummary {
  bool commands = true;
  bool zip = true;
  bool unzip = true;
  bool tar = true;  // tar and gzip both
  bool find = true;
  bool du = true;
  bool operator==(const ServerToolsSummary&) const = default;

  // None: the probe failed.
  static ServerToolsSummary fromProbe(const std::optional<ServerTools>& probed);
};

}  // namespace tessaly::app
