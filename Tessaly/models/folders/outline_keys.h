// The keys of the folder outline as a file browser on Linux answers them:
// one plain function from a key, its modifiers and the time since the last
// key that went to selection by typing, to what the outline does. The view
// only calls it. QtCore only.
#pragma once

#include <QString>
#include <Qt>
#include <limits>

namespace tessaly::app {

enum class OutlineAction {
  standard,        // the tree view's own handling (arrows, Page Down, ...)
  open,            // Return, Enter: the window's open of the selection
  rename,          // F2: the window's rename of the one row acted on
  deleteRows,      // Backspace, Delete: the window's delete
  focusNext,       // Tab: the next view outside the outline
  focusPrevious,   // Shift+Tab
  togglePreview,   // Space, a second or more after the last typed key
  clearSearch,     // Escape during a search or with a filter
  nothing,         // taken, and nothing done (Escape otherwise)
  collapseAll,     // Alt+Left: with the top row selected, else standard
  expandOneLevel,  // Alt+Right: the selected folders open, theirs stay shut
  typing,          // selects the first row whose name starts with `typed`
};

struct OutlineKey {
  int key = 0;  // Qt::Key
  Qt::KeyboardModifiers modifiers;
  QString text;  // what the key types
};

struct OutlineKeyAnswer {
  OutlineAction action = OutlineAction::standard;
  // For typing: the characters typed, and whether they extend the text
  // typed before (within a second of it).
  QString typed;
  bool continuing = false;
};

// Typed keys within this many seconds of each other make one text.
inline constexpr double TYPE_SELECT_SECONDS = 1.0;
// No key typed yet.
inline constexpr double NEVER_TYPED = std::numeric_limits<double>::infinity();

// `sinceTyped`: seconds since the last key that went to typing;
// `searchOrFilter`: the window shows a search or has a filter text.
OutlineKeyAnswer outlineKeyAction(const OutlineKey& key, double sinceTyped, bool searchOrFilter);

// Whether characters may select by typing: letters, marks, numbers,
// punctuation, space separators and tabs only.
bool typesSelection(const QString& text);

}  // namespace tessaly::app
