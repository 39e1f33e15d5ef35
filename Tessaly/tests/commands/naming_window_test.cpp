// A server window's right-click menus and its naming in place against the
// real core and the real sshd of the core's test support: the menu of one
// file and of three rows, a new folder named as it is made, a typed name
// kept while its row is shown again or replaced, a rename onto a taken
// name refused under the field, a changed extension warned once, a refused
// name never sent, Ctrl+Z renaming back on the server (a name that is no
// UTF-8 or not composed to its very bytes), and a new text
// file opened in a fake editor under the name typed for it. The menus, the
// warning and the window after the new file opened are saved as PNGs.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/desktop_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/name_cell.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class ServerNaming : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    place = account_->home / ("naming-" + std::to_string(::getpid()) + "-" + std::to_string(++made_));
    ownedFolder(place);
    ownedFolder(place / "sub");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) ownedFile(place / name, name);
    window = openSignedIn("Naming");
    ASSERT_TRUE(window);
    window->frame()->resize(1100, 560);
    window->showFolder(Bytes(place.string()));
    ASSERT_TRUE(testing::runUntil([&] { return row("c.txt").isValid() && row("sub").isValid(); }));
    window->frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!place.empty()) fs::remove_all(place);
  }

  QModelIndex row(const QString& name) const { return testing::outlineRow(window->rows(), name); }

  // A right click on the row, or beside the rows for an invalid one; the
  // menu it opened.
  QMenu* rightClick(const QModelIndex& at) {
    QWidget* viewport = window->rows()->viewport();
    const QPoint pos = at.isValid() ? window->rows()->visualRect(at).center() : QPoint(40, viewport->height() - 8);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    QMenu* menu = window->contextMenu();
    if (menu) testing::runUntil([&] { return menu->isVisible(); });
    return menu;
  }
  static QAction* itemOf(QMenu* menu, const std::string& key) {
    for (QAction* item : menu->actions()) {
      if (item->property("textKey").toString() == QString::fromStdString(key)) return item;
    }
    return nullptr;
  }
  static std::vector<std::string> keysOf(QMenu* menu) {
    std::vector<std::string> keys;
    for (QAction* item : menu->actions()) {
      keys.push_back(item->isSeparator() ? "-" : item->property("textKey").toString().toStdString());
    }
    return keys;
  }

  // The name field of the row open, as F2 opens it.
  QLineEdit* editName(const QString& name) {
    window->rows()->selectOnly(row(name));
    window->rows()->setFocus();
    QTest::keyClick(window->rows(), Qt::Key_F2);
    return shownField();
  }
  QLineEdit* shownField() {
    QLineEdit* field = nullptr;
    testing::runUntil([&] {
      field = window->rows()->cells()->nameField();
      return field && field->isVisible();
    });
    return field;
  }
  // Types `typed` over the field's text and presses Return.
  void typeName(QLineEdit* field, const QString& typed) {
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Types `typed` as the row's new name; the bubble it brought, if any.
  QLabel* renameShowing(const QString& name, const QString& typed) {
    QLineEdit* field = editName(name);
    if (!field) return nullptr;
    typeName(field, typed);
    return bubble();
  }
  QLabel* bubble() {
    testing::runUntil([&] { return window->naming().nameBubble() && window->naming().nameBubble()->isVisible(); });
    return qobject_cast<QLabel*>(window->naming().nameBubble());
  }

  // The window with what floats over it (a menu, the bubble) where the
  // screen shows it.
  void screenshotWith(QWidget* floating, const std::string& name) {
    testing::drain();
    QWidget* frame = window->frame();
    const QRect shown = frame->frameGeometry().isValid() ? QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size())
                                                         : frame->rect();
    const QRect over(floating->mapToGlobal(QPoint(0, 0)), floating->size());
    const QRect whole = shown.united(over);
    QPixmap canvas(whole.size());
    canvas.fill(Qt::darkGray);
    QPainter painter(&canvas);
    painter.drawPixmap(shown.topLeft() - whole.topLeft(), frame->grab());
    painter.drawPixmap(over.topLeft() - whole.topLeft(), floating->grab());
    painter.end();
    QDir().mkpath(TESSALY_SCREENSHOTS);
    const QString path = QString(TESSALY_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(canvas.save(path)) << path.toStdString();
  }

  static inline int made_ = 0;
  fs::path place;
  ServerWindow* window = nullptr;
};

