// The folder outline of a server window over the real core, against the
// real sshd of the core's test support: a folder of 1,000 files pages in as
// it scrolls, keeps its selection and the rows on screen through files
// changed, deleted and added on the server, selects by typing, and sends its
// rename and delete keys through the window's commands, which a read-only
// window refuses; a folder of 30,000 files opened in place comes whole and
// in order while keys are answered. Then the name cell's looks on rows of
// the test's own, and the outline's right click and Tab. Each main state is
// saved as a PNG.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "api/browse.h"
#include "models/common/user_defaults.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/given_listing.h"
#include "tests/folders/outline_rows.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/name_cell.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr int FILES = 1000;

std::string numbered(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d.txt", number);
  return name;
}

class Outline : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    many = account_->home / ("many-" + std::to_string(++made_));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(many));
    for (int number = 0; number < FILES; ++number) std::ofstream(many / numbered(number)) << number << "\n";
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!many.empty()) fs::remove_all(many);
  }

  // Opens a window of a connection to the suite's account on the folder of
  // many files, answering the server's key and the password.
  ServerWindow* openOnMany(bool readOnly = false) {
    window = openSignedIn(readOnly ? "Looked at" : "Many",
                          [&](ConnectionRecord& record) { record.tag.readOnly = readOnly; });
    if (!window) return nullptr;
    window->showFolder(Bytes(many.string()));
    window->frame()->resize(900, 560);
    if (!testing::runUntil([&] { return rowCount() >= FILES; })) return nullptr;
    return window;
  }

  // The rows under the top row, the folder shown.
  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount(model->index(0, 0));
  }
  QString nameAt(const QModelIndex& row) const { return row.siblingAtColumn(0).data().toString(); }
  std::vector<std::string> selectedNames() const {
    std::vector<std::string> names;
    for (const auto& item : window->rows()->selectedItems()) names.push_back(item->row.display);
    return names;
  }
  // Lists the folder again and waits until its rows read `count`.
  bool refreshedTo(int count) {
    window->liveSession()->browser()->refresh(Bytes(many.string()));
    return testing::runUntil([&] { return rowCount() == count; });
  }
  void focusOutline() {
    window->frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
    window->rows()->setFocus();
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path many;
};

TEST_F(Outline, AThousandFilesPageInAsTheyScrollAndKeepTheirPlacesThroughChanges) {
  ASSERT_TRUE(openOnMany());
  FolderOutlineView* outline = window->rows();
  FolderNode* node = window->outlineModel().topNode().get();
  ASSERT_TRUE(node);
  testing::drain();
  // Only the rows on screen were read.
  EXPECT_TRUE(node->filled(0));
  EXPECT_FALSE(node->filled(FILES - 1));
  EXPECT_FALSE(node->filled(FILES / 2));
  screenshot(window->frame(), "outline-many-top");

  outline->scrollToBottom();
  testing::drain();
  ASSERT_TRUE(node->filled(FILES - 1));
  EXPECT_EQ(node->filled(FILES - 1)->row.display, numbered(FILES - 1));
  EXPECT_FALSE(node->filled(FILES / 2));
  screenshot(window->frame(), "outline-many-end");

  // A row in the middle, selected, a few rows below the top of the view.
  const QModelIndex chosen = testing::outlineRow(outline, QString::fromStdString(numbered(500)));
  ASSERT_TRUE(chosen.isValid());
  outline->scrollTo(chosen, QAbstractItemView::PositionAtTop);
  outline->verticalScrollBar()->setValue(outline->verticalScrollBar()->value() - 3 * OUTLINE_ROW_HEIGHT);
  outline->selectOnly(chosen);
  testing::drain();
  const QString topName = nameAt(outline->indexAt(QPoint(4, 4)));
  const int chosenTop = outline->visualRect(chosen).top();
  ASSERT_EQ(topName.toStdString(), numbered(497));

  // Above the view: ten files go and two come; the chosen one grows.
  for (int number = 10; number < 20; ++number) fs::remove(many / numbered(number));
  std::ofstream(many / "a-new.txt") << "new\n";
  std::ofstream(many / "b-new.txt") << "new\n";
  std::ofstream(many / numbered(500), std::ios::app) << std::string(5000, 'x');
  ASSERT_TRUE(refreshedTo(FILES - 8));
  testing::drain();
  EXPECT_EQ(selectedNames(), std::vector<std::string>{numbered(500)});
  const QModelIndex still = testing::outlineRow(outline, QString::fromStdString(numbered(500)));
  ASSERT_TRUE(testing::runUntil([&] { return window->outlineModel().itemAt(still)->row.size > 5000; }));
  EXPECT_EQ(nameAt(outline->indexAt(QPoint(4, 4))), topName);
  EXPECT_EQ(outline->visualRect(still).top(), chosenTop);
  screenshot(window->frame(), "outline-many-after-changes");

  // Typed within a second: the first row starting with it.
  focusOutline();
  QTest::keyClicks(outline, "f07");
  EXPECT_EQ(selectedNames(), std::vector<std::string>{numbered(700)});
  EXPECT_EQ(outline->typed(), "f07");
}

