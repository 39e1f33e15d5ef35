// What a screen reader meets in every window and sheet of the program, over
// the real core and the real sshd, as Qt's bridge hands them to the
// desktop's accessibility bus: the Connections window and its editor, two
// server windows (of two servers) with their sheets, the inspector, the
// transfers panel, the preview, the toolbar's customisation and the server
// trash, and each page of the Settings window. Each is read whole by the
// check of tests/common/screen_reader.h. Only where the bridge runs
// (accessibility_bus_session.sh); elsewhere the tests skip, saying so.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/screen_reader.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/common/alert_dialog.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/inspector/inspector_view.h"
#include "windows/server/preview_window.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"
#include "windows/settings/settings_window_controller.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class ScreenReader : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(false);
    startOtherServer();
  }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    // The bridge switches itself on once the bus has answered.
    if (!testing::runUntil([] { return QAccessible::isActive(); }, 2000)) {
      GTEST_SKIP() << "no accessibility bus: run through accessibility_bus_session.sh";
    }
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("reader-" + std::to_string(++made_));
    ownedFolder(work);
    ownedFolder(work / "photos");
    ownedFile(work / "notes.txt", "Notes on the server\n");
    QImage picture(160, 100, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString((work / "picture.png").string())));
    ASSERT_NO_FATAL_FAILURE(ownedTree(work));
  }
  void TearDown() override {
    if (PreviewWindow* preview = PreviewWindow::shared(false); preview && preview->isShown()) preview->orderOut();
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  // Reads `window` as a screen reader does, in front and active, keeping
  // what it stumbles on.
  void read(QWidget* window, const std::string& what) {
    ASSERT_TRUE(window) << what << " did not show";
    window->raise();
    // A panel that shows by itself takes no keys: its window stays active.
    if (!window->testAttribute(Qt::WA_ShowWithoutActivating)) {
      window->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << what;
    }
    testing::drain();
    for (const std::string& fault : testing::screenReaderFaults(window)) faults.push_back(what + ": " + fault);
    read_.push_back(what);
  }
  // The same for a sheet that `open` shows over `over`, then for what
  // `within` opens over it, closed after as by Escape.
  template <class Sheet = QDialog>
  void readSheet(QWidget* over, const std::string& what, const std::function<void()>& open,
                 const std::function<bool(Sheet*)>& matches = {}, const std::function<void(Sheet*)>& within = {}) {
    over->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(over)) << what;
    open();
    Sheet* sheet = shownWindow<Sheet>([&](Sheet* shown) {
      return shown->window() != over && (!matches || matches(shown));
    });
    ASSERT_TRUE(sheet) << what << " did not show";
    read(sheet, what);
    if (within) within(sheet);
    QPointer<Sheet> shown(sheet);
    static_cast<QDialog*>(sheet)->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !shown || !shown->isVisible(); })) << what << " did not close";
    testing::drain();
  }
  void select(ServerWindow* window, const std::string& name) {
    window->rows()->clearSelection();
    ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), QString::fromStdString(name)).isValid(); }))
        << name;
    testing::selectRowNamed(window->rows(), QString::fromStdString(name));
    testing::drain();
  }
  ServerWindow* openOn(const std::string& name, bool otherServer) {
    ServerWindow* window = otherServer ? openSignedIn(name, toOtherServer) : openSignedIn(name);
    if (!window) return nullptr;
    window->frame()->resize(1000, 600);
    if (!otherServer) {
      window->showFolder(Bytes(work.string()));
      if (!testing::runUntil([&] { return testing::outlineRow(window->rows(), "notes.txt").isValid(); })) return nullptr;
    }
    return window;
  }

  static inline int made_ = 0;
  fs::path work;
  std::vector<std::string> faults;
  std::vector<std::string> read_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "\n  " + line;
  return all;
}

