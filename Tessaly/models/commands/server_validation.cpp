/*
 * Decides from a set of window facts whether a command may run and whether its menu item carries a
 * check. validateAction sends the command through a fixed series of gates: pane toggles, read-only
 * session, trash view, sync commands, missing content, and last the action table. The first gate
 * with an answer settles it, and an empty optional from a rule means that it leaves the question
 * to the next one. The folder helpers are shared by the rules, so that they agree on which folder
 * a command is for.
 */
#include "models/commands/server_validation.h"

#include <QString>
#include <algorithm>

#include "models/common/bundle.h"

namespace tessaly::app {
namespace {

using C = Command;


// One row of kind folder itself, else (only with no row) the folder the
// selected rows designate.
std::optional<Bytes> folderRowOrShown(const WindowFacts& facts, const ChosenRows& rows) {
  // The kind must be exactly folder here, whereas folderForRows takes whatever isFolderKind
  // accepts. Several rows give none.
  if (rows.size() == 1) {
    if (rows.front().kind == FolderRowKind::folder) return rows.front().path;
    return std::nullopt;
  }
  // The folder comes from the selected rows, not from `rows`: a command with no row of its own can
  // still have a selection that designates a folder.
  if (rows.empty()) return folderForRows(facts, facts.selected);
  return std::nullopt;
}



// Web addresses: of the rows, or with no row of the folder they stand in.
bool subjectsHaveWebAddresses(const WindowFacts& facts) {
  if (!facts.hasBrowser || !facts.hasWebAddress) return false;
  if (facts.rows.empty()) {
    const std::optional<Bytes> folder = folderForRows(facts, facts.selected);
    return folder && facts.hasWebAddress(*folder);
  }
  // One row without a web address is enough to refuse the command for all of them.
  return facts.rows.every([&](const RowFacts& row) { return facts.hasWebAddress(row.path); });
}

bool domainIsFolder(const WindowFacts& facts) {
  const std::optional<Bytes> folder = targetFolder(facts);
  if (!folder || !facts.domainFolderOf) return false;
  const std::optional<Bytes> domain = facts.domainFolderOf(*folder);
  // The folder has to be the domain's folder itself; getting a different folder back for it is not
  // enough.
  return domain && *domain == *folder;
}

// The action table: none for a command it does not name.
std::optional<bool> actionRule(const WindowFacts& facts, Command command) {
  const ChosenRows& rows = facts.rows;
  // Null unless there is exactly one row, so each case tests it before reading the row.
  const RowFacts* single = rows.size() == 1 ? &rows.front() : nullptr;
  const bool usable = !rows.empty() && !rows.anyRoot();
  // Asked only with a session: without one every path counts as holding it.
  const auto holdsHomeAmong = [&] { return !facts.hasSession || rows.anyHolds(facts.home); };
  const bool ready = facts.ready;
  const bool session = facts.hasSession;
  auto selectionFolder = [&] { return folderForRows(facts, facts.selected); };
  switch (command) {
    case C::goBack: return facts.hasBrowser && facts.canGoBack && !facts.searchShown;
    case C::goForward: return facts.hasBrowser && facts.canGoForward && !facts.searchShown;
    case C::goToParent:
      // Chosen rows are enough by themselves; without usable ones, a session is needed and the
      // folder shown must have a parent.
      return !facts.searchShown && facts.rootPath &&
             (usable || (session && parent_path(*facts.rootPath).has_value()));
    case C::goHome:
    case C::goRoot:
    case C::goToFolder:
    case C::goToPlace: return session;
    // Folders can be opened while the window is not ready; any other row has to wait for it.
    case C::openItems: return !rows.empty() && (ready || rows.allFolders());
    case C::collapseAll: return !facts.searchShown && facts.canCollapseAll;
    case C::openWith: return ready && single && !isFolderKind(single->kind);
    case C::quickLook:
    case C::editRights:
    case C::duplicateItems: return ready && usable;
    case C::getInfo: return session;
    case C::newFolder:
    // New items go by the rows the command applies to, while uploads and pastes go by the
    // selection.
    case C::newTextFile: return ready && folderForRows(facts, rows).has_value();
    case C::uploadItems: return ready && selectionFolder().has_value();
    case C::downloadItems:
    case C::downloadItemsTo:
      // A single broken link or item of kind other among the rows refuses the whole download.
      return ready && usable && !rows.anyOfKinds(kindsOf({FolderRowKind::brokenLink, FolderRowKind::other}));
    case C::renameItem: return ready && single && !single->isRoot;
    case C::deleteItems:
    case C::deleteNow:
      return ready && usable && facts.hasSession && !rows.anyHolds(facts.home);
    // An unknown number of batches counts like zero: there is nothing to empty.
    case C::emptyTrash: return ready && facts.trashBatches && *facts.trashBatches > 0;
    // Running commands on the server is not enough; one of the two archive tools must be there
    // too.
    case C::compressItems: return ready && usable && facts.tools.commands && (facts.tools.zip || facts.tools.tar);
    case C::decompressItem:
      return ready && single && isArchiveRow(*single) && facts.tools.commands && (facts.tools.unzip || facts.tools.tar);
    case C::copy:
    case C::copyNames: return usable;
    // Stricter than copy, since the rows are to be moved away: the window must be ready and no row
    // may hold the home folder.
    case C::cut: return ready && usable && !holdsHomeAmong();
    case C::copyPaths:
    case C::copyScpAddresses: return !rows.empty();
    case C::copyWebAddresses:
    case C::openWebAddress: return subjectsHaveWebAddresses(facts);
    case C::paste: return ready && selectionFolder() && canPaste(facts);
    case C::moveItemsHere:
      // Takes items of this connection only, while paste also accepts another connection that is
      // ready.
      return ready && selectionFolder() && facts.clipboardServerItems && *facts.clipboardServerItems == facts.connectionId;
    case C::focusSearch:
    case C::toggleHiddenFiles:
    case C::toggleFoldersFirst:
    case C::sortBy:
    case C::refresh: return session;
    case C::togglePathBar:
    case C::showTransfers:
    case C::newTab: return true;
    // A build that names no news address has no news to show.
    case C::showNews: return newsSource().has_value();
    case C::addBookmark:
      return session && ((single && isFolderKind(single->kind)) || (rows.empty() && selectionFolder()));
    case C::revealInFolder: return facts.searchShown && single;
    case C::associateDomain: return ready && targetFolder(facts).has_value();
    case C::checkDomain:
    case C::dissociateDomain: return ready && domainIsFolder(facts);
    case C::computeSize: return ready && ((single && single->kind == FolderRowKind::folder) || (rows.empty() && selectionFolder()));
    case C::applyRightsInside: {
      if (!ready) return false;
      const std::optional<Bytes> folder = folderRowOrShown(facts, rows);
      // Refused when the folder holds the home folder, and also without a session, since holdsHome
      // then answers true.
      return folder && !holdsHome(facts, {*folder});
    }
    case C::restoreWebRights: {
      if (!ready) return false;
      const std::optional<Bytes> folder = selectedFolder(facts);
      // With no way to ask for the visitors' reach the command stays off.
      return folder && session && !holdsHome(facts, {*folder}) && facts.visitorsReach && facts.visitorsReach(*folder);
    }
    case C::emptyFolder: {
      if (!ready) return false;
      std::optional<Bytes> folder;
      if ((single && single->kind == FolderRowKind::folder) || (rows.empty() && selectionFolder())) {
        folder = targetFolder(facts);
      }
      // An unset emptyRefused means no objection, unlike the hooks above, whose absence refuses.
      return folder && session && !(facts.emptyRefused && facts.emptyRefused(*folder));
    }
    case C::reconnect: return !session || !ready;
    case C::disconnect: return session;
    case C::editConnection: return facts.editConnectionHook;
    // No answer, which validateAction turns into yes. A new command without a case here is
    // therefore enabled by default.
    default: return std::nullopt;
  }
}

}  // namespace

// The commands a read-only session refuses, not those it allows. A new command that changes the
// server has to be added here, because the later gates do not look at readOnly.
const std::set<Command>& readOnlyCommands() {
  // checkDomain writes a witness file on the server to test the site.
  static const std::set<Command> commands = {
      C::newFolder,       C::newTextFile,       C::uploadItems,      C::renameItem,     C::duplicateItems,
      C::deleteItems,     C::deleteNow,         C::emptyTrash,       C::compressItems,  C::decompressItem,
      C::paste,           C::moveItemsHere,     C::editRights,       C::applyRightsInside, C::restoreWebRights,
      C::emptyFolder,     C::associateDomain,   C::dissociateDomain, C::openWith,       C::synchronizeFolder,
      C::checkDomain,     C::cut,
  };
  return commands;
}

// The rule while the trash is shown. None passes the command on to the usual rules, so emptyTrash
// still needs a batch to empty; a command not listed is refused.
std::optional<bool> trashViewRule(const WindowFacts& facts, Command command) {
  switch (command) {
    case C::deleteItems:
    // Goes by the selection in the trash view, not by the rows of the listing.
    case C::deleteNow: return facts.ready && facts.trashSelection;
    case C::refresh: return facts.ready;
    case C::emptyTrash:
    case C::goHome:
    case C::goRoot:
    case C::goToFolder:
    case C::goToPlace:
    case C::showTransfers:
    case C::newTab:
    case C::reconnect:
    case C::disconnect:
    case C::editConnection:
    case C::toggleHiddenFiles:
    case C::showNews:
    // The panes beside the view are the window's to show, whatever it holds.
    case C::toggleSidebar:
    case C::toggleInspector: return std::nullopt;
    default: return false;
  }
}

bool validateAction(const WindowFacts& facts, Command command) {
  // The panes' toggles are the window's split's, whatever the window shows.
  if (command == C::toggleSidebar || command == C::toggleInspector) return true;
  // Comes before the trash gate, so a read-only session refuses deletions in the trash view as
  // well.
  if (facts.hasSession && facts.readOnly) {
    if (readOnlyCommands().contains(command)) return false;
    // Opening a folder only shows it; opening a file would start an edit.
    if (command == C::openItems) return facts.rows.allFolders();
  }
  if (facts.trashShown) {
    if (std::optional<bool> answer = trashViewRule(facts, command)) return *answer;
  }
  switch (command) {
    case C::linkSyncFolder:
    case C::synchronizeFolder:
    case C::fetchSyncFolder:
    case C::removeSyncFolder: {
      const std::optional<bool> answer = facts.syncAction ? facts.syncAction(command) : std::nullopt;
      // Without a hook or an answer from it, a sync command is refused, the opposite of the
      // default at the end.
      return answer.value_or(false);
    }
    default: break;
  }
  // The commands listed only pass this gate and still meet their own rule: goHome, for instance,
  // needs a session.
  if (!facts.hasContent) {
    // Without a content nothing that reads rows or the folder shown runs.
    switch (command) {
      case C::goHome: case C::goRoot: case C::goToFolder: case C::goToPlace: case C::getInfo:
      case C::focusSearch: case C::toggleHiddenFiles: case C::toggleFoldersFirst: case C::sortBy:
      case C::refresh: case C::togglePathBar: case C::showTransfers: case C::newTab: case C::showNews:
      case C::reconnect: case C::disconnect: case C::editConnection: case C::emptyTrash:
      case C::goBack: case C::goForward: break;
      default: return false;
    }
  }
  if (std::optional<bool> answer = actionRule(facts, command)) return *answer;
  // Any other command: the window's to answer.
  return true;
}

// None means that the command has no check state at all, which differs from false, an item shown
// unchecked.
std::optional<bool> checkState(const WindowFacts& facts, Command command) {
  switch (command) {
    case C::toggleHiddenFiles: return facts.hasBrowser && facts.showHidden;
    case C::toggleFoldersFirst: return facts.hasBrowser && facts.foldersFirst;
    case C::togglePathBar: return facts.pathBarShown;
    // The desktop marks a pane shown with a check, as it does the path bar.
    case C::toggleInspector: return facts.inspectorShown;
    default: return std::nullopt;
  }
}

// The folder a set of rows stands for. One folder row /srv/www gives /srv/www itself, one file
// /srv/a.txt gives /srv, and /srv/www with /srv/logs also gives /srv, read from the first row
// alone.
std::optional<Bytes> folderForRows(const WindowFacts& facts, const ChosenRows& rows) {
  // Search results do not stand in the folder shown, so no folder is given.
  if (facts.searchShown) return std::nullopt;
  // Has to precede the calls of front(), which need at least one row.
  if (rows.empty()) return facts.rootPath;
  if (rows.size() == 1) {
    const RowFacts& row = rows.front();
    if (row.isRoot || isFolderKind(row.kind)) return row.path;
  }
  // The folder whose listing holds the (first) row.
  if (rows.front().isRoot) return rows.front().path;
  if (std::optional<Bytes> parent = parent_path(rows.front().path)) return parent;
  return facts.rootPath;
}

std::optional<Bytes> targetFolder(const WindowFacts& facts) { return folderRowOrShown(facts, facts.rows); }

std::optional<Bytes> selectedFolder(const WindowFacts& facts) { return folderRowOrShown(facts, facts.selected); }

bool holdsHome(const WindowFacts& facts, const std::vector<Bytes>& paths) {
  // Without a session the home folder is not known, so every path counts as holding it and callers
  // that refuse on true stay on the refusing side.
  if (!facts.hasSession) return true;
  return std::any_of(paths.begin(), paths.end(), [&](const Bytes& path) { return holds_home(path, facts.home); });
}

Bytes leafName(const WindowFacts& facts, BytesView path) {
  const std::optional<Bytes> parent = facts.hasSession ? parent_path(path) : std::nullopt;
  if (!parent || path.size() < parent->size()) return Bytes(path.begin(), path.end());
  BytesView rest = path.substr(parent->size());
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return Bytes(rest.begin(), rest.end());
}

bool isArchiveRow(const RowFacts& row) {
  // Judged by kind first, so a folder whose name ends like an archive does not count.
  if (row.kind != FolderRowKind::file && row.kind != FolderRowKind::linkToFile) return false;
  static const std::vector<std::string> endings = archive_endings();
  // Only the name is lowered, so the endings have to be in lower case to match.
  const std::string name = QString::fromStdString(row.display).toLower().toStdString();
  return std::any_of(endings.begin(), endings.end(), [&](const std::string& ending) { return name.ends_with(ending); });
}

bool canPaste(const WindowFacts& facts) {
  if (facts.clipboardServerItems) {
    // Items of this connection need no other window, so connectionReady is not asked.
    if (*facts.clipboardServerItems == facts.connectionId) return true;
    return facts.connectionReady && facts.connectionReady(*facts.clipboardServerItems);
  }
  return facts.clipboardFiles;
}

}  // namespace tessaly::app