// A folder of many files opened in place with Return, under the folder
// shown: its first listing comes in pages whose names fall all over the
// rows listed before them. Keys are answered while it comes (Down moves the
// chosen row), the row chosen stays chosen as the rows around it come, and
// at the end every file shows under the folder's row, in order, with the
// count of them under the outline.
TEST_F(Outline, AFolderOfThirtyThousandFilesOpenedInPlaceComesWholeInOrderAndKeepsTheRowChosen) {
  constexpr int BIG = 30000;
  const fs::path big = many / "big";
  ASSERT_NO_FATAL_FAILURE(ownedFolder(big));
  std::vector<std::string> names;
  for (int number = 0; number < BIG; ++number) {
    // Made in an order of their own, not the names'.
    char name[24];
    std::snprintf(name, sizeof name, "big-%05d.dat", int((number * 7919L) % BIG));
    names.emplace_back(name);
    const int fd = ::open((big / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  std::sort(names.begin(), names.end());
  ASSERT_TRUE(openOnMany());
  FolderOutlineView* outline = window->rows();
  const QAbstractItemModel* model = outline->model();
  const QPersistentModelIndex bigRow = testing::outlineRow(outline, "big");
  ASSERT_TRUE(bigRow.isValid());
  outline->selectOnly(bigRow);
  focusOutline();
  QTest::keyClick(outline, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return outline->isExpanded(bigRow) && model->rowCount(bigRow) >= 2; }, 60000));
  // The first two rows come; the first chosen, then Down to the second.
  outline->selectOnly(model->index(0, 0, bigRow));
  QTest::keyClick(outline, Qt::Key_Down);
  const QString second = model->index(1, 0, bigRow).data().toString();
  ASSERT_EQ(selectedNames(), std::vector<std::string>{second.toStdString()});
  const auto listed = [&] {
    FolderNode* node = window->outlineModel().nodeUnder(bigRow);
    return node && std::holds_alternative<FolderLoadState::Ready>(node->listing()->state().value) &&
           model->rowCount(bigRow) == BIG;
  };
  ASSERT_TRUE(testing::runUntil(listed, 120000)) << model->rowCount(bigRow) << " rows";
  testing::drain();
  EXPECT_TRUE(outline->isExpanded(bigRow));
  EXPECT_EQ(selectedNames(), std::vector<std::string>{second.toStdString()});
  EXPECT_EQ(nameAt(outline->currentIndex()), second);
  EXPECT_EQ(window->folderStatus.get().count, texts::browseCountChosen(BIG, "1"));
  std::size_t misplaced = 0;
  for (int at = 0; at < BIG; ++at) misplaced += model->index(at, 0, bigRow).data().toString().toStdString() != names[std::size_t(at)];
  EXPECT_EQ(misplaced, 0u) << "of " << BIG << " rows under the folder";
  // Wide enough for the names at their depth beside the other columns.
  window->frame()->resize(1400, 560);
  outline->scrollTo(outline->currentIndex(), QAbstractItemView::PositionAtCenter);
  testing::drain();
  screenshot(window->frame(), "outline-big-folder-opened-in-place");
}

TEST_F(Outline, RenameAndDeleteKeysGoThroughTheWindowsCommands) {
  ASSERT_TRUE(openOnMany());
  FolderOutlineView* outline = window->rows();
  focusOutline();
  outline->selectOnly(testing::outlineRow(outline, QString::fromStdString(numbered(3))));
  QTest::keyClick(outline, Qt::Key_F2);
  auto* field = outline->findChild<QLineEdit*>();
  ASSERT_TRUE(field && field->isVisible());
  screenshot(window->frame(), "outline-rename-field");
  field->selectAll();
  QTest::keyClicks(field, "renamed.txt");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(many / "renamed.txt"); }));
  EXPECT_FALSE(fs::exists(many / numbered(3)));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(outline, "renamed.txt").isValid(); }));

  // Delete: while the move into the trash is to be asked, the window asks
  // first (Return cancels); with no question, into the server's trash.
  focusOutline();
  outline->selectOnly(testing::outlineRow(outline, QString::fromStdString(numbered(4))));
  QTest::keyClick(outline, Qt::Key_Delete);
  QPointer<AlertDialog> question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  QTest::keyClick(question, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !question || !question->isVisible(); }));
  testing::drain();
  EXPECT_TRUE(fs::exists(many / numbered(4)));
  focusOutline();
  AppPreferences preferences = delegate->services()->settings().preferences();
  preferences.confirmTrash = false;
  std::optional<bool> saved;
  delegate->services()->settings().setPreferences(preferences, [&](auto result) { saved = result.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  QTest::keyClick(outline, Qt::Key_Delete);
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(many / numbered(4)); }));
  ASSERT_TRUE(testing::runUntil([&] { return rowCount() == FILES - 1; }));
}

