// The server window's view commands: the sort by a column, folders first,
// the path bar shown or hidden, and the folder the selection designates
// listed again (or the trash read again). The search started from the
// field is the toolbar's.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class FolderContent;

class ViewFamily {
 public:
  // What the view commands alone need of their window.
  struct Window {
    // The outline whose rows follow the browser's order and its path bar.
    std::function<FolderContent*()> content;
    std::function<bool()> trashShown;
    std::function<void()> showTrash;
    // The folder the rows chosen designate, by the outline's own rule.
    std::function<std::optional<Bytes>()> chosenFolder;
    // The window's controls validated again.
    std::function<void()> controlsChanged;
  };

  ViewFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // The path bar, Refresh and Folders First; false for another command.
  bool perform(Command command);
  // Sorts by the column of that identifier; another identifier does nothing.
  void sortByColumn(const std::string& identifier);
  void togglePathBar();
  // The trash read again when it is shown, else the designated folder.
  void refreshDesignated();

 private:
  void toggleFoldersFirst();

  WindowContext& window_;
  Window own_;
};

}  // namespace tessaly::app
