/*
 * Shows the saved connections in a searchable list beside a welcome column, and turns clicks,
 * keys, drops and commands into calls on one model. Handlers change the model or the services,
 * whose observers run refresh(), and refresh() brings the widgets in line with what they now hold.
 * The connection id ties the parts together: list items carry it under Qt::UserRole, row widgets
 * in a property, and the cache of drawn rows and the hovered row are keyed by it. While refresh()
 * works a flag is up, so that the current row it sets is not reported back to the model as the
 * user's choice.
 */
#include "windows/connections/connections_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "models/common/launch.h"
#include "models/common/bundle.h"
#include "models/bridge/texts.h"
#include "windows/common/alert_dialog.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/import_sheet.h"
#include "models/folders/server_items.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"
#include "windows/connections/tag_view.h"
#include "windows/common/window_frame.h"

namespace tessaly::app {
namespace {

constexpr int WELCOME_ICON_SIDE = 128;
// Serves both as the side of the drawn pencil and as the button's icon size; the two must agree or
// the picture is scaled.
constexpr int EDIT_ICON_SIDE = 16;

// What the model asks of its window, through a handle it holds weakly.
class WindowHost : public ConnectionsWindowHost {
 public:
  WindowHost(QWidget* window, std::shared_ptr<AppServices> services)
      : window_(window), services_(std::move(services)) {}
  void runAlert(AlertSpec alert, std::function<void(int)> answer) override {
    AlertDialog::runAsSheet(alert, window_, std::move(answer));
  }
  void presentEditor(ConnectionRecord record,
                     std::function<void(const ConnectionRecord&)> onSaved) override {
    ConnectionEditSheet::present(record, services_, window_, std::move(onSaved));
  }
  void copyText(const std::string& text) override { QApplication::clipboard()->setText(qs(text)); }
  void presentImport(std::shared_ptr<ImportModel> model) override { ImportSheet::present(model, window_); }

 private:
  // Not owned. The window makes this host and keeps it in host_, and the model's handle does not
  // prolong its life, so the pointer holds for as long as the host is used from this window.
  QWidget* window_;
  std::shared_ptr<AppServices> services_;
};

// The list says where its keys are only while it has them: Qt's list tells
// a screen reader of each new current row, in a window closed or behind
// another too, as the list follows the connections.
class ConnectionsList : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // Without focus the call steps over the list's own version, which is the one that tells the
  // screen reader, and goes to the item view beneath it. The item view's upkeep for a new current
  // row therefore runs in both cases, and the list's signals, which come from the selection model,
  // are not affected.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    if (hasFocus()) QListWidget::currentChanged(current, previous);
    else QAbstractItemView::currentChanged(current, previous);
  }
};

}  // namespace

