// The desktop's services over D-Bus, on a private session bus of the test
// (desktop_bus_session.sh runs these under dbus-run-session with a bus
// that starts no service): a notification service of the test records
// Notify, a listener records the launcher entry's Update, and a logind of
// the test sends PrepareForSleep. Elsewhere they skip, saying so.
#include "shell/desktop_bus.h"
#include "shell/running_instance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <cstdlib>

#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

bool onPrivateBus() { return std::getenv("TESSALY_TEST_DESKTOP_BUS") != nullptr; }

#define TESSALY_SKIP_OFF_THE_PRIVATE_BUS()                                                           \
  if (!onPrivateBus()) {                                                                             \
    GTEST_SKIP() << "no private bus here: Tessaly/tests/desktop_bus_session.sh runs these under " \
                    "dbus-run-session";                                                              \
  }

// A second connection to the same bus, for the services of the test.
QDBusConnection peer(const QString& name) {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// org.freedesktop.Notifications of the test: it answers its capabilities
// and writes down every Notify.
class NotificationService : public QDBusVirtualObject {
 public:
  explicit NotificationService(QStringList capabilities) : capabilities_(std::move(capabilities)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "GetCapabilities") {
      connection.send(message.createReply(QVariant(capabilities_)));
      return true;
    }
    if (message.member() == "Notify") {
      calls.push_back(message.arguments());
      connection.send(message.createReply(QVariant(static_cast<uint>(calls.size()))));
      return true;
    }
    return false;
  }
  std::vector<QVariantList> calls;

 private:
  QStringList capabilities_;
};

class DesktopBus : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSALY_SKIP_OFF_THE_PRIVATE_BUS();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
  void TearDown() override {
    for (const QString& name : peers_) QDBusConnection::disconnectFromBus(name);
  }
  // The test's service under `service`, with `object` at `path`.
  QDBusConnection serve(const QString& service, const QString& path, QDBusVirtualObject* object) {
    const QString name = "peer" + QString::number(peers_.size());
    peers_.push_back(name);
    QDBusConnection bus = peer(name);
    EXPECT_TRUE(bus.registerService(service));
    if (object) {
      EXPECT_TRUE(bus.registerVirtualObject(path, object));
    }
    return bus;
  }

 private:
  std::vector<QString> peers_;
};

TEST_F(DesktopBus, ANotificationReachesTheServiceWithItsHints) {
  NotificationService service({"body", "actions"});
  serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  FreedesktopNotifications poster(QDBusConnection::sessionBus(), "Tessaly", "com.marlowen.tessaly");
  poster.post("“index.html” was sent", "to <b>Web</b>", true, {});
  poster.post("Download finished", "“a” arrived.", false, {});
  ASSERT_TRUE(testing::runUntil([&] { return service.calls.size() == 2; }));
  const QVariantList& sent = service.calls[0];
  ASSERT_EQ(sent.size(), 8);
  EXPECT_EQ(sent[0].toString(), "Tessaly");
  EXPECT_EQ(sent[1].toUInt(), 0u);
  EXPECT_EQ(sent[2].toString(), "com.marlowen.tessaly");
  EXPECT_EQ(sent[3].toString(), "“index.html” was sent");
  // Without markup in bodies the text goes as it is.
  EXPECT_EQ(sent[4].toString(), "to <b>Web</b>");
  const QVariantMap hints = qdbus_cast<QVariantMap>(sent[6]);
  EXPECT_EQ(hints.value("suppress-sound").toBool(), true);
  EXPECT_EQ(hints.value("desktop-entry").toString(), "com.marlowen.tessaly");
  EXPECT_EQ(sent[7].toInt(), -1);
  EXPECT_FALSE(qdbus_cast<QVariantMap>(service.calls[1][6]).contains("suppress-sound"));
}

TEST_F(DesktopBus, WhereBodiesAreMarkupANameIsEscaped) {
  NotificationService service({"body", "body-markup"});
  serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  FreedesktopNotifications poster;
  poster.post("Upload failed", "“<i>x</i> & y” was not sent.", false, {});
  ASSERT_TRUE(testing::runUntil([&] { return service.calls.size() == 1; }));
  EXPECT_EQ(service.calls[0][4].toString(), "“&lt;i&gt;x&lt;/i&gt; &amp; y” was not sent.");
}

