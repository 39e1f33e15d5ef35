/*
 * Draws the queue's progress and error state over a tool button, and gives the same progress to
 * assistive technologies. New state enters through setState, which stores it, asks for a repaint
 * and announces a changed fraction. Painting and the accessible interface both read that stored
 * state, so neither keeps a copy of its own. The geometry of the ring and the mark lives in free
 * functions that depend on the size alone.
 */
#include "windows/transfers/transfers_button.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/transfers/transfer_line_look.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int BUTTON_ICON_SIDE = 16;
constexpr qreal RING_WIDTH = 2;
constexpr qreal MARK_SIDE = 7;
constexpr qreal MARK_INSET = 2;

// Reads the button's progress to assistive technologies as its value.
class AccessibleTransfersButton : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleTransfersButton(TransfersButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two bases, the value interface sits at its own address in the object,
    // and the void pointer must hold that address.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return qs(button()->state().accessibleValue().value_or(""));
    return QAccessibleWidget::text(kind);
  }
  QVariant currentValue() const override {
    const auto& fraction = button()->state().fraction;
    if (!fraction) return {};
    // Clamped before scaling, so 0.37 reads as 37 and 1.2 as 100, within the range given below.
    return std::clamp(*fraction, 0.0, 1.0) * 100.0;
  }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 1.0; }

 private:
  TransfersButton* button() const { return static_cast<TransfersButton*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
  // Null for other objects lets Qt go on to its other factories.
  if (auto* button = dynamic_cast<TransfersButton*>(object)) return new AccessibleTransfersButton(button);
  return nullptr;
}

}  // namespace

QRectF transfersRingSquare(QSizeF size) {
  // At 34 by 28 the side is 22 and the square starts at (6, 3); below 6 points it shrinks to zero
  // rather than going negative.
  const qreal side = std::max<qreal>(0, std::min(size.width(), size.height()) - 6);
  QRectF square(0, 0, side, side);
  square.moveCenter(QPointF(size.width() / 2, size.height() / 2));
  return square;
}

QRectF transfersMarkSquare(QSizeF size) {
  return {size.width() - MARK_SIDE - MARK_INSET, MARK_INSET, MARK_SIDE, MARK_SIDE};
}

TransfersButton::TransfersButton(QWidget* parent) : QToolButton(parent) {
  // A static initialiser runs once per process, however many buttons are made.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleFactory);
    return true;
  }();
  (void)installed;
  setObjectName("transfersButton");
  setFixedSize(WIDTH, HEIGHT);
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(BUTTON_ICON_SIDE, BUTTON_ICON_SIDE));
  setIcon(QIcon(symbol(SYMBOL_TRANSFERS, palette().color(QPalette::ButtonText), BUTTON_ICON_SIDE, this)));
  setPlainToolTip(this, texts::serverToolbarTransfers());
  setAccessibleName(qs(texts::serverToolbarTransfers()));
  // Tab reaches the button, but clicking it does not move the focus here.
  setFocusPolicy(Qt::TabFocus);
}

bool TransfersButton::setState(const TransfersButtonState& state) {
  if (state == state_) return false;
  // Compared before the old state is overwritten; a change in the error mark alone repaints
  // without an announcement.
  const bool valueChanged = state.fraction != state_.fraction;
  // Stored before the event goes out, so a reader that asks back gets the new value.
  state_ = state;
  update();
  if (valueChanged) {
    QAccessibleValueChangeEvent event(this, state_.fraction ? QVariant(*state_.fraction * 100.0) : QVariant());
    QAccessible::updateAccessibility(&event);
  }
  return true;
}

void TransfersButton::paintEvent(QPaintEvent* event) {
  // The base paints first, so the ring and the mark lie over the icon.
  QToolButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF bounds = size();
  if (state_.fraction) {
    // The stroke stays inside the square.
    const QRectF ring = transfersRingSquare(bounds).adjusted(RING_WIDTH / 2, RING_WIDTH / 2, -RING_WIDTH / 2,
                                                              -RING_WIDTH / 2);
    QColor track = palette().color(QPalette::PlaceholderText);
    track.setAlphaF(track.alphaF() * 0.5);
    painter.setPen(QPen(track, RING_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    const double fraction = std::clamp(*state_.fraction, 0.0, 1.0);
    // At zero only the track shows.
    if (fraction > 0) {
      QPen accent(palette().color(QPalette::Highlight), RING_WIDTH);
      // Qt's default square cap would run past both ends of the arc by half the pen's width.
      accent.setCapStyle(Qt::FlatCap);
      painter.setPen(accent);
      // Qt counts angles anticlockwise from three o'clock in sixteenths of
      // a degree: from twelve o'clock, a negative span runs clockwise.
      painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
    }
  }
  // Independent of the ring, and drawn last to stay on top where they meet.
  if (state_.hasError) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(redColour());
    painter.drawEllipse(transfersMarkSquare(bounds));
  }
}

}  // namespace tessaly::app