// The later initialisers read the member services_, because the parameter of nearly the same name
// has been moved from by then. That needs services_ to be declared ahead of model_ and host_ in
// the class.
ConnectionsWindow::ConnectionsWindow(std::shared_ptr<AppServices> services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)),
      model_(std::make_shared<ConnectionsModel>(services_)),
      host_(std::make_shared<WindowHost>(this, services_)) {
  model_->window = host_;
  setObjectName("connectionsWindow");
  setWindowTitle(qs(texts::connectionsTitle()));
  resize(760, 440 + 60);
  setMinimumSize(660, 340);
  keepFrame(this, "connections");

  auto* toolbar = addToolBar(qs(texts::connectionsTitle()));
  toolbar->setMovable(false);
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  auto* add = new QToolButton(toolbar);
  add->setText("+");
  setPlainToolTip(add, texts::menuFileNewConnection());
  add->setAccessibleName(qs(texts::connectionsAdd()));
  connect(add, &QToolButton::clicked, this, [this] { model_->newConnection(); });
  toolbar->addWidget(add);
  search_ = new QLineEdit(toolbar);
  search_->setObjectName("search");
  search_->setPlaceholderText(qs(texts::connectionsSearch()));
  search_->setAccessibleName(qs(texts::connectionsSearch()));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(220);
  // The filter sees a key before the field does, which is how eventFilter() can take Return and
  // Down away from it.
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The filter is set first, so that the selection is then settled for the new search text and
    // not for the one before the keystroke.
    model_->setFilter(text.toStdString());
    model_->ensureSelection();
  });
  toolbar->addWidget(search_);

  auto* content = new QWidget(this);
  auto* panes = new QHBoxLayout(content);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  panes->addWidget(welcomeColumn());
  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::VLine);
  panes->addWidget(divider);

  sides_ = new QStackedWidget(content);
  auto* empty = new QWidget(sides_);
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->addStretch(1);
  QLabel* noneTitle = plainLabel(texts::connectionNoneTitle(), empty);
  QFont big = noneTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  noneTitle->setFont(big);
  noneTitle->setAlignment(Qt::AlignCenter);
  QLabel* noneText = secondaryLabel(texts::connectionNoneText(), empty);
  noneText->setWordWrap(true);
  noneText->setAlignment(Qt::AlignCenter);
  // A wrapping label is as tall as its text at its width, never cut.
  noneText->setFixedWidth(340);
  noneText->setMinimumHeight(noneText->heightForWidth(340));
  emptyLayout->addWidget(noneTitle);
  emptyLayout->addWidget(noneText, 0, Qt::AlignHCenter);
  emptyLayout->addStretch(1);
  // Has to be added before the list side: refresh() picks the pages by number, 0 for this one and
  // 1 for the list.
  sides_->addWidget(empty);

  auto* listSide = new QWidget(sides_);
  auto* listLayout = new QVBoxLayout(listSide);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  list_ = new ConnectionsList(listSide);
  list_->setAccessibleName(qs(texts::connectionsTitle()));
  list_->setObjectName("connections");
  list_->setAlternatingRowColors(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->installEventFilter(this);
  connect(list_, &QListWidget::customContextMenuRequested, this, &ConnectionsWindow::contextMenu);
  // Runs during refresh() too, as it only recolours and shows or hides parts of the rows that are
  // there.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { markSelectedRow(); });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // When refresh() removes the current row, Qt makes a neighbour current. Without the flag that
    // neighbour would be written to the model as the selection. A null item means that no row is
    // current, and the model keeps what it has.
    if (refreshing_ || !item) return;
    model_->setSelection(item->data(Qt::UserRole).toString().toStdString());
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    model_->open(item->data(Qt::UserRole).toString().toStdString(), OpenPlacement::front);
  });
  listLayout->addWidget(list_, 1);
  // A child of the list that no layout holds, so that it lies over the empty rows; refresh() gives
  // it its text and its geometry.
  filterNone_ = secondaryLabel("", list_);
  filterNone_->setAlignment(Qt::AlignCenter);
  filterNone_->setWordWrap(true);
  auto* rule = new QFrame(listSide);
  rule->setFrameShape(QFrame::HLine);
  listLayout->addWidget(rule);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(20, 12, 20, 12);
  forTab_ = secondaryLabel(texts::connectionsForTab(), listSide);
  footer->addWidget(forTab_);
  footer->addStretch(1);
  connect_ = new QPushButton(qs(texts::commonConnect()), listSide);
  // No id is passed here; refresh() enables the button only while the model has a selected
  // connection.
  connect(connect_, &QPushButton::clicked, this, [this] { model_->open(std::nullopt, OpenPlacement::front); });
  footer->addWidget(connect_);
  listLayout->addLayout(footer);
  sides_->addWidget(listSide);
  panes->addWidget(sides_, 1);
  setCentralWidget(content);

  for (Observers* observers : {&model_->changed(), &services_->revision().observers(),
                               &services_->openConnections().observers()}) {
    // Three sources lead to the same redraw: the model, the services' revision (raised in
    // changeEvent()) and the set of open connections, which decides the open marks. Each token is
    // stored with the Observers that gave it, since the destructor needs the pair to unsubscribe.
    observing_.emplace_back(observers, observers->observe([this] { refresh(); }));
  }
  // Each request for the list's focus (Down in the search field) gives it
  // the focus, with a connection selected; the count it starts at asks
  // for nothing.
  focusRequestsSeen_ = model_->focusListRequests();
  observing_.emplace_back(&model_->changed(), model_->changed().observe([this] {
    if (model_->focusListRequests() == focusRequestsSeen_) return;
    // Stored before focusList() runs, because that call may change the model and bring the
    // observer back in here. Say the count goes from 0 to 1: the first pass stores 1 and moves the
    // focus, and a nested pass finds 1 equal to 1 and returns.
    focusRequestsSeen_ = model_->focusListRequests();
    focusList();
  }));
  // Project files of the older version dropped anywhere on the window.
  setAcceptDrops(true);
  // The observers are already in place, so a selection that ensureSelection() makes on the next
  // line is drawn by another refresh().
  refresh();
  model_->ensureSelection();
}

