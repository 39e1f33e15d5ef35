// The rights sheet over a plain window whose session is real: the digits,
// the boxes, the inside part and the warnings as the user sees them, and
// what Apply does on the real sshd, with undo and redo, the inside of a
// folder, a file of another account and the web rights.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "api/constants.h"
#include "models/bridge/texts.h"
#include "tests/commands/rights_bed.h"
#include "tests/common/window_helpers.h"
#include "windows/commands/rights_actions.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/alert_dialog.h"
#include "windows/inspector/rights_dialog.h"
#include "windows/inspector/rights_grid.h"

namespace tessaly::app {
namespace {

// Every sheet and alert hangs on plain, a real QMainWindow, while what Apply asks for goes through
// window_ of the base. The tests therefore look at both sides: the widgets for what the user sees,
// and window_->ops->calls, undo and operationResults for what was sent and what came back.
class RightsDialogs : public RightsBed {
 protected:
  void SetUp() override {
    RightsBed::SetUp();
    // A skip or a fatal failure in the base's SetUp only ends that function, so it is asked for
    // here before anything is built on window_.
    if (IsSkipped() || HasFatalFailure()) return;
    plain = std::make_unique<QMainWindow>();
    plain->setCentralWidget(new QLabel("Server"));
    plain->resize(820, 560);
    plain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.get()));
    // The failure alert as the window shows it: a sheet of the window.
    window_->onProblem = [this](const RecordingRightsWindow::Shown& shown) {
      AlertSpec alert;
      alert.style = AlertSpec::Style::critical;
      alert.message = shown.title;
      alert.informative = shown.text;
      AlertDialog::runAsSheet(alert, plain.get(), {});
    };
  }
  void TearDown() override {
    // The window goes first and takes its remaining sheets with it, then the queue is drained, all
    // before the base is torn down.
    plain.reset();
    testing::drain();
    RightsBed::TearDown();
  }

  // The sheet is held by a QPointer while events run, so a sheet that went away meanwhile is
  // returned as null; callers assert on it. EXPECT is used because gtest's ASSERT cannot stand in
  // a function that returns a value.
  RightsDialog* open(RightsSheetPlan plan) {
    QPointer<RightsDialog> sheet = presentRightsSheet(plain.get(), window_, std::move(plan));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    testing::drain();
    return sheet;
  }
  // Finds a child by object name and type together: the right name on another widget class gives
  // null and a failure that tells the name. Renaming a widget of the sheet therefore breaks these
  // tests.
  template <class W>
  static W* part(QWidget* sheet, const char* name) {
    W* found = sheet->findChild<W*>(name);
    EXPECT_TRUE(found) << name;
    return found;
  }
  // Boxes count from 0 to 8 in the order of the letters rwxrwxrwx, so box i stands for the bit
  // 0400 >> i: box 0 is the owner's read, box 4 the group's write (020), box 6 the others' read
  // (04).
  static QCheckBox* box(QWidget* sheet, int index) {
    return part<QCheckBox>(sheet, QString("rightsBox%1").arg(index).toLatin1().constData());
  }
  // In Qt a widget is visible only while its parents are shown too, so this holds for an open
  // sheet alone and says nothing once it has closed.
  static bool warns(QWidget* sheet, int which) {
    return part<QWidget>(sheet, QString("warning%1").arg(which).toLatin1().constData())->isVisible();
  }
  // Sends real keystrokes, the first of which replaces the selected text. The field thus passes
  // through each shorter text, "7" before "75", as it does for a user; setText would skip those
  // steps and the textEdited signal.
  static void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  // Closed means destroyed here, not merely hidden: the QPointer turns null when the sheet is
  // deleted. Pointers to the sheet or its parts must not be used after this returns true.
  static bool closes(QWidget* sheet) {
    QPointer<QWidget> held(sheet);
    return testing::runUntil([&] { return !held; });
  }

  std::unique_ptr<QMainWindow> plain;
};

