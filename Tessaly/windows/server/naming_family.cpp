/*
 * Starts new items and renames, and gives their flows a way back to the window. The flows get this
 * object as a weak pointer and call its NamingWindow overrides, so it has to be owned by a
 * shared_ptr. When a typed name is warned about or refused, beginRenameWithName finds the row
 * again and reopens its field, and a warning then gets its bubble. At most one bubble is kept at a
 * time.
 */
#include "windows/server/naming_family.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include "models/bridge/texts.h"
#include "models/common/main_clock.h"
#include "models/common/main_thread.h"
#include "windows/common/plain_text.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/name_cell.h"

namespace tessaly::app {
namespace {

// The bubble's text wraps at this width.
constexpr int BUBBLE_TEXT_WIDTH = 300;
constexpr int BUBBLE_MARGIN = 6;

}  // namespace

// Without an open session the command still counts as handled, and nothing is created.
bool NamingFamily::perform(Command command) {
  if (command != Command::newFolder && command != Command::newTextFile) return false;
  if (!window_.openSession()) return true;
  const bool textFile = command == Command::newTextFile;
  const std::string base = textFile ? texts::serverNewTextFileName() : texts::serverNewFolderName();
  app::createItem(weak_from_this(), own_.chosenFolder(), base, textFile);
  return true;
}

// The row keeps its name until the core reports the rename; the name is
// checked and warned about first, and the rename can be undone.
void NamingFamily::commitRename(const RowItem& item, std::string name) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || live->session()->read_only()) return;
  // A warning from an earlier try goes before the flow can put up a new one.
  closeNameBubble();
  // The row is passed on as its node and id, not as the item itself, since it may have left the
  // outline by the time the server answers. The `app::` is needed: inside this method the bare
  // name means the method.
  app::commitRename(weak_from_this(), NamedRow{item.path, item.row.display, item.row.kind, item.node, item.id}, name);
}

ProblemContext NamingFamily::namingContext() const {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  return live ? live->context() : ProblemContext{};
}

// With no session to ask, the base name comes back unchanged.
std::string NamingFamily::suggestName(const Bytes& folder, const std::string& base, bool isFolder) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  return live ? live->session()->suggest_name(folder, base, isFolder) : base;
}

// The new item may not be listed yet, so the window gets its path and a time NEW_ITEM_WAIT from
// now instead of a row.
void NamingFamily::revealNewItem(const Bytes& path) {
  own_.reveal(PendingReveal{path, true, MainClock::standard()->now() + NEW_ITEM_WAIT, false, false});
}

// Later: the editing that ended has to be over before its field opens
// again.
void NamingFamily::showRenameMessage(std::string message, const NamedRow& row, std::string typed) {
  postToMain([weak = weak_from_this(), message = std::move(message), row, typed = std::move(typed)] {
    const std::shared_ptr<NamingFamily> self = weak.lock();
    if (!self || !self->window_.sheetParent()) return;
    // The field comes first: the bubble is placed by the cell that has just been scrolled into
    // view, and ties its life to the open field.
    if (RowItem* item = self->beginRenameWithName(row, typed)) self->showNameBubble(message, *item);
  });
}

// The alert has already told the reason, so the field opens again without a bubble, once the alert
// is dismissed.
void NamingFamily::showRenameFailure(std::string title, ServerProblem problem, const NamedRow& row, std::string typed) {
  own_.showProblemThen(std::move(title), std::move(problem), [weak = weak_from_this(), row, typed] {
    const std::shared_ptr<NamingFamily> self = weak.lock();
    if (self && self->window_.sheetParent()) self->beginRenameWithName(row, typed);
  });
}

void NamingFamily::openRenamed(const Bytes& path) {
  if (own_.openFile) own_.openFile(path);
}

// Goes from the weak node to the item by its id, then to its cell and its editor, and gives up
// with null at the first that is missing. The root's name is never edited. The pointer returned
// owns nothing and is for use at once.
RowItem* NamingFamily::beginRenameWithName(const NamedRow& row, const std::string& typed) {
  const std::shared_ptr<FolderNode> node = row.node.lock();
  const std::shared_ptr<RowItem> item = node ? node->itemWithId(row.id) : nullptr;
  if (!item || item->isRoot) return nullptr;
  FolderContent* content = own_.content();
  FolderOutlineView* rows = content->outline();
  const QModelIndex name = content->model().indexOfItem(*item, int(FolderColumn::name));
  if (!name.isValid()) return nullptr;
  rows->scrollToCell(name);
  rows->edit(name);
  // The editor exists only once edit() has opened it, and it is null when the outline refused.
  QLineEdit* field = rows->cells()->nameField();
  if (!field) return nullptr;
  // Replaces the name the editor opened with, so that the user goes on from what was typed.
  field->setText(qs(typed));
  field->selectAll();
  return item.get();
}

// Under the name's cell, like a tool tip: it takes no focus, so that the
// field keeps the keyboard, and it goes with the field.
void NamingFamily::showNameBubble(const std::string& message, const RowItem& item) {
  closeNameBubble();
  FolderContent* content = own_.content();
  FolderOutlineView* rows = content->outline();
  const QModelIndex name = content->model().indexOfItem(item, int(FolderColumn::name));
  // In the viewport's coordinates, and empty for an invalid index. A row scrolled out of view gets
  // no bubble.
  const QRect cell = rows->visualRect(name);
  if (!name.isValid() || !cell.intersects(rows->viewport()->rect())) return;
  // The tool tip flag makes the label a window of its own although the viewport owns it, hence the
  // global position further down.
  auto* bubble = new QLabel(rows->viewport(), Qt::ToolTip | Qt::FramelessWindowHint);
  bubble->setObjectName("nameBubble");
  bubble->setAttribute(Qt::WA_ShowWithoutActivating);
  bubble->setAttribute(Qt::WA_DeleteOnClose);
  bubble->setFocusPolicy(Qt::NoFocus);
  bubble->setPalette(QToolTip::palette());
  bubble->setAutoFillBackground(true);
  bubble->setFrameStyle(QFrame::Box | QFrame::Plain);
  bubble->setMargin(BUBBLE_MARGIN);
  bubble->setTextFormat(Qt::PlainText);
  bubble->setWordWrap(true);
  bubble->setText(qs(message));
  // Long text stops at 300 + 2 * 6 + 2 = 314 pixels: the text, its margins and a pixel of frame on
  // either side. Short text keeps its own width, and the height follows from the width chosen.
  const int width = std::min(bubble->sizeHint().width(), BUBBLE_TEXT_WIDTH + 2 * BUBBLE_MARGIN + 2);
  bubble->resize(width, bubble->heightForWidth(width));
  // For a cell with its top at 40 and a height of 20, bottom() is 59 and the bubble starts at 61.
  const QPoint at = rows->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 2));
  bubble->move(at);
  if (QLineEdit* field = rows->cells()->nameField()) {
    QObject::connect(field, &QObject::destroyed, bubble, &QWidget::close);
  }
  bubble->show();
  nameBubble_ = bubble;
}

void NamingFamily::closeNameBubble() {
  if (nameBubble_) nameBubble_->close();
  // Cleared by hand because a widget with WA_DeleteOnClose is deleted only later, by the event
  // loop, and nameBubble() would still return it until then.
  nameBubble_ = nullptr;
}

}  // namespace tessaly::app
