#include "windows/desktop/main_menu.h"

#include <QEvent>
#include <algorithm>
#include <set>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QWindow>

#include "models/bridge/texts.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"
#include "windows/server/server_menu_bar.h"

namespace tessaly::app {
namespace {

// The first place of the server commands' items in each menu, hidden until
// the server windows fill them.
constexpr int PLACEHOLDER_TAG = 21584;
// The items of the open windows at the end of the Window menu.
constexpr const char* WINDOW_ITEM_PROPERTY = "windowListItem";
// A window's own action: the command of the table it follows.
constexpr const char* TABLE_COMMAND_PROPERTY = "tableCommand";
enum Place { file, edit, view, go, server, window };

// A focused text field answers the editing commands itself.
class FocusedField : public Responder {
 public:
  std::optional<CommandState> validate(Command command) override {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field) return std::nullopt;
    switch (command) {
      case Command::undo: return CommandState{field->isUndoAvailable()};
      case Command::redo: return CommandState{field->isRedoAvailable()};
      case Command::cut: return CommandState{field->hasSelectedText() && !field->isReadOnly()};
      case Command::copy: return CommandState{field->hasSelectedText()};
      case Command::paste: return CommandState{!field->isReadOnly()};
      case Command::selectAll: return CommandState{true};
      default: return std::nullopt;
    }
  }
  void perform(Command command) override {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field) return;
    switch (command) {
      case Command::undo: field->undo(); break;
      case Command::redo: field->redo(); break;
      case Command::cut: field->cut(); break;
      case Command::copy: field->copy(); break;
      case Command::paste: field->paste(); break;
      case Command::selectAll: field->selectAll(); break;
      default: break;
    }
  }
};

FocusedField focusedField;

// A menu of the bar stands there only while it has an item to show: the
// server windows' menus (Go, Server) join the bar once something fills them.
class ShownWhileFilled : public QObject {
 public:
  explicit ShownWhileFilled(QMenu* menu) : QObject(menu), menu_(menu) {
    menu->installEventFilter(this);
    follow();
  }
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ActionAdded:
      case QEvent::ActionChanged:
      case QEvent::ActionRemoved: QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection); break;
      default: break;
    }
    return false;
  }

 private:
  void follow() {
    bool filled = false;
    for (QAction* item : menu_->actions()) filled = filled || (item->isVisible() && !item->isSeparator());
    menu_->menuAction()->setVisible(filled);
  }
  QMenu* menu_;
};

QAction* placeholder(QMenu* menu, Place place) {
  QAction* action = menu->addAction(QString());
  action->setData(PLACEHOLDER_TAG + int(place));
  action->setVisible(false);
  return action;
}

// The picture of a server beside each recent connection: the theme's, else
// the style's network drive.
QIcon serverIcon() {
  return QIcon::fromTheme("network-server",
                          QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
}

// A window's action takes what its command's entry says now.
void follow(const QAction* entry, QAction* own) {
  own->setText(entry->text());
  own->setEnabled(entry->isEnabled());
  own->setCheckable(entry->isCheckable());
  own->setChecked(entry->isChecked());
}

}  // namespace

