#include "windows/server/server_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "models/server/sidebar_rail.h"
#include "windows/common/plain_text.h"
#include "windows/common/screen_fit.h"
#include "windows/common/window_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// The frame that keeps "server.window"; the others open cascaded or centred.
QPointer<ServerFrame>& frameKeeper() {
  static QPointer<ServerFrame> keeper;
  return keeper;
}

// A tab cut to fit shows its connection's whole name in a tooltip, asked
// for as the pointer rests: a tab's tooltip would be what a screen reader
// says to describe it, markup and all.
class TabNames : public QObject {
 public:
  explicit TabNames(QTabBar* bar) : QObject(bar), bar_(bar) { bar->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = bar_->tabAt(help->pos());
    const QString name = bar_->tabData(index).toString();
    if (index < 0 || name.isEmpty()) {
      QToolTip::hideText();
      return true;
    }
    QToolTip::showText(help->globalPos(), plainToolTip(name.toStdString()), bar_, bar_->tabRect(index));
    return true;
  }

 private:
  QTabBar* bar_;
};

}  // namespace

ServerFrame::ServerFrame() {
  setObjectName("serverFrame");
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new QTabBar(body);
  bar_->setObjectName("serverTabs");
  bar_->setTabsClosable(true);
  bar_->setExpanding(true);
  bar_->setDocumentMode(true);
  bar_->setElideMode(Qt::ElideMiddle);
  new TabNames(bar_);
  bar_->hide();
  stack_ = new QStackedWidget(body);
  layout->addWidget(bar_);
  layout->addWidget(stack_, 1);
  setCentralWidget(body);
  resize(firstWidth(), HEIGHT);
  QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index < stack_->count()) stack_->setCurrentIndex(index);
    chosen();
  });
  QObject::connect(bar_, &QTabBar::tabCloseRequested, this, [this](int index) {
    if (auto* tab = static_cast<ServerWindow*>(stack_->widget(index))) tab->requestClose();
  });
  // Ctrl+Tab and Ctrl+PageDown choose the next tab, Ctrl+Shift+Tab and
  // Ctrl+PageUp the one before, from anywhere in the window: shortcuts, so
  // that no control of a tab keeps them.
  const auto tabKeys = [this](QList<QKeySequence> keys, int step) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, this, [this, step] { stepTab(step); });
    addAction(action);
  };
  tabKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
  tabKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
           QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
          -1);
}

ServerFrame::~ServerFrame() {
  // The tabs belong to the registry, not to the frame.
  for (ServerWindow* tab : tabs()) tab->setParent(nullptr);
}

void ServerFrame::addTab(ServerWindow* tab, ServerWindow* after) {
  const int index = after && stack_->indexOf(after) >= 0 ? stack_->indexOf(after) + 1 : stack_->count();
  stack_->insertWidget(index, tab);
  bar_->insertTab(index, plainMenuText(tab->connectionName()));
  bar_->setTabData(index, qs(tab->connectionName()));
  bar_->setVisible(stack_->count() > 1);
  select(tab);
}

void ServerFrame::removeTab(ServerWindow* tab) {
  const int index = stack_->indexOf(tab);
  if (index < 0) return;
  stack_->removeWidget(tab);
  tab->setParent(nullptr);
  bar_->removeTab(index);
  bar_->setVisible(stack_->count() > 1);
  if (stack_->count() == 0) {
    if (!closing_) close();
    deleteLater();
    return;
  }
  chosen();
}

void ServerFrame::select(ServerWindow* tab) {
  const int index = stack_->indexOf(tab);
  if (index < 0) return;
  bar_->setCurrentIndex(index);
  stack_->setCurrentIndex(index);
  chosen();
}

ServerWindow* ServerFrame::current() const { return static_cast<ServerWindow*>(stack_->currentWidget()); }

