// The server commands in a server window over the real core and the real
// sshd: the menus after their placeholders, once however often they are
// installed; a read-only window whose changing items are all disabled and
// whose keys change nothing; a long command's line and alert; the problem
// alert with a megabyte of details and the report of failed items; a copy
// that meets a full disk, on the trash's disk or another. Each menu and
// alert is saved as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <ctime>

#include "models/common/mnemonics.h"
#include "models/bridge/formats.h"
#include "models/bridge/texts.h"
#include "models/commands/server_menus.h"
#include "models/folders/server_format.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "support/tmpfs.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/system_beep.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_menu_bar.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_toolbar.h"
#include "windows/inspector/inspector_view.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;


// Each test gets a folder of its own on the server's disk and works through a window signed in to
// it. SetUp makes the folder, and a test then calls openOnSite, which opens the window and waits
// for its listing. The other helpers dereference `window` without a check, so openOnSite must have
// succeeded before they are called; hence the ASSERT_TRUE around it at the head of the tests.
class ServerCommands : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    // A skip or a fatal failure in the base's SetUp returns only from that function, so it has to
    // be asked for here. Returning early leaves `site` empty, which TearDown reads as nothing to
    // remove.
    if (IsSkipped() || HasFatalFailure()) return;
    // The counter gives each test a fresh name, site-1, then site-2, so files left or deleted by
    // one test cannot change the row counts of the next.
    site = account_->home / ("site-" + std::to_string(++made_));
    fs::create_directories(site / "img");
    std::ofstream(site / "index.html") << "<p>hello</p>\n";
    std::ofstream(site / "notes.txt") << "notes\n";
    // A fatal failure inside a helper ends the helper alone; this wrapper makes it end SetUp too.
    ASSERT_NO_FATAL_FAILURE(ownedTree(site));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    // The path is empty when SetUp stopped early, and there is no folder to remove then.
    if (!site.empty()) fs::remove_all(site);
  }

  // Returns null when signing in, listing or activating fails, so that the caller's ASSERT_TRUE
  // ends the test there. The steps build on one another: the folder must be listed before rows can
  // be chosen, and the window must be active before keys are sent.
  ServerWindow* openOnSite(bool readOnly = false) {
    window = openSignedIn(readOnly ? "Looked at" : "Site",
                          [readOnly](ConnectionRecord& record) { record.tag.readOnly = readOnly; });
    if (!window) return nullptr;
    window->showFolder(Bytes(site.string()));
    window->frame()->resize(900, 560);
    // SetUp makes three entries: img, index.html and notes.txt. The test with the full disk adds
    // more before it opens the window, so the wait asks for at least three, not exactly three.
    if (!testing::runUntil([&] { return rowCount() >= 3; })) return nullptr;
    // Qt matches a window's shortcuts only while that window is active, and the tests press keys
    // such as Ctrl+H and F2 on the rows. The focus is put there last, once the window is active.
    window->frame()->activateWindow();
    if (!QTest::qWaitForWindowActive(window->frame())) return nullptr;
    window->rows()->setFocus();
    return window;
  }
  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    // The model has one top row for the folder shown, and the entries are its children. Counting
    // at the model's root would give the top rows and not the files.
    return model->rowCount(model->index(0, 0));
  }
  void selectRow(const std::string& name) {
    // selectOnly replaces the selection. outlineRow's index is invalid while the name is not
    // listed, so a test that has just changed folder waits for the row before it calls this.
    window->rows()->selectOnly(testing::outlineRow(window->rows(), QString::fromStdString(name)));
  }
  QMenu* menuTitled(const std::string& title) {
    for (QAction* top : window->frame()->menuBar()->actions()) {
      // Titles are compared without their mnemonic mark, so "&File" in the bar is found as "File".
      // Actions of the bar that have no menu are passed over.
      if (top->menu() && withoutMnemonic(top->text().toStdString()) == title) return top->menu();
    }
    return nullptr;
  }
  // The server items of a menu, in order: titles, "|" for a separator.
  static std::vector<std::string> serverItems(QMenu* menu) {
    std::vector<std::string> items;
    for (QAction* item : menu->actions()) {
      // The menus also hold items that the server commands did not put there, such as the
      // placeholders. The tag tells them apart, so the list can be compared before and after a
      // second installation.
      if (item->data() != QVariant(ServerMenus::ITEM_TAG)) continue;
      items.push_back(item->isSeparator() ? "|" : withoutMnemonic(item->text().toStdString()));
    }
    return items;
  }
  // Opens `menu` from the bar, saves it, and closes it.
  void shootMenu(QMenu* menu, const std::string& name) {
    // Making the menu's action the active one opens the menu as a user would, so what is refreshed
    // on showing is refreshed here too. Tests therefore call this before they read an item's
    // state. The ASSERT below returns from this helper alone, and the test that called it goes on.
    window->frame()->menuBar()->setActiveAction(menu->menuAction());
    ASSERT_TRUE(testing::runUntil([&] { return menu->isVisible(); }));
    screenshot(menu, name);
    menu->hide();
    // With no active action the bar gives up its menu mode. The queue is then drained before the
    // focus goes back to the rows, so that the closing menu does not take it away again.
    window->frame()->menuBar()->setActiveAction(nullptr);
    testing::drain();
    window->rows()->setFocus();
  }
  AlertDialog* shownAlert() { return shownWindow<AlertDialog>(); }
  static QPushButton* buttonTitled(QWidget* dialog, const std::string& title) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      // text() returns a copy, so removing the mnemonic mark here does not change the button. Null
      // means that no such button exists, and some tests ask for just that.
      if (button->text().remove('&') == QString::fromStdString(title)) return button;
    }
    return nullptr;
  }

  // Static, because the test framework builds a new fixture object for each test and an ordinary
  // member would start at 0 again.
  static inline int made_ = 0;
  // Null until openOnSite has run, and again null when the window could not be opened.
  ServerWindow* window = nullptr;
  fs::path site;
};

