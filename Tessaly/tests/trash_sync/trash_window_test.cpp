// The server trash in a server window over the real core, against the real
// sshd of the core's test support: two files and a folder deleted make one
// lot, shown in place of the folder outline; a second deletion adds a lot
// through the trash's notice; one item goes back where it was, the folder
// into another folder chosen in the picker (which refuses the trash, and
// which a second sheet closes), the last one is deleted for good after its
// question (Return cancels), and the trash is emptied with its line in the
// transfers panel. The server's trash folder is checked at each step. An
// item whose name is not UTF-8 shows its display form and goes back byte
// for byte. An item of a site on a mount of its own goes to the trash and
// back over what took its place, and put back onto a full disk stays whole
// in the trash, the disk said full; an archive merged into its folder keeps
// the file it replaces in the trash, as its question says. A file put back
// over one written since says so too, and leaves no Undo of its deletion.
// The trash with
// two lots, the restore-into picker, the empty trash and those two
// questions are saved as PNGs.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"
#include "models/folders/folder_picker.h"
#include "models/server/server_windows.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "support/tmpfs.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/folder_picker_dialog.h"
#include "windows/server/server_frame.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_window.h"
#include "windows/trash_sync/server_trash_view.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* TRASH_FOLDER = ".tessaly-trash";

class TrashWindow : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("work-" + std::to_string(++made_));
    ownedFolder(work);
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  // A window of the suite's account on the work folder.
  ServerWindow* openWindow() {
    window = openSignedIn("Trash");
    if (!window) return nullptr;
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(980, 600);
    return window;
  }

  // Into the trash as one gesture, as the Delete command sends them.
  bool trashed(std::vector<Bytes> paths) {
    std::optional<bool> went;
    window->liveSession()->operations()->deleteItems(std::move(paths), nullptr, [&](Expected<OperationOutcome> done) {
      went = done && done->failed.empty();
    });
    return testing::runUntil([&] { return went.has_value(); }) && *went;
  }
  std::size_t lotsShown() const {
    const auto& contents = window->trashModel().contents.get();
    return contents ? contents->lots.size() : 0;
  }
  // The lots on the server: one folder each in the trash folder.
  std::size_t lotsOnServer() const {
    std::size_t lots = 0;
    const fs::path trash = account_->home / TRASH_FOLDER;
    if (!fs::exists(trash)) return 0;
    for (const auto& entry : fs::directory_iterator(trash)) lots += entry.is_directory() ? 1 : 0;
    return lots;
  }
  // Where some lot holds the item that was at `path` (the first lot that
  // does), or an empty path.
  fs::path inTrash(const fs::path& path) const {
    const fs::path trash = account_->home / TRASH_FOLDER;
    if (!fs::exists(trash)) return {};
    for (const auto& entry : fs::directory_iterator(trash)) {
      if (entry.is_directory() && fs::exists(entry.path() / path.relative_path())) return entry.path() / path.relative_path();
    }
    return {};
  }
  // Whether some lot holds the item that was at `path`.
  bool heldByTrash(const fs::path& path) const { return !inTrash(path).empty(); }
  // The item row of `path`, wherever its lot is.
  std::optional<TrashViewModel::Row> itemRow(const Bytes& path) const {
    for (const auto& lot : window->trashModel().rows()) {
      for (const auto& item : *lot.children) {
        if (item.refs.front().path == path) return item;
      }
    }
    return std::nullopt;
  }
  void selectRow(const std::string& id) {
    ServerTrashView* view = window->trashView();
    const QModelIndex index = view->indexOf(id);
    ASSERT_TRUE(index.isValid()) << id;
    view->outline()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(window->trashModel().selection.get(), std::set<std::string>{id});
  }
  // Presses the button and waits for the alert to go.
  static bool press(AlertDialog* alert, const std::string& title) {
    QPushButton* shown = nullptr;
    for (QPushButton* button : alert->findChildren<QPushButton*>()) {
      if (button->text().remove('&').toStdString() == title) shown = button;
    }
    if (!shown) return false;
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(shown, Qt::LeftButton);
    return testing::runUntil([&] { return !open || !open->isVisible(); });
  }
  bool showsText(QWidget* alert, const std::string& text) {
    for (QLabel* label : alert->findChildren<QLabel*>()) {
      if (label->text().toStdString() == text) return true;
    }
    return false;
  }
  QPushButton* alertButton(AlertDialog* alert, const std::string& title) {
    for (QPushButton* button : alert->findChildren<QPushButton*>()) {
      if (button->text().toStdString() == title) return button;
    }
    return nullptr;
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path work;
};

