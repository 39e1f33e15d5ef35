// The part a control plays, as a screen reader hears it, where Qt's own
// word would mislead: Qt calls every checkable tool button a check box,
// while a row of them that chooses one of several is radio buttons, and
// the switchers of a window's pages are page tabs; a window drawn by a
// plain widget, or a popup drawn by a frame, would be a mere filler or
// border. And the name of a drop-down: Qt names one by the value it shows
// on this desktop, where a screen reader asks it for the label beside it.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QWidget>

namespace tessaly::app {

// `button` plays `role` for assistive technologies from now on; its name,
// its checked state and its press stay as they were.
void playsRole(QAbstractButton* button, QAccessible::Role role);
// `widget` plays `role` from now on, named as before (a window by its
// title).
void playsRole(QWidget* widget, QAccessible::Role role);

// Every drop-down of the application is named by its own accessible name,
// else by the label whose buddy it is; its value stays what it shows. Qt's
// file dialogs, which give theirs no label, have them labelled by the text
// before each as they show. Once, at the application's start.
void nameDropDownsByTheirLabels();
// A window minimised is called by the text of its icon, which Qt leaves
// empty, and a screen reader hears nothing of a new title: every window's
// icon text follows its title from now on, and each new title is told as
// the window's new name. Once, at the application's start.
void windowsFollowTheirTitles();
// A list or an outline that takes the keys, by Tab or otherwise, tells a
// screen reader its current row after itself. Once, at the application's
// start.
void listsSayTheirRowOnFocus();

}  // namespace tessaly::app
