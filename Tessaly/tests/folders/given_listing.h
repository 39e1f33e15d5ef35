// A listing of the rows a test gives, for the outline's tests of its own
// rows: it counts where each reading started and may give fewer rows than
// it counts, as a listing read before its change does; its changes are
// those the test queues, else none; it finds rows by name, id and start as
// the core's view does, and keeps the filter it was given.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "models/common/text_util.h"

#include "models/bridge/listing_records.h"

namespace tessaly::app::testing {

class GivenListing : public FolderListing {
 public:
  explicit GivenListing(std::vector<FolderRow> rows = {}, std::optional<std::uint32_t> gives = std::nullopt)
      : rowsNow(std::move(rows)), gives_(gives) {}

  std::vector<FolderRow> rowsNow;
  mutable std::vector<std::uint32_t> starts;  // of each reading
  std::uint64_t view = 7;
  Bytes folder = "/srv";
  FolderLoadState stateNow{FolderLoadState::Ready{}};
  std::deque<FolderChangeSet> queued;
  std::string filter;

  std::uint64_t id() const override { return view; }
  Bytes path() const override { return folder; }
  std::uint32_t count() const override { return std::uint32_t(rowsNow.size()); }
  std::uint32_t hidden() const override { return 0; }
  FolderLoadState state() const override { return stateNow; }
  std::vector<FolderRow> rows(std::uint32_t start, std::uint32_t length) const override {
    starts.push_back(start);
    const std::uint32_t end = std::min<std::uint32_t>(gives_.value_or(count()), count());
    std::vector<FolderRow> out;
    for (std::uint32_t at = start; at < end && at - start < length; ++at) out.push_back(rowsNow[at]);
    return out;
  }
  // Not counted as readings: the kinds are not read through the pages.
  std::vector<FolderRowKind> kindsAt(const std::vector<std::uint32_t>& indexes) const override {
    const std::uint32_t end = std::min<std::uint32_t>(gives_.value_or(count()), count());
    std::vector<FolderRowKind> kinds;
    for (const std::uint32_t at : indexes) kinds.push_back(at < end ? rowsNow[at].kind : FolderRowKind::other);
    return kinds;
  }
  FolderChangeSet takeChanges() override {
    FolderChangeSet changes;
    if (!queued.empty()) {
      changes = std::move(queued.front());
      queued.pop_front();
    } else {
      changes.count = count();
    }
    changes.state = stateNow;
    return changes;
  }
  void stop() override {}
  std::optional<std::uint32_t> indexOf(BytesView name) const override {
    return find([&](const FolderRow& row) { return row.name == name; });
  }
  std::optional<std::uint32_t> indexOfId(std::uint64_t id) const override {
    return find([&](const FolderRow& row) { return row.id == id; });
  }
  std::optional<std::uint32_t> firstStartingWith(std::string_view typed) const override {
    const std::string start = foldedForSearch(typed);
    return find([&](const FolderRow& row) { return foldedForSearch(row.display).rfind(start, 0) == 0; });
  }
  void setFilter(std::string_view text) override { filter = text; }

 private:
  template <class Matches>
  std::optional<std::uint32_t> find(Matches matches) const {
    for (std::uint32_t at = 0; at < rowsNow.size(); ++at) {
      if (matches(rowsNow[at])) return at;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> gives_;
};

}  // namespace tessaly::app::testing
