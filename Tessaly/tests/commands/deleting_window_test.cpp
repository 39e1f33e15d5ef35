// Deleting, emptying and the copied addresses in a server window over the
// real core and the real sshd: a folder of twenty files asked about with
// its counts, into the server trash and back by Undo; a folder chosen with
// a file inside it asked about and trashed as the folder alone; the Undo of a file
// trashed whose batch was since emptied from the trash, told and with no
// Redo; a file deleted now with no undo; a folder emptied; a gesture
// heavier than the trash keeps asked about again; a name that looks like
// markup shown as it is; and the scp address of a file with shell
// characters in its name, run by a shell with scp, bringing the file and
// running nothing else. The trash question
// of one folder and of two files, the large-gesture question and the alert
// of the emptied batch are saved as PNGs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/commands/delete_commands.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/test_accounts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class Deleting : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("deleting-" + std::to_string(++made_));
    ownedFolder(work);
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  ServerWindow* openOnWork(std::size_t rows) {
    window = openSignedIn("Deleting");
    if (!window) return nullptr;
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(900, 560);
    if (!testing::runUntil([&] { return rowCount() >= int(rows); })) return nullptr;
    window->frame()->activateWindow();
    if (!QTest::qWaitForWindowActive(window->frame())) return nullptr;
    window->rows()->setFocus();
    return window;
  }
  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount(model->index(0, 0));
  }
  void select(const std::vector<std::string>& names) {
    window->rows()->selectionModel()->clearSelection();
    for (const std::string& name : names) {
      ASSERT_TRUE(testing::outlineRow(window->rows(), QString::fromStdString(name)).isValid()) << name;
      testing::selectRowNamed(window->rows(), QString::fromStdString(name));
    }
    testing::drain();
  }
  AlertDialog* alertSaying(const std::string& message) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      auto* label = alert->findChild<QLabel*>("alertMessage");
      return label && label->text().toStdString() == message;
    });
  }
  static QPushButton* buttonTitled(QWidget* dialog, const std::string& title) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text().remove('&') == QString::fromStdString(title)) return button;
    }
    return nullptr;
  }
  // Presses the button and waits for the alert to go.
  bool answer(AlertDialog* alert, const std::string& button) {
    QPushButton* pressed = buttonTitled(alert, button);
    if (!pressed) return false;
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(pressed, Qt::LeftButton);
    return testing::runUntil([&] { return !open || !open->isVisible(); });
  }
  std::optional<std::string> undoName() {
    const std::optional<CommandState> state = window->validate(Command::undo);
    if (!state || !state->enabled) return std::nullopt;
    return state->title;
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path work;
};

TEST_F(Deleting, AFolderGoesToTheTrashAfterItsQuestionAndUndoBringsItBack) {
  ownedFolder(work / "photos");
  for (int i = 0; i < 20; ++i) ownedFile(work / "photos" / ("p" + std::to_string(i) + ".jpg"));
  ownedFile(work / "keep.txt");
  ASSERT_TRUE(openOnWork(2));
  select({"photos"});
  window->perform(Command::deleteItems);
  AlertDialog* alert = alertSaying(texts::trashFolderTitle("photos"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->findChild<QLabel*>("alertInformative")->text().toStdString() ==
              texts::trashOneText(std::to_string(trash_days())));
  QTextEdit* summary = alert->accessoryText();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->height(), 60) << "one item: no names listed";
  // Never listed: counted on the server while the question shows.
  ASSERT_TRUE(testing::runUntil([&] { return summary->toPlainText().toStdString() != texts::serverDeleteCounting(); }));
  EXPECT_TRUE(summary->toPlainText().contains(QString::fromStdString(countText(20)))) << summary->toPlainText().toStdString();
  screenshot(alert, "delete-trash-confirmation");

  // Return answers Cancel.
  QPointer<AlertDialog> open(alert);
  QTest::keyClick(alert, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  testing::drain();
  EXPECT_TRUE(fs::exists(work / "photos"));

  window->perform(Command::deleteItems);
  alert = alertSaying(texts::trashFolderTitle("photos"));
  ASSERT_TRUE(alert);
  ASSERT_TRUE(answer(alert, texts::trashButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "photos"); }, 20000));
  ASSERT_TRUE(testing::runUntil([&] { return undoName().has_value(); }));
  EXPECT_EQ(undoName(), texts::menu::menuEditUndoNamed(texts::serverMenuTrash()));
  ASSERT_TRUE(testing::runUntil([&] { return !testing::outlineRow(window->rows(), "photos").isValid(); }));

  // Ctrl+Z: back where it was, all twenty.
  window->perform(Command::undo);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "photos" / "p19.jpg"); }, 20000));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(work / "photos")) files += entry.is_regular_file();
  EXPECT_EQ(files, 20u);
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "photos").isValid(); }));
}