TEST_F(ServerCommands, TheMenusStandOnceAfterTheirPlaceholdersAndFollowTheRule) {
  ASSERT_TRUE(openOnSite());
  QMenu* file = menuTitled(texts::menuFile());
  ASSERT_TRUE(file);
  // The window has installed its menus by now, so this list is the measure for the second
  // installation. Had that one added to the items instead of replacing them, the later list would
  // be twice as long.
  const std::vector<std::string> once = serverItems(file);
  ASSERT_FALSE(once.empty());
  EXPECT_EQ(once.front(), texts::serverMenuNewFolder());
  EXPECT_EQ(once.back(), texts::serverMenuDeleteNow());
  // Installing again replaces the items.
  ServerFrame* frame = window->frame();
  // The same bar is filled a second time, with a handler that sends a command to this window's
  // frame.
  ServerMenuBar::install(frame->menuBar(), [frame](Command command) { performIn({frame}, command); });
  testing::drain();
  EXPECT_EQ(serverItems(file), once);
  const QList<QAction*> items = file->actions();
  for (qsizetype at = 0; at < items.size(); ++at) {
    if (items[at]->data() == QVariant(ServerMenus::PLACEHOLDER_TAG)) {
      // Guards the look at the next item: a placeholder standing last in the menu would otherwise
      // be read past the end of the list.
      ASSERT_LT(at + 1, items.size());
      EXPECT_EQ(withoutMnemonic(items[at + 1]->text().toStdString()), texts::serverMenuNewFolder()) << "right after the placeholder";
    }
  }

  // Nothing selected: the folder shown takes new folders, nothing is deleted.
  selectRow("notes.txt");
  // In Qt clearSelection leaves the current row as it is. The items must go by the selection, so
  // notes.txt being current may not enable the trash item.
  window->rows()->clearSelection();
  shootMenu(file, "server-menu-file");
  // Looks through the menu's own actions and not through those of its submenus. It gives the first
  // one with this title, or null, which is why items are asserted before they are used for the
  // first time.
  auto item = [&](QMenu* menu, const std::string& title) -> QAction* {
    for (QAction* action : menu->actions()) {
      if (withoutMnemonic(action->text().toStdString()) == title) return action;
    }
    return nullptr;
  };
  ASSERT_TRUE(item(file, texts::serverMenuTrash()));
  EXPECT_FALSE(item(file, texts::serverMenuTrash())->isEnabled());
  EXPECT_TRUE(item(file, texts::serverMenuNewFolder())->isEnabled()) << "the folder shown takes new folders";
  ASSERT_TRUE(item(file, texts::serverMenuDuplicate()));
  EXPECT_FALSE(item(file, texts::serverMenuDuplicate())->isEnabled()) << "no body yet: disabled, never doing nothing";
  EXPECT_TRUE(item(file, texts::serverMenuGetInfo())->isEnabled());

  // The title in lower case becomes part of the picture's name, so a menu titled "Go" is saved as
  // server-menu-go.
  for (const std::string& title : {texts::menuEdit(), texts::menuView(), texts::menuGo(), texts::menuServer(),
                                   texts::menuWindow()}) {
    QMenu* menu = menuTitled(title);
    ASSERT_TRUE(menu) << title;
    EXPECT_FALSE(serverItems(menu).empty()) << title;
    shootMenu(menu, "server-menu-" + QString::fromStdString(title).toLower().toStdString());
  }
  QMenu* server = menuTitled(texts::menuServer());
  EXPECT_TRUE(item(server, texts::serverMenuRefresh())->isEnabled());
  EXPECT_FALSE(item(server, texts::serverMenuReconnect())->isEnabled()) << "ready";
  QMenu* view = menuTitled(texts::menuView());
  QAction* hidden = item(view, texts::serverMenuShowHidden());
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->isCheckable());
  EXPECT_FALSE(hidden->isChecked());

  // Ctrl+H shows the hidden files, and its item is checked at the next look.
  auto browser = window->liveSession()->browser();
  // The menus opened above were windows of their own. Without making the frame active again,
  // Ctrl+H could reach no shortcut.
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return browser->showHidden(); }));
  // The browser has changed already, but the item's mark is read only after the menu has been
  // opened once more. `hidden` still points to a living action, as nothing has installed the menus
  // again since it was found.
  shootMenu(view, "server-menu-view-hidden-shown");
  EXPECT_TRUE(hidden->isChecked());

  // Selecting a file enables its deletion; the bookmarks submenu says none.
  selectRow("notes.txt");
  shootMenu(file, "server-menu-file-one-file");
  EXPECT_TRUE(item(file, texts::serverMenuTrash())->isEnabled());
  QMenu* go = menuTitled(texts::menuGo());
  QAction* bookmarks = item(go, texts::menuGoBookmarks());
  ASSERT_TRUE(bookmarks && bookmarks->menu());
  // The submenu is never opened here, so it is filled by hand. With no bookmarks it must hold one
  // disabled line that says so, rather than be empty.
  ServerMenuBar::refill(bookmarks->menu(), ServerMenus::Filled::bookmarks);
  ASSERT_EQ(bookmarks->menu()->actions().size(), 1);
  EXPECT_EQ(withoutMnemonic(bookmarks->menu()->actions()[0]->text().toStdString()), texts::menuGoBookmarksNone());
  EXPECT_FALSE(bookmarks->menu()->actions()[0]->isEnabled());
}