TEST_F(ServerNaming, TheMenuOfOneFileAndOfThreeRowsFitTheirRows) {
  // A file outside the selection: its menu alone.
  window->rows()->selectOnly(row("b.txt"));
  QMenu* menu = rightClick(row("a.txt"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(window->rows()->selectedItems().size(), 1u);
  const std::vector<std::string> keys = keysOf(menu);
  EXPECT_EQ(keys.front(), "server.menu.open");
  EXPECT_EQ(keys[1], "server.menu.openWith");
  ASSERT_TRUE(itemOf(menu, "server.menu.trashOne"));
  EXPECT_EQ(itemOf(menu, "server.menu.trashOne")->text(), QString::fromStdString(texts::menu::serverMenuTrashOne("a.txt")));
  EXPECT_TRUE(itemOf(menu, "server.menu.rename")->isEnabled());
  EXPECT_TRUE(itemOf(menu, "server.menu.newFolder")->isEnabled());
  EXPECT_FALSE(itemOf(menu, "server.menu.decompress"));
  EXPECT_FALSE(itemOf(menu, "server.menu.addBookmark")) << "a file has no folder entries";
  screenshotWith(menu, "context-menu-one-file");
  menu->close();

  // Three rows chosen: counted, renaming refused.
  window->rows()->selectOnly(row("a.txt"));
  testing::selectRowNamed(window->rows(), "b.txt");
  testing::selectRowNamed(window->rows(), "sub");
  menu = rightClick(row("b.txt"));
  ASSERT_TRUE(menu);
  ASSERT_TRUE(itemOf(menu, "server.menu.compressMany"));
  EXPECT_EQ(itemOf(menu, "server.menu.compressMany")->text(), QString::fromStdString(texts::menu::serverMenuCompressMany(3)));
  EXPECT_EQ(itemOf(menu, "server.menu.trashMany")->text(), QString::fromStdString(texts::menu::serverMenuTrashMany(3)));
  EXPECT_FALSE(itemOf(menu, "server.menu.rename")->isEnabled());
  EXPECT_FALSE(itemOf(menu, "server.menu.openWith"));
  screenshotWith(menu, "context-menu-three-rows");
  menu->close();

  // Beside the rows: the menu of the folder shown, ending with its point's entry.
  window->rows()->selectionModel()->clearSelection();
  menu = rightClick({});
  ASSERT_TRUE(menu);
  EXPECT_EQ(keysOf(menu).front(), "server.menu.newFolder");
  EXPECT_EQ(keysOf(menu).back(), "sync.link");
  EXPECT_TRUE(itemOf(menu, "server.menu.newFolder")->isEnabled());
  EXPECT_TRUE(itemOf(menu, "server.menu.showHidden")->isCheckable());
  menu->close();
}

TEST_F(ServerNaming, ANewFolderIsMadeBesideTheFileWithItsNameOpenAndUndoneWhileEmpty) {
  window->rows()->selectOnly(row("c.txt"));
  const std::optional<CommandState> state = window->validate(Command::newFolder);
  ASSERT_TRUE(state && state->enabled);
  QTest::keyClick(window->rows(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  QLineEdit* field = shownField();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QString::fromStdString(texts::serverNewFolderName()));
  EXPECT_EQ(field->selectedText(), field->text()) << "a folder's whole name is chosen";
  EXPECT_TRUE(fs::is_directory(place / texts::serverNewFolderName())) << "made beside the selected file";
  QTest::keyClick(field, Qt::Key_Escape);
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return !fs::exists(place / texts::serverNewFolderName()); }));
}

// Return stays in the field: the outline behind it would open the folder
// with the same key (it once went into the folder, and the field closed
// before its commit).
TEST_F(ServerNaming, ANewFolderTypedAndReturnedIsRenamedOnTheServer) {
  QTest::keyClick(window->rows(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  QLineEdit* field = shownField();
  ASSERT_TRUE(field);
  QTest::keyClicks(field, "made by hand");
  QTest::keyClick(field, Qt::Key_Return);
  const QModelIndex made = row(QString::fromStdString(texts::serverNewFolderName()));
  EXPECT_FALSE(made.isValid() && window->rows()->isExpanded(made)) << "the outline saw the Return";
  ASSERT_TRUE(testing::runUntil([&] { return fs::is_directory(place / "made by hand"); }));
  EXPECT_FALSE(fs::exists(place / texts::serverNewFolderName()));
}

// The row changes on the server while its name is typed (a new size): the
// row is shown again, and the field keeps the typed name.
TEST_F(ServerNaming, ARowShownAgainWhileItsNameIsTypedKeepsTheTypedName) {
  QLineEdit* field = editName("b.txt");
  ASSERT_TRUE(field);
  field->selectAll();
  QTest::keyClicks(field, "e.txt");
  {
    std::ofstream grown(place / "b.txt", std::ios::app);
    grown << "grown";
  }
  window->perform(Command::refresh);
  ASSERT_TRUE(testing::runUntil([&] {
    const RowItem* item = window->rows()->outlineModel()->itemAt(row("b.txt"));
    return item && item->row.size == 10;
  }));
  ASSERT_TRUE(field->isVisible());
  EXPECT_EQ(field->text().toStdString(), "e.txt");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(place / "e.txt") && !fs::exists(place / "b.txt"); }));
}

