// The commands of the menus and the way one reaches its handler: the
// focused widget first, then its window's controller, then the
// application's delegate. Whoever answers a command validates its item; a
// command nobody answers is disabled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

enum class Command {
  newWindow, newTab, showConnections, importFirstVersion, closeWindow, quit,
  undo, redo, cut, copy, paste, selectAll, deleteItems, showSettings,
  toggleToolbar, toggleSidebar, minimize, zoom,
  showManual, showNews, contact, showAbout, checkForUpdates, showReleaseNotes,
  openItems, getInfo, duplicateItems, focusSearch, toggleInspector,
  editRights, applyRightsInside, restoreWebRights, renameItem,
  linkSyncFolder, synchronizeFolder, fetchSyncFolder, removeSyncFolder, deleteNow, emptyTrash,
  goBack, goForward, newFolder, newTextFile, uploadItems, downloadItems, openWebAddress,
  copyWebAddresses, refresh, quickLook, addBookmark, showTransfers, downloadItemsTo, compressItems,
  decompressItem, moveItemsHere, copyPaths, copyNames, copyScpAddresses, togglePathBar,
  toggleHiddenFiles, toggleFoldersFirst, sortBy, goToParent, collapseAll, goHome, goRoot,
  goToFolder, goToPlace, revealInFolder, openWith, associateDomain, checkDomain, dissociateDomain,
  computeSize, emptyFolder, reconnect, disconnect, editConnection, customizeToolbar, bringAllToFront
};

struct CommandState {
  bool enabled = true;
  // A title the answerer gives the item, as a menu item's text: its
  // mnemonic marked, ampersands of names doubled.
  std::optional<std::string> title;
  std::optional<bool> checked;       // its check mark, for the toggles
  bool operator==(const CommandState&) const = default;
};

class Responder {
 public:
  virtual ~Responder() = default;
  // None when this responder does not answer the command.
  virtual std::optional<CommandState> validate(Command command) = 0;
  virtual void perform(Command command) = 0;
};

// The first of the chain that answers the command, or null.
Responder* answering(const std::vector<Responder*>& chain, Command command);
// Its answerer's state, or disabled when nobody answers.
CommandState stateIn(const std::vector<Responder*>& chain, Command command);
// Performs it when someone answers and enables it; true when performed.
bool performIn(const std::vector<Responder*>& chain, Command command);

}  // namespace tessaly::app
