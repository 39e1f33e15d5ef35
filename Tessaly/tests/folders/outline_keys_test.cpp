// The folder outline's key map as one table: typed keys within a second
// make one text, a space types within a second and toggles the preview
// after it, symbols and modified letters go to the view's own handling,
// Escape ends a search or clears the filter and is never passed on.
#include <gtest/gtest.h>

#include "models/folders/outline_keys.h"

namespace tessaly::app {
namespace {

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
  double sinceTyped;
  bool searchOrFilter;
  OutlineAction action;
  QString typed = {};
  bool continuing = false;
};

TEST(OutlineKeys, MapEachKeyToWhatTheOutlineDoes) {
  const Qt::KeyboardModifiers none;
  const KeyCase cases[] = {
      {"r first", Qt::Key_R, none, "r", NEVER_TYPED, false, OutlineAction::typing, "r", false},
      {"e 0.3 s after r", Qt::Key_E, none, "e", 0.3, false, OutlineAction::typing, "e", true},
      {"e 1.5 s after r", Qt::Key_E, none, "e", 1.5, false, OutlineAction::typing, "e", false},
      {"Space 0.4 s after a key", Qt::Key_Space, none, " ", 0.4, false, OutlineAction::typing, " ", true},
      {"Space 1 s after a key", Qt::Key_Space, none, " ", 1.0, false, OutlineAction::togglePreview},
      {"Space first", Qt::Key_Space, none, " ", NEVER_TYPED, false, OutlineAction::togglePreview},
      {"+ alone", Qt::Key_Plus, none, "+", NEVER_TYPED, false, OutlineAction::standard},
      {"~ alone", Qt::Key_AsciiTilde, none, "~", 0.2, false, OutlineAction::standard},
      {"a punctuation", Qt::Key_Period, none, ".", 0.2, false, OutlineAction::typing, ".", true},
      {"an accented letter", Qt::Key_Eacute, none, "é", NEVER_TYPED, false, OutlineAction::typing, "é", false},
      {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "A", NEVER_TYPED, false, OutlineAction::typing, "A", false},
      {"Alt+A", Qt::Key_A, Qt::AltModifier, "a", NEVER_TYPED, false, OutlineAction::standard},
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", NEVER_TYPED, false, OutlineAction::standard},
      {"keypad 1 types", Qt::Key_1, Qt::KeypadModifier, "1", NEVER_TYPED, false, OutlineAction::typing, "1", false},
      {"Return", Qt::Key_Return, none, "\r", NEVER_TYPED, false, OutlineAction::open},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", NEVER_TYPED, false, OutlineAction::open},
      {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\r", NEVER_TYPED, false, OutlineAction::standard},
      {"F2", Qt::Key_F2, none, "", NEVER_TYPED, false, OutlineAction::rename},
      {"Ctrl+F2", Qt::Key_F2, Qt::ControlModifier, "", NEVER_TYPED, false, OutlineAction::standard},
      {"Tab", Qt::Key_Tab, none, "\t", NEVER_TYPED, false, OutlineAction::focusNext},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", NEVER_TYPED, false, OutlineAction::focusPrevious},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "\t", NEVER_TYPED, false, OutlineAction::standard},
      {"Backspace", Qt::Key_Backspace, none, "\b", NEVER_TYPED, false, OutlineAction::deleteRows},
      {"Delete", Qt::Key_Delete, none, "\x7f", NEVER_TYPED, false, OutlineAction::deleteRows},
      {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "", NEVER_TYPED, false, OutlineAction::deleteRows},
      {"Shift+Delete is the menu's", Qt::Key_Delete, Qt::ShiftModifier, "", NEVER_TYPED, false, OutlineAction::standard},
      {"Escape with a filter", Qt::Key_Escape, none, "\x1b", NEVER_TYPED, true, OutlineAction::clearSearch},
      {"Shift+Escape during a search", Qt::Key_Escape, Qt::ShiftModifier, "", 0.1, true, OutlineAction::clearSearch},
      {"Escape with neither", Qt::Key_Escape, none, "\x1b", NEVER_TYPED, false, OutlineAction::nothing},
      {"Down", Qt::Key_Down, none, "", 0.2, false, OutlineAction::standard},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, "", 0.2, false, OutlineAction::standard},
      {"Left", Qt::Key_Left, none, "", NEVER_TYPED, false, OutlineAction::standard},
      {"Alt+Left", Qt::Key_Left, Qt::AltModifier, "", NEVER_TYPED, false, OutlineAction::collapseAll},
      {"Alt+Right", Qt::Key_Right, Qt::AltModifier, "", NEVER_TYPED, false, OutlineAction::expandOneLevel},
      {"Alt+Shift+Right", Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, "", NEVER_TYPED, false,
       OutlineAction::standard},
      {"Page Down", Qt::Key_PageDown, none, "", NEVER_TYPED, false, OutlineAction::standard},
  };
  for (const KeyCase& test : cases) {
    SCOPED_TRACE(test.name);
    const OutlineKeyAnswer answer =
        outlineKeyAction({test.key, test.modifiers, test.text}, test.sinceTyped, test.searchOrFilter);
    EXPECT_EQ(answer.action, test.action);
    EXPECT_EQ(answer.typed.toStdString(), test.typed.toStdString());
    EXPECT_EQ(answer.continuing, test.continuing);
  }
}

TEST(OutlineKeys, OnlyLettersMarksNumbersPunctuationAndSpacesType) {
  EXPECT_TRUE(typesSelection("Straße 2"));
  EXPECT_TRUE(typesSelection("e\u0301"));
  EXPECT_TRUE(typesSelection("a\tb"));
  EXPECT_FALSE(typesSelection(""));
  EXPECT_FALSE(typesSelection("="));
  EXPECT_FALSE(typesSelection("$"));
  EXPECT_FALSE(typesSelection("a\n"));
}

}  // namespace
}  // namespace tessaly::app
