#include "models/bridge/listing_records.h"

#include <chrono>

#include "models/common/cases.h"

namespace tessaly::app {

FolderRowKind kindFromCore(browse::RowKind kind) {
  using K = browse::RowKind;
  switch (kind) {
    case K::File: return FolderRowKind::file;
    case K::Folder: return FolderRowKind::folder;
    case K::LinkToFile: return FolderRowKind::linkToFile;
    case K::LinkToFolder: return FolderRowKind::linkToFolder;
    case K::BrokenLink: return FolderRowKind::brokenLink;
    case K::Other: return FolderRowKind::other;
  }
  return FolderRowKind::other;
}

namespace {

std::optional<RowTransfer> transferFromCore(const std::optional<browse::TransferMark>& mark) {
  if (!mark) return std::nullopt;
  using K = browse::TransferMark::Kind;
  switch (mark->kind) {
    case K::Uploading:
    case K::Downloading: return RowTransfer{RowTransfer::Progress{mark->percent / 100.0}};
    case K::Waiting: return RowTransfer{RowTransfer::Waiting{}};
    case K::Failed: return RowTransfer{RowTransfer::Failed{}};
  }
  return std::nullopt;
}

std::optional<std::string> nameOrNone(std::string name) {
  if (name.empty()) return std::nullopt;
  return name;
}

std::int64_t secondsNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

FolderRow FolderRow::fromCore(const browse::Row& row, std::string_view partialSuffix) {
  return fromCore(browse::Row(row), partialSuffix);
}

FolderRow FolderRow::fromCore(browse::Row&& row, std::string_view partialSuffix) {
  FolderRow out;
  out.id = row.id;
  out.name = std::move(row.name);
  out.display = std::move(row.display);
  out.kind = kindFromCore(row.kind);
  out.size = row.size;
  out.rights = row.rights;
  out.modified = row.modified;
  out.hidden = row.hidden;
  out.domain = row.domain;
  out.location = std::move(row.location);
  out.edited = row.edited;
  out.notUTF8 = !names::is_utf8(out.name);
  out.owner = nameOrNone(std::move(row.owner));
  out.group = nameOrNone(std::move(row.group));
  out.linkTarget = std::move(row.link);
  out.transfer = transferFromCore(row.transfer);
  // A row the queue marks is on its way, never left over.
  out.leftover = !out.transfer && !partialSuffix.empty() && out.display.ends_with(partialSuffix);
  return out;
}

FolderRowGlance FolderRowGlance::of(const FolderRow& row) {
  std::optional<BytesView> location;
  if (row.location) location = *row.location;
  return {row.id, row.name, row.display, row.kind, row.size, row.rights, location};
}

FolderRowGlance FolderRowGlance::fromCore(const browse::RowGlance& glance) {
  return {glance.id, glance.name,   glance.display, kindFromCore(glance.kind),
          glance.size, glance.rights, glance.location};
}

void FolderListing::glance(std::uint32_t start, std::uint32_t length,
                           const std::function<void(const FolderRowGlance&)>& visit) const {
  for (const FolderRow& row : rows(start, length)) visit(FolderRowGlance::of(row));
}

std::vector<FolderRowKind> FolderListing::kindsAt(const std::vector<std::uint32_t>& indexes) const {
  std::vector<FolderRowKind> kinds;
  kinds.reserve(indexes.size());
  for (const std::uint32_t index : indexes) {
    const std::vector<FolderRow> read = rows(index, 1);
    kinds.push_back(read.empty() ? FolderRowKind::other : read.front().kind);
  }
  return kinds;
}

FolderLoadState FolderLoadState::fromCore(const browse::FolderState& state,
                                          const ProblemContext& context, std::int64_t now) {
  using S = browse::FolderState;
  using L = FolderLoadState;
  return std::visit(
      Cases{
          [](const S::Loading&) -> L { return {Loading{}}; },
          [](const S::Ready& ready) -> L { return {Ready{ready.listed_at}}; },
          [](const S::Refreshing&) -> L { return {Refreshing{}}; },
          [](const S::WaitingForConnection&) -> L { return {WaitingForConnection{}}; },
          [&](const S::Failed& failed) -> L {
            return {Failed{ServerProblem::fromCore(failed.problem, context)}};
          },
          [](const S::Gone&) -> L { return {Gone{}}; },
          [&](const S::Searched& searched) -> L {
            if (searched.stopped) return {Stopped{}};
            return {Ready{now}};
          },
      },
      state.value());
}

FolderLoadState FolderLoadState::fromCore(const browse::FolderState& state,
                                          const ProblemContext& context) {
  return fromCore(state, context, secondsNow());
}

FolderChangeSet FolderChangeSet::fromCore(const browse::FolderChanges& changes,
                                          const ProblemContext& context, std::int64_t now) {
  FolderChangeSet out;
  out.reset = changes.reset;
  out.removed = changes.removed;
  out.inserted = changes.inserted;
  out.changed = changes.changed;
  out.movedTo = changes.moved_to;
  out.kinds.reserve(changes.kinds.size());
  for (const browse::RowKind kind : changes.kinds) out.kinds.push_back(kindFromCore(kind));
  out.count = changes.count;
  out.hidden = changes.hidden;
  out.state = FolderLoadState::fromCore(changes.state, context, now);
  if (auto searched = changes.state.as<browse::FolderState::Searched>()) {
    out.limitReached = searched->limit_reached;
  }
  return out;
}

FolderChangeSet FolderChangeSet::fromCore(const browse::FolderChanges& changes,
                                          const ProblemContext& context) {
  return fromCore(changes, context, secondsNow());
}

std::optional<browse::OrderKey> orderKeyFromIdentifier(std::string_view identifier) {
  using K = browse::OrderKey;
  if (identifier == "name") return K::Name;
  if (identifier == "size") return K::Size;
  if (identifier == "modified") return K::Modified;
  if (identifier == "kind") return K::Kind;
  if (identifier == "rights") return K::Rights;
  return std::nullopt;
}

bool isFolderKind(FolderRowKind kind) {
  return kind == FolderRowKind::folder || kind == FolderRowKind::linkToFolder;
}

bool stillListing(const FolderLoadState& state) {
  return std::holds_alternative<FolderLoadState::Loading>(state.value) ||
         std::holds_alternative<FolderLoadState::Refreshing>(state.value) ||
         std::holds_alternative<FolderLoadState::WaitingForConnection>(state.value);
}

}  // namespace tessaly::app