// The listing shows the rows again from scratch while a name is typed (a
// new order, for one): the field opens again on the item's new row.
TEST_F(ServerNaming, ATypedNameOutlivesTheRowsShownAgainFromScratch) {
  QLineEdit* field = editName("c.txt");
  ASSERT_TRUE(field);
  field->selectAll();
  QTest::keyClicks(field, "f.tx");
  QPointer<QLineEdit> first(field);
  window->perform(Command::toggleFoldersFirst);
  ASSERT_TRUE(testing::runUntil([&] { return !first || !first->isVisible(); })) << "the rows were not replaced";
  field = shownField();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text().toStdString(), "f.tx");
  QTest::keyClicks(field, "t");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(place / "f.txt") && !fs::exists(place / "c.txt"); }));
}

TEST_F(ServerNaming, ARenameOntoATakenNameIsRefusedUnderTheFieldAndChangesNothing) {
  QLabel* shown = renameShowing("a.txt", "b.txt");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->text().startsWith(QString::fromStdString(texts::nameTaken("")).left(12))) << shown->text().toStdString();
  QLineEdit* field = shownField();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "b.txt");
  EXPECT_EQ(field->selectedText(), "b.txt");
  EXPECT_EQ(fs::file_size(place / "a.txt"), 5u);
  EXPECT_EQ(fs::file_size(place / "b.txt"), 5u);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_TRUE(testing::runUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !window->naming().nameBubble();
  })) << "the bubble goes with its field";
}

// The first Return once reached the outline too and opened the file; the
// edited file's row, shown again, put the old name back in the field.
TEST_F(ServerNaming, AChangedExtensionIsWarnedUnderTheFieldAndReturnAgainRenames) {
  QLabel* shown = renameShowing("a.txt", "a.md");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text().toStdString(),
            texts::nameExtensionChanged("txt", "md") + "\n" + texts::nameSensitiveAgain());
  screenshotWith(shown, "rename-extension-warning");
  QLineEdit* field = shownField();
  ASSERT_TRUE(field);
  EXPECT_TRUE(fs::exists(place / "a.txt"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(place / "a.md") && !fs::exists(place / "a.txt"); }));
}

TEST_F(ServerNaming, ARefusedNameIsNeverSentAndCtrlZUndoesTheFirstRename) {
  struct Case {
    QString typed;
    const char* why;
  };
  for (const Case& bad : {Case{"x/y.txt", "a slash"}, Case{QString(300, 'n') + ".txt", "300 bytes"}}) {
    QLabel* shown = renameShowing("c.txt", bad.typed);
    ASSERT_TRUE(shown) << bad.why;
    EXPECT_FALSE(shown->text().isEmpty());
    QLineEdit* field = shownField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), bad.typed);
    QTest::keyClick(field, Qt::Key_Escape);
    testing::runUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !window->naming().nameBubble();
    });
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 4);

  QLineEdit* field = editName("c.txt");
  ASSERT_TRUE(field);
  typeName(field, "d.txt");
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(place / "d.txt"); }));
  ASSERT_TRUE(testing::runUntil([&] { return row("d.txt").isValid(); }));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(place / "c.txt") && !fs::exists(place / "d.txt"); }));
}

// A name that is no UTF-8 shows each odd byte as a character; "R-" typed
// before it renames it to those very bytes behind "R-", and Ctrl+Z gives
// the name back byte for byte.
TEST_F(ServerNaming, TypingBeforeANameThatIsNoUtf8KeepsItsBytes) {
  const std::string bad = "bad\xFF\xFEname.txt";
  ownedFile(place / bad, "kept as it was\n");
  const QString shown = QString::fromUtf8("bad\u00FF\u00FEname.txt");
  window->perform(Command::refresh);
  ASSERT_TRUE(testing::runUntil([&] { return row(shown).isValid(); }));
  QLineEdit* field = editName(shown);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), shown);
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClicks(field, "R-");
  screenshotWith(field, "naming-not-utf8-typed");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(place / ("R-" + bad)); }))
      << "the bytes the user did not touch stay as they were";
  EXPECT_FALSE(fs::exists(place / bad));
  EXPECT_FALSE(fs::exists(place / "R-bad\xC3\xBF\xC3\xBEname.txt"));
  std::ifstream renamed(place / ("R-" + bad));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(renamed), {}), "kept as it was\n");
  ASSERT_TRUE(testing::runUntil([&] { return row("R-" + shown).isValid(); }));
  screenshot(window->frame(), "naming-not-utf8-renamed");

  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(place / bad) && !fs::exists(place / ("R-" + bad)); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 5);
  std::ifstream back(place / bad);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "kept as it was\n");
  EXPECT_TRUE(testing::runUntil([&] { return row(shown).isValid() && !row("R-" + shown).isValid(); }))
      << "the window shows the name given back";
}