TEST_F(DesktopBus, WithoutTheServiceNothingIsPostedOrKept) {
  FreedesktopNotifications poster;
  poster.post("Upload finished", "“a” was sent.", false, {});
  testing::runUntil([] { return false; }, 300);
  NotificationService service({"body"});
  serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  testing::runUntil([] { return false; }, 300);
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(DesktopBus, AClickOnOneOfOurNotificationsBringsTheApplicationToTheFront) {
  NotificationService service({"body", "actions"});
  QDBusConnection server = serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  FreedesktopNotifications poster;
  int clicks = 0;
  poster.onClicked([&] { ++clicks; });
  poster.post("Upload finished", "“a” was sent.", false, {});
  ASSERT_TRUE(testing::runUntil([&] { return service.calls.size() == 1; }));
  EXPECT_EQ(service.calls[0][5].toStringList(), (QStringList{"default", ""})) << "the click is its default action";
  auto signal = [&](const char* name, QVariantList arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal(FreedesktopNotifications::PATH, FreedesktopNotifications::SERVICE, name);
    message.setArguments(arguments);
    server.send(message);
  };
  // Another program's notification, and another action of ours: nothing.
  signal("ActionInvoked", {7u, QString("default")});
  signal("ActionInvoked", {1u, QString("other")});
  testing::runUntil([] { return false; }, 300);
  EXPECT_EQ(clicks, 0);
  signal("ActionInvoked", {1u, QString("default")});
  ASSERT_TRUE(testing::runUntil([&] { return clicks == 1; }));
  // Once closed, the notification is no longer ours to answer.
  signal("NotificationClosed", {1u, 2u});
  signal("ActionInvoked", {1u, QString("default")});
  testing::runUntil([] { return false; }, 300);
  EXPECT_EQ(clicks, 1);
}

// A notification that tells of a window brings that window to the front on
// a click; the application comes to the front only when the window cannot.
TEST_F(DesktopBus, AClickOnANotificationOfAWindowBringsThatWindowToTheFront) {
  NotificationService service({"body", "actions"});
  QDBusConnection server = serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  FreedesktopNotifications poster;
  int applicationClicks = 0;
  poster.onClicked([&] { ++applicationClicks; });
  int windowClicks = 0;
  bool windowOpen = true;
  poster.post("Upload finished", "“a” was sent.", false, [&] {
    if (!windowOpen) return false;
    ++windowClicks;
    return true;
  });
  ASSERT_TRUE(testing::runUntil([&] { return service.calls.size() == 1; }));
  QDBusMessage click =
      QDBusMessage::createSignal(FreedesktopNotifications::PATH, FreedesktopNotifications::SERVICE, "ActionInvoked");
  click.setArguments({1u, QString("default")});
  server.send(click);
  ASSERT_TRUE(testing::runUntil([&] { return windowClicks == 1; }));
  EXPECT_EQ(applicationClicks, 0);
  windowOpen = false;
  server.send(click);
  ASSERT_TRUE(testing::runUntil([&] { return applicationClicks == 1; }));
  EXPECT_EQ(windowClicks, 1);
}

TEST_F(DesktopBus, WhereTheServerOffersNoActionsANotificationAsksForNone) {
  NotificationService service({"body"});
  serve(FreedesktopNotifications::SERVICE, FreedesktopNotifications::PATH, &service);
  FreedesktopNotifications poster;
  poster.post("Upload finished", "“a” was sent.", false, {});
  ASSERT_TRUE(testing::runUntil([&] { return service.calls.size() == 1; }));
  EXPECT_TRUE(service.calls[0][5].toStringList().isEmpty());
}

TEST_F(DesktopBus, ASecondStartOnTheSameFolderHandsWhatItAsksToTheFirst) {
  const QString folder = "/tmp/tessaly instance/app";
  RunningInstance first;
  int reopened = 0;
  int connectionsShown = 0;
  first.onReopen([&] { ++reopened; });
  first.onShowConnections([&] { ++connectionsShown; });
  ASSERT_EQ(first.start(folder), RunningInstance::Start::first);
  {
    RunningInstance second(serve("com.marlowen.tessaly.test.second", {}, nullptr));
    EXPECT_EQ(second.start(folder), RunningInstance::Start::handedOver);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(connectionsShown, 0);
  }
  // The desktop entry's Connections action asks for the Connections window.
  {
    RunningInstance action(serve("com.marlowen.tessaly.test.action", {}, nullptr));
    EXPECT_EQ(action.start(folder, RunningInstance::Ask::connections), RunningInstance::Start::handedOver);
    EXPECT_EQ(connectionsShown, 1);
    EXPECT_EQ(reopened, 1);
  }
  // Another folder is another application's data.
  RunningInstance elsewhere(serve("com.marlowen.tessaly.test.elsewhere", {}, nullptr));
  EXPECT_EQ(elsewhere.start("/tmp/tessaly instance/other"), RunningInstance::Start::first);
  EXPECT_NE(RunningInstance::serviceName(folder), RunningInstance::serviceName("/tmp/tessaly instance/other"));
  EXPECT_EQ(RunningInstance::serviceName(folder), RunningInstance::serviceName("/tmp/tessaly instance/app/"));
}

TEST_F(DesktopBus, AStartAfterTheFirstEndedIsTheFirstAgain) {
  const QString folder = "/tmp/tessaly instance/again";
  {
    RunningInstance first;
    ASSERT_EQ(first.start(folder), RunningInstance::Start::first);
  }
  RunningInstance next(serve("com.marlowen.tessaly.test.next", {}, nullptr));
  EXPECT_EQ(next.start(folder), RunningInstance::Start::first);
}

// What the launchers hear.
class LauncherListener : public QObject {
  Q_OBJECT
 public:
  std::vector<std::pair<QString, QVariantMap>> heard;
  Q_SLOT void update(const QString& app, const QVariantMap& properties) { heard.emplace_back(app, properties); }
};

TEST_F(DesktopBus, TheLauncherHearsOneBarForAllTransfersWhileTheAppIsElsewhere) {
  LauncherListener listener;
  QDBusConnection bus = serve("com.marlowen.tessaly.test.listener", {}, nullptr);
  ASSERT_TRUE(bus.connect({}, LauncherEntrySignal::PATH, LauncherEntrySignal::INTERFACE, "Update", &listener,
                          SLOT(update(QString, QVariantMap))));
  DesktopNotices notices;
  notices.launcher = std::make_shared<LauncherEntrySignal>(QDBusConnection::sessionBus(), "com.marlowen.tessaly.desktop");
  bool active = false;
  notices.applicationActive = [&] { return active; };
  notices.showProgress(0.25);
  active = true;
  notices.showProgress(0.5);
  ASSERT_TRUE(testing::runUntil([&] { return listener.heard.size() == 2; }));
  EXPECT_EQ(listener.heard[0].first, "application://com.marlowen.tessaly.desktop");
  EXPECT_DOUBLE_EQ(listener.heard[0].second.value("progress").toDouble(), 0.25);
  EXPECT_TRUE(listener.heard[0].second.value("progress-visible").toBool());
  EXPECT_FALSE(listener.heard[1].second.value("progress-visible").toBool());
}

TEST_F(DesktopBus, LogindsWakeIsOnePassAndGoingToSleepNone) {
  QDBusConnection logind = serve("org.freedesktop.login1", {}, nullptr);
  LogindWake wake(QDBusConnection::sessionBus());
  int passes = 0;
  ASSERT_TRUE(wake.start([&] { ++passes; }));
  for (bool sleeping : {true, false}) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << sleeping;
    ASSERT_TRUE(logind.send(signal));
  }
  ASSERT_TRUE(testing::runUntil([&] { return passes == 1; }));
  testing::runUntil([] { return false; }, 200);
  EXPECT_EQ(passes, 1);
  // Someone else on the bus saying it is not heard.
  QDBusConnection other = serve("com.marlowen.tessaly.test.other", {}, nullptr);
  QDBusMessage forged =
      QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
  forged << false;
  ASSERT_TRUE(other.send(forged));
  testing::runUntil([] { return false; }, 300);
  EXPECT_EQ(passes, 1);
}