TEST_F(TrashWindow, DeletedItemsComeBackWhereTheyWereOrIntoAFolderAndGoForGood) {
  ownedFolder(work / "dir");
  ownedFolder(work / "dest");
  ownedFile(work / "a.txt", "alpha\n");
  ownedFile(work / "b.txt", "beta\n");
  ownedFile(work / "c.txt", "gamma\n");
  ownedFile(work / "dir" / "inner.txt", "inner\n");
  ASSERT_TRUE(openWindow());
  const Bytes w = work.string();
  ASSERT_TRUE(trashed({w + "/a.txt", w + "/b.txt", w + "/dir"}));
  EXPECT_EQ(lotsOnServer(), 1u);
  EXPECT_TRUE(heldByTrash(work / "dir" / "inner.txt"));

  // The trash in place of the outline, one lot of three items, and no path
  // bar of the folder it replaced.
  ASSERT_TRUE(window->pathBar()->isVisible());
  window->showTrash();
  EXPECT_TRUE(window->trashShown());
  ServerTrashView* view = window->trashView();
  ASSERT_TRUE(view->isVisible());
  EXPECT_FALSE(window->rows()->isVisible());
  EXPECT_FALSE(window->pathBar()->isVisible());
  ASSERT_TRUE(testing::runUntil([&] { return lotsShown() == 1; }));
  const auto first = window->trashModel().rows().at(0);
  EXPECT_EQ(first.title, texts::trashLotDeleted("a.txt, b.txt, dir"));
  EXPECT_EQ(first.children->size(), 3u);
  EXPECT_FALSE(view->restoreButton()->isEnabled());
  EXPECT_TRUE(view->emptyButton()->isEnabled());

  // A second deletion reaches the model through the trash's notice.
  ASSERT_TRUE(trashed({w + "/c.txt"}));
  ASSERT_TRUE(testing::runUntil([&] { return lotsShown() == 2; }));
  EXPECT_EQ(lotsOnServer(), 2u);
  const auto& lots = window->trashModel().contents.get()->lots;
  EXPECT_GE(lots[0].date, lots[1].date) << "newest first";
  for (int lot = 0; lot < 2; ++lot) view->outline()->expand(view->outline()->model()->index(lot, 0));
  screenshot(window->frame(), "trash-two-lots");

  // Back where it was.
  selectRow(itemRow(w + "/a.txt")->id);
  EXPECT_TRUE(view->restoreButton()->isEnabled());
  QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "a.txt") && !itemRow(w + "/a.txt"); }, 20000));
  EXPECT_FALSE(heldByTrash(work / "a.txt"));
  EXPECT_TRUE(window->trashModel().selection.get().empty()) << "the item gone leaves the selection";

  // Into another folder, chosen in the picker.
  selectRow(itemRow(w + "/dir")->id);
  QTest::mouseClick(view->restoreIntoButton(), Qt::LeftButton);
  auto* picker = shownWindow<FolderPickerDialog>();
  ASSERT_TRUE(picker);
  QPointer<FolderPickerDialog> shownPicker(picker);
  std::shared_ptr<FolderPickerController> chooser = window->folderPicker();
  ASSERT_EQ(chooser, picker->controller());
  EXPECT_EQ(chooser->titleText(), texts::trashRestoreIntoTitle("dir"));
  EXPECT_EQ(chooser->actionTitle(), texts::trashRestore());
  const Bytes home = window->session()->real_path(window->session()->home());
  EXPECT_EQ(chooser->root().path, home) << "the items came from under the home";
  const Bytes start = window->session()->real_path(w);
  ASSERT_TRUE(testing::runUntil([&] { return chooser->selected() && chooser->selected()->path == start; }, 20000));
  screenshot(picker, "trash-restore-into");

  // The trash itself is refused, and the picker stays.
  std::optional<std::optional<std::string>> refused;
  chooser->accept(window->session()->trash_folder(), [&](std::optional<std::string> why) { refused = why; });
  ASSERT_TRUE(testing::runUntil([&] { return refused.has_value(); }));
  EXPECT_EQ(*refused, texts::trashRestoreIntoRefused());
  EXPECT_TRUE(shownPicker && shownPicker->isVisible());

  // A second sheet closes the first.
  window->trash().confirmEmpty();
  auto* question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  ASSERT_TRUE(testing::runUntil([&] { return !shownPicker || !shownPicker->isVisible(); }));
  QPointer<AlertDialog> shownQuestion(question);
  QTest::keyClick(question, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !shownQuestion || !shownQuestion->isVisible(); }));
  EXPECT_EQ(lotsOnServer(), 2u) << "the question was cancelled";

  QTest::mouseClick(view->restoreIntoButton(), Qt::LeftButton);
  picker = shownWindow<FolderPickerDialog>([&](FolderPickerDialog* shown) { return shown != shownPicker; });
  ASSERT_TRUE(picker);
  shownPicker = picker;
  chooser = window->folderPicker();
  const Bytes dest = window->session()->real_path(w + "/dest");
  chooser->revealFolder(dest);
  ASSERT_TRUE(testing::runUntil([&] { return chooser->selected() && chooser->selected()->path == dest; }, 20000));
  chooser->acceptSelected();
  ASSERT_TRUE(testing::runUntil([&] { return !shownPicker || !shownPicker->isVisible(); }));
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "dest" / "dir" / "inner.txt") && !itemRow(w + "/dir"); },
                                20000));
  EXPECT_FALSE(fs::exists(work / "dir"));
  EXPECT_FALSE(heldByTrash(work / "dir"));

  // For good, after its question; Return cancels it.
  selectRow(itemRow(w + "/b.txt")->id);
  window->perform(Command::deleteNow);
  question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  EXPECT_TRUE(showsText(question, texts::deleteOneTitle("b.txt")));
  shownQuestion = question;
  QTest::keyClick(question, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !shownQuestion || !shownQuestion->isVisible(); }));
  testing::drain();
  EXPECT_TRUE(heldByTrash(work / "b.txt")) << "Return chose Cancel";

  const std::vector<TrashItemRef> last = window->trashModel().selectedRefs();
  ASSERT_EQ(last.size(), 1u);
  window->trash().confirmDeleteForGood(last);
  question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  QPushButton* remove = alertButton(question, texts::deleteDelete());
  ASSERT_TRUE(remove);
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !heldByTrash(work / "b.txt") && !itemRow(w + "/b.txt"); }, 20000));
  EXPECT_FALSE(fs::exists(work / "b.txt"));

  // Emptied, its line first in the transfers panel from the start.
  ASSERT_GE(lotsShown(), 1u);
  QTest::mouseClick(view->emptyButton(), Qt::LeftButton);
  question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  QPushButton* empty = alertButton(question, texts::trashEmptyButton());
  ASSERT_TRUE(empty);
  QTest::mouseClick(empty, Qt::LeftButton);
  const auto& lines = window->transfersModel().operations.get();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().title, texts::serverOperationEmptyingTrash());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.title == texts::serverOperationEmptyingTrash(); }),
            1)
      << "one line for one command";
  ASSERT_TRUE(testing::runUntil([&] { return lotsOnServer() == 0 && lotsShown() == 0; }, 20000));
  ASSERT_TRUE(testing::runUntil([&] { return !window->transfersModel().operations.get().front().running(); }));
  const auto* done = std::get_if<TransfersPanelModel::Operation::Done>(&window->transfersModel().operations.get().front().state);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text, texts::serverOperationEmptiedTrash());
  EXPECT_TRUE(view->emptyState()->isVisible());
  EXPECT_FALSE(view->emptyButton()->isEnabled());
  screenshot(window->frame(), "trash-empty");

  // Showing a folder again leaves the trash, and its path bar shows again.
  window->showFolder(w);
  EXPECT_FALSE(window->trashShown());
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(window->rows()->isVisible());
  EXPECT_TRUE(window->pathBar()->isVisible());
  EXPECT_GT(window->pathBar()->mapTo(window->frame(), QPoint(0, 0)).y(),
            window->rows()->mapTo(window->frame(), QPoint(0, 0)).y())
      << "below the rows";
}

