// The windows over the real core on a virtual display: a connection typed
// into the editor is saved and listed again after a restart, a second
// opening of the same folder ends in the fatal alert, and what comes from
// outside is shown as plain text. Each main state is saved as a PNG under
// the build folder's screenshots/ for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFile>
#include <QFileSystemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QAction>
#include <QToolButton>
#include <QScrollBar>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "models/common/mnemonics.h"
#include "tests/common/wait.h"
#include "models/desktop/app_start.h"
#include "models/bridge/demo_core.h"
#include "models/bridge/texts.h"
#include "tests/common/window_helpers.h"
#include "windows/desktop/app_delegate.h"
#include "windows/common/elided_label.h"
#include "windows/common/plain_text.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/connections_window.h"
#include "windows/connections/tag_view.h"
#include "windows/common/alert_dialog.h"
#include "windows/desktop/main_menu.h"

namespace tessaly::app {
namespace {

ConnectionEditSheet* openEditor() { return shownWindow<ConnectionEditSheet>(); }

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
  }
  std::unique_ptr<AppDelegate> launch() { return launchApp(folder, platform); }
  // The editor of a new connection over `w`, once it has the keys.
  static ConnectionEditSheet* newEditor(ConnectionsWindow* w) {
    w->model().newConnection();
    ConnectionEditSheet* editor = openEditor();
    if (!editor || !QTest::qWaitForWindowActive(editor)) return nullptr;
    return editor;
  }
  ConnectionsWindow* window(AppDelegate& delegate) {
    ConnectionsWindow* w = delegate.connectionsWindow();
    EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w));
    return w;
  }

  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
};

TEST_F(Windows, ATypedConnectionIsSavedAndListedAgainAfterARestart) {
  {
    auto delegate = launch();
    ASSERT_FALSE(delegate->launchError());
    ConnectionsWindow* w = window(*delegate);
    EXPECT_EQ(w->list()->count(), 0);
    screenshot(w, "connections-empty");

    QTest::mouseClick(w->findChild<QPushButton*>("newConnection"), Qt::LeftButton);
    ConnectionEditSheet* editor = openEditor();
    ASSERT_TRUE(editor);
    screenshot(editor, "editor-new");
    auto* name = editor->findChild<QLineEdit*>("name");
    auto* host = editor->findChild<QLineEdit*>("host");
    QTest::keyClicks(name, "Web");
    // Pasted in one step, the address splits into its fields.
    QApplication::clipboard()->setText("ssh://me@host:2222/www");
    host->setFocus();
    QTest::keySequence(host, QKeySequence::Paste);
    testing::drain();
    EXPECT_EQ(host->text(), "host");
    EXPECT_EQ(editor->findChild<QLineEdit*>("user")->text(), "me");
    EXPECT_EQ(editor->findChild<QLineEdit*>("port")->text(), "2222");
    EXPECT_EQ(editor->model().startFolder(), "/www");
    QTest::keyClicks(editor->findChild<QLineEdit*>("password"), "secret");
    QPointer<ConnectionEditSheet> open(editor);
    QTest::mouseClick(editor->findChild<QPushButton*>("save"), Qt::LeftButton);
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
    testing::drain();
    ASSERT_EQ(w->list()->count(), 1);
    EXPECT_EQ(delegate->services()->connections().recentConnections("").at(0).keepsPassword, true);
  }
  // Quit, start again on the same folder: the connection is listed.
  auto again = launch();
  ASSERT_FALSE(again->launchError());
  ConnectionsWindow* w = window(*again);
  ASSERT_EQ(w->list()->count(), 1);
  auto* row = w->list()->itemWidget(w->list()->item(0));
  EXPECT_EQ(row->findChild<QLabel*>("name")->text(), "Web");
  EXPECT_EQ(row->findChild<QLabel*>("address")->text(), "me@host:2222");
  auto record = again->services()->connections().recentConnections("").at(0);
  EXPECT_EQ(record.startFolder, "/www");
}

TEST_F(Windows, TheEditorShowsItsIssuesAfterTheFirstSave) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  w->model().newConnection();
  ConnectionEditSheet* editor = openEditor();
  ASSERT_TRUE(editor);
  QTest::mouseClick(editor->findChild<QPushButton*>("save"), Qt::LeftButton);
  testing::drain();
  EXPECT_TRUE(editor->isVisible());
  bool nameIssueShown = false;
  for (QLabel* label : editor->findChildren<QLabel*>()) {
    if (label->isVisible() && label->text().contains(QString::fromStdString(texts::connectionNameMissing()))) {
      nameIssueShown = true;
    }
  }
  EXPECT_TRUE(nameIssueShown);
  screenshot(editor, "editor-issues");
  editor->reject();
}

