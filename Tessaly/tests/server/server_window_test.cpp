// Opening connections through the windows over the real core, against the
// real sshd of the core's test support with accounts of the suite's own:
// the questions come as sheets, a server window shows its session and its
// home's names, the editor tries a connection, meets a replaced server key,
// and makes and installs a key that the next try signs in by. Each main
// state is saved as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "models/common/mnemonics.h"
#include "models/common/user_defaults.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/create_key_sheet.h"
#include "windows/common/public_address_link.h"
#include "windows/folders/server_overlays.h"
#include "windows/server/server_sidebar.h"
#include "windows/common/elided_label.h"
#include "windows/common/sheet_parts.h"
#include "windows/inspector/rights_dialog.h"
#include "windows/folders/name_cell.h"
#include "windows/server/server_toolbar.h"
#include "models/folders/server_format.h"
#include "models/bridge/live_sync.h"
#include <QFontInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <functional>

namespace tessaly::app {
namespace {

class Opening : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    tessaly::testing::SshServerOptions options;
    // The keys a connection installs in the account's own file sign in too.
    options.extra_config = {"Match all", "AuthorizedKeysFile .ssh/authorized_keys"};
    startSuite(true, options);
    if (!account_) return;
    std::ofstream(account_->home / "hello.txt") << "hi\n";
    std::ofstream(account_->home / "notes <b>.md") << "\n";
    // A name cannot hold "/": the opening tag alone is what Qt would take
    // for markup.
    std::ofstream(account_->home / "<b>x") << "\n";
    for (const char* name : {"empty", "hidden-only"}) ownedFolder(account_->home / name);
    std::ofstream(account_->home / "hidden-only" / ".secret") << "\n";
  }
  static void TearDownTestSuite() { endSuite(); }

  // A connection to the suite's account through the proxy, its password
  // not kept: the first opening asks for the key and the password.
  ConnectionRecord saved(const std::string& name,
                         std::optional<std::string> startFolder = std::nullopt) {
    const std::optional<ConnectionRecord> record =
        savedConnection(name, [&](ConnectionRecord& made) { made.startFolder = std::move(startFolder); });
    EXPECT_TRUE(record.has_value());
    return record.value_or(ConnectionRecord{});
  }

  static bool ready(ServerWindow* window) {
    return window->session() && window->session()->state().is<SessionState::Ready>();
  }
  static const ServerViewState::Center* center(ServerWindow* window) {
    const auto& shown = window->viewState()->center.get();
    return shown ? &*shown : nullptr;
  }
  template <class Case>
  static bool bannerIs(ServerWindow* window) {
    const auto& shown = window->viewState()->banner.get();
    return shown && shown->is<Case>();
  }
  // Answers the first opening's questions: the server's key when it is new
  // here, then the password, remembered.
  void signIn(const std::string& name, bool newKey) {
    if (newKey) {
      QuestionSheet* key = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
      ASSERT_TRUE(key);
      EXPECT_TRUE(confirm(key));
    }
    QuestionSheet* password = sheetTitled(texts::connectPasswordTitle(name));
    ASSERT_TRUE(password);
    EXPECT_TRUE(confirm(password, PASSWORD));
  }
  // A new connection opened, its server's key trusted and a wrong password
  // given at both of its asks.
  void openRefusedTwice(const std::string& name, ServerWindow*& window) {
    ConnectionRecord record = saved(name);
    delegate->services()->open(record.id, OpenPlacement::front);
    window = shownServerWindow();
    ASSERT_TRUE(window);
    QuestionSheet* key = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(confirm(key));
    for (int i = 0; i < 2; ++i) {
      QuestionSheet* password = sheetTitled(texts::connectPasswordTitle(name));
      ASSERT_TRUE(password);
      EXPECT_TRUE(confirm(password, "wrong-one"));
    }
  }
  // The columns of a window of the suite's home, listed, at the first size
  // in `language`; each language in a test of its own, since the first
  // opening trusts the server's key.
  void columnsWholeAtFirstSize(const std::string& language) {
    setCurrentTexts(Texts::forLanguage(language));
    ServerWindow* window = openSaved(saved("Columns"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::runUntil([&] { return listed(window, "hello.txt"); }));
    testing::drain();
    EXPECT_EQ(window->frame()->size(), QSize(ServerFrame::firstWidth(), ServerFrame::HEIGHT));
    if (language == "en") {
      EXPECT_EQ(ServerFrame::firstWidth(), ServerFrame::WIDTH);
    }
    EXPECT_EQ(window->validate(Command::toggleInspector).value_or(CommandState{}).checked, true) << "the inspector shows";
    QHeaderView* header = window->rows()->header();
    EXPECT_FALSE(header->isSectionHidden(int(FolderColumn::rights)));
    EXPECT_EQ(window->rows()->horizontalScrollBar()->value(), 0);
    const int shown = window->rows()->viewport()->width();
    for (int column = 0; column < FOLDER_COLUMN_COUNT; ++column) {
      if (header->isSectionHidden(column)) continue;
      const int end = header->sectionViewportPosition(column) + header->sectionSize(column);
      EXPECT_LE(end, shown) << columnIdentifier(FolderColumn(column)) << ": name " << header->sectionSize(0)
                            << ", viewport " << shown;
      const QString title = window->rows()->model()->headerData(column, Qt::Horizontal).toString();
      EXPECT_LE(header->fontMetrics().horizontalAdvance(title), header->sectionSize(column)) << title.toStdString();
    }
    screenshot(window->frame(), "server-columns-" + language);
    window->closeWindow();
    setCurrentTexts(Texts::forLanguage("en"));
  }
  static bool listed(ServerWindow* window, const QString& name) {
    return window->session() && window->session()->state().is<SessionState::Ready>() &&
           testing::outlineRow(window->rows(), name).isValid();
  }
  ConnectionEditSheet* editor(const ConnectionRecord& record) {
    QPointer<ConnectionEditSheet> sheet = ConnectionEditSheet::present(
        record, delegate->services(), delegate->connectionsWindow(), [](const ConnectionRecord&) {});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    testing::drain();
    return sheet;
  }
  static bool connected(ConnectionEditSheet* sheet) {
    return std::holds_alternative<ConnectionEditModel::Connected>(sheet->model().testState());
  }
};

TEST_F(Opening, ASavedConnectionAsksItsKeyAndPasswordThenShowsTheHome) {
  ConnectionRecord record = saved("Web");
  delegate->services()->open(record.id, OpenPlacement::front);
  auto* window = shownServerWindow();
  ASSERT_TRUE(window);
  // The server key waits for the user: after half a second the window says
  // that it connects.
  ASSERT_TRUE(testing::runUntil([&] {
    return center(window) && *center(window) == ServerViewState::Center{ServerViewState::Center::Connecting{"Web"}};
  }));
  screenshot(window->frame(), "server-connecting");
  // The Connections window makes way for it.
  EXPECT_TRUE(testing::runUntil([&] { return !delegate->connectionsWindow()->isVisible(); }));

  QuestionSheet* key = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
  ASSERT_TRUE(key);
  screenshot(key, "question-server-key");
  EXPECT_TRUE(confirm(key));

  // A refused password is asked again, with the refusal said.
  QuestionSheet* password = sheetTitled(texts::connectPasswordTitle("Web"));
  ASSERT_TRUE(password);
  EXPECT_FALSE(password->confirmButton()->isEnabled());
  EXPECT_TRUE(confirm(password, "wrong-one"));
  QuestionSheet* again = sheetTitled(texts::connectPasswordTitle("Web"));
  ASSERT_TRUE(again);
  auto* refused = again->findChild<QWidget*>("refusedNote");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->isVisible());
  EXPECT_TRUE(again->findChild<QCheckBox*>("remember")->isChecked());
  screenshot(again, "question-password-refused");
  EXPECT_TRUE(confirm(again, PASSWORD));

