// The folder picker over a plain window, against the real core and the real
// sshd of the core's test support: opened at a folder three levels down, it
// lists its way there through the window's own browser and selects it; a
// typed path to a file is refused in the go-to sheet; a new folder made in
// it exists on the server and is chosen; Return accepts
// it, and the opener's accept receives its path. The picker at its start,
// the refusal in the go-to sheet and the new-folder question are saved as
// PNGs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "tests/bridge/live_bed.h"
#include "tests/common/window_helpers.h"
#include "windows/common/elided_label.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/folder_picker_dialog.h"

namespace tessaly::app {
namespace {

// The window the picker stands over: it hands each doorbell of its session
// to the picker first, as a server window does.
class PickerHost : public LiveWindow {
 public:
  void folderViewChanged(std::uint64_t view) override {
    if (auto shown = picker.lock()) shown->listingRang(view);
    LiveWindow::folderViewChanged(view);
  }
  std::weak_ptr<FolderPickerController> picker;
};

class FolderPickerWindow : public LiveBed {
 protected:
  void SetUp() override {
    LiveBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setCurrentTexts(Texts::forLanguage("en"));
  }
  void TearDown() override {
    live_.reset();
    LiveBed::TearDown();
  }

  // The session of a window of the connection, its doorbells through `host`.
  std::shared_ptr<ServerSession> connectHost() {
    LiveConnector connector(core_);
    Expected<std::shared_ptr<ServerSession>> result = answered<std::shared_ptr<ServerSession>>(
        [&](auto done) { connector.connect(connection_.id, host_, host_, std::move(done)); });
    if (!result) {
      ADD_FAILURE() << "the session did not open: " << problemFromError(result.error(), {}).code;
      return nullptr;
    }
    return *result;
  }
  // A folder of the account's own under `top`.
  void makeOwned(const fs::path& top, const fs::path& below) {
    fs::path at = top;
    for (const fs::path& part : below) {
      at /= part;
      fs::create_directories(at);
      EXPECT_EQ(::chown(at.c_str(), account_->uid, account_->gid), 0);
    }
  }

  std::shared_ptr<PickerHost> host_ = std::make_shared<PickerHost>();
  std::shared_ptr<ServerSession> live_;
};

TEST_F(FolderPickerWindow, OpensThreeLevelsDownMakesAFolderThereAndAcceptsIt) {
  const fs::path top = own_folder();
  EXPECT_EQ(::chown(top.c_str(), account_->uid, account_->gid), 0);
  makeOwned(top, "one/two/three");
  std::ofstream(top / "one" / "notes.txt") << "not a folder\n";
  live_ = connectHost();
  ASSERT_TRUE(live_);

  const Bytes home = live_->session()->home();
  const Bytes start = live_->session()->real_path(home + "/" + top.filename().string() + "/one/two/three");
  std::vector<PickerSection> sections{{"Server",
                                       {{texts::serverSidebarHomeTitle(), std::nullopt, std::nullopt, home, 0},
                                        {texts::serverSidebarRoot(), std::nullopt, std::nullopt, "/", 0}}}};
  auto picker = std::make_shared<FolderPickerController>(
      "Restore “three”", "Restore", start, live_->session()->real_path(home), PickerServer::of(live_),
      sections);
  host_->picker = picker;

  QMainWindow window;
  window.setWindowTitle("Web");
  window.resize(1000, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<FolderPickerDialog> dialog = FolderPickerDialog::present(picker, &window);
  std::vector<Bytes> accepted;
  picker->accept = [&](Bytes folder, std::function<void(std::optional<std::string>)> done) {
    accepted.push_back(folder);
    if (dialog) dialog->dismiss();
    done(std::nullopt);
  };
  picker->cancel = [&] {
    if (dialog) dialog->dismiss();
  };
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

  // Each level lists as the reveal reaches it, then the start is chosen.
  ASSERT_TRUE(testing::runUntil(
      [&] { return picker->selected() && picker->selected()->path == start; }, WAIT_MS));
  QTreeView* outline = dialog->outline();
  ASSERT_EQ(PickerTreeModel::nodeAt(outline->currentIndex()), picker->selected());
  EXPECT_TRUE(outline->hasFocus());
  EXPECT_EQ(dialog->pathLine()->wholeText().toStdString(), display_path(start));
  EXPECT_FALSE(dialog->problemLine()->isVisible());
  // Only folders show: "one" holds "two" and no file.
  const QModelIndex oneRow = outline->currentIndex().parent().parent();
  ASSERT_TRUE(oneRow.isValid());
  const PickerNode* one = PickerTreeModel::nodeAt(oneRow);
  EXPECT_EQ(one->title, "one");
  ASSERT_EQ(one->children.size(), 1u);
  EXPECT_EQ(one->children.front()->title, "two");
  screenshot(dialog, "folder-picker-start");

  // Ctrl+Shift+G asks for a path; a file there is refused in the sheet.
  QTest::keyClick(outline, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
  GoToFolderSheet* goTo = shownWindow<GoToFolderSheet>();
  ASSERT_TRUE(goTo);
  QTest::keyClicks(goTo->field(), "../../notes.txt");
  QTest::keyClick(goTo->field(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return goTo->problemLine()->isVisible(); }, WAIT_MS));
  EXPECT_EQ(goTo->problemLine()->text().toStdString(), texts::pickerNotFolder());
  screenshot(goTo, "folder-picker-go-to-file");
  QPointer<GoToFolderSheet> sheet(goTo);
  QTest::keyClick(goTo->field(), Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !sheet || !sheet->isVisible(); }));
  EXPECT_EQ(picker->selected()->path, start);

  QTest::mouseClick(dialog->newFolderButton(), Qt::LeftButton);
  AlertDialog* question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  auto* name = question->findChild<QLineEdit*>("alertField0");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text().toStdString(), texts::serverNewFolderName());
  screenshot(question, "folder-picker-new-folder");
  QTest::keyClicks(name, "made here");
  QTest::mouseClick(question->findChild<QPushButton*>("alertButton0"), Qt::LeftButton);

  const Bytes made = start + "/made here";
  ASSERT_TRUE(testing::runUntil(
      [&] { return picker->selected() && picker->selected()->path == made; }, WAIT_MS));
  EXPECT_TRUE(fs::is_directory(top / "one" / "two" / "three" / "made here"));
  EXPECT_EQ(PickerTreeModel::nodeAt(outline->currentIndex())->path, made);

  // Return in the outline accepts it; the opener closes the picker.
  outline->setFocus();
  QTest::keyClick(outline, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !accepted.empty(); }, WAIT_MS));
  EXPECT_EQ(accepted, std::vector<Bytes>{made});
  EXPECT_TRUE(testing::runUntil([&] { return !dialog; }));
}

}  // namespace
}  // namespace tessaly::app