TEST_F(Windows, TheKeyFileChooserSaysWhatItChoosesAndOpensAtTheKeysOrTheHome) {
  // The test's own home, made fresh for it.
  const QDir home = QDir::home();
  ASSERT_FALSE(home.exists(".ssh"));
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  struct Case {
    const char* name;
    bool sshFolder;
    QString start;
  } cases[] = {
      {"fresh-home", false, home.path()},
      {"home-with-keys", true, home.path() + "/.ssh"},
  };
  for (const Case& c : cases) {
    if (c.sshFolder) {
      ASSERT_TRUE(QDir(home.path()).mkdir(".ssh"));
    }
    w->model().newConnection();
    ConnectionEditSheet* editor = openEditor();
    ASSERT_TRUE(editor) << c.name;
    editor->model().chooseKeyFile();
    auto* chooser = shownWindow<QFileDialog>();
    ASSERT_TRUE(chooser) << c.name;
    EXPECT_EQ(chooser->windowTitle().toStdString(), texts::connectionEditKeyChooserTitle()) << c.name;
    EXPECT_EQ(chooser->directory().absolutePath().toStdString(), QDir(c.start).absolutePath().toStdString()) << c.name;
    screenshot(chooser, std::string("editor-key-chooser-") + c.name);
    chooser->reject();
    testing::drain();
    editor->reject();
    testing::drain();
  }
}

TEST_F(Windows, TaggedConnectionsAndNamesThatLookLikeMarkupShowAsTheyAre) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  const std::tuple<const char*, std::optional<ConnectionTint>, const char*, bool> tagged[] = {
      {"Shop <b>live</b>", ConnectionTint::red, "Prod", true},
      {"Blog", ConnectionTint::green, "", false},
      {"Staging", std::nullopt, "Test <i>x</i>", false}};
  for (const auto& [name, tint, label, readOnly] : tagged) {
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = name;
    record.host = std::string(name).substr(0, 4) == "Shop" ? "shop.example" : std::string(name) + ".example";
    record.user = "me";
    record.tag = {tint, label, readOnly};
    bool saved = false;
    delegate->services()->connections().save(record, [&](auto result) { saved = result.has_value(); });
    ASSERT_TRUE(testing::runUntil([&] { return saved; }));
  }
  delegate->services()->bumpRevision();
  testing::drain();
  ASSERT_EQ(w->list()->count(), 3);
  bool seenMarkup = false;
  for (int i = 0; i < w->list()->count(); ++i) {
    for (QLabel* label : w->list()->itemWidget(w->list()->item(i))->findChildren<QLabel*>()) {
      if (label->text().contains("<b>") || label->text().contains("<i>")) {
        seenMarkup = true;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      }
    }
  }
  EXPECT_TRUE(seenMarkup);
  screenshot(w, "connections-three-tagged");
}

// The dot before a tag's label is painted in the tag's colour, as the dot of
// a tag without a label is: the faint capsule alone never reaches it.
TEST_F(Windows, ATagsDotIsDrawnInItsColourWithOrWithoutALabel) {
  struct Case {
    ConnectionTag tag;
    const char* shot;
  };
  const Case cases[] = {
      {{ConnectionTint::red, "Prod", false}, "tag-red-labelled"},
      {{ConnectionTint::blue, "", false}, "tag-blue-dot"},
      {{ConnectionTint::green, "Staging", true}, "tag-green-labelled-read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    QWidget holder;
    holder.setStyleSheet("background: white;");
    auto* layout = new QHBoxLayout(&holder);
    auto* view = new TagView(c.tag, false, &holder);
    layout->addWidget(view);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    testing::drain();
    const QImage picture = view->grab().toImage();
    const QColor wanted = tintColor(*c.tag.tint);
    int near = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor seen = picture.pixelColor(x, y);
        if (std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                std::abs(seen.blue() - wanted.blue()) < 30) {
          ++near;
        }
      }
    }
    // A 9 by 9 circle covers some 60 pixels.
    EXPECT_GE(near, 30);
    screenshot(view, c.shot);
  }
}

TEST_F(Windows, ASecondOpeningOfTheSameFolderEndsInTheFatalAlert) {
  auto first = launch();
  ASSERT_FALSE(first->launchError());
  auto second = launch();
  ASSERT_TRUE(second->launchError());
  AlertDialog* alert = second->fatalAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  EXPECT_FALSE(second->connectionsWindow());
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(), "Tessaly");
  EXPECT_FALSE(alert->findChild<QLabel*>("alertInformative")->text().isEmpty());
  screenshot(alert, "fatal-alert");
  alert->done(FIRST_BUTTON);
}

