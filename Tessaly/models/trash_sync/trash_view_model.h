// What the server trash view of a window shows in place of its folder
// list: the trash as the window last read it, made into rows by lot and
// gesture; which of its rows are selected; whether deletions go to the trash
// at all; and, as closures the window sets once, what its commands do. Any
// set of rows becomes the trash items a command acts on. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/bridge/operation_records.h"
#include "models/common/observable.h"

namespace tessaly::app {

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD: the
// display form of a path before the window gives the core's.
std::string replacedUtf8(const Bytes& path);

// What a drag of trash rows carries, and the name it suggests.
struct TrashDrag {
  std::string data;
  std::string suggestedName;
  bool operator==(const TrashDrag&) const = default;
};

class TrashViewModel {
 public:
  struct Actions {
    std::function<std::string(const Bytes& path)> displayPath = replacedUtf8;
    // None while the window has no session.
    std::function<std::optional<std::string>()> connectionId = [] { return std::optional<std::string>(); };
    std::function<void(const std::vector<TrashItemRef>& items)> restore = [](const std::vector<TrashItemRef>&) {};
    std::function<void(const std::vector<TrashItemRef>& items)> restoreInto =
        [](const std::vector<TrashItemRef>&) {};
    std::function<void(const std::vector<TrashItemRef>& items)> forget = [](const std::vector<TrashItemRef>&) {};
    std::function<void()> emptyTrash = [] {};
  };

  // A row of the outline: a lot with its items as children, or an item.
  struct Row {
    std::string id;
    std::string title;
    std::string detail;
    std::string symbol;
    std::optional<std::vector<Row>> children;  // on lot rows only, possibly empty
    std::vector<TrashItemRef> refs;
    std::optional<std::string> note;  // on lots of a synchronisation only
    bool operator==(const Row&) const = default;
  };

  // The trash as the window last read it; none before the first reading.
  Observable<std::optional<TrashSummary>> contents;
  Observable<bool> enabled{true};
  // The rows selected, by their identifiers; emptied when the window leaves
  // the trash.
  Observable<std::set<std::string>> selection;
  Actions actions;

  // One row per lot, newest first (the trash's order), built afresh.
  std::vector<Row> rows() const;
  // The items those rows designate: a lot row all its items, else its
  // item rows held; each item once, in the order of the rows.
  std::vector<TrashItemRef> trashRefsForItems(const std::set<std::string>& ids) const;
  std::vector<TrashItemRef> selectedRefs() const { return trashRefsForItems(selection.get()); }
  // What dragging `row` carries: the whole selection when the row is in
  // it, else the row's own items; none without a connection.
  std::optional<TrashDrag> dragItem(const Row& row) const;
  // Only the ids of rows that still exist stay selected.
  void keepExistingSelection();
  // The name of a server path: the last component of its display form.
  std::string nameOf(const Bytes& path) const;

 private:
  Row lotRow(const TrashLotSummary& lot) const;
  Row itemRow(const TrashLotSummary& lot, const TrashItemSummary& item) const;
  std::string lotTitle(const TrashLotSummary& lot) const;
};

// The identifiers of rows: "lot:" and the lot's name; "item:", the lot's
// name, ":" and the Base64 form of the item's path.
std::string trashLotId(const std::string& lot);
std::string trashItemId(const std::string& lot, const Bytes& path);

}  // namespace tessaly::app