TEST_F(ScreenReader, EveryWindowAndSheetNamesItsControlsPlainlyAndEachMenuItemIsItsWindows) {
  // The Connections window with a connection, and its editor.
  ASSERT_TRUE(saveConnection("Spare").size());
  ConnectionsWindow* connections = delegate->connectionsWindow();
  ASSERT_TRUE(connections && QTest::qWaitForWindowExposed(connections));
  read(connections, "the Connections window");
  readSheet<ConnectionEditSheet>(connections, "the connection editor", [&] {
    QTest::mouseClick(connections->findChild<QPushButton*>("newConnection"), Qt::LeftButton);
  });

  // A server window with a file chosen and the inspector open, and a second
  // server window beside it: each one's menus its own.
  ServerWindow* first = openOn("Alpha", false);
  ASSERT_TRUE(first);
  select(first, "notes.txt");
  if (!first->inspector() || !first->inspector()->isVisible()) first->perform(Command::toggleInspector);
  ASSERT_TRUE(testing::runUntil([&] { return first->inspector() && first->inspector()->isVisible(); }));
  read(first->frame(), "the first server window with the inspector");
  ServerWindow* second = openOn("Beta", true);
  ASSERT_TRUE(second);
  ASSERT_NE(second->frame(), first->frame());
  read(second->frame(), "the second server window");

  // The first window's sheets.
  ServerFrame* frame = first->frame();
  select(first, "photos");
  readSheet<AlertDialog>(frame, "the delete sheet", [&] { first->perform(Command::deleteItems); });
  readSheet<AlertDialog>(frame, "the delete-now sheet", [&] { first->perform(Command::deleteNow); });
  readSheet(frame, "the rights sheet", [&] { first->perform(Command::editRights); });
  // The inspector's grid: each box says its class and its right.
  const std::vector<std::string> boxes = testing::namesOfRole(first->inspector(), QAccessible::CheckBox);
  EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + std::min<std::size_t>(boxes.size(), 3)),
            (std::vector<std::string>{"Owner can read", "Owner can write", "Owner can run"}));
  readSheet(frame, "the go-to-folder sheet", [&] { first->perform(Command::goToFolder); });
  readSheet(frame, "the download-to sheet", [&] { first->perform(Command::downloadItemsTo); });
  readSheet(frame, "the upload sheet", [&] { first->perform(Command::uploadItems); });
  readSheet(frame, "the site sheet", [&] { first->perform(Command::associateDomain); });
  // Over the synchronisation sheet, Qt's file dialog choosing its folder on
  // this computer.
  const auto readChooser = [&](QDialog* sync) {
    readSheet<QFileDialog>(sync, "the synchronisation folder's chooser", [&] {
      QTest::mouseClick(sync->findChild<QPushButton*>("syncChoose"), Qt::LeftButton);
    });
  };
  readSheet<QDialog>(frame, "the synchronisation sheet", [&] { first->perform(Command::linkSyncFolder); }, {},
                     readChooser);
  readSheet<ConnectionEditSheet>(frame, "the connection's editor", [&] { first->perform(Command::editConnection); });
  readSheet(frame, "the toolbar's customisation", [&] { first->perform(Command::customizeToolbar); });

  // A file copied from the first server and pasted into the second.
  select(first, "notes.txt");
  first->perform(Command::copy);
  second->rows()->clearSelection();
  readSheet<CopySheetDialog>(second->frame(), "the copy-between-servers sheet", [&] { second->perform(Command::paste); });

  // A file downloaded: the transfers panel lists its line.
  select(first, "notes.txt");
  first->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] {
    const auto& items = first->transfersModel().snapshot.get().items;
    return !items.empty() && items.front().state.ended();
  }, 30000));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  if (!first->transfers().popup()) first->perform(Command::showTransfers);
  ASSERT_TRUE(testing::runUntil([&] { return first->transfers().popup() != nullptr; }));
  read(first->transfers().popup(), "the transfers panel");
  first->transfers().popup()->close();
  ASSERT_TRUE(testing::runUntil([&] { return first->transfers().popup() == nullptr; }));

  // The preview of a picture.
  select(first, "picture.png");
  first->togglePreview();
  PreviewWindow* preview = PreviewWindow::shared(false);
  ASSERT_TRUE(preview);
  ASSERT_TRUE(testing::runUntil([&] { return preview->page() == PreviewWindow::Page::image; }, 30000));
  read(preview, "the preview");
  const std::vector<std::string> pictures = testing::namesOfRole(preview, QAccessible::Graphic);
  EXPECT_NE(std::find(pictures.begin(), pictures.end(), "picture.png"), pictures.end()) << "the picture is unnamed";
  first->togglePreview();

  // The server trash in place of the folder.
  first->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return first->trashShown(); }));
  read(frame, "the server trash");

  // Each page of the Settings window.
  delegate->showSettings();
  SettingsWindowController* settings = delegate->settingsWindow();
  ASSERT_TRUE(settings);
  for (SettingsTab tab : ALL_SETTINGS_TABS) {
    settings->selectTab(tab);
    read(settings, "the Settings page " + settings->windowTitle().toStdString());
  }

  EXPECT_TRUE(faults.empty()) << "read " << read_.size() << " windows and sheets;" << joined(faults);
}

}  // namespace
}  // namespace tessaly::app