// A problem a full server trash caused offers to empty it: the button asks
// first, as Empty Trash does, then empties it.
// The keys stay where the user put them: arrowing onto Server Trash in
// the sidebar and off it again leaves them on the sidebar; the Restore
// button that greys out once its item is back gives them to the trash's
// list, and, the trash emptied, to the sidebar's list before it, never to
// the toolbar.
TEST_F(TrashWindow, TheKeysStayWhereTheUserPutThem) {
  ownedFile(work / "a.txt", "alpha\n");
  ownedFile(work / "b.txt", "beta\n");
  ASSERT_TRUE(openWindow());
  const Bytes w = work.string();
  ASSERT_TRUE(trashed({w + "/a.txt"}));
  ASSERT_TRUE(trashed({w + "/b.txt"}));
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  QWindow* handle = window->frame()->windowHandle();
  SidebarOutline* sidebar = window->sidebar()->outline();
  sidebar->setFocus(Qt::TabFocusReason);
  const auto keys = [] { return QApplication::focusWidget(); };
  for (int i = 0; i < 20 && !window->trashShown(); ++i) {
    QTest::keyClick(handle, Qt::Key_Down);
    testing::drain();
  }
  ASSERT_TRUE(window->trashShown()) << "Down never reached Server Trash";
  EXPECT_EQ(keys(), sidebar) << "arrowing onto Server Trash took the keys away";
  ServerTrashView* view = window->trashView();
  ASSERT_TRUE(testing::runUntil([&] { return lotsShown() == 2; }));

  // Pressed by Space, then by Return, as a focused button is.
  const auto restoreByKeys = [&](const Bytes& path, Qt::Key press) {
    ASSERT_TRUE(itemRow(path));
    selectRow(itemRow(path)->id);
    view->restoreButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(keys(), view->restoreButton());
    QTest::keyClick(handle, press);
    ASSERT_TRUE(testing::runUntil([&] { return !itemRow(path); }, 20000));
    testing::drain();
  };
  ASSERT_NO_FATAL_FAILURE(restoreByKeys(w + "/b.txt", Qt::Key_Space));
  EXPECT_TRUE(fs::exists(work / "b.txt"));
  EXPECT_EQ(keys(), view->outline()) << "after Restore the keys went to "
                                     << (keys() ? keys()->metaObject()->className() : "nothing");
  ASSERT_NO_FATAL_FAILURE(restoreByKeys(w + "/a.txt", Qt::Key_Return));
  EXPECT_TRUE(fs::exists(work / "a.txt"));
  EXPECT_EQ(keys(), sidebar) << "with the trash emptied the keys went to "
                             << (keys() ? keys()->metaObject()->className() : "nothing");
  screenshot(window->frame(), "trash-emptied-keys-on-the-sidebar");

  QTest::keyClick(handle, Qt::Key_Up);
  ASSERT_TRUE(testing::runUntil([&] { return !window->trashShown(); }));
  EXPECT_EQ(keys(), sidebar) << "leaving the trash from the sidebar took the keys away";
}