  ASSERT_TRUE(testing::runUntil([&] {
    return window->session() && window->session()->state().is<SessionState::Ready>() &&
           testing::outlineRow(window->rows(), "hello.txt").isValid();
  }));
  EXPECT_TRUE(testing::outlineRow(window->rows(), "notes <b>.md").isValid());
  EXPECT_TRUE(testing::outlineRow(window->rows(), "<b>x").isValid());
  EXPECT_EQ(window->subtitle(),
            account_->name + "@127.0.0.1:" + std::to_string(proxy_->port()));
  EXPECT_EQ(center(window), nullptr) << "a home with files shows no centre";
  EXPECT_FALSE(window->viewState()->banner.get().has_value());
  EXPECT_EQ(delegate->services()->openConnections().get(), std::set<std::string>{record.id});
  // Its row in the list says that its window is open.
  QListWidget* list = delegate->connectionsWindow()->list();
  ASSERT_EQ(list->count(), 1);
  bool saysOpen = false;
  for (QLabel* label : list->itemWidget(list->item(0))->findChildren<QLabel*>()) {
    saysOpen |= label->text() == QString::fromStdString(texts::connectionsWindowOpenShort());
  }
  EXPECT_TRUE(saysOpen);
  EXPECT_FALSE(window->viewState()->center.get().has_value());
  screenshot(window->frame(), "server-window");

  // Opening it again brings the same window; closing it brings the list back.
  delegate->services()->open(record.id, OpenPlacement::newTab);
  EXPECT_EQ(ServerWindows::registry().size(), 1u);
  std::weak_ptr<Session> session = window->session();
  window->closeWindow();
  EXPECT_TRUE(testing::runUntil([&] { return delegate->connectionsWindow()->isVisible(); }));
  EXPECT_TRUE(ServerWindows::registry().empty());
  EXPECT_TRUE(delegate->services()->openConnections().get().empty());
  // The window's close goes on in the core, the window gone: the session of
  // its only window ends, and with it the connection.
  EXPECT_TRUE(testing::runUntil([&] {
    auto held = session.lock();
    return (!held || held->state().is<SessionState::Closed>()) && proxy_->open_connections() == 0;
  }));
}

// A name that looks like markup shows as it is, wherever the window shows it.
TEST_F(Opening, AFileNamedLikeMarkupShowsLiterally) {
  ConnectionRecord record = saved("<b>x</b>");
  ServerWindow* window = openSaved(record);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame()->windowTitle().toStdString(), "<b>x</b> \u2014 " + window->subtitle());
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "<b>x").isValid(); }));
  // A centre and a banner that carry a server's text show it as given.
  window->viewState()->center.set(ServerViewState::Center{ServerViewState::Center::FilterNone{"<b>x</b>"}});
  window->viewState()->banner.set(ServerViewState::Banner{ServerViewState::Banner::NeedsUser{"<i>y</i>"}});
  testing::drain();
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->text().isEmpty() && label->pixmap().isNull()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  bool shown = false;
  for (QLabel* label : window->overlays()->center()->labels()) shown |= label->text().contains("“<b>x</b>”");
  EXPECT_TRUE(shown);
  EXPECT_EQ(window->overlays()->banner()->subtitle()->text(), "<i>y</i>");
  window->closeWindow();
}

TEST_F(Opening, ACutOfThreeSecondsShowsTheLostBannerThenTheRestoredOne) {
  ConnectionRecord record = saved("Cut");
  ServerWindow* window = openSaved(record);
  ASSERT_TRUE(window);
  proxy_->refuse(true);
  proxy_->cut();
  ASSERT_TRUE(testing::runUntil([&] { return bannerIs<ServerViewState::Banner::Lost>(window); }, 10000));
  EXPECT_TRUE(window->overlays()->banner()->isVisible());
  screenshot(window->frame(), "server-banner-lost");
  QTest::qWait(3000);
  proxy_->refuse(false);
  // Reconnect now, as the banner's button does.
  window->viewState()->actions.reconnectNow();
  ASSERT_TRUE(testing::runUntil([&] { return bannerIs<ServerViewState::Banner::Restored>(window); }, 30000));
  screenshot(window->frame(), "server-banner-restored");
  EXPECT_TRUE(testing::runUntil([&] { return !window->viewState()->banner.get().has_value(); }, 6000));
  window->closeWindow();
}

// Two connections to one server meet its changed key: one alarm says it,
// and it goes once the server is reached again with the key trusted.
TEST_F(Opening, AChangedServerKeyIsOneAlarmForAllTheWindowsOfItsServer) {
  ServerWindow* web = openSaved(saved("Web"));
  ASSERT_TRUE(web);
  const ConnectionRecord shopRecord = saved("Shop");
  delegate->services()->open(shopRecord.id, OpenPlacement::front);
  ServerWindow* shop = shownServerWindow(shopRecord.id);
  ASSERT_TRUE(shop);
  ASSERT_TRUE(confirm(texts::connectPasswordTitle("Shop"), PASSWORD));
  ASSERT_TRUE(testing::runUntil([&] { return ready(shop); }, SIGN_IN_MS));
  const auto alarms = [] {
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "hostKeyChangedAlert" && widget->isVisible()) ++shown;
    }
    return shown;
  };
  const auto stuck = [](ServerWindow* window) {
    return window->session() && window->session()->state().is<SessionState::NeedsUser>();
  };

  tessaly::testing::SshServer replaced;  // new host keys behind the same address
  proxy_->set_target(replaced.port());
  proxy_->cut();
  ASSERT_TRUE(testing::runUntil([&] { return stuck(web) && stuck(shop); }, 30000));
  testing::drain();
  EXPECT_EQ(alarms(), 1);
  screenshot(web->frame(), "server-host-key-changed-one-alarm");

  proxy_->set_target(server_->port());
  web->viewState()->actions.reconnectNow();
  shop->viewState()->actions.reconnectNow();
  ASSERT_TRUE(testing::runUntil([&] { return ready(web) && ready(shop); }, 30000));
  EXPECT_TRUE(testing::runUntil([&] { return alarms() == 0; }));
  web->closeWindow();
  shop->closeWindow();
}

TEST_F(Opening, APasswordRefusedTwiceGivesTheFailedCentreAndADeclinedOneDisconnected) {
  ServerWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(openRefusedTwice("Web", window));
  ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::Failed>(); }));
  const auto& failed = std::get<ServerViewState::Center::Failed>(center(window)->value);
  EXPECT_EQ(failed.title, texts::connectFailedTitle("Web"));
  EXPECT_NE(failed.text.find(account_->name), std::string::npos) << failed.text;
  screenshot(window->frame(), "server-failed");

  // A mistyped password is tried again in place, beside the editor: Retry
  // asks again; declining gives "disconnected".
  EXPECT_TRUE(failed.canRetry);
  const auto buttons = window->overlays()->center()->buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text().toStdString(), texts::commonRetry());
  buttons[0]->click();
  QuestionSheet* again = sheetTitled(texts::connectPasswordTitle("Web"));
  ASSERT_TRUE(again);
  QPointer<QuestionSheet> open(again);
  again->reject();
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::Disconnected>(); }));
  screenshot(window->frame(), "server-disconnected");
  window->closeWindow();
}

