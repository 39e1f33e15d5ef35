// A server window's folder kept in step with the real core against the
// real sshd of the core's test support: folders left open come back when
// the window opens again, a file made on the server shows after a
// refresh, the count under the rows says every row chosen through folders
// open in place, names are renamed in place (Escape and the same name send
// nothing), a name that is not UTF-8 shows its Latin-1 reading and is
// renamed in its folder of the same bytes, and every column shows its
// text. Each main state is saved as a PNG.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/bridge/live_browser.h"
#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/question_sheets.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/name_cell.h"
#include "windows/server/server_frame.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class FolderShown : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    place = account_->home / ("shown-" + std::to_string(::getpid()) + "-" + std::to_string(++made_));
    ownedFolder(place);
    ownedFolder(place / "sub1");
    ownedFolder(place / "sub2");
    ownedFile(place / "sub1" / "one.txt", "one\n");
    ownedFile(place / "sub2" / "two.txt", "two\n");
    ownedFile(place / "report.final.txt", std::string(1500, 'r'));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!place.empty()) fs::remove_all(place);
  }

  // The connection saved once per test.
  const std::string& connection() {
    if (id.empty()) id = saveConnection("Shown");
    return id;
  }
  // Opens the connection's window, answering what the server asks, and
  // shows `shown` in it.
  ServerWindow* open(const Bytes& shown) {
    const std::string& opened = connection();
    if (opened.empty()) return nullptr;
    delegate->services()->open(opened, OpenPlacement::front);
    window = shownServerWindow();
    if (!window) return nullptr;
    for (int answered = 0; answered < 2 && !window->session(); ++answered) {
      QuestionSheet* sheet = nullptr;
      testing::runUntil([&] {
        sheet = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (auto* shownSheet = dynamic_cast<QuestionSheet*>(top); shownSheet && shownSheet->isVisible()) {
            sheet = shownSheet;
          }
        }
        return sheet || window->session();
      });
      if (!sheet) break;
      QPointer<QuestionSheet> asking(sheet);
      if (sheet->windowTitle().contains(QString::fromStdString(texts::connectPasswordTitle("Shown")))) {
        QTest::keyClicks(sheet->fields().at(0), PASSWORD);
      }
      QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
      testing::runUntil([&] { return !asking; });
    }
    if (!testing::runUntil([&] { return window->session() && window->folderShown(); }, 20000)) return nullptr;
    window->showFolder(shown);
    window->frame()->resize(1100, 560);
    if (!testing::runUntil([&] { return row("report.final.txt").isValid(); })) return nullptr;
    return window;
  }

  QModelIndex row(const QString& name, const QModelIndex& parent = {}) const {
    if (!parent.isValid()) return testing::outlineRow(window->rows(), name);
    const QAbstractItemModel* model = window->rows()->model();
    for (int at = 0; at < model->rowCount(parent); ++at) {
      const QModelIndex under = model->index(at, 0, parent);
      if (under.data().toString() == name) return under;
    }
    return {};
  }
  // The rows under an open folder row.
  bool openWith(const QString& folderName, const QString& child) const {
    const QModelIndex at = row(folderName);
    return at.isValid() && window->rows()->isExpanded(at) && row(child, at).isValid();
  }
  // Closes the window and opens the connection's window again on `shown`.
  void reopen(const Bytes& shown) {
    window->closeWindow();
    window = nullptr;
    ASSERT_TRUE(testing::runUntil([] { return ServerWindows::registry().empty(); }));
    ASSERT_TRUE(open(shown));
  }
  // Whether a name is being edited in place.
  bool editing() const {
    QLineEdit* field = window->rows()->cells()->nameField();
    return field && field->isVisible();
  }
  // Edits the name of a row in place, as F2 does.
  QLineEdit* editName(const QString& name) {
    window->rows()->selectOnly(row(name));
    window->frame()->activateWindow();
    if (!QTest::qWaitForWindowActive(window->frame())) return nullptr;
    window->rows()->setFocus();
    QTest::keyClick(window->rows(), Qt::Key_F2);
    QLineEdit* field = nullptr;
    testing::runUntil([&] {
      field = window->rows()->cells()->nameField();
      return field && field->isVisible();
    });
    return field;
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  std::string id;
  fs::path place;
};