// A folder opened in the outline, and a file of it chosen with it: the
// question is of the folder alone, counting each file once, and the
// folder goes whole into one lot, which Undo brings back whole.
TEST_F(Deleting, AFolderAndAFileInsideItChosenTogetherGoAsTheFolderAlone) {
  ownedFolder(work / "photos");
  ownedFile(work / "photos" / "p1.jpg", "one\n");
  ownedFile(work / "photos" / "p2.jpg", "two\n");
  ownedFile(work / "keep.txt");
  ASSERT_TRUE(openOnWork(2));
  const QModelIndex photos = testing::outlineRow(window->rows(), "photos");
  ASSERT_TRUE(photos.isValid());
  window->rows()->expand(photos);
  QAbstractItemModel* model = window->rows()->model();
  ASSERT_TRUE(testing::runUntil([&] { return model->rowCount(photos) == 2; }));
  select({"photos"});
  window->rows()->selectionModel()->select(model->index(0, 0, photos),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  testing::drain();
  ASSERT_EQ(window->commandFacts().rows.size(), 2u);
  window->perform(Command::deleteItems);
  AlertDialog* alert = alertSaying(texts::trashFolderTitle("photos"));
  ASSERT_TRUE(alert) << "not asked about the folder alone";
  QTextEdit* summary = alert->accessoryText();
  ASSERT_TRUE(summary);
  const QString counts = QString::fromStdString(texts::serverDeleteCounts(texts::infoFiles(2), texts::infoFolders(1)));
  EXPECT_TRUE(testing::runUntil([&] { return summary->toPlainText().contains(counts); }))
      << summary->toPlainText().toStdString();
  screenshot(alert, "delete-folder-and-a-file-inside");
  ASSERT_TRUE(answer(alert, texts::trashButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "photos"); }, 20000));
  const fs::path trash = account_->home / ".tessaly-trash";
  std::size_t lots = 0;
  for (const auto& lot : fs::directory_iterator(trash)) {
    if (!lot.is_directory() || !fs::exists(lot.path() / (work / "photos").relative_path())) continue;
    ++lots;
    EXPECT_EQ(fileText(lot.path() / (work / "photos" / "p1.jpg").relative_path()), "one\n");
    EXPECT_EQ(fileText(lot.path() / (work / "photos" / "p2.jpg").relative_path()), "two\n");
  }
  EXPECT_EQ(lots, 1u);
  ASSERT_TRUE(testing::runUntil([&] { return undoName().has_value(); }));
  window->perform(Command::undo);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "photos" / "p2.jpg"); }, 20000));
  EXPECT_EQ(fileText(work / "photos" / "p1.jpg"), "one\n");
  EXPECT_EQ(fileText(work / "photos" / "p2.jpg"), "two\n");
}

