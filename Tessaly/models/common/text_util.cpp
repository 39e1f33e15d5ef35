#include "models/common/text_util.h"

#include <QString>
#include <QUuid>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tessaly::app {
namespace {

bool isSpaceSeparator(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

std::string trimSpaces(std::string_view text) {
  QString s = qs(text);
  qsizetype start = 0;
  qsizetype end = s.size();
  while (start < end && isSpaceSeparator(s[start])) ++start;
  while (end > start && isSpaceSeparator(s[end - 1])) --end;
  return s.mid(start, end - start).toStdString();
}

std::string lowerCase(std::string_view text) { return qs(text).toLower().toStdString(); }

std::string foldedForSearch(std::string_view text) {
  // As the core folds names: decomposed, case folded by the full mappings of
  // no particular language (lower, upper, lower, so that ß meets ss), then
  // every combining mark left out.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return qs(text).toCaseFolded().toStdString();
  icu::UnicodeString s = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), status);
  const icu::Locale& root = icu::Locale::getRoot();
  s.toLower(root);
  s.toUpper(root);
  s.toLower(root);
  s = nfd->normalize(s, status);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (u_getCombiningClass(c) == 0) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

bool containsFolded(std::string_view text, std::string_view part) {
  return foldedForSearch(text).find(foldedForSearch(part)) != std::string::npos;
}

std::string lastPathComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return std::string(path);
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(start, end - start));
}

std::string newUuidText() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string joinedText(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += between;
    text += parts[i];
  }
  return text;
}

}  // namespace tessaly::app