TEST_F(FolderShown, TwoFoldersLeftOpenOpenAgainWithTheWindow) {
  ASSERT_TRUE(open(Bytes(place.string())));
  for (const char* name : {"sub1", "sub2"}) window->rows()->expand(row(name));
  ASSERT_TRUE(testing::runUntil([&] { return openWith("sub1", "one.txt") && openWith("sub2", "two.txt"); }));
  const Bytes real = *window->folderShown();
  const std::vector<Bytes> kept = window->liveSession()->browser()->expandedFolders();
  EXPECT_EQ(kept, (std::vector<Bytes>{join_path(real, "sub1"), join_path(real, "sub2")}));
  EXPECT_TRUE(userDefaults()->contains(QString::fromStdString(expandedFoldersKey(id))));
  screenshot(window->frame(), "folder-shown-two-open");

  reopen(real);
  EXPECT_TRUE(testing::runUntil([&] { return openWith("sub1", "one.txt") && openWith("sub2", "two.txt"); }));
  screenshot(window->frame(), "folder-shown-open-again");

  // One gone from the server is dropped; one closed is forgotten.
  fs::remove_all(place / "sub1");
  reopen(real);
  ASSERT_TRUE(testing::runUntil([&] { return openWith("sub2", "two.txt") && window->pendingExpansions().empty(); }));
  EXPECT_FALSE(row("sub1").isValid());
  EXPECT_EQ(window->liveSession()->browser()->expandedFolders(), std::vector<Bytes>{join_path(real, "sub2")});
  window->rows()->collapse(row("sub2"));
  EXPECT_TRUE(window->liveSession()->browser()->expandedFolders().empty());
}

TEST_F(FolderShown, AFileMadeOnTheServerShowsAfterARefreshWithTheCountUnderTheOutline) {
  ASSERT_TRUE(open(Bytes(place.string())));
  ASSERT_TRUE(testing::runUntil([&] { return window->folderStatus.get() == FolderStatus{texts::browseCount(3), false}; }))
      << window->folderStatus.get().count;
  ownedFile(place / "fresh.txt", "new\n");
  window->liveSession()->browser()->refresh(*window->folderShown());
  ASSERT_TRUE(testing::runUntil([&] { return row("fresh.txt").isValid(); }));
  EXPECT_TRUE(testing::runUntil([&] { return window->folderStatus.get().count == texts::browseCount(4); }));
  window->rows()->selectOnly(row("fresh.txt"));
  EXPECT_EQ(window->folderStatus.get().count, texts::browseCountChosen(4, "1"));
  // The count stands at the end of the path bar, the spinner still.
  ASSERT_TRUE(window->pathBar());
  EXPECT_EQ(window->pathBar()->count()->text().toStdString(), texts::browseCountChosen(4, "1"));
  EXPECT_FALSE(window->pathBar()->spinner()->isSpinning());
  // The folder of the rows: a file's folder, a folder itself.
  EXPECT_EQ(window->folderForRows(window->rows()->selectedItems()), window->folderShown());
  window->rows()->selectOnly(row("sub1"));
  EXPECT_EQ(window->folderForRows(window->rows()->selectedItems()), join_path(*window->folderShown(), "sub1"));
  EXPECT_EQ(window->titleForPath(*window->folderShown()), place.filename().string());
  EXPECT_TRUE(window->isPathInside(join_path(*window->folderShown(), "sub1"), *window->folderShown()));
  // A new item waited for: once listed it is selected and put into renaming.
  ownedFolder(place / "made here");
  const Bytes made = join_path(*window->folderShown(), "made here");
  window->setPendingReveal({made, true, MainClock::standard()->now() + NEW_ITEM_WAIT});
  window->liveSession()->browser()->refresh(*window->folderShown());
  ASSERT_TRUE(testing::runUntil([&] { return editing(); }));
  EXPECT_FALSE(window->pendingReveal());
  ASSERT_EQ(window->rows()->selectedItems().size(), 1u);
  EXPECT_EQ(window->rows()->selectedItems()[0]->path, made);
  EXPECT_EQ(window->rows()->cells()->nameField()->selectedText(), "made here");
  QTest::keyClick(window->rows()->cells()->nameField(), Qt::Key_Escape);
  // One that never comes is given up without a word once its time is up.
  window->setPendingReveal({join_path(*window->folderShown(), "never"), true, MainClock::standard()->now()});
  window->liveSession()->browser()->refresh(*window->folderShown());
  EXPECT_TRUE(testing::runUntil([&] { return !window->pendingReveal(); }));
  // Once connected the probe has answered: this server runs commands.
  EXPECT_TRUE(testing::runUntil([&] { return window->serverTools().commands; }));
}

