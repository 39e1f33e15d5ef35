/*
 * Turns the window's going and opening commands into calls on flows that live elsewhere. Commands
 * enter through perform, double clicks through doubleClicked, and both reach openRows, which turns
 * the rows acted on into plain OpenedRow values, lets planOpen decide and then carries out its
 * steps. The flows are handed weak_from_this, so the object must be owned by a shared_ptr, and
 * they call back through the overrides at the end for alerts, editors and reveals.
 */
#include "windows/server/opening_family.h"

#include <QApplication>

#include "models/common/main_clock.h"
#include "models/common/text_util.h"
#include "models/folders/editors.h"
#include "windows/common/system_beep.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/folder_content.h"

namespace tessaly::app {
namespace {

using C = Command;

// The archive flag is worked out here from the path, kind, name and root flag, so that later steps
// read it from the row.
OpenedRow openedRowOf(const RowItem& item) {
  const RowFacts facts{item.path, item.row.kind, item.row.display, item.isRoot};
  return {item.path, item.row.kind, item.row.display, item.row.size, item.isRoot, isArchiveRow(facts)};
}

}  // namespace

// True means the command belongs here, even when it found nothing to act on, as revealInFolder
// does with no rows.
bool OpeningFamily::perform(Command command) {
  NavigationWindow& navigation = own_.navigation;
  switch (command) {
    case C::goBack: stepThroughHistory(navigation, true); return true;
    case C::goForward: stepThroughHistory(navigation, false); return true;
    case C::goToParent: goUp(navigation); return true;
    case C::goHome: goHomeFolder(navigation); return true;
    case C::goRoot: goServerRoot(navigation); return true;
    case C::revealInFolder:
      if (const HeldItems items = own_.actionItems(); !items.empty()) own_.goTo(items.front()->path);
      return true;
    case C::openItems: openRows(false); return true;
    case C::quickLook: own_.togglePreview(); return true;
    case C::compressItems: compressItems(weak_from_this(), openedRows()); return true;
    case C::decompressItem: decompressFirst(weak_from_this(), openedRows()); return true;
    default: return false;
  }
}

// False leaves the other mouse buttons to the caller.
bool OpeningFamily::walkHistory(Qt::MouseButton button) {
  if (button != Qt::BackButton && button != Qt::ForwardButton) return false;
  stepThroughHistory(own_.navigation, button == Qt::BackButton);
  return true;
}

std::vector<OpenedRow> OpeningFamily::openedRows() const {
  std::vector<OpenedRow> rows;
  for (const auto& item : own_.actionItems()) rows.push_back(openedRowOf(*item));
  return rows;
}

// No listed row stands behind this path, so one is made with just a path and a name; the other
// fields keep their defaults.
void OpeningFamily::openFileAt(const Bytes& path) {
  if (!window_.openSession()) return;
  OpenedRow row;
  row.path = path;
  row.display = lastPathComponent(display_path(path));
  openFile(weak_from_this(), std::move(row), std::nullopt, false);
}

// rows is filled in the order of items, so a step's index serves both: step.row 2 means rows[2]
// for the path and items[2] for the place in the outline. The items are held for the whole loop.
// Going into a folder and toggling one run without an open session, while unpacking and editing
// are skipped.
void OpeningFamily::openRows(bool doubleClick) {
  const HeldItems items = own_.actionItems();
  std::vector<OpenedRow> rows;
  for (const auto& item : items) rows.push_back(openedRowOf(*item));
  const bool connected = window_.openSession() != nullptr;
  const std::vector<OpenStep> steps = planOpen(rows, own_.searchShown(), doubleClick);
  // The folder's own row, or folders among files: nothing to open.
  if (steps.empty()) return systemBeep();
  for (const OpenStep& step : steps) {
    const OpenedRow& row = rows[step.row];
    switch (step.kind) {
      case OpenStep::Kind::goInto: own_.goTo(row.path); break;
      case OpenStep::Kind::toggle: {
        FolderContent* content = own_.content();
        FolderOutlineView* outline = content->outline();
        const QModelIndex index = content->model().indexOfItem(*items[step.row]);
        // The item may have no place in the model; then the step is passed over and the next ones
        // still run.
        if (!index.isValid()) break;
        if (outline->isExpanded(index)) {
          outline->collapse(index);
        } else {
          // Its listing first: the rows under it come from there.
          content->model().open(index);
          outline->expand(index);
        }
        break;
      }
      case OpenStep::Kind::decompress:
        if (connected) decompressItem(weak_from_this(), row);
        break;
      case OpenStep::Kind::edit:
        if (connected) openFile(weak_from_this(), row, std::nullopt, false);
        break;
    }
  }
}

void OpeningFamily::openWith(const std::string& application) {
  if (refused(C::openWith)) return;
  openFirstWith(weak_from_this(), openedRows(), application);
}

void OpeningFamily::doubleClicked(const QModelIndex& row) {
  RowItem* item = own_.content()->model().itemAt(row);
  // Empty space and the root row are ignored in silence; just a refused command beeps.
  if (!item || item->isRoot || refused(C::openItems)) return;
  openRows(true);
}

bool OpeningFamily::refused(Command command) {
  // No state at all counts as a refusal, like a disabled one.
  const std::optional<CommandState> state = window_.validate(command);
  if (state && state->enabled) return false;
  systemBeep();
  return true;
}

EditorStart OpeningFamily::openWorkingCopy(const QUrl& file, const std::optional<std::string>& application) {
  return openInEditor(file, application);
}

void OpeningFamily::endEdit(const QUrl& file) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  std::shared_ptr<EditSession> edit = editSessionForCopy(file);
  if (live && edit) live->finishEdit(std::move(edit), [](bool) {});
}

void OpeningFamily::askAlert(AlertSpec alert, std::function<void(int)> answer) {
  // Without a parent for the sheet, the answer is not called.
  QWidget* parent = window_.sheetParent();
  if (!parent) return;
  AlertDialog::runAsSheet(alert, parent, [answer = std::move(answer)](int index) {
    // The dialog counts buttons from 0, the flows from FIRST_BUTTON: index 1 becomes FIRST_BUTTON
    // + 1. A negative index names no button and passes unchanged.
    answer(index >= 0 ? FIRST_BUTTON + index : index);
  });
}

void OpeningFamily::revealMade(const Bytes& path) {
  // The wait is a point in time on the main clock, now plus NEW_ITEM_WAIT, not a duration.
  own_.reveal({path, false, MainClock::standard()->now() + NEW_ITEM_WAIT, false, false});
}

}  // namespace tessaly::app
