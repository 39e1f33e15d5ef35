// The sheet in which the user chooses a folder of a server window's server:
// places on the left, an outline of the server's folders listed one folder
// at a time through the window's own browser as they are opened, the path
// of the folder chosen, a problem line, new folders made in place and a
// typed path to go to. It knows nothing of what the folder is for: its
// opener gives the texts, the start folder, the top of the tree, the places
// and what it needs of the window's session, awaits `accept` with the
// folder chosen and closes the sheet itself. Its window hands it the
// doorbells of its folder views before its own. The dialog only shows what
// this holds and passes on the user's gestures. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/bridge/live_operations.h"
#include "models/common/alert.h"
#include "models/folders/picker_tree.h"

namespace tessaly::app {

class GoToFolderModel;
class ServerSession;

// A place of the picker's list: what its row shows, where it goes, and its
// row's height in pixels (0: the list's own).
struct PickerPlace {
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> tip;
  Bytes path;
  int height = 0;
  bool operator==(const PickerPlace&) const = default;
};

struct PickerSection {
  std::string title;
  std::vector<PickerPlace> places;
};

// A row of the places list: a section's header, or a place.
struct PlaceRow {
  struct Header {
    std::string title;
    bool operator==(const Header&) const = default;
  };
  std::variant<Header, PickerPlace> value;
  bool operator==(const PlaceRow&) const = default;
};

// What the picker needs of its window's session, as plain inputs.
struct PickerServer {
  std::shared_ptr<FolderBrowsing> browser;
  std::shared_ptr<ServerOperating> operations;
  ProblemContext context;
  Bytes home;
  bool readOnly = false;
  // The path in the form the session's tree knows it.
  std::function<Bytes(BytesView path)> realPath;
  // A name built on `base` that the folder does not hold yet.
  std::function<std::string(BytesView folder, const std::string& base, bool isFolder)> suggestName;
  // What Tab makes of a typed path from the folder `current`.
  std::function<void(std::string text, Bytes current, std::function<void(std::vector<std::string>)> done)>
      completePath;

  static PickerServer of(const std::shared_ptr<ServerSession>& session);
};

enum class PickerShortcut { none, goToFolder, newFolder };

// What a key pressed in the picker runs: Ctrl+Shift+G the go-to sheet,
// Ctrl+Shift+N a new folder, exactly those modifiers, and nothing while a
// sheet of the picker is shown.
PickerShortcut pickerShortcut(int key, Qt::KeyboardModifiers modifiers, bool presenting);

// A typed path no server holds: a NUL in it, or longer than any path a
// server takes. It is never sent.
bool impossiblePath(std::string_view typed);

// The folders to open, nearest the top first, from `top` down to `path`
// (`path` the last, `top` not in it); empty when `path` is `top` or lies
// outside it.
std::vector<Bytes> pathsBelow(BytesView top, BytesView path);

// What the picker's dialog does for it.
class FolderPickerView {
 public:
  virtual ~FolderPickerView() = default;
  // The outline opens the node's row.
  virtual void expandNode(const PickerNode& node) = 0;
  virtual void collapseNode(const PickerNode& node) = 0;
  // Its row alone is selected and scrolled into view.
  virtual void selectNode(const PickerNode& node) = 0;
  virtual void focusOutline() = 0;
  // The path line, the problem line and the buttons show what the picker
  // holds now.
  virtual void refresh() = 0;
  virtual bool presenting() const = 0;
  virtual void presentGoTo(std::shared_ptr<GoToFolderModel> sheet) = 0;
  // Closes every sheet shown over the picker.
  virtual void dismissPresented() = 0;
  virtual void askAlert(const AlertSpec& alert, std::function<void(const AlertOutcome&)> answer) = 0;
};

class FolderPickerController : public std::enable_shared_from_this<FolderPickerController> {
 public:
  // Awaited with the folder chosen: none, it was taken (the opener closes
  // the sheet); a text, why not.
  using Accept = std::function<void(Bytes folder, std::function<void(std::optional<std::string>)> done)>;

  FolderPickerController(std::string titleText, std::string actionTitle, Bytes start, Bytes root,
                         PickerServer server, const std::vector<PickerSection>& sections);

  Accept accept;
  std::function<void()> cancel;

  // The dialog showing it, none once gone.
  void setView(FolderPickerView* view) { view_ = view; }

  const std::string& titleText() const { return titleText_; }
  const std::string& actionTitle() const { return actionTitle_; }
  const std::vector<PlaceRow>& placeRows() const { return placeRows_; }
  PickerTreeModel& tree() { return tree_; }
  const PickerNode& root() const { return *tree_.root(); }
  const PickerNode* selected() const { return selected_.get(); }
  const std::string& pathText() const { return pathText_; }
  // The problem line's text; none while it is hidden.
  const std::optional<std::string>& problem() const { return problem_; }
  bool acceptEnabled() const { return !accepting_; }
  bool newFolderEnabled() const { return !server_.readOnly; }
  const std::optional<Bytes>& revealing() const { return revealing_; }
  // The listings held, each a core folder view.
  std::size_t listingsHeld() const { return views_.size(); }
  const PickerServer& server() const { return server_; }

  // A doorbell of one of the window's folder views; those of views the
  // picker does not hold change nothing. All that ring before the flush
  // runs are read in one pass.
  void listingRang(std::uint64_t view);

  // The sheet is on screen: the root opens, the start folder is revealed
  // level by level as the listings arrive, the outline takes the keyboard.
  void appeared();
  // The user's gestures in the outline.
  void nodeExpanded(PickerNode& node);
  void nodeCollapsed(PickerNode& node);
  void selectionChanged(PickerNode* node);
  // Opens or closes the folder; never accepts.
  void doubleClicked(PickerNode& node);
  // Return, or the action button.
  void acceptSelected();
  void cancelClicked();
  // A click on a row of the places list: a place re-roots the outline there.
  void placeChosen(std::size_t row);
  void goToFolder();
  void newFolder();
  // True when the key was the picker's (also when it then does nothing).
  bool keyPressed(int key, Qt::KeyboardModifiers modifiers);

  // Shows `path`: re-rooted at the top of the server first when it lies
  // outside the root.
  void revealFolder(Bytes path);

 private:
  std::shared_ptr<PickerNode> makeNode(Bytes path, std::string title) const;
  std::string titleForPath(BytesView path) const;
  void expand(PickerNode& node);
  void openListing(PickerNode& node);
  void applyListing(PickerNode& node);
  void flushListings();
  void continueReveal();
  void selectNode(PickerNode& node);
  bool hasRow(const PickerNode& node) const;
  void setRootFolder(Bytes path);
  void makeFolder(std::shared_ptr<PickerNode> parent, std::string name);
  void showProblem(std::optional<std::string> text);
  void refresh();

  const std::string titleText_;
  const std::string actionTitle_;
  const PickerServer server_;
  std::vector<PlaceRow> placeRows_;
  PickerTreeModel tree_;
  std::optional<Bytes> revealing_;
  bool isRevealing_ = false;
  std::map<std::uint64_t, std::shared_ptr<PickerNode>> views_;
  std::set<std::uint64_t> rang_;
  bool flushScheduled_ = false;
  std::shared_ptr<PickerNode> selected_;
  std::string pathText_;
  std::optional<std::string> problem_;
  bool accepting_ = false;
  bool shown_ = false;
  FolderPickerView* view_ = nullptr;
};

}  // namespace tessaly::app