TEST_F(RightsDialogs, OneFileShowsItsDigitsWithTheLettersAndTwoDigitsActOnReturn) {
  const fs::path folder = ownedFolder();
  const fs::path a = file(folder / "index.html", 0644);
  RightsDialog* sheet = open(planFor({a}));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->width(), RightsDialog::WIDTH);
  auto* digits = part<QLineEdit>(sheet, "digits");
  EXPECT_EQ(digits->text(), "644");
  EXPECT_TRUE(digits->hasFocus()) << "typing goes to the digits at once";
  EXPECT_EQ(part<QLabel>(sheet, "letters")->text(), "rw-r--r--");
  EXPECT_FALSE(part<QWidget>(sheet, "inside")->isVisible()) << "a file holds nothing";
  EXPECT_FALSE(part<QWidget>(sheet, "confirm")->isEnabled()) << "nothing would change";
  for (int w = 0; w < 4; ++w) EXPECT_FALSE(warns(sheet, w));
  screenshot(sheet, "rights-sheet-file");

  // Two characters are too few to be read as typed, so the boxes still show 644 until Return. Read
  // as 075, the mode loses the owner's read and gains the group's write, which is why boxes 0 and
  // 4 are looked at.
  typeInto(digits, "75");
  EXPECT_EQ(box(sheet, 0)->checkState(), Qt::Checked) << "two digits wait";
  QTest::keyClick(digits, Qt::Key_Return);
  EXPECT_EQ(box(sheet, 0)->checkState(), Qt::Unchecked) << "Return reads 075";
  EXPECT_EQ(box(sheet, 4)->checkState(), Qt::Checked);
  EXPECT_TRUE(sheet->isVisible()) << "the sheet stays to show what Return read";
  EXPECT_EQ(part<QLabel>(sheet, "letters")->text(), "---rwxr-x");
  EXPECT_TRUE(part<QWidget>(sheet, "confirm")->isEnabled());

  // Escape comes while Apply is enabled with 075 chosen, so the empty list of calls and the
  // unchanged 0644 show that the choice is dropped.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(closes(sheet));
  testing::drain();
  EXPECT_TRUE(window_->ops->calls.empty());
  EXPECT_EQ(modeOf(a), 0644u);
}

// The language is set before the sheet is built, and English is put back at the end because the
// current texts outlive this test.
TEST_F(RightsDialogs, InGermanEveryNameOfTheGridShowsWhole) {
  setCurrentTexts(Texts::forLanguage("de"));
  const fs::path folder = ownedFolder();
  fs::create_directories(folder / "site");
  own(folder / "site");
  RightsDialog* sheet = open(planFor({folder / "site"}));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(cutLabels(sheet), std::vector<std::string>{});
  screenshot(sheet, "rights-sheet-german");
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(closes(sheet));
  setCurrentTexts(Texts::forLanguage("en"));
}

TEST_F(RightsDialogs, TwoFilesOfDifferentModesTo600ThenUndoAndRedoOnTheServer) {
  const fs::path folder = ownedFolder();
  const fs::path x = file(folder / "x.txt", 0644), y = file(folder / "y.txt", 0640);
  RightsDialog* sheet = open(planFor({x, y}));
  ASSERT_TRUE(sheet);
  auto* digits = part<QLineEdit>(sheet, "digits");
  EXPECT_EQ(digits->text(), "");
  EXPECT_FALSE(part<QLabel>(sheet, "letters")->isVisible()) << "the files differ";
  // 0644 and 0640 differ in the bit 04 alone, so the others' read is the one box in the middle
  // state.
  EXPECT_EQ(box(sheet, 6)->checkState(), Qt::PartiallyChecked);

  // A mixed box turns on with one click: both files would read 644.
  QTest::mouseClick(box(sheet, 6), Qt::LeftButton);
  EXPECT_EQ(box(sheet, 6)->checkState(), Qt::Checked);
  EXPECT_EQ(digits->text(), "644");
  EXPECT_TRUE(part<QWidget>(sheet, "confirm")->isEnabled()) << "y would change";

  typeInto(digits, "600");
  EXPECT_EQ(part<QLabel>(sheet, "letters")->text(), "rw-------");
  QTest::mouseClick(part<QPushButton>(sheet, "confirm"), Qt::LeftButton);
  EXPECT_TRUE(closes(sheet));
  // The sheet closes before the server has done the work. The modes may be read only once the
  // operation has settled and its undo step has arrived.
  ASSERT_TRUE(testing::runUntil([&] { return settled() && !window_->undo.empty(); }, WAIT_MS));
  EXPECT_EQ(modeOf(x), 0600u);
  EXPECT_EQ(modeOf(y), 0600u);
  EXPECT_EQ(window_->ops->calls.size(), 1u) << "one mode, one call";

  // Running a step hands back its opposite. The undo has to give each file its own earlier mode,
  // 0644 and 0640, although both were changed by a single call; the redo then sets 0600 on both
  // again.
  std::optional<UndoStep> redo = run(window_->undo.front());
  ASSERT_TRUE(redo);
  EXPECT_EQ(modeOf(x), 0644u);
  EXPECT_EQ(modeOf(y), 0640u);
  ASSERT_TRUE(run(*redo));
  EXPECT_EQ(modeOf(x), 0600u);
  EXPECT_EQ(modeOf(y), 0600u);
}

