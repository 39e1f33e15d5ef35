#include "models/commands/undo_stack.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "api/records.h"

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
  stacks_->undo.push_back({std::move(step), nullptr});
  stacks_->redo.clear();
}

void UndoStack::forgetModesWithin(std::string_view folder) {
  auto under = [folder](const Filed& filed) {
    const auto& paths = filed.step.modesOf;
    return std::any_of(paths.begin(), paths.end(),
                       [folder](const std::string& path) { return holds_home(folder, path); });
  };
  std::erase_if(stacks_->undo, under);
  std::erase_if(stacks_->redo, under);
}

void UndoStack::forgetLots(const std::vector<std::string>& lots) {
  auto putsBack = [&lots](const Filed& filed) {
    return std::any_of(filed.step.lots.begin(), filed.step.lots.end(), [&lots](const std::string& lot) {
      return std::find(lots.begin(), lots.end(), lot) != lots.end();
    });
  };
  std::erase_if(stacks_->undo, putsBack);
  std::erase_if(stacks_->redo, putsBack);
}

std::optional<std::string> UndoStack::nameOf(const std::vector<Filed>& steps) {
  if (steps.empty()) return std::nullopt;
  return steps.back().step.name;
}

void UndoStack::perform(const std::shared_ptr<Stacks>& stacks, bool undoing) {
  std::vector<Filed>& from = undoing ? stacks->undo : stacks->redo;
  if (from.empty()) return;
  UndoStep step = std::move(from.back().step);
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
  reverse.modesOf = step.modesOf;
  (undoing ? stacks->redo : stacks->undo).push_back({std::move(reverse), answer});
  std::weak_ptr<Stacks> weak = stacks;
  auto answered = [answer, weak, undoing](std::optional<UndoStep> next) {
    const bool nothing = !next;
    const std::vector<std::string> lots = next ? next->lots : std::vector<std::string>{};
    answer->give(std::move(next));
    const std::shared_ptr<Stacks> held = weak.lock();
    if (!held) return;
    std::vector<Filed>& to = undoing ? held->redo : held->undo;
    if (nothing) {
      // Nothing reverses a step that did nothing: its reverse, when it is
      // still filed, is not offered.
      std::erase_if(to, [&](const Filed& filed) { return filed.reverseOf == answer; });
      return;
    }
    // The reverse filed in its place puts back what it names, now known.
    for (Filed& filed : to) {
      if (filed.reverseOf == answer) filed.step.lots = lots;
    }
  };
  if (step.run) step.run(std::move(answered));
  else answered(std::nullopt);
}

}  // namespace tessaly::app
