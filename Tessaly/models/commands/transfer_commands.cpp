/*
 * Plans and runs copies, moves, drops and their undo for one server window. The planning half is
 * pure: it turns paths, settings and dropped files into a rule, a plan or an alert, and starts
 * nothing on the server. The running half goes through runCall, which wraps one call of the
 * window's operations in a window operation and hands the outcome on. That outcome then yields the
 * undo step: copies give trashStep, moves give moveBackStep, and running a step builds the step
 * that reverses it. The flows hold the window weakly and look it up again after a wait, since it
 * or its session may be gone by then.
 */
#include "models/commands/transfer_commands.h"

#include <QFileInfo>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/commands/delete_commands.h"
#include "models/common/text_util.h"
#include "models/server/server_windows.h"

namespace tessaly::app {
namespace {

// The longest name a title gives whole.
constexpr qsizetype NAME_SHOWN = 80;

// Takes the name from the decoded local path, not from the address text, so a percent-encoded
// character reads as the user knows it.
std::string localName(const QUrl& file) {
  const QString path = file.toLocalFile();
  return lastPathComponent(path.toStdString());
}

// QFileInfo follows links, so a link to a folder counts as a folder, while a dangling link, a
// missing path or an address that is not local gives false.
bool isLocalFolder(const QUrl& file) {
  const QFileInfo info(file.toLocalFile());
  return info.exists() && info.isDir();
}

// Whether the window is still there to hear the answer.
std::shared_ptr<TransferCommandsWindow> openWindow(const std::weak_ptr<TransferCommandsWindow>& window) {
  // A window that still exists but has lost its session counts as gone too, so callers may use
  // operations() right after this check.
  auto held = window.lock();
  if (!held || !held->operations()) return nullptr;
  return held;
}

using OutcomeCall = std::function<void(const std::shared_ptr<ServerOperating>&, const std::shared_ptr<Task>& stopping,
                                       Answered<OperationOutcome>)>;
using AfterOutcome = std::function<void(std::optional<OperationOutcome>)>;

// Runs one call of the window's operations in its frame; `then` hears the
// outcome once the frame told what it had to (the failed items, the
// problem), or none when the call failed or the window went.
void runCall(const std::weak_ptr<TransferCommandsWindow>& window, std::string title, std::string failureTitle,
             OutcomeCall call, AfterOutcome then) {
  const std::shared_ptr<TransferCommandsWindow> held = openWindow(window);
  // Here the answer comes before runCall returns, so a caller must have its state ready before the
  // call.
  if (!held) return then(std::nullopt);
  WindowOperation operation;
  operation.title = std::move(title);
  operation.failureTitle = std::move(failureTitle);
  // The work holds the operations strongly but the window weakly: a call under way keeps what it
  // runs on, without keeping a closed window alive.
  operation.work = [operations = held->operations(), call = std::move(call), window,
                    then = std::move(then)](const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
    call(operations, stopping, [done, window, then](Expected<OperationOutcome> outcome) {
      if (!outcome) {
        done(tl::unexpected(std::move(outcome.error())));
        return then(std::nullopt);
      }
      // The outcome is needed twice, by the frame and by `then`, so a copy is kept before the
      // original is moved into the frame's answer. The frame is told first, so that an undo or a
      // selection made in `then` comes after the frame was handed the listing changes.
      OperationOutcome kept = *outcome;
      done(WindowOperation::Done{std::move(*outcome), std::string()});
      // Checked again because the window may have closed during the call, or while the frame took
      // its answer. The work on the server may have succeeded even though `then` hears none.
      if (!openWindow(window)) return then(std::nullopt);
      then(std::move(kept));
    });
  };
  held->runOperation(std::move(operation));
}

}  // namespace

// The command is not looked at: the answer is the same for each. Callers still pass the command
// they act for, so this is the one place where a rule for a single command would go.
ConflictRule conflictRuleOf(Command) { return ConflictRule::ask; }

ConflictRule conflictRuleOf(ConflictPreference preference) {
  switch (preference) {
    case ConflictPreference::ask: return ConflictRule::ask;
    case ConflictPreference::replace: return ConflictRule::replace;
    case ConflictPreference::keepBoth: return ConflictRule::keepBoth;
  }
  // Reached only by a value outside the named ones. Asking is the answer that overwrites nothing
  // by itself.
  return ConflictRule::ask;
}

DownloadPlan planDownload(Command command, bool settingsAsk, std::string downloadFolder,
                          ConflictPreference onConflict) {
  // The setting to ask at each download makes Download what Download To is.
  if (command == Command::downloadItemsTo || settingsAsk) {
    // Both `downloadFolder` and `onConflict` are dropped on this path: with `settingsAsk` true and
    // a preference of replace, the plan is still an empty folder and the rule ask.
    return {true, std::string(), conflictRuleOf(Command::downloadItemsTo)};
  }
  return {false, std::move(downloadFolder), conflictRuleOf(onConflict)};
}

std::string shownNameOf(BytesView path) {
  const std::string name = lastPathComponent(display_path(path));
  // Counted and cut in whole code points, so a character outside the basic plane is never split
  // into half a surrogate pair. A name of 200 points becomes its first 40, an ellipsis and its
  // last 40, 81 points in all; one of 80 points is returned untouched.
  const QList<uint> points = QString::fromStdString(name).toUcs4();
  if (points.size() <= NAME_SHOWN) return name;
  const qsizetype end = NAME_SHOWN / 2;
  QList<uint> kept = points.first(end);
  kept.append(U'\u2026');
  kept.append(points.last(end));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).toStdString();
}

