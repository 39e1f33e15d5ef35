// Edit › Select All in a folder of 100,000 files, in a server window over
// the real core and the real sshd: every file is chosen in one change of
// the selection, the count under the rows says so, those of a folder open
// among them included, and the commands act on each file once and never on
// the folder itself; a click on one row then chooses it alone. The window
// with every row chosen is saved as a PNG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <set>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr int HUNDRED_THOUSAND = 100'000;
constexpr int SELECT_ALL_WAIT_MS = 240000;

std::string selectAllFile(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "f%06d.txt", number);
  return name;
}

class SelectAll : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / "select-all";
    ASSERT_NO_FATAL_FAILURE(ownedFolder(work));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(work / "inner"));
    // Straight on disk, the account's own: a hundred thousand in seconds.
    for (int number = 0; number < HUNDRED_THOUSAND; ++number) {
      const fs::path path = work / selectAllFile(number);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << path;
      const bool given = ::fchown(fd, account_->uid, account_->gid) == 0;
      ::close(fd);
      ASSERT_TRUE(given) << path;
    }
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) ownedFile(work / "inner" / name, "x\n");
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  int topRows() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount() == 0 ? 0 : model->rowCount(model->index(0, 0));
  }
  // The path of each file the test made, in the window's form.
  std::set<Bytes> everyFile() const {
    std::set<Bytes> paths;
    for (int number = 0; number < HUNDRED_THOUSAND; ++number)
      paths.insert(at(selectAllFile(number)));
    return paths;
  }
  Bytes at(const std::string& name) const { return *window->folderShown() + "/" + Bytes(name); }

  fs::path work;
  ServerWindow* window = nullptr;
};

TEST_F(SelectAll, AHundredThousandFilesAreChosenAtOnceCountedOnceAndActedOnEachOnce) {
  window = openSignedIn("Select all");
  ASSERT_TRUE(window);
  window->frame()->resize(980, 600);
  const Bytes folder = window->session()->real_path(Bytes(work.string()));
  window->showFolder(folder);
  ASSERT_TRUE(testing::runUntil(
      [&] { return window->outlineTop() == folder && topRows() == HUNDRED_THOUSAND + 1; },
      SELECT_ALL_WAIT_MS))
      << topRows() << " rows";
  ASSERT_TRUE(testing::runUntil([&] {
    return window->folderStatus.get().count == texts::browseCount(HUNDRED_THOUSAND + 1);
  })) << window->folderStatus.get().count;
  FolderOutlineView* outline = window->rows();
  int changes = 0;
  QObject::connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, outline,
                   [&] { ++changes; });
  const auto pathsOf = [](const std::vector<InspectedRow>& rows) {
    std::set<Bytes> paths;
    for (const InspectedRow& row : rows) paths.insert(row.path);
    return paths;
  };

  ASSERT_TRUE(window->validate(Command::selectAll)->enabled);
  window->perform(Command::selectAll);
  testing::drain();
  EXPECT_EQ(changes, 1) << "one change of the selection, however many rows";
  EXPECT_EQ(outline->selectedRowCount(), std::size_t(HUNDRED_THOUSAND + 1));
  EXPECT_EQ(window->folderStatus.get().count,
            texts::browseCountChosen(HUNDRED_THOUSAND + 1, countText(HUNDRED_THOUSAND + 1)));
  screenshot(window->frame(), "select-all-hundred-thousand");
  // What the commands act on: every row once, the folder shown never.
  std::set<Bytes> expected = everyFile();
  expected.insert(at("inner"));
  ASSERT_EQ(window->selectedRows().size(), std::size_t(HUNDRED_THOUSAND + 1));
  EXPECT_EQ(pathsOf(window->selectedRows()), expected);
  WindowFacts facts = window->commandFacts();
  EXPECT_EQ(facts.rows.size(), std::size_t(HUNDRED_THOUSAND + 1));
  // The commands see each row as the list of the chosen rows reads it.
  const std::vector<InspectedRow>& listed = window->selectedRows();
  ASSERT_EQ(facts.rows.size(), listed.size());
  std::size_t differing = 0;
  for (std::size_t at = 0; at < listed.size(); ++at) {
    const RowFacts& row = facts.rows[at];
    differing += row.path != listed[at].path || row.kind != listed[at].row.kind || row.display != listed[at].row.display;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_TRUE(std::none_of(facts.rows.begin(), facts.rows.end(),
                           [](const RowFacts& row) { return row.isRoot; }));
  EXPECT_TRUE(window->validate(Command::downloadItems)->enabled);
  EXPECT_TRUE(window->validate(Command::deleteItems)->enabled);
  EXPECT_FALSE(window->validate(Command::renameItem)->enabled) << "a rename takes one row";

  // With a folder open among them, its rows are chosen too, right after
  // its own; the count gives the items of the folder the first chosen row
  // opens, and every row chosen.
  const QModelIndex inner = testing::outlineRow(outline, "inner");
  ASSERT_TRUE(inner.isValid());
  outline->expand(inner);
  ASSERT_TRUE(testing::runUntil([&] { return outline->model()->rowCount(inner) == 3; }));
  outline->clearSelection();
  testing::drain();
  changes = 0;
  window->perform(Command::selectAll);
  testing::drain();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(outline->selectedRowCount(), std::size_t(HUNDRED_THOUSAND + 1 + 3));
  EXPECT_EQ(window->folderStatus.get().count, texts::browseCountChosen(3, countText(HUNDRED_THOUSAND + 1 + 3)));
  const std::vector<InspectedRow>& chosen = window->selectedRows();
  ASSERT_EQ(chosen.size(), std::size_t(HUNDRED_THOUSAND + 1 + 3));
  for (const char* name : {"inner/a.txt", "inner/b.txt", "inner/c.txt"}) expected.insert(at(name));
  EXPECT_EQ(pathsOf(chosen), expected);
  const auto innerAt = std::find_if(chosen.begin(), chosen.end(), [&](const InspectedRow& row) {
    return row.path == at("inner");
  });
  ASSERT_NE(innerAt, chosen.end());
  ASSERT_LT(innerAt + 3, chosen.end());
  EXPECT_EQ(innerAt[1].path, at("inner/a.txt")) << "an open folder's rows come right after its own";
  EXPECT_EQ(innerAt[3].path, at("inner/c.txt"));
  facts = window->commandFacts();
  EXPECT_EQ(facts.rows.size(), std::size_t(HUNDRED_THOUSAND + 1 + 3));

  // A click on one row chooses it alone.
  const QModelIndex third = testing::outlineRow(outline, QString::fromStdString(selectAllFile(2)));
  ASSERT_TRUE(third.isValid());
  outline->scrollTo(third);
  changes = 0;
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(third).center());
  testing::drain();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(outline->selectedRowCount(), 1u);
  EXPECT_EQ(window->folderStatus.get().count, texts::browseCountChosen(HUNDRED_THOUSAND + 1, "1"));
  ASSERT_EQ(window->selectedRows().size(), 1u);
  EXPECT_EQ(window->selectedRows().front().path, at(selectAllFile(2)));
  EXPECT_EQ(window->commandFacts().rows.size(), 1u);
  EXPECT_TRUE(window->validate(Command::renameItem)->enabled);
}

}  // namespace
}  // namespace tessaly::app