// Delete pressed in the outline moves the rows chosen to the server trash
// and chooses the row that takes their place, so that the next Delete acts
// on it: the next row, or the one above once the last has gone.
TEST_F(Deleting, TheRowThatTakesTheTrashedRowsPlaceIsChosenAndTheNextDeleteTakesIt) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) ownedFile(work / name);
  ASSERT_TRUE(openOnWork(5));
  FolderOutlineView* rows = window->rows();
  const auto chosenNames = [&] {
    std::vector<std::string> names;
    for (const QModelIndex& row : rows->selectionModel()->selectedRows()) names.push_back(row.data().toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  };
  struct Step {
    std::vector<std::string> chosen;  // none: what the step before chose
    std::vector<std::string> gone;
    std::vector<std::string> chosenAfter;
  };
  const Step steps[] = {
      {{"b.txt"}, {"b.txt"}, {"c.txt"}},
      {{}, {"c.txt"}, {"d.txt"}},
      {{"d.txt", "e.txt"}, {"d.txt", "e.txt"}, {"a.txt"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.gone.front());
    if (!step.chosen.empty()) {
      ASSERT_NO_FATAL_FAILURE(select(step.chosen));
      rows->selectionModel()->setCurrentIndex(testing::outlineRow(rows, QString::fromStdString(step.chosen.front())),
                                              QItemSelectionModel::NoUpdate);
    }
    QTest::keyClick(rows, Qt::Key_Delete);
    AlertDialog* alert = shownWindow<AlertDialog>();
    ASSERT_TRUE(alert) << "Delete did nothing";
    ASSERT_TRUE(answer(alert, texts::trashButton()));
    ASSERT_TRUE(testing::runUntil(
        [&] {
          return std::none_of(step.gone.begin(), step.gone.end(), [&](const std::string& name) {
            return testing::outlineRow(rows, QString::fromStdString(name)).isValid();
          });
        },
        20000));
    testing::drain();
    EXPECT_EQ(chosenNames(), step.chosenAfter);
    EXPECT_EQ(rows->currentIndex().data().toString().toStdString(), step.chosenAfter.front());
    for (const std::string& name : step.gone) EXPECT_FALSE(fs::exists(work / name)) << name;
  }
  screenshot(window->frame(), "delete-the-next-row-chosen");
  EXPECT_TRUE(fs::exists(work / "a.txt"));
}

// Undo of a trashing whose batch was since deleted for good from the
// server trash says why nothing comes back, and leaves nothing to redo.
TEST_F(Deleting, UndoOfATrashingSinceEmptiedSaysWhyAndOffersNoRedo) {
  ownedFile(work / "old.log");
  ownedFile(work / "keep.txt");
  ASSERT_TRUE(openOnWork(2));
  select({"old.log"});
  window->perform(Command::deleteItems);
  AlertDialog* alert = alertSaying(texts::trashOneTitle("old.log"));
  ASSERT_TRUE(alert);
  ASSERT_TRUE(answer(alert, texts::trashButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "old.log") && undoName().has_value(); }, 20000));

  // The server trash emptied meanwhile, as another window or the trash's
  // days may empty it.
  const fs::path trash = account_->home / ".tessaly-trash";
  ASSERT_TRUE(fs::exists(trash));
  for (const auto& lot : fs::directory_iterator(trash)) fs::remove_all(lot.path());

  window->perform(Command::undo);
  // Titled as every alert names an item: the name in quotes.
  AlertDialog* told = alertSaying("\u201cold.log\u201d could not be restored");
  ASSERT_TRUE(told) << "the undo said nothing, or not in those words";
  const std::string why = told->findChild<QLabel*>("alertInformative")->text().toStdString();
  EXPECT_NE(why.find("deleted for good"), std::string::npos) << why;
  screenshot(told, "undo-trash-emptied");
  ASSERT_TRUE(answer(told, texts::commonClose()));
  testing::drain();
  EXPECT_FALSE(fs::exists(work / "old.log"));
  const std::optional<CommandState> redo = window->validate(Command::redo);
  EXPECT_FALSE(redo && redo->enabled) << "a Redo is offered: " << (redo ? redo->title.value_or("") : std::string());
}