// The real connector, whose first answer waits until the test lets it
// go: an attempt overtaken by a newer one answers last.
class FirstAnswerHeld : public ServerConnecting {
 public:
  explicit FirstAnswerHeld(std::shared_ptr<ServerConnecting> real) : real_(std::move(real)) {}
  void connect(std::string connectionId, std::weak_ptr<ServerAsking> asker,
               std::weak_ptr<ServerSessionObserver> observer,
               std::function<void(Expected<std::shared_ptr<ServerSession>>)> done) override {
    if (calls_++ > 0) return real_->connect(std::move(connectionId), std::move(asker), std::move(observer), std::move(done));
    real_->connect(std::move(connectionId), std::move(asker), std::move(observer),
                   [this, done](Expected<std::shared_ptr<ServerSession>> opened) {
                     held_ = [done, opened = std::move(opened)] { done(opened); };
                   });
  }
  bool holds() const { return static_cast<bool>(held_); }
  void release() { std::exchange(held_, {})(); }

 private:
  std::shared_ptr<ServerConnecting> real_;
  int calls_ = 0;
  std::function<void()> held_;
};

// Reconnect stays enabled while the window connects; of two attempts, only
// the newest speaks: the older one's failure, arriving after the newer
// one's success, leaves the working window as it is.
TEST_F(Opening, AnOverTakenAttemptsFailureLeavesTheConnectedWindowAlone) {
  const std::shared_ptr<ServerConnecting> real = ServerWindows::serverConnector;
  auto holding = std::make_shared<FirstAnswerHeld>(real);
  ServerWindows::serverConnector = holding;
  const std::shared_ptr<void> restore(nullptr, [real](void*) { ServerWindows::serverConnector = real; });
  ServerWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(openRefusedTwice("Twice", window));
  ASSERT_TRUE(testing::runUntil([&] { return holding->holds(); }));
  EXPECT_TRUE(stateIn({window}, Command::reconnect).enabled) << "while connecting";

  ASSERT_TRUE(performIn({window}, Command::reconnect));
  QuestionSheet* password = sheetTitled(texts::connectPasswordTitle("Twice"));
  ASSERT_TRUE(password);
  EXPECT_TRUE(confirm(password, PASSWORD));
  ASSERT_TRUE(testing::runUntil([&] { return ready(window) && window->folderShown(); }));
  EXPECT_FALSE(stateIn({window}, Command::reconnect).enabled) << "ready";

  holding->release();
  testing::drain();
  EXPECT_FALSE(center(window)) << "the older attempt's failure covered a working window";
  EXPECT_TRUE(ready(window));
  EXPECT_TRUE(stateIn({window}, Command::goToParent).enabled);
  screenshot(window->frame(), "server-overtaken-attempt");
  window->closeWindow();
}

TEST_F(Opening, AnEmptyFolderAndOneWithOnlyHiddenItemsSayWhatTheyHold) {
  ServerWindow* window = openSaved(saved("Empty"));
  ASSERT_TRUE(window);
  window->showFolder(Bytes((account_->real_home / "empty").string()));
  ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::Empty>(); }));
  screenshot(window->frame(), "server-folder-empty");
  window->closeWindow();
  ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));

  // The server's key is known by now: only the password is asked.
  const ConnectionRecord hidden = saved("Hidden");
  delegate->services()->open(hidden.id, OpenPlacement::front);
  auto* frame = shownWindow<ServerFrame>([](ServerFrame* f) { return f->current() && f->current()->connectionName() == "Hidden"; });
  ASSERT_TRUE(frame);
  window = frame->current();
  ASSERT_TRUE(window);
  QuestionSheet* password = sheetTitled(texts::connectPasswordTitle("Hidden"));
  ASSERT_TRUE(password);
  EXPECT_TRUE(confirm(password, PASSWORD));
  ASSERT_TRUE(testing::runUntil([&] { return ready(window) && window->folderShown(); }));
  window->showFolder(Bytes((account_->real_home / "hidden-only").string()));
  ASSERT_TRUE(testing::runUntil([&] {
    return center(window) && *center(window) == ServerViewState::Center{ServerViewState::Center::OnlyHidden{1}};
  }));
  screenshot(window->frame(), "server-folder-only-hidden");
  window->viewState()->actions.showHidden();
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), ".secret").isValid(); }));
  EXPECT_EQ(center(window), nullptr);
  window->closeWindow();
}

// What synchronising a point would do is counted again when the window
// comes back to the front, and when its session is ready again after a cut.
TEST_F(Opening, AServerWindowHasItsPointsCountedInFrontAndWhenReadyAgain) {
  if (!std::filesystem::exists("/usr/bin/rsync")) GTEST_SKIP() << "no rsync here";
  ServerWindow* window = openSaved(saved("Site"));
  ASSERT_TRUE(window);
  const auto ready = [&] { return Opening::ready(window); };
  const std::shared_ptr<Session> session = window->session();

  // Two points, each with a file to send, saved once the window is ready.
  const auto savePoint = [&](const std::string& name) -> std::string {
    const std::filesystem::path here = folder.path().toStdString() + "/" + name;
    const std::filesystem::path there = account_->real_home / name;
    std::filesystem::create_directories(here);
    std::filesystem::create_directories(there);
    EXPECT_EQ(::chown(there.c_str(), account_->uid, account_->gid), 0);
    std::ofstream(here / "page.html") << "page\n";
    auto done = std::make_shared<std::optional<api::Outcome<SyncPoint>>>();
    session->save_sync_point(SyncPoint::make(there.string(), here.string()),
                             [done](api::Outcome<SyncPoint> outcome) { *done = outcome; });
    EXPECT_TRUE(testing::runUntil([&] { return done->has_value(); }));
    if (!done->has_value() || !**done || !***done) return {};
    const SyncPoint& point = ****done;
    return point.id;
  };
  const auto counted = [&](const std::string& id) {
    for (const SyncPending& known : session->sync_pending())
      if (known.id == id && known.files == 1) return true;
    return false;
  };

  const std::string first = savePoint("front-site");
  ASSERT_FALSE(first.empty());
  testing::drain();
  EXPECT_FALSE(counted(first)) << "nothing has asked for a look yet";
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return !window->isActiveWindow(); }));
  window->bringToFront();
  EXPECT_TRUE(testing::runUntil([&] { return counted(first); }));

  const std::string second = savePoint("ready-site");
  ASSERT_FALSE(second.empty());
  proxy_->cut();
  ASSERT_TRUE(testing::runUntil([&] { return !ready(); }));
  session->reconnect_now();
  EXPECT_TRUE(testing::runUntil([&] { return counted(second); }, 20000));
  for (const char* name : {"front-site", "ready-site"})
    std::filesystem::remove_all(account_->real_home / name);
  window->closeWindow();
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
}

