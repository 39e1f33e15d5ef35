// New folders and text files under a free name, and names typed in place,
// as plain flows over what their server window gives them: the item made
// in the folder the rows designate and revealed with its name open for
// editing; a typed name checked, warned about once (the items that count
// on the account, a changed extension) and renamed; the undo steps that
// remove a new item while it is still empty and rename back and forth.
// Main thread only; a window gone meanwhile hears nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/browse.h"
#include "models/bridge/listing_records.h"
#include "models/bridge/live_operations.h"
#include "models/commands/undo_step.h"

namespace tessaly::app {

class FolderNode;

// The row whose name was typed, and where it stands in the outline so
// that its field can open again.
struct NamedRow {
  Bytes path;
  std::string display;
  FolderRowKind kind = FolderRowKind::file;
  std::weak_ptr<FolderNode> node;
  std::uint64_t id = 0;
};

// The rename last answered with warnings instead of being carried out:
// the same text typed again for the same item goes through.
struct WarnedRename {
  Bytes path;
  std::string typed;
  bool operator==(const WarnedRename&) const = default;
};

struct NamingState {
  std::optional<WarnedRename> warned;
  // The text file just made, opened in its editor once first renamed.
  std::optional<Bytes> openAfterRename;
};

// What the flows need of their server window.
class NamingWindow {
 public:
  virtual ~NamingWindow() = default;
  // Null while the window has no session or once it closed.
  virtual std::shared_ptr<ServerOperating> operations() = 0;
  virtual ProblemContext namingContext() const = 0;
  virtual NamingState& namingState() = 0;
  // The core's free name for a new item of `folder`.
  virtual std::string suggestName(const Bytes& folder, const std::string& base, bool isFolder) = 0;
  // The listing changes the core announced, shown in the outline now.
  virtual void flushPendingViews() = 0;
  // Selects the new item once a listing shows it (within a few seconds)
  // and opens its name for editing.
  virtual void revealNewItem(const Bytes& path) = 0;
  virtual void registerUndo(UndoStep step) = 0;
  virtual void showProblem(std::string title, ServerProblem problem, std::string text) = 0;
  // After the current event: the row's field open again with `typed`, all
  // of it selected, and `message` under it.
  virtual void showRenameMessage(std::string message, const NamedRow& row, std::string typed) = 0;
  // The alert of a failed rename; the field opens again with `typed` once
  // it is dismissed.
  virtual void showRenameFailure(std::string title, ServerProblem problem, const NamedRow& row, std::string typed) = 0;
  // Opens the file at `path`, which a rename just made, as Open opens a
  // file: by that path, since the rows may still show the file under the
  // name it had.
  virtual void openRenamed(const Bytes& path) = 0;
};

// The line that tells an extension's change.
std::string extensionChangeText(const ExtensionChange& change);
// The warnings of renaming the row to `typed`, each a line, the last one
// saying how to go on; empty when there is nothing to warn of.
std::vector<std::string> renameWarnings(const std::vector<SensitiveSummary>& sensitive, const NamedRow& row,
                                        const std::string& typed);

// Makes a folder (or an empty text file) under the core's free name for
// `base` in `folder`; none: nothing happens.
void createItem(std::weak_ptr<NamingWindow> window, std::optional<Bytes> folder, const std::string& base,
                bool textFile);
// A name typed in place for `row`, different from the one it began with.
void commitRename(std::weak_ptr<NamingWindow> window, const NamedRow& row, const std::string& typed);

// Removes the new item at `path` for good while it is still empty; it has
// no reverse.
UndoStep creationUndo(std::weak_ptr<NamingWindow> window, Bytes path, std::string name);
// Renames `path` to the name whose bytes are `name`; its reverse renames
// back to the bytes of the name it had.
UndoStep renameStep(std::weak_ptr<NamingWindow> window, Bytes path, Bytes name);

}  // namespace tessaly::app