TEST_F(Deleting, DeleteNowAsksAlwaysAndLeavesNoUndo) {
  ownedFile(work / "old.log");
  ownedFile(work / "keep.txt");
  ASSERT_TRUE(openOnWork(2));
  select({"old.log"});
  const std::optional<std::string> before = undoName();
  window->perform(Command::deleteNow);
  AlertDialog* alert = alertSaying(texts::deleteOneTitle("old.log"));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->findChild<QLabel*>("alertInformative")->text().toStdString(), texts::deleteOneText());
  ASSERT_TRUE(answer(alert, texts::deleteDelete()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "old.log"); }, 20000));
  ASSERT_TRUE(testing::runUntil([&] { return !testing::outlineRow(window->rows(), "old.log").isValid(); }));
  EXPECT_EQ(undoName(), before) << "a deletion for good registers no undo";
  EXPECT_TRUE(fs::exists(work / "keep.txt"));

  // What could not go to the trash is offered for good, asked as a file.
  OperationOutcome outcome;
  const Bytes kept = (work / "keep.txt").string();
  outcome.failed.push_back({kept, ServerProblem{"problem.refused", {}, false, std::nullopt, false}});
  outcome.notTrashed = {kept};
  window->reportFailures(outcome, texts::deleteFailedTitle("keep.txt"));
  AlertDialog* report = alertSaying(texts::deleteFailedTitle("keep.txt"));
  ASSERT_TRUE(report && answer(report, texts::serverMenuDeleteNow()));
  alert = alertSaying(texts::deleteOneTitle("keep.txt"));
  ASSERT_TRUE(alert && answer(alert, texts::deleteDelete()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "keep.txt"); }, 20000));
}

TEST_F(Deleting, EmptyingAFolderKeepsTheFolder) {
  ownedFolder(work / "cache");
  ownedFolder(work / "cache" / "inner");
  ownedFile(work / "cache" / "a.tmp");
  ownedFile(work / "cache" / "inner" / "b.tmp");
  ASSERT_TRUE(openOnWork(1));
  select({"cache"});
  ASSERT_TRUE(window->validate(Command::emptyFolder)->enabled);
  window->perform(Command::emptyFolder);
  AlertDialog* alert = alertSaying(texts::deleteContentTitle("cache"));
  ASSERT_TRUE(alert);
  ASSERT_TRUE(answer(alert, texts::deleteContentEmpty()));
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "cache") && fs::is_empty(work / "cache"); }, 20000));
}

TEST_F(Deleting, AGestureHeavierThanTheTrashKeepsIsAskedAboutAgain) {
  ownedFile(work / "huge.iso", "x", 600'000'000);
  ASSERT_TRUE(openOnWork(1));
  select({"huge.iso"});
  auto largeQuestion = [&] {
    return shownWindow<AlertDialog>([&](AlertDialog* shown) {
      return buttonTitled(shown, texts::trashLargeDeleteNow()) != nullptr;
    });
  };
  // Its weight known, the core leaves the question to the refusal: nothing
  // went, and the question offers the trash anyway or for good.
  window->perform(Command::deleteItems);
  AlertDialog* large = largeQuestion();
  ASSERT_TRUE(large);
  EXPECT_TRUE(fs::exists(work / "huge.iso"));
  EXPECT_EQ(large->findChild<QLabel*>("alertMessage")->text().toStdString(), texts::trashOneTitle("huge.iso"));
  EXPECT_TRUE(buttonTitled(large, texts::trashButton()));
  screenshot(large, "delete-large-gesture");
  ASSERT_TRUE(answer(large, texts::commonCancel()));
  testing::drain();
  EXPECT_TRUE(fs::exists(work / "huge.iso")) << "cancelling leaves it in place";

  window->perform(Command::deleteItems);
  large = largeQuestion();
  ASSERT_TRUE(large && answer(large, texts::trashLargeDeleteNow()));
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(work / "huge.iso"); }, 20000));
  EXPECT_FALSE(undoName()) << "deleted for good: nothing to undo";
}

// A name cannot hold a slash: markup without one.
constexpr const char* MARKUP = "<b>x<br>&amp;";