TEST_F(Opening, AnEditorsTryGivesTheHomeAndAReplacedServerKeyGivesTheAlarm) {
  ConnectionRecord record = saved("Shop");
  ConnectionEditSheet* sheet = editor(record);
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->findChild<QLineEdit*>("password"), PASSWORD);
  QTest::mouseClick(sheet->findChild<QPushButton*>("try"), Qt::LeftButton);
  QuestionSheet* key = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
  ASSERT_TRUE(key);
  screenshot(sheet, "editor-testing");
  EXPECT_TRUE(confirm(key));
  ASSERT_TRUE(testing::runUntil([&] { return connected(sheet); }));
  testing::drain();
  auto* banner = sheet->findChild<QWidget*>("testResult");
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(std::get<ConnectionEditModel::Connected>(sheet->model().testState()).home,
            account_->real_home.string());
  // The accepted key now stands in its row.
  EXPECT_TRUE(sheet->findChild<QWidget*>("serverKey")->isVisible());
  screenshot(sheet, "editor-connected");
  // However narrow the row, the fingerprint's two ends both show.
  auto* fingerprint = sheet->findChild<ElidedLabel*>("serverKeyText");
  ASSERT_TRUE(fingerprint);
  const QString whole = fingerprint->wholeText();
  ASSERT_TRUE(whole.startsWith("SHA256:")) << whole.toStdString();
  for (int width : {fingerprint->width(), 120}) {
    fingerprint->resize(width, fingerprint->height());
    const QString shown = fingerprint->text();
    if (shown == whole) continue;
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(shown.right(3), whole.right(3)) << shown.toStdString();
    EXPECT_EQ(shown.left(3), whole.left(3)) << shown.toStdString();
  }
  EXPECT_TRUE(fingerprint->toolTip().contains(whole));

  tessaly::testing::SshServer replaced;  // new host keys behind the same address
  proxy_->set_target(replaced.port());
  QTest::mouseClick(sheet->findChild<QPushButton*>("try"), Qt::LeftButton);
  auto* alarm = shownWindow<AlertDialog>([](AlertDialog* alert) {
    return alert->findChild<QLabel*>("alertMessage")->text() ==
           QString::fromStdString(texts::connectHostKeyChangedTitle("127.0.0.1"));
  });
  ASSERT_TRUE(alarm);
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Idle>(sheet->model().testState()));
  // The editor's alarm has no way to the connection's settings.
  EXPECT_FALSE(alarm->findChild<QPushButton*>("alertButton1"));
  screenshot(alarm, "alert-host-key-changed");
  alarm->done(FIRST_BUTTON);
  proxy_->set_target(server_->port());
  sheet->reject();
}

TEST_F(Opening, AKeyMadeAndInstalledFromTheEditorSignsTheNextTryIn) {
  ConnectionRecord record = saved("Keyed");
  ConnectionEditSheet* sheet = editor(record);
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->findChild<QLineEdit*>("password"), PASSWORD);
  QTest::mouseClick(sheet->findChild<QPushButton*>("keyCreate"), Qt::LeftButton);
  auto* keys = shownWindow<CreateKeySheet>();
  ASSERT_TRUE(keys);
  auto* name = keys->findChild<QLineEdit*>("fileName");
  name->selectAll();
  QTest::keyClicks(name, "id_from_editor");
  EXPECT_TRUE(keys->findChild<QCheckBox*>("install")->isChecked());
  screenshot(keys, "key-sheet");
  QPointer<CreateKeySheet> open(keys);
  QTest::mouseClick(keys->findChild<QPushButton*>("confirm"), Qt::LeftButton);
  // The installation signs in by password, and first meets the server's key.
  QuestionSheet* key = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->parentWidget(), keys);
  EXPECT_TRUE(confirm(key));
  ASSERT_TRUE(testing::runUntil([&] { return !open; }, 30000));
  ASSERT_TRUE(testing::runUntil([&] { return sheet->model().note().has_value(); }));
  EXPECT_EQ(sheet->model().note()->kind, NoteKind::success) << sheet->model().note()->text;
  EXPECT_EQ(sheet->model().authKind(), ConnectionEditModel::AuthKind::key);
  // The key is the user's, in the SSH folder, with OpenSSH's rights.
  const std::filesystem::path made =
      std::filesystem::path(qgetenv("HOME").toStdString()) / ".ssh" / "id_from_editor";
  EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(made.string() + ".pub").permissions(), std::filesystem::perms(0644));

  QTest::mouseClick(sheet->findChild<QPushButton*>("try"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return connected(sheet); }, 30000))
      << std::get_if<ConnectionEditModel::Failed>(&sheet->model().testState())->problem.text;
  sheet->reject();
}

// One window per connection, a second connection as a tab of it, a tab
// closed while the other keeps its session; the split and the rail.
TEST_F(Opening, ConnectionsOpenOnceEachAndAsTabsAndTheSidebarNarrowsToItsRail) {
  const ConnectionRecord web = saved("Web");
  const ConnectionRecord shop = saved("Shop");
  delegate->services()->open(web.id, OpenPlacement::front);
  ServerWindow* first = shownServerWindow();
  ASSERT_TRUE(first);
  signIn("Web", true);
  ASSERT_TRUE(testing::runUntil([&] { return listed(first, "hello.txt"); }));
  ServerFrame* frame = first->frame();
  EXPECT_EQ(frame->size(), QSize(ServerFrame::WIDTH, ServerFrame::HEIGHT));
  EXPECT_EQ(frame->minimumSize(), QSize(ServerFrame::MIN_WIDTH, ServerFrame::MIN_HEIGHT));
  EXPECT_TRUE(frame->windowTitle().startsWith("Web \u2014 ")) << frame->windowTitle().toStdString();
  const QList<int> panes = first->split()->sizes();
  ASSERT_EQ(panes.size(), 3);
  EXPECT_EQ(panes[0], SIDEBAR_DEFAULT_WIDTH);
  EXPECT_GE(panes[2], INSPECTOR_MIN_WIDTH);
  EXPECT_LE(panes[2], INSPECTOR_MAX_WIDTH);
  EXPECT_FALSE(first->sidebar()->railShown());
  EXPECT_FALSE(frame->tabBar()->isVisible());
  screenshot(frame, "server-window-sidebar");

  // Opened again, the same window; as a tab, the other connection joins it.
  delegate->services()->open(web.id, OpenPlacement::newTab);
  EXPECT_EQ(ServerWindows::registry().size(), 1u);
  delegate->services()->open(shop.id, OpenPlacement::newTab);
  ASSERT_EQ(ServerWindows::registry().size(), 2u);
  auto* second = static_cast<ServerWindow*>(ServerWindows::registry()[1].get());
  EXPECT_EQ(second->frame(), frame);
  EXPECT_EQ(frame->current(), second);
  signIn("Shop", false);
  ASSERT_TRUE(testing::runUntil([&] { return listed(second, "hello.txt"); }));
  EXPECT_TRUE(frame->tabBar()->isVisible());
  ASSERT_EQ(frame->tabBar()->count(), 2);
  EXPECT_EQ(frame->tabBar()->tabText(1), "Shop");
  EXPECT_TRUE(frame->windowTitle().startsWith("Shop \u2014 ")) << frame->windowTitle().toStdString();
  screenshot(frame, "server-window-two-tabs");

  // Closing the second tab leaves the first its window and its session.
  const std::shared_ptr<ServerViewState> closedState = second->viewState();
  QWidget* closeButton = frame->tabBar()->tabButton(1, QTabBar::RightSide);
  ASSERT_TRUE(closeButton);
  QTest::mouseClick(closeButton, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().size() == 1; }));
  EXPECT_EQ(frame->tabs(), std::vector<ServerWindow*>{first});
  EXPECT_FALSE(frame->tabBar()->isVisible());
  EXPECT_TRUE(first->session()->state().is<SessionState::Ready>());
  // What the closed tab's models were given does nothing any more.
  closedState->actions.retryConnection();
  testing::drain();
  EXPECT_EQ(ServerWindows::registry().size(), 1u);

  // F9 narrows the sidebar to its rail and widens it back to its width.
  frame->activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return frame->isActiveWindow(); }));
  first->liveSession()->addBookmark(Bytes(account_->real_home.string()), std::nullopt);
  QTest::keyClick(frame, Qt::Key_F9);
  ASSERT_TRUE(testing::runUntil([&] { return first->sidebar()->railShown(); }));
  EXPECT_EQ(first->split()->sizes()[0], SIDEBAR_RAIL_WIDTH);
  EXPECT_EQ(userDefaults()->value(SIDEBAR_WIDTH_KEY).toDouble(), double(SIDEBAR_DEFAULT_WIDTH));
  EXPECT_EQ(first->validate(Command::toggleSidebar)->title, texts::menu::serverMenuSidebarWiden());
  // The bookmark's news reaches the rail: its section has a button with a count.
  ASSERT_TRUE(testing::runUntil([&] {
    const auto& buttons = first->sidebar()->rail()->buttons();
    return buttons.size() == 5 && buttons[2]->badge()->text() == "1";
  }));
  RailButton* bookmarks = first->sidebar()->rail()->buttons()[2];
  EXPECT_EQ(bookmarks->section(), SidebarSection::bookmarks);
  EXPECT_TRUE(bookmarks->badge()->isVisible());
  EXPECT_EQ(bookmarks->badge()->text(), "1");
  RailButton* server = first->sidebar()->rail()->buttons()[3];
  EXPECT_FALSE(server->badge()->isVisible());
  EXPECT_EQ(server->accessibleName(), QString::fromStdString(texts::serverSidebarServer()));

  QTest::mouseClick(server, Qt::LeftButton);
  RailPlacesPopup* places = first->sidebar()->popup();
  ASSERT_TRUE(places);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(places));
  EXPECT_EQ(places->width(), RAIL_POPUP_WIDTH);
  EXPECT_LE(places->height(), RAIL_POPUP_MOST_HEIGHT);
  // Home, root and trash.
  ASSERT_EQ(places->list()->count(), 3);
  screenshotOfScreen(frame, "server-window-rail-places");
  QPointer<RailPlacesPopup> open(places);
  places->list()->setCurrentRow(1);
  QTest::keyClick(places->list(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open && first->folderShown() == Bytes("/"); }));

  QTest::keyClick(frame, Qt::Key_F9);
  ASSERT_TRUE(testing::runUntil([&] { return !first->sidebar()->railShown(); }));
  EXPECT_EQ(first->split()->sizes()[0], SIDEBAR_DEFAULT_WIDTH);
  EXPECT_EQ(first->validate(Command::toggleSidebar)->title, texts::menu::serverMenuSidebarNarrow());
  first->liveSession()->removeBookmark(Bytes(account_->real_home.string()));
  first->closeWindow();
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
}