std::vector<ServerWindow*> ServerFrame::tabs() const {
  std::vector<ServerWindow*> all;
  for (int i = 0; i < stack_->count(); ++i) all.push_back(static_cast<ServerWindow*>(stack_->widget(i)));
  return all;
}

// A desktop's title bar has one line: the subtitle, the connection's
// address, follows the name once it is known.
QString ServerFrame::titleOf(const ServerWindow& tab) {
  if (tab.subtitle().empty()) return plainWindowTitle(tab.connectionName());
  return plainWindowTitle(tab.connectionName() + " \u2014 " + tab.subtitle());
}

void ServerFrame::retitle() {
  for (int i = 0; i < stack_->count(); ++i) {
    const std::string& name = static_cast<ServerWindow*>(stack_->widget(i))->connectionName();
    bar_->setTabText(i, plainMenuText(name));
    bar_->setTabData(i, qs(name));
  }
  if (ServerWindow* tab = current()) setWindowTitle(titleOf(*tab));
}

int ServerFrame::firstWidth() {
  return WIDTH + std::max(0, ServerWindow::inspectorFirstWidth() - INSPECTOR_DEFAULT_WIDTH);
}

void ServerFrame::place(ServerFrame* cascadeFrom) {
  resize(firstWidth(), HEIGHT);
  if (cascadeFrom && cascadeFrom != this && cascadeFrom->isVisible()) {
    move(cascadeFrom->pos() + QPoint(CASCADE, CASCADE));
  } else if (!frameKeeper()) {
    frameKeeper() = this;
    keepFrame(this, FRAME_NAME);
    if (width() < MIN_WIDTH || height() < MIN_HEIGHT) resize(firstWidth(), HEIGHT);
  } else if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  // Centred, cascaded or put back, on a screen smaller than it: inside it.
  keepInsideScreen(this);
  keepInsideScreenWhenShown(this);
}

void ServerFrame::stepTab(int step) {
  const int count = stack_->count();
  if (count < 2) return;
  auto* tab = static_cast<ServerWindow*>(stack_->widget(((stack_->currentIndex() + step) % count + count) % count));
  select(tab);
  // The keys go where they were last in that tab, else to its folder list.
  if (QWidget* held = tab->focusWidget(); held && held->isVisible()) held->setFocus(Qt::TabFocusReason);
  else tab->focusFolderOutline();
}

void ServerFrame::chosen() {
  ServerWindow* tab = current();
  if (!tab) return;
  setWindowTitle(titleOf(*tab));
  if (isActiveWindow()) tab->becameKey();
}

std::optional<CommandState> ServerFrame::validate(Command command) {
  if (ServerWindow* tab = current()) {
    if (auto state = tab->validate(command)) return state;
  }
  switch (command) {
    case Command::minimize:
    case Command::zoom: return CommandState{true};
    default: return std::nullopt;
  }
}

void ServerFrame::perform(Command command) {
  if (ServerWindow* tab = current(); tab && tab->validate(command)) return tab->perform(command);
  switch (command) {
    case Command::minimize: showMinimized(); break;
    case Command::zoom: isMaximized() ? showNormal() : showMaximized(); break;
    default: break;
  }
}

void ServerFrame::closeEvent(QCloseEvent* event) {
  // From the desktop's title bar each tab asks first, as its own close
  // does; the application's quit has asked already.
  if (event->spontaneous()) {
    for (ServerWindow* tab : tabs()) {
      if (tab->shouldClose()) continue;
      select(tab);
      return event->ignore();
    }
  }
  closing_ = true;
  for (ServerWindow* tab : tabs()) tab->closeWindow();
  closing_ = false;
  QMainWindow::closeEvent(event);
}

bool ServerFrame::focusNextPrevChild(bool next) {
  if (ServerWindow* tab = current(); tab && tab->moveFocus(next)) return true;
  return QMainWindow::focusNextPrevChild(next);
}

void ServerFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) chosen();
}

}  // namespace tessaly::app