// Only a list of exactly one path is read, so an empty list is harmless here and gives the count
// 0.
std::string shownSubjectOf(const std::vector<Bytes>& paths) {
  if (paths.size() == 1) return texts::commonQuoted(shownNameOf(paths.front()));
  return texts::inspectorMany(std::int64_t(paths.size()));
}

// --- Uploads ----------------------------------------------------------------------

UploadDropPlan planUploadDrop(const QList<QUrl>& files, const UploadDestination& destination) {
  UploadDropPlan plan;
  if (files.isEmpty()) return plan;
  // What is missing or a file goes as it is; the queue tells of what is gone.
  const auto folder = std::find_if(files.begin(), files.end(), isLocalFolder);
  // `folder` is the first folder among the items; with none, there is no question to put.
  if (folder == files.end()) {
    plan.kind = UploadDropPlan::Kind::uploadNow;
    return plan;
  }
  // With a single item, `folder` is that item. The site offer also needs a known domain whose
  // folder is exactly the destination: a drop into a folder below it falls through to the ordinary
  // question, as does a folder for which site_contents finds nothing.
  if (files.size() == 1 && destination.domainFolder && *destination.domainFolder == destination.folder) {
    if (std::optional<SiteContents> site = site_contents(folder->toLocalFile().toStdString())) {
      plan.kind = UploadDropPlan::Kind::askSite;
      // The alert reads `site`, so it is built before the next line moves the contents into the
      // plan.
      plan.question = siteAlert(localName(*folder), destination, *site);
      plan.site = std::move(site);
      return plan;
    }
  }
  plan.kind = UploadDropPlan::Kind::askFolders;
  plan.question = uploadFoldersAlert(files, destination);
  return plan;
}

AlertSpec uploadFoldersAlert(const QList<QUrl>& files, const UploadDestination& destination) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  // The count is of all the dropped items, files included, not of the folders alone.
  alert.message = files.size() == 1 ? texts::dropUploadTitleOne(localName(files.front()), destination.title)
                                    : texts::dropUploadTitleMany(destination.title, std::int64_t(files.size()));
  alert.informative = files.size() == 1 ? texts::dropUploadTextOne(destination.connectionName)
                                        : texts::dropUploadText(destination.connectionName);
  // The order is a contract with UPLOAD_SEND, which is index 0; `escape` is the index of Cancel
  // and must move with it.
  alert.buttons = {texts::dropUploadSend(), texts::commonCancel()};
  alert.escape = 1;
  return alert;
}