// Quit with a row selected in a folder; the next launch on the same folder
// opens the window there, titled with the connection's name of now, and
// connects without asking.
TEST_F(Opening, AWindowOpenAtQuitComesBackAtItsSelectedRowsFolder) {
  std::filesystem::create_directories(account_->home / "docs");
  std::ofstream(account_->home / "docs" / "a.txt") << "a\n";
  std::ofstream(account_->home / "docs" / "b.txt") << "b\n";
  ConnectionRecord record = saved("Web then");
  delegate->services()->open(record.id, OpenPlacement::front);
  ServerWindow* window = shownServerWindow();
  ASSERT_TRUE(window);
  signIn("Web then", true);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "docs"); }));
  // Return opens the folder in place.
  const QModelIndex docsRow = testing::outlineRow(window->rows(), "docs");
  window->rows()->setCurrentIndex(docsRow);
  QTest::keyClick(window->rows(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return window->rows()->isExpanded(docsRow.siblingAtColumn(0)); }));
  const Bytes shown = join_path(*window->folderShown(), "docs");
  const Bytes chosen = join_path(shown, "b.txt");
  window->navigate(shown, true, false);
  ASSERT_TRUE(testing::runUntil([&] { return window->singleSelectedRow() == shown; }));
  // The mouse's back button goes back to the home, forward to the folder.
  QTest::mouseClick(window->rows()->viewport(), Qt::BackButton);
  ASSERT_TRUE(testing::runUntil([&] { return window->rows()->selectedItems().size() == 1 &&
                                             window->rows()->selectedItems()[0]->isRoot; }));
  QTest::mouseClick(window->rows()->viewport(), Qt::ForwardButton);
  ASSERT_TRUE(testing::runUntil([&] { return window->singleSelectedRow() == shown; }));
  window->navigate(chosen, false, false);
  ASSERT_TRUE(testing::runUntil([&] { return window->singleSelectedRow() == chosen; }));
  EXPECT_EQ(window->restorationPath(), chosen);
  record.name = "Web now";
  std::optional<ConnectionRecord> renamed;
  delegate->services()->connections().save(record, [&](auto result) {
    if (result) renamed = *result;
  });
  ASSERT_TRUE(testing::runUntil([&] { return renamed.has_value(); }));

  delegate->quitting();
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  EXPECT_TRUE(ServerWindows::registry().empty());

  delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  ASSERT_EQ(ServerWindows::registry().size(), 1u);
  auto* again = static_cast<ServerWindow*>(ServerWindows::registry()[0].get());
  EXPECT_EQ(again->connectionName(), "Web now");
  EXPECT_TRUE(again->frame()->isVisible());
  EXPECT_EQ(again->frame()->windowTitle(), "Web now");
  EXPECT_FALSE(delegate->connectionsWindow() && delegate->connectionsWindow()->isVisible());
  // The home first, then the row gone to as any path is: revealed in the
  // home's tree, its folder opened.
  ASSERT_TRUE(testing::runUntil([&] { return again->singleSelectedRow() == chosen; }));
  EXPECT_EQ(again->folderShown(), parent_path(shown));
  const HeldItems selected = again->rows()->selectedItems();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]->row.display, "b.txt");
  screenshot(again->frame(), "server-window-restored");
  again->closeWindow();
  std::filesystem::remove_all(account_->home / "docs");
}

// Without a keyring nothing keeps the password: a window brought back at
// the next launch asks nothing by itself, and says why it waits for
// Connect, which asks.
TEST_F(Opening, AWindowBroughtBackWithoutAKeyringSaysItsPasswordIsNotKept) {
  const auto noKeyring = [](AppDelegate::Options& options) { options.keyringAnswers = [] { return false; }; };
  delegate->quitting();
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  delegate = launchAppIn(folder.path(), platform, noKeyring);
  ASSERT_FALSE(delegate->launchError());
  ConnectionRecord record = saved("Unkept");
  delegate->services()->open(record.id, OpenPlacement::front);
  ServerWindow* window = shownServerWindow();
  ASSERT_TRUE(window);
  signIn("Unkept", true);
  ASSERT_TRUE(testing::runUntil([&] { return ready(window) && window->folderShown(); }, SIGN_IN_MS));

  delegate->quitting();
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  delegate = launchAppIn(folder.path(), platform, noKeyring);
  ASSERT_FALSE(delegate->launchError());
  ASSERT_EQ(ServerWindows::registry().size(), 1u);
  auto* again = static_cast<ServerWindow*>(ServerWindows::registry()[0].get());
  ASSERT_TRUE(testing::runUntil([&] { return center(again) && center(again)->is<ServerViewState::Center::Disconnected>(); }));
  const auto& disconnected = std::get<ServerViewState::Center::Disconnected>(center(again)->value);
  EXPECT_EQ(disconnected.reason, texts::connectNotKeptPassword());
  std::vector<std::string> shown;
  for (QLabel* label : again->overlays()->center()->labels()) shown.push_back(label->text().toStdString());
  EXPECT_NE(std::find(shown.begin(), shown.end(), texts::connectNotKeptPassword()), shown.end());
  screenshot(again->frame(), "server-restored-no-keyring");
  // Connect asks for the password, and the window opens.
  again->viewState()->actions.retryConnection();
  QuestionSheet* password = sheetTitled(texts::connectPasswordTitle("Unkept"));
  ASSERT_TRUE(password);
  const QCheckBox* remember = password->findChild<QCheckBox*>("remember");
  EXPECT_TRUE(!remember || !remember->isVisible()) << "no keyring to remember it in";
  EXPECT_TRUE(confirm(password, PASSWORD));
  EXPECT_TRUE(testing::runUntil([&] { return ready(again) && again->folderShown(); }, SIGN_IN_MS));
  again->closeWindow();
}

