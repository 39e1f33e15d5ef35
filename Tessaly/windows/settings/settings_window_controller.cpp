/*
 * Builds the settings window and keeps one of its pages in view. The toolbar, the page keys and
 * showSettings all go through selectTab, which shows the page, marks its button, sets the title
 * and ends by fitting the window. stepTab picks a neighbouring page and then moves the keyboard
 * focus. A change of the model runs the same fit again. The model opens its dialogs through a
 * WindowHost that points back at the window, so the destructor has to part the two.
 */
#include "windows/settings/settings_window_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/screen_fit.h"
#include "windows/common/window_frame.h"
#include "windows/common/alert_dialog.h"
#include "windows/settings/application_chooser.h"
#include "windows/settings/settings_tabs.h"

namespace tessaly::app {
namespace {

constexpr int TAB_ICON = 24;

// The name serves twice: the constructor loads the picture by it and also builds the action's
// object name from it, as in "tab.settings-general".
const char* pictureOf(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return "settings-general";
    case SettingsTab::transfers: return "settings-transfers";
    case SettingsTab::editing: return "settings-editing";
    case SettingsTab::servers: return "settings-servers";
  }
  return "settings-general";
}

// What the model asks of the window: its sheets.
class WindowHost : public SettingsWindowHost {
 public:
  // Both pointers are borrowed. The window holds the host and the model, and takes the host away
  // from the model when it goes.
  WindowHost(QWidget* window, SettingsModel* model) : window_(window), model_(model) {}

  void runAlert(AlertSpec alert, std::function<void(int)> answer) override {
    AlertDialog::runAsSheet(alert, window_, std::move(answer));
  }

  // The dialog starts in the stored folder, else in the system's download folder, else at home. A
  // stored folder that has since been deleted falls through to the next choice, as does a download
  // location that is not there.
  void chooseFolder(std::function<void(std::optional<std::string>)> chosen) override {
    QString start = qs(model_->preferences().downloadFolder.value_or(""));
    if (start.isEmpty() || !QDir(start).exists()) {
      start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    auto* dialog = new QFileDialog(window_, qs(texts::settingsTransfersChooseFolder()), start);
    dialog->setObjectName("folderChooser");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The signal comes for accepting and for cancelling alike, so this one connection answers
    // both, a cancel with nullopt. It runs after chooseFolder has returned, hence the captured
    // copy of the callback.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
      const QStringList folders = dialog->selectedFiles();
      if (result == QDialog::Accepted && !folders.isEmpty()) return chosen(folders.front().toStdString());
      chosen(std::nullopt);
    });
    openSheet(dialog);
  }

  void chooseApplication(std::vector<EditorApp> apps,
                         std::function<void(std::optional<std::string>)> chosen) override {
    ApplicationChooser::present(std::move(apps), window_, std::move(chosen));
  }

 private:
  QWidget* window_;
  SettingsModel* model_;
};

}  // namespace

std::string tabLabel(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return texts::settingsGeneral();
    case SettingsTab::transfers: return texts::settingsTransfers();
    case SettingsTab::editing: return texts::settingsEditing();
    case SettingsTab::servers: return texts::settingsServers();
  }
  return {};
}

