// What the application's bundle says of itself: its name, identifier and
// version, the languages of its help and the addresses of its manual, site
// and news. Read from the bundled JSON with the Info.plist's key names
// through one seam, so that tests give their own; an address that is empty
// counts as missing, and a missing address leaves its feature out.
#pragma once

#include <QLocale>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

struct BundleInfo {
  std::map<std::string, std::string> texts;  // "CFBundleName", "TYSiteURL" ...
  std::vector<std::string> helpLanguages;    // "TYHelpLanguages"
  std::map<std::string, std::string> manualPages;  // "TYManualPages"
  std::vector<std::string> preferredLocalizations;  // the user's best first
  // The folders of the files shipped with the program, searched in order.
  std::vector<std::string> resourceFolders;

  // The text of a key, none when missing or empty.
  std::optional<std::string> text(const std::string& key) const;
};

// The bundle in use: the bundled resource, unless a test set another.
const BundleInfo& bundle();
void setBundle(BundleInfo info);
// The bundled resource, read afresh.
BundleInfo readBundledInfo();

inline constexpr const char* FALLBACK_IDENTIFIER = "com.marlowen.tessaly";

std::string appDisplayName();
std::string appVersion();
std::string bundleIdentifier();
std::optional<std::string> helpLanguage();
// The address of a key with every "{lang}" replaced by the help language;
// none without a help language or when the result is no web address.
std::optional<std::string> fillAddress(const std::string& key);
std::optional<std::string> newConnectionManualURL();
std::optional<std::string> siteDisplayHost();

// "TYRsyncSourcesURL" as it is: it needs no help language.
std::optional<std::string> rsyncSourcesURL();
// The file address of the licence of rsync shipped with the program
// ("rsync-COPYING.txt"); none when it is not there.
std::optional<std::string> rsyncLicenceURL();
// A shipped file by its name, none when no resource folder holds it.
std::optional<std::string> resourceFile(const std::string& name);

struct NewsSourceTexts {
  std::string index;
  std::string feed;
};
std::optional<NewsSourceTexts> newsSource();
std::string newsLanguage();
// The language the system prefers, as a two-letter code ("en").
std::string systemLanguage();
// A locale's language as such a code; the C locale, which names no
// language, reads as English, the program's own, so that its texts and
// numbers are English alike ("100,000 items").
std::string languageOfLocale(const QLocale& locale);

}  // namespace tessaly::app