TEST_F(Outline, AReadOnlyWindowRefusesTheRenameAndDeleteKeys) {
  ASSERT_TRUE(openOnMany(true));
  FolderOutlineView* outline = window->rows();
  focusOutline();
  outline->selectOnly(testing::outlineRow(outline, QString::fromStdString(numbered(5))));
  EXPECT_FALSE(window->validate(Command::renameItem)->enabled);
  EXPECT_FALSE(window->validate(Command::deleteItems)->enabled);
  QTest::keyClick(outline, Qt::Key_F2);
  QTest::keyClick(outline, Qt::Key_Delete);
  QTest::keyClick(outline, Qt::Key_Backspace);
  testing::drain();
  EXPECT_FALSE(outline->findChild<QLineEdit*>());
  EXPECT_FALSE(hasAttachedSheet(window->frame()));
  EXPECT_TRUE(fs::exists(many / numbered(5)));
  EXPECT_EQ(selectedNames(), std::vector<std::string>{numbered(5)});
}

// Three levels of folders open in place; a sort by size, then by name,
// reorders every listing and leaves the same folders open and the same row
// selected; a selected file grown on the server stays selected, its size
// updated; a search roots the outline on its results with their location.
TEST_F(Outline, OpenFoldersAndTheSelectionLiveThroughNewOrdersAndChanges) {
  const fs::path deepest = many / "l1" / "l2" / "l3";
  fs::create_directories(deepest);
  for (const fs::path& level : {many / "l1", many / "l1" / "l2", deepest}) {
    ASSERT_EQ(::chown(level.c_str(), account_->uid, account_->gid), 0);
    std::ofstream(level / "small.txt") << "s";
  }
  std::ofstream(deepest / "big.txt") << std::string(5000, 'b');
  ASSERT_TRUE(openOnMany());
  ASSERT_TRUE(refreshedTo(FILES + 1));
  FolderContent* content = window->content();
  FolderTree& tree = content->tree();
  const Bytes big = Bytes((deepest / "big.txt").string());
  ASSERT_TRUE(testing::runUntil([&] { return tree.reveal(big, true, false) == RevealOutcome{RevealOutcome::Shown{}}; }));
  const std::vector<Bytes> opened = {Bytes((many / "l1").string()), Bytes((many / "l1" / "l2").string()),
                                     Bytes(deepest.string())};
  EXPECT_EQ(tree.expandedPaths(), opened);
  EXPECT_EQ(selectedNames(), std::vector<std::string>{"big.txt"});
  screenshot(window->frame(), "outline-opened-subfolders");

  const auto clickHeader = [&](FolderColumn column) {
    QHeaderView* header = window->rows()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(int(column)) + 10, header->height() / 2));
  };
  const auto orderIs = [&](browse::OrderKey key) { return window->liveSession()->browser()->order().key == key; };
  const bool foldersFirst = window->liveSession()->browser()->order().folders_first;
  clickHeader(FolderColumn::size);
  ASSERT_TRUE(orderIs(browse::OrderKey::Size));
  EXPECT_EQ(window->liveSession()->browser()->order().folders_first, foldersFirst);
  EXPECT_EQ(window->rows()->header()->sortIndicatorSection(), int(FolderColumn::size));
  // By size, smallest first: the small file comes before the big one.
  const auto firstInDeepest = [&] {
    FolderNode* inner = tree.insertionNode();
    const bool there = inner && inner->listing()->path() == Bytes(deepest.string()) && inner->slotCount() == 2;
    return there ? inner->item(0)->row.display : std::string();
  };
  ASSERT_TRUE(testing::runUntil([&] {
    return firstInDeepest() == "small.txt" && tree.expandedPaths() == opened &&
           selectedNames() == std::vector<std::string>{"big.txt"};
  })) << firstInDeepest();
  clickHeader(FolderColumn::name);
  ASSERT_TRUE(orderIs(browse::OrderKey::Name));
  ASSERT_TRUE(testing::runUntil([&] {
    return firstInDeepest() == "big.txt" && tree.expandedPaths() == opened &&
           selectedNames() == std::vector<std::string>{"big.txt"};
  }));

  std::ofstream(deepest / "big.txt", std::ios::app) << std::string(5000, 'c');
  window->liveSession()->browser()->refresh(Bytes(deepest.string()));
  ASSERT_TRUE(testing::runUntil([&] {
    const HeldItems selected = window->rows()->selectedItems();
    return selected.size() == 1 && selected[0]->row.display == "big.txt" && selected[0]->row.size == 10000;
  }));
  EXPECT_EQ(tree.expandedPaths(), opened);

  content->setRoot(window->liveSession()->browser()->search(Bytes(many.string()), "small", false), true);
  ASSERT_TRUE(testing::runUntil([&] { return window->rows()->model()->rowCount() == 3; }));
  EXPECT_FALSE(window->rows()->header()->isSectionHidden(int(FolderColumn::location)));
  EXPECT_EQ(tree.rootItem(), nullptr);
  // Wide enough to show the location column beside the others.
  window->frame()->resize(1600, 420);
  testing::drain();
  screenshot(window->frame(), "outline-search");
}

