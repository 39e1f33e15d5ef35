#include "models/desktop/app_updater.h"

#include <QUrl>

#include "models/common/bundle.h"

namespace tessaly::app {

AppUpdater::AppUpdater(const std::optional<std::string>& publicKey, const UpdateFrameworkMaker& make) {
  started_ = publicKey && !publicKey->empty();
  if (make) framework_ = make(started_);
  automatic_ = started_ && framework_ && framework_->automaticallyChecks();
  if (!framework_) return;
  framework_->observeCanCheck([this, life = std::weak_ptr<char>(life_)](bool can) {
    if (!life.lock()) return;
    // The checker's word alone is not enough: one never started cannot
    // check, whatever it says.
    const bool value = can && started_;
    if (value == canCheck_) return;
    canCheck_ = value;
    changed_.notify();
  });
}

AppUpdater::~AppUpdater() = default;

namespace {
AppUpdater*& sharedUpdater() {
  static AppUpdater* updater = nullptr;
  return updater;
}
}  // namespace

AppUpdater& AppUpdater::shared() {
  auto& updater = sharedUpdater();
  if (!updater) updater = new AppUpdater(bundle().text(PUBLIC_KEY_KEY), maker());
  return *updater;
}

bool AppUpdater::sharedExists() { return sharedUpdater() != nullptr; }

UpdateFrameworkMaker& AppUpdater::maker() {
  static UpdateFrameworkMaker make;
  return make;
}

void AppUpdater::setAutomaticallyChecks(bool on) {
  const bool changed = on != automatic_;
  automatic_ = on;
  if (started_ && framework_) framework_->setAutomaticallyChecks(automatic_);
  if (changed) changed_.notify();
}

void AppUpdater::checkForUpdates() {
  if (started_ && framework_) framework_->checkForUpdates();
}

std::optional<std::string> releaseNotesURL(const std::optional<std::string>& feed,
                                           const std::optional<std::string>& language) {
  if (!feed || !language || language->empty()) return std::nullopt;
  QUrl url(QString::fromStdString(*feed), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  QString path = url.path();
  path = path.left(path.lastIndexOf('/') + 1);
  if (path.isEmpty()) path = "/";
  url.setPath(path + "changes_" + QString::fromStdString(*language) + ".html");
  url.setQuery(QString());
  url.setFragment(QString());
  return url.toString().toStdString();
}

std::optional<std::string> releaseNotesURL() {
  return releaseNotesURL(bundle().text(FEED_URL_KEY), helpLanguage());
}

}  // namespace tessaly::app