// org.freedesktop.FileManager1 of the test: it writes down every ShowItems
// and answers it.
class FileManagerService : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems") return false;
    calls.push_back(message.arguments());
    connection.send(message.createReply());
    return true;
  }
  std::vector<QVariantList> calls;
};

TEST_F(DesktopBus, AFolderIsShownSelectedInTheFileManagerOrOpenedWhereNoneAnswers) {
  const QString folder = "/tmp/tessaly reveal/sync point";
  const QUrl fallback = QUrl::fromLocalFile(folder);
  std::vector<QUrl> opened;
  auto open = [&](const QUrl& url) { opened.push_back(url); };

  // No file manager on the bus: the folder opens as any other address.
  revealInFileManager(folder, fallback, open, QDBusConnection::sessionBus());
  ASSERT_TRUE(testing::runUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<QUrl>{fallback});

  // With one: the item goes to it as a file address, with no startup id,
  // and nothing else opens.
  FileManagerService manager;
  serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", &manager);
  opened.clear();
  revealInFileManager(folder, fallback, open, QDBusConnection::sessionBus());
  ASSERT_TRUE(testing::runUntil([&] { return !manager.calls.empty(); }));
  const QVariantList& asked = manager.calls.front();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].toStringList(), QStringList{"file:///tmp/tessaly%20reveal/sync%20point"});
  EXPECT_EQ(asked[1].toString(), QString());
  testing::runUntil([] { return false; }, 300);
  EXPECT_TRUE(opened.empty()) << "the file manager answered";
}

}  // namespace
}  // namespace tessaly::app

#include "desktop_bus_test.moc"