TEST_F(Windows, ASecondTessalyRunsOverTheSubstituteUntilTheFatalAlertEndsIt) {
  auto first = launch();
  ASSERT_FALSE(first->launchError());
  AppDelegate second(AppDelegate::Options{folder.path().toStdString() + "/app", folder.path().toStdString(),
                                          platform});
  ASSERT_TRUE(second.launchError());
  ASSERT_TRUE(dynamic_cast<DemoCore*>(second.services()->core().get()));
  // Until launching ends, the menu bar and Open Recent work over the
  // substitute: a connection kept there is listed, nothing of the first.
  ConnectionRecord record = second.services()->connections().newConnection();
  record.name = "Kept in memory";
  record.host = "memory.example";
  record.user = "me";
  record.lastUsed = std::chrono::system_clock::now();
  bool saved = false;
  second.services()->connections().save(record, [&](auto result) { saved = result.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return saved; }));
  auto recent = second.recentConnections(10);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].name, "Kept in memory");
  EXPECT_TRUE(second.validate(Command::showConnections).value_or(CommandState{false}).enabled);

  second.launched();
  AlertDialog* alert = second.fatalAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  EXPECT_FALSE(second.connectionsWindow());
  // The alert says what happened and what to do, never the problem's raw name.
  const std::string told = alert->findChild<QLabel*>("alertInformative")->text().toStdString();
  EXPECT_EQ(told, texts::launchDataInUse("Tessaly"));
  EXPECT_EQ(told.find("dataInUse"), std::string::npos);
  EXPECT_EQ(told.find("DataInUse"), std::string::npos);
  screenshot(alert, "substitute-fatal-alert");

  // Its button ends the program.
  QTimer::singleShot(0, alert, [alert] { alert->done(FIRST_BUTTON); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
}


TEST_F(Windows, TheConnectionsWindowComesBackWhereItWasLeft) {
  QRect left;
  {
    auto delegate = launch();
    ConnectionsWindow* w = window(*delegate);
    w->setGeometry(QRect(90, 70, 820, 530));
    ASSERT_TRUE(testing::runUntil([&] { return w->geometry() == QRect(90, 70, 820, 530); }));
    left = w->geometry();
    w->close();
    testing::drain();
  }
  auto again = launch();
  ConnectionsWindow* w = window(*again);
  EXPECT_EQ(w->geometry(), left);
}

// A connection saved through the core, as the editor saves it.
ConnectionRecord saveConnection(AppDelegate& delegate, const std::string& name, const std::string& label = {}) {
  ConnectionRecord record = delegate.services()->connections().newConnection();
  record.name = name;
  record.host = "web.example";
  record.user = "me";
  record.tag.label = label;
  std::optional<ConnectionRecord> saved;
  delegate.services()->connections().save(record, [&](auto result) {
    if (result) saved = *result;
  });
  EXPECT_TRUE(testing::runUntil([&] { return saved.has_value(); }));
  delegate.services()->bumpRevision();
  testing::drain();
  return saved.value_or(record);
}

TEST_F(Windows, AVeryLongNameLosesItsMiddleInTheListAndStaysWholeInTheEditor) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  std::string name = "Start of a long name ";
  while (name.size() < 10'000) name += "and more ";
  name.resize(10'000);
  name += " its end";
  saveConnection(*delegate, name, std::string(300, 'L'));
  ASSERT_EQ(w->list()->count(), 1);
  testing::drain();
  QWidget* row = w->list()->itemWidget(w->list()->item(0));
  auto* shown = row->findChild<ElidedLabel*>("name");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->wholeText().toStdString(), name);
  EXPECT_TRUE(shown->text().startsWith("Start of")) << shown->text().toStdString();
  EXPECT_TRUE(shown->text().endsWith("its end")) << shown->text().toStdString();
  EXPECT_TRUE(shown->text().contains(QChar(0x2026)));
  // No sideways scrolling; the time and the edit button stay in the view.
  EXPECT_EQ(w->list()->horizontalScrollBar()->maximum(), 0);
  const QRect view = w->list()->viewport()->rect();
  for (QWidget* part : {static_cast<QWidget*>(row->findChild<QToolButton*>()), static_cast<QWidget*>(shown)}) {
    const QRect at(part->mapTo(w->list()->viewport(), QPoint(0, 0)), part->size());
    EXPECT_TRUE(view.contains(at)) << at.x() << "," << at.width() << " in " << view.width();
  }
  screenshot(w, "connections-long-name");
  // The editor keeps the name as it was typed.
  w->model().edit(delegate->services()->connections().recentConnections("").at(0).id);
  ConnectionEditSheet* editor = openEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->findChild<QLineEdit*>("name")->text().toStdString(), name);
  editor->reject();
}