TEST_F(ServerCommands, ShownPanesAndTheSortColumnAreCheckedAndItemsShowTheirLinuxKeys) {
  ASSERT_TRUE(openOnSite());
  auto item = [&](QMenu* menu, const std::string& title) -> QAction* {
    for (QAction* action : menu->actions()) {
      if (withoutMnemonic(action->text().toStdString()) == title) return action;
    }
    return nullptr;
  };
  QMenu* view = menuTitled(texts::menuView());
  ASSERT_TRUE(view);
  shootMenu(view, "server-menu-view-checks");
  QAction* inspector = item(view, texts::serverMenuToggleInspector());
  QAction* toolbar = item(view, texts::menuViewToolbar());
  QAction* pathBar = item(view, texts::serverMenuPathBar());
  ASSERT_TRUE(inspector && toolbar && pathBar);
  for (QAction* toggle : {inspector, toolbar, pathBar}) {
    EXPECT_TRUE(toggle->isCheckable()) << toggle->text().toStdString();
  }
  // isHidden tells whether the pane itself was put away, whatever its parents do. The test takes
  // the state it finds and expects the opposite after the toggle, so it does not depend on how a
  // new window starts.
  const bool inspectorShown = !window->inspector()->isHidden();
  EXPECT_EQ(inspector->isChecked(), inspectorShown);
  EXPECT_TRUE(toolbar->isChecked());
  window->perform(Command::toggleInspector);
  shootMenu(view, "server-menu-view-inspector-toggled");
  EXPECT_EQ(inspector->isChecked(), !inspectorShown) << "the check follows the pane";

  // The column sorted by carries the check, and it moves with the order.
  QAction* sortBy = item(view, texts::serverMenuSortBy());
  ASSERT_TRUE(sortBy && sortBy->menu());
  // Opens the submenu and returns the columns that carry a check. A list is returned rather than
  // one name, so no check at all, or an old check left beside the new one, fails the comparison as
  // well. EXPECT is used inside because the ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  auto checkedColumns = [&] {
    QMenu* sorts = sortBy->menu();
    sorts->popup(window->frame()->mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(testing::runUntil([&] { return sorts->isVisible(); }));
    std::vector<std::string> checked;
    for (QAction* column : sorts->actions()) {
      EXPECT_TRUE(column->isCheckable());
      if (column->isChecked()) checked.push_back(column->data().toString().toStdString());
    }
    screenshot(sorts, "server-menu-sort-by-" + (checked.empty() ? std::string("none") : checked.front()));
    sorts->hide();
    testing::drain();
    return checked;
  };
  EXPECT_EQ(checkedColumns(), std::vector<std::string>{"name"});
  window->view().sortByColumn("size");
  EXPECT_EQ(checkedColumns(), std::vector<std::string>{"size"});
  // Back to the order the window started with, so the rest of the test does not run on a list
  // sorted by size.
  window->view().sortByColumn("name");

  // Rename shows F2; Back and Forward show the desktop's Alt+arrows and
  // keep their bracket keys.
  QMenu* file = menuTitled(texts::menuFile());
  QMenu* go = menuTitled(texts::menuGo());
  ASSERT_TRUE(file && go);
  ASSERT_TRUE(item(file, texts::serverMenuRename()));
  EXPECT_EQ(item(file, texts::serverMenuRename())->shortcut(), QKeySequence(Qt::Key_F2));
  QAction* back = item(go, texts::serverMenuBack());
  QAction* forward = item(go, texts::serverMenuForward());
  ASSERT_TRUE(back && forward);
  // The order of the list matters: Qt takes the first shortcut as the primary one and shows that
  // one in the menu, while the bracket key goes on working behind it.
  EXPECT_EQ(back->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_Left),
                                                      QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}));
  EXPECT_EQ(forward->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_Right),
                                                         QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}));
  shootMenu(go, "server-menu-go-keys");

  // Alt+Left in the rows goes back, Alt+Right forward again.
  const auto browser = window->liveSession()->browser();
  // The session resolves the path first, because it is compared byte for byte with what the
  // browser reports. A link somewhere above the home would otherwise make two spellings of one
  // folder.
  const Bytes img = window->session()->real_path(Bytes((site / "img").string()));
  window->navigate(img, true, false);
  ASSERT_TRUE(testing::runUntil([&] { return browser->current() == img; }));
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Left, Qt::AltModifier);
  // Going back need only leave img. Going forward must then arrive at exactly img, so the second
  // key proves something only because the first one has taken effect.
  EXPECT_TRUE(testing::runUntil([&] { return browser->current() != img; })) << "back";
  QTest::keyClick(window->rows(), Qt::Key_Right, Qt::AltModifier);
  EXPECT_TRUE(testing::runUntil([&] { return browser->current() == img; })) << "forward";
}

