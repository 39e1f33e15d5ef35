// Uploads, downloads, copies and moves on one server, as plain flows over
// what the window gives them: the rule each command hands the core for a
// name already there, where Download puts what it fetches, the questions
// before dropped folders are sent (and the offer to send a site's contents
// instead), the question before dropped items move, the copies and moves
// with their undo steps (copies go to the server trash and come back from
// it; moved items move back, one move per folder they came from). Main
// thread only; a window gone meanwhile hears nothing and records nothing.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/site_contents.h"
#include "models/bridge/live_operations.h"
#include "models/bridge/records.h"
#include "models/common/commands.h"
#include "models/commands/undo_step.h"
#include "models/commands/window_operation.h"
#include "models/common/alert.h"

namespace tessaly::app {

// What the commands need of their server window.
class TransferCommandsWindow {
 public:
  virtual ~TransferCommandsWindow() = default;
  // Null while the window has no session.
  virtual std::shared_ptr<ServerOperating> operations() = 0;
  // A long command in the window's frame: its activity, and at its end the
  // listing changes applied, the report of the items that failed or the
  // alert of its problem.
  virtual void runOperation(WindowOperation operation) = 0;
  virtual void registerUndo(UndoStep step) = 0;
  // The copies a duplicate made, chosen in place of their originals once
  // they are listed.
  virtual void selectCopies(std::vector<Bytes> copies) = 0;
};

// The rule for a name already there that a command gives the core: every
// command asks, but Download, which does as the settings say (planDownload).
ConflictRule conflictRuleOf(Command command);
// The settings' rule as the core takes it.
ConflictRule conflictRuleOf(ConflictPreference preference);

// Where a download goes and what it does with a name already there: a
// folder asked for each time, and then the user asked too (Download To, or
// Download while the settings ask for a folder at each download); else the
// core's download folder, with the settings' rule `onConflict`.
struct DownloadPlan {
  bool asksFolder = false;
  std::string folder;
  ConflictRule rule = ConflictRule::ask;
  bool operator==(const DownloadPlan&) const = default;
};
DownloadPlan planDownload(Command command, bool settingsAsk, std::string downloadFolder,
                          ConflictPreference onConflict);

// The last name of a path as the user reads it; a very long one (a path may
// name anything) keeps its two ends.
std::string shownNameOf(BytesView path);
// The subject of a title: one path by its name, several by their count.
std::string shownSubjectOf(const std::vector<Bytes>& paths);

// What the window knows of a drop's destination.
struct UploadDestination {
  Bytes folder;
  std::string title;           // the folder's title
  std::string connectionName;
  // The closest domain of the folder, when the window has a browser.
  std::optional<Bytes> domainFolder;
  std::string domainName;
};

// What a drop of local items does.
struct UploadDropPlan {
  enum class Kind { nothing, uploadNow, askFolders, askSite };
  Kind kind = Kind::nothing;
  // The question to put first (askFolders, askSite).
  AlertSpec question;
  // For the site question: its contents, and the folder itself.
  std::optional<SiteContents> site;
};
// Its buttons' indexes.
inline constexpr int UPLOAD_SEND = 0;
inline constexpr int SITE_CONTENTS = 0;
inline constexpr int SITE_FOLDER = 1;

// Looks at the local items on this computer: files alone go at once; a
// folder among them asks first; one site folder dropped on its domain's own
// folder offers its contents instead.
UploadDropPlan planUploadDrop(const QList<QUrl>& files, const UploadDestination& destination);

AlertSpec uploadFoldersAlert(const QList<QUrl>& files, const UploadDestination& destination);
AlertSpec siteAlert(const std::string& folderName, const UploadDestination& destination, const SiteContents& site);
// The local paths of a site's contents, as file addresses.
QList<QUrl> siteContentsFiles(const SiteContents& site);

// The question before dropped server items move into `folderTitle`, with a
// paragraph for each sensitive item among them.
AlertSpec moveAlert(const std::vector<Bytes>& paths, const std::string& folderTitle, const std::string& connectionName,
                    const std::vector<SensitiveSummary>& sensitive);
inline constexpr int MOVE_CONFIRM = 0;

// The paths grouped by their parent folder (a path without one is its own
// group), each group in the order its first path comes, its paths in order.
using PathGroup = std::pair<Bytes, std::vector<Bytes>>;
std::vector<PathGroup> groupByParent(const std::vector<Bytes>& paths);

// What moves the moved items back: each item where it landed, with the
// folder it came from (an item that came from the root is left).
using MoveBack = std::pair<Bytes, Bytes>;  // the path now, the folder to go back into
std::vector<MoveBack> inverseMoves(const OperationOutcome& outcome);
// The same grouped by the folder to go back into, in the order met.
std::vector<PathGroup> groupByFolder(const std::vector<MoveBack>& moves);

// A copy on the server into `folder`, as a window activity; its copies,
// when some were made, undone by putting them into the server trash under
// `undoName` (else the name of a paste).
void duplicateOrCopy(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, Bytes folder,
                     std::optional<std::string> undoName);
// A copy of each item beside itself: one copy per parent folder, each its
// own activity and its own undo step.
void duplicateItems(std::weak_ptr<TransferCommandsWindow> window, const std::vector<Bytes>& paths);
// A move on the server into `folder`, as a window activity, undone by
// moving the items back; a move that moved nothing has no undo.
void runMove(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, Bytes folder);

// The undo steps through the server trash: the paths into the trash (for
// good with the trash off, and then no redo), and a trash batch back where
// it came from.
UndoStep trashStep(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, std::string name,
                   std::string what);
UndoStep restoreStep(std::weak_ptr<TransferCommandsWindow> window, std::string lot, std::string name,
                     std::string what);
// The undo and redo of a move: each group moved back into its folder, one
// group after the other.
UndoStep moveBackStep(std::weak_ptr<TransferCommandsWindow> window, std::vector<MoveBack> moves);

}  // namespace tessaly::app
