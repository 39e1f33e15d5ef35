// The settings window over the real core on a virtual display: its pages
// fitted with the window's top-left corner kept, each change in the core's
// settings.json at once, a failed save said on every page until one
// succeeds, a server key accepted from a real sshd forgotten so that the
// next connection asks again, the choosers of a folder and an
// application, and the relaunch, which starts the next run only once this
// one has closed its core. Each page is saved as a PNG.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <set>

#include "models/bridge/texts.h"
#include "models/bridge/core_asker.h"
#include "models/folders/server_format.h"
#include "models/settings/settings_model.h"
#include "support/sshd.h"
#include "tests/common/state_keeper.h"
#include "tests/common/wait.h"
#include "tests/common/window_helpers.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/alert_dialog.h"
#include "windows/settings/application_chooser.h"
#include "windows/settings/settings_tabs.h"
#include "windows/settings/settings_window_controller.h"

namespace tessaly::app {
namespace {

// Trusts every server key it is asked about and answers nothing else.
class TrustingAsker : public QuestionAsking {
 public:
  int keyQuestions = 0;
  void ask(ConnectionQuestion question, std::function<void(QuestionAnswer)> reply) override {
    if (std::holds_alternative<ServerKeyQuestion>(question.value)) {
      ++keyQuestions;
      return reply({QuestionAnswer::TrustKey{}});
    }
    reply({QuestionAnswer::Cancel{}});
  }
};

// An update checker that runs, for the General page's switch.
class RunningUpdater : public AppUpdater {
 public:
  bool checks = true;
  bool isStarted() const override { return true; }
  bool automaticallyChecks() const override { return checks; }
  void setAutomaticallyChecks(bool on) override {
    if (on == checks) return;
    checks = on;
    changed_.notify();
  }
};

// A window that will not close: the quit it meets is declined.
class Stubborn : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

template <class W>
W* child(QWidget* in, const char* name) {
  W* found = in->findChild<W*>(name);
  EXPECT_TRUE(found) << name;
  return found;
}

// The row of a picker whose text is `text`, chosen as a click would.
void choose(QComboBox* picker, const QString& text) {
  const int at = picker->findText(text);
  ASSERT_GE(at, 0) << text.toStdString();
  picker->setCurrentIndex(at);
  Q_EMIT picker->activated(at);
  testing::drain();
}

class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    ASSERT_TRUE(folder.isValid());
    delegate = launchApp(folder, platform);
    ASSERT_FALSE(delegate->launchError());
  }
  void TearDown() override {
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
  }