TEST_F(ServerCommands, AReadOnlyWindowDisablesEveryChangingItemAndItsKeysChangeNothing) {
  ASSERT_TRUE(openOnSite(true));
  // With one file chosen, rename and delete would be enabled in an ordinary window. That they are
  // disabled here can then come only from the window being read-only.
  selectRow("notes.txt");
  testing::drain();
  for (const std::string& title : {texts::menuFile(), texts::menuEdit(), texts::menuServer()}) {
    QMenu* menu = menuTitled(title);
    ASSERT_TRUE(menu);
    // The menu is opened here rather than by shootMenu, since the items are read while it is still
    // showing.
    window->frame()->menuBar()->setActiveAction(menu->menuAction());
    ASSERT_TRUE(testing::runUntil([&] { return menu->isVisible(); }));
    if (title == texts::menuFile()) screenshot(menu, "server-menu-file-read-only");
    // findChildren goes down through the child objects, so the items of submenus are reached as
    // well. Separators and other actions without a command give no value from commandOf and are
    // passed over.
    for (QAction* action : menu->findChildren<QAction*>()) {
      const std::optional<Command> command = ServerMenuBar::commandOf(action);
      if (command && readOnlyCommands().contains(*command)) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
      }
    }
    menu->hide();
    testing::drain();
  }
  // The menus show only some of the commands, so the rule itself is asked for the whole set. No
  // answer counts like a disabled one: in both cases the command cannot be run.
  for (Command command : readOnlyCommands()) {
    const std::optional<CommandState> state = window->validate(command);
    EXPECT_TRUE(!state || !state->enabled) << int(command);
  }
  // The inspector asks by a question of its own, so its two changing commands are checked apart
  // from the menus.
  EXPECT_FALSE(window->inspectorAllows(InspectorCommand::editRights));
  EXPECT_FALSE(window->inspectorAllows(InspectorCommand::checkDomain));

  // Keys can reach a command without a menu being open. Rename would leave an editor in the rows
  // and a deletion a sheet or a missing file, and the checks below look for each of these traces.
  QTest::keyClick(window->rows(), Qt::Key_F2);
  QTest::keyClick(window->rows(), Qt::Key_Delete);
  QTest::keyClick(window->rows(), Qt::Key_Delete, Qt::ShiftModifier);
  // That something did not happen cannot be waited for, so the pending events are run first and
  // then the absence is checked.
  testing::drain();
  EXPECT_FALSE(window->rows()->findChild<QLineEdit*>());
  EXPECT_FALSE(hasAttachedSheet(window->frame()));
  EXPECT_TRUE(fs::exists(site / "notes.txt"));
  EXPECT_TRUE(fs::exists(site / "img"));
  // A folder still opens by a double click: showing it changes nothing.
  const QModelIndex img = testing::outlineRow(window->rows(), "img");
  window->rows()->selectOnly(img);
  // A folder is needed for this check. With notes.txt still selected the same command would be
  // disabled, as a read-only window opens no files.
  EXPECT_TRUE(window->validate(Command::openItems)->enabled);
}

