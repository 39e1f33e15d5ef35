/*
 * Works out what a server window shows and does next for a folder from the values passed in,
 * without calling the server itself. Path rules compare server paths as bytes and give neutral
 * answers without a session. The one state kept is in PendingViews, where ring() and take()
 * alternate to run one flush per batch of rings. afterReveal turns the outcome of a walk into the
 * next step, and nearerTop gives the folder to use when that step is fromNearer.
 */
#include "models/folders/folder_shown.h"

#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {


bool loadingOrRefreshing(const FolderLoadState& state) {
  return std::holds_alternative<FolderLoadState::Loading>(state.value) ||
         std::holds_alternative<FolderLoadState::Refreshing>(state.value);
}

}  // namespace

std::string titleForPath(const Bytes& path, const std::optional<ServerPlace>& server, const std::string& connectionName) {
  if (!server) return connectionName;
  if (path == server->home) return texts::serverSidebarHomeTitle();
  if (!parent_path(path)) return texts::serverSidebarRoot();
  return lastPathComponent(display_path(path));
}

std::optional<Bytes> rootPath(const std::optional<ServerPlace>& server) {
  if (!server) return std::nullopt;
  return parse_path("/", server->home, server->home);
}

bool isPathInside(const Bytes& path, const Bytes& folder, bool hasSession) {
  if (!hasSession) return false;
  if (!parent_path(folder) || path == folder) return true;
  // The byte after the prefix must be a slash: /srv/ab begins with /srv/a but is not inside it.
  // The size test comes first, so that byte exists. The root was answered above, as its path
  // already ends in the slash.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::optional<Bytes> folderForRows(const HeldItems& rows, const FolderTree& tree, bool hasSession) {
  const std::shared_ptr<RowItem>& top = tree.rootItem();
  if (tree.isSearch() || !top) return std::nullopt;
  if (rows.empty()) return top->path;
  if (rows.size() == 1) {
    const RowItem& row = *rows.front();
    if (isFolderKind(row.row.kind)) return row.path;
    if (hasSession) {
      if (std::optional<Bytes> parent = parent_path(row.path)) return parent;
    }
    return top->path;
  }
  const std::shared_ptr<FolderNode> node = rows.front()->node.lock();
  // The rows' node is held weakly; once it is gone the top folder stands in.
  if (!node) return top->path;
  return node->listing()->path();
}

bool PendingViews::ring(std::uint64_t view) {
  // Recorded even when a flush is already due, so that flush reads this view too.
  views_.insert(view);
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

std::set<std::uint64_t> PendingViews::take() {
  // Reset together with the set, so the next ring returns true again.
  scheduled_ = false;
  return std::exchange(views_, {});
}

// The order of the tests matters: a new item still within its time is waited for before its
// absence is read as anything else.
RevealNext afterReveal(const PendingReveal& reveal, const RevealOutcome& outcome, std::chrono::milliseconds now,
                       bool showsHidden) {
  if (std::holds_alternative<RevealOutcome::Waiting>(outcome.value)) return RevealNext::wait;
  if (std::holds_alternative<RevealOutcome::Shown>(outcome.value)) return RevealNext::shown;
  const RevealOutcome::Missing& missing = std::get<RevealOutcome::Missing>(outcome.value);
  const Bytes& stop = missing.path;
  // A new item not listed yet is still expected until its time is up.
  if (stop == reveal.path && reveal.madeUntil && now < *reveal.madeUntil) return RevealNext::wait;
  // Hidden rows shown would not list a folder that cannot be read.
  if (missing.unlisted) return reveal.arrive ? RevealNext::fromNearer : RevealNext::giveUp;
  const Bytes leaf = name_of(stop);
  // For a walk stopped at /srv/.cache while hidden items are off, the name may merely be filtered
  // out, so showing them is tried before giving up.
  if (!showsHidden && !leaf.empty() && leaf.front() == '.') return RevealNext::showHidden;
  return RevealNext::giveUp;
}

// For path /srv/a/b stopped at /srv/a the answer is /srv/a; stopped at /srv/a/b itself, it is that
// path.
Bytes nearerTop(const Bytes& path, const Bytes& stop) {
  if (stop == path) return path;
  return parent_path(path).value_or(path);
}

std::vector<Bytes> expansionsUnder(const std::vector<Bytes>& saved, const Bytes& folder, bool hasSession) {
  std::vector<Bytes> under;
  for (const Bytes& path : saved) {
    if (isPathInside(path, folder, hasSession)) under.push_back(path);
  }
  return under;
}

FolderStatus folderStatus(const FolderStatusFacts& facts) {
  if (!facts.hasNode) return {"", facts.connecting};
  const auto rows = std::int64_t(facts.rows);
  bool busy = false;
  if (loadingOrRefreshing(facts.state)) {
    // A plain listing shows its progress in place of the count; a search goes on to count what it
    // has found, with the spinner on.
    if (!facts.search) return {texts::browseReading(rows), true};
    busy = true;
  }
  const std::string chosen = countText(std::int64_t(facts.chosen));
  std::string count;
  // The hidden count is named when there are hidden entries and they are not shown.
  if (facts.showsHidden || facts.hidden == 0) {
    count = facts.chosen == 0 ? texts::browseCount(rows) : texts::browseCountChosen(rows, chosen);
  } else {
    const std::string hidden = countText(std::int64_t(facts.hidden));
    count = facts.chosen == 0 ? texts::browseCountHidden(rows, hidden)
                              : texts::browseCountHiddenChosen(rows, hidden, chosen);
  }
  return {std::move(count), busy && facts.search};
}

ServerToolsSummary ServerToolsSummary::fromProbe(const std::optional<ServerTools>& probed) {
  if (!probed) return {};
  // The values follow the members' order; tar needs gzip as well.
  return {probed->commands, probed->zip, probed->unzip, probed->tar && probed->gzip, probed->find, probed->du};
}

}  // namespace tessaly::app
