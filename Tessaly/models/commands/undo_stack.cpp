#include "models/commands/undo_stack.h"

#include <functional>
#include <memory>
#include <utility>

namespace tessaly::app {
namespace {

// What a running step answers, kept for its reverse: the reverse may be
// asked for before the step has ended, and then waits.
struct Answer {
  bool known = false;
  std::optional<UndoStep> reverse;
  std::vector<std::function<void()>> waiting;

  void give(std::optional<UndoStep> step) {
    if (known) return;
    known = true;
    reverse = std::move(step);
    auto due = std::move(waiting);
    for (auto& then : due) then();
  }
  void whenKnown(std::function<void()> then) {
    if (known) return then();
    waiting.push_back(std::move(then));
  }
};

}  // namespace

void UndoStack::registerUndo(UndoStep step) {
  undo_.push_back(std::move(step));
  redo_.clear();
}

std::optional<std::string> UndoStack::nameOf(const std::vector<UndoStep>& steps) {
  if (steps.empty()) return std::nullopt;
  return steps.back().name;
}

void UndoStack::perform(std::vector<UndoStep>& from, std::vector<UndoStep>& to) {
  if (from.empty()) return;
  UndoStep step = std::move(from.back());
  from.pop_back();
  if (!step.redoable) {
    if (step.run) step.run([](std::optional<UndoStep>) {});
    return;
  }
  auto answer = std::make_shared<Answer>();
  UndoStep reverse{step.name, [answer](std::function<void(std::optional<UndoStep>)> done) {
                     answer->whenKnown([answer, done = std::move(done)] {
                       if (!answer->reverse) return done(std::nullopt);
                       answer->reverse->run(done);
                     });
                   }};
  to.push_back(std::move(reverse));
  if (step.run) step.run([answer](std::optional<UndoStep> next) { answer->give(std::move(next)); });
  else answer->give(std::nullopt);
}

}  // namespace tessaly::app
