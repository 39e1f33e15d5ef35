/*
 * Decides when the server trash's commands are on and runs them as operations of the window. Empty
 * Trash applies whatever view is shown, the other commands only while the trash is shown, and
 * validate and perform keep the same split. Deleting for good and emptying wait for a confirmed
 * sheet, while putting back runs at once, or after a folder is picked. Answers may come after the
 * window or its session has gone, so their callbacks hold the window weakly and test both again.
 */
#include "windows/server/trash_family.h"

#include "api/records.h"
#include "models/trash_sync/trash_commands.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/folder_picker_dialog.h"

namespace tessaly::app {

// While the trash is shown, Delete puts the selected items back and Delete
// Now deletes them for good; what does not act on the trash nor goes
// elsewhere is off.
std::optional<CommandState> TrashFamily::validate(Command command) const {
  if (command == Command::emptyTrash) {
    const std::shared_ptr<ServerSession> live = window_.openSession();
    const std::optional<TrashSummary> trash = live ? live->operations()->trashSummary() : std::nullopt;
    // A missing summary counts as nothing to empty. With changes allowed, a trash of no lots
    // leaves the command off and one of a single lot turns it on.
    return CommandState{window_.changesAllowed() && trash && !trash->lots.empty()};
  }
  // No value leaves the command for others to judge, whereas a false state claims it and turns it
  // off.
  if (!own_.trashShown()) return std::nullopt;
  switch (command) {
    case Command::deleteItems:
    case Command::deleteNow:
      return CommandState{window_.changesAllowed() && !model_.selection.get().empty()};
    case Command::openItems:
    case Command::renameItem:
    case Command::duplicateItems:
    case Command::getInfo:
    case Command::editRights:
    case Command::applyRightsInside:
    case Command::restoreWebRights: return CommandState{false};
    default: return std::nullopt;
  }
}

bool TrashFamily::perform(Command command) {
  if (command == Command::emptyTrash) {
    confirmEmpty();
    return true;
  }
  if (!own_.trashShown()) return false;
  switch (command) {
    case Command::deleteItems: restore(model_.selectedRefs(), std::nullopt); return true;
    case Command::deleteNow: confirmDeleteForGood(model_.selectedRefs()); return true;
    default: return false;
  }
}

void TrashFamily::restore(std::vector<TrashItemRef> refs, std::optional<Bytes> folder) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || refs.empty()) return;
  // The name is made before the refs are moved into the operation below, after which they can no
  // longer be read.
  const std::string name = trashItemsName(refs, model_.actions.displayPath);
  // What is back leaves nothing for the Undo of its deletion to bring back.
  LotsEmptied emptied = [weak = window_.weakContext()](std::vector<std::string> lots) {
    if (auto window = weak.lock()) window->forgetUndoOfLots(lots);
  };
  window_.runOperation(
      restoreOperation(live->operations(), std::move(refs), std::move(folder), name, std::move(emptied)));
}

void TrashFamily::confirmDeleteForGood(std::vector<TrashItemRef> refs) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent() || refs.empty()) return;
  const AlertSpec alert = deleteForGoodAlert(refs, model_.actions.displayPath);
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  // The operations are held from the moment of the question, so the answer acts on the same object
  // the question was asked for. The display function is copied as well, which keeps the callback
  // independent of this family.
  std::shared_ptr<ServerOperating> operations = live->operations();
  window_.presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(alert, parent, [weak, operations, refs, display = model_.actions.displayPath](int button) {
      auto window = weak.lock();
      if (button != TRASH_CONFIRM || !window || !window->openSession()) return;
      window->runOperation(forgetOperation(operations, refs, display));
    });
  });
}

void TrashFamily::confirmEmpty() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  const std::optional<TrashSummary> trash = live->operations()->trashSummary();
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  std::shared_ptr<ServerOperating> operations = live->operations();
  window_.presentSheet([&](QWidget* parent) {
    // Without a summary the question is still asked, with a size of 0 bytes.
    return AlertDialog::runAsSheet(emptyTrashAlert(trash ? trash->bytes : 0), parent, [weak, operations](int button) {
      auto window = weak.lock();
      if (button != TRASH_CONFIRM || !window || !window->openSession()) return;
      window->runOperation(emptyTrashOperation(operations));
    });
  });
}

void TrashFamily::chooseRestoreFolder(std::vector<TrashItemRef> refs) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent() || refs.empty()) return;
  const std::shared_ptr<Session> session = live->session();
  RestoreIntoServer server;
  // The home's real form, not the window's latest rooting.
  server.home = session->real_path(session->home());
  server.realPath = [session](const Bytes& path) { return session->real_path(path); };
  server.displayPath = model_.actions.displayPath;
  const std::optional<RestoreIntoSetup> setup = restoreIntoSetup(refs, server);
  // Without a setup for these items no picker is shown and nothing is restored.
  if (!setup) return;
  auto picker = std::make_shared<FolderPickerController>(setup->title, setup->actionTitle, setup->start, setup->root,
                                                         PickerServer::of(live), own_.places());
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  // The family goes with its window: while the window stands, so does it.
  picker->accept = [this, weak, live, refs](Bytes folder, std::function<void(std::optional<std::string>)> done) {
    auto restoresInto = [live](const Bytes& path) { return live->session()->restores_into(path); };
    // A refusal goes back to the picker through done before the sheets are dismissed, so the
    // picker stays up and another folder can be tried.
    if (std::optional<std::string> refusal = restoreIntoRefusal(folder, restoresInto)) return done(refusal);
    auto window = weak.lock();
    // With the window or session gone, done is still called, without a refusal, and nothing is
    // restored.
    if (!window || !window->openSession()) return done(std::nullopt);
    window->dismissSheets();
    // The refs are copied from the callback, not moved, so it still holds them if it is called
    // again.
    restore(refs, std::move(folder));
    done(std::nullopt);
  };
  picker->cancel = [weak] {
    if (auto window = weak.lock()) window->dismissSheets();
  };
  own_.pickerShown(picker);
  window_.presentSheet([&](QWidget* parent) { return FolderPickerDialog::present(picker, parent); });
}

}  // namespace tessaly::app