TEST_F(ServerCommands, ALongCommandHasItsLineAndItsAlert) {
  ASSERT_TRUE(openOnSite());
  auto operations = window->operations();
  ASSERT_TRUE(operations);
  // Builds an operation around a real deletion. The inner functions hold their own copies of
  // `operations`, `path` and `done`, because the answer arrives after this function has returned.
  auto deleting = [&](Bytes path) {
    WindowOperation op;
    op.title = "Deleting";
    op.listed = true;
    op.failureTitle = "The item could not be deleted";
    op.work = [operations, path](const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
      operations->deleteNow({path}, stopping, [done](Expected<OperationOutcome> outcome) {
        // Two kinds of failure are kept apart. An error means the command as a whole did not run
        // and is passed on as such; an outcome with failed items still ends as Done and carries
        // those items along for the window to report.
        if (!outcome) return done(tl::unexpected(outcome.error()));
        done(WindowOperation::Done{*outcome, "Deleted"});
      });
    };
    return op;
  };
  window->runOperation(deleting(Bytes((site / "notes.txt").string())));
  // Read before any event has been processed: the line and the task must be there as soon as
  // runOperation returns, not first when the server answers.
  EXPECT_EQ(window->transfersModel().operations.get().size(), 1u);
  EXPECT_EQ(window->operationTasks.size(), 1u);
  // The window drops the task when the operation has ended, so an empty list is the sign to look
  // at the results.
  ASSERT_TRUE(testing::runUntil([&] { return window->operationTasks.empty(); }));
  EXPECT_FALSE(fs::exists(site / "notes.txt"));
  const auto lines = window->transfersModel().operations.get();
  ASSERT_EQ(lines.size(), 1u);
  // The expected value is built as the type of the state field itself, so both the kind of state
  // and the text "Deleted" are compared.
  EXPECT_EQ(lines[0].state, decltype(TransfersPanelModel::Operation::state)(TransfersPanelModel::Operation::Done{"Deleted"}));
  EXPECT_FALSE(hasAttachedSheet(window->frame()));

  // The same again: the item is missing now; the command ends, and the
  // report of its failed item tells why.
  window->runOperation(deleting(Bytes((site / "notes.txt").string())));
  ASSERT_TRUE(testing::runUntil([&] { return window->operationTasks.empty(); }));
  AlertDialog* alert = shownAlert();
  ASSERT_TRUE(alert);
  // Finished lines stay in the panel: the first deletion's line is still there beside the second
  // one's.
  EXPECT_EQ(window->transfersModel().operations.get().size(), 2u) << "the newest line on top";
  screenshot(alert, "server-operation-failed");
  // A QPointer turns null when its object is destroyed. Waiting for that proves the alert has
  // gone, without touching a pointer to a deleted dialog.
  QPointer<AlertDialog> open(alert);
  QTest::mouseClick(buttonTitled(alert, texts::commonClose()), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
}

TEST_F(ServerCommands, AProblemsDetailsAreCopiedWholeAndShownCut) {
  ASSERT_TRUE(openOnSite());
  std::string details;
  for (int line = 0; details.size() < 1024 * 1024; ++line) details += "line " + std::to_string(line) + " of the log\n";
  ServerProblem problem{"problem.refused", {}, false, details, false};
  window->showProblem("The folder could not be emptied", problem, std::nullopt, {});
  AlertDialog* alert = shownAlert();
  ASSERT_TRUE(alert);
  screenshot(alert, "server-problem-details");
  // The height the alert asks for must not grow with the text. Tens of thousands of lines shown in
  // full would need far more than 700 pixels.
  EXPECT_LT(alert->sizeHint().height(), 700);
  QPushButton* copy = buttonTitled(alert, texts::commonCopyDetails());
  ASSERT_TRUE(copy);
  EXPECT_FALSE(buttonTitled(alert, texts::trashEmpty())) << "no full trash here";
  QPointer<AlertDialog> open(alert);
  QTest::mouseClick(copy, Qt::LeftButton);
  // Copying also closes the alert, so the clipboard and the toast are read after it has gone.
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  // The clipboard must hold the whole text, although the alert shows a cut one.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), details);
  EXPECT_EQ(window->viewState()->toast(), texts::commonDetailsCopied());
}

TEST_F(ServerCommands, FailedItemsAreReportedLineByLine) {
  ASSERT_TRUE(openOnSite());
  OperationOutcome outcome;
  // The outcome is made by hand and nothing is deleted on the server, so a.txt and b.txt need not
  // exist. The second problem also carries the name and the folder for its message.
  outcome.failed.push_back({(site / "a.txt").string(), ServerProblem{"problem.refused", {}, false, std::nullopt, false}});
  outcome.failed.push_back({(site / "b.txt").string(), ServerProblem{"problem.missing", {{"name", "b.txt"}, {"folder", site.string()}}, false, std::nullopt, false}});
  window->reportFailures(outcome, "2 items could not be deleted");
  AlertDialog* alert = shownAlert();
  ASSERT_TRUE(alert);
  screenshot(alert, "server-failure-report");
  // Counts the push buttons at any depth in the dialog, so a further button would fail here
  // whatever its title.
  EXPECT_EQ(alert->findChildren<QPushButton*>().size(), 1) << "close alone: no details, no full trash";
  QPointer<AlertDialog> open(alert);
  QTest::mouseClick(buttonTitled(alert, texts::commonClose()), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
}

// A copy that meets a full disk: its alert names what was being written,
// the copy, and offers to empty the server's trash only where the trash
// shares that disk, so that emptying it frees room there.
TEST_F(ServerCommands, AFullDisksAlertNamesTheCopyAndOffersEmptyTrashOnlyWhereItFreesRoom) {
  // 512 KiB against a disk of 64 KiB: the copy cannot fit, however little else is on that disk.
  const std::string big(512 * 1024, 'b');
  ownedFile(site / "big.bin", big);
  // Both target folders exist before the window opens, so its first listing can show them. Each
  // serves as the mount point of one round.
  for (const char* name : {"full", "full-with-trash"}) ownedFolder(site / name);
  ASSERT_TRUE(openOnSite());
  const fs::path trashFolder = fs::path(std::string(window->session()->trash_folder()));
  // One window goes through both rounds. What differs is whether the trash lies on the full disk,
  // and the same flag is the expected answer to whether emptying is offered.
  for (const bool trashThere : {false, true}) {
    SCOPED_TRACE(trashThere ? "the trash on the full disk" : "the trash on another disk");
    const std::string name = trashThere ? "full-with-trash" : "full";
    const fs::path full = site / name;
    tessaly::testing::Tmpfs disk(full, "64k", account_->uid, account_->gid);
    // Mounting needs rights that not every machine gives to tests; without them the test is
    // skipped with the reason rather than failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // The home's trash folder bound to a folder of the full disk.
    std::unique_ptr<tessaly::testing::BindMount> trash;
    if (trashThere) {
      ownedFolder(full / "trash");
      // A bind needs an existing folder to lie on, and the account may not have a trash yet. It is
      // made by the test's own process, so it is then handed to the account.
      fs::create_directories(trashFolder);
      ASSERT_EQ(::chown(trashFolder.c_str(), account_->uid, account_->gid), 0);
      trash = std::make_unique<tessaly::testing::BindMount>(full / "trash", trashFolder);
      ASSERT_TRUE(trash->mounted()) << trash->why();
    }
    // Something in the trash: a file thrown away from the site, or, on the
    // full disk (which no rename reaches from elsewhere), a lot of today.
    if (!trashThere) {
      const fs::path thrown = site / "thrown.txt";
      ownedFile(thrown, "thrown away\n");
      // Two layers: the outer optional tells whether the answer has come, the inner value whether
      // the command succeeded. The wait looks at the outer one, and the check after it at the
      // inner one and at the failed items.
      std::optional<Expected<OperationOutcome>> trashed;
      window->operations()->deleteItems({Bytes(thrown.string())}, nullptr,
                                        [&](Expected<OperationOutcome> outcome) { trashed = std::move(outcome); });
      ASSERT_TRUE(testing::runUntil([&] { return trashed.has_value(); }));
      ASSERT_TRUE(*trashed && (*trashed)->failed.empty());
      ASSERT_FALSE(fs::exists(thrown));
    } else {
      char lot[32];
      const std::time_t now = std::time(nullptr);
      // The name comes to 24 characters, which with the closing null fit the 32 of the buffer.
      // gmtime makes it UTC, whatever the machine's time zone.
      std::strftime(lot, sizeof lot, "%Y-%m-%d_%H-%M-%S_full", std::gmtime(&now));
      ownedFolder(full / "trash" / lot);
      ownedFile(full / "trash" / lot / "thrown.txt", "thrown away\n");
    }
    std::optional<Expected<TrashSummary>> read;
    window->operations()->loadTrash([&](Expected<TrashSummary> summary) { read = std::move(summary); });
    ASSERT_TRUE(testing::runUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(*read && (*read)->bytes > 0);
    // The expected text below is built from this value of the session. It must agree with what was
    // just read before the copy starts, or the alert could speak of an older size.
    ASSERT_TRUE(testing::runUntil([&] { return window->liveSession()->trash()->value() == (*read)->bytes; }));

    window->showFolder(Bytes(site.string()));
    // The listing is read anew, so the target's row has to be there before it can be selected
    // further down.
    ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), QString::fromStdString(name)).isValid(); }));
    selectRow("big.bin");
    ASSERT_TRUE(window->validate(Command::copy) && window->validate(Command::copy)->enabled);
    window->perform(Command::copy);
    // The selection changes between the two commands: copy takes big.bin, and paste goes into the
    // folder selected now.
    selectRow(name);
    ASSERT_TRUE(window->validate(Command::paste) && window->validate(Command::paste)->enabled);
    window->perform(Command::paste);
    // The copy has to run until the disk is full before an alert can appear, hence the generous
    // limit.
    AlertDialog* alert = shownWindow<AlertDialog>({}, 30000);
    ASSERT_TRUE(alert);
    const std::string written = (full / "big.bin").string();
    auto* details = alert->findChild<QLabel*>("alertAccessory");
    ASSERT_TRUE(details);
    // The two searches do not disturb each other: the copy's path ends in full/big.bin, and the
    // source's path, site/big.bin, is no part of it.
    EXPECT_NE(details->text().toStdString().find(written), std::string::npos) << details->text().toStdString();
    EXPECT_EQ(details->text().toStdString().find((site / "big.bin").string()), std::string::npos)
        << "the source is no place to make room on";
    auto* informative = alert->findChild<QLabel*>("alertInformative");
    ASSERT_TRUE(informative);
    const std::string held = texts::trashNoSpace(formatBytes(window->liveSession()->trash()->value()));
    // One comparison serves both rounds: the text about the room held by the trash must be there
    // in the second and absent in the first.
    EXPECT_EQ(informative->text().toStdString().find(held) != std::string::npos, trashThere)
        << informative->text().toStdString();
    EXPECT_EQ(buttonTitled(alert, texts::trashEmpty()) != nullptr, trashThere);
    ASSERT_TRUE(buttonTitled(alert, texts::commonCopyDetails()));
    screenshot(alert, trashThere ? "copy-full-disk-trash-there" : "copy-full-disk-trash-elsewhere");
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(buttonTitled(alert, texts::commonClose()), Qt::LeftButton);
    ASSERT_TRUE(testing::runUntil([&] { return !open; }));
    // Nothing of the copy stays on the full disk; its source is whole.
    EXPECT_FALSE(fs::exists(full / "big.bin"));
    EXPECT_EQ(fileText(site / "big.bin"), big);
  }
}