ConnectionsWindow::~ConnectionsWindow() {
  // The callbacks capture this, while the services are shared and can outlive the window, so a
  // callback left behind would run on a destroyed object. In the destructor's body model_ and
  // services_ are still held, which keeps the stored Observers pointers good.
  for (auto [observers, token] : observing_) observers->forget(token);
}

// Besides building the column this sets newConnection_ and importLink_, which refresh() uses
// without a null test. The constructor must therefore call it before its first refresh().
QWidget* ConnectionsWindow::welcomeColumn() {
  auto* column = new QWidget(this);
  column->setFixedWidth(230);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(6);
  layout->addStretch(1);
  auto* icon = new QLabel(column);
  icon->setObjectName("welcomePicture");
  icon->setPixmap(appIconPicture(WELCOME_ICON_SIDE, column));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  QLabel* name = plainLabel(appDisplayName(), column);
  QFont font = name->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.5);
  name->setFont(font);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  QLabel* version = secondaryLabel(texts::connectionsVersion(appVersion()), column);
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);
  layout->addSpacing(12);
  newConnection_ = new QPushButton(qs(texts::connectionNoneNew()), column);
  newConnection_->setObjectName("newConnection");
  connect(newConnection_, &QPushButton::clicked, this, [this] { model_->newConnection(); });
  layout->addWidget(newConnection_);
  // Shown once a scan found the older version's servers.
  importLink_ = linkButton(texts::importMenu(), column);
  importLink_->setObjectName("importLink");
  importLink_->setVisible(false);
  connect(importLink_, &QPushButton::clicked, this,
          [this] { model_->offerImport(std::nullopt, ImportModel::Mode::asked); });
  layout->addWidget(importLink_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  auto* links = new QHBoxLayout;
  // The link needs both the address and a host to show as its title; lacking either, the bottom
  // row holds just the More button. The click handler copies the address, as the optional is gone
  // once this block ends.
  if (auto site = fillAddress("TYSiteURL")) {
    if (auto host = siteDisplayHost()) {
      auto* link = new QPushButton(plainMenuText(*host), column);
      link->setFlat(true);
      setPlainToolTip(link, *site);
      connect(link, &QPushButton::clicked, this, [url = *site] { openOnDesktop(QUrl(qs(url))); });
      links->addWidget(link);
    }
  }
  auto* more = new QToolButton(column);
  more->setText("…");
  setPlainToolTip(more, texts::commonMore());
  more->setAccessibleName(qs(texts::commonMore()));
  more->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more);
  keepMnemonics(menu);
  // Sent along the chain of commands, which the delegate answers.
  const std::pair<Command, std::string> items[] = {
      {Command::showSettings, texts::menu::menuAppSettings()},
      {Command::showManual, texts::menu::menuHelpManual()},
      {Command::contact, texts::menu::menuHelpContact()},
      {Command::showAbout, texts::menu::menuAppAbout(appDisplayName())}};
  for (const auto& [command, title] : items) {
    if (command == Command::showAbout) menu->addSeparator();
    QAction* item = menu->addAction(qs(title));
    // The command is copied under its own name because C++17 does not let a lambda capture a
    // structured binding directly. The loop's variables are also gone by the time an item is
    // chosen.
    connect(item, &QAction::triggered, this, [this, command = command] {
      if (sendCommand) sendCommand(command);
    });
    // Validated as the menu bar's items are, by whoever answers them.
    connect(menu, &QMenu::aboutToShow, item, [this, item, command = command] {
      // Asked anew at every opening of the menu, so the state is that of the moment. With no
      // commandState set the item is disabled, which matches the handler above doing nothing
      // without sendCommand.
      item->setEnabled(commandState && commandState(command).enabled);
    });
  }
  more->setMenu(menu);
  links->addWidget(more);
  layout->addLayout(links);
  return column;
}

