// A selection larger than the items a folder's listing keeps, in a server
// window over the real core and the real sshd: 5,000 files chosen by a
// Shift range are downloaded and moved to the server trash, and every one
// of them is acted on exactly once, as the local folder and the server's
// own files show. The question of the trash is saved as a PNG.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "models/bridge/texts.h"
#include "models/folders/folder_node.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

// More than twice the items a node keeps of the rows nobody holds.
constexpr int CHOSEN_FILES = 5000;
static_assert(CHOSEN_FILES > 2 * int(FolderNode::KEPT_ITEMS));
constexpr int CHOSEN_WAIT_MS = 120000;
constexpr const char* SERVER_TRASH_FOLDER = ".tessaly-trash";

std::string chosenName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d.txt", number);
  return name;
}

// Each regular file under `top`, by its name, with how often the name
// stands there.
std::map<std::string, int> filesUnder(const fs::path& top) {
  std::map<std::string, int> seen;
  if (!fs::exists(top)) return seen;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_regular_file()) ++seen[entry.path().filename().string()];
  }
  return seen;
}

// What `seen` lacks or holds more than once of the files the test made,
// and what it holds beside them, told briefly; empty when it holds each
// file once.
std::string unlikeEveryFileOnce(const std::map<std::string, int>& seen) {
  std::vector<std::string> missing;
  std::vector<std::string> repeated;
  for (int number = 0; number < CHOSEN_FILES; ++number) {
    const auto found = seen.find(chosenName(number));
    if (found == seen.end()) missing.push_back(chosenName(number));
    else if (found->second > 1) repeated.push_back(chosenName(number));
  }
  std::size_t others = 0;
  for (const auto& [name, times] : seen) others += name.size() != 9 || name[0] != 'f' ? 1 : 0;
  if (missing.empty() && repeated.empty() && others == 0) return {};
  const auto firstOf = [](const std::vector<std::string>& names) { return names.empty() ? std::string() : " (" + names.front() + "…)"; };
  return std::to_string(missing.size()) + " missing" + firstOf(missing) + ", " + std::to_string(repeated.size()) +
         " more than once" + firstOf(repeated) + ", " + std::to_string(others) + " others";
}

class ManySelected : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("selected-" + std::to_string(++made_));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(work));
    // Made in the account's folder directly: thousands of files in a
    // moment, the account's own.
    for (int number = 0; number < CHOSEN_FILES; ++number) {
      ASSERT_NO_FATAL_FAILURE(ownedFile(work / chosenName(number), std::to_string(number) + "\n"));
    }
    downloads = fs::path(folder.path().toStdString()) / "downloads";
    fs::create_directories(downloads);
    ASSERT_NO_FATAL_FAILURE(downloadInto(downloads));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount(model->index(0, 0));
  }
  bool transfersEnded() const {
    const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
    return !snapshot.items.empty() && std::all_of(snapshot.items.begin(), snapshot.items.end(),
                                                  [](const TransferLine& line) { return line.state.ended(); });
  }
  // The files the server trash holds in its lots (beside them stand the
  // lots' manifests).
  static std::map<std::string, int> trashedFiles() {
    std::map<std::string, int> held;
    const fs::path trash = account_->home / SERVER_TRASH_FOLDER;
    if (!fs::exists(trash)) return held;
    for (const auto& lot : fs::directory_iterator(trash)) {
      if (!lot.is_directory()) continue;
      for (const auto& [name, times] : filesUnder(lot.path())) held[name] += times;
    }
    return held;
  }
  static QPushButton* buttonTitled(QWidget* alert, const std::string& title) {
    for (QPushButton* button : alert->findChildren<QPushButton*>()) {
      if (button->text().remove('&') == QString::fromStdString(title)) return button;
    }
    return nullptr;
  }
  // A window on the folder of files, all of them listed; the first file
  // clicked, then Shift+End: every file chosen, the folder's own top row
  // left out. What the window's commands see of the selection is every
  // file, once.
  void chooseEveryFile() {
    window = openSignedIn("Many chosen");
    ASSERT_TRUE(window);
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(900, 560);
    ASSERT_TRUE(testing::runUntil([&] { return rowCount() == CHOSEN_FILES; }, CHOSEN_WAIT_MS)) << rowCount();
    window->frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
    FolderOutlineView* outline = window->rows();
    outline->setFocus();
    const QModelIndex first = testing::outlineRow(outline, QString::fromStdString(chosenName(0)));
    ASSERT_TRUE(first.isValid());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(first).center());
    QTest::keyClick(outline, Qt::Key_End, Qt::ShiftModifier);
    testing::drain();
    ASSERT_EQ(outline->selectionModel()->selectedRows().size(), CHOSEN_FILES);

    std::map<std::string, int> chosen;
    for (const auto& item : outline->selectedItems()) ++chosen[item->row.display];
    ASSERT_EQ(unlikeEveryFileOnce(chosen), "");
    ASSERT_EQ(window->selectedRows().size(), std::size_t(CHOSEN_FILES));
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path work;
  fs::path downloads;
};

TEST_F(ManySelected, FiveThousandFilesChosenByAShiftRangeAreEachDownloadedOnce) {
  ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
  ASSERT_TRUE(window->validate(Command::downloadItems)->enabled);
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return filesUnder(downloads).size() >= std::size_t(CHOSEN_FILES) && transfersEnded(); },
                                CHOSEN_WAIT_MS))
      << filesUnder(downloads).size() << " files arrived";
  EXPECT_EQ(unlikeEveryFileOnce(filesUnder(downloads)), "");
  EXPECT_EQ(fileText(downloads / chosenName(CHOSEN_FILES - 1)), std::to_string(CHOSEN_FILES - 1) + "\n");
}

TEST_F(ManySelected, FiveThousandFilesChosenByAShiftRangeAreEachMovedToTheServerTrashOnce) {
  ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
  ASSERT_TRUE(window->validate(Command::deleteItems)->enabled);
  window->perform(Command::deleteItems);
  AlertDialog* question = alertSaying(texts::trashManyTitle(CHOSEN_FILES));
  ASSERT_TRUE(question);
  screenshot(question, "many-selected-trash-question");
  QPushButton* trash = buttonTitled(question, texts::trashButton());
  ASSERT_TRUE(trash);
  QTest::mouseClick(trash, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return filesUnder(work).empty(); }, CHOSEN_WAIT_MS))
      << filesUnder(work).size() << " files left";
  // Each file in the server trash once, and nothing else.
  EXPECT_EQ(unlikeEveryFileOnce(trashedFiles()), "");
  EXPECT_TRUE(fs::exists(work)) << "the folder shown stays";
  EXPECT_TRUE(testing::runUntil([&] { return rowCount() == 0; }, CHOSEN_WAIT_MS)) << rowCount();
}

}  // namespace
}  // namespace tessaly::app