// The sheets and alerts that no server of the suite asks for, shown for a
// person to look at.
TEST(QuestionViews, ACodeSheetAndAConflictAlert) {
  setCurrentTexts(Texts::forLanguage("en"));
  QWidget window;
  window.resize(600, 400);
  window.show();
  std::optional<QuestionAnswer> answered;
  WindowAsker(&window).ask(
      {CodeQuestion{"web.example", "Duo", "Enter the code from the app.", {{"Code:", false}, {"Device:", true}}}},
      [&](QuestionAnswer answer) { answered = std::move(answer); });
  auto* code = shownWindow<QuestionSheet>();
  ASSERT_TRUE(code);
  ASSERT_EQ(code->fields().size(), 2u);
  EXPECT_EQ(code->fields()[0]->echoMode(), QLineEdit::Password);
  EXPECT_EQ(code->fields()[1]->echoMode(), QLineEdit::Normal);
  screenshot(code, "question-code");
  QTest::keyClicks(code->fields()[0], "123456");
  QTest::mouseClick(code->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return answered.has_value(); }));
  EXPECT_EQ(*answered, (QuestionAnswer{QuestionAnswer::Texts{{"123456", ""}}}));

  std::optional<ServerAnswer> chosen;
  QuestionAlerts alerts;
  ConflictSide there{"index.html", "www", false, 4096, 1700000000, std::nullopt};
  ConflictSide coming{"index.html", "site", false, 5120, 1700003600, std::nullopt};
  alerts.askConflict({3, TransferDirection::upload, false, there, coming, 2}, &window,
                     [&](ServerAnswer answer) { chosen = std::move(answer); });
  AlertDialog* alert = alerts.current();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  screenshot(alert, "alert-conflict");
  alert->findChild<QCheckBox*>("alertSuppression")->setChecked(true);
  QTest::mouseClick(alert->findChild<QPushButton*>("alertButton1"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return chosen.has_value(); }));
  auto conflict = std::get<ServerAnswer::Conflict>(chosen->value);
  EXPECT_EQ(conflict.choice, ConflictChoice::keepBoth);
  EXPECT_TRUE(conflict.forAll);
}

// The item of the frame's menus titled `title`, validated as its menu
// opening would.
QAction* menuItem(ServerFrame* frame, const QString& title) {
  for (QAction* entry : frame->menuBar()->actions()) {
    if (QMenu* menu = entry->menu()) Q_EMIT menu->aboutToShow();
  }
  for (QAction* entry : frame->menuBar()->actions()) {
    if (!entry->menu()) continue;
    for (QAction* item : entry->menu()->actions()) {
      if (QString::fromStdString(withoutMnemonic(item->text().toStdString())) == title) return item;
    }
  }
  return nullptr;
}

std::uint32_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(Opening, EditRightsSetsTwoFilesTo600AndUndoAndRedoTakeTheirModesBackAndForth) {
  const std::filesystem::path a = account_->home / "rights-a.txt";
  const std::filesystem::path b = account_->home / "rights-b.txt";
  for (const auto& [path, mode] : {std::pair{a, 0644}, std::pair{b, 0640}}) {
    std::ofstream(path) << "x\n";
    ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  }
  ConnectionRecord record = saved("Rights");
  ServerWindow* window = openSaved(record);
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "rights-a.txt") && listed(window, "rights-b.txt"); }));
  ServerFrame* frame = window->frame();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  const QString editRights = QString::fromStdString(texts::serverMenuRights());
  QAction* edit = menuItem(frame, editRights);
  ASSERT_TRUE(edit) << "the Server menu holds Edit Rights";
  EXPECT_FALSE(edit->isEnabled()) << "nothing selected";

  for (const char* name : {"rights-a.txt", "rights-b.txt"}) {
    testing::selectRowNamed(window->rows(), name);
  }
  ASSERT_TRUE(menuItem(frame, editRights)->isEnabled());
  menuItem(frame, editRights)->trigger();
  auto* sheet = shownWindow<RightsDialog>();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  auto* digits = sheet->findChild<QLineEdit*>("digits");
  ASSERT_TRUE(digits);
  EXPECT_TRUE(digits->text().isEmpty()) << "the two modes differ";
  digits->setFocus();
  QTest::keyClicks(digits, "600");
  testing::drain();
  screenshotOfScreen(frame, "rights-sheet-over-window");
  QPointer<RightsDialog> open(sheet);
  auto* apply = sheet->findChild<QPushButton*>("confirm");
  ASSERT_TRUE(apply && apply->isEnabled());
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] { return modeOf(a) == 0600 && modeOf(b) == 0600; }));
  // A desktop gives the window back its activation once the sheet goes.
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

  // The undo step comes once the change has ended; the keys find it.
  const QString undoTitle = QString::fromStdString(texts::menuEditUndoNamed(texts::serverUndoRights()));
  ASSERT_TRUE(testing::runUntil([&] { return menuItem(frame, undoTitle) != nullptr; }));
  EXPECT_TRUE(menuItem(frame, undoTitle)->isEnabled());
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return modeOf(a) == 0644 && modeOf(b) == 0640; })) << "each its own mode back";
  const QString redoTitle = QString::fromStdString(texts::menuEditRedoNamed(texts::serverUndoRights()));
  ASSERT_TRUE(menuItem(frame, redoTitle));
  EXPECT_TRUE(menuItem(frame, redoTitle)->isEnabled());
  testing::drain();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(testing::runUntil([&] { return modeOf(a) == 0600 && modeOf(b) == 0600; }));
  EXPECT_TRUE(testing::runUntil([&] { return menuItem(frame, undoTitle) != nullptr; })) << "and undo again";
  window->closeWindow();
  testing::drain();
}

