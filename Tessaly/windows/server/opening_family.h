// The server window's going anywhere on the server and opening what is
// there: back, forward, up, home, the root and a row's enclosing folder;
// Open and Open With, a double click, and the archive commands. The flows
// are plain models (models/commands/navigation_commands.h,
// opening_commands.h); the folder shown and its history are the window's,
// which the navigation reaches through its own port.
#pragma once

#include <QModelIndex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/commands/navigation_commands.h"
#include "models/commands/opening_commands.h"
#include "models/common/commands.h"
#include "models/folders/folder_node.h"
#include "models/folders/folder_shown.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class FolderContent;

class OpeningFamily : public OpeningWindow, public std::enable_shared_from_this<OpeningFamily> {
 public:
  // What opening alone needs of its window.
  struct Window {
    // The window's folder shown and its history, as the navigation sees them.
    NavigationWindow& navigation;
    // The outline whose folders open in place.
    std::function<FolderContent*()> content;
    // What a command of the rows acts on: the chosen rows, from the top.
    std::function<HeldItems()> actionItems;
    // The window tries to show and select that path once it is listed.
    std::function<void(PendingReveal)> reveal;
    std::function<bool()> searchShown;
    std::function<bool()> serverHasZip;
    std::function<void()> togglePreview;
    // Goes to a folder of the server, entered in the history.
    std::function<void(const Bytes& path)> goTo;
  };

  OpeningFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // The navigation, Open, Quick Look and the archive commands; false for
  // another command.
  bool perform(Command command);
  // The rows the command applies to opened; `doubleClick`: archives unpack.
  void openRows(bool doubleClick);
  // The first row opened with that application (a desktop-file id).
  void openWith(const std::string& application);
  // A double click on a row: the rule decides first, so that a read-only
  // window edits and unpacks nothing.
  void doubleClicked(const QModelIndex& row);
  // The file at `path` opened for editing, as Open opens a file row.
  void openFileAt(const Bytes& path);
  // The mouse's back and forward buttons walk the folders' history.
  bool walkHistory(Qt::MouseButton button);

  std::shared_ptr<ServerOperating> operations() override { return window_.openOperations(); }
  EditorStart openWorkingCopy(const QUrl& file, const std::optional<std::string>& application) override;
  void endEdit(const QUrl& file) override;
  void askAlert(AlertSpec alert, std::function<void(int)> answer) override;
  void showProblem(std::string title, ServerProblem problem, std::string text) override {
    window_.showProblem(std::move(title), std::move(problem), std::move(text));
  }
  void tell(const std::string& text) override { window_.showToast(text); }
  void runOperation(WindowOperation operation) override { window_.runOperation(std::move(operation)); }
  void flushPendingViews() override { window_.flushPendingViews(); }
  void revealMade(const Bytes& path) override;
  bool serverHasZip() const override { return own_.serverHasZip(); }

 private:
  std::vector<OpenedRow> openedRows() const;
  // A command its validation refuses: a beep.
  bool refused(Command command);

  WindowContext& window_;
  Window own_;
};

}  // namespace tessaly::app