// A key chosen by its name typed and Return while the completions show
// gives the editor back active, its focus on Choose; the editor cancelled
// gives the Connections window back, its focus on New Connection.
TEST_F(Windows, AClosedDialogGivesItsWindowBackActiveWithTheFocusOnWhatOpenedIt) {
  // The test's own home, made fresh for it: the user's keys are looked for there.
  const QDir home = QDir::home();
  ASSERT_TRUE(home.mkpath(".ssh"));
  const QString key = home.path() + "/.ssh/id_work";
  QFile(key).open(QIODevice::WriteOnly);
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  auto* create = w->findChild<QPushButton*>("newConnection");
  ASSERT_TRUE(create);
  create->setFocus(Qt::TabFocusReason);
  QTest::keyClick(create, Qt::Key_Space);
  ConnectionEditSheet* editor = openEditor();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
  editor->model().setAuthKind(ConnectionEditModel::AuthKind::key);
  testing::drain();
  auto* choose = editor->findChild<QPushButton*>("keyChoose");
  ASSERT_TRUE(choose && choose->isVisible());
  choose->setFocus(Qt::TabFocusReason);
  QTest::keyClick(choose, Qt::Key_Space);
  auto* chooser = shownWindow<QFileDialog>();
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(QTest::qWaitForWindowActive(chooser));
  auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(name);
  // Once the folder is listed, the completions know its names.
  auto* files = chooser->findChild<QFileSystemModel*>();
  ASSERT_TRUE(files);
  ASSERT_TRUE(testing::runUntil([&] { return files->index(key).isValid() && files->rowCount(files->index(home.path() + "/.ssh")) == 1; }));
  name->setFocus();
  QTest::keyClicks(name, "id_work");
  QCompleter* completer = name->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(testing::runUntil([&] { return completer->popup()->isVisible(); })) << "no completions showed";
  screenshot(chooser, "editor-key-chooser-completions");
  QPointer<QFileDialog> open(chooser);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  // Return took the completion into the field; the next accepts it.
  if (open && open->isVisible()) QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  EXPECT_EQ(editor->findChild<QLineEdit*>("keyPath")->text(), key);
  EXPECT_TRUE(testing::runUntil([&] { return editor->isActiveWindow(); })) << "the editor came back inactive";
  EXPECT_EQ(QApplication::focusWidget(), choose);
  screenshotOfScreen(editor->frameGeometry(), editor->screen(), "editor-key-chosen-active");

  QPointer<ConnectionEditSheet> editing(editor);
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !editing || !editing->isVisible(); }));
  EXPECT_TRUE(testing::runUntil([&] { return w->isActiveWindow(); })) << "the Connections window came back inactive";
  EXPECT_EQ(QApplication::focusWidget(), create);
}

TEST_F(Windows, EverySheetStandsOverItsWindowBelowItsTitleEachTimeItOpens) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  // High enough on the screen for the editor to fit below its title.
  w->setGeometry(QRect(300, 40, 820, 530));
  ASSERT_TRUE(testing::runUntil([&] { return w->geometry() == QRect(300, 40, 820, 530); }));
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    w->model().newConnection();
    ConnectionEditSheet* editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    testing::drain();
    const QRect sheet = editor->frameGeometry();
    EXPECT_LE(std::abs(sheet.center().x() - w->geometry().center().x()), 2);
    EXPECT_EQ(sheet.top(), w->geometry().top());
    // A new connection's editor starts in the server field.
    EXPECT_EQ(QApplication::focusWidget(), editor->findChild<QLineEdit*>("host"));
    QPointer<ConnectionEditSheet> open(editor);
    editor->reject();
    ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
    // The window moves between the two openings: the sheet follows it.
    w->move(w->pos() + QPoint(-120, 20));
    testing::drain();
  }
}

TEST_F(Windows, ReturnInTheDeleteConfirmationCancelsAndKeepsTheConnection) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  const auto record = saveConnection(*delegate, "Keep me");
  w->model().confirmDelete(record.id);
  auto* alert = shownWindow<AlertDialog>();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  auto* cancel = alert->findChild<QPushButton*>("alertButton0");
  auto* remove = alert->findChild<QPushButton*>("alertButton1");
  EXPECT_TRUE(cancel->isDefault());
  EXPECT_FALSE(remove->isDefault());
  EXPECT_TRUE(remove->property("destructive").toBool());
  screenshot(alert, "connection-delete-confirmation");
  QPointer<AlertDialog> open(alert);
  // The key goes where the user's would: to the alert once the window
  // manager has made it the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
  ASSERT_TRUE(QApplication::focusWidget() && alert->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  testing::drain();
  EXPECT_EQ(delegate->services()->connections().recentConnections("").size(), 1u);
}