TEST_F(RightsDialogs, AFolderShowsItsInsidePartAndWarnsOfLockingOut) {
  const fs::path folder = ownedFolder();
  fs::create_directories(folder / "site");
  own(folder / "site");
  // The mode is set outright, since the one a new directory gets depends on the umask.
  fs::permissions(folder / "site", fs::perms(0755));
  RightsDialog* sheet = open(planFor({folder / "site"}));
  ASSERT_TRUE(sheet);
  auto* inside = part<QCheckBox>(sheet, "inside");
  EXPECT_TRUE(inside->isVisible());
  EXPECT_FALSE(inside->isChecked()) << "Edit Rights opens for the folder's own rights";
  EXPECT_FALSE(part<QWidget>(sheet, "filesMode")->isEnabled());
  EXPECT_FALSE(part<QWidget>(sheet, "insideNote")->isVisible());

  // Turning the inside part on is enough to enable Apply, though the folder's own rights are still
  // 0755.
  QTest::mouseClick(inside, Qt::LeftButton);
  EXPECT_TRUE(part<QWidget>(sheet, "filesMode")->isEnabled());
  EXPECT_TRUE(part<QWidget>(sheet, "insideNote")->isVisible());
  EXPECT_TRUE(part<QWidget>(sheet, "confirm")->isEnabled());
  // 0755 without the owner's run is 0655, and a folder without that bit cannot be entered.
  QTest::mouseClick(box(sheet, 2), Qt::LeftButton);  // the owner's run
  EXPECT_TRUE(warns(sheet, 1)) << "the owner could no longer open it";
  // Of the one folder, in the singular.
  EXPECT_EQ(part<NoteLine>(sheet, "warning1")->text()->text().toStdString(), texts::rightsLockOutOne());
  // 644 has no run bit for the owner either, so the warning for the folders inside joins the one
  // for the folder itself.
  typeInto(part<QLineEdit>(sheet, "foldersMode"), "644");
  EXPECT_TRUE(warns(sheet, 2)) << "nor the folders inside";
  EXPECT_FALSE(warns(sheet, 0));
  screenshot(sheet, "rights-sheet-folder-inside");

  // Box 2 is still changed at this point, yet Apply goes off: with the inside on, a change of the
  // folder's own rights does not count by itself.
  QTest::mouseClick(part<QCheckBox>(sheet, "files"), Qt::LeftButton);
  QTest::mouseClick(part<QCheckBox>(sheet, "folders"), Qt::LeftButton);
  EXPECT_FALSE(part<QWidget>(sheet, "confirm")->isEnabled()) << "inside on with both parts off";
  QTest::mouseClick(part<QPushButton>(sheet, "cancel"), Qt::LeftButton);
  EXPECT_TRUE(closes(sheet));
  EXPECT_TRUE(window_->ops->calls.empty());
}

TEST_F(RightsDialogs, TheInsideOfAFolderOfTwentyFilesTo644) {
  const fs::path folder = ownedFolder();
  std::vector<fs::path> files;
  for (int i = 0; i < 20; ++i) files.push_back(file(folder / ("page" + std::to_string(i) + ".html"), 0600));
  // An empty list of items together with the folder's path and true gives a sheet for the inside
  // alone, without digits. The session answers which paths visitors reach.
  auto plan = planRightsSheet({}, Bytes(folder.string()), true, live_->session()->home(),
                              [&](const std::vector<Bytes>& paths) { return live_->session()->visitors_reach(paths); });
  ASSERT_TRUE(plan);
  RightsDialog* sheet = open(*plan);
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(part<QWidget>(sheet, "digits")->isVisible()) << "no items of its own";
  EXPECT_FALSE(part<QWidget>(sheet, "inside")->isVisible());
  EXPECT_TRUE(part<QWidget>(sheet, "filesMode")->isEnabled());
  EXPECT_EQ(part<QLineEdit>(sheet, "filesMode")->text(), "644");
  QTest::mouseClick(part<QCheckBox>(sheet, "folders"), Qt::LeftButton);
  EXPECT_FALSE(part<QWidget>(sheet, "foldersMode")->isEnabled());
  screenshot(sheet, "rights-sheet-inside-only");
  QTest::mouseClick(part<QPushButton>(sheet, "confirm"), Qt::LeftButton);
  EXPECT_TRUE(closes(sheet));
  ASSERT_TRUE(testing::runUntil([&] { return !window_->operationResults.empty(); }, WAIT_MS));
  ASSERT_TRUE(window_->operationResults[0]);
  for (const fs::path& path : files) EXPECT_EQ(modeOf(path), 0644u) << path;
  // The expected call names the folder, not its twenty files, and carries a mode for files only,
  // because the folders row was switched off before Apply.
  RightsChange sent;
  sent.inside_files = 0644;
  EXPECT_EQ(window_->ops->calls, (std::vector<RecordingOperations::Call>{{{folder.string()}, sent}}));
  // Unlike a change of the items' own rights, a change of the inside leaves no undo step.
  EXPECT_TRUE(window_->undo.empty());
}

