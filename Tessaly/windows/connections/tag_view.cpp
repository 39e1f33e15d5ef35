#include "windows/connections/tag_view.h"

#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "models/bridge/texts.h"
#include "windows/common/elided_label.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {

namespace {

// The colour's dot: a filled circle of 9 by 9, painted in the colour itself
// (a text bullet would take the text's colour).
QLabel* tagDot(const QColor& color, QWidget* parent) {
  const qreal scale = parent->devicePixelRatioF();
  QPixmap pixmap(QSize(9, 9) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 9, 9));
  painter.end();
  auto* dot = new QLabel(parent);
  dot->setObjectName("tagDot");
  dot->setPixmap(pixmap);
  dot->setFixedSize(9, 9);
  return dot;
}

}  // namespace

QColor tintColor(ConnectionTint tint) {
  switch (tint) {
    case ConnectionTint::red: return QColor(0xe5, 0x3e, 0x3e);
    case ConnectionTint::orange: return QColor(0xf0, 0x8c, 0x1a);
    case ConnectionTint::yellow: return QColor(0xe8, 0xc2, 0x1a);
    case ConnectionTint::green: return QColor(0x3c, 0xb3, 0x4a);
    case ConnectionTint::blue: return QColor(0x2f, 0x7c, 0xf6);
    case ConnectionTint::purple: return QColor(0x9b, 0x59, 0xd0);
    case ConnectionTint::gray: return QColor(0x8e, 0x8e, 0x93);
  }
  return Qt::gray;
}

std::string tintDisplayName(ConnectionTint tint) {
  switch (tint) {
    case ConnectionTint::red: return texts::connectionColorRed();
    case ConnectionTint::orange: return texts::connectionColorOrange();
    case ConnectionTint::yellow: return texts::connectionColorYellow();
    case ConnectionTint::green: return texts::connectionColorGreen();
    case ConnectionTint::blue: return texts::connectionColorBlue();
    case ConnectionTint::purple: return texts::connectionColorPurple();
    case ConnectionTint::gray: return texts::connectionColorGray();
  }
  return {};
}

std::string tagAccessibleText(const ConnectionTag& tag) {
  std::vector<std::string> parts;
  if (!tag.label.empty()) parts.push_back(tag.label);
  if (tag.tint) parts.push_back(tintDisplayName(*tag.tint));
  if (tag.readOnly) parts.push_back(texts::connectionReadOnlyMark());
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

TagView::TagView(const ConnectionTag& tag, bool compact, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  setAccessibleName(qs(tagAccessibleText(tag)));
  const QColor color = tag.tint ? tintColor(*tag.tint) : palette().color(QPalette::PlaceholderText);
  const QString padding = compact ? "1px 6px" : "3px 8px";
  if (tag.label.empty() && tag.tint) {
    layout->addWidget(tagDot(color, this));
  } else if (!tag.label.empty()) {
    // A capsule of the colour, faint, with the dot in the colour itself
    // before the label; a long label loses its end.
    auto* chip = new QFrame(this);
    chip->setObjectName("tagChip");
    QColor fill = color;
    fill.setAlphaF(0.18f);
    QColor border = color;
    border.setAlphaF(0.5f);
    chip->setStyleSheet(QString("#tagChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* inside = new QHBoxLayout(chip);
    inside->setContentsMargins(compact ? 6 : 8, compact ? 1 : 3, compact ? 6 : 8, compact ? 1 : 3);
    inside->setSpacing(4);
    if (tag.tint) inside->addWidget(tagDot(color, chip));
    QLabel* text = new ElidedLabel(tag.label, Qt::ElideRight, chip);
    text->setObjectName("tagLabel");
    QFont font = text->font();
    font.setWeight(QFont::Medium);
    text->setFont(font);
    inside->addWidget(text, 1);
    layout->addWidget(chip);
  }
  if (tag.readOnly) {
    QLabel* mark = plainLabel(texts::connectionReadOnlyMark(), this);
    mark->setStyleSheet(QString("background: #2e8e8e93; border-radius: 8px; padding: %1; color: %2;")
                            .arg(padding, secondaryColour(mark)));
    layout->addWidget(mark);
  }
  if (tag.label.empty() && !tag.tint && !tag.readOnly) hide();
}

}  // namespace tessaly::app
