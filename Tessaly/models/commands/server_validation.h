// Whether a command of a server window may run now: one rule over the
// window's facts (its session, the rows a command would act on, the folder
// shown, the search, the trash view, the server's tools, the clipboard),
// read once per validation, so that the menus, the toolbar, the context
// menus and the keys always agree. With it, the small questions commands
// and their validation must answer alike: the folder a command acts on, the
// home test, the last part of a path, whether a row is an archive the
// server opens, and what a paste would find. Plain values; no call here
// waits on the network.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/bridge/listing_records.h"
#include "models/common/commands.h"
#include "models/commands/chosen_rows.h"
#include "models/common/shared_list.h"

namespace tessaly::app {

struct WindowFacts {
  // The session: absent while connecting or after a failure.
  bool hasSession = false;
  bool ready = false;
  bool readOnly = false;
  Bytes home;
  // The browser and what it holds of the folders' history and view.
  bool hasBrowser = false;
  bool canGoBack = false;
  bool canGoForward = false;
  bool showHidden = false;
  bool foldersFirst = false;
  // The folder content: the rows a command acts on (the right-clicked row
  // alone outside the selection, else the selected rows) and the selected
  // rows, both from the top; the folder shown, none without a content.
  bool hasContent = true;
  std::optional<Bytes> rootPath;
  ChosenRows rows;
  ChosenRows selected;
  bool searchShown = false;
  bool canCollapseAll = false;
  bool pathBarShown = true;
  bool inspectorShown = false;
  // The server's trash shown in place of the folder, and its selection.
  bool trashShown = false;
  bool trashSelection = false;
  // The batches the server's trash held when last read; none: not read.
  std::optional<std::size_t> trashBatches;
  // The programs the server offers to commands.
  struct Tools {
    bool commands = false, zip = false, unzip = false, tar = false;
  } tools;
  std::string connectionId;
  bool editConnectionHook = false;
  // On the clipboard: server items and their connection, or local files.
  std::optional<std::string> clipboardServerItems;
  bool clipboardFiles = false;

  // Asked only by the rules that need them; each may be left empty (none,
  // false).
  std::function<bool(const std::string& connection)> connectionReady;  // a window of it ready
  std::function<bool(const Bytes&)> hasWebAddress;
  std::function<std::optional<Bytes>(const Bytes&)> domainFolderOf;  // the closest domain's folder
  std::function<bool(const Bytes&)> visitorsReach;
  std::function<bool(const Bytes&)> emptyRefused;
  // The synchronisation views' own answer; none: not theirs.
  std::function<std::optional<bool>(Command)> syncAction;
};

// The commands a read-only connection never allows: each would change the
// server.
const std::set<Command>& readOnlyCommands();

// While the server's trash is shown: the trash view's own answer, or none
// when it passes the command on to the rest of the rule.
std::optional<bool> trashViewRule(const WindowFacts& facts, Command command);
// The rule: whether `command` is enabled for a window with `facts`.
bool validateAction(const WindowFacts& facts, Command command);
// The check mark of the toggles; none for any other command.
std::optional<bool> checkState(const WindowFacts& facts, Command command);
// The folder the commands of `rows` create in or act on: none during a
// search; the folder shown for no row; a folder row itself; the parent of
// another row; the folder the first of several rows stands in.
std::optional<Bytes> folderForRows(const WindowFacts& facts, const ChosenRows& rows);
// The folder the folder commands act on: one row of kind folder (a link to
// one gives none), or with no row the folder of the selected rows.
std::optional<Bytes> targetFolder(const WindowFacts& facts);
// The same over the selected rows: the folder whose web rights are put back.
std::optional<Bytes> selectedFolder(const WindowFacts& facts);
// Whether a path is the home folder or one holding it; always true with no
// session, so that nothing is done to paths that cannot be told apart.
bool holdsHome(const WindowFacts& facts, const std::vector<Bytes>& paths);
// The bytes after the path's parent (without one leading "/"); the whole
// path without a session or at the root.
Bytes leafName(const WindowFacts& facts, BytesView path);
// A file (or a link to one) whose name, lower-cased, ends with one of the
// archive endings the core lists.
bool isArchiveRow(const RowFacts& row);
// What a paste would find: server items of this connection, or of one with
// a ready window; else local files.
bool canPaste(const WindowFacts& facts);

}  // namespace tessaly::app
