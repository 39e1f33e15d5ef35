#include "models/trash_sync/trash_commands.h"

#include <algorithm>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

// The work of an operation whose outcome says nothing more than itself:
// `doneText` when it ended, `stoppedText` of its count when it stopped
// part-way.
template <class Call>
std::function<void(const std::shared_ptr<Task>&, Answered<WindowOperation::Done>)> outcomeWork(
    Call call, std::string doneText, std::function<std::string(std::int64_t)> stoppedText) {
  return [call = std::move(call), doneText = std::move(doneText), stoppedText = std::move(stoppedText)](
             const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
    call(stopping, [done, doneText, stoppedText](Expected<OperationOutcome> outcome) {
      if (!outcome) return done(tl::unexpected(outcome.error()));
      std::string text = outcome->stopped ? stoppedText(outcome->done) : doneText;
      done(WindowOperation::Done{std::move(*outcome), std::move(text)});
    });
  };
}

// The lots of `refs` that the trash, read again, no longer holds.
void tellEmptied(const std::shared_ptr<ServerOperating>& operations, const std::vector<TrashItemRef>& refs,
                 const LotsEmptied& emptied) {
  operations->loadTrash([refs, emptied](Expected<TrashSummary> trash) {
    if (!trash) return;
    std::vector<std::string> gone;
    for (const TrashItemRef& ref : refs) {
      const bool left = std::any_of(trash->lots.begin(), trash->lots.end(),
                                    [&ref](const TrashLotSummary& lot) { return lot.name == ref.lot; });
      if (!left && std::find(gone.begin(), gone.end(), ref.lot) == gone.end()) gone.push_back(ref.lot);
    }
    if (!gone.empty()) emptied(std::move(gone));
  });
}

AlertSpec confirmation(std::string message, std::string informative, std::string action) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = std::move(message);
  alert.informative = std::move(informative);
  // Cancel is the default button: Return never deletes.
  alert.buttons = {texts::commonCancel(), std::move(action)};
  alert.destructive = TRASH_CONFIRM;
  alert.escape = 0;
  return alert;
}

}  // namespace

std::string trashItemsName(const std::vector<TrashItemRef>& refs, const DisplayPath& displayPath) {
  if (refs.size() == 1) return texts::commonQuoted(lastPathComponent(displayPath(refs.front().path)));
  return texts::inspectorMany(std::int64_t(refs.size()));
}

AlertSpec deleteForGoodAlert(const std::vector<TrashItemRef>& refs, const DisplayPath& displayPath) {
  if (refs.size() == 1) {
    return confirmation(texts::deleteOneTitle(lastPathComponent(displayPath(refs.front().path))),
                        texts::deleteOneText(), texts::deleteDelete());
  }
  return confirmation(texts::deleteManyTitle(std::int64_t(refs.size())), texts::deleteManyText(),
                      texts::deleteDelete());
}

AlertSpec emptyTrashAlert(std::uint64_t trashBytes) {
  return confirmation(texts::trashEmptyTitle(), texts::trashEmptyText(formatBytes(trashBytes)),
                      texts::trashEmptyButton());
}

WindowOperation restoreOperation(std::shared_ptr<ServerOperating> operations, std::vector<TrashItemRef> refs,
                                 std::optional<Bytes> folder, const std::string& name, LotsEmptied emptied) {
  WindowOperation operation;
  operation.title = texts::serverOperationRestoring(name);
  operation.failureTitle = texts::trashRestoreFailed(name);
  operation.work = outcomeWork(
      [operations, refs = std::move(refs), folder = std::move(folder), emptied = std::move(emptied)](
          const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> done) {
        Answered<OperationOutcome> then = [operations, refs, emptied, done = std::move(done)](
                                              Expected<OperationOutcome> outcome) {
          if (outcome && emptied) tellEmptied(operations, refs, emptied);
          done(std::move(outcome));
        };
        if (folder) operations->restoreInto(refs, *folder, ConflictRule::ask, stopping, std::move(then));
        else operations->restore(refs, ConflictRule::ask, stopping, std::move(then));
      },
      {}, texts::serverOperationRestored);
  return operation;
}

WindowOperation forgetOperation(std::shared_ptr<ServerOperating> operations, std::vector<TrashItemRef> refs,
                                const DisplayPath& displayPath) {
  WindowOperation operation;
  operation.title = texts::serverOperationDeleting(trashItemsName(refs, displayPath));
  if (!refs.empty()) {
    operation.failureTitle = texts::deleteFailedTitle(texts::commonQuoted(lastPathComponent(displayPath(refs.front().path))));
  }
  operation.work = outcomeWork(
      [operations, refs = std::move(refs)](const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> done) {
        operations->forget(refs, stopping, std::move(done));
      },
      {}, texts::serverOperationDeleted);
  return operation;
}

WindowOperation emptyTrashOperation(std::shared_ptr<ServerOperating> operations) {
  WindowOperation operation;
  operation.title = texts::serverOperationEmptyingTrash();
  operation.listed = true;
  operation.failureTitle = texts::trashEmptyFailed();
  operation.work = outcomeWork(
      [operations](const std::shared_ptr<Task>& stopping, Answered<OperationOutcome> done) {
        operations->emptyTrash(stopping, std::move(done));
      },
      texts::serverOperationEmptiedTrash(), texts::serverOperationDeleted);
  return operation;
}

std::optional<RestoreIntoSetup> restoreIntoSetup(const std::vector<TrashItemRef>& refs,
                                                 const RestoreIntoServer& server) {
  if (refs.empty()) return std::nullopt;
  RestoreIntoSetup setup;
  // The folder the first item came from; the home for an item at the top.
  const std::optional<Bytes> from = parent_path(refs.front().path);
  setup.start = server.realPath(from ? *from : server.home);
  setup.title = refs.size() == 1 ? texts::trashRestoreIntoTitle(lastPathComponent(server.displayPath(refs.front().path)))
                                 : texts::trashRestoreIntoTitleMany(std::int64_t(refs.size()));
  setup.actionTitle = texts::trashRestore();
  // holds_home(a, b): b is a or lies inside it.
  setup.root = holds_home(server.home, setup.start) ? server.home : Bytes("/");
  return setup;
}

std::optional<std::string> restoreIntoRefusal(const Bytes& folder,
                                              const std::function<bool(const Bytes&)>& restoresInto) {
  if (restoresInto(folder)) return std::nullopt;
  return texts::trashRestoreIntoRefused();
}

}  // namespace tessaly::app