TEST_F(Windows, TheWelcomeColumnOffersOnlyWhatCanBeDoneAndItsPictureAtFullSize) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  auto* picture = w->findChild<QLabel*>("welcomePicture");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixmap().deviceIndependentSize().toSize(), QSize(128, 128));
  // The application's own icon, the one its desktop entry names.
  QSvgRenderer icon{QString(TESSALY_APP_ICON)};
  ASSERT_TRUE(icon.isValid());
  QImage drawn(picture->pixmap().size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  QPainter painter(&drawn);
  icon.render(&painter);
  painter.end();
  EXPECT_EQ(picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
  screenshot(w, "connections-welcome-empty");
  QMenu* more = nullptr;
  for (QToolButton* button : w->findChildren<QToolButton*>()) {
    if (button->menu() && button->text() == QString::fromUtf8("…")) more = button->menu();
  }
  ASSERT_TRUE(more);
  Q_EMIT more->aboutToShow();
  // Nothing stands behind the manual or the contact page in this build:
  // they are disabled here as in the menu bar; the settings are there.
  std::map<QString, bool> enabled;
  for (QAction* item : more->actions()) {
    if (!item->isSeparator()) enabled[qs(withoutMnemonic(item->text().toStdString()))] = item->isEnabled();
  }
  EXPECT_EQ(enabled, (std::map<QString, bool>{{qs(texts::menuAppSettings()), true},
                                              {qs(texts::menuHelpManual()), false},
                                              {qs(texts::menuHelpContact()), false},
                                              {qs(texts::menuAppAbout("Tessaly")), true}}));
  // Menus with nothing in them stay out of the bar.
  QStringList bar;
  for (QAction* menu : w->menuBar()->actions()) {
    if (menu->isVisible()) bar << qs(withoutMnemonic(menu->text().toStdString()));
  }
  EXPECT_FALSE(bar.contains(qs(texts::menuGo())));
  EXPECT_FALSE(bar.contains(qs(texts::menuServer())));
  EXPECT_TRUE(bar.contains(qs(texts::menuWindow())));
  EXPECT_EQ(withoutMnemonic(delegate->menu().action(Command::zoom)->text().toStdString()), "Maximise");
}

// The pencil of a row stands on the selected row and on the row under the
// pointer, and nowhere else; hidden, it keeps its place in the row.
TEST_F(Windows, ARowsPencilShowsOnlyUnderThePointerAndOnTheSelectedRow) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  for (const char* name : {"Alpha", "Beta", "Gamma"}) saveConnection(*delegate, name);
  ASSERT_EQ(w->list()->count(), 3);
  w->list()->setCurrentRow(0);
  testing::drain();
  auto edit = [&](int row) { return w->list()->itemWidget(w->list()->item(row))->findChild<QToolButton*>(); };
  const QPoint welcome = w->findChild<QLabel*>("welcomePicture")->mapTo(w, QPoint(4, 4));
  struct Case {
    std::optional<int> hovered;  // none: the pointer over the welcome column
    std::vector<bool> shown;
  };
  const Case cases[] = {
      {std::nullopt, {true, false, false}},
      {1, {true, true, false}},
      {2, {true, false, true}},
      {0, {true, false, false}},
      {std::nullopt, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hovered.value_or(-1));
    // Through the window, as the pointer moves: the rows hear it come and go.
    const QPoint at = c.hovered ? w->list()->viewport()->mapTo(
                                      w, w->list()->visualItemRect(w->list()->item(*c.hovered)).center())
                                : welcome;
    QTest::mouseMove(w->windowHandle(), at);
    testing::drain();
    std::vector<bool> shown;
    for (int row = 0; row < 3; ++row) shown.push_back(!edit(row)->isHidden());
    EXPECT_EQ(shown, c.shown);
  }
  // Hidden, the pencil keeps its width: the rows' times stand in one column.
  EXPECT_EQ(edit(1)->geometry().x(), edit(0)->geometry().x());
  QTest::mouseMove(w->windowHandle(),
                   w->list()->viewport()->mapTo(w, w->list()->visualItemRect(w->list()->item(2)).center()));
  testing::drain();
  screenshot(w, "connections-pencil-selected-and-hovered");
}

// A click that selects a row changes the list in place: the row clicked,
// its widget and the rows around it stay, so that the second click of a
// double click meets the row the first one chose.
TEST_F(Windows, SelectingARowKeepsTheListsRowsAndADoubleClickOpens) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  std::vector<std::string> opened;
  delegate->services()->onOpen = [&](const std::string& id, OpenPlacement) { opened.push_back(id); };
  for (const char* name : {"Alpha", "Beta", "Gamma"}) saveConnection(*delegate, name);
  ASSERT_EQ(w->list()->count(), 3);
  w->list()->setCurrentRow(0);
  testing::drain();
  std::vector<QListWidgetItem*> items;
  std::vector<QWidget*> widgets;
  for (int row = 0; row < 3; ++row) {
    items.push_back(w->list()->item(row));
    widgets.push_back(w->list()->itemWidget(w->list()->item(row)));
  }
  const QPoint third = w->list()->visualItemRect(items[2]).center();
  QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, third);
  testing::drain();
  ASSERT_EQ(w->model().selection(), items[2]->data(Qt::UserRole).toString().toStdString());
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(w->list()->item(row), items[std::size_t(row)]) << "row " << row << " was made again";
    EXPECT_EQ(w->list()->itemWidget(w->list()->item(row)), widgets[std::size_t(row)]) << "row " << row << " drawn again";
  }
  // The window coming to the front reads the list again: nothing changed,
  // nothing is made again.
  delegate->services()->bumpRevision();
  testing::drain();
  EXPECT_EQ(w->list()->itemWidget(items[1]), widgets[1]);
  QTest::mouseDClick(w->list()->viewport(), Qt::LeftButton, {}, third);
  testing::drain();
  EXPECT_EQ(opened, std::vector<std::string>{items[2]->data(Qt::UserRole).toString().toStdString()});
  // A renamed connection's row shows its new name.
  ConnectionRecord renamed = *w->model().selectedConnection();
  renamed.name = "Gamma Two";
  bool saved = false;
  delegate->services()->connections().save(renamed, [&](auto result) { saved = bool(result); });
  ASSERT_TRUE(testing::runUntil([&] { return saved; }));
  delegate->services()->bumpRevision();
  testing::drain();
  bool shown = false;
  for (int row = 0; row < w->list()->count(); ++row) {
    auto* name = w->list()->itemWidget(w->list()->item(row))->findChild<ElidedLabel*>("name");
    shown = shown || (name && name->wholeText() == "Gamma Two");
  }
  EXPECT_TRUE(shown) << "the renamed row still shows its old name";
  EXPECT_EQ(w->list()->count(), 3);
}