  // The window as Ctrl+, opens it from the Connections window.
  SettingsWindowController* open() {
    ConnectionsWindow* connections = delegate->connectionsWindow();
    EXPECT_TRUE(connections && QTest::qWaitForWindowExposed(connections));
    connections->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(connections));
    QTest::keyClick(connections, Qt::Key_Comma, Qt::ControlModifier);
    testing::drain();
    SettingsWindowController* window = delegate->settingsWindow();
    EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
    testing::drain();
    return window;
  }
  void show(SettingsWindowController* window, SettingsTab tab) {
    window->tabAction(tab)->trigger();
    testing::drain();
  }
  // The core's settings file as it stands.
  QJsonObject settingsFile() const {
    QFile file(folder.path() + "/app/settings.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  bool fileSays(const char* key, const QJsonValue& value) const {
    return testing::runUntil([&] { return settingsFile().value(key) == value; });
  }
  ConnectionRecord saved(std::uint16_t port) {
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = "Local";
    record.host = "127.0.0.1";
    record.port = port;
    record.user = "nobody";
    std::optional<ConnectionRecord> done;
    delegate->services()->connections().save(record, [&](auto result) {
      if (result) done = *result;
    });
    EXPECT_TRUE(testing::runUntil([&] { return done.has_value(); }));
    return done.value_or(record);
  }
  // A try of the connection, its server key trusted, its password not given.
  void tryConnection(const ConnectionRecord& record, const std::shared_ptr<TrustingAsker>& asker) {
    bool ended = false;
    delegate->services()->connections().test(record, std::nullopt, asker, [&](ConnectionTestResult) { ended = true; });
    ASSERT_TRUE(testing::runUntil([&] { return ended; }, 30000));
  }

  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SettingsWindow, EachPageFitsItsContentWithTheTopLeftCornerKeptAndCannotBeResized) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->selectedTab(), SettingsTab::general);
  EXPECT_EQ(window->windowTitle(), qs(texts::settingsGeneral()));
  const QPoint corner = window->geometry().topLeft();
  std::set<int> heights;
  const std::pair<SettingsTab, const char*> pages[] = {{SettingsTab::general, "settings-general"},
                                                       {SettingsTab::transfers, "settings-transfers"},
                                                       {SettingsTab::editing, "settings-editing"},
                                                       {SettingsTab::servers, "settings-servers-empty"}};
  for (const auto& [tab, shot] : pages) {
    show(window, tab);
    SettingsPage* page = window->page(tab);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->width(), SettingsPage::WIDTH);
    EXPECT_EQ(page->height(), page->fittingSize().height());
    EXPECT_EQ(window->windowTitle(), qs(tabLabel(tab)));
    EXPECT_TRUE(window->tabAction(tab)->isChecked());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->width(), SettingsPage::WIDTH);
    EXPECT_EQ(window->geometry().topLeft(), corner) << shot;
    heights.insert(window->height());
    screenshot(window, shot);
  }
  EXPECT_GE(heights.size(), 3u);

  // The General page has no updates switch while no checker runs.
  EXPECT_FALSE(window->page(SettingsTab::general)->findChild<QCheckBox*>("updates")->isVisibleTo(window->page(SettingsTab::general)));
  // The Servers page without keys says so, and nothing can be forgotten.
  auto* keys = child<QTreeWidget>(window, "knownKeys");
  EXPECT_EQ(keys->topLevelItemCount(), 0);
  EXPECT_EQ(keys->height(), KnownServersSettingsTab::TABLE_HEIGHT);
  EXPECT_TRUE(child<QLabel>(window, "noKeys")->isVisible());
  EXPECT_FALSE(child<QPushButton>(window, "forgetKey")->isEnabled());

  // Closed and asked for again: the same window, on the page it showed.
  window->close();
  testing::drain();
  delegate->perform(Command::showSettings);
  testing::drain();
  EXPECT_EQ(delegate->settingsWindow(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->selectedTab(), SettingsTab::servers);
}

// Escape in an open drop-down closes the drop-down alone; with none open it
// closes the window.
TEST_F(SettingsWindow, EscapeClosesAnOpenDropDownAloneThenTheWindow) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* picker = child<QComboBox>(window, "languagePicker");
  picker->showPopup();
  ASSERT_TRUE(testing::runUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  // Through the window system, as a key pressed is: shortcuts are matched
  // on that way.
  QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  testing::drain();
  EXPECT_TRUE(window->isVisible()) << "Escape in the drop-down closed the window";

  QPointer<SettingsWindowController> held(window);
  QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(testing::runUntil([&] { return !held || !held->isVisible(); }));
}

