/*
 * Builds the menu lines for a sidebar row and later carries out the chosen one. The value stored
 * in a line when the menu is built is what performPlaceAction reads back, so the type written by
 * pathValue, pointValue, editValue or a choice must match the type its action asks for. A mismatch
 * makes the action return false without calling the window.
 */
#include "models/server/place_menus.h"

#include <QByteArray>
#include <QString>
#include <chrono>

#include "models/bridge/texts.h"
#include "models/common/mnemonics.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

PlaceMenuItem item(std::string title, std::string menuText, PlaceAction action, QVariant value) {
  PlaceMenuItem line;
  line.title = std::move(title);
  line.menuText = std::move(menuText);
  line.action = action;
  line.value = std::move(value);
  return line;
}

PlaceMenuItem separator() {
  PlaceMenuItem line;
  line.separator = true;
  return line;
}

// The value exactly as the action takes it: no conversion, so that a path
// never passes for a point's id nor a text for an edit's number.
template <class T>
const T* valueOf(const QVariant& value) {
  // An empty QVariant has no matching type either, so it gives null. The pointer returned points
  // into the variant's own storage and holds while that variant lives unchanged.
  if (value.metaType() != QMetaType::fromType<T>()) return nullptr;
  return static_cast<const T*>(value.constData());
}

}  // namespace

// The length is passed explicitly, so a zero byte does not cut the path short, and the bytes are
// copied without being read as text.
QVariant pathValue(const Bytes& path) { return QVariant(QByteArray(path.data(), qsizetype(path.size()))); }

QVariant pointValue(const std::string& id) { return QVariant(QString::fromStdString(id)); }

// quint64 is named outright because std::uint64_t can be a different C++ type of the same width,
// such as unsigned long on 64-bit Linux. Qt would then record another metatype, and the exact
// match in valueOf would fail.
QVariant editValue(std::uint64_t number) { return QVariant::fromValue<quint64>(number); }

std::string versionTitle(const EditSummary::Version& version) {
  // The version's time is counted in seconds since the system clock's epoch.
  const std::string date = relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(version.at)));
  const std::string size = formatBytes(version.size);
  switch (version.origin) {
    case EditSummary::Version::Origin::opened: return texts::editVersionOpened(date, size);
    case EditSummary::Version::Origin::sent: return texts::editVersionSent(date, size);
    case EditSummary::Version::Origin::server: return texts::editVersionServer(date, size);
  }
  return {};
}

std::vector<PlaceMenuItem> editMenuItems(const EditSummary& edit) {
  std::vector<PlaceMenuItem> items;
  for (const std::string& name : edit.savedAs) {
    // The choice carries the edit's id along with the name, so the action needs no other source to
    // know which edit is meant.
    items.push_back(item(texts::serverMenuSendSavedAs(name), texts::menu::serverMenuSendSavedAs(name), PlaceAction::sendSavedAs,
                         QVariant::fromValue(SavedAsChoice{edit.id, name})));
  }
  if (!edit.versions.empty()) {
    // This line gets a submenu and no action; the restoring is done by the lines inside it.
    PlaceMenuItem versions;
    versions.title = texts::serverMenuRestoreVersion();
    versions.menuText = texts::menu::serverMenuRestoreVersion();
    for (const EditSummary::Version& version : edit.versions) {
      // The title is put together here from a date and a size, so its menu text is escaped by
      // hand, where the other lines take theirs from texts::menu.
      versions.submenu.push_back(item(versionTitle(version), menuEscaped(versionTitle(version)), PlaceAction::restoreVersion,
                                      QVariant::fromValue(VersionChoice{edit.id, version.number})));
    }
    items.push_back(std::move(versions));
  }
  // Added just when something stands above it. An edit with no saved names and no versions starts
  // directly with Stop Editing.
  if (!items.empty()) items.push_back(separator());
  items.push_back(item(texts::serverMenuStopEditing(), texts::menu::serverMenuStopEditing(), PlaceAction::stopEditing,
                       editValue(edit.id)));
  if (std::holds_alternative<EditSummary::State::Failed>(edit.state.value)) {
    items.push_back(item(texts::editSendFailedResend(), texts::menu::editSendFailedResend(), PlaceAction::resend,
                         editValue(edit.id)));
  }
  return items;
}

