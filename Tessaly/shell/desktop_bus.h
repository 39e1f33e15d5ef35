// The desktop's services that the application's watchers and notices
// stand on: logind's word that the computer woke, the network's
// reachability, the launcher entry's progress signal and freedesktop
// notifications. Each takes the bus it talks on, so that tests give a
// private one; none asks anything of a service that is not there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <map>

#include "models/desktop/app_events.h"

namespace tessaly::app {

// logind's PrepareForSleep(false), on the system bus in the program.
class LogindWake : public QObject, public SystemWatch {
  Q_OBJECT
 public:
  explicit LogindWake(QDBusConnection bus = QDBusConnection::systemBus()) : bus_(std::move(bus)) {}
  // False where the bus cannot be reached.
  bool start(std::function<void()> changed) override;

 private:
  Q_SLOT void prepareForSleep(bool sleeping);

  QDBusConnection bus_;
  std::function<void()> changed_;
};

// Every change of the network's reachability, and one pass right after
// the start; nothing where Qt has no network backend.
class NetworkReachability : public SystemWatch {
 public:
  bool start(std::function<void()> changed) override;
};

// The launcher entry's "Update" signal of the application's desktop entry.
class LauncherEntrySignal : public LauncherEntry {
 public:
  explicit LauncherEntrySignal(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QString desktopEntry = "com.marlowen.tessaly.desktop")
      : bus_(std::move(bus)), entry_(std::move(desktopEntry)) {}
  void showProgress(double fraction) override;
  void hideProgress() override;

  // Where the signal comes from, and the interface the launchers listen to.
  static constexpr const char* PATH = "/com/marlowen/tessaly/launcher";
  static constexpr const char* INTERFACE = "com.canonical.Unity.LauncherEntry";

 private:
  void send(const QVariantMap& properties);

  QDBusConnection bus_;
  QString entry_;
};

// org.freedesktop.Notifications's Notify, asked without waiting for it.
// Names and problems in a notification are plain text: where the server
// reads markup in bodies, the body goes escaped.
// A notification carries its default action where the server offers
// actions, so that a click on it reaches `onClicked`.
class FreedesktopNotifications : public QObject, public NotificationPoster {
  Q_OBJECT
 public:
  explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QString appName = "Tessaly", QString desktopEntry = "com.marlowen.tessaly");
  void post(const std::string& title, const std::string& body, bool silent, Clicked clicked) override;
  void onClicked(std::function<void()> clicked) override { clicked_ = std::move(clicked); }

  static constexpr const char* SERVICE = "org.freedesktop.Notifications";
  static constexpr const char* PATH = "/org/freedesktop/Notifications";

 private:
  struct Capabilities {
    bool markup = false;
    bool actions = false;
  };
  void notify(const QString& title, const QString& body, bool silent, Capabilities capabilities, Clicked clicked);
  Q_SLOT void actionInvoked(uint id, const QString& action);
  Q_SLOT void notificationClosed(uint id, uint reason);

  QDBusConnection bus_;
  QString appName_;
  QString entry_;
  // Learnt from the server's capabilities at the first notification.
  std::optional<Capabilities> capabilities_;
  // The notifications of this program that still show, with what a click
  // on each does: the server's signals name every program's.
  std::map<uint, Clicked> shown_;
  std::function<void()> clicked_;
};

// Shows `item`, a file or folder of this computer, selected in the file
// manager (org.freedesktop.FileManager1's ShowItems). Where no file manager
// answers on `bus`, `open` is given `fallback` (a folder to open as any
// other address) instead.
void revealInFileManager(const QString& item, const QUrl& fallback, std::function<void(const QUrl&)> open,
                         QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace tessaly::app
