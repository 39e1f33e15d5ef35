// The customise dialog of the server toolbar: the items that may stand in
// it on the left, the toolbar's own on the right, in order. Each change
// is kept at once, and every server window's toolbar follows it.
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "models/server/toolbar_model.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/connections/tag_view.h"
#include "windows/server/server_toolbar.h"

namespace tessaly::app {
namespace {

constexpr int ICON_SIDE = 18;
constexpr int LIST_WIDTH = 220;
constexpr int LIST_HEIGHT = 340;

// The tag chip's stand-in in a list: a green dot.
QIcon tagIcon(const QWidget* widget) {
  const qreal ratio = widget->devicePixelRatioF();
  // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 36 by 36 and
  // the drawing below still counts to 18.
  QPixmap dot(QSize(ICON_SIDE, ICON_SIDE) * ratio);
  dot.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so the ground around the dot has to be cleared.
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tintColor(ConnectionTint::green));
  painter.drawEllipse(QRectF(3, 3, ICON_SIDE - 6, ICON_SIDE - 6));
  return QIcon(dot);
}

// Appends a row to the list, which then owns it. The id goes into UserRole, where arrangement()
// reads it back.
QListWidgetItem* listItem(const std::string& id, QListWidget* list) {
  const std::optional<ToolbarItemLook> look = ToolbarModel::look(id);
  auto* item = new QListWidgetItem(list);
  item->setData(Qt::UserRole, QString::fromStdString(id));
  // After the id is stored: an id without a look shows as a blank row but keeps its place when the
  // arrangement is saved.
  if (!look) return item;
  item->setText(qs(look->label));
  item->setToolTip(plainToolTip(look->tip));
  if (id == toolbar::TAG) item->setIcon(tagIcon(list));
  else if (!look->symbol.empty()) {
    item->setIcon(QIcon(symbol(qs(look->symbol), list->palette().color(QPalette::Text), ICON_SIDE, list)));
  }
  return item;
}

// The right-hand list doubles as the working copy. Each edit reads its ids through arrangement(),
// changes that vector and hands it to keep(), which stores it in ToolbarModel and rebuilds the
// list from there. Selection changes and rebuilds both end in enable(), which decides what the
// buttons allow.
class CustomizeDialog : public QDialog {
 public:
  explicit CustomizeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("toolbarCustomize");
    setWindowTitle(qs(texts::serverToolbarCustomizeTitle()));
    auto* grid = new QGridLayout(this);
    // Each list is called by the heading above it.
    allowed_ = list("toolbarAllowed", texts::serverToolbarCustomizeAllowed());
    current_ = list("toolbarCurrent", texts::serverToolbarCustomizeCurrent());
    grid->addWidget(labelOf(allowed_), 0, 0);
    grid->addWidget(labelOf(current_), 0, 2);
    for (const std::string& id : ToolbarModel::allowedItems()) {
      // The flexible space is listed twice for the palette; once is enough here.
      if (!allowed_->findItems(qs(ToolbarModel::look(id)->label), Qt::MatchExactly).isEmpty()) continue;
      listItem(id, allowed_);
    }
    grid->addWidget(allowed_, 1, 0);
    auto* middle = new QVBoxLayout;
    add_ = button(texts::serverToolbarCustomizeAdd(), "toolbarAdd", [this] { addChosen(); });
    remove_ = button(texts::serverToolbarCustomizeRemove(), "toolbarRemove", [this] { removeChosen(); });
    up_ = button(texts::serverToolbarCustomizeUp(), "toolbarUp", [this] { moveChosen(-1); });
    down_ = button(texts::serverToolbarCustomizeDown(), "toolbarDown", [this] { moveChosen(1); });
    middle->addStretch(1);
    for (QPushButton* each : {add_, remove_, up_, down_}) middle->addWidget(each);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(current_, 1, 2);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* defaults = button(texts::serverToolbarCustomizeDefaults(), "toolbarDefaults", [this] {
      ToolbarModel::restoreDefaults();
      refill();
    });
    buttons->addButton(defaults, QDialogButtonBox::ResetRole);
    QPushButton* close = buttons->addButton(qs(texts::commonClose()), QDialogButtonBox::AcceptRole);
    close->setObjectName("toolbarClose");
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 2, 0, 1, 3);
    // Connected once the four buttons exist, because enable() touches all of them.
    QObject::connect(allowed_, &QListWidget::itemSelectionChanged, this, [this] { enable(); });
    QObject::connect(current_, &QListWidget::itemSelectionChanged, this, [this] { enable(); });
    QObject::connect(allowed_, &QListWidget::itemDoubleClicked, this, [this] { addChosen(); });
    QObject::connect(current_, &QListWidget::itemDoubleClicked, this, [this] { removeChosen(); });
    // Last, since it needs both lists and the buttons in place; it also sets their first enabled
    // state.
    refill();
  }

  QListWidget* allowed() const { return allowed_; }
  QListWidget* current() const { return current_; }

 private:
  QListWidget* list(const char* name, const std::string& heading) {
    auto* made = new QListWidget(this);
    made->setObjectName(name);
    made->setAccessibleName(qs(heading));
    made->setIconSize(QSize(ICON_SIDE, ICON_SIDE));
    made->setMinimumSize(LIST_WIDTH, LIST_HEIGHT);
    return made;
  }
  QLabel* labelOf(QListWidget* list) {
    // The heading is taken back from the accessible name, so list() must have set it before.
    QLabel* label = plainLabel(list->accessibleName().toStdString(), this);
    label->setBuddy(list);
    return label;
  }
  template <class F>
  QPushButton* button(const std::string& text, const char* name, F clicked) {
    auto* made = new QPushButton(qs(text), this);
    made->setObjectName(name);
    // Push buttons in a dialog are auto-default otherwise, and Enter could then add or remove an
    // item by surprise.
    made->setAutoDefault(false);
    QObject::connect(made, &QPushButton::clicked, this, clicked);
    return made;
  }

  // Reads the rows as they stand in the list, not what ToolbarModel holds.
  std::vector<std::string> arrangement() const {
    std::vector<std::string> items;
    for (int row = 0; row < current_->count(); ++row) {
      items.push_back(current_->item(row)->data(Qt::UserRole).toString().toStdString());
    }
    return items;
  }
  // Keeps the list as it stands; then shows what was kept, `chosen` selected.
  void keep(std::vector<std::string> items, int chosen) {
    // Stored before the refill, which reads the model; the other way round the list would show the
    // old order.
    ToolbarModel::setArrangement(items);
    refill();
    // `chosen` is a row of the rebuilt list. A value out of range, such as -1 after the last item
    // was removed, leaves nothing selected.
    if (chosen >= 0 && chosen < current_->count()) current_->setCurrentRow(chosen);
  }
  void refill() {
    // Clearing loses the selection, so the buttons are settled again at the end; keep() then
    // selects a row, and its signal settles them once more.
    current_->clear();
    for (const std::string& id : ToolbarModel::arrangement()) listItem(id, current_);
    enable();
  }
  void enable() {
    const std::vector<std::string> items = arrangement();
    QListWidgetItem* offered = allowed_->currentItem();
    const std::string id = offered ? offered->data(Qt::UserRole).toString().toStdString() : std::string();
    // What stands in the toolbar already is not added twice, but a space.
    add_->setEnabled(offered && offered->isSelected() &&
                     (ToolbarModel::isSpace(id) || std::find(items.begin(), items.end(), id) == items.end()));
    const int row = current_->currentRow();
    // A current row can remain without being selected, so both are asked.
    const bool chosen = row >= 0 && current_->currentItem()->isSelected();
    remove_->setEnabled(chosen);
    // With four items, row 0 cannot go up and row 3 cannot go down.
    up_->setEnabled(chosen && row > 0);
    down_->setEnabled(chosen && row + 1 < current_->count());
  }
  void addChosen() {
    // A double click comes here without passing the button, so the button's state serves as the
    // check for both ways. It also vouches for the current item used below.
    if (!add_->isEnabled()) return;
    std::vector<std::string> items = arrangement();
    const int row = current_->currentRow();
    // After the selected row, else at the end: with four items and row 1 selected the new one
    // becomes row 2, with none selected row 4.
    const int at = row >= 0 && current_->currentItem()->isSelected() ? row + 1 : int(items.size());
    items.insert(items.begin() + at, allowed_->currentItem()->data(Qt::UserRole).toString().toStdString());
    keep(std::move(items), at);
  }
  void removeChosen() {
    const int row = current_->currentRow();
    if (row < 0) return;
    std::vector<std::string> items = arrangement();
    items.erase(items.begin() + row);
    // The next item moves up into the selection. Removing row 3 of four selects row 2; removing
    // the only item gives -1.
    keep(std::move(items), std::min(row, int(items.size()) - 1));
  }
  void moveChosen(int by) {
    const int row = current_->currentRow();
    std::vector<std::string> items = arrangement();
    // Double-checks the bounds whatever the buttons show, as the swap indexes the vector directly.
    if (row < 0 || row + by < 0 || row + by >= int(items.size())) return;
    std::swap(items[row], items[row + by]);
    keep(std::move(items), row + by);
  }

  // These are all children of the dialog, which deletes them.
  QListWidget* allowed_;
  QListWidget* current_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* up_;
  QPushButton* down_;
};

}  // namespace

void customizeServerToolbar(QWidget* window) {
  // One at a time on a window, as its sheet.
  // Found by its name: the dialog's class has no meta-object of its own, so
  // a search by class would take any dialog of the window for it.
  if (window && window->findChild<QDialog*>("toolbarCustomize", Qt::FindDirectChildrenOnly)) return;
  auto* dialog = new CustomizeDialog(window);
  // Deleting it on close also frees its name, so the dialog can be opened again on the same
  // window.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  openSheet(dialog);
}

}  // namespace tessaly::app