// A name that is no UTF-8, and one in decomposed form, retyped whole and
// renamed by F2: Ctrl+Z gives each back its own bytes, not those of the
// text it shows, and Redo and Undo again alternate over the same bytes.
TEST_F(ServerNaming, AnUndoneRenameGivesTheNameBackByteForByte) {
  struct Case {
    const char* why;
    std::string name;
    QString shown;
  };
  const Case cases[] = {
      {"Latin-1", "caf\xE9", QString::fromUtf8("caf\u00E9")},
      {"decomposed", "cafe\xCC\x81", QString::fromUtf8("cafe\xCC\x81")},
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(place)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto only = [](std::string name) {
    std::vector<std::string> expected{"a.txt", "b.txt", "c.txt", "sub", std::move(name)};
    std::sort(expected.begin(), expected.end());
    return expected;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ownedFile(place / c.name, "its own bytes\n");
    window->perform(Command::refresh);
    ASSERT_TRUE(testing::runUntil([&] { return row(c.shown).isValid(); }));
    QLineEdit* field = editName(c.shown);
    ASSERT_TRUE(field);
    typeName(field, "tea");
    ASSERT_TRUE(testing::runUntil([&] { return names() == only("tea"); })) << ::testing::PrintToString(names());
    ASSERT_TRUE(testing::runUntil([&] { return row("tea").isValid(); }));

    for (int round = 0; round < 2; ++round) {
      window->rows()->setFocus();
      QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(testing::runUntil([&] { return names() == only(c.name); })) << ::testing::PrintToString(names());
      EXPECT_EQ(fileText(place / c.name), "its own bytes\n");
      EXPECT_TRUE(testing::runUntil([&] { return row(c.shown).isValid() && !row("tea").isValid(); }));
      if (round == 0) screenshot(window->frame(), std::string("naming-undone-") + c.why);
      window->perform(Command::redo);
      EXPECT_TRUE(testing::runUntil([&] { return names() == only("tea"); })) << ::testing::PrintToString(names());
      EXPECT_EQ(fileText(place / "tea"), "its own bytes\n");
      ASSERT_TRUE(testing::runUntil([&] { return row("tea").isValid(); }));
    }
    fs::remove(place / "tea");
    window->perform(Command::refresh);
    ASSERT_TRUE(testing::runUntil([&] { return !row("tea").isValid(); }));
  }
}

// The text file just made opens in the editor once its typed name lands,
// the file the rename made and no other: the rows of its folder may still
// show the name it was made under.
TEST_F(ServerNaming, ANewTextFileOpensInTheEditorUnderTheNameTyped) {
  testing::FakeDesktop desktop;
  desktop.entry("fake.editor.desktop", "Fake Editor", desktop.recorder("editor") + " %f");
  desktop.mimeapps("[Default Applications]\ntext/plain=fake.editor.desktop;\n");
  window->rows()->selectOnly(row("sub"));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
  QLineEdit* field = shownField();
  ASSERT_TRUE(field);
  const std::string made = texts::serverNewTextFileName();
  ASSERT_TRUE(fs::exists(place / "sub" / made)) << "made in the selected folder";
  QTest::keyClicks(field, "plan");
  QTest::keyClick(field, Qt::Key_Return);
  const auto arguments = desktop.recorded("editor", 20000);
  if (AlertDialog* alert = shownWindow<AlertDialog>({}, 200)) {
    std::string said;
    for (QLabel* label : alert->findChildren<QLabel*>()) said += label->text().toStdString() + " | ";
    ADD_FAILURE() << "an alert: " << said;
  }
  ASSERT_TRUE(arguments) << "the editor was not started";
  ASSERT_EQ(arguments->size(), 1u);
  EXPECT_EQ(fs::path(arguments->front()).filename(), "plan" + fs::path(made).extension().string());
  EXPECT_TRUE(fs::exists(place / "sub" / ("plan" + fs::path(made).extension().string())));
  EXPECT_FALSE(fs::exists(place / "sub" / made));
  screenshot(window->frame(), "new-text-file-opened");
}

}  // namespace
}  // namespace tessaly::app