// The count under the rows gives the items of the folder the first chosen
// row designates and every row chosen, those of folders open in place among
// them too, as the inspector counts them.
TEST_F(FolderShown, TheCountUnderTheOutlineSaysEveryRowChosenThroughOpenFolders) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) ownedFile(place / "sub1" / name, "x\n");
  ASSERT_TRUE(open(Bytes(place.string())));
  for (const char* name : {"sub1", "sub2"}) window->rows()->expand(row(name));
  // Folders first: sub1 and its five files, sub2 and its file, then the report.
  ASSERT_TRUE(testing::runUntil([&] {
    return window->rows()->model()->rowCount(row("sub1")) == 5 && openWith("sub2", "two.txt");
  }));
  struct Case {
    const char* name;
    const char* from;
    int key;
    std::string count;
    std::size_t inspected;
  };
  const Case cases[] = {
      {"an open folder to the end", "sub1", Qt::Key_End, texts::browseCountChosen(5, "9"), 9},
      {"the second open folder to the end", "sub2", Qt::Key_End, texts::browseCountChosen(1, "3"), 3},
      // The folder's own row is a row chosen; the inspector leaves it out.
      {"a file up to the folder's own row", "report.final.txt", Qt::Key_Home, texts::browseCountChosen(3, "10"), 9},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A click on the row, where the range starts, then Shift and the key.
    FolderOutlineView* outline = window->rows();
    const QModelIndex from = row(test.from);
    outline->scrollTo(from);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(from).center());
    QTest::keyClick(outline, Qt::Key(test.key), Qt::ShiftModifier);
    testing::drain();
    EXPECT_EQ(window->folderStatus.get().count, test.count);
    EXPECT_EQ(window->pathBar()->count()->text().toStdString(), test.count);
    EXPECT_EQ(window->selectedRows().size(), test.inspected);
  }
  screenshot(window->frame(), "folder-shown-count-through-open-folders");
  window->perform(Command::selectAll);
  testing::drain();
  EXPECT_EQ(window->folderStatus.get().count, texts::browseCountChosen(5, "9"));
}

TEST_F(FolderShown, ARowRenamedInPlaceIsRenamedOnTheServer) {
  ASSERT_TRUE(open(Bytes(place.string())));
  QLineEdit* field = editName("report.final.txt");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "report.final.txt");
  EXPECT_EQ(field->selectedText(), "report.final");
  screenshot(window->frame(), "folder-shown-rename-field");

  // Escape puts the old name back and sends nothing.
  QTest::keyClicks(field, "nothing");
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !editing(); }));
  testing::drain();
  EXPECT_TRUE(row("report.final.txt").isValid());
  EXPECT_TRUE(fs::exists(place / "report.final.txt"));

  // The same name sends nothing either.
  field = editName("report.final.txt");
  ASSERT_TRUE(field);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !editing(); }));
  EXPECT_TRUE(fs::exists(place / "report.final.txt"));

  field = editName("report.final.txt");
  ASSERT_TRUE(field);
  QTest::keyClicks(field, "summary");
  EXPECT_EQ(field->text(), "summary.txt");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(place / "summary.txt"); }));
  EXPECT_FALSE(fs::exists(place / "report.final.txt"));
  EXPECT_TRUE(testing::runUntil([&] { return row("summary.txt").isValid() && !row("report.final.txt").isValid(); }));
}

