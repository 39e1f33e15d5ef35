// The context menu of a sidebar row, chosen by the row's kind and never by
// the selection: the trash empties, a bookmark goes, a synchronisation
// point synchronises either way, is edited or removed, an edited file sends
// a file saved under another name, restores one of its versions, stops or
// sends again. Each item carries the value its action needs (a path, a
// point's id, an edit's number, a choice), so that the action reads nothing
// else; a value of another type does nothing. Plain values over QtCore;
// the widget turns them into a menu.
#pragma once

#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/operation_records.h"
#include "models/bridge/sync_records.h"
#include "models/server/server_sidebar.h"

namespace tessaly::app {

// A file the editor saved beside the edited copy, to be sent in its place.
struct SavedAsChoice {
  std::uint64_t edit = 0;
  std::string name;
  bool operator==(const SavedAsChoice&) const = default;
};

// One of an edit's kept versions, to be put back in the copy's place.
struct VersionChoice {
  std::uint64_t edit = 0;
  std::uint32_t number = 0;
  bool operator==(const VersionChoice&) const = default;
};

}  // namespace tessaly::app

Q_DECLARE_METATYPE(tessaly::app::SavedAsChoice)
Q_DECLARE_METATYPE(tessaly::app::VersionChoice)

namespace tessaly::app {

enum class PlaceAction {
  emptyTrash,
  removeBookmark,
  synchronizePoint,
  fetchPoint,
  editPoint,
  removePoint,
  stopEditing,
  resend,
  sendSavedAs,
  restoreVersion,
};

// The values items carry: a bookmark's path as its bytes, a point's id as
// text, an edit's number, or a choice.
QVariant pathValue(const Bytes& path);
QVariant pointValue(const std::string& id);
QVariant editValue(std::uint64_t number);

// One line of the menu: a separator, an action with its value, or a title
// holding a submenu (no action of its own).
struct PlaceMenuItem {
  bool separator = false;
  std::string title;
  // The title as the menu item's text: its mnemonic marked, ampersands of
  // names doubled.
  std::string menuText;
  std::optional<PlaceAction> action;
  QVariant value;
  bool enabled = true;
  std::vector<PlaceMenuItem> submenu;
};

// The menu of a row of that kind; nothing for a header, an invitation row,
// the home, the root or a domain. The trash's item is enabled as the
// window's validation of Empty Trash says.
std::vector<PlaceMenuItem> placeMenuItems(const SidebarItem::Kind& kind, bool emptyTrashEnabled);
// The items of an edited file: each file saved under another name, the
// versions in a submenu in the edit's order, a separator when either came,
// Stop Editing, and Send Again after a failed send.
std::vector<PlaceMenuItem> editMenuItems(const EditSummary& edit);
// A version's line: by its origin, with its date in the relative form and
// its size.
std::string versionTitle(const EditSummary::Version& version);

// What the menu's actions ask of the window; each does nothing without a
// window, a session or an open edit of that number.
class PlaceActions {
 public:
  virtual ~PlaceActions() = default;
  virtual void emptyTrash() = 0;
  virtual void removeBookmark(const Bytes& path) = 0;
  virtual void synchronizePoint(const std::string& id, SyncWay way) = 0;
  virtual void editSyncPoint(const std::string& id) = 0;
  virtual void confirmRemoveSyncPoint(const std::string& id) = 0;
  virtual void stopEditing(std::uint64_t edit) = 0;
  virtual void resendEdit(std::uint64_t edit) = 0;
  virtual void sendSavedAs(std::uint64_t edit, const std::string& name) = 0;
  virtual void restoreVersion(std::uint64_t edit, std::uint32_t number) = 0;
};

// Carries the action out with the item's value; false, doing nothing, when
// the value is not of the type the action takes.
bool performPlaceAction(PlaceAction action, const QVariant& value, PlaceActions& window);

}  // namespace tessaly::app