// Kinds without a branch here fall through to an empty list, which means no menu lines for that
// row.
std::vector<PlaceMenuItem> placeMenuItems(const SidebarItem::Kind& kind, bool emptyTrashEnabled) {
  std::vector<PlaceMenuItem> items;
  if (std::holds_alternative<SidebarItem::Trash>(kind)) {
    // The value stays empty because performPlaceAction does not look at it for this action.
    items.push_back(item(texts::serverMenuEmptyTrash(), texts::menu::serverMenuEmptyTrash(), PlaceAction::emptyTrash, {}));
    items.back().enabled = emptyTrashEnabled;
  } else if (auto mark = std::get_if<SidebarItem::Bookmark>(&kind)) {
    items.push_back(item(texts::serverMenuRemoveBookmark(), texts::menu::serverMenuRemoveBookmark(),
                         PlaceAction::removeBookmark, pathValue(mark->bookmark.path)));
  } else if (auto sync = std::get_if<SidebarItem::Sync>(&kind)) {
    // One variant serves the four actions below, which all read a point's id as a QString.
    const QVariant id = pointValue(sync->point.id);
    items.push_back(separator());
    items.push_back(item(texts::syncSynchronize(), texts::menu::syncSynchronize(), PlaceAction::synchronizePoint, id));
    items.push_back(item(texts::syncFetch(), texts::menu::syncFetch(), PlaceAction::fetchPoint, id));
    items.push_back(item(texts::syncEdit(), texts::menu::syncEdit(), PlaceAction::editPoint, id));
    items.push_back(item(texts::syncRemove(), texts::menu::syncRemove(), PlaceAction::removePoint, id));
  } else if (auto edit = std::get_if<SidebarItem::Edit>(&kind)) {
    items = editMenuItems(edit->edit);
  }
  return items;
}

bool performPlaceAction(PlaceAction action, const QVariant& value, PlaceActions& window) {
  // Both helpers unpack the value first and call then just when its type matched, so their result
  // tells whether the window was asked.
  auto point = [&](auto then) {
    const QString* id = valueOf<QString>(value);
    if (!id) return false;
    then(id->toStdString());
    return true;
  };
  auto edit = [&](auto then) {
    const quint64* number = valueOf<quint64>(value);
    if (!number) return false;
    then(std::uint64_t(*number));
    return true;
  };
  switch (action) {
    case PlaceAction::emptyTrash: window.emptyTrash(); return true;
    case PlaceAction::removeBookmark: {
      const QByteArray* path = valueOf<QByteArray>(value);
      if (!path) return false;
      // Gives back the same bytes that pathValue stored.
      window.removeBookmark(path->toStdString());
      return true;
    }
    case PlaceAction::synchronizePoint:
      // Synchronise and fetch share one window method and differ in the direction alone.
      return point([&](const std::string& id) { window.synchronizePoint(id, SyncWay::toServer); });
    case PlaceAction::fetchPoint:
      return point([&](const std::string& id) { window.synchronizePoint(id, SyncWay::fromServer); });
    case PlaceAction::editPoint: return point([&](const std::string& id) { window.editSyncPoint(id); });
    case PlaceAction::removePoint: return point([&](const std::string& id) { window.confirmRemoveSyncPoint(id); });
    case PlaceAction::stopEditing: return edit([&](std::uint64_t number) { window.stopEditing(number); });
    case PlaceAction::resend: return edit([&](std::uint64_t number) { window.resendEdit(number); });
    case PlaceAction::sendSavedAs: {
      const SavedAsChoice* choice = valueOf<SavedAsChoice>(value);
      if (!choice) return false;
      window.sendSavedAs(choice->edit, choice->name);
      return true;
    }
    case PlaceAction::restoreVersion: {
      const VersionChoice* choice = valueOf<VersionChoice>(value);
      if (!choice) return false;
      window.restoreVersion(choice->edit, choice->number);
      return true;
    }
  }
  // Reached just by a value outside the enumeration, since the cases above all return.
  return false;
}

}  // namespace tessaly::app
