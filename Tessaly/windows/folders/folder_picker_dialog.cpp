/*
 * Builds the folder picker's window and ties it both ways to one shared controller. Clicks, keys,
 * expansions and selections go to the controller, which drives the window back through the
 * FolderPickerView overrides such as selectNode and refresh. Cancel and reject only report to the
 * controller; the window ends when dismiss() is called. The constructor registers the view once
 * the widgets exist, and the destructor withdraws it before they go.
 */
#include "windows/folders/folder_picker_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "windows/common/elided_label.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/go_to_folder_sheet.h"

namespace tessaly::app {

namespace {

// Each folder with its icon: a house for the home, a drive for the top of
// the server, a folder for the rest.
class FolderDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // An option may come without a widget; the application's style then supplies the icons.
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    QStyle::StandardPixmap pixmap = QStyle::SP_DirIcon;
    switch (PickerNode::Look(index.data(PickerTreeModel::LookRole).toInt())) {
      case PickerNode::Look::home:
        pixmap = QStyle::SP_DirHomeIcon;
        break;
      case PickerNode::Look::root:
        pixmap = QStyle::SP_DriveHDIcon;
        break;
      case PickerNode::Look::folder:
        break;
    }
    option->icon = style->standardIcon(pixmap);
    // The base call sets this flag only when the model itself gives a decoration; without it the
    // style would leave out the icon set here.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

// The parameter is moved into controller_ and is empty from then on, so the body reads only the
// member.
FolderPickerDialog::FolderPickerDialog(std::shared_ptr<FolderPickerController> controller, QWidget* parent)
    : QDialog(parent), controller_(std::move(controller)) {
  setObjectName("folderPicker");
  setWindowTitle(qs(controller_->titleText()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);

  auto* title = new ElidedLabel(controller_->titleText(), Qt::ElideMiddle, this);
  title->setObjectName("pickerTitle");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  auto* content = new QHBoxLayout;
  content->setSpacing(10);
  places_ = new QListWidget(this);
  places_->setObjectName("pickerPlaces");
  places_->setAccessibleName(qs(texts::pickerPlaces()));
  places_->setFixedWidth(200);
  places_->setFrameShape(QFrame::NoFrame);
  places_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  places_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  places_->setTextElideMode(Qt::ElideMiddle);
  places_->setIconSize(QSize(16, 16));
  // The places list reads as a sidebar: the window's colour behind it.
  places_->setStyleSheet("QListWidget { background: transparent; }");
  // One list row is made for each entry of placeRows(), headers included, so a list row doubles as
  // the index placeChosen takes. With a header in row 0, the first place under it is reported as
  // 1.
  fillPlaces();
  QObject::connect(places_, &QListWidget::itemClicked, this,
                   [this](QListWidgetItem* item) { controller_->placeChosen(std::size_t(places_->row(item))); });
  // Moving through the places with the keyboard chooses them as a click
  // does; a click itself is served when it ends.
  QObject::connect(places_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> chosen = places_->selectedItems();
    // The focus test keeps a selection changed while the user is elsewhere from counting as a
    // choice, and an empty selection reports nothing.
    if (!chosen.isEmpty() && places_->hasFocus() && QApplication::mouseButtons() == Qt::NoButton) {
      controller_->placeChosen(std::size_t(places_->row(chosen.front())));
    }
  });
  content->addWidget(places_);

  outline_ = new QTreeView(this);
  outline_->setObjectName("pickerFolders");
  outline_->setAccessibleName(qs(texts::pickerFolders()));
  outline_->setHeaderHidden(true);
  outline_->setUniformRowHeights(true);
  outline_->setAlternatingRowColors(true);
  // Double clicks go to the controller below; the view must not toggle the row on its own as well.
  outline_->setExpandsOnDoubleClick(false);
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // setItemDelegate takes no ownership; the delegate is deleted as a child of the outline.
  outline_->setItemDelegate(new FolderDelegate(outline_));
  // The tree stays the controller's, and the view only borrows it.
  outline_->setModel(&controller_->tree());
  QObject::connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (PickerNode* node = PickerTreeModel::nodeAt(index)) controller_->nodeExpanded(*node);
  });
  QObject::connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (PickerNode* node = PickerTreeModel::nodeAt(index)) controller_->nodeCollapsed(*node);
  });
  QObject::connect(outline_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (PickerNode* node = PickerTreeModel::nodeAt(index)) controller_->doubleClicked(*node);
  });
  // setModel creates the selection model, so this connection has to come after it; setting another
  // model later would leave it tied to the old selection.
  QObject::connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { outlineSelectionChanged(); });
  content->addWidget(outline_, 1);
  layout->addLayout(content, 1);

  pathLine_ = new ElidedLabel(Qt::ElideLeft, this);
  pathLine_->setObjectName("pickerPath");
  pathLine_->setAccessibleName(qs(texts::pickerPath()));
  pathLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont small = pathLine_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  pathLine_->setFont(small);
  makeSecondary(pathLine_);
  layout->addWidget(pathLine_);

  problem_ = new QLabel(this);
  problem_->setObjectName("pickerProblem");
  // Plain text keeps a message holding characters such as < from being read as markup.
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setFont(small);
  problem_->setStyleSheet("color: #c75300;");
  problem_->hide();
  layout->addWidget(problem_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  newFolder_ = new QPushButton(qs(texts::pickerNewFolder()), this);
  newFolder_->setObjectName("pickerNewFolder");
  // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
  // Return. With this off on all three, Return stays with the accept button.
  newFolder_->setAutoDefault(false);
  QObject::connect(newFolder_, &QPushButton::clicked, this, [this] { controller_->newFolder(); });
  buttons->addWidget(newFolder_);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(qs(texts::commonCancel()), this);
  cancel->setObjectName("pickerCancel");
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancelClicked(); });
  buttons->addWidget(cancel);
  accept_ = new QPushButton(qs(controller_->actionTitle()), this);
  accept_->setObjectName("pickerAccept");
  accept_->setAutoDefault(false);
  accept_->setDefault(true);
  QObject::connect(accept_, &QPushButton::clicked, this, [this] { controller_->acceptSelected(); });
  buttons->addWidget(accept_);
  layout->addLayout(buttons);

  resize(720, 480);
  setMinimumSize(560, 360);
  // From here the controller may call the view, and those calls touch the outline, labels and
  // buttons, so all of them must exist by now. The refresh then fills in the first state.
  controller_->setView(this);
  refresh();
}