// The rights sheet of the one row chosen, opened by Edit Rights; `typed`
// goes to its digits and Apply is pressed when `apply` is set. Whether
// Apply was enabled.
bool typeRights(ServerWindow* window, const char* name, const char* typed, bool apply) {
  ServerFrame* frame = window->frame();
  window->rows()->clearSelection();
  testing::selectRowNamed(window->rows(), name);
  QAction* edit = menuItem(frame, QString::fromStdString(texts::serverMenuRights()));
  EXPECT_TRUE(edit && edit->isEnabled());
  if (!edit) return false;
  edit->trigger();
  auto* sheet = shownWindow<RightsDialog>();
  EXPECT_TRUE(sheet && QTest::qWaitForWindowExposed(sheet));
  if (!sheet) return false;
  auto* digits = sheet->findChild<QLineEdit*>("digits");
  auto* confirm = sheet->findChild<QPushButton*>("confirm");
  digits->setFocus();
  digits->selectAll();
  QTest::keyClicks(digits, typed);
  testing::drain();
  const bool enabled = confirm->isEnabled();
  QPointer<RightsDialog> open(sheet);
  QTest::mouseClick(enabled && apply ? confirm : sheet->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  frame->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
  return enabled;
}

// Whether the window's Rights column shows `digits` for the row named `name`.
bool showsRights(ServerWindow* window, const char* name, const char* digits) {
  const QModelIndex row = testing::outlineRow(window->rows(), name);
  return row.isValid() && row.siblingAtColumn(int(FolderColumn::rights)).data().toString() == digits;
}

// A setuid bit is the user's to take away again: Ctrl+Z after 644 -> 4755
// gives 644, not 4644, and 0644 typed clears the bit where 644 keeps it.
TEST_F(Opening, TheSetuidBitSetInTheSheetIsUndoneAndClearedByFourDigits) {
  const std::filesystem::path tool = account_->home / "setuid-tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  ASSERT_EQ(::chown(tool.c_str(), account_->uid, account_->gid), 0);
  ASSERT_EQ(::chmod(tool.c_str(), 0644), 0);
  ServerWindow* window = openSaved(saved("Setuid"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "setuid-tool"); }));
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));

  EXPECT_TRUE(typeRights(window, "setuid-tool", "4755", true));
  ASSERT_TRUE(testing::runUntil([&] { return modeOf(tool) == 04755; }));
  EXPECT_TRUE(testing::runUntil([&] { return showsRights(window, "setuid-tool", "4755"); }));
  const QString undoTitle = QString::fromStdString(texts::menuEditUndoNamed(texts::serverUndoRights()));
  ASSERT_TRUE(testing::runUntil([&] { return menuItem(window->frame(), undoTitle) != nullptr; }));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(testing::runUntil([&] { return modeOf(tool) == 0644; })) << std::oct << modeOf(tool);
  EXPECT_TRUE(testing::runUntil([&] { return showsRights(window, "setuid-tool", "644"); }));

  ASSERT_EQ(::chmod(tool.c_str(), 04644), 0);
  window->perform(Command::refresh);
  ASSERT_TRUE(testing::runUntil([&] { return showsRights(window, "setuid-tool", "4644"); }));
  EXPECT_FALSE(typeRights(window, "setuid-tool", "644", false)) << "three digits keep the bit: nothing to change";
  EXPECT_TRUE(typeRights(window, "setuid-tool", "0644", true));
  EXPECT_TRUE(testing::runUntil([&] { return modeOf(tool) == 0644; })) << std::oct << modeOf(tool);
  EXPECT_TRUE(testing::runUntil([&] { return showsRights(window, "setuid-tool", "644"); }));
  screenshot(window->frame(), "rights-setuid-cleared");
  window->closeWindow();
  testing::drain();
  std::filesystem::remove(tool);
}

// A change of what a folder holds files no undo step, and Ctrl+Z after it
// no longer reaches under it: the file inside keeps the mode it gave.
TEST_F(Opening, UndoAfterAChangeInsideAFolderDoesNotReachUnderIt) {
  const std::filesystem::path site = account_->home / "inside-site";
  const std::filesystem::path page = site / "page.html";
  std::filesystem::create_directories(site);
  std::ofstream(page) << "<p>x</p>\n";
  for (const auto& path : {site, page}) ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
  ASSERT_EQ(::chmod(page.c_str(), 0644), 0);
  ServerWindow* window = openSaved(saved("Inside"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "inside-site"); }));
  window->showFolder(Bytes((account_->real_home / "inside-site").string()));
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "page.html"); }));
  ServerFrame* frame = window->frame();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

  EXPECT_TRUE(typeRights(window, "page.html", "600", true));
  ASSERT_TRUE(testing::runUntil([&] { return modeOf(page) == 0600; }));
  EXPECT_TRUE(testing::runUntil([&] { return showsRights(window, "page.html", "600"); }));
  const QString undoTitle = QString::fromStdString(texts::menuEditUndoNamed(texts::serverUndoRights()));
  ASSERT_TRUE(testing::runUntil([&] { return menuItem(frame, undoTitle) != nullptr; }));

  // Nothing chosen: Apply Rights Inside acts on the folder shown.
  window->rows()->clearSelection();
  QAction* inside = menuItem(frame, QString::fromStdString(texts::inspectorApplyInside()));
  ASSERT_TRUE(inside && inside->isEnabled());
  inside->trigger();
  auto* sheet = shownWindow<RightsDialog>();
  ASSERT_TRUE(sheet && QTest::qWaitForWindowExposed(sheet));
  auto* files = sheet->findChild<QLineEdit*>("filesMode");
  ASSERT_TRUE(files);
  files->setFocus();
  files->selectAll();
  QTest::keyClicks(files, "640");
  QPointer<RightsDialog> open(sheet);
  QTest::mouseClick(sheet->findChild<QPushButton*>("confirm"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] { return modeOf(page) == 0640; }));
  EXPECT_TRUE(testing::runUntil([&] { return showsRights(window, "page.html", "640"); }))
      << "the window shows the mode the change inside gave";
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  EXPECT_TRUE(testing::runUntil([&] { return menuItem(frame, undoTitle) == nullptr; }))
      << "the step the change inside replaced has left the history";

  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_Z, Qt::ControlModifier);
  testing::drain();
  EXPECT_EQ(modeOf(page), 0640u) << "Undo put back a mode of two changes ago";
  EXPECT_TRUE(showsRights(window, "page.html", "640"));
  screenshot(frame, "rights-inside-then-undo");
  window->closeWindow();
  testing::drain();
  std::filesystem::remove_all(site);
}

// A folder the account may not read says why, whether it is the folder
// shown or a folder opened in place: it is not shown as empty.
TEST_F(Opening, AnUnreadableFolderSaysWhyShownAndOpenedInPlace) {
  const std::filesystem::path locked = account_->home / "locked";
  std::filesystem::create_directories(locked);
  serverFile("locked/inside.txt", "x\n");
  ASSERT_EQ(::chown(locked.c_str(), account_->uid, account_->gid), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  struct Unlock {
    std::filesystem::path path;
    ~Unlock() { ::chmod(path.c_str(), 0755); }
  } unlock{locked};

  ServerWindow* window = openSaved(saved("Locked"));
  ASSERT_TRUE(window);
  window->showFolder(Bytes((account_->real_home / "locked").string()));
  ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::FolderFailed>(); }))
      << (center(window) ? "another centre" : "no centre");
  screenshot(window->frame(), "server-folder-unreadable");

  // Opened in place from home: the row closes again and the window says
  // why, with the server's reason.
  const std::string reason = std::get<ServerViewState::Center::FolderFailed>(center(window)->value).text;
  window->closeWindow();
  ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
  // The server's key is known by now: only the password is asked.
  const ConnectionRecord home = saved("Home");
  delegate->services()->open(home.id, OpenPlacement::front);
  auto* frame = shownWindow<ServerFrame>([](ServerFrame* f) { return f->current() && f->current()->connectionName() == "Home"; });
  ASSERT_TRUE(frame);
  window = frame->current();
  ASSERT_TRUE(confirm(texts::connectPasswordTitle("Home"), PASSWORD));
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "locked"); }));
  window->rows()->expand(testing::outlineRow(window->rows(), "locked"));
  AlertDialog* alert = alertSaying(texts::browseDeniedTitle());
  ASSERT_TRUE(alert) << "opening an unreadable folder in place said nothing";
  screenshot(alert, "server-folder-unreadable-in-place");
  bool saysWhy = false;
  for (QLabel* label : alert->findChildren<QLabel*>()) saysWhy |= label->text().toStdString() == reason;
  EXPECT_TRUE(saysWhy) << reason;
  EXPECT_FALSE(window->rows()->isExpanded(testing::outlineRow(window->rows(), "locked")))
      << "the folder stayed open, looking empty";
  static_cast<QDialog*>(alert)->reject();
  window->closeWindow();
}

// Signed in, the keys go to the rows: the arrows and typing move among
// the names at once.
TEST_F(Opening, OnceSignedInTheKeysGoToTheFolderOutline) {
  ServerWindow* window = openSaved(saved("Keys"));
  ASSERT_TRUE(window);
  window->bringToFront();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  EXPECT_TRUE(testing::runUntil([&] { return window->rows()->hasFocus(); }))
      << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  window->closeWindow();
}