TEST_F(TrashWindow, AFullTrashsProblemOffersToEmptyIt) {
  const fs::path kept = serverFile(work.lexically_relative(account_->home) / "kept.bin", std::string(4096, 'k'));
  ASSERT_TRUE(openWindow());
  ASSERT_TRUE(trashed({Bytes(kept.string())}));
  ASSERT_GE(lotsOnServer(), 1u);
  ServerProblem full{"problem.refusedWrite", {{"name", "big.iso"}, {"trash", "4 KB"}}};
  window->showProblem("“big.iso” could not be sent", full, full.text());
  AlertDialog* alert = alertSaying("“big.iso” could not be sent");
  ASSERT_TRUE(alert);
  QPushButton* empty = alertButton(alert, texts::trashEmpty());
  ASSERT_TRUE(empty) << "no offer to empty the full trash";
  screenshot(alert, "problem-full-trash");
  QTest::mouseClick(empty, Qt::LeftButton);
  AlertDialog* question = alertSaying(texts::trashEmptyTitle());
  ASSERT_TRUE(question) << "the trash button did not ask to empty the trash";
  QPushButton* confirm = alertButton(question, texts::trashEmptyButton());
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm, Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return lotsOnServer() == 0; }, 20000)) << "the trash was not emptied";
}

// The panes are the window's own, not the folder's: the trash view keeps
// the sidebar as it was, even in a narrow window, and their toggles work.
TEST_F(TrashWindow, TheTrashInANarrowWindowKeepsTheSidebarAndItsToggles) {
  ASSERT_TRUE(openWindow());
  window->frame()->resize(700, 600);
  ASSERT_TRUE(testing::runUntil([&] { return window->frame()->width() <= 720; }));
  QApplication::processEvents();
  const int sidebarBefore = window->split()->sizes().value(0);
  ASSERT_GE(sidebarBefore, 120) << "the sidebar is a rail already";
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return window->trashShown(); }));
  QApplication::processEvents();
  EXPECT_GE(window->split()->sizes().value(0), 120) << "the trash view forced the sidebar into its rail";
  for (Command toggle : {Command::toggleSidebar, Command::toggleInspector}) {
    const std::optional<CommandState> state = window->validate(toggle);
    ASSERT_TRUE(state) << int(toggle);
    EXPECT_TRUE(state->enabled) << "a pane's toggle is disabled in the trash view: " << int(toggle);
  }
  screenshot(window->frame(), "trash-narrow-window");
}

