// Each item of a menu opened from the keyboard by a letter of its own: the
// marks its texts carry stay, and each item without one (a name the menu
// lists, a text given by whoever answers its command) takes a free letter
// of its own each time the menu shows.
#pragma once

class QMenu;

namespace tessaly::app {

// `menu` keeps its items' mnemonics unique from now on.
void keepMnemonics(QMenu* menu);
// Once, now: what keepMnemonics does each time the menu shows.
void giveMnemonics(QMenu* menu);

}  // namespace tessaly::app