MainMenu::MainMenu(std::string appName, Recent recent, Responder* delegate)
    : appName_(std::move(appName)), recent_(std::move(recent)), delegate_(delegate) {
  make(Command::newWindow, texts::menu::menuFileNewWindow(), QKeySequence::New);
  make(Command::newTab, texts::menu::menuFileNewTab(), QKeySequence(Qt::CTRL | Qt::Key_T));
  make(Command::showConnections, texts::menu::menuFileConnections(), QKeySequence(Qt::CTRL | Qt::Key_K));
  make(Command::importFirstVersion, texts::menu::importMenu(), {});
  make(Command::closeWindow, texts::menu::menuFileClose(), QKeySequence(Qt::CTRL | Qt::Key_W));
  make(Command::quit, texts::menu::menuAppQuit(appName_), QKeySequence(Qt::CTRL | Qt::Key_Q));
  make(Command::undo, texts::menu::menuEditUndo(), QKeySequence::Undo);
  make(Command::redo, texts::menu::menuEditRedo(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  make(Command::cut, texts::menu::menuEditCut(), QKeySequence::Cut);
  make(Command::copy, texts::menu::menuEditCopy(), QKeySequence::Copy);
  make(Command::paste, texts::menu::menuEditPaste(), QKeySequence::Paste);
  make(Command::selectAll, texts::menu::menuEditSelectAll(), QKeySequence::SelectAll);
  make(Command::deleteItems, texts::menu::menuFileDelete(), QKeySequence(Qt::Key_Delete));
  make(Command::showSettings, texts::menu::menuAppSettings(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  make(Command::toggleToolbar, texts::menu::menuViewToolbar(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
  make(Command::customizeToolbar, texts::menu::menuViewCustomizeToolbar(), {});
  make(Command::minimize, texts::menu::menuWindowMinimize(), QKeySequence(Qt::CTRL | Qt::Key_M));
  make(Command::zoom, texts::menu::menuWindowZoom(), {});
  make(Command::bringAllToFront, texts::menu::menuWindowBringAllToFront(), {});
  make(Command::showManual, texts::menu::menuHelpManual(), QKeySequence(Qt::Key_F1));
  make(Command::showNews, texts::menu::menuHelpNews(), {});
  make(Command::contact, texts::menu::menuHelpContact(), {});
  make(Command::showAbout, texts::menu::menuAppAbout(appName_), {});
  make(Command::checkForUpdates, texts::menu::menuAppCheckUpdates(), {});
  make(Command::showReleaseNotes, texts::menu::menuHelpWhatsNew(), {});
  // Reached by keys and context menus only.
  make(Command::openItems, texts::menu::connectionsOpen(), {});
  make(Command::getInfo, texts::menu::connectionsEdit(), QKeySequence(Qt::CTRL | Qt::Key_I));
  make(Command::duplicateItems, texts::menu::connectionsDuplicate(), {});
  make(Command::focusSearch, texts::connectionsSearch(), QKeySequence::Find);
  make(Command::editRights, texts::menu::serverMenuRights(), {});
  make(Command::applyRightsInside, texts::menu::inspectorApplyInside(), {});
  make(Command::restoreWebRights, texts::menu::serverMenuWebRights(), {});
  // Keys act on what the items would show: their states follow the focus.
  connect(qApp, &QApplication::focusChanged, this, [this] { validate(nullptr); });
  // The order in which the windows were last in front, the latest last.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [focus](QMainWindow* window) { return focus && window->windowHandle() == focus; });
    if (found == windows_.end()) return;
    std::erase(activations_, *found);
    activations_.push_back(*found);
  });
  // And on what may have changed since, such as an undo step that a
  // command registered when its work ended: a key is matched after this.
  qApp->installEventFilter(this);
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
  // Once for each key: at its first receiver, the focused widget of its
  // window (or the window, with nothing focused), not at each parent after.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::ShortcutOverride && widget) {
    QWidget* focused = widget->window()->focusWidget();
    if (focused ? focused == widget : widget->isWindow()) validate(nullptr);
  }
  return QObject::eventFilter(watched, event);
}

QAction* MainMenu::make(Command command, const std::string& title, const QKeySequence& keys) {
  auto* action = new QAction(qs(title), this);
  titles_[command] = qs(title);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [this, command] {
    performIn(chainOf(QApplication::activeWindow()), command);
  });
  actions_[command] = action;
  return action;
}

QAction* MainMenu::action(Command command, QWidget* window) {
  // A window's actions go with it, installed or not: another window made
  // later at its address starts with none.
  if (!own_.contains(window))
    connect(window, &QObject::destroyed, this, [this, window] { own_.erase(window); });
  QAction*& own = own_[window][command];
  if (own) return own;
  const QAction* entry = actions_.at(command);
  own = new QAction(window);
  own->setShortcuts(entry->shortcuts());
  own->setShortcutContext(Qt::WindowShortcut);
  own->setProperty(TABLE_COMMAND_PROPERTY, int(command));
  follow(entry, own);
  QAction* made = own;
  connect(entry, &QAction::changed, made, [entry, made] { follow(entry, made); });
  connect(made, &QAction::triggered, this, [this, window, command] { performIn(chainOf(window), command); });
  return own;
}

std::vector<Responder*> MainMenu::chainOf(QWidget* window) const {
  std::vector<Responder*> chain{&focusedField};
  auto found = controllers_.find(window);
  if (found != controllers_.end()) chain.push_back(found->second);
  chain.push_back(delegate_);
  return chain;
}

void MainMenu::validate(QMenu* menu) {
  auto chain = chainOf(QApplication::activeWindow());
  std::set<Command> shown;
  if (menu) {
    for (const QAction* item : menu->actions()) {
      const QVariant command = item->property(TABLE_COMMAND_PROPERTY);
      if (command.isValid()) shown.insert(Command(command.toInt()));
    }
  }
  for (auto& [command, action] : actions_) {
    if (menu && !shown.count(command)) continue;
    CommandState state = stateIn(chain, command);
    action->setEnabled(state.enabled);
    if (state.checked) {
      action->setCheckable(true);
      action->setChecked(*state.checked);
    }
    // An item reads its own title unless its answerer says otherwise.
    action->setText(state.title ? qs(*state.title) : titles_.at(command));
  }
  QWidget* window = QApplication::activeWindow();
  if (menu && window) return validateServerItems(window, menu->findChildren<QAction*>());
  // Not by walking the window: this runs while widgets are being destroyed.
  auto found = serverItems_.find(window);
  if (found == serverItems_.end()) return;
  QList<QAction*> items;
  for (const QPointer<QAction>& item : found->second) {
    if (item) items.push_back(item);
  }
  validateServerItems(window, items);
}

void MainMenu::validateServerItems(QWidget* window, const QList<QAction*>& items) {
  const std::vector<Responder*> chain = chainOf(window);
  for (QAction* item : items) {
    const std::optional<Command> command = ServerMenuBar::commandOf(item);
    if (!command) continue;
    const CommandState state = stateIn(chain, *command);
    item->setEnabled(state.enabled);
    if (state.checked) {
      item->setCheckable(true);
      item->setChecked(*state.checked);
    }
    if (state.title) item->setText(qs(*state.title));
  }
}

void MainMenu::fillOpenRecent(QMenu* menu) {
  menu->clear();
  auto connections = recent_ ? recent_() : std::vector<ConnectionRecord>{};
  for (const auto& connection : connections) {
    QAction* item = menu->addAction(serverIcon(), plainMenuText(connection.name));
    item->setToolTip(plainToolTip(connection.host));
    connect(item, &QAction::triggered, this, [this, id = connection.id] {
      if (openRecent) openRecent(id);
    });
  }
  if (connections.empty()) menu->addAction(qs(texts::menu::menuFileOpenRecentNone()))->setEnabled(false);
}

std::vector<QMainWindow*> MainMenu::openWindows() const {
  std::vector<QMainWindow*> open;
  for (QMainWindow* window : windows_) {
    if (window->isVisible()) open.push_back(window);
  }
  return open;
}

void MainMenu::bringAllToFront() {
  // Each raised in the order it was last in front, so that they keep it,
  // and the one in front last. Minimised ones stay where they are.
  std::vector<QMainWindow*> order = openWindows();
  // Never in front yet: first of all.
  const auto rank = [this](QWidget* window) -> std::ptrdiff_t {
    auto at = std::find(activations_.begin(), activations_.end(), window);
    return at == activations_.end() ? -1 : at - activations_.begin();
  };
  std::stable_sort(order.begin(), order.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
  QWidget* front = QApplication::activeWindow();
  for (QMainWindow* window : order) {
    if (window != front && !window->isMinimized()) window->raise();
  }
  if (front && !front->isMinimized()) front->raise();
}

void MainMenu::fillWindowList(QMenu* menu) {
  for (QAction* item : menu->actions()) {
    if (item->property(WINDOW_ITEM_PROPERTY).toBool()) delete item;
  }
  const std::vector<QMainWindow*> open = openWindows();
  if (open.empty()) return;
  menu->addSeparator()->setProperty(WINDOW_ITEM_PROPERTY, true);
  for (QMainWindow* window : open) {
    QAction* item = menu->addAction(plainMenuText(window->windowTitle()));
    item->setProperty(WINDOW_ITEM_PROPERTY, true);
    // Only the one in front carries a mark, as the desktop lists windows.
    const bool front = window == QApplication::activeWindow();
    item->setCheckable(front);
    item->setChecked(front);
    QPointer<QMainWindow> chosen(window);
    connect(item, &QAction::triggered, this, [chosen] {
      if (!chosen) return;
      if (chosen->isMinimized()) chosen->showNormal();
      chosen->raise();
      chosen->activateWindow();
    });
  }
}

void MainMenu::install(QMainWindow* window, Responder* controller, bool serverWindow) {
  controllers_[window] = controller;
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
  connect(window, &QObject::destroyed, this, [this, window] {
    controllers_.erase(window);
    serverItems_.erase(window);
    std::erase(windows_, window);
    std::erase(activations_, window);
  });
  auto own = [this, window](Command command) { return action(command, window); };
  auto* bar = new QMenuBar(window);
  auto menu = [&](const std::string& title) {
    QMenu* m = bar->addMenu(qs(title));
    connect(m, &QMenu::aboutToShow, this, [this, m] { validate(m); });
    keepMnemonics(m);
    return m;
  };
  QMenu* fileMenu = menu(texts::menu::menuFile());
  fileMenu->addAction(own(Command::newWindow));
  fileMenu->addAction(own(Command::newTab));
  fileMenu->addAction(own(Command::showConnections));
  QMenu* recent = fileMenu->addMenu(qs(texts::menu::menuFileOpenRecent()));
  connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillOpenRecent(recent); });
  keepMnemonics(recent);
  fileMenu->addSeparator();
  placeholder(fileMenu, file);
  fileMenu->addSeparator();
  fileMenu->addAction(own(Command::importFirstVersion));
  fileMenu->addSeparator();
  fileMenu->addAction(own(Command::closeWindow));
  fileMenu->addAction(own(Command::quit));

  QMenu* editMenu = menu(texts::menu::menuEdit());
  editMenu->addAction(own(Command::undo));
  editMenu->addAction(own(Command::redo));
  editMenu->addSeparator();
  for (Command c : {Command::cut, Command::copy, Command::paste, Command::selectAll}) editMenu->addAction(own(c));
  // A server window's delete is its own, in its File menu.
  if (!serverWindow) editMenu->addAction(own(Command::deleteItems));
  placeholder(editMenu, edit);
  editMenu->addSeparator();
  editMenu->addAction(own(Command::showSettings));

  QMenu* viewMenu = menu(texts::menu::menuView());
  placeholder(viewMenu, view);
  viewMenu->addSeparator();
  // Only a server window's toolbar can be hidden or arranged; with nothing
  // to show, View stays out of the bar.
  if (serverWindow) {
    viewMenu->addAction(own(Command::toggleToolbar));
    viewMenu->addAction(own(Command::customizeToolbar));
  } else {
    new ShownWhileFilled(viewMenu);
  }
  for (auto [title, place] : {std::pair{texts::menu::menuGo(), go}, std::pair{texts::menu::menuServer(), server}}) {
    QMenu* m = menu(title);
    placeholder(m, place);
    new ShownWhileFilled(m);
  }
  QMenu* windowMenu = menu(texts::menu::menuWindow());
  windowMenu->addAction(own(Command::minimize));
  windowMenu->addAction(own(Command::zoom));
  windowMenu->addSeparator();
  placeholder(windowMenu, Place::window);
  windowMenu->addSeparator();
  windowMenu->addAction(own(Command::bringAllToFront));
  // The open windows follow, as they are each time the menu opens.
  connect(windowMenu, &QMenu::aboutToShow, this, [this, windowMenu] { fillWindowList(windowMenu); });
  QMenu* helpMenu = menu(texts::menu::menuHelp());
  helpMenu->addAction(own(Command::showManual));
  helpMenu->addAction(own(Command::showReleaseNotes));
  helpMenu->addAction(own(Command::showNews));
  helpMenu->addAction(own(Command::contact));
  helpMenu->addSeparator();
  helpMenu->addAction(own(Command::checkForUpdates));
  helpMenu->addAction(own(Command::showAbout));
  window->setMenuBar(bar);
  if (serverWindow) {
    // The server commands, with their own keys, after the placeholders:
    // Refresh among them, on Ctrl+R and F5 anywhere in the window.
    ServerMenuBar::install(bar, [this, window](Command command) { performIn(chainOf(window), command); });
    for (QAction* item : bar->findChildren<QAction*>()) {
      if (ServerMenuBar::commandOf(item)) serverItems_[window].emplace_back(item);
    }
    for (QMenu* m : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
      connect(m, &QMenu::aboutToShow, this, [this, window, m] { validateServerItems(window, m->findChildren<QAction*>()); });
    }
    return;
  }
  // Keys reach the window's actions even with no menu open.
  for (Command c : {Command::openItems, Command::getInfo, Command::duplicateItems, Command::focusSearch}) {
    window->addAction(own(c));
  }
}

}  // namespace tessaly::app
