#include "models/common/bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <mutex>


namespace tessaly::app {
namespace {

std::mutex bundleMutex;
std::optional<BundleInfo> current;

}  // namespace

std::optional<std::string> BundleInfo::text(const std::string& key) const {
  auto it = texts.find(key);
  if (it == texts.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

BundleInfo readBundledInfo() {
  BundleInfo info;
  QFile file(":/bundle.json");
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
      const std::string key = it.key().toStdString();
      if (it.value().isString()) {
        info.texts[key] = it.value().toString().toStdString();
      } else if (key == "TYHelpLanguages" && it.value().isArray()) {
        for (const auto& entry : it.value().toArray()) {
          if (entry.isString()) info.helpLanguages.push_back(entry.toString().toStdString());
        }
      } else if (key == "TYManualPages" && it.value().isObject()) {
        const QJsonObject pages = it.value().toObject();
        for (auto page = pages.begin(); page != pages.end(); ++page) {
          if (page.value().isString()) {
            info.manualPages[page.key().toStdString()] = page.value().toString().toStdString();
          }
        }
      }
    }
  }
  info.preferredLocalizations.push_back(systemLanguage());
  // Installed, the shared data stands in its place beside the programs'
  // folder; the build tree copies it to the same place.
  info.resourceFolders.push_back(
      (QCoreApplication::applicationDirPath() + "/" TESSALY_RESOURCES_FROM_PROGRAM).toStdString());
  return info;
}

const BundleInfo& bundle() {
  std::lock_guard lock(bundleMutex);
  if (!current) current = readBundledInfo();
  return *current;
}

void setBundle(BundleInfo info) {
  std::lock_guard lock(bundleMutex);
  current = std::move(info);
}

std::string appDisplayName() {
  if (auto name = bundle().text("CFBundleName")) return *name;
  return QCoreApplication::applicationName().toStdString();
}

std::string appVersion() { return bundle().text("CFBundleShortVersionString").value_or(""); }

std::string bundleIdentifier() {
  return bundle().text("CFBundleIdentifier").value_or(FALLBACK_IDENTIFIER);
}

std::optional<std::string> helpLanguage() {
  const BundleInfo& info = bundle();
  const auto& languages = info.helpLanguages;
  if (!info.preferredLocalizations.empty()) {
    const std::string& first = info.preferredLocalizations.front();
    for (const auto& language : languages) {
      if (language == first) return first;
    }
  }
  if (!languages.empty()) return languages.front();
  return std::nullopt;
}

std::optional<std::string> fillAddress(const std::string& key) {
  auto text = bundle().text(key);
  auto language = helpLanguage();
  if (!text || !language) return std::nullopt;
  QString filled = QString::fromStdString(*text);
  filled.replace("{lang}", QString::fromStdString(*language));
  QUrl url(filled, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return filled.toStdString();
}

std::optional<std::string> newConnectionManualURL() {
  auto manual = fillAddress("TYManualURL");
  const auto& pages = bundle().manualPages;
  auto page = pages.find("newConnection");
  if (!manual || page == pages.end() || page->second.empty()) return std::nullopt;
  std::string address = *manual;
  if (address.empty() || address.back() != '/') address += '/';
  return address + page->second;
}

std::optional<std::string> siteDisplayHost() {
  auto site = fillAddress("TYSiteURL");
  if (!site) return std::nullopt;
  QString host = QUrl(QString::fromStdString(*site)).host(QUrl::FullyEncoded);
  if (host.isEmpty()) return std::nullopt;
  if (host.startsWith("www.")) host = host.mid(4);
  return host.toStdString();
}

std::optional<std::string> rsyncSourcesURL() {
  auto text = bundle().text("TYRsyncSourcesURL");
  if (!text) return std::nullopt;
  QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return text;
}

std::optional<std::string> resourceFile(const std::string& name) {
  for (const auto& folder : bundle().resourceFolders) {
    const QFileInfo file(QString::fromStdString(folder + "/" + name));
    if (file.isFile()) return file.absoluteFilePath().toStdString();
  }
  return std::nullopt;
}

std::optional<std::string> rsyncLicenceURL() {
  auto file = resourceFile("rsync-COPYING.txt");
  if (!file) return std::nullopt;
  return QUrl::fromLocalFile(QString::fromStdString(*file)).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<NewsSourceTexts> newsSource() {
  auto index = bundle().text("TYNewsIndexURL");
  auto feed = bundle().text("TYNewsFeedURL");
  if (!index || !feed) return std::nullopt;
  return NewsSourceTexts{*index, *feed};
}

std::string systemLanguage() { return languageOfLocale(QLocale::system()); }

std::string languageOfLocale(const QLocale& locale) {
  if (locale.language() == QLocale::C) return "en";
  const QString name = locale.name();  // "de_DE"
  return name.left(name.indexOf('_')).toStdString();
}

std::string newsLanguage() {
  const BundleInfo& info = bundle();
  if (!info.preferredLocalizations.empty()) return info.preferredLocalizations.front();
  return helpLanguage().value_or("");
}

}  // namespace tessaly::app