// The pages are reached by the keyboard alone: the switcher is one stop of
// the Tab chain, the button of the page shown, and the arrow keys move it;
// Ctrl+Tab and Ctrl+PageDown go to the next page from anywhere in the
// window, round from the last to the first, Ctrl+Shift+Tab and
// Ctrl+PageUp to the one before, and the drop-down that had the keys keeps
// its value.
TEST_F(SettingsWindow, ThePagesAreReachedByTheSwitchersArrowsAndByCtrlTabFromAnywhere) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWindow* handle = window->windowHandle();
  auto* picker = child<QComboBox>(window, "languagePicker");
  picker->setFocus(Qt::TabFocusReason);
  const int language = picker->currentIndex();
  const QJsonValue stored = settingsFile().value("language");
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    SettingsTab shown;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  for (const Step& step : {Step{Qt::Key_PageDown, ctrl, SettingsTab::transfers}, Step{Qt::Key_Tab, ctrl, SettingsTab::editing},
                           Step{Qt::Key_Tab, ctrl, SettingsTab::servers}, Step{Qt::Key_PageDown, ctrl, SettingsTab::general},
                           Step{Qt::Key_Backtab, ctrl | Qt::ShiftModifier, SettingsTab::servers},
                           Step{Qt::Key_PageUp, ctrl, SettingsTab::editing}}) {
    SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
    QTest::keyClick(handle, step.key, step.modifiers);
    testing::drain();
    EXPECT_EQ(window->selectedTab(), step.shown);
    EXPECT_EQ(window->windowTitle(), qs(tabLabel(step.shown)));
    // The keys follow to the page shown.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && focused->isVisible() && window->page(step.shown)->isAncestorOf(focused));
  }
  EXPECT_EQ(picker->currentIndex(), language) << "a page key chose a language";
  EXPECT_EQ(settingsFile().value("language"), stored);

  // Tab goes round the page shown and its switcher's one button.
  std::set<QWidget*> stops;
  for (int i = 0; i < 20 && QApplication::focusWidget() != window->tabButton(SettingsTab::editing); ++i) {
    QTest::keyClick(handle, Qt::Key_Tab);
    stops.insert(QApplication::focusWidget());
  }
  ASSERT_EQ(QApplication::focusWidget(), window->tabButton(SettingsTab::editing)) << "Tab never reached the switcher";
  for (SettingsTab other : {SettingsTab::general, SettingsTab::transfers, SettingsTab::servers}) {
    EXPECT_FALSE(stops.count(window->tabButton(other)));
  }
  screenshot(window, "settings-switcher-focused");
  struct Arrow {
    Qt::Key key;
    SettingsTab shown;
  };
  for (const Arrow& arrow : {Arrow{Qt::Key_Right, SettingsTab::servers}, Arrow{Qt::Key_Right, SettingsTab::servers},
                             Arrow{Qt::Key_Home, SettingsTab::general}, Arrow{Qt::Key_Left, SettingsTab::general},
                             Arrow{Qt::Key_Down, SettingsTab::transfers}, Arrow{Qt::Key_End, SettingsTab::servers},
                             Arrow{Qt::Key_Up, SettingsTab::editing}}) {
    SCOPED_TRACE(QKeySequence(arrow.key).toString().toStdString());
    QTest::keyClick(handle, arrow.key);
    testing::drain();
    EXPECT_EQ(window->selectedTab(), arrow.shown);
    EXPECT_EQ(QApplication::focusWidget(), window->tabButton(arrow.shown));
    EXPECT_TRUE(window->tabAction(arrow.shown)->isChecked());
  }
}

TEST_F(SettingsWindow, TheServerTrashOffGreysOutItsConfirmationKeepingItsValueAndTheFileFollows) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  show(window, SettingsTab::transfers);
  auto* trash = child<QCheckBox>(window, "serverTrash");
  auto* confirm = child<QCheckBox>(window, "confirmTrash");
  ASSERT_TRUE(trash->isChecked());
  EXPECT_TRUE(confirm->isEnabled());
  QTest::mouseClick(trash, Qt::LeftButton, {}, QPoint(8, trash->height() / 2));
  testing::drain();
  EXPECT_FALSE(trash->isChecked());
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_TRUE(confirm->isChecked());
  EXPECT_TRUE(fileSays("server_trash", false));
  EXPECT_EQ(settingsFile().value("confirm_trash"), true);
  // The deletions of server windows follow the setting once it is saved.
  EXPECT_TRUE(testing::runUntil([&] { return !delegate->services()->settings().preferences().serverTrash; }));
  screenshot(window, "settings-transfers-no-server-trash");

  QTest::mouseClick(child<QRadioButton>(window, "conflictKeepBoth"), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_TRUE(fileSays("on_conflict", "keep_both"));
  QTest::mouseClick(trash, Qt::LeftButton, {}, QPoint(8, trash->height() / 2));
  testing::drain();
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_TRUE(fileSays("server_trash", true));
}

