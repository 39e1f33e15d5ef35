// The server window's new folders and text files, and its side of names
// typed in place: the free name the core suggests, the new item revealed
// with its name open for editing, the field opened again with the typed
// text and the warning or refusal shown under it in a small bubble, and the
// alert of a failed rename. The flows themselves are plain
// (models/commands/naming_commands.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/commands/naming_commands.h"
#include "models/common/commands.h"
#include "models/folders/folder_shown.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class FolderContent;
struct RowItem;

class NamingFamily : public NamingWindow, public std::enable_shared_from_this<NamingFamily> {
 public:
  // What naming alone needs of its window.
  struct Window {
    // The outline whose rows' names are edited in place.
    std::function<FolderContent*()> content;
    // The folder a new item goes into, by the outline's own rule.
    std::function<std::optional<Bytes>()> chosenFolder;
    // The window tries to show and select that path once it is listed.
    std::function<void(PendingReveal)> reveal;
    // The alert of a failed command, and what follows its dismissal.
    std::function<void(std::string title, ServerProblem problem, std::function<void()> then)> showProblemThen;
    // Opens the file at that path as Open opens a file.
    std::function<void(const Bytes& path)> openFile;
  };

  NamingFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // New Folder and New Text File; false for another command.
  bool perform(Command command);
  // A name typed in place goes to the server; a failure is shown.
  void commitRename(const RowItem& item, std::string name);
  // The warning shown under a name being edited; null when none shows.
  QWidget* nameBubble() const { return nameBubble_; }

  std::shared_ptr<ServerOperating> operations() override { return window_.openOperations(); }
  ProblemContext namingContext() const override;
  NamingState& namingState() override { return naming_; }
  std::string suggestName(const Bytes& folder, const std::string& base, bool isFolder) override;
  void flushPendingViews() override { window_.flushPendingViews(); }
  void revealNewItem(const Bytes& path) override;
  void registerUndo(UndoStep step) override { window_.registerUndo(std::move(step)); }
  void showProblem(std::string title, ServerProblem problem, std::string text) override {
    window_.showProblem(std::move(title), std::move(problem), std::move(text));
  }
  void showRenameMessage(std::string message, const NamedRow& row, std::string typed) override;
  void showRenameFailure(std::string title, ServerProblem problem, const NamedRow& row, std::string typed) override;
  void openRenamed(const Bytes& path) override;

 private:
  // The row's name field open again showing `typed`, all of it selected;
  // its item, none when the row is no longer in the outline.
  RowItem* beginRenameWithName(const NamedRow& row, const std::string& typed);
  void showNameBubble(const std::string& message, const RowItem& item);
  void closeNameBubble();

  WindowContext& window_;
  Window own_;
  NamingState naming_;
  QPointer<QWidget> nameBubble_;
};

}  // namespace tessaly::app
