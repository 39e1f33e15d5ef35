#include "models/bridge/operation_records.h"

#include <cstdio>

#include "models/bridge/session_news.h"
#include "models/common/cases.h"

namespace tessaly::app {
namespace {

TrashGestureKind gestureFromCore(TrashGesture gesture) {
  using G = TrashGesture;
  switch (gesture) {
    case G::Delete: return TrashGestureKind::delete_;
    case G::Empty: return TrashGestureKind::empty;
    case G::Restore: return TrashGestureKind::restore;
    case G::Upload: return TrashGestureKind::upload;
    case G::Sync: return TrashGestureKind::sync;
    case G::Unknown: return TrashGestureKind::unknown;
    case G::Move: return TrashGestureKind::move;
    case G::Copy: return TrashGestureKind::copy;
    case G::Decompress: return TrashGestureKind::decompress;
  }
  return TrashGestureKind::unknown;
}

SensitiveSummary::Kind sensitiveFromCore(Sensitive kind) {
  using K = SensitiveSummary::Kind;
  switch (kind) {
    case Sensitive::KeyAccess: return K::keyAccess;
    case Sensitive::Mail: return K::mail;
    case Sensitive::Site: return K::site;
    case Sensitive::HomePage: return K::homePage;
    case Sensitive::SiteSettings: return K::siteSettings;
  }
  return K::keyAccess;
}

EditSummary::Version::Origin originFromCore(EditVersionOrigin origin) {
  using O = EditSummary::Version::Origin;
  switch (origin) {
    case EditVersionOrigin::Opened: return O::opened;
    case EditVersionOrigin::Sent: return O::sent;
    case EditVersionOrigin::Server: return O::server;
  }
  return O::opened;
}

// None for a finished edit.
std::optional<EditSummary::State> stateFromCore(const EditState& state, const ProblemContext& context) {
  using S = EditSummary::State;
  using P = S::Plain;
  return std::visit(
      Cases{
          [](const EditState::Watching&) -> std::optional<S> { return S{P::watching}; },
          [](const EditState::Sending&) -> std::optional<S> { return S{P::sending}; },
          [](const EditState::Sent& sent) -> std::optional<S> { return S{S::Sent{sent.at}}; },
          [](const EditState::Conflict&) -> std::optional<S> { return S{P::conflict}; },
          [](const EditState::ServerGone&) -> std::optional<S> { return S{P::serverGone}; },
          [](const EditState::WaitingForConnection&) -> std::optional<S> {
            return S{P::waitingForConnection};
          },
          [&](const EditState::Failed& failed) -> std::optional<S> {
            return S{S::Failed{ServerProblem::fromCore(failed.problem, context)}};
          },
          [](const EditState::Doubt& doubt) -> std::optional<S> {
            return S{doubt.doubt == EditDoubt::ByteOrderMark ? P::byteOrderMark : P::emptied};
          },
          [](const EditState::Finished&) -> std::optional<S> { return std::nullopt; },
      },
      state.value);
}

}  // namespace

Conflicts conflictsOf(ConflictRule rule) {
  switch (rule) {
    case ConflictRule::ask: return Conflicts::Ask;
    case ConflictRule::replace: return Conflicts::Replace;
    case ConflictRule::skip: return Conflicts::Skip;
    case ConflictRule::keepBoth: return Conflicts::KeepBoth;
  }
  return Conflicts::Ask;
}

TrashSummary TrashSummary::fromCore(const TrashContents& contents) {
  TrashSummary out{{}, contents.bytes, contents.days, contents.cap};
  for (const TrashLot& lot : contents.lots) {
    TrashLotSummary summary{lot.name, lot.date, gestureFromCore(lot.gesture), lot.subject, {}, lot.bytes};
    for (const TrashedItem& item : lot.items) {
      summary.items.push_back({item.path, item.folder, item.bytes, item.how == TrashedHow::Replaced});
    }
    out.lots.push_back(std::move(summary));
  }
  return out;
}

SensitiveSummary SensitiveSummary::fromCore(const SensitiveItem& item) {
  return {item.name, sensitiveFromCore(item.kind)};
}

DeletePlanSummary DeletePlanSummary::fromCore(const DeletePlan& plan) {
  DeletePlanSummary out{plan.files, plan.folders, plan.content_unknown, plan.domains, plan.edited,
                        {},         plan.trash,   plan.asks};
  for (const SensitiveItem& item : plan.sensitive) out.sensitive.push_back(SensitiveSummary::fromCore(item));
  return out;
}

OperationOutcome OperationOutcome::fromCore(const OperationReport& report, const ProblemContext& context) {
  OperationOutcome out;
  out.done = static_cast<std::uint32_t>(report.done.size());
  out.donePaths = report.done;
  out.created = report.changes.created;
  for (const Renaming& renaming : report.changes.renamed) out.moved.push_back({renaming.from, renaming.to});
  for (const tessaly::ItemProblem& item : report.failed) {
    out.failed.push_back({item.display, ServerProblem::fromCore(item.problem, context)});
    // The item that stays is the one the trash refused: for a deletion the
    // item itself, for a move or copy the one it was to replace.
    if (const auto* refused = item.problem.as<Problem::NotTrashed>()) out.notTrashed.push_back(refused->path);
  }
  out.skipped = static_cast<std::uint32_t>(report.skipped.size());
  out.trashed = report.trashed;
  out.stopped = report.stopped;
  return out;
}

std::vector<std::string> hexBytes(BytesView bytes) {
  std::vector<std::string> out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
    out.emplace_back(pair);
  }
  return out;
}

ItemDetails ItemDetails::fromCore(const ItemInfo& info, BytesView asked) {
  ItemDetails out{info.path, kindFromCore(info.kind), info.size, info.rights, info.owner,
                  info.group, info.modified,          info.link, std::nullopt, info.edited};
  const Bytes name = name_of(asked);
  if (!names::is_utf8(name)) {
    std::string joined;
    for (const std::string& pair : hexBytes(name)) {
      if (!joined.empty()) joined += ' ';
      joined += pair;
    }
    out.nameBytes = std::move(joined);
  }
  return out;
}

FolderSizeSummary FolderSizeSummary::fromCore(const FolderSize& size) {
  return {size.bytes, size.on_disk, size.files, size.folders};
}

Bytes decompressedSelection(const Decompressed& result, BytesView archive) {
  if (result.path) return *result.path;
  // Every archive has a folder, "/" for one at the root; only the root
  // itself has none, and it is no archive.
  return parent_path(archive).value_or(Bytes("/"));
}

std::optional<EditSummary> EditSummary::fromCore(const EditStatus& status, const ProblemContext& context) {
  std::optional<State> state = stateFromCore(status.state, context);
  if (!state) return std::nullopt;
  EditSummary out;
  out.id = editNumber(status.id);
  out.path = status.path;
  out.name = status.name;
  out.state = std::move(*state);
  // In conflict, the server's file as found now, not as last exchanged.
  const auto* conflict = std::get_if<EditState::Conflict>(&status.state.value);
  out.serverModified = conflict ? conflict->server_modified : status.server_modified;
  out.unsent = edit_unsent(status);
  for (const EditVersion& version : status.versions) {
    out.versions.push_back({version.number, version.at, version.size, originFromCore(version.origin)});
  }
  out.savedAs = status.saved_as;
  return out;
}

UnsentEditSummary UnsentEditSummary::fromCore(const UnsentEdit& edit) {
  return {edit.id, edit.path, display_path(name_of(edit.path)), edit.modified, edit.saved_as};
}

}  // namespace tessaly::app
