// Every window, sheet and dialog on a screen small for them (1600 by 1000
// pixels at twice the scale: 800 by 500 points, as SmallScreen.AtTwiceTheScale
// runs them) stands inside the screen's available area, over the real core
// and the real sshd: the Connections window, the New Connection editor,
// whose buttons stay on screen while its form scrolls, and its key creation
// sheet, each page of Settings, the about panel, the questions of a
// connection, server windows opened and restored at the next start, and a
// server window's sheets, toolbar customisation and panel. Elsewhere they
// skip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/screen_fit.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/connections_window.h"
#include "windows/desktop/about_panel.h"
#include "windows/folders/go_to_folder_sheet.h"
#include "windows/settings/settings_window_controller.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_toolbar.h"
#include "windows/server/upload_panel.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

// The screen these tests are for: no taller than this many points.
constexpr int SMALL_HEIGHT = 600;

class SmallScreen : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    if (small()) startSuite(false);
  }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    if (!small()) {
      GTEST_SKIP() << "for a screen of at most " << SMALL_HEIGHT << " points: SmallScreen.AtTwiceTheScale runs it";
    }
    LiveWindowBed::SetUp();
  }

  static bool small() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().height() <= SMALL_HEIGHT;
  }
  static QRect room() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // The window is shown, in its frame, inside the room; so is every
  // button it shows.
  static void expectInside(QWidget* window, const std::string& what) {
    ASSERT_TRUE(window) << what;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << what;
    testing::drain();
    EXPECT_TRUE(room().contains(window->frameGeometry()))
        << what << " stands at " << window->frameGeometry().x() << ", " << window->frameGeometry().y() << " ("
        << window->frameGeometry().width() << " by " << window->frameGeometry().height() << ") on a screen of "
        << room().width() << " by " << room().height();
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (!button->isVisible() || button->window() != window || inScrolledBody(button, window)) continue;
      const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(room().contains(shown)) << what << ": its button " << button->text().toStdString() << " is off it";
    }
  }
  // Whether the control lies in a body that scrolls: it is reached by
  // scrolling, not where the window stands.
  static bool inScrolledBody(QWidget* control, QWidget* window) {
    for (QWidget* at = control->parentWidget(); at && at != window; at = at->parentWidget()) {
      if (dynamic_cast<ScrollingBody*>(at)) return true;
    }
    return false;
  }
  static std::string shotName(const std::string& what) {
    std::string name = "small-screen-" + what;
    for (char& c : name) {
      if (c == ' ') c = '-';
    }
    return name;
  }
  static void shoot(QWidget* window, const std::string& what) {
    screenshotOfScreen(window->frameGeometry(), window->screen(), shotName(what));
  }
};

// The Connections window, the editor of a new connection by a key file (its
// tallest form) and of a saved one, every page of Settings and the about
// panel.
TEST_F(SmallScreen, TheConnectionsWindowTheEditorSettingsAndAboutStayInside) {
  ConnectionsWindow* connections = delegate->connectionsWindow();
  expectInside(connections, "the Connections window");
  shoot(connections, "connections");

  connections->model().newConnection();
  auto* editor = shownWindow<ConnectionEditSheet>();
  ASSERT_TRUE(editor);
  editor->model().setAuthKind(ConnectionEditModel::AuthKind::key);
  ASSERT_TRUE(testing::runUntil([&] { return editor->findChild<QPushButton*>("keyChoose")->isVisible(); }));
  testing::drain();
  expectInside(editor, "the New Connection editor");
  for (const char* name : {"save", "try", "cancel"}) {
    auto* button = editor->findChild<QPushButton*>(name);
    ASSERT_TRUE(button && button->isVisible()) << name;
    EXPECT_TRUE(room().contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name << " is off the screen";
  }
  // What does not fit scrolls, and its last field comes into sight.
  auto* body = editor->findChild<ScrollingBody*>();
  EXPECT_TRUE(body) << "nothing of the editor scrolls";
  shoot(editor, "editor-top");
  // The key creation sheet it opens.
  editor->model().createKey();
  auto* createKey = shownWindow<QDialog>([](QDialog* shown) { return shown->objectName() == "createKeySheet"; });
  expectInside(createKey, "the key creation sheet");
  if (createKey) {
    QPointer<QDialog> open(createKey);
    createKey->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  }
  if (body) {
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0) << "the editor fits the screen: nothing shows its scrolling";
    auto* label = editor->findChild<QLineEdit*>("label");
    ASSERT_TRUE(label);
    label->setFocus(Qt::TabFocusReason);
    body->ensureWidgetVisible(label);
    testing::drain();
    EXPECT_TRUE(body->viewport()->rect().contains(QRect(label->mapTo(body->viewport(), QPoint(0, 0)), label->size())));
    shoot(editor, "editor-scrolled");
  }
  editor->reject();
  ASSERT_TRUE(testing::runUntil([&] { return !editor->isVisible(); }));

  delegate->perform(Command::showSettings);
  SettingsWindowController* settings = delegate->settingsWindow();
  ASSERT_TRUE(settings);
  for (SettingsTab tab : ALL_SETTINGS_TABS) {
    settings->selectTab(tab);
    testing::drain();
    expectInside(settings, "Settings on its page " + tabLabel(tab));
    shoot(settings, "settings-" + tabLabel(tab));
  }
  settings->close();

  delegate->perform(Command::showAbout);
  auto* about = shownWindow<AboutPanel>();
  expectInside(about, "the about panel");
  shoot(about, "about");
  about->close();
}

