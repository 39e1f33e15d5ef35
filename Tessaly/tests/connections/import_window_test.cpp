// The import of the older version's servers over the real core: the
// projects of the core's test data under a temporary data folder are
// offered from the File menu, imported and reported; one dropped on the
// window is read alone; without any, the sheet offers a file dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "tests/common/wait.h"
#include "models/bridge/texts.h"
#include "tests/common/window_helpers.h"
#include "models/folders/server_items.h"
#include "windows/common/elided_label.h"
#include "windows/connections/import_sheet.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
  }
  // The older version's folder under the data folder, with these projects.
  fs::path placeProjects(std::initializer_list<const char*> names) {
    const fs::path servers = fs::path(folder.path().toStdString()) / "data" / "Marlowen" / "Tessaly" / "Servers";
    fs::create_directories(servers);
    for (const char* name : names) fs::copy_file(fs::path(TESSALY_LEGACY_DATA) / name, servers / name);
    return servers;
  }
  ConnectionsWindow* window(AppDelegate& delegate) {
    ConnectionsWindow* w = delegate.connectionsWindow();
    EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w));
    return w;
  }
  // File › Import, as the menu bar of the window gives it.
  void chooseImportFromTheFileMenu(ConnectionsWindow* w) {
    for (QMenu* menu : w->menuBar()->findChildren<QMenu*>()) {
      for (QAction* action : menu->actions()) {
        if (action->text() == qs(texts::menu::importMenu())) {
          Q_EMIT menu->aboutToShow();
          EXPECT_TRUE(action->isEnabled());
          action->trigger();
          return;
        }
      }
    }
    ADD_FAILURE() << "no import item in the menus";
  }
  ImportSheet* sheetIn(const ImportModel::Phase& phase) {
    ImportSheet* sheet = shownWindow<ImportSheet>();
    if (!sheet) return nullptr;
    if (!testing::runUntil([&] { return sheet->model().phase() == phase; })) return nullptr;
    testing::drain();
    return sheet;
  }

  // The offer that the launch makes while it was never made, its "Later".
  void dismissLaunchOffer() {
    ImportSheet* offer = sheetIn(ImportModel::Offer{});
    ASSERT_TRUE(offer);
    ASSERT_EQ(offer->model().mode(), ImportModel::Mode::firstLaunch);
    QPointer<ImportSheet> open(offer);
    offer->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
    testing::drain();
  }

  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
};

TEST_F(Import, TheLaunchOffersTheProjectsAgainAfterLaterAndNeverAfterNever) {
  placeProjects({"blog.vlon", "shop.vlon"});
  {
    auto delegate = launchApp(folder, platform);
    ImportSheet* offer = sheetIn(ImportModel::Offer{});
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->model().mode(), ImportModel::Mode::firstLaunch);
    ASSERT_TRUE(offer->findChild<QPushButton*>("never"));
    screenshot(offer, "import-offer-launch");
    dismissLaunchOffer();
    EXPECT_FALSE(delegate->services()->importer().offered());
  }
  {
    auto delegate = launchApp(folder, platform);
    ImportSheet* offer = sheetIn(ImportModel::Offer{});
    ASSERT_TRUE(offer);
    QPointer<ImportSheet> open(offer);
    QTest::mouseClick(offer->findChild<QPushButton*>("never"), Qt::LeftButton);
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
    ASSERT_TRUE(testing::runUntil([&] { return delegate->services()->importer().offered(); }));
  }
  auto delegate = launchApp(folder, platform);
  ConnectionsWindow* w = window(*delegate);
  // The link still offers it when asked; the launch no longer does.
  auto* link = w->findChild<QPushButton*>("importLink");
  ASSERT_TRUE(testing::runUntil([&] { return link->isVisible(); }));
  testing::drain();
  EXPECT_FALSE(shownWindow<ImportSheet>({}, 300));
  QTest::mouseClick(link, Qt::LeftButton);
  ImportSheet* asked = sheetIn(ImportModel::Offer{});
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->model().mode(), ImportModel::Mode::asked);
  EXPECT_FALSE(asked->findChild<QPushButton*>("never"));
  asked->reject();
}

