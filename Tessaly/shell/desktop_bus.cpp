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

namespace {

void notify(QDBusConnection bus, const QString& appName, const QString& entry, const QString& title,
            const QString& body, bool silent, bool markup) {
  QVariantMap hints{{"desktop-entry", entry}};
  if (silent) hints.insert("suppress-sound", true);
  const QString service = FreedesktopNotifications::SERVICE;
  QDBusMessage call = QDBusMessage::createMethodCall(service, FreedesktopNotifications::PATH, service, "Notify");
  call << appName << 0u << entry << title << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints
       << -1;
  bus.asyncCall(call);
}

}  // namespace

void FreedesktopNotifications::post(const std::string& title, const std::string& body, bool silent) {
  if (!bus_.isConnected()) return;
  const QString summary = QString::fromStdString(title);
  const QString text = QString::fromStdString(body);
  if (markup_->has_value()) return notify(bus_, appName_, entry_, summary, text, silent, **markup_);
  QDBusMessage ask = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [bus = bus_, appName = appName_, entry = entry_, summary, text, silent, markup = markup_](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     QDBusPendingReply<QStringList> reply = *call;
                     // No service: nothing is posted, nothing said.
                     if (reply.isError()) return;
                     *markup = reply.value().contains("body-markup");
                     notify(bus, appName, entry, summary, text, silent, **markup);
                   });
}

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
