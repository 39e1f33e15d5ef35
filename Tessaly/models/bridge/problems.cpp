#include "models/bridge/problems.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

std::mutex textsMutex;
std::optional<std::string> textsLanguage;
std::optional<std::map<std::string, std::string>> loadedTexts;

}  // namespace

void TrashGauge::set(std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  value_ = bytes;
}

std::uint64_t TrashGauge::value() const {
  std::lock_guard guard(lock_);
  return value_;
}

std::map<std::string, std::string> ProblemContext::placeholders() const {
  return {{"connection", connection},
          {"host", host},
          {"port", std::to_string(port)},
          {"user", user},
          {"seconds", std::to_string(timeout_seconds(connecting))}};
}

std::map<std::string, std::string> mergeProblemArguments(
    std::map<std::string, std::string> placeholders,
    const std::map<std::string, std::string>& arguments) {
  for (const auto& [name, value] : arguments) placeholders[name] = value;
  return placeholders;
}

const std::string& ServerProblem::cancelledCode() {
  static const std::string code = cancelled_key();
  return code;
}
const std::string& ServerProblem::refusedCode() {
  static const std::string code = refused_key();
  return code;
}
const std::string& ServerProblem::tooLargeCode() {
  static const std::string code = too_large_key();
  return code;
}
const std::string& ServerProblem::largeForTrashCode() {
  static const std::string code = large_for_trash_key();
  return code;
}

ServerProblem ServerProblem::fromCore(const Problem& problem, const ProblemContext& context) {
  ProblemMessage message = problem_message(problem);
  ServerProblem out;
  out.arguments = mergeProblemArguments(context.placeholders(), message.arguments);
  if (auto large = problem.as<Problem::TooLarge>()) out.arguments["size"] = formatBytes(large->size);
  if (auto large = problem.as<Problem::LargeForTrash>()) {
    out.arguments["size"] = formatBytes(large->bytes);
  }
  if (problem_fills_space(problem) && context.trash) {
    if (std::uint64_t held = context.trash->value(); held != 0) {
      out.arguments["trash"] = formatBytes(held);
    }
  }
  out.code = message.key;
  out.canRetry = message.can_retry;
  out.details = message.details;
  out.mayBeFiltered = problem_may_be_filtered(problem);
  return out;
}

ServerProblem problemFromError(const Failure& error, const ProblemContext& context) {
  if (auto problem = std::get_if<ServerProblem>(&error.value)) return *problem;
  if (auto problem = std::get_if<Problem>(&error.value)) {
    return ServerProblem::fromCore(*problem, context);
  }
  if (std::holds_alternative<TaskCancelled>(error.value)) {
    return {ServerProblem::cancelledCode(), {}, false, std::nullopt, false};
  }
  return {ServerProblem::refusedCode(), {}, true, std::get<ForeignError>(error.value).description,
          false};
}

bool isCancellation(const Failure& error) {
  if (std::holds_alternative<TaskCancelled>(error.value)) return true;
  if (auto problem = std::get_if<Problem>(&error.value)) {
    return problem->is<Problem::Cancelled>() || problem->is<Problem::HostKeyRefused>();
  }
  return false;
}

std::map<std::string, std::string> readProblemTexts(const std::string& language) {
  std::map<std::string, std::string> table;
  QFile file(QString(":/strings/%1.json").arg(QString::fromStdString(language)));
  if (!file.open(QIODevice::ReadOnly)) return table;
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return table;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // One value that is no text makes the whole file unusable.
    if (!it.value().isString()) return {};
    table[it.key().toStdString()] = it.value().toString().toStdString();
  }
  return table;
}

void setProblemTextsLanguage(const std::string& language) {
  std::lock_guard lock(textsMutex);
  textsLanguage = language;
  loadedTexts.reset();
}

const std::map<std::string, std::string>& problemTexts() {
  std::lock_guard lock(textsMutex);
  if (!loadedTexts) {
    std::string language = textsLanguage.value_or(systemLanguage());
    auto table = readProblemTexts(language);
    // A language the bundle has no problem texts for reads the development
    // language's.
    if (table.empty()) table = readProblemTexts("en");
    loadedTexts = std::move(table);
  }
  return *loadedTexts;
}

std::string fillPlaceholders(std::string format, const std::map<std::string, std::string>& arguments) {
  for (const auto& [name, value] : arguments) {
    const std::string placeholder = "{" + name + "}";
    std::size_t at = 0;
    while ((at = format.find(placeholder, at)) != std::string::npos) {
      format.replace(at, placeholder.size(), value);
      at += value.size();
    }
  }
  return format;
}

std::string ServerProblem::text() const {
  const auto& texts = problemTexts();
  auto found = texts.find(code);
  std::string sentence = fillPlaceholders(found == texts.end() ? code : found->second, arguments);
  if (auto trash = arguments.find("trash"); trash != arguments.end()) {
    sentence += " " + texts::trashNoSpace(trash->second);
  }
  return sentence;
}

std::string formatUnit(const std::string& number, std::string_view unitKey) {
  return localized(unitKey, {TextValue::text(number)});
}

std::string formatBytes(std::uint64_t count) {
  QLocale locale(QString::fromStdString(currentTexts()->language()));
  if (count < 1000) return formatUnit(locale.toString(qulonglong(count)).toStdString(), "unit.bytes");
  double x;
  std::string_view unit;
  if (count < 1'000'000) {
    x = double(count) / 1e3;
    unit = "unit.kb";
  } else if (count < 1'000'000'000) {
    x = double(count) / 1e6;
    unit = "unit.mb";
  } else {
    x = double(count) / 1e9;
    unit = "unit.gb";
  }
  QString number = locale.toString(x, 'f', x < 10 ? 1 : 0);
  // A zero fraction is not shown: 1,000 bytes are 1 KB.
  const QString zero = QString(locale.decimalPoint()) + locale.zeroDigit();
  if (x < 10 && number.endsWith(zero)) number.chop(zero.size());
  return formatUnit(number.toStdString(), unit);
}

namespace {

QDateTime qtDateTime(std::chrono::system_clock::time_point when) {
  return QDateTime::fromSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

QLocale textsLocale() { return QLocale(QString::fromStdString(currentTexts()->language())); }

}  // namespace

std::string relativeDateTime(std::chrono::system_clock::time_point when) {
  const QDateTime at = qtDateTime(when);
  const QLocale locale = textsLocale();
  const QDate today = QDate::currentDate();
  const std::string time = locale.toString(at.time(), QLocale::ShortFormat).toStdString();
  if (at.date() == today) return texts::dateToday() + ", " + time;
  if (at.date() == today.addDays(-1)) return texts::dateYesterday() + ", " + time;
  // The medium style: the month by its short name.
  return locale.toString(at.date(), "d MMM yyyy").toStdString() + ", " + time;
}

std::string longDate(std::chrono::system_clock::time_point when) {
  return textsLocale().toString(qtDateTime(when).date(), QLocale::LongFormat).toStdString();
}

}  // namespace tessaly::app
