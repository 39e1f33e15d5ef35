#include "models/bridge/formats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <mutex>
#include <optional>


#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

QLocale textsLocale() { return QLocale(QString::fromStdString(currentTexts()->language())); }

// n / d rounded to the nearest whole, a tie to the even one.
std::uint64_t roundedQuotient(std::uint64_t n, std::uint64_t d) {
  const std::uint64_t q = n / d;
  const std::uint64_t r = n % d;
  if (2 * r > d || (2 * r == d && q % 2 == 1)) return q + 1;
  return q;
}

}  // namespace

std::string formatUnit(const std::string& number, std::string_view unitKey) {
  return localized(unitKey, {TextValue::text(number)});
}

std::string formatBytes(std::uint64_t count) {
  const QLocale locale = textsLocale();
  if (count < 1000) return texts::unitBytes(std::int64_t(count));
  std::uint64_t unit = 1'000'000'000;
  std::string_view key = "unit.gb";
  if (count < 1'000'000) {
    unit = 1000;
    key = "unit.kb";
  } else if (count < 1'000'000'000) {
    unit = 1'000'000;
    key = "unit.mb";
  }
  // Rounded on the exact quotient, so that a tie is a tie of the decimal
  // value shown and not of its nearest double.
  QString number;
  if (count < 10 * unit) {
    const std::uint64_t tenths = roundedQuotient(count, unit / 10);
    number = tenths % 10 == 0 ? locale.toString(qulonglong(tenths / 10))
                              : locale.toString(double(tenths) / 10.0, 'f', 1);
  } else {
    number = locale.toString(qulonglong(roundedQuotient(count, unit)));
  }
  return formatUnit(number.toStdString(), key);
}

namespace {

QDateTime localDateTime(std::chrono::system_clock::time_point when) {
  return QDateTime::fromSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

}  // namespace

std::string relativeDateTime(std::chrono::system_clock::time_point when) {
  const QDateTime at = localDateTime(when);
  const QLocale locale = textsLocale();
  const QDate today = QDate::currentDate();
  const std::string time = locale.toString(at.time(), QLocale::ShortFormat).toStdString();
  if (at.date() == today) return texts::dateToday() + ", " + time;
  if (at.date() == today.addDays(-1)) return texts::dateYesterday() + ", " + time;
  // The medium style: the month by its short name.
  return locale.toString(at.date(), "d MMM yyyy").toStdString() + ", " + time;
}

std::string longDateTime(std::chrono::system_clock::time_point when) {
  const QDateTime at = localDateTime(when);
  const QLocale locale = textsLocale();
  return locale.toString(at.date(), QLocale::LongFormat).toStdString() + ", " +
         locale.toString(at.time(), QLocale::ShortFormat).toStdString();
}

std::string modifiedText(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return {};
  return relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(*seconds)));
}

std::string rightsText(std::uint32_t mode) {
  std::string digits;
  for (std::uint32_t bits = mode & 07777; bits != 0; bits >>= 3) {
    digits.insert(digits.begin(), char('0' + (bits & 7)));
  }
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

namespace {

std::mutex textsMutex;
std::optional<std::string> textsLanguage;
std::optional<std::map<std::string, std::string>> loadedTexts;

// The best of the user's languages that the bundle has a file for; English,
// the bundle's own language, when it has none of them.
std::string bundleLanguage() {
  const QStringList own = QDir(":/strings").entryList({"*.json"}, QDir::Files);
  auto has = [&](const QString& language) { return own.contains(language + ".json"); };
  QStringList wanted;
  if (textsLanguage) wanted << QString::fromStdString(*textsLanguage);
  else wanted = QLocale::system().uiLanguages();
  for (const QString& language : wanted) {
    if (has(language)) return language.toStdString();
    const QString primary = language.section(QRegularExpression("[-_]"), 0, 0);
    if (has(primary)) return primary.toStdString();
  }
  return "en";
}

}  // namespace

std::map<std::string, std::string> parseProblemTexts(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  std::map<std::string, std::string> table;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // One value that is no text makes the whole file unusable.
    if (!it.value().isString()) return {};
    table[it.key().toStdString()] = it.value().toString().toStdString();
  }
  return table;
}

std::map<std::string, std::string> readProblemTexts(const std::string& language) {
  QFile file(QString(":/strings/%1.json").arg(QString::fromStdString(language)));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parseProblemTexts(file.readAll());
}

void setProblemTextsLanguage(std::optional<std::string> language) {
  std::lock_guard lock(textsMutex);
  textsLanguage = std::move(language);
  loadedTexts.reset();
}

std::optional<std::string> problemTextsLanguage() {
  std::lock_guard lock(textsMutex);
  return textsLanguage;
}

const std::map<std::string, std::string>& problemTexts() {
  std::lock_guard lock(textsMutex);
  if (!loadedTexts) loadedTexts = readProblemTexts(bundleLanguage());
  return *loadedTexts;
}

std::string fillPlaceholders(std::string format, const std::map<std::string, std::string>& arguments) {
  // One pass over the template: a value is never read for placeholders, so
  // a name given as "{host}" stays as it is.
  std::string out;
  std::size_t at = 0;
  while (at < format.size()) {
    const std::size_t open = format.find('{', at);
    const std::size_t close = open == std::string::npos ? open : format.find('}', open + 1);
    if (close == std::string::npos) break;
    out.append(format, at, open - at);
    auto value = arguments.find(format.substr(open + 1, close - open - 1));
    if (value != arguments.end()) {
      out += value->second;
      at = close + 1;
    } else {
      out += '{';
      at = open + 1;
    }
  }
  out.append(format, at, std::string::npos);
  return out;
}

std::string problemText(const std::map<std::string, std::string>& table, const std::string& code,
                        const std::map<std::string, std::string>& arguments) {
  auto found = table.find(code);
  std::string sentence = fillPlaceholders(found == table.end() ? code : found->second, arguments);
  if (auto trash = arguments.find("trash"); trash != arguments.end()) {
    sentence += " " + texts::trashNoSpace(trash->second);
  }
  return sentence;
}

}  // namespace tessaly::app