TEST_F(TrashWindow, AnItemNamedInBytesThatAreNotUtf8ShowsItsDisplayFormAndGoesBackExactly) {
  const std::string odd = "caf\xe9.txt";
  ownedFile(work / odd, "odd\n");
  ASSERT_TRUE(openWindow());
  const Bytes path = work.string() + "/" + odd;
  ASSERT_TRUE(trashed({path}));
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return itemRow(path).has_value(); }));
  const auto row = *itemRow(path);
  EXPECT_EQ(row.title, lastPathComponent(display_path(path)));
  EXPECT_EQ(QString::fromStdString(row.title).toUtf8().toStdString(), row.title) << "shown as valid text";
  selectRow(row.id);
  // The context menu of the row offers the three commands.
  ServerTrashView* view = window->trashView();
  const QPoint at = view->outline()->visualRect(view->indexOf(row.id)).center();
  std::unique_ptr<QMenu> menu(view->makeContextMenu(at));
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text().toStdString(), texts::menu::trashRestore());
  EXPECT_TRUE(menu->actions()[2]->isEnabled());
  std::unique_ptr<QMenu> nowhere(view->makeContextMenu(QPoint(5, view->outline()->viewport()->height() - 2)));
  EXPECT_FALSE(nowhere->actions()[0]->isEnabled()) << "on no row";
  menu->actions()[0]->trigger();
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / odd) && !itemRow(path); }, 20000));
  std::string text;
  std::getline(std::ifstream(work / odd), text);
  EXPECT_EQ(text, "odd");
}

