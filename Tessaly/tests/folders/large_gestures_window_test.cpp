// Gestures on the rows of a large folder, in a server window over the real
// core and the real sshd: Select All, End after it (the folder shown, and
// open in place), a click on the Size header and back on Name, a filter
// typed and cleared. Each is made on 10,000 rows and on 100,000, the
// longest step of the window's thread measured by a timer's lateness: it
// stays under its limit on 100,000 rows, and no longer than on 10,000 by
// more than a frame or so; so that a machine's passing load does not count
// as the gesture's, each gesture's step is the least of a few tries. What
// each leaves is checked whole: the rows chosen, the new order with the
// rows chosen before, the filtered rows exactly. The window after each
// gesture on 100,000 rows is saved as a PNG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/inspector/inspector_model.h"
#include "tests/common/lateness.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

constexpr int FEW_ROWS = 10'000;
constexpr int MANY_ROWS = 100'000;
// Whatever the count, no step of the window's thread is longer; nor is
// one on 100,000 rows longer than on 10,000 by more than this.
constexpr Millis GESTURE_STEP_LIMIT{50};
constexpr Millis GESTURE_GROWTH_LIMIT{20};
constexpr int GESTURE_TRIES = 3;
constexpr int GESTURE_LISTING_MS = 240000;
constexpr int GESTURE_WAIT_MS = 60000;
constexpr const char* GESTURE_TYPED = "123";

std::string gestureFile(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "f%06d.txt", number);
  return name;
}
// Each file's size its own, so that the order by size is another.
off_t gestureSize(int number) { return off_t((number * 37L) % 1'000'003); }

std::vector<std::string> namesByName(int count) {
  std::vector<std::string> names;
  for (int number = 0; number < count; ++number) names.push_back(gestureFile(number));
  return names;
}
std::vector<std::string> namesBySize(int count) {
  std::vector<int> numbers(std::size_t(count), 0);
  for (int number = 0; number < count; ++number) numbers[std::size_t(number)] = number;
  std::sort(numbers.begin(), numbers.end(), [](int a, int b) { return gestureSize(a) < gestureSize(b); });
  std::vector<std::string> names;
  for (const int number : numbers) names.push_back(gestureFile(number));
  return names;
}
std::vector<std::string> namesMatching(int count) {
  std::vector<std::string> names;
  for (const std::string& name : namesByName(count)) {
    if (name.find(GESTURE_TYPED) != std::string::npos) names.push_back(name);
  }
  return names;
}

// The least step of each try, on each count.
struct GestureSteps {
  Millis few{Millis::max()};
  Millis many{Millis::max()};
  void add(int count, Millis step) {
    Millis& least = count == FEW_ROWS ? few : many;
    least = std::min(least, step);
  }
};

void expectFlatSteps(const std::string& gesture, const GestureSteps& steps) {
  const std::string said = gesture + ": " + std::to_string(steps.many.count()) + " ms on 100,000 rows, " +
                           std::to_string(steps.few.count()) + " ms on 10,000";
  std::cout << said << "\n";
  EXPECT_LT(steps.many, GESTURE_STEP_LIMIT) << said;
  EXPECT_LT(steps.many, steps.few + GESTURE_GROWTH_LIMIT) << said;
}

