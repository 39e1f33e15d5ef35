// The trash commands of a server window as plain flows: the names and
// titles they give, the questions before deleting for good and emptying,
// the operations that restore, forget and empty through the window's
// operations, and the restore-into folder picker's set-up and acceptance.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_operations.h"
#include "models/commands/window_operation.h"
#include "models/common/alert.h"

namespace tessaly::app {

using DisplayPath = std::function<std::string(const Bytes&)>;

// One item by its name, several by their count.
std::string trashItemsName(const std::vector<TrashItemRef>& refs, const DisplayPath& displayPath);

// Cancel first (Return, Escape), then the destructive button at
// TRASH_CONFIRM.
inline constexpr int TRASH_CONFIRM = 1;
AlertSpec deleteForGoodAlert(const std::vector<TrashItemRef>& refs, const DisplayPath& displayPath);
AlertSpec emptyTrashAlert(std::uint64_t trashBytes);

// The lots of the server trash a Put Back took the last items of.
using LotsEmptied = std::function<void(std::vector<std::string> lots)>;

// Back where they were (no folder) or into `folder`, a name in the way
// asked; the failure titled after `name`. Once done, `emptied` hears the
// lots of the items that the trash, read again, no longer holds.
WindowOperation restoreOperation(std::shared_ptr<ServerOperating> operations, std::vector<TrashItemRef> refs,
                                 std::optional<Bytes> folder, const std::string& name, LotsEmptied emptied = {});
// Titled after the items (their number when several); its failure after
// the first item's name, whatever failed.
WindowOperation forgetOperation(std::shared_ptr<ServerOperating> operations, std::vector<TrashItemRef> refs,
                                const DisplayPath& displayPath);
// Listed in the transfers panel, with its done text.
WindowOperation emptyTrashOperation(std::shared_ptr<ServerOperating> operations);

// What the picker that restores into a folder opens with.
struct RestoreIntoSetup {
  std::string title;
  std::string actionTitle;
  Bytes start;  // the items' own folder, revealed and selected
  Bytes root;   // the top of the picker's outline
  bool operator==(const RestoreIntoSetup&) const = default;
};
// What the setup reads of the session.
struct RestoreIntoServer {
  Bytes home;  // the home folder in the session's real form
  std::function<Bytes(const Bytes&)> realPath;
  DisplayPath displayPath;
};
// None for no item.
std::optional<RestoreIntoSetup> restoreIntoSetup(const std::vector<TrashItemRef>& refs,
                                                 const RestoreIntoServer& server);
// The refusal shown in the picker for a folder items may not go into (the
// trash or a folder in it); none when they may.
std::optional<std::string> restoreIntoRefusal(const Bytes& folder, const std::function<bool(const Bytes&)>& restoresInto);

}  // namespace tessaly::app