// What Move to Server Trash takes from a site on a mount of its own goes to
// the server trash (by the server's mv), and Put Back brings it there again
// over the file that took its place, which goes to the trash in turn.
TEST_F(TrashWindow, AnItemOnASiteOfItsOwnMountGoesToTheTrashAndBackOverWhatTookItsPlace) {
  // A site on a mount of its own.
  ownedFolder(work / "site");
  const tessaly::testing::Tmpfs site(work / "site", "8m", account_->uid, account_->gid);
  if (!site.mounted()) GTEST_SKIP() << site.why();
  ownedFile(work / "site" / "target.txt", "the user's page\n");
  ownedFile(work / "site" / "other.txt", "other\n");
  ASSERT_TRUE(openWindow());
  const Bytes folder = (work / "site").string();
  const Bytes path = folder + "/target.txt";
  window->showFolder(folder);
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "target.txt").isValid(); }));
  testing::selectRowNamed(window->rows(), "target.txt");
  window->perform(Command::deleteItems);
  AlertDialog* asked = alertSaying(texts::trashOneTitle("target.txt"));
  ASSERT_TRUE(asked);
  ASSERT_TRUE(press(asked, texts::trashButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "site" / "target.txt"); }, 20000))
      << "it stayed where it was";
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 500)) << "something was said";
  ASSERT_TRUE(heldByTrash(work / "site" / "target.txt"));
  EXPECT_EQ(fileText(inTrash(work / "site" / "target.txt")), "the user's page\n");
  EXPECT_EQ(fileText(work / "site" / "other.txt"), "other\n");

  // Something takes its place; Put Back asks, and Replace brings it back.
  ownedFile(work / "site" / "target.txt", "a new page\n");
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return itemRow(path).has_value(); }));
  selectRow(itemRow(path)->id);
  QTest::mouseClick(window->trashView()->restoreButton(), Qt::LeftButton);
  AlertDialog* question = alertSaying(texts::replaceFileTitle("target.txt", folder));
  ASSERT_TRUE(question) << "Put Back did not ask";
  screenshot(question->window(), "trash-put-back-over-a-file");
  ASSERT_TRUE(press(question, texts::replaceFileReplace()));
  ASSERT_TRUE(testing::runUntil([&] { return fileText(work / "site" / "target.txt") == "the user's page\n"; }, 20000))
      << "it did not come back";
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 500)) << "something was said";
  // What it came back over is the one lot left, of what was replaced.
  ASSERT_TRUE(testing::runUntil([&] {
    return lotsShown() == 1 && window->trashModel().rows().at(0).title == texts::trashLotReplaced("target.txt");
  }));
  EXPECT_EQ(lotsOnServer(), 1u);
  EXPECT_EQ(fileText(inTrash(work / "site" / "target.txt")), "a new page\n");
  EXPECT_EQ(fileText(work / "site" / "other.txt"), "other\n");
}