TEST_F(SettingsWindow, AFailedSaveIsSaidOnEveryPageUntilASaveSucceeds) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  // A folder in the file's place: the core cannot put the file there.
  const QString blocked = folder.path() + "/app/settings.json";
  QFile::remove(blocked);
  ASSERT_TRUE(QDir().mkpath(blocked + "/in-the-way"));
  show(window, SettingsTab::transfers);
  QTest::mouseClick(child<QCheckBox>(window, "checkSite"), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_TRUE(testing::runUntil([&] { return window->model().problem().has_value(); }));
  for (SettingsTab tab : ALL_SETTINGS_TABS) {
    show(window, tab);
    auto* problem = window->page(tab)->findChild<NoteLine*>("settingsProblem");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible()) << tabLabel(tab);
    EXPECT_EQ(problem->text()->text().toStdString(), window->model().problem()->text);
    EXPECT_EQ(window->page(tab)->height(), window->page(tab)->fittingSize().height());
    if (tab == SettingsTab::transfers) screenshot(window, "settings-problem");
  }
  EXPECT_FALSE(window->model().problem()->text.empty());

  ASSERT_TRUE(QDir(blocked).removeRecursively());
  show(window, SettingsTab::editing);
  QTest::mouseClick(child<QCheckBox>(window, "notifyEdits"), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_TRUE(testing::runUntil([&] { return !window->model().problem(); }));
  EXPECT_FALSE(window->page(SettingsTab::editing)->findChild<NoteLine*>("settingsProblem")->isVisible());
  // The whole record went, the change that failed with it.
  EXPECT_EQ(settingsFile().value("check_site"), false);
  EXPECT_EQ(settingsFile().value("notify_edits"), false);
}

TEST_F(SettingsWindow, AKeyAcceptedFromARealServerIsForgottenAndTheNextConnectionAsksAgain) {
  tessaly::testing::SshServer server;
  const ConnectionRecord record = saved(server.port());
  auto asker = std::make_shared<TrustingAsker>();
  tryConnection(record, asker);
  ASSERT_EQ(asker->keyQuestions, 1);

  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  show(window, SettingsTab::servers);
  auto* keys = child<QTreeWidget>(window, "knownKeys");
  ASSERT_GE(keys->topLevelItemCount(), 1);
  QTreeWidgetItem* row = keys->topLevelItem(0);
  EXPECT_EQ(row->text(0), "127.0.0.1");
  EXPECT_EQ(row->text(1), QString::number(server.port()));
  EXPECT_TRUE(row->text(3).startsWith("SHA256:"));
  EXPECT_EQ(row->toolTip(3), plainToolTip(row->text(3).toStdString()));
  EXPECT_FALSE(child<QLabel>(window, "noKeys")->isVisible());
  screenshot(window, "settings-servers");

  auto* forget = child<QPushButton>(window, "forgetKey");
  EXPECT_FALSE(forget->isEnabled());
  keys->setCurrentItem(row);
  testing::drain();
  EXPECT_TRUE(forget->isEnabled());
  QTest::mouseClick(forget, Qt::LeftButton);
  AlertDialog* alert = shownWindow<AlertDialog>();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(), qs(texts::connectionForgetHostKeyTitle("127.0.0.1")));
  EXPECT_EQ(alert->findChild<QPushButton*>("alertButton0")->text(), qs(texts::commonCancel()));
  EXPECT_TRUE(alert->findChild<QPushButton*>("alertButton0")->isDefault());
  EXPECT_TRUE(alert->findChild<QPushButton*>("alertButton1")->property("destructive").toBool());
  screenshot(alert, "settings-forget-alert");
  QTest::mouseClick(alert->findChild<QPushButton*>("alertButton1"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return keys->topLevelItemCount() == 0; }));
  EXPECT_TRUE(child<QLabel>(window, "noKeys")->isVisible());
  EXPECT_FALSE(forget->isEnabled());
  EXPECT_EQ(window->model().chosenServerKey(), std::nullopt);
  screenshot(window, "settings-servers-forgotten");

  tryConnection(record, asker);
  EXPECT_EQ(asker->keyQuestions, 2);
  // A key accepted while the window was away shows at the next showing.
  window->close();
  delegate->perform(Command::showSettings);
  testing::drain();
  EXPECT_GE(keys->topLevelItemCount(), 1);
}