AlertSpec siteAlert(const std::string& folderName, const UploadDestination& destination, const SiteContents& site) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  alert.message = texts::dropSiteTitle(folderName, destination.title);
  alert.informative = texts::dropSiteText(folderName, destination.title, destination.domainName);
  if (!site.left.empty()) {
    std::string names;
    // The separator goes before each name but the first, so the names a and b give "a, b" with
    // nothing to trim at the end.
    for (const std::string& name : site.left) names += (names.empty() ? "" : ", ") + name;
    alert.informative += "\n\n" + texts::dropSiteLeft(names);
  }
  // SITE_CONTENTS (0) and SITE_FOLDER (1) index this list, and `escape` points to Cancel at 2.
  // Reordering the buttons means changing all three.
  alert.buttons = {texts::dropSiteContents(), texts::dropSiteFolder(), texts::commonCancel()};
  alert.escape = 2;
  return alert;
}

// Only `items` is turned into addresses; the names in `left` serve the alert alone. fromLocalFile
// encodes characters such as # and %, which would otherwise be read as parts of an address.
QList<QUrl> siteContentsFiles(const SiteContents& site) {
  QList<QUrl> files;
  for (const std::string& path : site.items) files.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  return files;
}

// --- Moves ------------------------------------------------------------------------

AlertSpec moveAlert(const std::vector<Bytes>& paths, const std::string& folderTitle, const std::string& connectionName,
                    const std::vector<SensitiveSummary>& sensitive) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  alert.message = paths.size() == 1 ? texts::dropMoveTitleOne(shownNameOf(paths.front()), folderTitle)
                                    : texts::dropMoveTitleMany(folderTitle, std::int64_t(paths.size()));
  alert.informative =
      paths.size() == 1 ? texts::dropMoveTextOne(connectionName) : texts::dropMoveText(connectionName);
  for (const SensitiveSummary& item : sensitive) {
    std::string paragraph;
    // There is no default, so a kind added to the enumeration needs its own case here; without one
    // its paragraph would stay empty.
    switch (item.kind) {
      case SensitiveSummary::Kind::keyAccess: paragraph = texts::sensitiveKeyAccess(item.name); break;
      case SensitiveSummary::Kind::mail: paragraph = texts::sensitiveMail(item.name); break;
      case SensitiveSummary::Kind::site: paragraph = texts::sensitiveSite(item.name); break;
      case SensitiveSummary::Kind::homePage: paragraph = texts::sensitiveHomePage(item.name); break;
      case SensitiveSummary::Kind::siteSettings: paragraph = texts::sensitiveSiteSettings(item.name); break;
    }
    alert.informative += "\n\n" + paragraph;
  }
  // MOVE_CONFIRM is index 0 of this list and `escape` is Cancel's.
  alert.buttons = {texts::dropMoveMove(), texts::commonCancel()};
  alert.escape = 1;
  return alert;
}

// Groups are searched in a list, not kept in a map, so they stay in the order met. Three paths
// with parents A, B, A give two groups: A with the first and third path, then B with the second.
std::vector<PathGroup> groupByParent(const std::vector<Bytes>& paths) {
  std::vector<PathGroup> groups;
  for (const Bytes& path : paths) {
    const Bytes folder = parent_path(path).value_or(path);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const PathGroup& g) { return g.first == folder; });
    if (group == groups.end()) groups.push_back({folder, {path}});
    else group->second.push_back(path);
  }
  return groups;
}

// Works from what the outcome says was moved, not from what was asked, so items that failed are
// not in the undo. An item moved from /a/x to /b/x gives the pair /b/x and /a.
std::vector<MoveBack> inverseMoves(const OperationOutcome& outcome) {
  std::vector<MoveBack> moves;
  for (const MovedItem& moved : outcome.moved) {
    if (std::optional<Bytes> from = parent_path(moved.from)) moves.push_back({moved.to, *from});
  }
  return moves;
}

std::vector<PathGroup> groupByFolder(const std::vector<MoveBack>& moves) {
  std::vector<PathGroup> groups;
  for (const auto& [path, folder] : moves) {
    // `folder` is a structured binding, so the lambda names it in an explicit reference capture,
    // which does not rely on capturing bindings directly.
    auto group = std::find_if(groups.begin(), groups.end(), [&folder = folder](const PathGroup& g) { return g.first == folder; });
    if (group == groups.end()) groups.push_back({folder, {path}});
    else group->second.push_back(path);
  }
  return groups;
}

