// The order the keys go in a window, as the window reads: a part laid out
// above another is reached before it, whichever was made first.
#pragma once

#include <vector>

class QWidget;

namespace tessaly::app {

// Tab reaches `ahead`, in their order, right before `next`.
void tabBefore(const std::vector<QWidget*>& ahead, QWidget* next);

}  // namespace tessaly::app
