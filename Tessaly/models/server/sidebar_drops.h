// Drag and drop of the sidebar: a bookmark dragged carries its index in
// the connection's list; dropped between bookmarks of the same sidebar it
// moves there, and server items of this connection dropped there become
// bookmarks in their order. Whatever a server folder takes (local files,
// server items, trash items) may be dropped onto a home, root, bookmark,
// domain or synchronisation point, which stands for its folder: the folder
// views' rule decides what happens. Nothing lands on the trash or an edited
// file, nor anywhere while the session is not ready. Plain values over
// QtCore; main thread.
#pragma once

#include <QMimeData>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/drop_decision.h"
#include "models/server/server_sidebar.h"

namespace tessaly::app {

// The bookmark drag's type: the dragged bookmark's index, in decimal.
inline constexpr const char* BOOKMARK_TYPE = "com.marlowen.tessaly.bookmark";
// Which sidebar the bookmark was dragged from: an index only means
// something in the list it was read from.
inline constexpr const char* BOOKMARK_ORIGIN_TYPE = "com.marlowen.tessaly.bookmark-origin";
// Every type the sidebar takes: file addresses, server items, trash items
// and bookmarks.
bool sidebarTakesTypes(const QMimeData& data);

// The drag of the bookmark at `index` of the sidebar named `origin`.
std::unique_ptr<QMimeData> bookmarkDragData(std::size_t index, const std::string& origin);
// A decimal number: an optional sign, then digits only, no overflow.
std::optional<std::int64_t> readDecimal(const QByteArray& text);
// The dragged bookmark's index, when the drag carries one that reads.
std::optional<std::int64_t> draggedBookmark(const QMimeData& data);

// Where a drop is proposed, as the sidebar's outline sees it: onto a row
// (child index −1), or between the rows of `item` before its child at
// `childIndex` (`item` none for the top level, between sections).
struct SidebarProposal {
  const SidebarItem* item = nullptr;
  int childIndex = -1;
  bool operator==(const SidebarProposal&) const = default;
};
// The part of a row the pointer is over.
enum class RowZone { above, on, below };
// The proposal for the pointer over `under` (none: below every row): above
// or below a place is between its section's rows, on it onto the place; a
// section's header takes the drop before its first row; an invitation row
// takes it itself.
SidebarProposal proposalAt(const SidebarItem* under, RowZone zone);

// The window as a drop on its sidebar finds it.
struct SidebarDropWindow {
  bool hasSession = false;
  bool ready = false;
  std::string connection;
  // This sidebar's name on bookmark drags.
  std::string origin;
  std::vector<Bytes> bookmarks;  // the paths, in their order
  // The user holds the copy key (Ctrl) over the drop.
  bool copyHeld = false;
  // The folder views' answer for a drop into that folder.
  std::function<DropOperation(const QMimeData& data, bool copyHeld, const Bytes& folder)> intoFolder;
};

// What a drop does.
struct SidebarDrop {
  enum class Kind { none, moveBookmark, addBookmarks, intoFolder };
  Kind kind = Kind::none;
  // Where it lands once retargeted: the bookmarks section between rows, or
  // the place dropped on.
  SidebarProposal target;
  DropOperation operation = DropOperation::none;  // into a folder
  Bytes folder;
};
// The drag operation the drop shows: a bookmark moves, new bookmarks link,
// a drop into a folder shows what the folder views show.
enum class SidebarDragAction { none, copy, move, link };
SidebarDragAction dragActionOf(const SidebarDrop& drop);

SidebarDrop validateSidebarDrop(const SidebarDropWindow& window, const QMimeData& data, SidebarProposal proposal);
// Between a place's rows first, else onto it: a file dropped near a
// bookmark's edge still goes into its folder.
SidebarDrop validateSidebarDropAt(const SidebarDropWindow& window, const QMimeData& data, const SidebarItem* under,
                                  RowZone zone);

// What a drop carries out, through the window.
class SidebarDropActions {
 public:
  virtual ~SidebarDropActions() = default;
  virtual void moveBookmark(std::size_t from, std::size_t to) = 0;
  virtual void addBookmark(const Bytes& path, std::size_t index) = 0;
  virtual bool dropIntoFolder(const QMimeData& data, bool copyHeld, const Bytes& folder) = 0;
};
// Carries out `drop` (as validated for this data just now); whether it was
// taken. Server items dropped between bookmarks come at the drop position
// in their order, each one already a bookmark left where it is.
bool acceptSidebarDrop(const SidebarDropWindow& window, const QMimeData& data, const SidebarDrop& drop,
                       SidebarDropActions& actions);

}  // namespace tessaly::app
