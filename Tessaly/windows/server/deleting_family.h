// The server window's deleting and emptying: Move to Trash (the Delete
// key), Delete Now and Empty Folder on the rows or the folder they act on,
// each asking first when the core's plan says so (Delete Now and Empty
// Folder always), with the summary of what goes counted on the server while
// the question shows when the session does not know it; and the deletion
// for good of what could not go to the trash. The operations run in the
// window's frame of long commands; the trash view's own Delete and Delete
// Now are the trash's.
#pragma once

#include <functional>
#include <vector>

#include "models/commands/delete_commands.h"
#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class AlertDialog;

class DeletingFamily {
 public:
  explicit DeletingFamily(WindowContext& window) : window_(window) {}

  // Move to Trash, Delete Now and Empty Folder; false for another command.
  bool perform(Command command);
  // Asks, then deletes for good, what could not go to the server trash.
  void deleteNotTrashed(std::vector<Bytes> paths);
  // A question of these commands as the window's sheet; the dialog shown.
  AlertDialog* ask(const AlertSpec& alert, std::function<void(int)> answer);

 private:
  DeleteHooks hooks();
  void moveToTrash();
  void deleteNow();
  void emptyFolder();
  void confirm(const DeleteTargets& targets, const DeletePlanSummary& plan, bool forGood);

  WindowContext& window_;
};

}  // namespace tessaly::app