TEST_F(SettingsWindow, AFolderChosenInItsSheetBecomesTheDownloadFolder) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  show(window, SettingsTab::transfers);
  auto* downloads = child<QComboBox>(window, "downloadPicker");
  EXPECT_EQ(downloads->currentText(), qs(window->model().downloadsName()));
  const QString target = folder.path() + "/Incoming files";
  ASSERT_TRUE(QDir().mkpath(target));

  // Cancelled, the picker stays on the stored choice.
  choose(downloads, qs(texts::settingsTransfersOtherFolder()));
  auto* sheet = shownWindow<QFileDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  sheet->reject();
  testing::drain();
  EXPECT_EQ(downloads->currentText(), qs(window->model().downloadsName()));

  choose(downloads, qs(texts::settingsTransfersOtherFolder()));
  sheet = shownWindow<QFileDialog>();
  ASSERT_TRUE(sheet);
  sheet->setDirectory(target);
  // Its own accept, as its button would.
  static_cast<QDialog*>(sheet)->accept();
  testing::drain();
  EXPECT_TRUE(fileSays("download_folder", target));
  EXPECT_EQ(downloads->currentText(), "Incoming files");
  screenshot(window, "settings-transfers-folder");

  choose(downloads, qs(texts::settingsTransfersAskEachTime()));
  EXPECT_TRUE(fileSays("ask_download_folder", true));
  EXPECT_EQ(settingsFile().value("download_folder"), target);
  // Asking each time, the chosen folder's row goes.
  EXPECT_EQ(downloads->findText("Incoming files"), -1);
}

// The desktop's entries, in the system's data folder of the test's own
// (the run's desktop shows no other applications).
class DesktopEntries {
 public:
  void add(const QString& id, const QByteArray& name, const QByteArray& types) {
    const QString folder = QString::fromStdString((testing::systemDataFolder() / "applications").string());
    QDir().mkpath(folder);
    QFile file(folder + "/" + id);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=true %f\nName=" + name + "\nMimeType=" + types + ";\n");
  }
};

TEST_F(SettingsWindow, EditorsComeFromTheDesktopsEntriesAndEachExtensionsEditorCanBeRemoved) {
  DesktopEntries entries;
  entries.add("org.example.Notes.desktop", "Notes", "text/plain");
  entries.add("org.example.Paint.desktop", "Paint", "image/png");
  // Editors the core remembered for two extensions, one of them an
  // application the desktop does not know.
  AppPreferences record = delegate->services()->settings().preferences();
  record.editorsByExtension["php"] = EditorPreference::app("com.jetbrains.PhpStorm.desktop");
  record.editorsByExtension["css"] = EditorPreference::system();
  bool done = false;
  delegate->services()->settings().setPreferences(record, [&](auto) { done = true; });
  ASSERT_TRUE(testing::runUntil([&] { return done; }));

  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  show(window, SettingsTab::editing);
  auto* editor = child<QComboBox>(window, "editorPicker");
  EXPECT_EQ(editor->currentText(), qs(texts::settingsEditingSystem()));
  // Only the application of plain text is offered in the picker.
  EXPECT_GE(editor->findText("Notes"), 0);
  EXPECT_EQ(editor->findText("Paint"), -1);
  auto* lines = child<QWidget>(window, "extensionEditors");
  EXPECT_TRUE(lines->isVisible());
  std::vector<QString> shown;
  for (QLabel* label : lines->findChildren<QLabel*>()) shown.push_back(label->text());
  EXPECT_EQ(shown, (std::vector<QString>{qs(texts::settingsEditingExtensionEditor("css", texts::settingsEditingSystem())),
                                         qs(texts::settingsEditingExtensionEditor("php", "com.jetbrains.PhpStorm"))}));
  screenshot(window, "settings-editing-extensions");
  const int tall = window->height();
  QTest::mouseClick(child<QPushButton>(window, "remove.php"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !window->model().preferences().editorsByExtension.count("php"); }));
  QTest::mouseClick(child<QPushButton>(window, "remove.css"), Qt::LeftButton);
  testing::drain();
  EXPECT_FALSE(lines->isVisible());
  EXPECT_LT(window->height(), tall);
  EXPECT_TRUE(testing::runUntil([&] { return settingsFile().value("editors").toObject().isEmpty(); }));

  // Another application, chosen among all of the desktop's: stored by its
  // id and listed once, after those of plain text.
  choose(editor, qs(texts::settingsEditingOther()));
  auto* chooser = shownWindow<ApplicationChooser>();
  ASSERT_TRUE(chooser);
  ASSERT_EQ(chooser->list()->count(), 2);
  screenshot(chooser, "settings-application-chooser");
  QListWidgetItem* paint = chooser->list()->findItems("Paint", Qt::MatchExactly).value(0);
  ASSERT_TRUE(paint);
  chooser->list()->setCurrentItem(paint);
  QTest::mouseClick(chooser->findChild<QPushButton*>("confirm"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil(
      [&] { return window->model().editorChoice() == SettingsModel::EditorChoice::app("org.example.Paint.desktop"); }));
  EXPECT_TRUE(fileSays("editor", QJsonObject{{"kind", "app"}, {"path", "org.example.Paint.desktop"}}));
  EXPECT_EQ(editor->currentText(), "Paint");
  int listed = 0;
  for (int i = 0; i < editor->count(); ++i) listed += editor->itemText(i) == "Paint" ? 1 : 0;
  EXPECT_EQ(listed, 1);
  EXPECT_GT(editor->currentIndex(), editor->findText("Notes"));
  screenshot(window, "settings-editing-chosen");
}