// The controller is told first, so it cannot call a view being torn down. The member controller_
// is released before the QDialog base deletes the child widgets, so if this were its last owner,
// an outline still attached would be left with a destroyed model.
FolderPickerDialog::~FolderPickerDialog() {
  controller_->setView(nullptr);
  // The outline lets go of the tree before the controller may.
  outline_->setModel(nullptr);
}

FolderPickerDialog* FolderPickerDialog::present(std::shared_ptr<FolderPickerController> controller,
                                                QWidget* parent) {
  // The returned pointer is good only until the dialog closes, as closing deletes it.
  auto* dialog = new FolderPickerDialog(std::move(controller), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  openSheet(dialog);
  return dialog;
}

void FolderPickerDialog::fillPlaces() {
  for (const PlaceRow& row : controller_->placeRows()) {
    auto* item = new QListWidgetItem(places_);
    if (const auto* header = std::get_if<PlaceRow::Header>(&row.value)) {
      item->setText(qs(header->title));
      // Without flags a header can be neither selected nor reached as a choice, though it still
      // takes up a row number.
      item->setFlags(Qt::NoItemFlags);
      QFont font = places_->font();
      font.setBold(true);
      font.setPointSizeF(font.pointSizeF() * 0.85);
      item->setFont(font);
      item->setForeground(places_->palette().color(QPalette::PlaceholderText));
      continue;
    }
    const auto& place = std::get<PickerPlace>(row.value);
    item->setText(qs(place.title));
    item->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    // The place's tip comes first, then its detail, and an empty text when it has neither.
    std::string tip = place.tip.value_or(place.detail.value_or(""));
    item->setToolTip(plainToolTip(tip));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // A height of 0 or less leaves the row at its natural size.
    if (place.height > 0) item->setSizeHint(QSize(0, place.height));
  }
}

void FolderPickerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again gets another show event; the controller is to hear of the
  // first alone.
  if (appeared_) return;
  appeared_ = true;
  // Once on screen: the root opens and the start folder is revealed.
  QPointer<FolderPickerDialog> self(this);
  // The call runs later, when the dialog may already be deleted, so it holds a QPointer and not a
  // bare this.
  postToMain([self] {
    if (self) self->controller_->appeared();
  });
}

