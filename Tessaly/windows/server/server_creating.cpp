// New folders and text files of a server window, and the window's side of
// names typed in place: the free name the core suggests, the new item
// revealed with its name open for editing, the field opened again with the
// typed text and the warning or refusal shown under it in a small bubble,
// and the alert of a failed rename. The flows themselves are plain
// (models/commands/naming_commands.h).
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolTip>

#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "windows/common/plain_text.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/name_cell.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// The bubble's text wraps at this width.
constexpr int BUBBLE_TEXT_WIDTH = 300;
constexpr int BUBBLE_MARGIN = 6;

}  // namespace

void ServerWindow::buildNaming() {
  QPointer<ServerWindow> self(this);
  rows_->setMenuOpener([self](const QPoint& global, bool onRow) {
    if (self && self->hasWindow()) self->openContextMenu(global, onRow);
  });
}

bool ServerWindow::performNaming(Command command) {
  if (command != Command::newFolder && command != Command::newTextFile) return false;
  if (!live_ || closed_) return true;
  const bool textFile = command == Command::newTextFile;
  const std::string base = textFile ? texts::serverNewTextFileName() : texts::serverNewFolderName();
  app::createItem(shared_from_this(), folderForRows(actionItems()), base, textFile);
  return true;
}

ProblemContext ServerWindow::namingContext() const { return live_ ? live_->context() : ProblemContext{}; }

std::string ServerWindow::suggestName(const Bytes& folder, const std::string& base, bool isFolder) {
  if (!live_) return base;
  return live_->session()->suggest_name(folder, base, isFolder);
}

void ServerWindow::revealNewItem(const Bytes& path) {
  setPendingReveal(PendingReveal{path, true, clock_->now() + NEW_ITEM_WAIT, false, false});
}

// Later: the editing that ended has to be over before its field opens
// again.
void ServerWindow::showRenameMessage(std::string message, const NamedRow& row, std::string typed) {
  postToMain([self = QPointer<ServerWindow>(this), message = std::move(message), row, typed = std::move(typed)] {
    if (!self || !self->hasWindow()) return;
    if (RowItem* item = self->beginRenameWithName(row, typed)) self->showNameBubble(message, *item);
  });
}

void ServerWindow::showRenameFailure(std::string title, ServerProblem problem, const NamedRow& row, std::string typed) {
  const std::string text = problem.text();
  showProblem(title, problem, text, [self = QPointer<ServerWindow>(this), row, typed] {
    if (self && self->hasWindow()) self->beginRenameWithName(row, typed);
  });
}

// As the Open command opens the row, when it may.
void ServerWindow::openFirstSelected() {
  if (rows_->selectedItems().empty()) return;
  const std::optional<CommandState> state = validate(Command::openItems);
  if (state && state->enabled) perform(Command::openItems);
}

RowItem* ServerWindow::beginRenameWithName(const NamedRow& row, const std::string& typed) {
  const std::shared_ptr<FolderNode> node = row.node.lock();
  const std::shared_ptr<RowItem> item = node ? node->itemWithId(row.id) : nullptr;
  if (!item || item->isRoot) return nullptr;
  const QModelIndex name = outlineModel().indexOfItem(*item, int(FolderColumn::name));
  if (!name.isValid()) return nullptr;
  rows_->scrollTo(name);
  rows_->edit(name);
  QLineEdit* field = rows_->cells()->nameField();
  if (!field) return nullptr;
  field->setText(qs(typed));
  field->selectAll();
  return item.get();
}

// Under the name's cell, like a tool tip: it takes no focus, so that the
// field keeps the keyboard, and it goes with the field.
void ServerWindow::showNameBubble(const std::string& message, const RowItem& item) {
  closeNameBubble();
  const QModelIndex name = outlineModel().indexOfItem(item, int(FolderColumn::name));
  const QRect cell = rows_->visualRect(name);
  if (!name.isValid() || !cell.intersects(rows_->viewport()->rect())) return;
  auto* bubble = new QLabel(rows_->viewport(), Qt::ToolTip | Qt::FramelessWindowHint);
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
  const int width = std::min(bubble->sizeHint().width(), BUBBLE_TEXT_WIDTH + 2 * BUBBLE_MARGIN + 2);
  bubble->resize(width, bubble->heightForWidth(width));
  const QPoint at = rows_->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 2));
  bubble->move(at);
  if (QLineEdit* field = rows_->cells()->nameField()) {
    QObject::connect(field, &QObject::destroyed, bubble, &QWidget::close);
  }
  bubble->show();
  nameBubble_ = bubble;
}

void ServerWindow::closeNameBubble() {
  if (nameBubble_) nameBubble_->close();
  nameBubble_ = nullptr;
}

}  // namespace tessaly::app
