// The keys every window of this desktop answers the same way, whatever has
// the focus: F10 opens the first menu of the window's menu bar, Shift+F10
// opens the context menu of the focused control (of a list, its focused
// row) as the Menu key does, and Return presses the push button that has
// the focus, in a main window as in a dialog (where the dialog's own rule
// answers it), before any key of the window that stands for a default
// button. One for the application, installed once at its start.
#pragma once

namespace tessaly::app {

void installDesktopKeys();

}  // namespace tessaly::app
