// What a server window does with its session's news beyond the folders:
// the path bar following the selection, the transfers' snapshots reaching
// the panel, the button, the words read out and the desktop in their
// order, the banners of edits and sites, the stored connection renamed, and
// the session's questions shown one at a time.
#include <QApplication>

#include "api/browse.h"
#include "models/desktop/app_events.h"
#include "windows/common/item_icons.h"
#include "windows/common/plain_text.h"
#include "windows/common/question_sheets.h"
#include "windows/folders/folder_content.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

QIcon segmentIcon(const PathSegment& segment) {
  FolderRow folder;
  folder.kind = FolderRowKind::folder;
  const QIcon plain = itemIconImage(folder, false);
  switch (segment.icon) {
    case PathSegment::Icon::home: return QIcon::fromTheme("user-home", plain);
    case PathSegment::Icon::root: return QIcon::fromTheme("drive-harddisk", plain);
    case PathSegment::Icon::item: return segment.row ? itemIconImage(*segment.row, false) : plain;
    case PathSegment::Icon::folder: return plain;
  }
  return plain;
}

}  // namespace

ServerPathBar* ServerWindow::pathBar() const { return content_->pathBar(); }

void ServerWindow::updatePathBar() {
  PathBarSource source;
  source.hasSession = live_ != nullptr;
  if (live_) {
    if (const auto& root = content_->tree().rootItem()) source.rootRow = root->path;
    source.serverRoot = parse_path("/", live_->session()->home(), live_->session()->home());
    source.home = live_->browser()->home();
  }
  // The bar follows a single row alone: two stand for any more.
  for (const auto& item : rows_->firstSelectedItems(2)) source.selected.push_back({item->path, item->row, item->isRoot});
  source.designated = folderForSelection();
  ServerPathBar* bar = pathBar();
  std::vector<PathSegment> made = pathBarSegments(source);
  // Every page of a listing asks again: the same segments stay as drawn.
  if (made == pathSegments_ && bar->segments().size() == made.size()) return;
  pathSegments_ = std::move(made);
  std::vector<ServerPathBar::Segment> segments;
  for (const PathSegment& segment : pathSegments_) {
    segments.push_back({segment.title, segmentIcon(segment), segment.path});
  }
  if (!bar->onChoose) {
    bar->onChoose = [self = QPointer<ServerWindow>(this)](const Bytes& path) {
      if (!self || self->closed_) return;
      // The selected item's own segment: a file shows selected in its folder.
      for (const auto& item : self->rows_->selectedItems()) {
        const bool folder = item->row.kind == FolderRowKind::folder || item->row.kind == FolderRowKind::linkToFolder;
        if (item->path != path || folder) continue;
        if (auto parent = parent_path(path)) return self->showFolder(*parent, name_of(path));
      }
      self->navigate(path, true, false);
    };
  }
  bar->setPath(std::move(segments));
}

void ServerWindow::transfersChanged(TransfersSnapshot pushed) {
  // Its lines shared, not copied: what follows reads what changed.
  const TransfersSnapshot previous = transfersModel_->snapshot.get();
  // The panel, then its button, which follows the panel's model as it
  // changes, then the rows promised to other applications; the lines of
  // a drop whose receiver stopped waiting say so in the panel. The
  // snapshot is kept once, by the panel's model, and read there.
  if (promiseWriter_) promiseWriter_->markStoppedWaiting(pushed);
  transfersModel_->snapshot.set(std::move(pushed));
  const TransfersSnapshot& snapshot = transfersModel_->snapshot.get();
  if (promiseWriter_) promiseWriter_->finish(snapshot);
  // Read out only from the window in front, one text per line ended.
  if (isFront()) {
    for (const std::string& text : endedTransferTexts(previous, snapshot, name_)) {
      announcer()->announce(transfers_->button(), text, AnnouncementPriority::medium);
    }
  }
  // The synchronisations started from this window follow their lines.
  syncCommands().syncEventArrived(snapshot, previous);
  // The connection's first window alone tells the desktop, once.
  if (isFirstWindowOfConnection()) {
    desktopNotices().showProgress();
    desktopNotices().notifyTransferFinished(snapshot, name_, this);
  }
}

