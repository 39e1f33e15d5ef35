#include "shell/linux_platform.h"

#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QString>

#include "shell/home_trash.h"

namespace tessaly::app {
namespace {

const SecretSchema* schema() {
  // Items are found by their attributes alone, whatever schema wrote them.
  static const SecretSchema value = {
      "com.marlowen.tessaly.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// The user said no, or the keyring is locked: Refused; anything else in the
// system's words.
platform::PlatformError keyringFailure(GError* error) {
  const bool refused = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED;
  const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
  auto out = refused || locked ? platform::PlatformError::refused()
                               : platform::PlatformError::failed(error->message);
  g_error_free(error);
  return out;
}

}  // namespace

bool secretServiceAnswers() {
  const QString name = QStringLiteral("org.freedesktop.secrets");
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
  if (!daemon) return false;
  const QDBusReply<bool> running = daemon->isServiceRegistered(name);
  if (running.isValid() && running.value()) return true;
  const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
  return startable.isValid() && startable.value().contains(name);
}

LinuxPlatform::LinuxPlatform(std::string service) : service_(std::move(service)) {}
LinuxPlatform::~LinuxPlatform() = default;

platform::PlatformResult<std::optional<std::string>> LinuxPlatform::secret(
    const std::string& account) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
  if (error) return tl::unexpected(keyringFailure(error));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // A stored value that is no UTF-8 reads with U+FFFD in place of each
  // invalid sequence.
  std::string text = QString::fromUtf8(bytes, qsizetype(length)).toStdString();
  secret_value_unref(value);
  return std::optional<std::string>(std::move(text));
}

platform::PlatformResult<void> LinuxPlatform::set_secret(const std::string& account,
                                                         const std::optional<std::string>& secret) {
  GError* error = nullptr;
  if (!secret) {
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) return tl::unexpected(keyringFailure(error));
    return {};
  }
  // An item of the same attributes is replaced in place.
  const std::string label = service_ + " " + account;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret->c_str(),
                             nullptr, &error, "service", service_.c_str(), "account",
                             account.c_str(), nullptr);
  if (error) return tl::unexpected(keyringFailure(error));
  return {};
}

void LinuxPlatform::http_get(const platform::HttpRequest& request,
                             std::shared_ptr<platform::HttpReply> reply) {
  httpGet(request, std::move(reply));
}

platform::PlatformResult<void> LinuxPlatform::trash(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) {
    return tl::unexpected(platform::PlatformError::failed("no such file or folder: " + path));
  }
  if (file.moveToTrash()) return {};
  const std::string refused = file.errorString().toStdString();
  // A disk whose top folder the user may not write has no trash of the
  // user's, and no rename reaches the home trash: a copy does.
  const std::string trash = homeTrashFolder();
  if (!onAnotherDisk(path, trash)) return tl::unexpected(platform::PlatformError::failed(refused));
  if (auto failed = trashByCopy(path, trash)) {
    const std::string both = *failed == refused ? refused : refused + "; " + *failed;
    return tl::unexpected(platform::PlatformError::failed(both));
  }
  return {};
}

}  // namespace tessaly::app
