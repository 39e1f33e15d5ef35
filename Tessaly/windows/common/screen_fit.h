// What keeps every window, sheet and dialog inside the available area of its
// screen, however small that screen is for it: a frame moved, and shrunk
// where it must be, into that area; and a body that scrolls once what it
// holds is taller than the room the screen leaves it.
#pragma once

#include <QRect>
#include <QScrollArea>
#include <QSize>

class QWidget;

namespace tessaly::app {

// `frame` shrunk to `room` where it is larger, then moved into it: as
// little as it takes.
QRect fittedInto(const QRect& frame, const QRect& room);

// The available area of the screen the window stands on, else of the
// primary screen.
QRect roomOf(const QWidget* window);
// The largest size the window's inside may take there: the room less its
// title and borders.
QSize insideRoomOf(const QWidget* window);
// What its title and borders add to the window's size, as far as they are
// known.
QSize framingOf(const QWidget* window);

// Shrinks the window, as far as its minimum size allows, and moves it, so
// that its frame lies inside its screen's available area.
void keepInsideScreen(QWidget* window);
// The same each time the window is shown, once it has its frame.
void keepInsideScreenWhenShown(QWidget* window);

// The body of a window or sheet that gives way on a small screen: it asks
// for the whole height of what it holds (a plain scroll area asks for a
// few lines only) and scrolls up and down once it is given less.
class ScrollingBody : public QScrollArea {
 public:
  // `resizable`: the body takes the width given; else it keeps its own
  // size, as a page of a fixed size does.
  explicit ScrollingBody(QWidget* body, bool resizable, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  // The width its scroll bar takes once it shows.
  int scrollBarWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tessaly::app
