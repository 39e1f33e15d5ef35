// The part a button plays, as a screen reader hears it, where Qt's own
// word would mislead: Qt calls every checkable tool button a check box,
// while a row of them that chooses one of several is radio buttons, and
// the switchers of a window's pages are page tabs.
#pragma once

#include <QAbstractButton>
#include <QAccessible>

namespace tessaly::app {

// `button` plays `role` for assistive technologies from now on; its name,
// its checked state and its press stay as they were.
void playsRole(QAbstractButton* button, QAccessible::Role role);

}  // namespace tessaly::app