TEST_F(FolderShown, ANameNotInUtf8ShowsItsLatin1ReadingAndIsRenamedInItsFolder) {
  const fs::path odd = place / "d\xe9p";
  ownedFolder(odd);
  ownedFile(odd / "caf\xe9.txt", "old\n");
  ownedFile(odd / "report.final.txt", "r\n");
  ASSERT_TRUE(open(Bytes(odd.string())));
  const QString shown = QString::fromUtf8("caf\xc3\xa9.txt");
  ASSERT_TRUE(testing::runUntil([&] { return row(shown).isValid(); }));
  EXPECT_EQ(row(shown).data(Qt::ToolTipRole).toString().toStdString(), texts::browseOldName());
  EXPECT_EQ(window->titleForPath(*window->folderShown()), "d\xc3\xa9p");
  QLineEdit* field = editName(shown);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->selectedText(), QString::fromUtf8("caf\xc3\xa9"));
  field->selectAll();
  QTest::keyClicks(field, "renamed.txt");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(odd / "renamed.txt"); }));
  EXPECT_FALSE(fs::exists(odd / "caf\xe9.txt"));
  EXPECT_TRUE(testing::runUntil([&] { return row("renamed.txt").isValid(); }));
}

TEST_F(FolderShown, EveryColumnShowsItsTextAndTheHeaderMenuChoosesThem) {
  ownedFile(place / ".hidden-notes", "h\n");
  ::symlink("nowhere-at-all", (place / "broken-link").c_str());
  ASSERT_EQ(::lchown((place / "broken-link").c_str(), account_->uid, account_->gid), 0);
  ASSERT_TRUE(open(Bytes(place.string())));
  fs::permissions(place / "report.final.txt", fs::perms(0644), fs::perm_options::replace);
  window->liveSession()->browser()->refresh(*window->folderShown());
  ASSERT_TRUE(testing::runUntil([&] { return row("broken-link").isValid(); }));
  QHeaderView* header = window->rows()->header();
  QMenu menu;
  window->content()->fillHeaderMenu(menu);
  QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 9);
  EXPECT_TRUE(actions[7]->isSeparator());
  EXPECT_EQ(actions[8]->text().toStdString(), texts::serverMenuFoldersFirst());
  for (int at = 0; at < 7; ++at) {
    const int column = at + 1;
    EXPECT_EQ(actions[at]->isChecked(), !header->isSectionHidden(column)) << at;
    if (!actions[at]->isChecked()) actions[at]->trigger();
  }
  for (int column = 1; column < FOLDER_COLUMN_COUNT - 1; ++column) EXPECT_FALSE(header->isSectionHidden(column));
  window->frame()->resize(1900, 560);
  testing::drain();

  const QModelIndex report = row("report.final.txt");
  EXPECT_EQ(report.siblingAtColumn(int(FolderColumn::size)).data().toString().toStdString(), formatBytes(1500));
  EXPECT_EQ(report.siblingAtColumn(int(FolderColumn::rights)).data().toString(), "644");
  EXPECT_EQ(report.siblingAtColumn(int(FolderColumn::rights)).data(Qt::ToolTipRole).toString(), "rw-r--r--");
  EXPECT_EQ(report.siblingAtColumn(int(FolderColumn::owner)).data().toString().toStdString(), account_->name);
  EXPECT_EQ(row("sub1").siblingAtColumn(int(FolderColumn::size)).data().toString(), "--");
  const QModelIndex top = window->rows()->model()->index(0, 0);
  EXPECT_EQ(top.siblingAtColumn(int(FolderColumn::rights)).data().toString(), "");
  EXPECT_EQ(row("broken-link").data(Qt::ToolTipRole).toString().toStdString(),
            texts::browseBrokenLink("nowhere-at-all"));
  const std::string voice = report.data(Qt::AccessibleTextRole).toString().toStdString();
  EXPECT_EQ(voice.rfind("report.final.txt", 0), 0u) << voice;
  screenshot(window->frame(), "folder-shown-every-column");
}

}  // namespace
}  // namespace tessaly::app
