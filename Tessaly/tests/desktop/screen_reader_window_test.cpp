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
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/screen_reader.h"
#include "tests/common/heard_events.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/common/alert_dialog.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/folders/go_to_folder_sheet.h"
#include "windows/folders/server_overlays.h"
#include "windows/trash_sync/server_trash_view.h"
#include "windows/inspector/inspector_parts.h"
#include "windows/inspector/inspector_view.h"
#include "windows/inspector/rights_dialog.h"
#include "windows/transfers/transfer_lines_view.h"
#include "windows/connections/connections_window.h"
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



// The words a screen reader hears as things change. Every event Qt hands
// its bridge is heard here, step by step.
class ScreenReaderHears : public ScreenReader {
 protected:
  // The step's faults: events of objects gone by its end, objects made or
  // dropped, and, with `onlyRows`, anything but the rows' own words and the
  // names and descriptions that changed.
  static std::vector<std::string> moveFaults(const testing::HeardEvents& ear, const std::string& row, bool onlyRows) {
    std::vector<std::string> found;
    bool focused = false;
    for (const testing::HeardEvent& event : ear.events()) {
      const std::string said = std::to_string(int(event.type)) + " of " + testing::roleName(event.role) + " '" +
                               event.name + "'";
      const bool ofRow = event.role == QAccessible::TreeItem || event.role == QAccessible::Cell;
      focused |= event.type == QAccessible::Focus && ofRow && event.name.rfind(row, 0) == 0;
      if (event.gone()) found.push_back("an event of an object gone: " + said);
      switch (event.type) {
        case QAccessible::ObjectShow:
        case QAccessible::ObjectHide:
        case QAccessible::ObjectCreated:
        case QAccessible::ObjectDestroyed: found.push_back("an object made or dropped: " + said); break;
        case QAccessible::Focus:
        case QAccessible::Selection:
        case QAccessible::SelectionAdd:
        case QAccessible::SelectionRemove:
          if (!ofRow) found.push_back("a word of what is no row: " + said);
          break;
        default:
          if (onlyRows && event.type != QAccessible::NameChanged && event.type != QAccessible::DescriptionChanged) {
            found.push_back("more than the rows: " + said);
          }
      }
    }
    if (!focused) found.push_back("no focus on the row of " + row);
    return found;
  }
  // The last focus heard.
  static std::optional<testing::HeardEvent> lastFocus(const testing::HeardEvents& ear) {
    const std::vector<testing::HeardEvent> focus = ear.of(QAccessible::Focus);
    if (focus.empty()) return std::nullopt;
    return focus.back();
  }
  // What the window's status object was made to say.
  static std::vector<std::string> announced(const testing::HeardEvents& ear) {
    std::vector<std::string> said;
    for (const testing::HeardEvent& event : ear.events()) {
      if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification) said.push_back(event.name);
    }
    return said;
  }
  // The widgets of `window` in the order Tab takes them, shown or not.
  static std::vector<QWidget*> chain(QWidget* window) {
    std::vector<QWidget*> order;
    for (QWidget* at = window->nextInFocusChain(); at && at != window && order.size() < 5000;
         at = at->nextInFocusChain()) {
      order.push_back(at);
    }
    return order;
  }
  static std::ptrdiff_t place(const std::vector<QWidget*>& order, const QWidget* widget) {
    const auto at = std::find(order.begin(), order.end(), widget);
    return at == order.end() ? -1 : at - order.begin();
  }
  void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
    testing::drain();
  }
};