class LargeGestures : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(false);
    if (!account_) return;
    top_ = account_->home / "gestures";
    makeFolder(top_);
    for (const int count : {FEW_ROWS, MANY_ROWS}) {
      const fs::path folder = folderOf(count);
      makeFolder(folder);
      // Straight on disk, the account's own: a hundred thousand in seconds.
      for (int number = 0; number < count; ++number) {
        const fs::path path = folder / gestureFile(number);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const bool made = ::ftruncate(fd, gestureSize(number)) == 0 && ::fchown(fd, account_->uid, account_->gid) == 0;
        ::close(fd);
        if (!made) fs::remove(path);
      }
    }
  }
  static void TearDownTestSuite() {
    if (!top_.empty()) fs::remove_all(top_);
    endSuite();
  }
  static fs::path folderOf(int count) { return top_ / (count == FEW_ROWS ? "few" : "many"); }
  static void makeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    if (::chown(folder.c_str(), account_->uid, account_->gid) != 0) fs::remove(folder);
  }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window = openSignedIn("Large folder");
    ASSERT_TRUE(window);
    window->frame()->resize(980, 600);
    outline = window->rows();
  }

  // The folder's top row, when the window shows it.
  QModelIndex topRow() const {
    const QAbstractItemModel* model = outline->model();
    return model->rowCount() == 0 ? QModelIndex() : model->index(0, 0);
  }
  // The row of the listing the rows lie in: the top row, or the folder's
  // own row open in place under it.
  QModelIndex listingRow(int count) const {
    if (!inPlace) return topRow();
    return testing::outlineRow(outline, QString::fromStdString(folderOf(count).filename().string()));
  }
  int rowsOf(int count) const { return outline->model()->rowCount(listingRow(count)); }
  FolderNode* nodeOf(int count) const { return window->content()->model().nodeUnder(listingRow(count)); }
  // The names the rows read, in their order, read from the listing.
  std::vector<std::string> shownNames(int count) const {
    std::vector<std::string> names;
    FolderNode* node = nodeOf(count);
    if (!node) return names;
    for (const FolderRow& row : node->listing()->rows(0, node->slotCount())) names.push_back(row.display);
    return names;
  }
  QModelIndex rowNamed(int count, const std::string& name) const {
    FolderNode* node = nodeOf(count);
    const std::optional<std::uint32_t> at = node ? node->listing()->indexOf(Bytes(name)) : std::nullopt;
    return at ? outline->model()->index(int(*at), 0, listingRow(count)) : QModelIndex();
  }
  // The outline's last row, where End goes.
  QModelIndex lastDrawn() const {
    const QAbstractItemModel* model = outline->model();
    QModelIndex last = topRow();
    while (outline->isExpanded(last) && model->rowCount(last) > 0) last = model->index(model->rowCount(last) - 1, 0, last);
    return last;
  }
  std::set<std::string> chosenNames() const {
    std::set<std::string> names;
    for (const auto& item : outline->selectedItems()) names.insert(item->row.display);
    return names;
  }

  // The window on the folder of `count` files, every row listed, sorted by
  // name, no filter, its first file alone chosen; shown itself, or open in
  // place in the folder that holds it.
  void show(int count) {
    const Bytes shown = window->session()->real_path(Bytes((inPlace ? top_ : folderOf(count)).string()));
    if (window->outlineTop() != shown) window->showFolder(shown);
    ASSERT_TRUE(testing::runUntil([&] { return window->outlineTop() == shown && topRow().isValid(); }, GESTURE_LISTING_MS));
    if (inPlace) {
      ASSERT_TRUE(testing::runUntil([&] { return listingRow(count).isValid(); }, GESTURE_LISTING_MS));
      // The other folder closed: only this one's rows are chosen with it.
      const QModelIndex other = listingRow(count == FEW_ROWS ? MANY_ROWS : FEW_ROWS);
      if (other.isValid() && outline->isExpanded(other)) outline->collapse(other);
      outline->expand(listingRow(count));
    }
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(count) == count && !window->folderStatus.get().spinning; },
                                  GESTURE_LISTING_MS))
        << rowsOf(count) << " rows";
    outline->selectOnly(rowNamed(count, gestureFile(0)));
    outline->setFocus();
    testing::drain();
  }

  // The longest step from the gesture until `done` holds and what it
  // queued has run.
  Millis longestStep(const std::function<void()>& gesture, const std::function<bool()>& done, const std::string& what) {
    testing::drain();
    lateness.restart();
    gesture();
    EXPECT_TRUE(testing::runUntil(done, GESTURE_WAIT_MS)) << what;
    return lateness.longest();
  }

  // The header's click that sorts by that column.
  void clickHeader(FolderColumn column) {
    QHeaderView* header = outline->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(int(column)) + header->sectionSize(int(column)) / 2,
                             header->height() / 2));
  }
  // Typed one character at a time, each seen in the field before the next.
  void typeFilter() {
    QLineEdit* field = window->searchField();
    field->setFocus();
    QString typed;
    for (const char* at = GESTURE_TYPED; *at; ++at) {
      QTest::keyClick(field, *at);
      typed += QLatin1Char(*at);
      ASSERT_TRUE(testing::runUntil([&] { return field->text() == typed; }));
    }
  }
  void clearFilter() {
    QLineEdit* field = window->searchField();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
  }
  bool inOrder(int count, const std::vector<std::string>& names) const {
    if (rowsOf(count) != int(names.size()) || names.empty()) return false;
    const auto nameAt = [&](int row) { return outline->model()->index(row, 0, listingRow(count)).data().toString().toStdString(); };
    return nameAt(0) == names.front() && nameAt(int(names.size()) / 2) == names[names.size() / 2] &&
           nameAt(int(names.size()) - 1) == names.back();
  }

  // Select All, then End, each measured on both counts; what they leave
  // checked whole.
  void selectAllThenEnd(const char* where) {
    GestureSteps selectAll;
    GestureSteps end;
    for (const int count : {FEW_ROWS, MANY_ROWS}) {
      ASSERT_NO_FATAL_FAILURE(show(count));
      for (int attempt = 0; attempt < GESTURE_TRIES; ++attempt) {
        outline->selectOnly(rowNamed(count, gestureFile(0)));
        selectAll.add(count, longestStep([&] { window->perform(Command::selectAll); },
                                         [&] { return outline->selectedRowCount() >= std::size_t(count); }, "Select All"));
        const std::size_t chosen = outline->selectedRowCount();
        if (count == MANY_ROWS && attempt == 0) {
          EXPECT_NE(window->folderStatus.get().count.find(countText(std::int64_t(chosen))), std::string::npos)
              << window->folderStatus.get().count;
          screenshot(window->frame(), std::string("large-gestures-select-all") + where);
          // What the commands act on: every row once.
          const WindowFacts facts = window->commandFacts();
          EXPECT_EQ(facts.rows.size(), chosen);
          std::set<Bytes> paths;
          for (const RowFacts& row : facts.rows) paths.insert(row.path);
          EXPECT_EQ(paths.size(), chosen);
          EXPECT_TRUE(paths.contains(window->session()->real_path(Bytes((folderOf(count) / gestureFile(count - 1)).string()))));
          EXPECT_TRUE(window->validate(Command::downloadItems)->enabled);
          EXPECT_TRUE(window->validate(Command::deleteItems)->enabled);
          // The inspector counts them and sums their sizes, once read.
          if (!inPlace) {
            std::uint64_t size = 0;
            for (int number = 0; number < count; ++number) size += std::uint64_t(gestureSize(number));
            const InspectorModel::Selection many = InspectorModel::Many{count, size};
            EXPECT_TRUE(testing::runUntil([&] { return window->inspectorModel().selection.get() == many; }));
          }
        }
        const QModelIndex last = lastDrawn();
        end.add(count, longestStep([&] { QTest::keyClick(outline, Qt::Key_End); },
                                   [&] {
                                     return outline->selectedRowCount() == 1 &&
                                            outline->selectionModel()->isRowSelected(last.row(), last.parent());
                                   },
                                   "End"));
        EXPECT_EQ(window->commandFacts().rows.size(), 1u);
        EXPECT_TRUE(window->validate(Command::renameItem)->enabled);
        if (count == MANY_ROWS && attempt == 0) screenshot(window->frame(), std::string("large-gestures-end") + where);
      }
    }
    expectFlatSteps(std::string("Select All") + where, selectAll);
    expectFlatSteps(std::string("End after Select All") + where, end);
  }

  static inline fs::path top_;
  ServerWindow* window = nullptr;
  FolderOutlineView* outline = nullptr;
  bool inPlace = false;
  testing::Lateness lateness;
};

