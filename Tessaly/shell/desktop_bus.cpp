#include "shell/desktop_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QNetworkInformation>

#include "models/common/main_thread.h"

namespace tessaly::app {

bool LogindWake::start(std::function<void()> changed) {
  if (!bus_.isConnected()) return false;
  changed_ = std::move(changed);
  return bus_.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
}

void LogindWake::prepareForSleep(bool sleeping) {
  // Going to sleep says nothing of the connections; waking does.
  if (!sleeping && changed_) changed_();
}

bool NetworkReachability::start(std::function<void()> changed) {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return false;
  QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return false;
  QObject::connect(information, &QNetworkInformation::reachabilityChanged, information,
                   [changed](QNetworkInformation::Reachability) { postToMain(changed); });
  // As a path monitor tells its first path: one pass right after the start.
  postToMain(changed);
  return true;
}

void LauncherEntrySignal::send(const QVariantMap& properties) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(PATH, INTERFACE, "Update");
  signal << QString("application://" + entry_) << properties;
  bus_.send(signal);
}

void LauncherEntrySignal::showProgress(double fraction) {
  send({{"progress", fraction}, {"progress-visible", true}});
}

void LauncherEntrySignal::hideProgress() { send({{"progress-visible", false}}); }

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry)
    : bus_(std::move(bus)), appName_(std::move(appName)), entry_(std::move(desktopEntry)) {
  if (!bus_.isConnected()) return;
  bus_.connect(SERVICE, PATH, SERVICE, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
  bus_.connect(SERVICE, PATH, SERVICE, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

void FreedesktopNotifications::notify(const QString& title, const QString& body, bool silent,
                                      Capabilities capabilities, Clicked clicked) {
  QVariantMap hints{{"desktop-entry", entry_}};
  if (silent) hints.insert("suppress-sound", true);
  // The default action is the click on the notification itself; it needs
  // no label.
  const QStringList actions = capabilities.actions ? QStringList{"default", ""} : QStringList();
  QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, "Notify");
  call << appName_ << 0u << entry_ << title << (capabilities.markup ? body.toHtmlEscaped() : body) << actions
       << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, clicked = std::move(clicked)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     QDBusPendingReply<uint> reply = *done;
                     if (!reply.isError()) shown_[reply.value()] = clicked;
                   });
}

void FreedesktopNotifications::post(const std::string& title, const std::string& body, bool silent,
                                    Clicked clicked) {
  if (!bus_.isConnected()) return;
  const QString summary = QString::fromStdString(title);
  const QString text = QString::fromStdString(body);
  if (capabilities_) return notify(summary, text, silent, *capabilities_, std::move(clicked));
  QDBusMessage ask = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, summary, text, silent, clicked = std::move(clicked)](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     QDBusPendingReply<QStringList> reply = *call;
                     // No service: nothing is posted, nothing said.
                     if (reply.isError()) return;
                     if (!capabilities_) {
                       capabilities_ = Capabilities{reply.value().contains("body-markup"),
                                                    reply.value().contains("actions")};
                     }
                     notify(summary, text, silent, *capabilities_, clicked);
                   });
}

void FreedesktopNotifications::actionInvoked(uint id, const QString& action) {
  const auto shown = shown_.find(id);
  if (action != "default" || shown == shown_.end()) return;
  // Its own window to the front, or else the application.
  const Clicked clicked = shown->second;
  if (clicked && clicked()) return;
  if (clicked_) clicked_();
}

void FreedesktopNotifications::notificationClosed(uint id, uint) { shown_.erase(id); }

void revealInFileManager(const QString& item, const QUrl& fallback, std::function<void(const QUrl&)> open,
                         QDBusConnection bus) {
  if (!bus.isConnected()) return open(fallback);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // The items as file addresses, and no startup notification to hand over.
  call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [fallback, open = std::move(open)](QDBusPendingCallWatcher* done) {
                     if (done->isError()) open(fallback);
                     done->deleteLater();
                   });
}

}  // namespace tessaly::app
