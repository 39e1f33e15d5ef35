// The server window's commands of its server trash: the items put back
// where they were or into a folder chosen in the picker, deleted for good,
// and the trash emptied, each as an operation of the window after its
// question; and, while the trash is shown, Delete and Delete Now acting on
// the trash's own items. The view itself, shown in place of the folder
// outline, is the window's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/common/commands.h"
#include "models/folders/folder_picker.h"
#include "models/trash_sync/trash_view_model.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class TrashFamily {
 public:
  // What the trash alone needs of its window.
  struct Window {
    std::function<bool()> trashShown;
    // The places the folder picker offers, as the sidebar has them.
    std::function<std::vector<PickerSection>()> places;
    // The picker shown for a restore into a folder.
    std::function<void(const std::shared_ptr<FolderPickerController>&)> pickerShown;
  };

  TrashFamily(WindowContext& window, TrashViewModel& model, Window own)
      : window_(window), model_(model), own_(std::move(own)) {}

  // None for a command that is not the trash's now.
  std::optional<CommandState> validate(Command command) const;
  // False for a command that is not the trash's now.
  bool perform(Command command);

  // Back where they were without a folder, else into it.
  void restore(std::vector<TrashItemRef> refs, std::optional<Bytes> folder);
  void confirmDeleteForGood(std::vector<TrashItemRef> refs);
  void confirmEmpty();
  // The folder picker that restores the items into the folder chosen.
  void chooseRestoreFolder(std::vector<TrashItemRef> refs);

 private:
  WindowContext& window_;
  TrashViewModel& model_;
  Window own_;
};

}  // namespace tessaly::app