// --- Copies and moves with their undo --------------------------------------------

namespace {

// A copy on the server with its undo; a duplicate's copies are chosen when
// it ends, as the desktop's file manager chooses them.
void copyWithUndo(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, Bytes folder,
                  std::optional<std::string> undoName, bool selectCopies) {
  if (paths.empty() || !openWindow(window)) return;
  const std::string name = undoName.value_or(texts::serverMenuPaste());
  // `paths` is copied into the call, not moved, because the activity's title below still reads it.
  OutcomeCall call = [paths, folder](const std::shared_ptr<ServerOperating>& operations,
                                     const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> done) {
    operations->copyItems(paths, folder, conflictRuleOf(Command::duplicateItems), stopping, std::move(done));
  };
  AfterOutcome then = [window, name, selectCopies](std::optional<OperationOutcome> outcome) {
    const auto held = openWindow(window);
    // An outcome that made no copies registers nothing, so the undo list gets no step that would
    // do nothing.
    if (!held || !outcome || outcome->created.empty()) return;
    held->registerUndo(trashStep(window, outcome->created, name, shownSubjectOf(outcome->created)));
    if (selectCopies) held->selectCopies(outcome->created);
  };
  runCall(window, texts::serverOperationCopying(shownSubjectOf(paths)), texts::serverOperationCopyFailedTitle(),
          std::move(call), std::move(then));
}

}  // namespace

void duplicateOrCopy(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, Bytes folder,
                     std::optional<std::string> undoName) {
  copyWithUndo(std::move(window), std::move(paths), std::move(folder), std::move(undoName), false);
}

// The groups are started one after another without waiting here for the earlier copy to end,
// unlike moveGroupsBack. Each group's own parent is the destination, which puts the copies beside
// their originals.
void duplicateItems(std::weak_ptr<TransferCommandsWindow> window, const std::vector<Bytes>& paths) {
  for (auto& [folder, group] : groupByParent(paths)) {
    copyWithUndo(window, std::move(group), folder, texts::serverMenuDuplicate(), true);
  }
}

namespace {

// The move of `paths` into `folder`; `then` hears what moves them back,
// empty when nothing moved or the move failed.
void moveAndInvert(const std::weak_ptr<TransferCommandsWindow>& window, std::vector<Bytes> paths, Bytes folder,
                   std::function<void(std::vector<MoveBack>)> then) {
  // `paths` must not be empty: runMove checks this, and groupByFolder never makes an empty group.
  // Both texts are taken before the call below moves `paths` away.
  const std::string subject = shownSubjectOf(paths);
  const std::string first = shownNameOf(paths.front());
  OutcomeCall call = [paths = std::move(paths), folder = std::move(folder)](
                         const std::shared_ptr<ServerOperating>& operations, const std::shared_ptr<Task>& stopping,
                         Answered<OperationOutcome> done) {
    operations->moveItems(paths, folder, conflictRuleOf(Command::moveItemsHere), stopping, std::move(done));
  };
  runCall(window, texts::serverOperationMoving(subject), texts::opMoveFailedTitle(first), std::move(call),
          [then = std::move(then)](std::optional<OperationOutcome> outcome) {
            // A failed move and one that moved nothing look the same to `then`: an empty list.
            then(outcome ? inverseMoves(*outcome) : std::vector<MoveBack>{});
          });
}

// Each group moved back after the one before; `done` hears every move that
// would undo what went.
void moveGroupsBack(std::weak_ptr<TransferCommandsWindow> window, std::shared_ptr<std::vector<PathGroup>> groups,
                    std::size_t next, std::shared_ptr<std::vector<MoveBack>> moved,
                    std::function<void(std::optional<UndoStep>)> done) {
  // The recursion runs through the answers, and the shared lists live from one answer to the next.
  // Say /a/x and /b/y were moved into /c: the groups are /a with /c/x, then /b with /c/y. With
  // names unchanged, `moved` ends as /a/x and /b/y, both to go into /c, so the redo is one single
  // move.
  if (next >= groups->size()) {
    if (moved->empty()) return done(std::nullopt);
    return done(moveBackStep(window, std::move(*moved)));
  }
  PathGroup& group = (*groups)[next];
  moveAndInvert(window, group.second, group.first,
                [window, groups, next, moved, done = std::move(done)](std::vector<MoveBack> back) mutable {
                  moved->insert(moved->end(), back.begin(), back.end());
                  moveGroupsBack(window, groups, next + 1, moved, std::move(done));
                });
}

}  // namespace

