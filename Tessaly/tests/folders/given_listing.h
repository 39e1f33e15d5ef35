// A listing of the rows a test gives, for the outline's tests of its own
// rows: it counts where each reading started and may give fewer rows than
// it counts, as a listing read before its change does.
#pragma once

#include <optional>
#include <vector>

#include "models/bridge/listing_records.h"

namespace tessaly::app::testing {

class GivenListing : public FolderListing {
 public:
  explicit GivenListing(std::vector<FolderRow> rows = {}, std::optional<std::uint32_t> gives = std::nullopt)
      : rowsNow(std::move(rows)), gives_(gives) {}

  std::vector<FolderRow> rowsNow;
  mutable std::vector<std::uint32_t> starts;  // of each reading

  std::uint64_t id() const override { return 7; }
  Bytes path() const override { return "/srv"; }
  std::uint32_t count() const override { return std::uint32_t(rowsNow.size()); }
  std::uint32_t hidden() const override { return 0; }
  FolderLoadState state() const override { return {FolderLoadState::Ready{}}; }
  std::vector<FolderRow> rows(std::uint32_t start, std::uint32_t length) const override {
    starts.push_back(start);
    const std::uint32_t end = std::min<std::uint32_t>(gives_.value_or(count()), count());
    std::vector<FolderRow> out;
    for (std::uint32_t at = start; at < end && at - start < length; ++at) out.push_back(rowsNow[at]);
    return out;
  }
  FolderChangeSet takeChanges() override { return {}; }
  void stop() override {}
  std::optional<std::uint32_t> indexOf(BytesView) const override { return std::nullopt; }
  std::optional<std::uint32_t> indexOfId(std::uint64_t) const override { return std::nullopt; }
  std::optional<std::uint32_t> firstStartingWith(std::string_view) const override { return std::nullopt; }
  void setFilter(std::string_view) override {}

 private:
  std::optional<std::uint32_t> gives_;
};

}  // namespace tessaly::app::testing