TEST_F(SettingsWindow, ALanguageChosenShowsTheRelaunchAndTheNextStartSpeaksIt) {
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  auto* language = child<QComboBox>(window, "languagePicker");
  EXPECT_EQ(language->currentText(), qs(texts::settingsGeneralLanguageSystem()));
  EXPECT_FALSE(child<QPushButton>(window, "relaunch")->isVisible());
  const int before = window->height();
  choose(language, "Deutsch");
  EXPECT_TRUE(child<QPushButton>(window, "relaunch")->isVisible());
  EXPECT_GT(window->height(), before);
  EXPECT_TRUE(fileSays("language", "de"));
  screenshot(window, "settings-general-relaunch");

  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  auto again = launchApp(folder, platform);
  ASSERT_FALSE(again->launchError());
  EXPECT_EQ(currentTexts()->language(), "de");
  // The menus' key names are Qt's own texts, in the same language.
  const QKeySequence quit(Qt::CTRL | Qt::Key_Q);
  EXPECT_EQ(quit.toString(QKeySequence::NativeText), "Strg+Q");
  again.reset();
  testing::drain();
  EXPECT_EQ(quit.toString(QKeySequence::NativeText), "Ctrl+Q");
  setCurrentTexts(Texts::forLanguage("en"));
  setNextLaunchLanguage(std::nullopt);
}

TEST_F(SettingsWindow, ALanguageTheTextsDoNotComeInShowsAsItsCodeCapitalised) {
  // As an older version's settings may have brought it.
  AppPreferences record = delegate->services()->settings().preferences();
  record.language = "xq";
  bool done = false;
  delegate->services()->settings().setPreferences(record, [&](auto) { done = true; });
  ASSERT_TRUE(testing::runUntil([&] { return done; }));
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  auto* language = child<QComboBox>(window, "languagePicker");
  EXPECT_EQ(language->currentText(), "Xq");
  int listed = 0;
  for (int i = 0; i < language->count(); ++i) listed += language->itemText(i) == "Xq" ? 1 : 0;
  EXPECT_EQ(listed, 1);
  EXPECT_GE(language->findText("Deutsch"), 0);
}

TEST_F(SettingsWindow, TheUpdatesSwitchShowsWhileTheCheckerRuns) {
  RunningUpdater updater;
  SettingsWindowController window(delegate->services(), SettingsDesktop::standard(), &updater);
  window.showSettings();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* updates = child<QCheckBox>(&window, "updates");
  EXPECT_TRUE(updates->isVisible());
  EXPECT_TRUE(updates->isChecked());
  screenshot(&window, "settings-general-updates");
  QTest::mouseClick(updates, Qt::LeftButton, {}, QPoint(8, updates->height() / 2));
  EXPECT_FALSE(updater.checks);
  updater.setAutomaticallyChecks(true);
  EXPECT_TRUE(updates->isChecked());
}

TEST_F(SettingsWindow, ARelaunchWhoseQuitIsDeclinedStartsNothing) {
  Stubborn stubborn;
  stubborn.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stubborn));
  SettingsWindowController* window = open();
  ASSERT_TRUE(window);
  choose(child<QComboBox>(window, "languagePicker"), "Deutsch");
  QTest::mouseClick(child<QPushButton>(window, "relaunch"), Qt::LeftButton);
  testing::drain();
  EXPECT_TRUE(stubborn.isVisible());
  EXPECT_FALSE(delegate->takeRelaunch());
  stubborn.hide();
}

