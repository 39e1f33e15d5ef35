// A window's undo history of asynchronous steps. Undoing a step runs it and
// files at once, under the same name, the step that reverses it, which
// waits for the run to answer before it does anything; so undo and redo
// alternate while the steps succeed. A step that failed, or found nothing
// to do, takes its reverse back once it has answered (one asked for before
// that does nothing); a step that is not redoable files none. A step
// registered by a command clears what could be redone. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/commands/undo_step.h"

namespace tessaly::app {

class UndoStack : public UndoRegistering {
 public:
  void registerUndo(UndoStep step) override;

  // The names the Undo and Redo items show; none when there is nothing.
  std::optional<std::string> undoName() const { return nameOf(stacks_->undo); }
  std::optional<std::string> redoName() const { return nameOf(stacks_->redo); }

  void undo() { perform(stacks_, true); }
  void redo() { perform(stacks_, false); }

  // Takes out every step, to undo or to redo, that sets the mode of
  // `folder` or of an item it holds.
  void forgetModesWithin(std::string_view folder);
  // Takes out every step, to undo or to redo, that puts back items of one
  // of these lots of the server trash.
  void forgetLots(const std::vector<std::string>& lots);

 private:
  // A filed step, with what marks the reverse of a step still running.
  struct Filed {
    UndoStep step;
    std::shared_ptr<const void> reverseOf;
  };
  // Held apart, so that a step that answers after the window went finds
  // nothing to take back.
  struct Stacks {
    std::vector<Filed> undo;
    std::vector<Filed> redo;
  };

  static std::optional<std::string> nameOf(const std::vector<Filed>& steps);
  // Runs the last step of the undo (or redo) stack and files its reverse
  // in the other.
  static void perform(const std::shared_ptr<Stacks>& stacks, bool undoing);

  std::shared_ptr<Stacks> stacks_ = std::make_shared<Stacks>();
};

}  // namespace tessaly::app
