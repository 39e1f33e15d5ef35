// A window's undo history of asynchronous steps. Undoing a step runs it and
// files at once, under the same name, the step that reverses it, which
// waits for the run to answer before it does anything; so undo and redo
// alternate while the steps succeed, and a step that failed leaves a
// reverse that does nothing; a step that is not redoable files none. A
// step registered by a command clears what could be redone. Main thread
// only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/commands/undo_step.h"

namespace tessaly::app {

class UndoStack : public UndoRegistering {
 public:
  void registerUndo(UndoStep step) override;

  // The names the Undo and Redo items show; none when there is nothing.
  std::optional<std::string> undoName() const { return nameOf(undo_); }
  std::optional<std::string> redoName() const { return nameOf(redo_); }

  void undo() { perform(undo_, redo_); }
  void redo() { perform(redo_, undo_); }

 private:
  static std::optional<std::string> nameOf(const std::vector<UndoStep>& steps);
  // Runs the last step of `from` and files its reverse in `to`.
  static void perform(std::vector<UndoStep>& from, std::vector<UndoStep>& to);

  std::vector<UndoStep> undo_;
  std::vector<UndoStep> redo_;
};

}  // namespace tessaly::app