TEST_F(ScreenReaderHears, AMoveTellsOfItsRowsAndFieldsWindowsListsAndTheTabOrderSayWhatTheyShow) {
  for (int i = 0; i < 6; ++i) ownedFile(work / ("file-" + std::to_string(100 + i) + ".txt"), "x\n");
  // Heavy enough to be stopped while it comes, on no disk.
  ownedFile(work / "big.bin", "", std::uintmax_t(1) << 31);

  // The Connections window: Tab into its list says the current row; its
  // row's pencil comes before Connect.
  ASSERT_TRUE(saveConnection("Spare").size());
  ConnectionsWindow* connections = delegate->connectionsWindow();
  ASSERT_TRUE(connections && QTest::qWaitForWindowExposed(connections));
  connections->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(connections));
  // The list read again, as each time it comes to the front.
  delegate->services()->bumpRevision();
  ASSERT_TRUE(testing::runUntil([&] { return connections->list()->count() == 1; }))
      << connections->list()->count() << " rows";
  {
    const std::vector<QWidget*> order = chain(connections);
    QWidget* pencil = connections->list()->findChild<QWidget*>("editConnection");
    QWidget* connect = nullptr;
    for (QPushButton* button : connections->findChildren<QPushButton*>()) {
      if (button->text() == qs(texts::commonConnect())) connect = button;
    }
    ASSERT_TRUE(pencil && connect);
    EXPECT_LT(place(order, pencil), place(order, connect)) << "Connect comes before the row's pencil above it";
  }
  connections->search()->setFocus();
  testing::drain();
  {
    testing::HeardEvents ear;
    for (int tab = 0; tab < 10 && QApplication::focusWidget() != connections->list(); ++tab) {
      press(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), connections->list());
    ASSERT_TRUE(testing::runUntil([&] { return lastFocus(ear) && lastFocus(ear)->role == QAccessible::ListItem; }, 2000))
        << "Tab into the list said " << (lastFocus(ear) ? testing::roleName(lastFocus(ear)->role) : "nothing");
    EXPECT_EQ(lastFocus(ear)->name, "Spare");
  }

  // A server window opens and the Connections window closes: nothing of
  // the window closed is heard, and the new window's title is.
  ServerWindow* window = nullptr;
  {
    testing::HeardEvents ear;
    window = openOn("Alpha", false);
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::runUntil([&] { return !connections->isVisible(); }));
    testing::drain();
    for (const testing::HeardEvent& event : ear.of(QAccessible::Focus)) {
      EXPECT_NE(event.window, static_cast<QWidget*>(connections))
          << "the closed Connections window said " << testing::roleName(event.role) << " '" << event.name << "'";
    }
    bool named = false;
    for (const testing::HeardEvent& event : ear.of(QAccessible::NameChanged)) {
      named |= event.object == window->frame() && event.name == window->frame()->windowTitle().toStdString();
    }
    EXPECT_TRUE(named) << "the window's title " << window->frame()->windowTitle().toStdString() << " was not heard";
  }
  ServerFrame* frame = window->frame();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

  // The banner's buttons and the search's scope come before the list below
  // them.
  {
    const std::vector<QWidget*> order = chain(frame);
    for (QPushButton* button : window->overlays()->banner()->findChildren<QPushButton*>()) {
      EXPECT_LT(place(order, button), place(order, window->rows())) << button->text().toStdString();
    }
  }

  // Each arrow step tells of the rows it changed: with the inspector open
  // its texts change in place, with it closed nothing else is heard.
  if (!window->inspector() || !window->inspector()->isVisible()) window->perform(Command::toggleInspector);
  ASSERT_TRUE(testing::runUntil([&] { return window->inspector() && window->inspector()->isVisible(); }));
  FolderOutlineView* rows = window->rows();
  rows->setFocus();
  rows->selectOnly(testing::outlineRow(rows, "file-100.txt"));
  testing::drain();
  const auto inspected = [&](const std::string& name) {
    for (WrappingText* text : window->inspector()->findChildren<WrappingText*>()) {
      if (text->objectName() == "inspectorTitle" && text->wholeText().toStdString() == name) return true;
    }
    return false;
  };
  const auto detailed = [&] {
    for (WrappingText* text : window->inspector()->findChildren<WrappingText*>()) {
      if (text->accessibleName().toStdString() == texts::inspectorOwner() && !text->wholeText().isEmpty()) return true;
    }
    return false;
  };
  ASSERT_TRUE(testing::runUntil([&] { return inspected("file-100.txt") && detailed(); }));
  // As a reader reads the window once.
  (void)testing::screenReaderFaults(frame);
  std::vector<std::string> stepFaults;
  for (int step = 1; step <= 4; ++step) {
    const bool inspectorOpen = step <= 2;
    if (step == 3) {
      window->perform(Command::toggleInspector);
      ASSERT_TRUE(testing::runUntil([&] { return !window->inspector()->isVisible(); }));
      rows->setFocus();
      testing::drain();
    }
    const std::string name = "file-10" + std::to_string(step) + ".txt";
    testing::HeardEvents ear;
    press(rows, Qt::Key_Down);
    if (inspectorOpen) {
      ASSERT_TRUE(testing::runUntil([&] { return inspected(name) && detailed(); })) << name;
    }
    testing::drain();
    for (const std::string& fault : moveFaults(ear, name, !inspectorOpen)) {
      stepFaults.push_back("step " + std::to_string(step) + (inspectorOpen ? " (inspector open): " : ": ") + fault);
    }
  }
  EXPECT_TRUE(stepFaults.empty()) << joined(stepFaults);

  // Warnings that stand by a field are heard as they come and are the
  // field's description while they stand.
  {
    testing::HeardEvents ear;
    window->perform(Command::goToFolder);
    auto* sheet = shownWindow<GoToFolderSheet>();
    ASSERT_TRUE(sheet && QTest::qWaitForWindowActive(sheet));
    QTest::keyClicks(sheet->field(), QString::fromStdString((work / "nowhere").string()));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    ASSERT_TRUE(testing::runUntil([&] { return !sheet->field()->accessibleDescription().isEmpty(); }, 10000))
        << "no warning stands by the path";
    EXPECT_EQ(sheet->field()->accessibleDescription().toStdString(), texts::serverGoToMissing());
    testing::drain();
    const std::vector<std::string> said = announced(ear);
    EXPECT_NE(std::find(said.begin(), said.end(), texts::serverGoToMissing()), said.end()) << "the warning was not heard";
    screenshot(sheet, "go-to-warning-heard");
    QPointer<GoToFolderSheet> open(sheet);
    sheet->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  }
  rows->selectOnly(testing::outlineRow(rows, "file-101.txt"));
  testing::drain();
  {
    testing::HeardEvents ear;
    window->perform(Command::editRights);
    auto* sheet = shownWindow<RightsDialog>();
    ASSERT_TRUE(sheet && QTest::qWaitForWindowActive(sheet));
    QPointer<RightsDialog> open(sheet);
    auto* digits = sheet->findChild<QLineEdit*>("digits");
    ASSERT_TRUE(digits);
    digits->selectAll();
    QTest::keyClicks(digits, "666");
    ASSERT_TRUE(testing::runUntil([&] { return !digits->accessibleDescription().isEmpty(); }))
        << "no risk stands by the digits";
    EXPECT_EQ(digits->accessibleDescription().toStdString(), texts::rightsWorldWritableOne());
    testing::drain();
    const std::vector<std::string> said = announced(ear);
    EXPECT_NE(std::find(said.begin(), said.end(), texts::rightsWorldWritableOne()), said.end()) << "the risk was not heard";
    screenshot(sheet, "rights-risk-heard");
    ASSERT_TRUE(open) << "the sheet applied what was typed";
    sheet->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  }

  // The transfers panel: Ctrl+J says the line the keys land on; Stop and
  // Retry leave them on it, read anew.
  rows->setFocus();
  rows->selectOnly(testing::outlineRow(rows, "big.bin"));
  testing::drain();
  window->perform(Command::downloadItems);
  const auto bigState = [&]() -> std::optional<TransferLineState> {
    for (const TransferLine& line : window->transfersModel().snapshot.get().items) {
      if (line.name == "big.bin") return line.state;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(testing::runUntil([&] {
    const std::optional<TransferLineState> state = bigState();
    return state && std::holds_alternative<TransferLineState::Running>(state->value);
  }, 30000));
  if (window->transfers().popup()) window->transfers().popup()->close();
  ASSERT_TRUE(testing::runUntil([&] { return window->transfers().popup() == nullptr; }));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  rows->setFocus();
  testing::drain();
  TransferLinesView* lines = nullptr;
  {
    testing::HeardEvents ear;
    press(rows, Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(testing::runUntil([&] { return window->transfers().popup() != nullptr; }));
    lines = window->transfers().popup()->panel()->lines();
    ASSERT_TRUE(testing::runUntil([&] { return lines->hasFocus(); }))
        << "the keys are on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    ASSERT_TRUE(testing::runUntil([&] { return lastFocus(ear) && lastFocus(ear)->role == QAccessible::ListItem; }, 2000))
        << "Ctrl+J said " << (lastFocus(ear) ? testing::roleName(lastFocus(ear)->role) + " " + lastFocus(ear)->name : "nothing");
    EXPECT_NE(lastFocus(ear)->name.find("big.bin"), std::string::npos) << lastFocus(ear)->name;
  }
  read(window->transfers().popup(), "the transfers panel with a running line");
  // Stop, then Retry, then Stop again: each time the line is read again,
  // the keys on it.
  for (const char* pressed : {"Stop", "Retry", "Stop"}) {
    SCOPED_TRACE(pressed);
    testing::HeardEvents ear;
    press(lines, Qt::Key_Space);
    ASSERT_TRUE(testing::runUntil([&] { return lastFocus(ear).has_value(); }, 30000)) << "nothing was said";
    const testing::HeardEvent focus = *lastFocus(ear);
    EXPECT_EQ(focus.role, QAccessible::ListItem) << "the keys are said to be on " << focus.name;
    EXPECT_NE(focus.name.find("big.bin"), std::string::npos) << focus.name;
  }
  ASSERT_TRUE(testing::runUntil([&] { return bigState() && bigState()->ended(); }, 30000));
  {
    testing::HeardEvents ear;
    rows->selectOnly(testing::outlineRow(rows, "notes.txt"));
    window->perform(Command::downloadItems);
    ASSERT_TRUE(testing::runUntil([&] {
      for (const testing::HeardEvent& event : ear.of(QAccessible::ObjectCreated)) {
        if (event.role == QAccessible::ListItem && event.name.find("notes.txt") != std::string::npos) return true;
      }
      return false;
    }, 30000)) << "the new line was not told of";
  }
  if (window->transfers().popup()) window->transfers().popup()->close();

  // A page of the Settings window retitles it: heard as its new name.
  delegate->showSettings();
  SettingsWindowController* settings = delegate->settingsWindow();
  ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
  {
    testing::HeardEvents ear;
    settings->selectTab(SettingsTab::transfers);
    testing::drain();
    bool named = false;
    for (const testing::HeardEvent& event : ear.of(QAccessible::NameChanged)) {
      named |= event.object == settings && event.name == settings->windowTitle().toStdString();
    }
    EXPECT_TRUE(named) << "the page " << settings->windowTitle().toStdString() << " was not heard";
  }
  settings->close();

  // The trash view's buttons come before its list.
  window->showTrash();
  ASSERT_TRUE(testing::runUntil([&] { return window->trashShown() && window->trashView(); }));
  {
    const std::vector<QWidget*> order = chain(frame);
    for (QWidget* button : {static_cast<QWidget*>(window->trashView()->restoreButton()),
                            static_cast<QWidget*>(window->trashView()->emptyButton())}) {
      EXPECT_LT(place(order, button), place(order, window->trashView()->outline()));
    }
  }
}

}  // namespace
}  // namespace tessaly::app
