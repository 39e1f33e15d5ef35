// Text from outside (names, hosts, labels, problem texts) goes out as plain
// text: Qt would otherwise take what looks like markup for rich text.
#pragma once

#include <QLabel>
#include <QString>
#include <string>

namespace tessaly::app {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A label that shows its text as it is, whatever it looks like.
inline QLabel* plainLabel(const std::string& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(qs(text));
  return label;
}

// A plain label in the secondary style.
inline QLabel* secondaryLabel(const std::string& text, QWidget* parent = nullptr) {
  QLabel* label = plainLabel(text, parent);
  label->setStyleSheet("color: palette(placeholder-text);");
  return label;
}

// A tooltip that shows `text` as it is: escaped and marked as rich text, so
// that nothing in it is read as markup.
inline QString plainToolTip(const std::string& text) {
  if (text.empty()) return {};
  return Qt::convertFromPlainText(qs(text), Qt::WhiteSpaceNormal);
}

}  // namespace tessaly::app