// Gives an empty string for a connection that was never used, and refresh() relies on that to
// choose the "never opened" words. The text is relative to the present moment, so the same record
// can give another text later.
std::string ConnectionsWindow::lastOpened(const ConnectionRecord& record) {
  if (!record.lastUsed) return {};
  // The cast drops fractions of a second, so 1.9 seconds count as 1.
  const QDateTime used = QDateTime::fromSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::seconds>(record.lastUsed->time_since_epoch()).count());
  return lastOpenedText(used, QDateTime::currentDateTime(), QLocale());
}

// Builds a row as a snapshot of the record, with no updating afterwards: when something it shows
// changes, refresh() builds a new one in its place. The list item is not touched here; the caller
// sets its size and attaches the widget.
QWidget* ConnectionsWindow::row(const ConnectionRecord& record, bool isOpen, const std::string& when) {
  auto* row = new QWidget(list_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(12);
  auto* icon = new QLabel(row);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(24, 24));
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  // Long names and addresses lose their middle, never push the row's time
  // and edit button out of sight.
  auto* name = new ElidedLabel(record.name, Qt::ElideMiddle, row);
  name->setObjectName("name");
  top->addWidget(name);
  top->addWidget(new TagView(record.tag, true, row));
  top->addStretch(1);
  texts->addLayout(top);
  auto* address = new ElidedLabel(services_->connections().address(record), Qt::ElideMiddle, row);
  makeSecondary(address);
  address->setObjectName("address");
  texts->addWidget(address);
  layout->addLayout(texts, 1);
  QLabel* subtitle;
  // The order of the tests decides which text wins. An open connection shows the open mark even if
  // it has no last use, and the time appears only for one that is closed and has been used.
  if (isOpen) {
    subtitle = plainLabel(texts::connectionsWindowOpenShort(), row);
    subtitle->setObjectName("openMark");
    setPlainToolTip(subtitle, texts::connectionsWindowOpen());
    subtitle->setAccessibleName(qs(texts::connectionsWindowOpen()));
  } else if (!record.lastUsed) {
    subtitle = secondaryLabel("\u2014", row);
    subtitle->setAccessibleName(qs(texts::connectionsNeverOpened()));
  } else {
    subtitle = secondaryLabel(when, row);
    subtitle->setAccessibleName(qs(texts::connectionsLastOpened(when)));
  }
  layout->addWidget(subtitle);
  auto* edit = new QToolButton(row);
  // refresh() and showEditButtons() find the pencil by this name, as markSelectedRow() finds the
  // open mark by its own; a renamed one would be passed over silently.
  edit->setObjectName("editConnection");
  edit->setIcon(QIcon(symbol("pencil", palette().color(QPalette::ButtonText), EDIT_ICON_SIDE, row)));
  edit->setIconSize(QSize(EDIT_ICON_SIDE, EDIT_ICON_SIDE));
  edit->setAutoRaise(true);
  // Shown on the row under the pointer and on the selected one; hidden
  // elsewhere, it keeps its place, so that the row does not move.
  QSizePolicy keeps = edit->sizePolicy();
  keeps.setRetainSizeWhenHidden(true);
  edit->setSizePolicy(keeps);
  edit->setVisible(false);
  setPlainToolTip(edit, texts::connectionsEdit());
  edit->setAccessibleName(qs(texts::connectionsEdit()));
  // The id is copied because record refers into a list local to refresh(), which is gone when the
  // button is clicked.
  connect(edit, &QToolButton::clicked, this, [this, id = record.id] { model_->edit(id); });
  layout->addWidget(edit);
  setPlainToolTip(row, record.host);
  // Read back by eventFilter() to learn which row the pointer entered or left. The search field
  // and the list, watched by the same filter, do not get this property here, so their enter and
  // leave events are passed by.
  row->setProperty("connectionId", qs(record.id));
  row->installEventFilter(this);
  return row;
}

void ConnectionsWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  focusList();
  if (legacyChecked_) return;
  // Set before the call, so that the check is made once per window even if another show event
  // arrives while it runs.
  legacyChecked_ = true;
  model_->checkLegacy();
}

void ConnectionsWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Server rows offer their files too, fetched once read: none are wanted.
  if (readServerItems(*event->mimeData())) return event->ignore();
  // Any address is enough to let the drag in; dropEvent() sorts out which of them are local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ConnectionsWindow::dropEvent(QDropEvent* event) {
  if (readServerItems(*event->mimeData())) return event->ignore();
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  }
  // Addresses that are not local files have been left out: a drop of one file and one web address
  // hands over a single path. With no local file the list is empty, and the model's answer still
  // decides whether the drop is accepted.
  if (model_->importFiles(files)) event->acceptProposedAction();
  else event->ignore();
}

// Works in a fixed order: drop the rows no longer listed, put the remaining and new ones in place,
// redraw those that differ, then set the current row, the notes, the buttons and the tab order.
// Running it with nothing changed keeps the row widgets, so several observers may call it for one
// event at little cost.
void ConnectionsWindow::refresh() {
  refreshing_ = true;
  importLink_->setVisible(model_->legacyFound());
  // True only when there are no connections at all. With five saved and a filter that matches none
  // this is false: the list page stays, shown is empty, and the filter's message appears over it.
  const bool none = model_->hasNoConnections();
  sides_->setCurrentIndex(none ? 0 : 1);
  // Gets the opposite value of connect_ further down, so one of the two is marked as default after
  // a refresh; keyPressEvent() looks for that mark.
  newConnection_->setDefault(none);
  // The rows change in place: a row whose connection stays keeps its item,
  // so that a click that selects it (which refreshes the list) and the
  // second click of a double click meet the same row.
  const auto shown = model_->list();
  const auto& open = services_->openConnections().get();
  std::map<std::string, QListWidgetItem*> items;
  // Goes from the last row to the first, because taking a row shifts those after it. If row 2 of 0
  // to 3 goes, the old row 3 becomes 2, but it has been looked at already.
  for (int index = list_->count() - 1; index >= 0; --index) {
    QListWidgetItem* item = list_->item(index);
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    const bool listed = std::any_of(shown.begin(), shown.end(), [&](const auto& record) { return record.id == id; });
    if (listed) {
      items[id] = item;
    } else {
      // Forgotten along with its row, so that a connection that returns, as when the filter is
      // cleared, is drawn afresh.
      rowsDrawn_.erase(id);
      // takeItem() hands the item to the caller, who has to delete it.
      delete list_->takeItem(index);
    }
  }
  // After each step the rows from 0 to index stand as in shown. With rows A, B, C and the wanted
  // order C, A, B, the first step takes C from row 2 to row 0, which leaves A and B at 1 and 2,
  // and neither has to move.
  for (int index = 0; index < int(shown.size()); ++index) {
    const ConnectionRecord& record = shown[std::size_t(index)];
    QListWidgetItem* item = items.count(record.id) ? items[record.id] : nullptr;
    if (!item) {
      item = new QListWidgetItem;
      item->setData(Qt::UserRole, qs(record.id));
      list_->insertItem(index, item);
    } else if (list_->row(item) != index) {
      // Moved: its widget goes with the old place.
      list_->takeItem(list_->row(item));
      list_->insertItem(index, item);
    }
    // Holds what the row's look depends on, and is compared with the last one drawn. The time text
    // is part of it, so a row is redrawn when only its wording has aged.
    const DrawnRow drawn{record, open.count(record.id) > 0, lastOpened(record)};
    // The row is drawn by its widget; a screen reader says the item's name,
    // then its address and whether its window is open, as the row shows.
    const std::string state = drawn.open           ? texts::connectionsWindowOpenShort()
                              : drawn.when.empty() ? texts::connectionsNeverOpened()
                                                   : texts::connectionsLastOpened(drawn.when);
    item->setData(Qt::AccessibleTextRole, qs(record.name));
    item->setData(Qt::AccessibleDescriptionRole,
                  qs(services_->connections().address(record) + texts::serverVoiceSeparator() + state));
    auto known = rowsDrawn_.find(record.id);
    // The first test catches new items and also moved ones, whose cached state may still be equal
    // although their widget is gone. The others catch a row with no cached state and one whose
    // record, open state or time text has changed.
    if (!list_->itemWidget(item) || known == rowsDrawn_.end() || !(known->second == drawn)) {
      QWidget* widget = row(record, drawn.open, drawn.when);
      // Rows are as wide as the list, whatever their texts: no sideways scrolling.
      item->setSizeHint(QSize(0, widget->sizeHint().height()));
      // The list takes ownership of the widget and disposes of the one it replaces.
      list_->setItemWidget(item, widget);
      rowsDrawn_[record.id] = drawn;
    }
    // The model's selection wins over the row that Qt made current while others were removed. The
    // comparison avoids setting a row that is current already.
    if (model_->selection() == record.id && list_->currentItem() != item) list_->setCurrentItem(item);
  }
  const bool selectionListed = std::any_of(shown.begin(), shown.end(),
                                           [&](const auto& record) { return model_->selection() == record.id; });
  // The selected connection may be filtered out, and Qt may have made its neighbour current. That
  // row must not look chosen when the model has not selected it.
  if (!selectionListed && list_->currentItem()) list_->setCurrentItem(nullptr);
  // The pointer's row is remembered by its connection, as long as it is listed.
  if (hovered_ && std::none_of(shown.begin(), shown.end(), [&](const auto& record) { return record.id == *hovered_; })) {
    // A row deleted under the pointer may send no leave event, so eventFilter() cannot be counted
    // on to clear this.
    hovered_.reset();
  }
  filterNone_->setVisible(shown.empty() && !none);
  if (shown.empty()) {
    filterNone_->setText(qs(texts::connectionsFilterNone(model_->filter())));
    // Inset by 20 on each side: in a list of 430 by 300 the label gets 390 by 260.
    filterNone_->setGeometry(list_->rect().adjusted(20, 20, -20, -20));
  }
  // A connection with a window of its own is not opened again in a tab:
  // its window comes to the front, and the note says so.
  const std::optional<std::string> chosen = model_->selection();
  const bool chosenOpen = chosen && open.count(*chosen) > 0;
  forTab_->setText(qs(chosenOpen ? texts::connectionsForTabOpen() : texts::connectionsForTab()));
  forTab_->setVisible(model_->opensInTab());
  connect_->setEnabled(model_->selectedConnection().has_value());
  connect_->setDefault(!none);
  // The keys go as the window reads: from the list to the pencil of its
  // chosen row, the one shown, then down to Connect.
  QWidget* before = list_;
  // With three rows the order becomes list, pencil 0, pencil 1, pencil 2, Connect. Tab skips
  // hidden widgets, so only pencils on show are stopped at. It is set again at each refresh
  // because rows may have been moved or replaced.
  for (int index = 0; index < list_->count(); ++index) {
    QWidget* row = list_->itemWidget(list_->item(index));
    if (auto* edit = row ? row->findChild<QToolButton*>("editConnection") : nullptr) {
      QWidget::setTabOrder(before, edit);
      before = edit;
    }
  }
  QWidget::setTabOrder(before, connect_);
  refreshing_ = false;
  // Comes last because new rows arrive with the pencil hidden and the open mark without its
  // colour.
  markSelectedRow();
}