// Columns wider than the window scroll sideways: a new order keeps the
// columns the user scrolled to, with the chosen row; grown again, the window
// gives the name column all that the others leave.
TEST_F(Outline, ScrolledSidewaysTheColumnsStayThroughANewOrderAndTheNameWidensWithTheWindow) {
  // Rights that differ, so that the order by rights is another.
  for (int number : {5, 50, 500}) fs::permissions(many / numbered(number), fs::perms(0600));
  ASSERT_TRUE(openOnMany());
  QHeaderView* header = window->rows()->header();
  header->showSection(int(FolderColumn::owner));
  header->showSection(int(FolderColumn::group));
  testing::drain();
  QScrollBar* sideways = window->rows()->horizontalScrollBar();
  ASSERT_TRUE(testing::runUntil([&] { return sideways->maximum() > 0; })) << "the columns fit: nothing to scroll";
  window->rows()->selectOnly(window->rows()->model()->index(3, 0, window->rows()->model()->index(0, 0)));
  sideways->setValue(sideways->maximum());
  const int scrolled = sideways->value();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(int(FolderColumn::rights)) + 10, header->height() / 2));
  ASSERT_TRUE(testing::runUntil(
      [&] { return window->liveSession()->browser()->order().key == browse::OrderKey::Rights; }));
  testing::drain();
  ASSERT_TRUE(testing::runUntil([&] { return selectedNames().size() == 1; }));
  testing::drain();
  EXPECT_EQ(sideways->value(), scrolled) << "the new order scrolled back to the left";
  screenshot(window->frame(), "outline-sorted-by-rights-scrolled");

  window->frame()->resize(1700, 700);
  testing::drain();
  ASSERT_TRUE(testing::runUntil([&] { return window->rows()->viewport()->width() > 1000; }));
  testing::drain();
  int others = 0;
  for (int column = 1; column < FOLDER_COLUMN_COUNT; ++column) {
    if (!header->isSectionHidden(column)) others += header->sectionSize(column);
  }
  EXPECT_EQ(header->sectionSize(int(FolderColumn::name)), window->rows()->viewport()->width() - others);
  screenshot(window->frame(), "outline-widened");

  // Narrow again, at the left: a column shown at the row's far end comes
  // into view.
  window->frame()->resize(900, 560);
  testing::drain();
  sideways->setValue(0);
  header->showSection(int(FolderColumn::webAddress));
  testing::drain();
  const int at = header->sectionViewportPosition(int(FolderColumn::webAddress));
  EXPECT_GE(at, 0);
  EXPECT_LE(at + header->sectionSize(int(FolderColumn::webAddress)), window->rows()->viewport()->width())
      << "the column shown stands out of view";
  screenshot(window->frame(), "outline-column-shown");
  header->hideSection(int(FolderColumn::webAddress));
  header->hideSection(int(FolderColumn::owner));
  header->hideSection(int(FolderColumn::group));
  userDefaults()->remove("server.columns");
}