TEST_F(Deleting, ANameThatLooksLikeMarkupShowsAsItIs) {
  ownedFile(work / MARKUP);
  ownedFile(work / "y.txt");
  ASSERT_TRUE(openOnWork(2));
  select({MARKUP, "y.txt"});
  window->perform(Command::deleteItems);
  AlertDialog* alert = alertSaying(texts::trashManyTitle(2));
  ASSERT_TRUE(alert);
  QTextEdit* summary = alert->accessoryText();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->height(), 120) << "names listed";
  screenshot(alert, "delete-many-confirmation");
  EXPECT_TRUE(summary->toPlainText().contains((std::string(MARKUP) + "\ny.txt").c_str())) << summary->toPlainText().toStdString();
  ASSERT_TRUE(answer(alert, texts::commonCancel()));

  select({MARKUP});
  window->perform(Command::deleteNow);
  alert = alertSaying(texts::deleteOneTitle(MARKUP));
  ASSERT_TRUE(alert) << "the message names it literally";
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->textFormat(), Qt::PlainText);
  ASSERT_TRUE(answer(alert, texts::commonCancel()));
  EXPECT_TRUE(fs::exists(work / MARKUP));
}

TEST_F(Deleting, PathsAndNamesAreCopiedOneLineEachAndNoSiteCopiesNothing) {
  ownedFile(work / "a.txt");
  ownedFile(work / "b c.txt");
  ASSERT_TRUE(openOnWork(2));
  select({"a.txt", "b c.txt"});
  window->perform(Command::copyPaths);
  const Bytes folder = *window->folderShown();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            display_path(join_path(folder, "a.txt")) + "\n" + display_path(join_path(folder, "b c.txt")));
  EXPECT_EQ(window->viewState()->toast(), texts::serverPathCopied());
  window->perform(Command::copyNames);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "a.txt\nb c.txt");
  // No site above them: the web-address commands are off, and do nothing.
  EXPECT_FALSE(window->validate(Command::copyWebAddresses)->enabled);
  EXPECT_FALSE(window->validate(Command::openWebAddress)->enabled);
  window->viewState()->showToast("");
  window->perform(Command::copyWebAddresses);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "a.txt\nb c.txt");
  EXPECT_EQ(window->viewState()->toast().value_or(""), "");
}

TEST_F(Deleting, TheScpAddressPastedIntoAShellBringsTheFileAndRunsNothingElse) {
  const std::string name = "a b$(x)";
  ownedFile(work / name, "payload\n");
  ASSERT_TRUE(openOnWork(1));
  select({name});
  QGuiApplication::clipboard()->setText("before");
  window->perform(Command::copyScpAddresses);
  const std::string address = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(address.front(), '\'') << address;

  // A key of the test's own for scp, and a command `x` that would leave a
  // mark if a shell ran it.
  const fs::path local = fs::path(folder.path().toStdString());
  const tessaly::testing::KeyFiles key =
      tessaly::testing::make_key(local / "scp_key", tessaly::testing::KeyType::Ed25519);
  server_->authorize(account_->name, key);
  fs::create_directories(local / "bin");
  const fs::path mark = local / "ran";
  std::ofstream(local / "bin" / "x") << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
  fs::permissions(local / "bin" / "x", fs::perms::owner_all);
  const fs::path arrived = local / "arrived";
  const std::string command = "scp -F /dev/null -o BatchMode=yes -o UserKnownHostsFile=/dev/null"
                              " -o StrictHostKeyChecking=no -o IdentitiesOnly=yes -o IdentityAgent=none"
                              " -o LogLevel=ERROR -i '" + key.private_key.string() + "' -P " +
                              std::to_string(server_->port()) + " " + address + " '" + arrived.string() + "'";
  QProcess shell;
  QStringList environment = QProcess::systemEnvironment();
  environment.replaceInStrings(QRegularExpression("^PATH=(.*)"),
                               QString::fromStdString("PATH=" + (local / "bin").string() + ":\\1"));
  shell.setEnvironment(environment);
  shell.start("sh", {"-c", QString::fromStdString(command)});
  ASSERT_TRUE(shell.waitForFinished(30000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  std::ifstream copied(arrived);
  std::string text;
  std::getline(copied, text);
  EXPECT_EQ(text, "payload");
  EXPECT_FALSE(fs::exists(mark)) << "the shell ran what the name holds";
}

}  // namespace
}  // namespace tessaly::app