// The connection's start folder is reached from the home, as any folder
// is: the home stays at the top, opened down to the start folder, which is
// chosen and stands in the history.
TEST_F(Opening, TheConnectionsStartFolderIsRevealedOpenUnderTheHome) {
  ownedFolder(account_->home / "projects" / "site");
  serverFile("projects/site/index.html", "<p>hi</p>\n");
  const Bytes home = account_->real_home.string();
  const Bytes start = (account_->real_home / "projects" / "site").string();
  ServerWindow* window = openSaved(saved("Start", std::string(start)));
  ASSERT_TRUE(window);
  const auto chosen = [&] {
    const HeldItems selected = window->rows()->selectedItems();
    return selected.size() == 1 && selected.front()->path == start;
  };
  ASSERT_TRUE(testing::runUntil(chosen, 10000))
      << "shown " << window->folderShown().value_or("none") << ", top " << window->outlineTop().value_or("none")
      << ", selected " << window->rows()->selectedItems().size();
  EXPECT_EQ(window->folderShown(), home);
  EXPECT_EQ(window->outlineTop(), home) << "the start folder is not made the top";
  const QModelIndex projects = testing::outlineRow(window->rows(), "projects");
  ASSERT_TRUE(projects.isValid());
  EXPECT_TRUE(window->rows()->isExpanded(projects));
  EXPECT_EQ(window->liveSession()->browser()->current(), start) << "in the history";
  screenshot(window->frame(), "server-start-folder-revealed");
  window->closeWindow();
}

// The toolbar follows every end of an attempt: the items that need a
// session stay off after a failure and after a cancel, and turn on once
// connected.
TEST_F(Opening, TheToolbarSaysWhatAFailedACancelledAndAConnectedAttemptAllow) {
  struct Case {
    const char* name;
    std::function<void(ServerWindow*&)> attempt;
    bool connected;
    const char* shot;
  };
  // In this order: the first trusts the server's key, the others are
  // asked only the password.
  const std::vector<Case> cases = {
      {"a password refused twice",
       [&](ServerWindow*& window) {
         openRefusedTwice("Refused", window);
         ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::Failed>(); }));
       },
       false, "server-toolbar-failed"},
      {"the password sheet cancelled",
       [&](ServerWindow*& window) {
         const ConnectionRecord record = saved("Cancelled");
         delegate->services()->open(record.id, OpenPlacement::front);
         window = shownServerWindow(record.id);
         ASSERT_TRUE(window);
         QuestionSheet* password = sheetTitled(texts::connectPasswordTitle("Cancelled"));
         ASSERT_TRUE(password);
         QPointer<QuestionSheet> open(password);
         password->reject();
         ASSERT_TRUE(testing::runUntil([&] { return !open; }));
         ASSERT_TRUE(testing::runUntil([&] { return center(window) && center(window)->is<ServerViewState::Center::Disconnected>(); }));
       },
       false, "server-toolbar-cancelled"},
      {"signed in",
       [&](ServerWindow*& window) {
         const ConnectionRecord record = saved("Signed");
         delegate->services()->open(record.id, OpenPlacement::front);
         window = shownServerWindow(record.id);
         ASSERT_TRUE(window);
         ASSERT_TRUE(confirm(texts::connectPasswordTitle("Signed"), PASSWORD));
         ASSERT_TRUE(testing::runUntil([&] { return ready(window) && window->folderShown(); }, SIGN_IN_MS));
       },
       true, "server-toolbar-connected"},
  };
  for (const Case& c : cases) {
    ServerWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(c.attempt(window)) << c.name;
    testing::drain();
    ServerToolbar* bar = window->toolbar();
    for (const char* item : {toolbar::NEW_FOLDER, toolbar::NEW_TEXT_FILE, toolbar::UPLOAD}) {
      ASSERT_TRUE(bar->itemAction(item)) << item;
      EXPECT_EQ(bar->itemAction(item)->isEnabled(), c.connected) << c.name << ": " << item;
    }
    EXPECT_EQ(bar->itemButton(toolbar::TRANSFERS)->isEnabled(), c.connected) << c.name << ": transfers";
    screenshot(window->frame(), c.shot);
    window->closeWindow();
    ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
  }
}

// A folder kept in step with a folder of this computer says so in the
// outline: its icon carries the synchronisation badge; another folder's
// does not.
TEST_F(Opening, AFolderThatIsASynchronisationPointCarriesItsBadge) {
  ownedFolder(account_->home / "linked");
  ownedFolder(account_->home / "plain");
  ServerWindow* window = openSaved(saved("Badge"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "linked") && listed(window, "plain"); }));
  const std::filesystem::path here = folder.path().toStdString() + "/linked-here";
  std::filesystem::create_directories(here);
  SyncPointSummary point;
  point.folder = Bytes((account_->real_home / "linked").string());
  point.name = "linked";
  point.local = here.string();
  bool kept = false;
  window->liveSession()->sync().savePoint(point, [&](auto result) { kept = static_cast<bool>(result); });
  ASSERT_TRUE(testing::runUntil([&] { return kept; }));
  window->rows()->viewport()->update();
  const auto* model = dynamic_cast<const FolderOutlineModel*>(window->rows()->model());
  ASSERT_TRUE(model);
  const auto badges = [&](const char* name) {
    const RowItem* item = model->itemAt(testing::outlineRow(window->rows(), name));
    return item ? model->iconOf(*item).badges : std::vector<std::string>{"no row"};
  };
  // The window hears of the new point a moment after it is kept.
  testing::runUntil([&] { return badges("linked") == std::vector<std::string>{BADGE_SYNC}; });
  EXPECT_EQ(badges("linked"), std::vector<std::string>{BADGE_SYNC});
  EXPECT_EQ(badges("plain"), std::vector<std::string>{});
  screenshot(window->frame(), "server-sync-point-badge");
  window->closeWindow();
}

// The rights read as octal digits in a column: drawn in a fixed pitch
// font, so that they line up from row to row; the other columns are not.
TEST_F(Opening, TheRightsColumnDrawsItsDigitsInAFixedPitchFont) {
  ServerWindow* window = openSaved(saved("Rights"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing::runUntil([&] { return listed(window, "hello.txt"); }));
  const QFont outline = window->rows()->font();
  EXPECT_TRUE(QFontInfo(columnFont(FolderColumn::rights, outline)).fixedPitch());
  EXPECT_EQ(QFontInfo(columnFont(FolderColumn::rights, outline)).pointSize(), QFontInfo(outline).pointSize());
  for (FolderColumn other : {FolderColumn::name, FolderColumn::size, FolderColumn::kind}) {
    EXPECT_EQ(columnFont(other, outline), outline) << columnIdentifier(other);
  }
  const QModelIndex hello = testing::outlineRow(window->rows(), "hello.txt");
  const QString rights = hello.siblingAtColumn(int(FolderColumn::rights)).data().toString();
  EXPECT_TRUE(QRegularExpression("^[0-7]{3,4}$").match(rights).hasMatch()) << rights.toStdString();
  window->closeWindow();
}

// At the window's first size, with the inspector open as it opens, every
// column shown is in view whole, unscrolled, its title with it: also in a
// language whose inspector is wider.
TEST_F(Opening, EveryColumnShownIsWholeAtTheFirstSizeInEnglish) { columnsWholeAtFirstSize("en"); }

TEST_F(Opening, EveryColumnShownIsWholeAtTheFirstSizeInGerman) { columnsWholeAtFirstSize("de"); }

}  // namespace
}  // namespace tessaly::app