TEST_F(ServerCommands, ATextFieldKeepsItsOwnEditingKeys) {
  ASSERT_TRUE(openOnSite());
  selectRow("notes.txt");
  ASSERT_TRUE(window->validate(Command::renameItem)->enabled);
  window->perform(Command::renameItem);
  QLineEdit* editor = nullptr;
  // The condition also stores the editor it finds, so `editor` is set once the wait has succeeded.
  ASSERT_TRUE(testing::runUntil([&] { return (editor = window->rows()->findChild<QLineEdit*>()) && editor->isVisible(); }));
  editor->setFocus();
  // Home puts the cursor at the start and drops a selection the editor may have begun with. Delete
  // then takes the "n", and 8 of the 9 characters are left.
  QTest::keyClick(editor, Qt::Key_Home);
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClick(editor, Qt::Key_Delete, Qt::ShiftModifier);
  testing::drain();
  EXPECT_LT(editor->text().size(), QString("notes.txt").size()) << "the field's Delete, not the trash's";
  EXPECT_TRUE(fs::exists(site / "notes.txt"));
  EXPECT_FALSE(hasAttachedSheet(window->frame()));
  // Escape gives the edit up. The file still has its full name afterwards, so the shortened text
  // was not applied.
  QTest::keyClick(editor, Qt::Key_Escape);
  testing::drain();
  EXPECT_TRUE(fs::exists(site / "notes.txt"));
}

