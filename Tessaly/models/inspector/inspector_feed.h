// How a server window fills its inspector: from what it shows and what is
// selected in it, the selection the pane draws, the rights of the selected
// rows, whether the session is ready; the details of a single item read
// from the server once per item, and a folder's size computed on demand.
// The window calls `update` after every change that can change what the
// pane shows; whichever view holds the selection hands its rows over.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/common/shared_list.h"
#include "models/inspector/folder_size_run.h"
#include "models/inspector/inspector_model.h"

namespace tessaly::app {

// A selected row and its full path on the server.
struct InspectedRow {
  FolderRow row;
  Bytes path;
  bool operator==(const InspectedRow&) const = default;
};

// What the pane shows of many rows chosen: how many, the size of the
// files among them and the rights of each; read from the rows where they
// lie, so that a choice of every row of a large folder is not copied.
struct InspectedMany {
  std::int64_t count = 0;
  std::uint64_t size = 0;
  std::vector<std::uint32_t> modes;
};

// What the window shows, as the inspector needs it.
struct InspectorSource {
  std::shared_ptr<ServerSession> live;  // none before the window connected
  std::string connectionName;
  std::optional<Bytes> folder;  // the folder shown
  SharedList<InspectedRow> selected;
  // A place of the sidebar whose folder the server no longer has.
  std::optional<Bytes> missingPlace;
  // More than one row chosen, told in place of `selected`.
  std::shared_ptr<const InspectedMany> many;
};

class InspectorFeed {
 public:
  explicit InspectorFeed(InspectorModel& model);
  ~InspectorFeed();
  InspectorFeed(const InspectorFeed&) = delete;
  InspectorFeed& operator=(const InspectorFeed&) = delete;

  // `readDetailsAgain`: rights changed, a domain was tested or changed, or
  // the session learnt more of the server; the single item's details are
  // read again. Returns false when the missing place is to be forgotten:
  // nothing holds its folder any more.
  bool update(const InspectorSource& source, bool readDetailsAgain = false);

  // The size of the single selected folder (or link to one), computed on
  // the server; a second start first stops the first.
  void computeSize();
  // The size of `path`, whatever the selection, shown while the item
  // inspected stays; a second start first stops the first.
  void computeSizeOf(Bytes path);
  // Stops the computation: the size goes back to the button.
  void stopSize();
  // Tests the web domain of the single selected folder.
  void checkDomain();

  // The path of the single item inspected; none otherwise.
  const std::optional<Bytes>& inspected() const { return inspected_; }
  // What a folder is called in the window: the home and the root by their
  // names, any other by its last name.
  static std::string titleForPath(BytesView path, BytesView home);

 private:
  void startDetails(const Bytes& path);
  void fillRights(const std::vector<std::uint32_t>& modes, bool folder);
  InspectorModel::Here hereOf(const InspectorSource& source) const;
  InspectorModel::One oneOf(const InspectorSource& source, const InspectedRow& row) const;
  std::optional<InspectorModel::Missing> missingOf(const InspectorSource& source) const;

  InspectorModel& model_;
  std::shared_ptr<ServerSession> live_;
  std::optional<Bytes> inspected_;
  // The path whose size was asked last.
  std::optional<Bytes> sized_;
  // Each task's number: an answer of an earlier one is dropped.
  std::uint64_t detailsRun_ = 0;
  std::uint64_t testRun_ = 0;
  FolderSizeRun sizes_;
  // Gone with the feed: answers that come later do nothing.
  std::shared_ptr<InspectorFeed*> self_;
};

}  // namespace tessaly::app