SettingsWindowController::SettingsWindowController(std::shared_ptr<AppServices> services,
                                                   SettingsDesktop desktop, AppUpdater* updater)
    : model_(std::make_shared<SettingsModel>(std::move(services), std::move(desktop))) {
  setObjectName("settingsWindow");
  host_ = std::make_shared<WindowHost>(this, model_.get());
  model_->window = host_;

  auto* toolbar = addToolBar(qs(tabLabel(SettingsTab::general)));
  toolbar->setObjectName("settingsTabs");
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  // The main window's own context menu could hide the toolbar, and the toolbar's toggle action
  // could too. Both are shut off, since the page buttons would go with it.
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar->toggleViewAction()->setEnabled(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setIconSize(QSize(TAB_ICON, TAB_ICON));
  auto* group = new QActionGroup(this);
  group->setExclusive(true);

  stack_ = new QWidget(this);
  auto* stacked = new QVBoxLayout(stack_);
  stacked->setContentsMargins(0, 0, 0, 0);
  stacked->setSpacing(0);
  // The layout holds its widget at its size hint, and hidden pages do not count in that hint, so
  // the stack is as big as the page shown.
  stacked->setSizeConstraint(QLayout::SetFixedSize);
  for (SettingsTab tab : ALL_SETTINGS_TABS) {
    // The enumerator is the index into the three arrays, general 0 to servers 3. stepTab also uses
    // it as a position in ALL_SETTINGS_TABS, so that list has to stay in the order of the
    // enumeration.
    const auto at = std::size_t(tab);
    switch (tab) {
      case SettingsTab::general: pages_[at] = new GeneralSettingsTab(model_, updater, stack_); break;
      case SettingsTab::transfers: pages_[at] = new TransferSettingsTab(model_, stack_); break;
      case SettingsTab::editing: pages_[at] = new EditingSettingsTab(model_, stack_); break;
      case SettingsTab::servers: pages_[at] = new KnownServersSettingsTab(model_, stack_); break;
    }
    stacked->addWidget(pages_[at]);
    QIcon icon;
    // Each icon holds its picture at 24 and at 48, so that a screen of double density has one to
    // draw without enlarging.
    for (int side : {TAB_ICON, 2 * TAB_ICON}) icon.addPixmap(picture(pictureOf(tab), side, this));
    QAction* action = toolbar->addAction(icon, qs(tabLabel(tab)));
    action->setCheckable(true);
    action->setObjectName(QString("tab.") + pictureOf(tab));
    action->setToolTip(qs(tabLabel(tab)));
    group->addAction(action);
    actions_[at] = action;
    // The switchers choose the page shown: page tabs to a screen reader.
    QWidget* button = toolbar->widgetForAction(action);
    buttons_[at] = button;
    playsRole(qobject_cast<QAbstractButton*>(button), QAccessible::PageTab);
    button->installEventFilter(this);
    // A user's choice emits triggered, while setChecked does not, so selectTab can set the check
    // marks without calling itself again.
    connect(action, &QAction::triggered, this, [this, tab] { selectTab(tab); });
  }
  scroll_ = new ScrollingBody(stack_, false, this);
  setCentralWidget(scroll_);
  // Shortcuts, so that no control of a page takes these keys for itself (a
  // drop-down would choose another value on Ctrl+PageDown).
  const auto pageKeys = [this](std::initializer_list<QKeySequence> keys, int step) {
    auto* action = new QAction(this);
    action->setShortcuts(QList<QKeySequence>(keys));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, step] { stepTab(step, true); });
    // A shortcut works only while its action belongs to a widget, here the window.
    addAction(action);
  };
  pageKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
  // Shift+Tab usually reaches Qt as Key_Backtab; the second sequence covers it arriving as Key_Tab
  // with Shift.
  pageKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
            QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
           -1);
  // Escape is no shortcut: a shortcut would take it from an open drop-down,
  // which it closes alone.
  auto* close = new QAction(this);
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);
  // A line that comes or goes on the page shown (the problem, the
  // relaunch, an extension's editor) changes its height.
  refit_ = model_->changed().observe([this] { fitWindowToSelectedTab(); });
  // Sets the first consistent state: one page visible, one button checked, a title and a size. It
  // needs pages, buttons, stack and scroll area to exist.
  selectTab(SettingsTab::general);
  keepFrame(this, "settings");
}

void SettingsWindowController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return event->accept();
  }
  QMainWindow::keyPressEvent(event);
}

// The filter sits on all the page buttons but acts for the chosen one. Returning true keeps the
// key from the button; returning false lets the button handle it.
bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || watched != tabButton(selected_)) return QMainWindow::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Arrow keys may carry the keypad flag, so it is ignored; with Ctrl, Shift or Alt the key is
  // left alone.
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  const int last = int(std::size(ALL_SETTINGS_TABS)) - 1;
  switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: stepTab(-1, false); return true;
    case Qt::Key_Right:
    case Qt::Key_Down: stepTab(1, false); return true;
    // Home and End become steps: on Editing, at 2, Home steps by -2 to 0 and End by 3 - 2 = 1 to
    // 3.
    case Qt::Key_Home: stepTab(-int(selected_), false); return true;
    case Qt::Key_End: stepTab(last - int(selected_), false); return true;
    default: return false;
  }
}

