// The application's shell over the real core, against the real sshd of the
// core's test support: the View menu by the kind of window (the toolbar's
// items only where a toolbar answers them), the toolbar's key and its
// customise item, the Window menu's list of the open windows with the one
// in front checked, and Bring All to Front. The open Window menu is saved
// as a PNG.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <map>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "models/bridge/texts.h"
#include "models/common/mnemonics.h"
#include "models/server/server_windows.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/plain_text.h"
#include "windows/connections/connections_window.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_toolbar.h"
#include "windows/server/server_window.h"
#include "windows/server/sidebar_gestures.h"

namespace tessaly::app {
namespace {

// What an item or a title shows, its mnemonic's mark left out.
QString shownText(const QAction* item) { return qs(withoutMnemonic(item->text().toStdString())); }

QMenu* menuOfBar(QMainWindow* window, const std::string& title) {
  for (QAction* item : window->menuBar()->actions()) {
    if (item->menu() && shownText(item) == qs(title)) return item->menu();
  }
  return nullptr;
}

bool barShows(QMainWindow* window, const std::string& title) {
  for (QAction* item : window->menuBar()->actions()) {
    if (item->menu() && shownText(item) == qs(title)) return item->isVisible();
  }
  return false;
}

// The menu as it shows when it opens: validated and filled first.
QMenu* openedMenu(QMenu* menu) {
  if (menu) Q_EMIT menu->aboutToShow();
  return menu;
}

QAction* itemTitled(QMenu* menu, const std::string& title) {
  for (QAction* item : menu->actions()) {
    if (item->isVisible() && shownText(item) == qs(withoutMnemonic(title))) return item;
  }
  return nullptr;
}

// The visible items' titles, separators left out.
QStringList titlesOf(QMenu* menu) {
  QStringList titles;
  for (QAction* item : menu->actions()) {
    if (item->isVisible() && !item->isSeparator()) titles << shownText(item);
  }
  return titles;
}

// The ids of the root's children, the bottom one first, as the X server
// stacks them (no window manager reparents them here).
std::vector<WId> stackingOrder() {
  QProcess query;
  query.start("xwininfo", {"-root", "-children"});
  if (!query.waitForFinished(10000)) return {};
  std::vector<WId> order;
  const QRegularExpression id("^\\s+(0x[0-9a-f]+)\\s");
  for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split('\n')) {
    auto match = id.match(line);
    if (match.hasMatch()) order.push_back(match.captured(1).toULongLong(nullptr, 16));
  }
  // xwininfo lists the top one first.
  std::reverse(order.begin(), order.end());
  return order;
}

std::ptrdiff_t heightOf(const std::vector<WId>& order, QWidget* window) {
  auto at = std::find(order.begin(), order.end(), window->winId());
  return at == order.end() ? -1 : at - order.begin();
}

class Shell : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  // A server window signed in, and the Connections window shown beside it.
  void openBoth() {
    window = openSignedIn("Logs");
    ASSERT_TRUE(window);
    delegate->presentConnectionsWindow(false);
    connections = delegate->connectionsWindow();
    ASSERT_TRUE(connections && QTest::qWaitForWindowExposed(connections));
  }
  void activate(QMainWindow* front) {
    front->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(front));
  }

  ServerWindow* window = nullptr;
  ConnectionsWindow* connections = nullptr;
};

