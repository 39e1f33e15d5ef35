#include "windows/common/focus_ring.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace tessaly::app {
namespace {

constexpr int RING_WIDTH = 2;
constexpr qreal RING_RADIUS = 4.0;

// Drawn over the focused control, inside its edges, letting every click
// through to it.
class RingView : public QWidget {
 public:
  explicit RingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("focusRing");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    colour.setAlpha(200);
    painter.setPen(QPen(colour, RING_WIDTH));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = RING_WIDTH / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), RING_RADIUS,
                            RING_RADIUS);
  }
};

// Follows the focus: puts the ring over the control that needs one, moves it
// with the control, and takes it away when the focus leaves.
class RingKeeper : public QObject {
 public:
  RingKeeper() : QObject(qApp) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
  }

  QWidget* target() const { return ring_ && ring_->isVisible() ? target_.data() : nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_) {
      switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
          place();
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void follow(QWidget* now) {
    if (target_) target_->removeEventFilter(this);
    target_ = focusRingDrawnAround(now) ? now : nullptr;
    if (target_) target_->installEventFilter(this);
    place();
  }

  // The ring is the control's own last child, over the rest of it: it moves
  // and scrolls with it, and no layout of its parent takes it in.
  void place() {
    if (!target_ || !target_->isVisible()) {
      if (ring_) ring_->hide();
      return;
    }
    if (!ring_) ring_ = new RingView(target_);
    if (ring_->parentWidget() != target_) ring_->setParent(target_);
    ring_->setGeometry(target_->rect());
    ring_->raise();
    ring_->show();
  }

  QPointer<QWidget> target_;
  QPointer<RingView> ring_;
};

RingKeeper*& keeper() {
  static RingKeeper* held = nullptr;
  return held;
}

}  // namespace

bool focusRingDrawnAround(const QWidget* widget) {
  if (!widget || !widget->window() || widget->window()->windowType() == Qt::Popup) return false;
  // Lists and outlines draw their current row, panes nothing at all.
  if (qobject_cast<const QAbstractItemView*>(widget)) return true;
  if (qobject_cast<const QAbstractScrollArea*>(widget)) return widget->focusPolicy() & Qt::TabFocus;
  // A flat button draws no frame of its own to show the focus on.
  if (const auto* button = qobject_cast<const QToolButton*>(widget)) return button->autoRaise();
  return widget->property("drawsFocusRing").toBool();
}

void installFocusRing() {
  if (!keeper()) keeper() = new RingKeeper;
}

QWidget* focusRingTarget() { return keeper() ? keeper()->target() : nullptr; }

}  // namespace tessaly::app