// Used when the window is shown and when the model asks for the list's focus. The selection is
// settled first, so that the arrow keys and Return have a row to start from.
void ConnectionsWindow::focusList() {
  model_->ensureSelection();
  // With no connection the list is not there: the keys go to the new
  // connection button, the default one then.
  if (model_->hasNoConnections()) newConnection_->setFocus(Qt::OtherFocusReason);
  else list_->setFocus(Qt::OtherFocusReason);
}

void ConnectionsWindow::showEditButtons() {
  for (int index = 0; index < list_->count(); ++index) {
    QListWidgetItem* item = list_->item(index);
    QWidget* widget = list_->itemWidget(item);
    if (!widget) continue;
    if (auto* edit = widget->findChild<QToolButton*>("editConnection")) {
      const std::string id = item->data(Qt::UserRole).toString().toStdString();
      // hovered_ is optional and compares unequal to any id while it is empty. Two pencils can
      // show at once, one on the selected row and one on the row under the pointer.
      edit->setVisible(item->isSelected() || hovered_ == id);
    }
  }
}

void ConnectionsWindow::markSelectedRow() {
  // The open mark is drawn in the accent colour, which a selected row's
  // background takes: there it turns to the selection's text colour.
  for (int index = 0; index < list_->count(); ++index) {
    QListWidgetItem* item = list_->item(index);
    QWidget* widget = list_->itemWidget(item);
    // An item has no widget between its insertion or move and setItemWidget() in refresh().
    if (!widget) continue;
    if (auto* mark = widget->findChild<QLabel*>("openMark")) {
      mark->setStyleSheet(item->isSelected() ? "color: palette(highlighted-text);" : "color: palette(highlight);");
    }
  }
  showEditButtons();
}