// Only a server window's toolbar can be hidden or arranged: the Connections
// window's View has nothing and stays out of its bar; a server window's
// holds the toolbar's items with its key, and the sidebar's and the
// inspector's items of the server commands once each.
TEST_F(Shell, TheViewMenuHoldsWhatTheWindowInFrontAnswers) {
  openBoth();
  if (HasFatalFailure()) return;
  struct Case {
    const char* kind;
    QMainWindow* window;
    bool viewShown;
    QStringList holds;
    QStringList lacks;
  };
  const QString toolbar = qs(texts::menuViewToolbar());
  const QString customize = qs(texts::menuViewCustomizeToolbar());
  const QString sidebar = plainMenuText(texts::serverMenuSidebarNarrow());
  const QString inspector = plainMenuText(texts::serverMenuToggleInspector());
  const std::vector<Case> cases{
      {"connections", connections, false, {}, {toolbar, customize, sidebar, inspector}},
      {"server", window->frame(), true, {toolbar, customize, sidebar, inspector}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    activate(c.window);
    testing::drain();
    EXPECT_EQ(barShows(c.window, texts::menuView()), c.viewShown);
    QMenu* view = openedMenu(menuOfBar(c.window, texts::menuView()));
    ASSERT_TRUE(view);
    const QStringList titles = titlesOf(view);
    for (const QString& title : c.holds) EXPECT_EQ(titles.count(title), 1) << title.toStdString();
    for (const QString& title : c.lacks) EXPECT_FALSE(titles.contains(title)) << title.toStdString();
  }
  QAction* item = itemTitled(openedMenu(menuOfBar(window->frame(), texts::menuView())), texts::menuViewToolbar());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
}

// Ctrl+Alt+T hides the toolbar and shows it again; its item carries the
// check while it shows, and Customise Toolbar is offered only then.
TEST_F(Shell, TheToolbarKeyHidesAndShowsTheServerToolbar) {
  window = openSignedIn("Logs");
  ASSERT_TRUE(window);
  ServerFrame* frame = window->frame();
  activate(frame);
  ASSERT_TRUE(window->toolbar()->isVisible());
  QTest::keyClick(frame, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(testing::runUntil([&] { return window->toolbar()->isHidden(); }));
  QMenu* view = openedMenu(menuOfBar(frame, texts::menuView()));
  EXPECT_FALSE(itemTitled(view, texts::menuViewToolbar())->isChecked());
  EXPECT_FALSE(itemTitled(view, texts::menuViewCustomizeToolbar())->isEnabled());
  QTest::keyClick(frame, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(testing::runUntil([&] { return window->toolbar()->isVisible(); }));
  view = openedMenu(menuOfBar(frame, texts::menuView()));
  EXPECT_TRUE(itemTitled(view, texts::menuViewToolbar())->isChecked());
  EXPECT_TRUE(itemTitled(view, texts::menuViewCustomizeToolbar())->isEnabled());
}

// View › Customise Toolbar opens the toolbar's customise dialog over the
// window in front.
TEST_F(Shell, CustomiseToolbarOpensTheToolbarsCustomiseDialog) {
  window = openSignedIn("Logs");
  ASSERT_TRUE(window);
  activate(window->frame());
  QAction* customize = itemTitled(openedMenu(menuOfBar(window->frame(), texts::menuView())), texts::menuViewCustomizeToolbar());
  ASSERT_TRUE(customize && customize->isEnabled());
  // Another dialog the window holds, such as a sheet closed and not yet
  // gone, keeps nothing from opening.
  auto* other = new QDialog(window->frame());
  customize->trigger();
  auto* dialog = shownWindow<QDialog>([](QDialog* shown) { return shown->objectName() == "toolbarCustomize"; });
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->parentWidget(), window->frame());
  // One at a time.
  customize->trigger();
  testing::drain();
  EXPECT_EQ(window->frame()->findChildren<QDialog*>("toolbarCustomize", Qt::FindDirectChildrenOnly).size(), 1);
  dialog->close();
  delete other;
}

// The Window menu ends with Bring All to Front and the open windows, in the
// order they opened, the one in front checked; choosing one brings it in
// front, from whichever window's menu.
TEST_F(Shell, TheWindowMenuListsTheOpenWindowsAndBringsTheChosenOneInFront) {
  openBoth();
  if (HasFatalFailure()) return;
  ServerFrame* frame = window->frame();
  const QString server = frame->windowTitle();
  const QString list = qs(texts::connectionsTitle());
  ASSERT_FALSE(server.isEmpty());
  struct Case {
    const char* front;
    QMainWindow* window;
    QMainWindow* other;
    QStringList items;
    QString checked;
  };
  const QString minimize = qs(texts::menuWindowMinimize()), zoom = qs(texts::menuWindowZoom());
  const QString bring = qs(texts::menuWindowBringAllToFront());
  const QString transfers = plainMenuText(texts::serverMenuTransfers());
  const std::vector<Case> cases{
      {"server", frame, connections, {minimize, zoom, transfers, bring, list, server}, server},
      {"connections", connections, frame, {minimize, zoom, bring, list, server}, list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    activate(c.window);
    QMenu* menu = openedMenu(menuOfBar(c.window, texts::menuWindow()));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titlesOf(menu), c.items);
    QStringList checked;
    for (QAction* item : menu->actions()) {
      if (item->isVisible() && item->isChecked()) checked << item->text();
    }
    EXPECT_EQ(checked, QStringList{c.checked});
    // Opened again, the list is the same, not twice over.
    EXPECT_EQ(titlesOf(openedMenu(menu)), c.items);
    itemTitled(menu, c.other->windowTitle().toStdString())->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(c.other));
  }
  // A window that closed leaves the list.
  activate(frame);
  connections->close();
  EXPECT_EQ(titlesOf(openedMenu(menuOfBar(frame, texts::menuWindow()))), (QStringList{minimize, zoom, transfers, bring, server}));
}

TEST_F(Shell, TheOpenWindowMenuIsSavedAsAPicture) {
  openBoth();
  if (HasFatalFailure()) return;
  ServerFrame* frame = window->frame();
  activate(frame);
  QMenu* menu = menuOfBar(frame, texts::menuWindow());
  ASSERT_TRUE(menu);
  // Opened from the bar, as a click would.
  QAction* title = nullptr;
  for (QAction* item : frame->menuBar()->actions()) {
    if (item->menu() == menu) title = item;
  }
  ASSERT_TRUE(title);
  frame->menuBar()->setActiveAction(title);
  ASSERT_TRUE(testing::runUntil([&] { return menu->isVisible(); }));
  QRect area = frame->frameGeometry().united(menu->geometry());
  area.setHeight(std::min(area.height(), menu->geometry().bottom() + 40 - area.top()));
  screenshotOfScreen(area, frame->screen(), "window-menu-open");
  menu->close();
}

// Bring All to Front raises every window of the application above another
// application's, and the one in front stays in front.
TEST_F(Shell, BringAllToFrontRaisesEveryWindowAboveAnotherApplicationsWindow) {
  openBoth();
  if (HasFatalFailure()) return;
  ServerFrame* frame = window->frame();
  activate(frame);
  // Another application's window, over both.
  QWidget other;
  other.setWindowTitle("another application");
  other.resize(300, 200);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  other.raise();
  testing::drain();
  std::vector<WId> order = stackingOrder();
  ASSERT_GT(heightOf(order, &other), heightOf(order, frame));
  ASSERT_GT(heightOf(order, &other), heightOf(order, connections));
  activate(frame);
  QAction* bring = itemTitled(openedMenu(menuOfBar(frame, texts::menuWindow())), texts::menuWindowBringAllToFront());
  ASSERT_TRUE(bring && bring->isEnabled());
  bring->trigger();
  testing::drain();
  ASSERT_TRUE(testing::runUntil([&] {
    order = stackingOrder();
    return heightOf(order, frame) > heightOf(order, &other) && heightOf(order, connections) > heightOf(order, &other);
  }));
  EXPECT_GT(heightOf(order, frame), heightOf(order, connections));
}

// Every window's menus open from the keyboard as on the rest of the
// desktop: Alt puts the keys on the bar, which keeps them until Escape gives
// them back to the control that had them; F10 opens the first menu; Alt
// with a title's mnemonic opens that menu. A screen reader hears each title
// without its mnemonic's mark.
TEST_F(Shell, EachWindowsMenusOpenByAltByF10AndByTheirMnemonics) {
  openBoth();
  if (HasFatalFailure()) return;
  const std::pair<QMainWindow*, QWidget*> windows[] = {{connections, connections->findChild<QListWidget*>("connections")},
                                                       {window->frame(), window->rows()}};
  for (const auto& [shown, held] : windows) {
    SCOPED_TRACE(shown->objectName().toStdString());
    ASSERT_TRUE(held);
    activate(shown);
    held->setFocus(Qt::OtherFocusReason);
    testing::drain();
    QMenuBar* bar = shown->menuBar();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(bar);
    ASSERT_TRUE(spoken);
    ASSERT_EQ(spoken->childCount(), bar->actions().size());
    for (int i = 0; i < spoken->childCount(); ++i) {
      EXPECT_EQ(spoken->child(i)->text(QAccessible::Name), QString(bar->actions().at(i)->text()).remove('&'));
    }
    QMenu* file = menuOfBar(shown, texts::menuFile());
    QMenu* help = menuOfBar(shown, texts::menuHelp());
    ASSERT_TRUE(file && help);
    QWindow* handle = shown->windowHandle();

    QTest::keyClick(handle, Qt::Key_Alt, Qt::AltModifier);
    // The bar takes the keys, and keeps them past what the window does
    // once the focus has moved (its look at the focus, queued then).
    EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == bar; }));
    testing::drain();
    EXPECT_EQ(QApplication::focusWidget(), bar) << "Alt left the keys on "
                                                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(bar->activeAction(), file->menuAction());
    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == held; })) << "Escape did not give the keys back";

    for (const auto& [key, modifiers, opened] : {std::tuple{Qt::Key_F10, Qt::NoModifier, file},
                                                 std::tuple{Qt::Key_F, Qt::AltModifier, file},
                                                 std::tuple{Qt::Key_H, Qt::AltModifier, help}}) {
      SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
      QTest::keyClick(handle, key, modifiers);
      ASSERT_TRUE(testing::runUntil([&] { return QApplication::activePopupWidget() == opened; }));
      if (key == Qt::Key_F10 && shown == window->frame()) screenshotOfScreen(shown, "server-menu-opened-by-f10");
      // The menu closes, the bar keeps the keys, and gives them back.
      QTest::keyClick(opened, Qt::Key_Escape);
      ASSERT_TRUE(testing::runUntil([&] { return !opened->isVisible(); }));
      if (QApplication::focusWidget() == bar) QTest::keyClick(handle, Qt::Key_Escape);
      EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == held; }));
    }
  }
}