void FolderPickerDialog::keyPressEvent(QKeyEvent* event) {
  // The controller sees the key before QDialog does. A key it takes stops here, so QDialog's own
  // handling of Escape and Return applies only to keys it declines.
  if (controller_->keyPressed(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog brings both Escape and the close button here. As the base is not called, the dialog
// stays open until dismiss() ends it through done(), which does not pass through reject() again.
void FolderPickerDialog::reject() { controller_->cancelClicked(); }

void FolderPickerDialog::outlineSelectionChanged() {
  const QModelIndexList chosen = outline_->selectionModel()->selectedRows();
  // Single selection leaves at most one row; no row is passed on as a null node.
  controller_->selectionChanged(chosen.isEmpty() ? nullptr : PickerTreeModel::nodeAt(chosen.front()));
}

// Expanding emits expanded, so the controller gets nodeExpanded back even for a change it asked
// for. A node without a valid index or one already open causes no call.
void FolderPickerDialog::expandNode(const PickerNode& node) {
  const QModelIndex index = controller_->tree().indexOf(node);
  if (index.isValid() && !outline_->isExpanded(index)) outline_->expand(index);
}

void FolderPickerDialog::collapseNode(const PickerNode& node) {
  const QModelIndex index = controller_->tree().indexOf(node);
  if (index.isValid() && outline_->isExpanded(index)) outline_->collapse(index);
}

// A new selection reaches the controller through selectionChanged before this method returns. When
// the node is already the one selected row, the selection is left alone and no such call follows,
// but the row is still scrolled into view.
void FolderPickerDialog::selectNode(const PickerNode& node) {
  const QModelIndex index = controller_->tree().indexOf(node);
  if (!index.isValid()) return;
  QItemSelectionModel* selection = outline_->selectionModel();
  const QModelIndexList chosen = selection->selectedRows();
  if (chosen.size() != 1 || chosen.front() != index) {
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  outline_->scrollTo(index);
}

void FolderPickerDialog::focusOutline() { outline_->setFocus(); }

// Everything is read afresh from the controller, so a call too many does no harm. Without a
// problem the label is emptied and hidden, and gives its room back to the outline.
void FolderPickerDialog::refresh() {
  pathLine_->setWholeText(qs(controller_->pathText()));
  const bool problem = controller_->problem().has_value();
  problem_->setText(problem ? qs(*controller_->problem()) : QString());
  problem_->setVisible(problem);
  accept_->setEnabled(controller_->acceptEnabled());
  newFolder_->setEnabled(controller_->newFolderEnabled());
}

// A sheet closed lives on until the event loop deletes it.
bool FolderPickerDialog::presenting() const {
  return (goTo_ && goTo_->isVisible()) || (alert_ && alert_->isVisible());
}

void FolderPickerDialog::presentGoTo(std::shared_ptr<GoToFolderModel> sheet) {
  goTo_ = GoToFolderSheet::present(std::move(sheet), this);
}

void FolderPickerDialog::dismissPresented() {
  // done() is used because the sheet's reject() only tells its model of a cancel and would leave
  // it open. The pointers turn null by themselves once a closed sheet is deleted.
  if (goTo_) goTo_->done(QDialog::Rejected);
  if (alert_) alert_->done(QDialog::Rejected);
}

void FolderPickerDialog::askAlert(const AlertSpec& alert, std::function<void(const AlertOutcome&)> answer) {
  alert_ = AlertDialog::runForOutcome(alert, this, std::move(answer));
}

}  // namespace tessaly::app