void ConnectionsWindow::contextMenu(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  if (!item) return;  // the list's empty part has no menu
  // The menu's actions hold the id and not the item, because refresh() can run while the menu is
  // open and may delete the item.
  const std::string id = item->data(Qt::UserRole).toString().toStdString();
  QMenu menu(this);
  keepMnemonics(&menu);
  auto add = [&](const std::string& title, std::function<void()> act) {
    connect(menu.addAction(qs(title)), &QAction::triggered, this, std::move(act));
  };
  add(texts::menu::connectionsOpen(), [this, id] {
    services_->open(id, model_->opensInTab() ? OpenPlacement::newTab : OpenPlacement::front);
  });
  add(texts::menu::connectionsOpenInNewTab(), [this, id] { services_->open(id, OpenPlacement::newTab); });
  menu.addSeparator();
  add(texts::menu::connectionsEdit(), [this, id] { model_->edit(id); });
  add(texts::menu::connectionsDuplicate(), [this, id] { model_->duplicate(id); });
  add(texts::menu::connectionsCopyAddress(), [this, id] { model_->copyAddress(id); });
  menu.addSeparator();
  add(texts::menu::connectionsRemove(), [this, id] { model_->confirmDelete(id); });
  // The position arrives in the coordinates of the list's viewport, so it is mapped from there and
  // not from the list. exec() returns once the menu is closed, which is why the menu can live on
  // the stack.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

// Answers for the same commands that perform() carries out, so a new one has to be added to both.
// An empty result says that the command is not this window's, unlike a state that is disabled.
std::optional<CommandState> ConnectionsWindow::validate(Command command) {
  const bool selected = model_->selectedConnection().has_value();
  switch (command) {
    // In this window the command makes a new connection, so the menu item takes that title.
    case Command::newWindow: return CommandState{true, texts::menu::menuFileNewConnection()};
    case Command::focusSearch:
    case Command::closeWindow:
    case Command::minimize:
    case Command::zoom: return CommandState{true};
    case Command::deleteItems: {
      // Delete in the search field edits the text.
      bool inText = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
      return CommandState{selected && !inText, texts::menu::menuFileDelete()};
    }
    case Command::openItems:
    case Command::newTab:
    case Command::getInfo:
    case Command::duplicateItems:
    case Command::copy: return CommandState{selected};
    default: return std::nullopt;
  }
}

void ConnectionsWindow::perform(Command command) {
  // May be empty, since eventFilter() calls perform() without asking validate(). The cases that
  // need a plain id test it first; the rest hand the optional on to the model.
  auto selection = model_->selection();
  switch (command) {
    case Command::newWindow: model_->newConnection(); break;
    case Command::openItems:
      model_->open(selection, model_->opensInTab() ? OpenPlacement::newTab : OpenPlacement::front);
      break;
    case Command::newTab:
      if (selection) services_->open(*selection, OpenPlacement::newTab);
      break;
    case Command::getInfo: model_->edit(selection); break;
    case Command::duplicateItems:
      if (selection) model_->duplicate(*selection);
      break;
    case Command::copy: model_->copyAddress(selection); break;
    case Command::deleteItems: model_->confirmDelete(selection); break;
    case Command::focusSearch: search_->setFocus(); break;
    case Command::closeWindow: close(); break;
    case Command::minimize: showMinimized(); break;
    case Command::zoom: isMaximized() ? showNormal() : showMaximized(); break;
    default: break;
  }
}

bool ConnectionsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    const QVariant id = watched->property("connectionId");
    if (id.isValid()) {
      const std::string row = id.toString().toStdString();
      // A leave event clears the hovered row only if it is still the one being left. Going from A
      // to B, if B's enter comes first, A's leave finds B stored and keeps it.
      if (event->type() == QEvent::Enter) hovered_ = row;
      else if (hovered_ == row) hovered_.reset();
      showEditButtons();
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == search_) {
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        perform(Command::openItems);
        return true;  // consumed, whether or not something opened
      }
      if (key->key() == Qt::Key_Down) {
        // Takes the way through the model: its request count rises, the observer from the
        // constructor notices the difference and calls focusList().
        model_->requestListFocus();
        return true;
      }
    }
    if (watched == list_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // Taking the key here also keeps it from climbing to keyPressEvent(), which would press the
      // default button as well.
      perform(Command::openItems);
      return true;
    }
    if (watched == list_ && key->key() == Qt::Key_Delete) {
      model_->confirmDelete(std::nullopt);
      return true;
    }
    // F2 renames, as in the desktop's lists: the editor opens on the name.
    if (watched == list_ && key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
      model_->edit(std::nullopt);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// This event also comes when the window loses the front, hence the test for being active. Raising
// the revision runs refresh() through its observer, which renews the "last opened" texts too.
void ConnectionsWindow::changeEvent(QEvent* event) {
  // Each time it comes to the front the list is read again.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) services_->bumpRevision();
  QMainWindow::changeEvent(event);
}

void ConnectionsWindow::keyPressEvent(QKeyEvent* event) {
  // A main window has no default button of its own: Return that no control
  // took runs the one the window marks as default (the new connection
  // while there is none, else Connect).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton* button : {newConnection_, connect_}) {
      // Connect sits on the list page and so is not visible while the empty page shows. If it is
      // the default but disabled, nothing is clicked and the key goes on to the base class.
      if (button->isDefault() && button->isEnabled() && button->isVisible()) {
        button->click();
        return event->accept();
      }
    }
  }
  QMainWindow::keyPressEvent(event);
}

void ConnectionsWindow::closeEvent(QCloseEvent* event) {
  // Opening in a tab lasts only until the window is closed; after that the note is hidden and Open
  // in the menu uses the front placement again, until the mode is set anew.
  model_->setOpensInTab(false);
  QMainWindow::closeEvent(event);
}

}  // namespace tessaly::app