void ServerWindow::editFailed() {
  reviewEdits();
  reloadSidebar();
  std::vector<EditSummary> edits;
  if (live_) edits = live_->edits();
  viewState_->banner.set(bannerForEdits(viewState_->banner.get(), live_ != nullptr, edits));
  closeWhenEditsSent();
}

void ServerWindow::siteFailed(SiteFailure failure) {
  if (closed_ || !siteBanners_.failed(failure)) return;
  if (frame_) announcer()->announce(frame_, siteFailedTitle(failure), AnnouncementPriority::high);
}

void ServerWindow::siteRecovered(Bytes folder) { siteBanners_.recovered(folder); }

void ServerWindow::bannerChanged() {
  const std::optional<ServerViewState::Banner>& now = viewState_->banner.get();
  const std::optional<std::string> said = spokenConnectionBanner(bannerHeard_, now);
  bannerHeard_ = now;
  // Read out from the window in front, as an ended transfer is.
  if (said && frame_ && isFront()) announcer()->announce(frame_, *said, AnnouncementPriority::high);
}

// The record changed where it is kept: its name titles the window, its tab
// and the panel, its tag is the toolbar's chip; the sidebar and the
// inspector read it again.
void ServerWindow::sessionInfoChanged() {
  if (live_) {
    const Connection& record = live_->connection();
    if (!record.name.empty() && record.name != name_) {
      name_ = record.name;
      setWindowTitle(plainWindowTitle(name_));
      transfersModel_->connectionName.set(name_);
    }
    subtitle_ = connection_address(record);
    if (frame_) frame_->retitle();
    showToolbarTag();
    // The points are looked at when the window comes to the front and when
    // the session is ready again, not at every save of the record: a look
    // cut short by a lost connection would keep the next one from counting.
  }
  reloadSidebar();
  updateInspector(true);
  // The names' cells are drawn again from the rows as they stand.
  rows_->viewport()->update();
}

void ServerWindow::domainsChanged() {
  reloadSidebar();
  updateInspector(true);
  rows_->viewport()->update();
}

void ServerWindow::ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) {
  if (const auto* secret = std::get_if<ServerQuestion::Secret>(&question.value)) {
    sessionOverlays_.secretDeclined(secret->keyName.has_value());
  }
  // What an upload of the queue replaces goes to the server trash while the
  // settings keep one: the question says so, as the core's say of theirs.
  if (auto* conflict = std::get_if<ServerQuestion::Conflict>(&question.value)) {
    ConflictQuestion& asked = conflict->question;
    const bool upload = asked.item != 0 && !asked.isMove && asked.direction == TransferDirection::upload &&
                        asked.arrival == ConflictQuestion::Arrival::transferred;
    if (upload) asked.serverTrash = ServerWindows::serverTrashEnabled();
  }
  questions_.ask(std::move(question), std::move(reply), sessionOverlays_.declinesQuestions() || closed_);
}

QuestionQueue::Hooks ServerWindow::questionHooks() {
  QuestionQueue::Hooks hooks;
  QPointer<ServerWindow> self(this);
  hooks.hasWindow = [self] { return self && !self->closed_ && self->frame_; };
  hooks.sheetOpen = [self] { return self && self->frame_ && hasAttachedSheet(self->frame_); };
  hooks.present = [self](ServerQuestion question, QuestionQueue::Reply answered) {
    if (!self || !self->frame_) return answered({ServerAnswer::Cancel{}});
    self->bringToFront();
    questionPresenter()->present(std::move(question), self->frame_, std::move(answered));
  };
  return hooks;
}

}  // namespace tessaly::app