TEST_F(LargeGestures, SelectAllAndEndAfterItTakeNoLongerStepOnAHundredThousandRowsThanOnTenThousand) {
  selectAllThenEnd("");
}

TEST_F(LargeGestures, SelectAllAndEndAfterItTakeNoLongerStepWithTheFolderOpenInPlace) {
  inPlace = true;
  selectAllThenEnd(", in place");
}

// The rows chosen before the new order stay chosen, the current row with
// them, and the rows stand exactly in the order asked for.
TEST_F(LargeGestures, ASortBySizeAndBackByNameKeepsTheChosenRowsAndTakesNoLongerStepOnMoreRows) {
  GestureSteps toSize;
  GestureSteps toName;
  for (const int count : {FEW_ROWS, MANY_ROWS}) {
    ASSERT_NO_FATAL_FAILURE(show(count));
    const std::vector<std::string> sized = namesBySize(count);
    const std::vector<std::string> named = namesByName(count);
    const std::set<std::string> chosen = {gestureFile(5), gestureFile(count / 2), gestureFile(count - 3)};
    for (int attempt = 0; attempt < GESTURE_TRIES; ++attempt) {
      outline->selectOnly(rowNamed(count, gestureFile(count / 2)));
      testing::selectRowNamed(outline, QString::fromStdString(gestureFile(5)));
      testing::selectRowNamed(outline, QString::fromStdString(gestureFile(count - 3)));
      ASSERT_EQ(chosenNames(), chosen);
      toSize.add(count, longestStep([&] { clickHeader(FolderColumn::size); }, [&] { return inOrder(count, sized); },
                                    "the rows by size"));
      EXPECT_EQ(shownNames(count), sized);
      EXPECT_EQ(chosenNames(), chosen);
      EXPECT_EQ(outline->currentIndex().siblingAtColumn(0).data().toString().toStdString(), gestureFile(count / 2));
      if (count == MANY_ROWS && attempt == 0) screenshot(window->frame(), "large-gestures-by-size");
      toName.add(count, longestStep([&] { clickHeader(FolderColumn::name); }, [&] { return inOrder(count, named); },
                                    "the rows by name"));
      EXPECT_EQ(shownNames(count), named);
      EXPECT_EQ(chosenNames(), chosen);
      EXPECT_EQ(outline->currentIndex().siblingAtColumn(0).data().toString().toStdString(), gestureFile(count / 2));
    }
  }
  EXPECT_EQ(window->liveSession()->browser()->order().key, browse::OrderKey::Name);
  expectFlatSteps("a sort by size", toSize);
  expectFlatSteps("a sort back by name", toName);
}

// The filtered rows are exactly the files whose names hold the text, in
// their order; cleared, every row is back.
TEST_F(LargeGestures, AFilterTypedAndClearedGivesExactlyItsRowsAndTakesNoLongerStepOnMoreRows) {
  GestureSteps typed;
  GestureSteps cleared;
  for (const int count : {FEW_ROWS, MANY_ROWS}) {
    ASSERT_NO_FATAL_FAILURE(show(count));
    const std::vector<std::string> matched = namesMatching(count);
    const std::vector<std::string> named = namesByName(count);
    for (int attempt = 0; attempt < GESTURE_TRIES; ++attempt) {
      typed.add(count, longestStep([&] { typeFilter(); }, [&] { return inOrder(count, matched); }, "the rows filtered"));
      EXPECT_EQ(shownNames(count), matched);
      if (count == MANY_ROWS && attempt == 0) screenshot(window->frame(), "large-gestures-filtered");
      cleared.add(count, longestStep([&] { clearFilter(); }, [&] { return inOrder(count, named); }, "every row back"));
      EXPECT_EQ(shownNames(count), named);
    }
  }
  expectFlatSteps("a filter typed", typed);
  expectFlatSteps("a filter cleared", cleared);
}

}  // namespace
}  // namespace tessaly::app
