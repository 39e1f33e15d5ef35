/*
 * Draws the tag of a connection as small coloured parts, either once for a given tag or as a
 * button that follows a model. The view chooses its parts from what the tag contains: a lone dot
 * for a colour without a label, a capsule for a label, another capsule for the read-only mark. It
 * never changes afterwards; the button instead throws its view away and makes a new one each time
 * the model reports a change. Both take their accessible name from the same joined text.
 */
#include "windows/connections/tag_view.h"

#include <QHBoxLayout>
#include <QFrame>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "models/bridge/texts.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {

namespace {

// The sizes of the small texts beside the body's.
constexpr double TAG_CAPTION_SCALE = 0.85;
constexpr double TAG_CALLOUT_SCALE = 0.92;

// The colour's dot: a filled circle of 9 by 9, painted in the colour itself
// (a text bullet would take the text's colour).
QLabel* tagDot(const QColor& color, QWidget* parent) {
  // The pixmap is made in device pixels and then given the ratio, so the painter still works in
  // units of 9 by 9. At a ratio of 2 it has 18 by 18 pixels and the circle stays sharp.
  const qreal scale = parent->devicePixelRatioF();
  QPixmap pixmap(QSize(9, 9) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 9, 9));
  // Painting has to be finished before the pixmap is handed to the label.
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
  // Reached only by a value that no case names. As the switch has no default, a compiler can warn
  // when a tint is added to the enum but not here.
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

// Joins what the tag has in a fixed order: label, colour name, read-only mark. The separator is
// left out while the result is still empty, so a tag with only a colour gives just its name, and
// an empty tag gives an empty string.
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
  // A label without a tint gets its capsule in the palette's placeholder colour.
  const QColor color = tag.tint ? tintColor(*tag.tint) : palette().color(QPalette::PlaceholderText);
  const int across = compact ? 6 : 8;
  // Counts twice in the radius below, for top and bottom. With a font height of 14 the full size
  // gives (14 + 6 + 2) / 2 = 11, where the last 2 stands for the borders of 1 at both edges.
  const int down = compact ? 1 : 3;
  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * (compact ? TAG_CAPTION_SCALE : TAG_CALLOUT_SCALE));
  font.setWeight(QFont::Medium);
  // A capsule: its ends are half its height round.
  const int radius = (QFontMetrics(font).height() + 2 * down + 2) / 2;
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
    // HexArgb keeps the alpha in the colour's name, which a style sheet reads as #AARRGGBB;
    // without it the fill would be solid. The selector names the frame, so the labels inside do
    // not get a border of their own.
    chip->setStyleSheet(QString("#tagChip { background: %1; border: 1px solid %2; border-radius: %3px; }")
                            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb))
                            .arg(radius));
    auto* inside = new QHBoxLayout(chip);
    inside->setContentsMargins(across, down, across, down);
    inside->setSpacing(4);
    if (tag.tint) inside->addWidget(tagDot(color, chip), 0, Qt::AlignVCenter);
    QLabel* text = new ElidedLabel(tag.label, Qt::ElideRight, chip);
    text->setObjectName("tagLabel");
    text->setFont(font);
    inside->addWidget(text, 0, Qt::AlignVCenter);
    layout->addWidget(chip, 0, Qt::AlignVCenter);
  }
  if (tag.readOnly) {
    // The lock before the mark, both in the secondary colour, on a faint
    // capsule of it without a border.
    auto* capsule = new QFrame(this);
    capsule->setObjectName("tagReadOnly");
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor fill = secondary;
    fill.setAlphaF(0.18f);
    // The border is transparent but still takes its 1 pixel, so this capsule has the same height
    // as the one of the label and the same radius fits.
    capsule->setStyleSheet(QString("#tagReadOnly { background: %1; border: 1px solid transparent; border-radius: %2px; }")
                               .arg(fill.name(QColor::HexArgb))
                               .arg(radius));
    auto* inside = new QHBoxLayout(capsule);
    inside->setContentsMargins(across, down, across, down);
    inside->setSpacing(4);
    auto* lock = new QLabel(capsule);
    lock->setObjectName("tagLock");
    // The lock is as high as the font's ascent, so it shrinks with the text in the compact form.
    const int side = QFontMetrics(font).ascent();
    lock->setPixmap(symbol("lock.fill", secondary, side, this));
    lock->setFixedSize(side, side);
    inside->addWidget(lock, 0, Qt::AlignVCenter);
    QLabel* mark = secondaryLabel(texts::connectionReadOnlyMark(), capsule);
    mark->setObjectName("tagReadOnlyMark");
    mark->setFont(font);
    inside->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addWidget(capsule, 0, Qt::AlignVCenter);
  }
  // Hidden explicitly, so it stays hidden when its parent is shown.
  if (tag.label.empty() && !tag.tint && !tag.readOnly) hide();
}

TagChip::TagChip(std::shared_ptr<ConnectionTagModel> model, QWidget* parent)
    : QAbstractButton(parent), model_(std::move(model)) {
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAccessibleDescription(qs(texts::serverToolbarConnections()));
  observer_ = model_->observers().observe([this] { showTag(); });
  showTag();
}

// The observer holds a bare `this`, and the shared model may live longer than the chip.
TagChip::~TagChip() { model_->observers().forget(observer_); }

// QAbstractButton leaves this method pure virtual, so it has to exist even though the child view
// does the drawing.
void TagChip::paintEvent(QPaintEvent*) {
  // No bezel: the chip draws itself.
}

void TagChip::showTag() {
  QLayout* layout = this->layout();
  // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
  // deleted, the widget first because it is reached through the item.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const ConnectionTag& tag = model_->get();
  auto* view = new TagView(tag, false, this);
  view->setObjectName("toolbarTagView");
  // Its parts take no click of their own: the whole chip is the button.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QWidget* part : view->findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(view);
  setAccessibleName(qs(tagAccessibleText(tag)));
  // Its own description says what the chip does.
  setToolTip(plainToolTip(tag.label));
  // The new view may be wider or narrower than the old one; this makes the layout around the chip
  // ask for its size again.
  updateGeometry();
}

}  // namespace tessaly::app