TEST_F(Import, TheFileMenuOffersTheOlderProjectsImportsThemAndReports) {
  placeProjects({"blog.vlon", "shop.vlon"});
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  ConnectionsWindow* w = window(*delegate);
  dismissLaunchOffer();
  // Once the scan found them, the welcome column offers the import too.
  auto* link = w->findChild<QPushButton*>("importLink");
  ASSERT_TRUE(link);
  EXPECT_TRUE(testing::runUntil([&] { return link->isVisible(); }));

  chooseImportFromTheFileMenu(w);
  ImportSheet* offer = sheetIn(ImportModel::Offer{});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->model().mode(), ImportModel::Mode::asked);
  ASSERT_EQ(offer->boxes().size(), 2u);
  for (QCheckBox* box : offer->boxes()) EXPECT_TRUE(box->isChecked());
  std::vector<std::string> names;
  for (QLabel* name : offer->findChildren<QLabel*>("name")) names.push_back(name->text().toStdString());
  EXPECT_EQ(names.size(), 2u);
  screenshot(offer, "import-offer");
  // At its own size the sheet shows every row whole: no sideways scrolling,
  // each row's details inside the list.
  auto* list = offer->findChild<QListWidget*>("projects");
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  for (int row = 0; row < list->count(); ++row) {
    QWidget* shown = list->itemWidget(list->item(row));
    for (QLabel* part : shown->findChildren<QLabel*>()) {
      if (!part->isVisible() || part->text().isEmpty()) continue;
      const QRect at(part->mapTo(list->viewport(), QPoint(0, 0)), part->size());
      EXPECT_LE(at.right(), list->viewport()->rect().right()) << part->text().toStdString();
      // A name may lose its middle; what else a row says is never cut.
      if (!dynamic_cast<ElidedLabel*>(part)) {
        EXPECT_LE(part->sizeHint().width(), part->width() + 1) << part->text().toStdString();
      }
    }
  }
  // Space on the selected row unchecks it, and again checks it.
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_FALSE(offer->boxes()[0]->isChecked());
  EXPECT_EQ(offer->model().chosen().size(), 1u);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(offer->boxes()[0]->isChecked());

  QTest::mouseClick(offer->confirmButton(), Qt::LeftButton);
  ImportSheet* report = offer;
  ASSERT_TRUE(testing::runUntil(
      [&] { return std::holds_alternative<ImportModel::Done>(report->model().phase()); }));
  testing::drain();
  auto* title = report->findChild<QLabel*>("reportTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text().toStdString(), texts::importDoneTitle(2));
  screenshot(report, "import-report");
  QPointer<ImportSheet> open(report);
  QTest::mouseClick(report->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  testing::drain();
  EXPECT_EQ(w->list()->count(), 2);
  EXPECT_TRUE(delegate->services()->importer().offered());
}

// Escape while the import runs closes its sheet, and the import ends all
// the same: the offer recorded, the list read again, and the report on a
// sheet of its own.
TEST_F(Import, AnImportWhoseSheetClosesMidwayStillEndsAndReports) {
  placeProjects({"blog.vlon", "shop.vlon"});
  auto delegate = launchApp(folder, platform);
  ConnectionsWindow* w = window(*delegate);
  dismissLaunchOffer();
  chooseImportFromTheFileMenu(w);
  ImportSheet* offer = sheetIn(ImportModel::Offer{});
  ASSERT_TRUE(offer);
  QPointer<ImportSheet> first(offer);
  QTest::mouseClick(offer->confirmButton(), Qt::LeftButton);
  ASSERT_EQ(offer->model().phase(), ImportModel::Phase{ImportModel::Importing{}});
  QTest::keyClick(offer, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !first || !first->isVisible(); }));

  ASSERT_TRUE(testing::runUntil([&] { return delegate->services()->importer().offered(); }));
  EXPECT_TRUE(testing::runUntil([&] { return w->list()->count() == 2; }));
  ImportSheet* report = shownWindow<ImportSheet>(
      [](ImportSheet* shown) { return std::holds_alternative<ImportModel::Done>(shown->model().phase()); });
  ASSERT_TRUE(report);
  testing::drain();
  auto* title = report->findChild<QLabel*>("reportTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text().toStdString(), texts::importDoneTitle(2));
  screenshot(report, "import-report-after-escape");
  QPointer<ImportSheet> open(report);
  QTest::mouseClick(report->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
}

TEST_F(Import, AProjectFileDroppedOnTheWindowIsReadAlone) {
  placeProjects({"blog.vlon", "shop.vlon"});
  auto delegate = launchApp(folder, platform);
  ConnectionsWindow* w = window(*delegate);
  dismissLaunchOffer();
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(QString(TESSALY_LEGACY_DATA) + "/shop.vlon"),
                   QUrl::fromLocalFile(QString(TESSALY_LEGACY_DATA) + "/user_settings.xml")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  ImportSheet* sheet = sheetIn(ImportModel::Offer{});
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->model().projects().size(), 1u);
  EXPECT_EQ(sheet->model().projects()[0].name, "shop");
  sheet->reject();
  EXPECT_FALSE(delegate->services()->importer().offered());
}

// Rows dragged out of a server window offer their files too, fetched only
// when a receiver reads them: the Connections window reads none of them.
TEST_F(Import, ServerRowsDraggedOnTheWindowAreRefusedAndNothingIsRead) {
  placeProjects({"shop.vlon"});
  auto delegate = launchApp(folder, platform);
  ConnectionsWindow* w = window(*delegate);
  dismissLaunchOffer();
  QMimeData dragged;
  writeServerItems(dragged, "connection-id", {Bytes("/srv/shop.vlon")});
  dragged.setUrls({QUrl::fromLocalFile(QString(TESSALY_LEGACY_DATA) + "/shop.vlon")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QApplication::sendEvent(w, &enter);
  EXPECT_FALSE(enter.isAccepted()) << "the window takes server rows";
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  testing::drain();
  // A while for an import to show, were the rows read.
  EXPECT_FALSE(shownWindow<ImportSheet>({}, 1000)) << "server rows were read as project files";
}

TEST_F(Import, WithoutProjectsTheSheetOffersToChooseFilesShowingHiddenOnes) {
  auto delegate = launchApp(folder, platform);
  ConnectionsWindow* w = window(*delegate);
  EXPECT_FALSE(w->findChild<QPushButton*>("importLink")->isVisible());
  chooseImportFromTheFileMenu(w);
  ImportSheet* none = sheetIn(ImportModel::None{});
  ASSERT_TRUE(none);
  screenshot(none, "import-none");
  QTest::mouseClick(none->confirmButton(), Qt::LeftButton);
  auto* dialog = shownWindow<QFileDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
  EXPECT_EQ(dialog->nameFilters(), QStringList{"*.vlon"});
  EXPECT_EQ(dialog->windowTitle().toStdString(), texts::importChooserTitle());
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir::homePath().toStdString()) << "never the folder the program was run in";
  dialog->reject();
  testing::drain();
  EXPECT_EQ(none->model().phase(), ImportModel::Phase{ImportModel::None{}});
  none->reject();
}

}  // namespace
}  // namespace tessaly::app