// Server windows, as they open and as they come back at the next start,
// and the sheets and the panel of one.
TEST_F(SmallScreen, ServerWindowsOpenedAndRestoredAndTheirSheetsStayInside) {
  ownedFile(account_->home / "notes.txt");
  const std::optional<ConnectionRecord> first = savedConnection("First");
  const std::optional<ConnectionRecord> second = savedConnection("Second");
  ASSERT_TRUE(first && second);
  // Its questions as they come, then the window.
  delegate->services()->open(first->id, OpenPlacement::front);
  ServerWindow* window = shownServerWindow(first->id);
  ASSERT_TRUE(window);
  for (const std::string& title : {texts::connectHostKeyNewTitle("127.0.0.1"), texts::connectPasswordTitle(first->name)}) {
    QuestionSheet* question = sheetTitled(title);
    expectInside(question, "the question " + title);
    ASSERT_TRUE(confirm(question, title == texts::connectPasswordTitle(first->name) ? PASSWORD : ""));
  }
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown().has_value(); }, SIGN_IN_MS));
  expectInside(window->frame(), "a server window");
  // The server's key is known by now: only the password is asked.
  delegate->services()->open(second->id, OpenPlacement::front);
  ServerWindow* other = shownServerWindow(second->id);
  ASSERT_TRUE(other);
  ASSERT_TRUE(confirm(texts::connectPasswordTitle(second->name), PASSWORD));
  expectInside(other->frame(), "a second server window");
  expectInside(window->frame(), "the first server window");

  // Its sheets and its panel.
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "notes.txt").isValid(); }));
  window->frame()->activateWindow();
  window->rows()->setFocus();
  testing::selectRowNamed(window->rows(), "notes.txt");
  testing::drain();
  struct Sheet {
    const char* what;
    Command command;
    std::function<QWidget*()> shown;
  };
  const Sheet sheets[] = {
      {"the rights sheet", Command::editRights,
       [] { return shownWindow<QDialog>([](QDialog* d) { return d->objectName() == "rightsSheet"; }); }},
      {"Go to Folder", Command::goToFolder, [] { return shownWindow<GoToFolderSheet>(); }},
      {"the delete question", Command::deleteItems, [] { return shownWindow<AlertDialog>(); }},
      {"the upload panel", Command::uploadItems, [] { return shownWindow<UploadPanel>(); }},
  };
  for (const Sheet& sheet : sheets) {
    window->perform(sheet.command);
    QWidget* shown = sheet.shown();
    expectInside(shown, sheet.what);
    if (!shown) continue;
    shoot(shown, sheet.what);
    QPointer<QWidget> open(shown);
    static_cast<QDialog*>(shown)->reject();
    // Gone, not only hidden: a sheet left over keeps the next one away.
    ASSERT_TRUE(testing::runUntil([&] { return !open; })) << sheet.what;
  }
  customizeServerToolbar(window->frame());
  auto* customize = shownWindow<QDialog>([](QDialog* shown) { return shown->objectName() == "toolbarCustomize"; });
  expectInside(customize, "the toolbar's customisation");
  if (customize) {
    shoot(customize, "toolbar-customisation");
    customize->close();
  }
  window->transfers().toggle();
  ASSERT_TRUE(window->transfers().popup());
  expectInside(window->transfers().popup(), "the transfers panel");
  window->transfers().toggle();

  // Quit with both open, start again: both come back, inside.
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  delegate = launchApp(folder, platform);
  ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().size() == 2; }));
  for (const auto& open : ServerWindows::registry()) {
    auto* restored = dynamic_cast<ServerWindow*>(open.get());
    ASSERT_TRUE(restored && restored->frame());
    expectInside(restored->frame(), "the restored window of " + restored->connectionName());
    shoot(restored->frame(), "restored-" + restored->connectionName());
  }
}

}  // namespace
}  // namespace tessaly::app
