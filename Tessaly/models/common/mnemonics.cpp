#include "models/common/mnemonics.h"

#include <QString>
#include <set>

namespace tessaly::app {
namespace {

// Where the text's mark stands (the index of its letter), or -1.
qsizetype markAt(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return -1;
}

QString letterAt(const QString& text, qsizetype at) { return text.mid(at, 1).toLower(); }

// Where a mark may go in a shown text: each letter or digit, the first
// letters of its words first, each letter once.
std::vector<qsizetype> candidates(const QString& shown) {
  std::vector<qsizetype> starts;
  std::vector<qsizetype> others;
  bool wordStart = true;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QChar c = shown[i];
    if (c.isLetterOrNumber()) {
      (wordStart ? starts : others).push_back(i);
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  starts.insert(starts.end(), others.begin(), others.end());
  return starts;
}

}  // namespace

std::string menuEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string withoutMnemonic(std::string_view menuText) {
  std::string out;
  out.reserve(menuText.size());
  for (std::size_t i = 0; i < menuText.size(); ++i) {
    if (menuText[i] == '&' && i + 1 < menuText.size()) ++i;
    out += menuText[i];
  }
  return out;
}

std::optional<std::string> mnemonicOf(std::string_view menuText) {
  const QString text = QString::fromUtf8(menuText.data(), qsizetype(menuText.size()));
  const qsizetype at = markAt(text);
  if (at < 0) return std::nullopt;
  return letterAt(text, at).toStdString();
}

void giveMnemonics(std::vector<std::string>& menuTexts) {
  std::set<QString> taken;
  std::vector<std::size_t> unmarked;
  for (std::size_t i = 0; i < menuTexts.size(); ++i) {
    const std::optional<std::string> letter = mnemonicOf(menuTexts[i]);
    if (letter && taken.insert(QString::fromStdString(*letter)).second) continue;
    // Taken before: the item loses its mark and gets another.
    if (letter) menuTexts[i] = menuEscaped(withoutMnemonic(menuTexts[i]));
    unmarked.push_back(i);
  }
  for (std::size_t i : unmarked) {
    const QString shown = QString::fromStdString(withoutMnemonic(menuTexts[i]));
    for (qsizetype at : candidates(shown)) {
      if (!taken.insert(letterAt(shown, at)).second) continue;
      // The shown text with its ampersands doubled again, the mark before
      // the letter chosen.
      const std::string before = menuEscaped(shown.left(at).toStdString());
      const std::string after = menuEscaped(shown.mid(at).toStdString());
      menuTexts[i] = before + "&" + after;
      break;
    }
  }
}

}  // namespace tessaly::app