// ---- The cells' looks, on rows of the test's own ----

FolderRow given(std::uint64_t id, std::string name, FolderRowKind kind = FolderRowKind::file) {
  FolderRow row;
  row.id = id;
  row.name = name;
  row.display = std::move(name);
  row.kind = kind;
  row.size = 12345;
  row.rights = 0644;
  row.modified = 1700000000;
  return row;
}

class Cells : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    std::vector<FolderRow> rows;
    FolderRow site = given(1, "www", FolderRowKind::folder);
    site.domain = true;
    rows.push_back(site);
    FolderRow hidden = given(2, ".profile");
    hidden.hidden = true;
    rows.push_back(hidden);
    FolderRow sending = given(3, "sending at forty percent.zip");
    sending.transfer = RowTransfer{RowTransfer::Progress{0.4}};
    rows.push_back(sending);
    FolderRow failed = given(4, "failed.tar.gz");
    failed.transfer = RowTransfer{RowTransfer::Failed{}};
    rows.push_back(failed);
    FolderRow waiting = given(5, "waiting.iso");
    waiting.transfer = RowTransfer{RowTransfer::Waiting{}};
    rows.push_back(waiting);
    FolderRow edited = given(6, "index.html");
    edited.edited = true;
    edited.transfer = RowTransfer{RowTransfer::Progress{0.75}};
    rows.push_back(edited);
    FolderRow notes = given(7, "notes.md");
    notes.edited = true;
    rows.push_back(notes);
    rows.push_back(given(8, "plain.txt"));

    FolderOutlineModel::Hooks hooks;
    hooks.webAddress = [](const RowItem&) -> std::optional<std::string> { return "www.example.org/shop"; };
    model = std::make_unique<FolderOutlineModel>(hooks);
    node = FolderNode::make(std::make_shared<testing::GivenListing>(std::move(rows)), {},
                            [](BytesView name, std::optional<BytesView>) { return "/srv/" + Bytes(name); });
    model->setTop(node);
    auto* layout = new QVBoxLayout(&host);
    before = new QLineEdit;
    outline = new FolderOutlineView;
    outline->setModel(model.get());
    outline->setRootIsDecorated(false);
    after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(outline);
    layout->addWidget(after);
    host.resize(520, 260);
    outline->header()->resizeSection(0, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }

  std::unique_ptr<FolderOutlineModel> model;
  std::shared_ptr<FolderNode> node;
  QWidget host;
  QLineEdit* before = nullptr;
  FolderOutlineView* outline = nullptr;
  QLineEdit* after = nullptr;
};

