#include "models/trash_sync/trash_view_model.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <unordered_set>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"
#include "models/folders/trash_items.h"

namespace tessaly::app {
namespace {

constexpr const char* SEPARATOR = " · ";
// A lot names at most this many of its items; "and n more" the rest.
constexpr std::size_t NAMED_ITEMS = 3;

std::string base64(const Bytes& bytes) {
  return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

// The display form less its last component: the folder an item came from.
std::string folderOf(const std::string& display) {
  const std::string name = lastPathComponent(display);
  std::string folder = display;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.size() >= name.size()) folder.resize(folder.size() - name.size());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string replacedUtf8(const Bytes& path) {
  return QString::fromUtf8(path.data(), qsizetype(path.size())).toStdString();
}

std::string trashLotId(const std::string& lot) { return "lot:" + lot; }

std::string trashItemId(const std::string& lot, const Bytes& path) { return "item:" + lot + ":" + base64(path); }

std::string TrashViewModel::nameOf(const Bytes& path) const { return lastPathComponent(actions.displayPath(path)); }

std::vector<TrashViewModel::Row> TrashViewModel::rows() const {
  std::vector<Row> rows;
  if (!contents.get()) return rows;
  for (const TrashLotSummary& lot : contents.get()->lots) rows.push_back(lotRow(lot));
  return rows;
}

TrashViewModel::Row TrashViewModel::itemRow(const TrashLotSummary& lot, const TrashItemSummary& item) const {
  Row row;
  row.id = trashItemId(lot.name, item.path);
  const std::string display = actions.displayPath(item.path);
  row.title = lastPathComponent(display);
  std::vector<std::string> detail{texts::trashItemFrom(folderOf(display))};
  if (item.bytes) detail.push_back(formatBytes(*item.bytes));
  if (item.replaced) detail.push_back(texts::trashItemReplaced());
  row.detail = joinedText(detail, SEPARATOR);
  row.symbol = item.folder ? "folder" : "doc";
  row.refs = {{lot.name, item.path}};
  return row;
}

TrashViewModel::Row TrashViewModel::lotRow(const TrashLotSummary& lot) const {
  Row row;
  row.id = trashLotId(lot.name);
  row.title = lotTitle(lot);
  row.detail = relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(lot.date)));
  if (lot.bytes) row.detail += SEPARATOR + formatBytes(*lot.bytes);
  row.symbol = "clock.arrow.circlepath";
  row.children.emplace();
  for (const TrashItemSummary& item : lot.items) {
    Row child = itemRow(lot, item);
    row.refs.insert(row.refs.end(), child.refs.begin(), child.refs.end());
    row.children->push_back(std::move(child));
  }
  if (lot.gesture == TrashGestureKind::sync) {
    row.note = texts::trashLotSyncNote(lot.subject ? nameOf(*lot.subject) : std::string());
  }
  return row;
}

std::string TrashViewModel::lotTitle(const TrashLotSummary& lot) const {
  std::vector<std::string> names;
  for (const TrashItemSummary& item : lot.items) {
    if (names.size() == NAMED_ITEMS) break;
    names.push_back(nameOf(item.path));
  }
  std::string list = joinedText(names, ", ");
  if (lot.items.size() > NAMED_ITEMS) {
    list = texts::trashLotMore(list, std::int64_t(lot.items.size() - NAMED_ITEMS));
  }
  const std::string subject = lot.subject ? nameOf(*lot.subject) : list;
  switch (lot.gesture) {
    case TrashGestureKind::delete_: return texts::trashLotDeleted(list);
    case TrashGestureKind::empty: return texts::trashLotEmptied(subject);
    // What a move or a copy on the server, or an archive opened over it,
    // replaced reads as what a restore replaced: items that something else
    // took the place of.
    case TrashGestureKind::restore:
    case TrashGestureKind::move:
    case TrashGestureKind::copy:
    case TrashGestureKind::decompress: return texts::trashLotReplaced(list);
    case TrashGestureKind::upload: return texts::trashLotSent(subject, std::int64_t(lot.items.size()));
    case TrashGestureKind::sync: {
      std::int64_t replaced = 0;
      for (const TrashItemSummary& item : lot.items) replaced += item.replaced ? 1 : 0;
      const std::int64_t deleted = std::int64_t(lot.items.size()) - replaced;
      std::vector<std::string> counts;
      if (replaced > 0) counts.push_back(texts::trashLotCountReplaced(replaced));
      if (deleted > 0) counts.push_back(texts::trashLotCountDeleted(deleted));
      return texts::trashLotSynced(subject, joinedText(counts, SEPARATOR));
    }
    case TrashGestureKind::unknown: break;
  }
  return texts::trashLotUnknown(list);
}

std::vector<TrashItemRef> TrashViewModel::trashRefsForItems(const std::set<std::string>& ids) const {
  std::vector<TrashItemRef> refs;
  std::unordered_set<TrashItemRef> taken;
  auto take = [&](const TrashItemRef& ref) {
    if (taken.insert(ref).second) refs.push_back(ref);
  };
  for (const Row& lot : rows()) {
    if (ids.count(lot.id)) {
      for (const TrashItemRef& ref : lot.refs) take(ref);
      continue;
    }
    for (const Row& item : *lot.children) {
      if (ids.count(item.id)) take(item.refs.front());
    }
  }
  return refs;
}

std::optional<TrashDrag> TrashViewModel::dragItem(const Row& row) const {
  const std::vector<TrashItemRef> refs = selection.get().count(row.id) ? selectedRefs() : row.refs;
  const std::optional<std::string> connection = actions.connectionId();
  if (!connection) return std::nullopt;
  std::optional<std::string> data = trashItemsPropertyList(*connection, refs);
  if (!data) return std::nullopt;
  return TrashDrag{std::move(*data), row.title};
}

void TrashViewModel::keepExistingSelection() {
  std::set<std::string> existing;
  for (const Row& lot : rows()) {
    existing.insert(lot.id);
    for (const Row& item : *lot.children) existing.insert(item.id);
  }
  std::set<std::string> kept;
  for (const std::string& id : selection.get()) {
    if (existing.count(id)) kept.insert(id);
  }
  selection.set(std::move(kept));
}

}  // namespace tessaly::app
