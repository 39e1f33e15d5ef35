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

// The secondary style's colour for `widget`, as style sheets write it: the
// palette's colour of placeholder text, `share` of it for a tertiary one.
// Given as a colour: Qt 6.4's style sheets know no
// "palette(placeholder-text)" and draw such text black.
inline QString secondaryColour(const QWidget* widget, double share = 1.0) {
  QColor colour = widget->palette().color(QPalette::PlaceholderText);
  colour.setAlphaF(colour.alphaF() * share);
  return QString("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

// Text of `widget` in the secondary style.
inline void makeSecondary(QWidget* widget, double share = 1.0) {
  widget->setStyleSheet(QString("color: %1;").arg(secondaryColour(widget, share)));
}

// A plain label in the secondary style.
inline QLabel* secondaryLabel(const std::string& text, QWidget* parent = nullptr) {
  QLabel* label = plainLabel(text, parent);
  makeSecondary(label);
  return label;
}

// A menu item's, a button's or a tab's text shown as it is: an ampersand
// would otherwise mark the next letter as its shortcut and vanish. Text cut
// to fit is cut first and then made plain, so that no cut falls between
// the two ampersands of one.
inline QString plainMenuText(QString text) { return text.replace('&', "&&"); }
inline QString plainMenuText(const std::string& text) { return plainMenuText(qs(text)); }

// A window title shown as it is: "[*]" would otherwise stand for the mark of
// unsaved changes and vanish (two of them show one).
inline QString plainWindowTitle(const std::string& text) {
  return qs(text).replace("[*]", "[*][*]");
}

// A tooltip that shows `text` as it is: escaped and marked as rich text, so
// that nothing in it is read as markup.
inline QString plainToolTip(const std::string& text) {
  if (text.empty()) return {};
  return Qt::convertFromPlainText(qs(text), Qt::WhiteSpaceNormal);
}

// That tooltip on `widget`, and its words, plain, as what a screen reader
// says to describe the widget: without a description of its own, a widget
// is described by its tooltip, whose markup would be read out.
inline void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
  widget->setAccessibleDescription(text);
}
inline void setPlainToolTip(QWidget* widget, const std::string& text) { setPlainToolTip(widget, qs(text)); }

}  // namespace tessaly::app