TEST_F(Cells, ASiteAHiddenFileGaugesAndEditedFilesAsTheyAreDrawn) {
  screenshot(&host, "outline-cells");
  // The address gives way first, then the name, as the column narrows.
  outline->header()->resizeSection(0, 130);
  screenshot(&host, "outline-cells-narrow");
  EXPECT_EQ(outline->sizeHintForRow(0), OUTLINE_ROW_HEIGHT);
  EXPECT_EQ(outline->indentation(), 14);
  EXPECT_FALSE(outline->expandsOnDoubleClick());
}

TEST_F(Cells, TheGaugeFillsClockwiseFromTwelveAndStaysEmptyWhenFailed) {
  const auto drawn = [](double fraction, bool failed) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintProgressPie(painter, QRectF(0, 0, 24, 24), fraction, failed, Qt::blue);
    return image;
  };
  const auto solid = [](const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) == 255 && qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60; };
  const QImage half = drawn(0.5, false);
  EXPECT_TRUE(solid(half, 17, 12));   // the right half
  EXPECT_FALSE(solid(half, 6, 12));   // not the left
  const QImage quarter = drawn(0.25, false);
  EXPECT_TRUE(solid(quarter, 15, 8));  // upper right
  EXPECT_FALSE(solid(quarter, 15, 16));
  const QImage failed = drawn(0.5, true);
  EXPECT_FALSE(solid(failed, 17, 12));
  EXPECT_GT(qRed(failed.pixel(12, 1)), 150);  // the red ring
}