void SettingsWindowController::stepTab(int step, bool round) {
  const int count = int(std::size(ALL_SETTINGS_TABS));
  int at = int(selected_) + step;
  // The remainder keeps the sign in C++, so count is added before the second one: from General, -1
  // gives -1 + 4 = 3, Servers. Without round, -1 is clamped to 0 and the page stays.
  at = round ? (at % count + count) % count : std::clamp(at, 0, count - 1);
  // Where the focus is has to be noted before selectTab, which changes selected_ and hides the old
  // page, and a hidden widget loses the focus.
  QWidget* focused = QApplication::focusWidget();
  const bool onSwitcher = focused && focused == tabButton(selected_);
  const bool onPage = focused && page(selected_)->isAncestorOf(focused);
  selectTab(ALL_SETTINGS_TABS[at]);
  if (onSwitcher) return tabButton(selected_)->setFocus(Qt::TabFocusReason);
  if (!onPage) return;
  // The new page's first stop, as Tab would reach it from the switcher.
  SettingsPage* shown = page(selected_);
  // The focus chain is a ring through the whole window, so the walk ends at the first widget
  // outside the page. Hidden rows and disabled controls are passed over; a page without a stop
  // leaves the focus to its button.
  for (QWidget* next = shown->nextInFocusChain(); next && next != shown; next = next->nextInFocusChain()) {
    if (!shown->isAncestorOf(next)) break;
    if (next->isVisibleTo(this) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
      return next->setFocus(Qt::TabFocusReason);
    }
  }
  tabButton(selected_)->setFocus(Qt::TabFocusReason);
}

SettingsWindowController::~SettingsWindowController() {
  // The observer captures this window and the host holds its bare pointer, so both are taken from
  // the model here. The pages share the model and are deleted later, by the base class, so it can
  // outlive model_.
  model_->changed().forget(refit_);
  model_->window.reset();
}

void SettingsWindowController::selectTab(SettingsTab tab) {
  selected_ = tab;
  for (SettingsTab each : ALL_SETTINGS_TABS) {
    pages_[std::size_t(each)]->setVisible(each == tab);
    actions_[std::size_t(each)]->setChecked(each == tab);
    // The switcher is one stop: the button of the page shown.
    if (QWidget* button = tabButton(each)) button->setFocusPolicy(each == tab ? Qt::TabFocus : Qt::NoFocus);
  }
  setWindowTitle(qs(tabLabel(tab)));
  fitWindowToSelectedTab();
}

void SettingsWindowController::showSettings(std::optional<SettingsTab> tab) {
  if (tab) selected_ = *tab;
  // Read before selectTab, so that the fit measures the page with its new values.
  model_->reload();
  selectTab(selected_);
  show();
  raise();
  activateWindow();
}

void SettingsWindowController::fitWindowToSelectedTab() {
  SettingsPage* shown = page(selected_);
  if (!shown) return;
  const QPoint topLeft = pos();
  shown->setFixedSize(shown->fittingSize());
  // The last fit fixed the window's limits; they are lifted before the layouts are worked out
  // again.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // From the inside out: the stack, the scroll area, then the window, since each takes its size
  // hint from the one within.
  stack_->layout()->activate();
  scroll_->updateGeometry();
  layout()->invalidate();
  layout()->activate();
  // The user does not resize it: the page decides its size, unless the
  // screen is too small for it, when the page scrolls.
  QSize size = layout()->totalSizeHint();
  const QSize room = insideRoomOf(this);
  // The scroll bar gets width of its own, so it takes none from the page: with room for 600 and a
  // bar of 15, 640 by 700 becomes 655 by 600.
  if (size.height() > room.height()) {
    size.setHeight(room.height());
    size.rwidth() += scroll_->scrollBarWidth();
  }
  setFixedSize(size.boundedTo(room));
  move(topLeft);
  keepInsideScreen(this);
}

}  // namespace tessaly::app