// Asked for from a server window's new tab, the window says what Connect
// does: a new tab, or the front for a connection whose window is open.
TEST_F(Windows, TheNewTabNoteSaysWhenConnectBringsAnOpenWindowToTheFront) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  const ConnectionRecord open = saveConnection(*delegate, "Open one");
  const ConnectionRecord closed = saveConnection(*delegate, "Closed one");
  delegate->services()->openConnections().set({open.id});
  delegate->presentConnectionsWindow(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const auto note = [&]() -> QLabel* {
    for (QLabel* label : w->findChildren<QLabel*>()) {
      if (label->isVisible() && (label->text().toStdString() == texts::connectionsForTab() ||
                                 label->text().toStdString() == texts::connectionsForTabOpen())) {
        return label;
      }
    }
    return nullptr;
  };
  const std::pair<const ConnectionRecord*, std::string> cases[] = {
      {&closed, texts::connectionsForTab()}, {&open, texts::connectionsForTabOpen()}};
  for (const auto& [record, said] : cases) {
    w->model().setSelection(record->id);
    testing::drain();
    ASSERT_TRUE(note()) << record->name;
    EXPECT_EQ(note()->text().toStdString(), said) << record->name;
  }
  screenshot(w, "connections-for-tab-open-connection");
  delegate->services()->openConnections().set({});
}

// The list takes the keys as the window opens, and when Down leaves the
// search field, with a connection selected: the arrow keys move in it at once.
TEST_F(Windows, TheListTakesTheKeysWithAConnectionSelectedOnOpeningAndOnDownFromTheSearch) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  saveConnection(*delegate, "Older");
  saveConnection(*delegate, "Newer");
  const std::string first = w->model().list().at(0).id;
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"the window opens",
       [&] {
         w->close();
         testing::drain();
         delegate->presentConnectionsWindow(false);
         ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
       }},
      {"Down in the search field",
       [&] {
         w->search()->setFocus();
         testing::drain();
         QTest::keyClick(w->search(), Qt::Key_Down);
       }},
  };
  for (const auto& [way, go] : ways) {
    SCOPED_TRACE(way);
    w->model().setSelection(std::nullopt);
    w->search()->setFocus();
    testing::drain();
    go();
    testing::drain();
    EXPECT_EQ(w->model().selection(), first);
    EXPECT_EQ(w->focusWidget(), w->list());
    ASSERT_TRUE(w->list()->currentItem());
    EXPECT_EQ(w->list()->currentItem()->data(Qt::UserRole).toString().toStdString(), first);
  }
}

// F2 on the list renames the chosen connection: its editor opens on the
// name, chosen whole, and what is typed there and saved is the new name.
TEST_F(Windows, F2OnTheListOpensTheEditorOnTheNameAndTheTypedNameIsSaved) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  const ConnectionRecord record = saveConnection(*delegate, "Old name");
  w->model().setSelection(record.id);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  w->list()->setFocus();
  testing::drain();
  QTest::keyClick(w->list(), Qt::Key_F2);
  ConnectionEditSheet* editor = openEditor();
  ASSERT_TRUE(editor) << "F2 opened nothing";
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == editor; }));
  auto* name = editor->findChild<QLineEdit*>("name");
  ASSERT_TRUE(name);
  EXPECT_EQ(QApplication::focusWidget(), name)
      << "the keys are on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  EXPECT_EQ(name->selectedText(), "Old name");
  screenshot(editor, "connection-renamed-by-f2");
  QTest::keyClicks(name, "New name");
  QTest::keyClick(name, Qt::Key_Return);
  QPointer<ConnectionEditSheet> open(editor);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  const auto saved = delegate->services()->connections().recentConnections("");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().name, "New name");
  EXPECT_EQ(saved.front().id, record.id);
}