// Everything a folder holds is never one Return away: with the inside part
// on, Cancel is the default button, whether the sheet opened so or the
// part was switched on.
TEST_F(RightsDialogs, ReturnWithTheInsidePartOnCancelsAndChangesNothing) {
  const fs::path folder = ownedFolder();
  // 0600 differs from the 644 the files row opens with, so a Return that applied would show in the
  // mode.
  const fs::path page = file(folder / "page.html", 0600);
  auto plan = planRightsSheet({}, Bytes(folder.string()), true, live_->session()->home(),
                              [&](const std::vector<Bytes>& paths) { return live_->session()->visitors_reach(paths); });
  ASSERT_TRUE(plan);
  RightsDialog* sheet = open(*plan);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(part<QPushButton>(sheet, "cancel")->isDefault());
  EXPECT_FALSE(part<QPushButton>(sheet, "confirm")->isDefault());
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(closes(sheet));
  testing::drain();
  EXPECT_TRUE(window_->ops->calls.empty());
  EXPECT_EQ(modeOf(page), 0600u);

  // The second sheet opens for the folder's own rights with Apply as default; a click on the
  // inside box has to move the default to Cancel while the sheet is open.
  fs::create_directories(folder / "site");
  own(folder / "site");
  RightsDialog* edit = open(planFor({folder / "site"}));
  ASSERT_TRUE(edit);
  EXPECT_TRUE(part<QPushButton>(edit, "confirm")->isDefault()) << "the folder's own rights";
  QTest::mouseClick(part<QCheckBox>(edit, "inside"), Qt::LeftButton);
  EXPECT_TRUE(part<QPushButton>(edit, "cancel")->isDefault());
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(closes(edit));
  testing::drain();
  EXPECT_TRUE(window_->ops->calls.empty());
}

TEST_F(RightsDialogs, AFileOfAnotherAccountIsRefusedAsOnlyItsOwnersToChange) {
  const fs::path folder = ownedFolder();
  const fs::path theirs = folder / "theirs.txt";
  // No own() follows, so the file stays with the account the test runs as, while the folder
  // belongs to the session's account.
  write(theirs, "root's");
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  RightsDialog* sheet = open(planFor({theirs}));
  ASSERT_TRUE(sheet);
  typeInto(part<QLineEdit>(sheet, "digits"), "600");
  // "600" was read at its third character, so there is nothing left for Return to read and it
  // applies, unlike the Return after "75".
  QTest::keyClick(part<QLineEdit>(sheet, "digits"), Qt::Key_Return);  // read already: applies
  EXPECT_TRUE(closes(sheet));
  // The refusal comes back from the server and reaches the screen through onProblem, hence the
  // long wait.
  auto* alert = shownWindow<AlertDialog>({}, WAIT_MS);
  ASSERT_TRUE(alert);
  bool told = false;
  for (QLabel* label : alert->findChildren<QLabel*>()) told = told || label->text() == QString::fromStdString(texts::rightsOwnerOnly());
  EXPECT_TRUE(told);
  screenshot(alert, "rights-owner-only");
  EXPECT_EQ(modeOf(theirs), 0644u);
  EXPECT_TRUE(window_->undo.empty());
  QPointer<AlertDialog> held(alert);
  QTest::keyClick(alert, Qt::Key_Return);
  EXPECT_TRUE(testing::runUntil([&] { return !held; }));
}

TEST_F(RightsDialogs, RestoringTheWebRightsAsksFirstAndReturnCancels) {
  const fs::path folder = ownedFolder();
  const fs::path page = file(folder / "index.html", 0600);
  askRestoreWebRights(plain.get(), window_, folder.string());
  auto* alert = shownWindow<AlertDialog>({}, WAIT_MS);
  ASSERT_TRUE(alert);
  screenshot(alert, "rights-web-question");
  QPointer<AlertDialog> held(alert);
  QTest::keyClick(alert, Qt::Key_Return);
  EXPECT_TRUE(testing::runUntil([&] { return !held; }));
  testing::drain();
  EXPECT_TRUE(window_->ops->calls.empty()) << "Cancel is the default";

  askRestoreWebRights(plain.get(), window_, folder.string());
  alert = shownWindow<AlertDialog>({}, WAIT_MS);
  ASSERT_TRUE(alert);
  // The second button is the one that goes ahead; it must be clicked, as Return cancels.
  QTest::mouseClick(part<QPushButton>(alert, "alertButton1"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !window_->operationResults.empty(); }, WAIT_MS));
  EXPECT_EQ(window_->ops->calls, (std::vector<RecordingOperations::Call>{{{folder.string()}, web_rights()}}));
  // The expected mode is taken from web_rights() itself, cut to the twelve bits of rights, so a
  // new value there needs no change here.
  EXPECT_EQ(modeOf(page), web_rights().inside_files.value_or(0) & 07777);
}

}  // namespace
}  // namespace tessaly::app
