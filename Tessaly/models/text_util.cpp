/*
 * Helpers that take UTF-8 text through `QString` and back, so that trimming and folding look at
 * characters and not at bytes.
 */
#include "models/text_util.h"

#include <QString>
#include <QUuid>

namespace tessaly::app {
namespace {

// Line breaks are control characters and not in this set, so `trimSpaces` keeps them.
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

// Decomposing splits an accented letter into letter and mark, and the loop then drops the mark:
// "É" ends as "e". Without that step it would stay one character and keep its accent.
std::string foldedForSearch(std::string_view text) {
  QString decomposed = qs(text).normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  }
  return out.toCaseFolded().toStdString();
}

// An empty `part`, or one that folds to nothing, is found in every text.
bool containsFolded(std::string_view text, std::string_view part) {
  return foldedForSearch(text).find(foldedForSearch(part)) != std::string::npos;
}

std::string newUuidText() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace tessaly::app
