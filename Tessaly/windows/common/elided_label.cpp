#include "windows/common/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "windows/common/plain_text.h"

namespace tessaly::app {

namespace {

// What a label asks for at most: room for a long name, never the width of a
// text of thousands of characters.
constexpr int WIDEST = 480;

}  // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const std::string& text, Qt::TextElideMode mode, QWidget* parent)
    : ElidedLabel(mode, parent) {
  setWholeText(qs(text));
}

void ElidedLabel::setWholeText(const QString& text) {
  whole_ = text;
  setPlainToolTip(this, text);
  fit();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  // Rounded up: eliding measures in fractions of a pixel, and a text given
  // its rounded width exactly may lose its end.
  const int width = std::min(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(whole_))) + 1, WIDEST);
  const QMargins margins = contentsMargins();
  return {width + 2 * margin() + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

void ElidedLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  fit();
}

void ElidedLabel::fit() {
  // Until it is shown and laid out, its width says nothing of its room.
  const QString shown =
      isVisible() ? fontMetrics().elidedText(whole_, mode_, std::max(contentsRect().width(), 1)) : whole_;
  if (shown != text()) setText(shown);
}

}  // namespace tessaly::app