// Two server windows' menus hold items of their own, each of whose
// accessible parent is the menu that lists it; a key of the menus acts in
// the window in front alone, and each window's item shows that window's
// state.
TEST_F(Shell, EachWindowsMenusHoldItemsOfTheirOwnWhoseKeysActInThatWindow) {
  window = openSignedIn("Logs");
  ASSERT_TRUE(window);
  const std::string otherId = saveConnection("Other");
  ASSERT_FALSE(otherId.empty());
  delegate->services()->open(otherId, OpenPlacement::front);
  ASSERT_TRUE(confirm(texts::connectPasswordTitle("Other"), PASSWORD));
  ServerWindow* other = shownServerWindow(otherId);
  ASSERT_TRUE(other);
  ASSERT_TRUE(testing::runUntil([&] { return other->folderShown().has_value(); }, SIGN_IN_MS));
  ServerFrame* frames[] = {window->frame(), other->frame()};
  ASSERT_NE(frames[0], frames[1]);
  for (ServerFrame* frame : frames) {
    SCOPED_TRACE(frame->windowTitle().toStdString());
    for (QMenu* menu : {menuOfBar(frame, texts::menuFile()), menuOfBar(frame, texts::menuView())}) {
      ASSERT_TRUE(menu);
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(menu);
      ASSERT_TRUE(spoken);
      for (int i = 0; i < spoken->childCount(); ++i) {
        EXPECT_EQ(spoken->child(i)->parent()->object(), menu) << spoken->child(i)->text(QAccessible::Name).toStdString();
      }
    }
  }
  const auto toolbarItemChecked = [](ServerFrame* frame) {
    return itemTitled(openedMenu(menuOfBar(frame, texts::menuView())), texts::menuViewToolbar())->isChecked();
  };
  activate(frames[1]);
  QTest::keyClick(frames[1], Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(testing::runUntil([&] { return other->toolbar()->isHidden(); }));
  EXPECT_FALSE(toolbarItemChecked(frames[1]));
  EXPECT_TRUE(window->toolbar()->isVisible()) << "the key reached the window behind";
  activate(frames[0]);
  EXPECT_TRUE(toolbarItemChecked(frames[0]));
  QTest::keyClick(frames[0], Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(testing::runUntil([&] { return window->toolbar()->isHidden(); }));
  EXPECT_TRUE(other->toolbar()->isHidden());
  // Closed by its key, the window in front goes; the other stays.
  activate(frames[1]);
  QPointer<ServerFrame> closing(frames[1]);
  QTest::keyClick(frames[1], Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return !closing || !closing->isVisible(); }));
  EXPECT_TRUE(window->frame()->isVisible());
}

