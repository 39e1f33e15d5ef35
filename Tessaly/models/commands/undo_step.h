// One step of a window's undo history, as the commands hand it to the
// window: the name its Undo and Redo items show, and the work that reverses
// it. The work runs later and answers the step that reverses it again (the
// redo of an undo, and so on), or none when it failed, so that a failed
// undo leaves nothing to redo.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tessaly::app {

struct UndoStep {
  std::string name;
  std::function<void(std::function<void(std::optional<UndoStep>)>)> run;
  // False for a step that cannot be done again once undone (removing what
  // a command made): undoing it leaves nothing to redo.
  bool redoable = true;
};

// Where a window keeps its undo steps.
class UndoRegistering {
 public:
  virtual ~UndoRegistering() = default;
  virtual void registerUndo(UndoStep step) = 0;
};

}  // namespace tessaly::app
