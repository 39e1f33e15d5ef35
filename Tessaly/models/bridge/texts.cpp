/*
 * Finds the text of a key in one language and fills its values in. A Texts object holds the table
 * read from a JSON resource, and format looks there before the built-in English table; filled
 * writes the values as strings, picks the form for a count and hands both to fillFormat. The free
 * functions work on one shared object behind a mutex, made on first use and replaceable at any
 * time. Callers hold it by shared pointer, so a replaced one lives until they are done with it.
 */
#include "models/bridge/texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <mutex>

#include "models/common/bundle.h"
#include "models/common/mnemonics.h"

namespace tessaly::app {
namespace {

// A resource that cannot be opened or holds no JSON object gives an empty table, and entries that
// are not strings are passed over; their keys then fall back to English.
std::map<std::string, std::string, std::less<>> readTable(const std::string& language) {
  std::map<std::string, std::string, std::less<>> table;
  QFile file(QString(":/texts/%1.json").arg(QString::fromStdString(language)));
  if (!file.open(QIODevice::ReadOnly)) return table;
  QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().isString()) table[it.key().toStdString()] = it.value().toString().toStdString();
  }
  return table;
}

// Built once, on the first call, which the language makes safe between threads. The table holds
// only views, so the characters behind allTextKeys() must last as long as it does.
const std::map<std::string_view, std::string_view>& englishTable() {
  static const auto table = [] {
    std::map<std::string_view, std::string_view> t;
    for (const TextKey& key : allTextKeys()) t[key.key] = key.english;
    return t;
  }();
  return table;
}

std::mutex currentMutex;
std::shared_ptr<const Texts> current;

// The form of a key for a count, as the table writes it: none for the
// key's own text. English and German, the languages shipped, give 1 alone
// a form of its own; a language with other forms adds its rule here.
std::optional<std::string> pluralFormKey(std::string_view key, std::int64_t count) {
  if (count != 1) return std::nullopt;
  return std::string(key) + "[one]";
}

}  // namespace

std::shared_ptr<const Texts> Texts::forLanguage(std::string language) {
  auto texts = std::make_shared<Texts>();
  // English has no table of its own here: format finds nothing in own_ and goes on to the built-in
  // one.
  texts->own_ = language == "en" ? decltype(texts->own_){} : readTable(language);
  texts->language_ = std::move(language);
  return texts;
}

// For a key "k" and a count of 1 the search goes "k[one]", "k" in the language's table, then the
// same two in English; for a count of 5 it is "k" in each.
std::string Texts::format(std::string_view key, std::optional<std::int64_t> count) const {
  const std::optional<std::string> form = count ? pluralFormKey(key, *count) : std::nullopt;
  // A language's own text of the key outranks English's form for the
  // count: a translation never reads half in English.
  if (form) {
    if (auto own = own_.find(*form); own != own_.end()) return own->second;
  }
  if (auto own = own_.find(key); own != own_.end()) return own->second;
  const auto& english = englishTable();
  if (form) {
    if (auto it = english.find(*form); it != english.end()) return std::string(it->second);
  }
  if (auto it = english.find(key); it != english.end()) return std::string(it->second);
  return std::string(key);
}

std::string Texts::filled(std::string_view key, std::initializer_list<TextValue> values, bool menu) const {
  QLocale locale(QString::fromStdString(language_));
  std::vector<std::string> texts;
  std::optional<std::int64_t> count;
  int counts = 0;
  for (const TextValue& value : values) {
    if (auto text = std::get_if<std::string_view>(&value.value)) {
      texts.push_back(menu ? menuEscaped(*text) : std::string(*text));
    } else {
      count = std::get<std::int64_t>(value.value);
      ++counts;
      texts.push_back(locale.toString(qlonglong(*count)).toStdString());
    }
  }
  // With two counts neither can choose the form, so 1 and 3 together get the key's plain text.
  const std::string shape = format(key, counts == 1 ? count : std::nullopt);
  // The mark is taken out before the values go in, so an "&" inside a value such as "A & B" stays
  // as it is.
  return fillFormat(menu ? shape : withoutMnemonic(shape), texts);
}

std::string Texts::localized(std::string_view key, std::initializer_list<TextValue> values) const {
  return filled(key, values, false);
}

std::string Texts::localizedMenu(std::string_view key, std::initializer_list<TextValue> values) const {
  return filled(key, values, true);
}

std::string countText(std::int64_t count) {
  return QLocale(QString::fromStdString(currentTexts()->language())).toString(qlonglong(count)).toStdString();
}

std::string fillFormat(std::string_view format, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;  // the value of the next "%@"
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (format[i + 1] == '@') {
      // A placeholder without a value writes nothing, but is still used up.
      if (next < values.size()) out += values[next];
      ++next;
      ++i;
      continue;
    }
    // "%n$@": the n-th value, counted from 1.
    std::size_t j = i + 1;
    std::size_t n = 0;
    // The bound keeps n from overflowing: "%100$@" is still read as a placeholder, while "%1000$@"
    // stops before its last digit, finds no "$" there and stays as plain text.
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && n < 100) {
      n = n * 10 + std::size_t(format[j] - '0');
      ++j;
    }
    if (j + 1 < format.size() && j > i + 1 && format[j] == '$' && format[j + 1] == '@') {
      if (n >= 1 && n <= values.size()) out += values[n - 1];
      // For "%2$@" this leaves i on the "@", and the loop steps past it. next does not move, so
      // numbered placeholders do not use up values of the plain ones.
      i = j + 1;
      continue;
    }
    // Anything else after the sign, as in "%d", stays as written: the sign goes out here, the rest
    // in the next rounds.
    out += c;
  }
  return out;
}

std::shared_ptr<const Texts> currentTexts() {
  std::lock_guard lock(currentMutex);
  // Made under the lock, so two threads that ask first at once get the same object. The mutex is
  // not recursive: nothing called here may ask for the current texts.
  if (!current) current = Texts::forLanguage(systemLanguage());
  return current;
}

void setCurrentTexts(std::shared_ptr<const Texts> texts) {
  std::lock_guard lock(currentMutex);
  // A null pointer makes the next currentTexts() build the system language's texts again.
  current = std::move(texts);
}

std::string localized(std::string_view key, std::initializer_list<TextValue> values) {
  return currentTexts()->localized(key, values);
}

std::string localizedMenu(std::string_view key, std::initializer_list<TextValue> values) {
  return currentTexts()->localizedMenu(key, values);
}

}  // namespace tessaly::app