// Ctrl+Tab and Ctrl+PageDown choose a server window's next tab, round its
// end, Ctrl+Shift+Tab and Ctrl+PageUp the one before, whether the keys are
// in the folder list or in the search field; the keys go into the tab.
TEST_F(Shell, CtrlTabAndCtrlPageDownSwitchAServerWindowsTabs) {
  window = openSignedIn("Logs");
  ASSERT_TRUE(window);
  auto made = ServerWindows::makeController(window->connectionId(), window->connectionName(), std::nullopt);
  ServerWindows::registry().push_back(made);
  window->addTab(*made);
  made->connect(false);
  auto* second = dynamic_cast<ServerWindow*>(made.get());
  made.reset();
  ASSERT_TRUE(second);
  ServerFrame* frame = window->frame();
  ASSERT_EQ(second->frame(), frame);
  ASSERT_TRUE(testing::runUntil([&] { return second->folderShown().has_value(); }, SIGN_IN_MS));
  activate(frame);
  ASSERT_EQ(frame->current(), second);
  second->rows()->setFocus(Qt::TabFocusReason);
  struct Step {
    QKeyCombination keys;
    ServerWindow* chosen;
  };
  const Step steps[] = {{Qt::CTRL | Qt::Key_Tab, window},         {Qt::CTRL | Qt::Key_Tab, second},
                        {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, window}, {Qt::CTRL | Qt::Key_PageDown, second},
                        {Qt::CTRL | Qt::Key_PageUp, window},      {Qt::CTRL | Qt::Key_PageUp, second}};
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.keys).toString().toStdString());
    QTest::keyClick(frame->windowHandle(), step.keys.key(), step.keys.keyboardModifiers());
    EXPECT_TRUE(testing::runUntil([&] { return frame->current() == step.chosen; }));
    EXPECT_TRUE(QApplication::focusWidget() && step.chosen->isAncestorOf(QApplication::focusWidget()))
        << "the keys are not in the tab chosen";
  }
  // From the search field too.
  ASSERT_EQ(frame->current(), second);
  second->perform(Command::focusSearch);
  ASSERT_TRUE(testing::runUntil([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
  QTest::keyClick(frame->windowHandle(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return frame->current() == window; }));
}

// Shift+F10 opens the context menu of the focused row, as the Menu key
// does: in the folder outline on the current row, which it selects, and
// in the trash's list.
TEST_F(Shell, ShiftF10OpensTheContextMenuOfTheFocusedRow) {
  serverFile("shell-keys/first.txt", "first");
  serverFile("shell-keys/second.txt", "second");
  window = openSignedIn("Logs");
  ASSERT_TRUE(window);
  window->showFolder(Bytes((account_->home / "shell-keys").string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "second.txt").isValid(); }));
  activate(window->frame());
  FolderOutlineView* rows = window->rows();
  rows->setFocus(Qt::OtherFocusReason);
  const QModelIndex second = testing::outlineRow(rows, "second.txt");
  rows->selectionModel()->setCurrentIndex(second, QItemSelectionModel::NoUpdate);
  testing::drain();
  QTest::keyClick(window->frame()->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(testing::runUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
      << "Shift+F10 opened no menu";
  auto* menu = static_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_TRUE(itemTitled(menu, texts::serverMenuGetInfo())) << titlesOf(menu).join(", ").toStdString();
  EXPECT_EQ(rows->selectionModel()->selectedRows(), QModelIndexList{second});
  // At the row, not where the pointer happens to be.
  const QRect row = rows->visualRect(second).translated(rows->viewport()->mapToGlobal(QPoint()));
  EXPECT_LE(std::abs(menu->geometry().top() - row.center().y()), row.height() + rows->header()->height())
      << "the menu at " << menu->geometry().top() << ", the row at " << row.center().y();
  screenshotOfScreen(window->frame(), "row-menu-opened-by-shift-f10");
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
}


// Every item of every menu opens by a letter of its own in the menu, in
// each language shipped: each menu of the Connections window's bar and of
// a server window's, each submenu as it fills, and the right-click menus
// of the outline's file and folder rows and beside them, of the sidebar's
// trash and of the Connections list, as each shows.
class ShellMenus : public Shell, public ::testing::WithParamInterface<const char*> {
 protected:
  // `menu` as it shows, then each of its submenus: what is wrong, with where.
  static void mnemonicFaults(QMenu* menu, const std::string& where, std::vector<std::string>& faults) {
    menu->popup(QPoint(40, 40));
    if (!testing::runUntil([&] { return menu->isVisible(); })) {
      faults.push_back(where + ": does not show");
      return;
    }
    testing::drain();
    std::map<std::string, std::string> taken;
    std::vector<std::pair<QMenu*, std::string>> below;
    for (QAction* item : menu->actions()) {
      if (!item->isVisible() || item->isSeparator() || item->text().isEmpty()) continue;
      const std::string text = item->text().toStdString();
      const std::optional<std::string> letter = mnemonicOf(text);
      if (!letter) {
        faults.push_back(where + ": \"" + text + "\" has no mnemonic");
      } else if (const auto [at, fresh] = taken.emplace(*letter, text); !fresh) {
        faults.push_back(where + ": \"" + text + "\" shares its letter with \"" + at->second + "\"");
      }
      if (item->menu()) below.emplace_back(item->menu(), where + " > " + withoutMnemonic(text));
    }
    menu->hide();
    testing::drain();
    for (const auto& [submenu, path] : below) mnemonicFaults(submenu, path, faults);
  }
  static std::string joinedFaults(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
  }
};

TEST_P(ShellMenus, EveryItemOfEveryMenuOpensByALetterOfItsOwn) {
  const std::string language = GetParam();
  if (language != "en") {
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
    setCurrentTexts(Texts::forLanguage(language));
    setProblemTextsLanguage(language);
    delegate = launchApp(folder, platform);
    ASSERT_FALSE(delegate->launchError());
  }
  serverFile("menus/a file.txt", "x\n");
  serverFile("menus/a folder/inside.txt", "x\n");
  openBoth();
  if (HasFatalFailure()) return;
  window->showFolder(Bytes((account_->home / "menus").string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "a folder").isValid(); }));
  std::vector<std::string> faults;
  for (QMainWindow* each : {static_cast<QMainWindow*>(connections), static_cast<QMainWindow*>(window->frame())}) {
    activate(each);
    for (QAction* title : each->menuBar()->actions()) {
      if (title->menu() && title->isVisible()) {
        mnemonicFaults(title->menu(), each->windowTitle().toStdString() + " > " + shownText(title).toStdString(), faults);
      }
    }
  }
  // The outline's menus, of a row and beside the rows.
  activate(window->frame());
  const QPoint at = window->rows()->viewport()->mapToGlobal(QPoint(10, 10));
  for (const char* row : {"a file.txt", "a folder", ""}) {
    window->rows()->clearSelection();
    if (*row) testing::selectRowNamed(window->rows(), row);
    testing::drain();
    window->openContextMenu(at, *row != '\0');
    QMenu* menu = window->contextMenu();
    ASSERT_TRUE(menu) << row;
    mnemonicFaults(menu, std::string("the menu of ") + (*row ? row : "the rows' space"), faults);
    menu->close();
  }
  // The sidebar's trash.
  const SidebarItem trash(SidebarItem::Trash{});
  QMenu* trashMenu = window->placeMenu()->menuFor(&trash);
  ASSERT_TRUE(trashMenu);
  mnemonicFaults(trashMenu, "the sidebar's trash", faults);
  trashMenu->close();
  // The Connections list's, which holds the keys while it shows.
  activate(connections);
  QListWidget* list = connections->list();
  ASSERT_TRUE(testing::runUntil([&] { return list->count() > 0; }));
  bool shown = false;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = true;
      std::map<std::string, std::string> taken;
      for (QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        const std::string text = item->text().toStdString();
        const std::optional<std::string> letter = mnemonicOf(text);
        if (!letter || !taken.emplace(*letter, text).second) faults.push_back("the Connections list: \"" + text + "\"");
      }
      menu->close();
    }
  });
  Q_EMIT list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
  EXPECT_TRUE(shown) << "the Connections list showed no menu";
  EXPECT_TRUE(faults.empty()) << language << ":" << joinedFaults(faults);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShellMenus, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tessaly::app
