#include "windows/common/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace tessaly::app {

QRect fittedInto(const QRect& frame, const QRect& room) {
  const QSize size = frame.size().boundedTo(room.size());
  const int x = std::clamp(frame.x(), room.left(), room.left() + room.width() - size.width());
  const int y = std::clamp(frame.y(), room.top(), room.top() + room.height() - size.height());
  return {QPoint(x, y), size};
}

QRect roomOf(const QWidget* window) {
  QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// None before the window is shown, and none while what the window manager
// says is no title and borders: taking a new window in, it may say anything
// for a moment.
QSize framingOf(const QWidget* window) {
  constexpr int MOST = 120;
  const QSize margins = window->frameGeometry().size() - window->size();
  const bool plausible = margins.width() >= 0 && margins.height() >= 0 && margins.width() <= MOST &&
                         margins.height() <= MOST;
  return plausible ? margins : QSize(0, 0);
}

QSize insideRoomOf(const QWidget* window) { return roomOf(window).size() - framingOf(window); }

void keepInsideScreen(QWidget* window) {
  const QRect room = roomOf(window);
  if (!window || room.isEmpty()) return;
  const QSize inside = window->size().boundedTo(insideRoomOf(window)).expandedTo(window->minimumSize());
  if (inside != window->size()) window->resize(inside);
  const QRect frame(window->frameGeometry().topLeft(), window->size() + framingOf(window));
  const QRect fitted = fittedInto(frame, room);
  if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}

namespace {

class ScreenKeeper : public QObject {
 public:
  explicit ScreenKeeper(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      keepInsideScreen(window_);
      // Once more when the window manager has put its frame round it.
      QPointer<QWidget> held(window_);
      QTimer::singleShot(0, this, [held] {
        if (held && held->isVisible()) keepInsideScreen(held);
      });
    }
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void keepInsideScreenWhenShown(QWidget* window) {
  if (window->property("keptInsideScreen").toBool()) return;
  window->setProperty("keptInsideScreen", true);
  window->installEventFilter(new ScreenKeeper(window));
}

ScrollingBody::ScrollingBody(QWidget* body, bool resizable, QWidget* parent) : QScrollArea(parent) {
  setObjectName("scrollingBody");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No stop of its own for Tab: the controls it holds are, and each scrolls
  // into sight as the focus reaches it.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(resizable);
  setWidget(body);
  // The window's own background shows through, as if nothing scrolled.
  viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
}

int ScrollingBody::scrollBarWidth() const { return verticalScrollBar()->sizeHint().width(); }

QSize ScrollingBody::sizeHint() const {
  QWidget* body = widget();
  if (!body) return QScrollArea::sizeHint();
  QSize hint = body->sizeHint();
  if (body->hasHeightForWidth() && widgetResizable()) hint.setHeight(body->heightForWidth(viewport()->width()));
  return hint;
}

QSize ScrollingBody::minimumSizeHint() const {
  QWidget* body = widget();
  if (!body) return QScrollArea::minimumSizeHint();
  // As narrow as what it holds, as low as a few lines.
  const int width = widgetResizable() ? body->minimumSizeHint().width() : body->sizeHint().width();
  return {width, std::min(sizeHint().height(), 4 * fontMetrics().height())};
}

bool ScrollingBody::hasHeightForWidth() const { return widget() && widgetResizable() && widget()->hasHeightForWidth(); }

int ScrollingBody::heightForWidth(int width) const {
  return hasHeightForWidth() ? widget()->heightForWidth(width) : sizeHint().height();
}

bool ScrollingBody::eventFilter(QObject* watched, QEvent* event) {
  // What it holds changed its size: so does what it asks for.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace tessaly::app
