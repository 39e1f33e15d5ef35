#include "shell/running_instance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>

namespace tessaly::app {
namespace {

// A later start waits this long for the running one to take its reopen.
constexpr int REOPEN_TIMEOUT_MS = 5000;

}  // namespace

RunningInstance::~RunningInstance() {
  if (name_.isEmpty()) return;
  bus_.unregisterObject(PATH);
  bus_.unregisterService(name_);
}

QString RunningInstance::serviceName(const QString& appFolder) {
  // A bus name holds no slashes: the folder goes as a digest of its path.
  const QByteArray path = QDir::cleanPath(QDir(appFolder).absolutePath()).toUtf8();
  const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
  return "com.marlowen.tessaly.f" + QString::fromLatin1(digest);
}

RunningInstance::Start RunningInstance::start(const QString& appFolder, Ask ask) {
  if (!bus_.isConnected() || !bus_.interface()) return Start::alone;
  const QString name = serviceName(appFolder);
  // The object stands before the name, so that a start right after this
  // one finds it.
  if (!bus_.registerObject(PATH, this, QDBusConnection::ExportScriptableSlots)) return Start::alone;
  const auto claimed = bus_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
  if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
    name_ = name;
    return Start::first;
  }
  bus_.unregisterObject(PATH);
  const QString method = ask == Ask::connections ? "ShowConnections" : "Reopen";
  QDBusMessage call = QDBusMessage::createMethodCall(name, PATH, INTERFACE, method);
  const QDBusMessage answer = bus_.call(call, QDBus::BlockWithGui, REOPEN_TIMEOUT_MS);
  return answer.type() == QDBusMessage::ReplyMessage ? Start::handedOver : Start::alone;
}

void RunningInstance::Reopen() {
  if (reopen_) reopen_();
}

void RunningInstance::ShowConnections() {
  if (showConnections_) showConnections_();
}

}  // namespace tessaly::app