// The relaunch runs this test program as children: the first opens the
// settings, chooses German and relaunches; the run it starts opens the same
// folder and says whether its core opened, and in which language.
constexpr const char* RELAUNCH_FOLDER = "TESSALY_RELAUNCH_FOLDER";
// Made in the folder by the first run before it relaunches: the run it
// starts inherits the first's environment, which no run changes.
constexpr const char* RELAUNCHED = "relaunched";

bool relaunched(const QString& folder) { return QFileInfo::exists(folder + "/" + RELAUNCHED); }

void useDefaultsIn(const QString& folder) {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder + "/defaults");
}

TEST(RelaunchFirstRun, ChoosesALanguageAndRelaunches) {
  const QString folder = qEnvironmentVariable(RELAUNCH_FOLDER);
  if (folder.isEmpty() || relaunched(folder)) GTEST_SKIP() << "run by Relaunch.* as a child";
  setCurrentTexts(Texts::forLanguage("en"));
  useDefaultsIn(folder);
  auto delegate = launchAppIn(folder, std::make_shared<MemoryPlatform>(), [](AppDelegate::Options& options) {
    options.relaunchProgram = QCoreApplication::applicationFilePath().toStdString();
    options.relaunchArguments = {"--gtest_filter=RelaunchNextRun.*"};
  });
  ASSERT_FALSE(delegate->launchError());
  delegate->perform(Command::showSettings);
  SettingsWindowController* window = delegate->settingsWindow();
  ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
  choose(child<QComboBox>(window, "languagePicker"), "Deutsch");
  ASSERT_TRUE(QFile(folder + "/" + RELAUNCHED).open(QIODevice::WriteOnly));
  QTimer::singleShot(0, [window] { QTest::mouseClick(child<QPushButton>(window, "relaunch"), Qt::LeftButton); });
  EXPECT_EQ(QApplication::exec(), 0);
  // The program's own way out: the delegate, then the next run.
  auto relaunch = delegate->takeRelaunch();
  ASSERT_TRUE(relaunch);
  delegate.reset();
  EXPECT_TRUE(relaunch->startOnceClosed());
}

TEST(RelaunchNextRun, OpensTheCoreTheFirstRunClosed) {
  const QString folder = qEnvironmentVariable(RELAUNCH_FOLDER);
  if (folder.isEmpty() || !relaunched(folder)) GTEST_SKIP() << "started by a relaunch";
  useDefaultsIn(folder);
  auto delegate = launchAppIn(folder, std::make_shared<MemoryPlatform>());
  QFile report(folder + "/next-run.txt");
  ASSERT_TRUE(report.open(QIODevice::WriteOnly));
  report.write(delegate->launchError() ? "in use " : "opened ");
  report.write(QByteArray::fromStdString(currentTexts()->language()));
}

TEST(Relaunch, TheNextRunStartsOnceTheFirstHasClosedItsCore) {
  if (!qEnvironmentVariableIsEmpty(RELAUNCH_FOLDER)) GTEST_SKIP() << "the children run only their own part";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QProcess first;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(RELAUNCH_FOLDER, folder.path());
  first.setProcessEnvironment(environment);
  // Into a file: the next run writes there too after the first has gone,
  // when a pipe would have no reader left.
  const QString log = folder.path() + "/runs.log";
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.setStandardOutputFile(log);
  first.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RelaunchFirstRun.*"});
  ASSERT_TRUE(first.waitForStarted(10000));
  const bool ended = first.waitForFinished(60000);
  auto said = [&] {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  if (!ended) {
    first.kill();
    first.waitForFinished(5000);
  }
  ASSERT_TRUE(ended) << said().toStdString();
  EXPECT_EQ(first.exitCode(), 0) << said().toStdString();
  EXPECT_TRUE(said().contains("[  PASSED  ] 1 test")) << said().toStdString();

  QFile report(folder.path() + "/next-run.txt");
  // "opened de" once the next run has written it whole.
  ASSERT_TRUE(testing::runUntil([&] { return QFileInfo(report.fileName()).size() >= 9; }, 60000))
      << said().toStdString();
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_EQ(report.readAll(), "opened de");
}

}  // namespace
}  // namespace tessaly::app
