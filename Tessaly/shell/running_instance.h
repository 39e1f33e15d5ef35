// One running Tessaly per app folder, as the folder's lock has it, found on
// the session bus: a second start hands its reopen over to the running one
// and ends, instead of meeting the held folder.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace tessaly::app {

class RunningInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.marlowen.tessaly.Instance")
 public:
  explicit RunningInstance(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
  ~RunningInstance() override;

  // The bus name of the Tessaly that runs on `appFolder`.
  static QString serviceName(const QString& appFolder);
  static constexpr const char* PATH = "/com/marlowen/tessaly/instance";
  static constexpr const char* INTERFACE = "com.marlowen.tessaly.Instance";

  // The argument of the desktop entry's Connections action: a start asked
  // for the Connections window.
  static constexpr const char* CONNECTIONS_ARGUMENT = "--connections";

  // What a start asks: the application opened again, or its Connections
  // window.
  enum class Ask { reopen, connections };
  enum class Start { first, handedOver, alone };
  // Takes the folder's name on the bus (first), or, where another process
  // holds it, asks that one what this start asks (handedOver). Without a
  // bus, or when the holder does not answer, this start goes on by itself
  // (alone).
  Start start(const QString& appFolder, Ask ask = Ask::reopen);
  // What a later start asks of this one.
  void onReopen(std::function<void()> reopen) { reopen_ = std::move(reopen); }
  void onShowConnections(std::function<void()> show) { showConnections_ = std::move(show); }

  // Called over the bus by a later start.
  Q_SCRIPTABLE Q_SLOT void Reopen();
  Q_SCRIPTABLE Q_SLOT void ShowConnections();

 private:
  QDBusConnection bus_;
  QString name_;
  std::function<void()> reopen_;
  std::function<void()> showConnections_;
};

}  // namespace tessaly::app
