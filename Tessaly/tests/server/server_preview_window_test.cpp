// The preview window of a server window over the real core, against the
// real sshd of the core's test support: a picture and a text selected and
// previewed once their copies are there, a single row followed down the
// outline, and a text of 40 MiB shown as far as its first MiB. Each main
// state is saved as a PNG.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/server/preview_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t BIG_TEXT = 40u * 1024 * 1024;

class PreviewShown : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shown = account_->home / ("preview-" + std::to_string(++made_));
    fs::create_directories(shown / "b-folder");
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 110, 180));
    QPainter painter(&picture);
    painter.fillRect(40, 40, 120, 80, QColor(240, 190, 40));
    painter.end();
    ASSERT_TRUE(picture.save(QString::fromStdString((shown / "a-picture.png").string())));
    std::ofstream(shown / "c-notes.txt") << "Notes on the server\nline two\n";
    std::ofstream(shown / "d-more.txt") << "More notes\n";
    {
      std::ofstream big(shown / "e-big.txt");
      const std::string line(1023, 'x');
      for (std::size_t at = 0; at < BIG_TEXT; at += 1024) big << line << '\n';
    }
    ASSERT_NO_FATAL_FAILURE(ownedTree(shown));
  }
  void TearDown() override {
    if (PreviewWindow* preview = PreviewWindow::shared(false); preview && preview->isShown()) preview->orderOut();
    LiveWindowBed::TearDown();
    if (!shown.empty()) fs::remove_all(shown);
  }

  ServerWindow* open() {
    window = openSignedIn("Previewed");
    if (!window) return nullptr;
    window->showFolder(Bytes(shown.string()));
    window->frame()->resize(900, 560);
    if (!testing::runUntil([&] { return row("e-big.txt").isValid(); })) return nullptr;
    return window;
  }
  QModelIndex row(const char* name) const { return testing::outlineRow(window->rows(), name); }
  void select(std::initializer_list<const char*> names) {
    QItemSelectionModel* selection = window->rows()->selectionModel();
    selection->clearSelection();
    for (const char* name : names) {
      selection->select(row(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->setCurrentIndex(row(*names.begin()), QItemSelectionModel::NoUpdate);
  }
  // Toggled on, and the items' copies there (those that get one).
  PreviewWindow* toggledOn(std::size_t copies) {
    window->togglePreview();
    PreviewWindow* preview = PreviewWindow::shared(false);
    if (!preview || !preview->isShown() || !preview->isVisible()) return nullptr;
    const bool arrived = testing::runUntil(
        [&] {
          std::size_t there = 0;
          for (std::size_t i = 0; i < window->preview().itemCount(); ++i) {
            there += window->preview().item(i)->previewItemURL().has_value();
          }
          return there == copies;
        },
        30000);
    return arrived ? preview : nullptr;
  }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path shown;
};

TEST_F(PreviewShown, APictureAndATextAreShownOnceTheirCopiesArrive) {
  ASSERT_TRUE(open());
  select({"a-picture.png", "c-notes.txt"});
  PreviewWindow* preview = toggledOn(2);
  ASSERT_TRUE(preview);
  testing::drain();
  EXPECT_EQ(preview->windowTitle().toStdString(), "a-picture.png");
  ASSERT_EQ(preview->page(), PreviewWindow::Page::image);
  EXPECT_EQ(preview->shownImage().size(), QSize(320, 200));
  screenshot(preview, "preview-image");
  // With two items the arrows move between them; the outline stays.
  QTest::keyClick(preview, Qt::Key_Down);
  EXPECT_EQ(preview->page(), PreviewWindow::Page::text);
  EXPECT_EQ(preview->shownText().toStdString(), "Notes on the server\nline two\n");
  EXPECT_EQ(window->rows()->selectedItems().size(), 2u);
  screenshot(preview, "preview-text");
  // Toggled again: hidden.
  window->togglePreview();
  EXPECT_FALSE(preview->isShown());
  EXPECT_FALSE(preview->isVisible());
}

TEST_F(PreviewShown, WithOneRowDownShowsTheNextRowAndAFolderShowsItsName) {
  ASSERT_TRUE(open());
  // The row above the folder, whichever the order puts there.
  FolderOutlineView* outline = window->rows();
  const QModelIndex above = outline->indexAbove(row("b-folder"));
  ASSERT_TRUE(above.isValid());
  outline->selectOnly(above);
  const HeldItems chosen = outline->selectedItems();
  const bool file = chosen.size() == 1 && !chosen.front()->isRoot && downloadsForPreview(chosen.front()->row.kind);
  PreviewWindow* preview = toggledOn(file ? 1 : 0);
  ASSERT_TRUE(preview);
  // Down goes to the outline, whose next row is the folder: the folder's
  // icon with its name, nothing downloaded.
  QTest::keyClick(preview, Qt::Key_Down);
  ASSERT_TRUE(testing::runUntil([&] { return preview->windowTitle() == "b-folder"; }));
  ASSERT_EQ(outline->selectedItems().size(), 1u);
  EXPECT_EQ(outline->selectedItems().front()->row.display, "b-folder");
  EXPECT_EQ(preview->page(), PreviewWindow::Page::icon) << "a bare name on an empty page";
  EXPECT_EQ(preview->shownName().toStdString(), "b-folder");
  EXPECT_EQ(window->preview().downloadsRunning(), 0u);
  screenshot(preview, "preview-folder");
  // And on to the row below it, shown once its copy is there.
  const QString below = outline->indexBelow(row("b-folder")).siblingAtColumn(0).data().toString();
  QTest::keyClick(preview, Qt::Key_Down);
  ASSERT_TRUE(testing::runUntil([&] { return preview->windowTitle() == below; }));
  ASSERT_TRUE(testing::runUntil([&] { return preview->page() != PreviewWindow::Page::name; }, 30000));
  // Space hides it.
  QTest::keyClick(preview, Qt::Key_Space);
  EXPECT_FALSE(preview->isShown());
}

TEST_F(PreviewShown, ATextOf40MiBShowsItsFirstMiB) {
  ASSERT_TRUE(open());
  select({"e-big.txt"});
  PreviewWindow* preview = toggledOn(1);
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->page(), PreviewWindow::Page::text);
  const QString text = preview->shownText();
  EXPECT_EQ(text.size(), PREVIEW_TEXT_LIMIT);
  EXPECT_TRUE(text.startsWith(QString(1023, 'x') + "\n"));
}

}  // namespace
}  // namespace tessaly::app