TEST_F(Cells, ARightClickOutsideTheSelectionSelectsThatRowAloneAndTabLeavesTheOutline) {
  for (int row : {0, 1, 2}) {
    outline->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  const auto rightClick = [&](int row) {
    const QPoint at = outline->visualRect(model->index(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline->viewport()->mapToGlobal(at));
    QApplication::sendEvent(outline->viewport(), &event);
  };
  rightClick(1);
  EXPECT_EQ(outline->selectedItems().size(), 3u);
  rightClick(4);
  ASSERT_EQ(outline->selectedItems().size(), 1u);
  EXPECT_EQ(outline->selectedItems()[0]->row.display, "waiting.iso");

  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  outline->setFocus();
  QTest::keyClick(outline, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
  outline->setFocus();
  QTest::keyClick(outline, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(before->hasFocus());
}

// The folder area's columns on listings of the test's own: kept under
// "server.columns" and shown again as kept, the location column shown
// exactly for a search, the name column taking the width the others leave.
TEST(FolderColumns, KeptColumnsComeBackAndTheLocationFollowsTheRooting) {
  setCurrentTexts(Texts::forLanguage("en"));
  userDefaults()->remove("server.columns");
  const auto listing = [](bool search) {
    FolderRow row = given(1, "a.txt");
    if (search) row.location = Bytes("/srv/deep");
    return std::make_shared<testing::GivenListing>(std::vector<FolderRow>{row});
  };
  const auto made = [] {
    // As in a connected window: a search result's location is shown.
    FolderContent::Hooks hooks;
    hooks.rows.session = [] { return std::optional<CellSession>(CellSession{"/srv", "ann"}); };
    auto content = std::make_unique<FolderContent>(std::make_shared<ServerViewState>(), std::move(hooks));
    content->resize(1200, 300);
    content->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    return content;
  };
  {
    auto first = made();
    first->setRoot(listing(false), false);
    QHeaderView* header = first->outline()->header();
    EXPECT_TRUE(header->isSectionHidden(int(FolderColumn::owner)));
    EXPECT_EQ(header->sectionSize(int(FolderColumn::size)), 90);
    EXPECT_EQ(header->minimumSectionSize(), 40);
    // The name column takes what the others leave.
    int others = 0;
    for (int column = 1; column < FOLDER_COLUMN_COUNT; ++column) {
      if (!header->isSectionHidden(column)) others += header->sectionSize(column);
    }
    EXPECT_EQ(header->sectionSize(int(FolderColumn::name)), first->outline()->viewport()->width() - others);
    header->showSection(int(FolderColumn::owner));
    header->resizeSection(int(FolderColumn::size), 120);
    first->setRoot(listing(true), true);
    EXPECT_FALSE(header->isSectionHidden(int(FolderColumn::location)));
    EXPECT_EQ(first->model().index(0, int(FolderColumn::location)).data().toString(), "/srv/deep");
  }
  auto again = made();
  again->setRoot(listing(false), false);
  QHeaderView* header = again->outline()->header();
  EXPECT_FALSE(header->isSectionHidden(int(FolderColumn::owner)));
  EXPECT_EQ(header->sectionSize(int(FolderColumn::size)), 120);
  EXPECT_TRUE(header->isSectionHidden(int(FolderColumn::location)));
  // Too narrow to leave the name its least width: it narrows to that, so
  // that the columns after it come nearer, and the scroller scrolls.
  again->resize(500, 300);
  testing::drain();
  EXPECT_EQ(header->sectionSize(int(FolderColumn::name)), FolderContent::NAME_FIT_MINIMUM);
  userDefaults()->remove("server.columns");
}

// More rows chosen than a node keeps items of, on rows of the test's own in
// the folder area: each chosen row reads as itself, before and after a new
// order and through changes of the rows in place, and once no longer chosen
// their items are let go as other rows are read.
TEST(LargeSelection,
     EachChosenRowStaysItselfThroughANewOrderAndChangesInPlaceAndIsLetGoOnceNotChosen) {
  setCurrentTexts(Texts::forLanguage("en"));
  constexpr int rows = 8000;
  constexpr int chosen = 5000;
  static_assert(chosen > 2 * int(FolderNode::KEPT_ITEMS));
  std::vector<FolderRow> given;
  for (int number = 0; number < rows; ++number) given.push_back(tessaly::app::given(1 + number, numbered(number)));
  auto listing = std::make_shared<testing::GivenListing>(std::move(given));
  FolderContent content(std::make_shared<ServerViewState>(), {});
  content.resize(900, 500);
  content.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
  content.setRoot(listing, false);
  const QAbstractItemModel* model = content.outline()->model();
  const QModelIndex top = model->index(0, 0);
  ASSERT_EQ(model->rowCount(top), rows);
  // A Shift range over the first rows.
  content.outline()->selectionModel()->select(
      QItemSelection(model->index(0, 0, top), model->index(chosen - 1, FOLDER_COLUMN_COUNT - 1, top)),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const auto chosenNames = [&] {
    std::vector<std::string> names;
    for (const auto& item : content.selectedItems()) names.push_back(item->row.display);
    return names;
  };
  std::vector<std::string> expected;
  for (int number = 0; number < chosen; ++number) expected.push_back(numbered(number));
  EXPECT_EQ(chosenNames(), expected);

  // A new order, the rows backwards, as the core resets a listing.
  std::reverse(listing->rowsNow.begin(), listing->rowsNow.end());
  FolderChangeSet reset;
  reset.reset = true;
  reset.count = rows;
  listing->queued.push_back(reset);
  content.applyChanges({listing->view});
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(chosenNames(), expected);

  // The chosen rows change in place (their transfer marks, say): each stays
  // the same item, and what is read of the selection is read anew.
  {
    const HeldItems before = content.selectedItems();
    const std::uint64_t serial = content.outline()->selectionSerial();
    FolderChangeSet inPlace;
    inPlace.count = rows;
    for (std::uint32_t at = 0; at < std::uint32_t(rows); ++at) {
      listing->rowsNow[at].transfer = RowTransfer{RowTransfer::Waiting{}};
      inPlace.changed.push_back(at);
    }
    listing->queued.push_back(inPlace);
    content.applyChanges({listing->view});
    EXPECT_EQ(content.selectedItems(), before);
    EXPECT_NE(content.outline()->selectionSerial(), serial);
    std::size_t marked = 0;
    content.outline()->readSelectedRows(
        [&](const FolderRow& row, const Bytes&, bool) { marked += row.transfer.has_value(); });
    EXPECT_EQ(marked, std::size_t(chosen));
  }

  content.outline()->selectionModel()->clearSelection();
  FolderNode& node = *content.tree().root();
  for (std::uint32_t at = 0; at < std::uint32_t(rows - chosen); ++at) node.item(at);
  EXPECT_FALSE(node.filled(rows - 1)) << "the first row chosen";
  EXPECT_FALSE(node.filled(rows - chosen / 2));
}

}  // namespace
}  // namespace tessaly::app