// Put Back onto a disk that has no room left for the item: the item stays
// whole in the trash, nothing of it stands at its place under any name,
// and the alert says the disk is full, without offering to empty a trash
// that lies on another disk.
TEST_F(TrashWindow, PutBackOntoAFullDiskKeepsTheItemWholeInTheTrashAndSaysTheDiskIsFull) {
  ownedFolder(work / "site");
  const tessaly::testing::Tmpfs site(work / "site", "256k", account_->uid, account_->gid);
  if (!site.mounted()) GTEST_SKIP() << site.why();
  const std::string item(160 * 1024, 'i');
  const std::string filler(160 * 1024, 'f');
  ownedFile(work / "site" / "big.bin", item);
  ASSERT_TRUE(openWindow());
  const Bytes path = (work / "site").string() + "/big.bin";
  ASSERT_TRUE(trashed({path}));
  ASSERT_EQ(fileText(inTrash(work / "site" / "big.bin")), item);
  // What it took there is taken since.
  ownedFile(work / "site" / "filler", filler);

  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return itemRow(path).has_value(); }));
  selectRow(itemRow(path)->id);
  QTest::mouseClick(window->trashView()->restoreButton(), Qt::LeftButton);
  AlertDialog* alert = alertSaying(texts::trashRestoreFailed(texts::commonQuoted("big.bin")));
  ASSERT_TRUE(alert) << "nothing was said";
  bool saysFull = false;
  for (QLabel* label : alert->findChildren<QLabel*>()) {
    saysFull = saysFull || label->text().toStdString().find("no room left for \u201cbig.bin\u201d") != std::string::npos;
  }
  EXPECT_TRUE(saysFull) << "the alert does not say the disk is full";
  EXPECT_FALSE(alertButton(alert, texts::trashEmpty())) << "it offers to empty a trash on another disk";
  screenshot(alert, "trash-put-back-onto-a-full-disk");

  std::map<std::string, std::uintmax_t> there;
  for (const auto& entry : fs::recursive_directory_iterator(work / "site")) {
    there[entry.path().filename()] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  EXPECT_EQ(there, (std::map<std::string, std::uintmax_t>{{"filler", filler.size()}}));
  EXPECT_EQ(fileText(work / "site" / "filler"), filler);
  EXPECT_EQ(fileText(inTrash(work / "site" / "big.bin")), item) << "the item in the trash is not whole";
  ASSERT_TRUE(press(alert, texts::commonClose()));
  EXPECT_TRUE(itemRow(path).has_value()) << "the trash no longer lists the item";
}

// A file deleted by the window, another one written under its name since,
// then put back from the trash view: the question says that the one there
// goes to the server trash, and Replace keeps it there. What is back
// leaves its deletion nothing to undo: Undo is no longer offered, and says
// nothing of a batch deleted for good.
TEST_F(TrashWindow, APutBackOverAFileSaysWhereTheOneThereGoesAndLeavesNoUndoOfTheDeletion) {
  ownedFile(work / "a.txt", "the first\n");
  ownedFile(work / "b.txt", "beta\n");
  ASSERT_TRUE(openWindow());
  const Bytes w = work.string();
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "a.txt").isValid(); }));
  const auto undoOffered = [&] {
    const std::optional<CommandState> state = window->validate(Command::undo);
    return state && state->enabled;
  };
  testing::selectRowNamed(window->rows(), "a.txt");
  window->perform(Command::deleteItems);
  AlertDialog* asked = alertSaying(texts::trashOneTitle("a.txt"));
  ASSERT_TRUE(asked);
  ASSERT_TRUE(press(asked, texts::trashButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "a.txt") && undoOffered(); }, 20000));
  ownedFile(work / "a.txt", "written since\n");

  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return itemRow(w + "/a.txt").has_value(); }));
  selectRow(itemRow(w + "/a.txt")->id);
  QTest::mouseClick(window->trashView()->restoreButton(), Qt::LeftButton);
  AlertDialog* question = alertSaying(texts::replaceFileTitle("a.txt", work.string()));
  ASSERT_TRUE(question) << "no question of the file in the way";
  QStringList said;
  for (QLabel* label : question->findChildren<QLabel*>()) said << label->text();
  EXPECT_TRUE(said.join("\n").contains(QString::fromStdString(texts::replaceFileMoveToTrash())))
      << "the question does not say where the one there goes: " << said.join(" | ").toStdString();
  screenshot(question->window(), "trash-put-back-over-a-file-question");
  ASSERT_TRUE(press(question, texts::replaceFileReplace()));
  ASSERT_TRUE(testing::runUntil([&] { return fileText(work / "a.txt") == "the first\n"; }, 20000));
  // Its lot gone, the one of what it replaced in its place.
  ASSERT_TRUE(testing::runUntil([&] {
    return lotsShown() == 1 && window->trashModel().rows().at(0).title == texts::trashLotReplaced("a.txt");
  }));
  EXPECT_EQ(lotsOnServer(), 1u);
  ASSERT_TRUE(heldByTrash(work / "a.txt")) << "the file written since is lost";
  EXPECT_EQ(fileText(inTrash(work / "a.txt")), "written since\n");

  EXPECT_TRUE(testing::runUntil([&] { return !undoOffered(); })) << "Undo still offers to bring back what is back";
  window->perform(Command::undo);
  testing::drain();
  EXPECT_FALSE(shownWindow<AlertDialog>([](AlertDialog* alert) { return alert->isVisible(); }, 3000))
      << "the Undo said something";
  EXPECT_EQ(fileText(work / "a.txt"), "the first\n");
}