// A connection saved in the editor is chosen in the list, which holds the
// keys on its row once the editor has gone.
TEST_F(Windows, AConnectionSavedInTheEditorLeavesTheKeysOnItsRowInTheList) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  saveConnection(*delegate, "Older");
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QPushButton* newConnection = w->findChild<QPushButton*>("newConnection");
  newConnection->setFocus();
  QTest::keyClick(newConnection, Qt::Key_Space);
  ConnectionEditSheet* editor = openEditor();
  ASSERT_TRUE(editor);
  QTest::keyClicks(editor->findChild<QLineEdit*>("name"), "Newer");
  QTest::keyClicks(editor->findChild<QLineEdit*>("host"), "host.example");
  QTest::keyClicks(editor->findChild<QLineEdit*>("user"), "me");
  QPointer<ConnectionEditSheet> open(editor);
  QTest::mouseClick(editor->findChild<QPushButton*>("save"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  // The window comes back in front, as the window manager brings it back.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  testing::drain();
  const auto saved = delegate->services()->connections().recentConnections("");
  ASSERT_EQ(saved.size(), 2u);
  const auto newer = std::find_if(saved.begin(), saved.end(), [](const auto& record) { return record.name == "Newer"; });
  ASSERT_NE(newer, saved.end());
  EXPECT_EQ(QApplication::focusWidget(), w->list())
      << "the keys are on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  ASSERT_TRUE(w->list()->currentItem());
  EXPECT_EQ(w->list()->currentItem()->data(Qt::UserRole).toString().toStdString(), newer->id);
}

// The key file's warning stands by its field while the path typed is not
// a private key: the field's description, said as it comes; it goes once
// a private key of the user's is chosen.
TEST_F(Windows, TheKeyFilesWarningIsTheFieldsDescriptionUntilAPrivateKeyIsChosen) {
  // The test's own home, made fresh for it: the user's keys are looked for there.
  const QDir home = QDir::home();
  ASSERT_TRUE(home.mkdir(".ssh"));
  const QString key = home.path() + "/.ssh/id_ed25519";
  ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key}), 0);
  auto delegate = launch();
  ConnectionEditSheet* editor = newEditor(window(*delegate));
  ASSERT_TRUE(editor);
  editor->model().setAuthKind(ConnectionEditModel::AuthKind::key);
  auto* path = editor->findChild<QLineEdit*>("keyPath");
  ASSERT_TRUE(path);
  const auto typeAndLeave = [&](const QString& text) {
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, text);
    QTest::keyClick(path, Qt::Key_Tab);
  };
  typeAndLeave(key + ".pub");
  ASSERT_TRUE(testing::runUntil([&] { return !path->accessibleDescription().isEmpty(); }))
      << "no warning stands by the key's path";
  const std::string warning = path->accessibleDescription().toStdString();
  EXPECT_NE(warning.find("id_ed25519.pub"), std::string::npos) << warning;
  QWidget* status = editor->findChild<QWidget*>("spokenStatus");
  ASSERT_TRUE(status) << "the warning was not said";
  EXPECT_EQ(status->accessibleName().toStdString(), warning);
  screenshot(editor, "editor-key-warning");
  typeAndLeave(key);
  EXPECT_TRUE(testing::runUntil([&] { return path->accessibleDescription().isEmpty(); }))
      << "the warning stays: " << path->accessibleDescription().toStdString();
  for (QLabel* label : editor->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->isVisible() && label->text().contains("id_ed25519.pub")) << label->text().toStdString();
  }
  screenshot(editor, "editor-key-chosen");
  editor->reject();
  testing::drain();
}

// The colours are one stop of Tab, the chosen one; the arrows choose the
// one beside.
TEST_F(Windows, TheColoursAreOneTabStopAndTheArrowsChooseAnother) {
  auto delegate = launch();
  ConnectionEditSheet* editor = newEditor(window(*delegate));
  ASSERT_TRUE(editor);
  std::vector<QToolButton*> chips;
  for (QToolButton* button : editor->findChildren<QToolButton*>()) {
    if (button->isCheckable() && button->autoExclusive()) chips.push_back(button);
  }
  ASSERT_GE(chips.size(), 3u);
  const auto stops = [&] {
    return std::count_if(chips.begin(), chips.end(), [](QToolButton* chip) { return chip->focusPolicy() & Qt::TabFocus; });
  };
  EXPECT_EQ(stops(), 1);
  ASSERT_TRUE(chips[0]->isChecked()) << "no colour is chosen first";
  chips[0]->setFocus(Qt::TabFocusReason);
  testing::drain();
  QTest::keyClick(chips[0], Qt::Key_Right);
  testing::drain();
  EXPECT_TRUE(chips[1]->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), chips[1]);
  EXPECT_EQ(editor->model().tint(), ALL_TINTS[0]);
  EXPECT_EQ(stops(), 1);
  editor->reject();
  testing::drain();
}