void runMove(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, Bytes folder) {
  if (paths.empty() || !openWindow(window)) return;
  moveAndInvert(window, std::move(paths), std::move(folder), [window](std::vector<MoveBack> back) {
    const auto held = openWindow(window);
    if (!held || back.empty()) return;
    held->registerUndo(moveBackStep(window, std::move(back)));
  });
}

UndoStep moveBackStep(std::weak_ptr<TransferCommandsWindow> window, std::vector<MoveBack> moves) {
  UndoStep step;
  step.name = texts::serverUndoMove();
  // `moves` stays whole in the step and is grouped afresh at each run. The step handed to `done`
  // is again a moveBackStep, so undo and redo alternate through the same code.
  step.run = [window, moves = std::move(moves)](std::function<void(std::optional<UndoStep>)> done) {
    if (!openWindow(window)) return done(std::nullopt);
    moveGroupsBack(window, std::make_shared<std::vector<PathGroup>>(groupByFolder(moves)), 0,
                   std::make_shared<std::vector<MoveBack>>(), std::move(done));
  };
  return step;
}

UndoStep trashStep(std::weak_ptr<TransferCommandsWindow> window, std::vector<Bytes> paths, std::string name,
                   std::string what) {
  UndoStep step;
  step.name = name;
  // Without the server trash the undo deletes for good: nothing to redo.
  step.redoable = ServerWindows::serverTrashEnabled();
  step.run = [window, paths = std::move(paths), name, what](std::function<void(std::optional<UndoStep>)> done) {
    // The title follows the setting as it stands when the step runs, while `redoable` was read
    // when the step was made.
    const std::string title =
        ServerWindows::serverTrashEnabled() ? texts::serverOperationTrashing(what) : texts::serverOperationDeleting(what);
    OutcomeCall call = [paths](const std::shared_ptr<ServerOperating>& operations,
                               const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> answer) {
      operations->deleteItemsLarge(paths, stopping, std::move(answer));
    };
    runCall(window, title, texts::deleteFailedTitle(what), std::move(call),
            [window, name, what, done = std::move(done)](std::optional<OperationOutcome> outcome) {
              // What was deleted for good cannot come back.
              if (!outcome || !outcome->trashed) return done(std::nullopt);
              done(restoreStep(window, *outcome->trashed, name, what));
            });
  };
  return step;
}

UndoStep restoreStep(std::weak_ptr<TransferCommandsWindow> window, std::string lot, std::string name,
                     std::string what) {
  UndoStep step;
  step.name = name;
  // Copied here before the next line moves `lot` into the closure; the other way round the list
  // would hold a moved-from string.
  step.lots = {lot};
  step.run = [window, lot = std::move(lot), name, what](std::function<void(std::optional<UndoStep>)> done) {
    OutcomeCall call = [lot](const std::shared_ptr<ServerOperating>& operations, const std::shared_ptr<Task>& stopping,
                             Answered<OperationOutcome> answer) {
      // The answer is wrapped so that success and failure alike pass through restoredOrGone before
      // the frame and the undo hear of it.
      operations->restoreLot(lot, stopping, [answer = std::move(answer)](Expected<OperationOutcome> outcome) {
        answer(restoredOrGone(std::move(outcome)));
      });
    };
    runCall(window, texts::serverOperationRestoring(what), texts::trashRestoreFailed(what), std::move(call),
            [window, name, what, done = std::move(done)](std::optional<OperationOutcome> outcome) {
              if (!outcome || outcome->created.empty()) return done(std::nullopt);
              // The next step takes the paths the restore reports, not those first put into the
              // trash, so it acts on where the items stand now. `name` and `what` are carried
              // along, so the wording stays the same through each undo and redo.
              done(trashStep(window, outcome->created, name, what));
            });
  };
  return step;
}

}  // namespace tessaly::app