TEST_F(ServerCommands, TheTrashViewsRuleAnswersBeforeEveryOtherPartOfTheWindow) {
  ASSERT_TRUE(openOnSite());
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return window->trashShown(); }));
  testing::drain();
  QMenu* file = menuTitled(texts::menuFile());
  ASSERT_TRUE(file);
  shootMenu(file, "server-menu-file-trash-view");
  QAction* restore = nullptr;
  QAction* openWith = nullptr;
  for (QAction* action : file->actions()) {
    // Found by its command and not by its title, because the title is what changes in the trash
    // view. Open With is a submenu and is found by its title.
    if (ServerMenuBar::commandOf(action) == Command::deleteItems) restore = action;
    if (action->menu() && action->text().remove('&') == QString::fromStdString(texts::serverMenuOpenWith())) {
      openWith = action;
    }
  }
  ASSERT_TRUE(restore);
  ASSERT_TRUE(openWith);
  EXPECT_FALSE(openWith->isEnabled()) << "nothing in the trash opens in an application";
  EXPECT_EQ(withoutMnemonic(restore->text().toStdString()), texts::trashRestore()) << "Delete puts the chosen trash items back";
  EXPECT_FALSE(restore->isEnabled()) << "nothing chosen in the trash";

  // Asks the window itself and not the bare rule, so the table shows that the trash view's answer
  // wins over those of the panes. No answer counts as disabled in the loop below.
  const struct {
    Command command;
    bool enabled;
    const char* why;
  } cases[] = {
      {Command::deleteItems, false, "restoring needs a chosen trash item"},
      {Command::linkSyncFolder, false, "no folder to link in the trash"},
      {Command::synchronizeFolder, false, "no folder to synchronise in the trash"},
      {Command::fetchSyncFolder, false, "no folder to fetch in the trash"},
      {Command::removeSyncFolder, false, "no point to remove in the trash"},
      {Command::focusSearch, false, "no search in the trash"},
      {Command::newFolder, false, "nothing is made in the trash"},
      {Command::showTransfers, true, "the transfers show wherever"},
      {Command::refresh, true, "the trash is read again"},
      {Command::toggleSidebar, true, "the sidebar is the window's"},
  };
  for (const auto& each : cases) {
    const std::optional<CommandState> state = window->validate(each.command);
    EXPECT_EQ(state && state->enabled, each.enabled) << each.why;
  }

  // Outside the trash the search needs its session only: with the toolbar
  // hidden the search brings it back and takes the focus. One file chosen
  // opens in an application again.
  window->showFolder(Bytes(site.string()));
  // Both conditions are needed: the trash view must be gone, and the folder's rows must be listed,
  // before notes.txt can be chosen.
  ASSERT_TRUE(testing::runUntil([&] { return !window->trashShown() && rowCount() >= 3; }));
  selectRow("notes.txt");
  shootMenu(file, "server-menu-file-one-file");
  // The same action as in the trash view is read again, so the item itself has changed and was not
  // merely replaced by another.
  EXPECT_TRUE(openWith->isEnabled());
  window->perform(Command::toggleToolbar);
  ASSERT_TRUE(window->toolbar()->isHidden());
  ASSERT_TRUE(window->validate(Command::focusSearch) && window->validate(Command::focusSearch)->enabled);
  window->perform(Command::focusSearch);
  EXPECT_TRUE(window->toolbar()->isVisible());
  QLineEdit* search = window->findChild<QLineEdit*>("serverSearch");
  ASSERT_TRUE(search);
  // The toolbar is visible as soon as the command returns, while the focus may follow a little
  // later, so this one is waited for.
  EXPECT_TRUE(testing::runUntil([&] { return search->hasFocus(); }));
}