// Return presses the window's default button: the new connection's while
// there is none, then Connect, which opens the selected one.
TEST_F(Windows, ReturnPressesNewConnectionWhileThereIsNoneAndConnectOnceThereIsOne) {
  auto delegate = launch();
  ConnectionsWindow* w = window(*delegate);
  std::vector<std::string> opened;
  delegate->services()->onOpen = [&](const std::string& id, OpenPlacement) { opened.push_back(id); };
  struct Case {
    const char* name;  // the connection saved first, none for an empty store
    bool editorOpens;
  };
  const Case cases[] = {{nullptr, true}, {"Shop", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "no connection");
    std::string saved;
    if (c.name) saved = saveConnection(*delegate, c.name).id;
    // Opened as the application opens it, as the front window.
    w->close();
    testing::drain();
    delegate->presentConnectionsWindow(false);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget* keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    QTest::keyClick(keys, Qt::Key_Return);
    testing::drain();
    if (c.editorOpens) {
      ConnectionEditSheet* editor = openEditor();
      ASSERT_TRUE(editor);
      EXPECT_TRUE(opened.empty());
      editor->reject();
      testing::drain();
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{saved});
    }
  }
}

// The toolbar's chip is the tag in full, the lock before the read-only
// mark; it draws again only when the tag changes, and a click answers.
TEST_F(Windows, TheToolbarChipShowsTheTagInFullAndDrawsAgainOnlyWhenItChanges) {
  auto model = std::make_shared<ConnectionTagModel>();
  QWidget holder;
  holder.setStyleSheet("background: white;");
  auto* layout = new QHBoxLayout(&holder);
  auto* chip = new TagChip(model, &holder);
  layout->addWidget(chip);
  holder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
  // No colour, no label, not read-only: nothing, in no space.
  EXPECT_TRUE(chip->findChild<QWidget*>("toolbarTagView")->isHidden());
  EXPECT_TRUE(chip->toolTip().isEmpty());
  model->set({ConnectionTint::green, "Prod", true});
  testing::drain();
  QWidget* view = chip->findChild<QWidget*>("toolbarTagView");
  ASSERT_TRUE(view && !view->isHidden());
  EXPECT_EQ(chip->accessibleName().toStdString(),
            "Prod, " + texts::connectionColorGreen() + ", " + texts::connectionReadOnlyMark());
  EXPECT_EQ(chip->accessibleDescription().toStdString(), texts::serverToolbarConnections());
  EXPECT_EQ(chip->toolTip(), plainToolTip("Prod"));
  auto* lock = view->findChild<QLabel*>("tagLock");
  auto* mark = view->findChild<QLabel*>("tagReadOnlyMark");
  ASSERT_TRUE(lock && mark);
  EXPECT_FALSE(lock->pixmap().isNull());
  EXPECT_EQ(mark->text().toStdString(), texts::connectionReadOnlyMark());
  EXPECT_LT(lock->mapTo(view, QPoint()).x(), mark->mapTo(view, QPoint()).x());
  // In full: the label larger than in a list row's chip.
  TagView compact(model->get(), true);
  EXPECT_GT(view->findChild<QLabel*>("tagLabel")->font().pointSizeF(),
            compact.findChild<QLabel*>("tagLabel")->font().pointSizeF());
  screenshot(chip, "toolbar-chip-green-read-only");
  // The same tag again draws nothing anew.
  QPointer<QWidget> drawn(view);
  model->set({ConnectionTint::green, "Prod", true});
  testing::drain();
  EXPECT_EQ(chip->findChild<QWidget*>("toolbarTagView"), drawn.data());
  model->set({ConnectionTint::green, "Prod", false});
  testing::drain();
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(chip->findChild<QLabel*>("tagLock"));
  // The whole chip is the button: a click on its label counts.
  int clicks = 0;
  QObject::connect(chip, &QAbstractButton::clicked, [&] { ++clicks; });
  QLabel* label = chip->findChild<QLabel*>("tagLabel");
  QTest::mouseClick(chip, Qt::LeftButton, {}, label->mapTo(chip, label->rect().center()));
  EXPECT_EQ(clicks, 1);
}

TEST(MainMenu, RecentConnectionsAreListedWithAPictureOfAServer) {
  ConnectionRecord record;
  record.id = "c1";
  record.name = "Web <b>";
  record.host = "web.example";
  MainMenu menu("Tessaly", [record] { return std::vector<ConnectionRecord>{record}; }, nullptr);
  std::string opened;
  menu.openRecent = [&](const std::string& id) { opened = id; };
  QMainWindow window;
  menu.install(&window, nullptr);
  QMenu* recent = nullptr;
  for (QMenu* each : window.findChildren<QMenu*>()) {
    if (each->title() == QString::fromStdString(texts::menu::menuFileOpenRecent())) recent = each;
  }
  ASSERT_TRUE(recent);
  Q_EMIT recent->aboutToShow();
  ASSERT_EQ(recent->actions().size(), 1);
  QAction* item = recent->actions()[0];
  EXPECT_EQ(item->text(), "Web <b>");
  EXPECT_FALSE(item->icon().isNull());
  item->trigger();
  EXPECT_EQ(opened, "c1");
}

}  // namespace
}  // namespace tessaly::app
