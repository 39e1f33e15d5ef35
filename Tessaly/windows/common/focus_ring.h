// The ring around the control that has the keyboard focus, for the
// controls that show none of their own: lists and outlines whose rows are
// drawn by their own delegates, panes that take the keys as a whole, flat
// buttons. With it every stop of a window's Tab chain shows where the keys
// go. One for the application, installed once at its start.
#pragma once

class QWidget;

namespace tessaly::app {

void installFocusRing();

// Whether the ring is drawn around `widget` while it has the focus.
bool focusRingDrawnAround(const QWidget* widget);

// The widget the ring stands around now, if any: for tests.
QWidget* focusRingTarget();

}  // namespace tessaly::app