TEST_F(ServerCommands, OpeningTheTopRowBeepsForThereIsNothingToOpenThere) {
  ASSERT_TRUE(openOnSite());
  int beeps = 0;
  const std::function<void()> kept = systemBeepSound();
  // systemBeepSound returns a reference to the function that beeps, so assigning to it puts a
  // counter in place of the sound.
  systemBeepSound() = [&] { ++beeps; };
  // Puts the sound back when the test ends, also when an ASSERT returns early. The counter refers
  // to a local variable of this test and must not be called after it.
  struct Restore {
    std::function<void()> sound;
    ~Restore() { systemBeepSound() = sound; }
  } restore{kept};
  const QModelIndex top = window->rows()->model()->index(0, 0);
  window->rows()->selectOnly(top);
  ASSERT_TRUE(window->rows()->selectedItems().front()->isRoot);
  // Three ways lead to the same command: a key in the rows, the command sent to the frame, and the
  // key that expands a folder.
  const struct {
    const char* gesture;
    std::function<void()> make;
  } gestures[] = {
      {"Return", [&] { QTest::keyClick(window->rows(), Qt::Key_Return); }},
      {"Open", [&] { performIn({window->frame()}, Command::openItems); }},
      {"Expand Folder", [&] { QTest::keyClick(window->rows(), Qt::Key_Down, Qt::ControlModifier); }},
  };
  for (const auto& each : gestures) {
    const int before = beeps;
    each.make();
    testing::drain();
    // Exactly one beep more than before: none would leave the gesture without an answer, and two
    // would mean that it was handled twice.
    EXPECT_EQ(beeps, before + 1) << each.gesture;
    EXPECT_TRUE(window->rows()->isExpanded(top)) << each.gesture << ": the folder shown stays open";
  }
  // A folder's own row opens in place, without a word.
  const QModelIndex img = testing::outlineRow(window->rows(), "img");
  window->rows()->selectOnly(img);
  const int before = beeps;
  QTest::keyClick(window->rows(), Qt::Key_Return);
  // The folder has to be read from the server before it stands open. Counting the beeps after that
  // also catches one that came late.
  EXPECT_TRUE(testing::runUntil([&] { return window->rows()->isExpanded(img); }));
  EXPECT_EQ(beeps, before);
}

}  // namespace
}  // namespace tessaly::app