// An archive opened over a folder of the same name: the question says that
// what it replaces goes to the server trash, and Merge keeps there the file
// the user edited.
TEST_F(TrashWindow, AnArchiveMergedIntoItsFolderKeepsWhatItReplacesInTheServerTrash) {
  ownedFolder(work / "staging" / "site");
  ownedFile(work / "staging" / "site" / "index.html", "from the archive\n");
  ownedFile(work / "staging" / "site" / "new.txt", "new\n");
  const fs::path archive = work / "site.tar.gz";
  ASSERT_EQ(std::system(("tar -C '" + (work / "staging").string() + "' -czf '" + archive.string() + "' site").c_str()), 0);
  ASSERT_EQ(::chown(archive.c_str(), account_->uid, account_->gid), 0);
  fs::remove_all(work / "staging");
  const std::string packed = fileText(archive);
  ownedFolder(work / "site");
  ownedFile(work / "site" / "index.html", "edited by hand\n");
  ownedFile(work / "site" / "own.txt", "own\n");
  ASSERT_TRUE(openWindow());
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "site.tar.gz").isValid(); }));
  testing::selectRowNamed(window->rows(), "site.tar.gz");
  ASSERT_TRUE(testing::runUntil([&] {
    const std::optional<CommandState> state = window->validate(Command::decompressItem);
    return state && state->enabled;
  })) << "the server's tools are probed";
  window->perform(Command::decompressItem);

  AlertDialog* question = alertSaying(texts::replaceFolderServerTrash());
  ASSERT_TRUE(question) << "the question does not say where what is replaced goes";
  EXPECT_TRUE(showsText(question, texts::replaceFolderTitle("site", work.string())));
  screenshot(question->window(), "decompress-merge-question");
  ASSERT_TRUE(press(question, texts::replaceFolderMerge()));
  // Done once the working folder beside the archive has gone.
  ASSERT_TRUE(testing::runUntil([&] {
    return fileText(work / "site" / "index.html") == "from the archive\n" && !fs::exists(work / "site.tar.gz.tsy-partial");
  }, 30000));
  std::map<std::string, std::string> site;
  for (const auto& entry : fs::recursive_directory_iterator(work / "site")) site[entry.path().filename()] = fileText(entry.path());
  EXPECT_EQ(site, (std::map<std::string, std::string>{
                      {"index.html", "from the archive\n"}, {"new.txt", "new\n"}, {"own.txt", "own\n"}}));
  EXPECT_EQ(fileText(archive), packed);
  ASSERT_TRUE(heldByTrash(work / "site" / "index.html")) << "the edited file is lost";
  EXPECT_EQ(fileText(inTrash(work / "site" / "index.html")), "edited by hand\n");
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] {
    return lotsShown() == 1 && window->trashModel().rows().at(0).title == texts::trashLotReplaced("index.html");
  }));
  EXPECT_EQ(lotsOnServer(), 1u);
}

TEST(TrashWindowAlone, ShowingTheTrashOfAWindowNotConnectedDoesNothing) {
  setCurrentTexts(Texts::forLanguage("en"));
  auto window = std::make_shared<ServerWindow>("C-1", "Nowhere", std::nullopt);
  window->showTrash();
  EXPECT_FALSE(window->trashShown());
  EXPECT_FALSE(window->content()->trashShown());
  window->trashChanged();
  EXPECT_EQ(window->trashModel().contents.get(), std::nullopt);
  window->closeWindow();
}

}  // namespace
}  // namespace tessaly::app
