#include "models/trash_sync/sync_preview_sheet.h"

#include <algorithm>

#include "api/records.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

constexpr int REMOVAL_LINE = 18;
constexpr int REMOVALS_PADDING = 12;
constexpr int REMOVALS_MOST = 96;

std::int64_t countOf(std::size_t size) { return static_cast<std::int64_t>(size); }

void readyLook(const SyncPreviewSheetModel& model, const SyncPreviewSummary& summary, SyncPreviewLook& look) {
  const bool fetch = model.way == SyncWay::fromServer;
  const bool removes = model.removesFromServer(summary);
  if (summary.unlike && removes) {
    // The server's count is a plain number, as the core gives it.
    look.unlike = texts::syncPreviewUnlike(countOf(summary.toDelete.size()), std::to_string(summary.serverItems));
  }
  if (!model.hasWork(summary)) {
    look.upToDate = fetch ? texts::syncFetchUpToDate() : texts::syncPreviewUpToDate();
  } else {
    // Every file the run carries, new or replacing one, and all their bytes;
    // the replacements among them are told on the next line.
    if (!summary.toSend.empty() || !summary.toReplace.empty()) {
      const std::int64_t files = fileCount(summary.toSend) + fileCount(summary.toReplace);
      const std::string size = formatBytes(summary.bytes);
      look.groups.push_back(fetch ? texts::syncFetchToFetch(files, size) : texts::syncPreviewToSend(files, size));
    }
    if (!summary.toReplace.empty()) {
      const std::int64_t files = fileCount(summary.toReplace);
      look.groups.push_back(fetch ? texts::syncFetchToReplace(files) : texts::syncPreviewToReplace(files));
    }
    if (removes) {
      look.removals = true;
      look.removalsTitle = texts::syncPreviewToDelete(countOf(summary.toDelete.size()));
      for (const SyncDeletionLine& line : summary.deletions) look.removalLines.push_back(deletionLineText(line));
      look.removalsHeight = removalsListHeight(look.removalLines.size());
      look.removalsNote = summary.trash ? texts::syncPreviewDeleteNoteTrash(std::to_string(trash_days()))
                                        : texts::syncPreviewDeleteNote();
      if (summary.asksDeletions) {
        look.confirmDeletions = texts::syncPreviewConfirmDeletions(countOf(summary.toDelete.size()));
      }
    }
  }
  if (!summary.linksLeft.empty()) look.linksLeft = texts::syncPreviewLinksLeft(countOf(summary.linksLeft.size()));
  if (fetch) {
    look.fetchNote = summary.toReplace.empty() ? texts::syncFetchNote() : texts::syncFetchToTrash(model.point.name);
  } else {
    look.keepDeletedBox = !summary.toDelete.empty();
    look.skipBox = true;
  }
  if (!model.hasWork(summary)) return;
  look.actionTitle = fetch ? texts::syncFetchFetch() : texts::syncPreviewSynchronize();
  if (removes) {
    // Many removals are never run by Return: the box must be ticked and the
    // button pressed.
    look.action = SyncPreviewLook::Action::guarded;
    look.actionEnabled = !summary.asksDeletions || model.deletionsConfirmed.get();
  } else {
    look.action = SyncPreviewLook::Action::defaultButton;
    look.actionEnabled = true;
  }
}

}  // namespace

SyncPreviewSheetModel::SyncPreviewSheetModel(SyncPointSummary point, SyncWay way, std::string server)
    : point(std::move(point)), way(way), server(std::move(server)) {
  keepDeleted.set(this->point.keepsDeleted);
  skipPreview.set(this->point.skipsPreview);
}

void SyncPreviewSheetModel::setState(State state) {
  state_ = std::move(state);
  stateObservers_.notify();
}

const SyncPreviewSummary* SyncPreviewSheetModel::ready() const {
  const auto* ready = std::get_if<Ready>(&state_);
  return ready ? &ready->summary : nullptr;
}

bool SyncPreviewSheetModel::removesFromServer(const SyncPreviewSummary& summary) const {
  return way == SyncWay::toServer && !summary.toDelete.empty() && !keepDeleted.get();
}

bool SyncPreviewSheetModel::hasWork(const SyncPreviewSummary& summary) const {
  return !summary.toSend.empty() || !summary.toReplace.empty() ||
         (!summary.toDelete.empty() && !keepDeleted.get());
}

std::int64_t fileCount(const std::vector<SyncPreviewItem>& items) {
  return std::count_if(items.begin(), items.end(), [](const SyncPreviewItem& item) { return !item.isFolder; });
}

int removalsListHeight(std::size_t lines) {
  return static_cast<int>(std::min<std::size_t>(REMOVAL_LINE * lines + REMOVALS_PADDING, REMOVALS_MOST));
}

std::string deletionLineText(const SyncDeletionLine& line) {
  return line.isFolder ? texts::syncPreviewDeleteGroup(line.path, line.count) : line.path;
}

SyncPreviewLook lookOf(const SyncPreviewSheetModel& model) {
  SyncPreviewLook look;
  const bool fetch = model.way == SyncWay::fromServer;
  const std::string& title = model.point.label.empty() ? model.point.name : model.point.label;
  look.title = fetch ? texts::syncFetchTitle(title) : texts::syncPreviewTitle(title);
  look.stopped = model.stopped.get();
  look.from = fetch ? model.server : model.point.local;
  look.fromIsServer = fetch;
  look.to = fetch ? model.point.local : model.server;
  look.toIsServer = !fetch;
  if (const auto* failed = std::get_if<SyncPreviewSheetModel::Failed>(&model.state())) {
    look.content = SyncPreviewLook::Content::failed;
    look.problem = failed->problem.text();
    look.details = failed->problem.details;
  } else if (const SyncPreviewSummary* summary = model.ready()) {
    look.content = SyncPreviewLook::Content::ready;
    readyLook(model, *summary, look);
  }
  return look;
}

}  // namespace tessaly::app
