// One step of a window's undo history, as the commands hand it to the
// window: the name its Undo and Redo items show, and the work that reverses
// it. The work runs later and answers the step that reverses it again (the
// redo of an undo, and so on), or none when it failed, so that a failed
// undo leaves nothing to redo.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::app {

struct UndoStep {
  std::string name;
  std::function<void(std::function<void(std::optional<UndoStep>)>)> run;
  // False for a step that cannot be done again once undone (removing what
  // a command made): undoing it leaves nothing to redo.
  bool redoable = true;
  // The items (paths as bytes) whose modes the step sets, undone or done
  // again: a change of rights that files no step of its own takes out the
  // steps it acted under, which would put back modes it replaced.
  std::vector<std::string> modesOf{};
  // The lots of the server trash whose items the step puts back: once a
  // Put Back from the trash view emptied them, the step has nothing left
  // to do and leaves the history.
  std::vector<std::string> lots{};
};

// Where a window keeps its undo steps.
class UndoRegistering {
 public:
  virtual ~UndoRegistering() = default;
  virtual void registerUndo(UndoStep step) = 0;
};

}  // namespace tessaly::app
