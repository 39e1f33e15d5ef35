// Items of another connection's window copied into a folder of this one
// through this computer: the copy sheet shows a line per item, filled in as
// the core's look at each returns (nothing is written meanwhile), and Copy
// hands the whole gesture to this session's queue, which reads the items
// through the source window's session. The previews run side by side; the
// sheet going, by Cancel, Copy or another sheet, stops those still running.
#include <QPointer>

#include "models/commands/copy_sheet.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// A preview that returns while its sheet stands: its line takes what it
// found or its problem; a stopped one changes nothing.
void showPreview(const std::weak_ptr<CopySheetModel>& weak, std::int64_t id, Expected<CopyPreview> preview) {
  const std::shared_ptr<CopySheetModel> model = weak.lock();
  if (!model) return;
  if (preview) return model->setLineState(id, CopySheetModel::Ready{std::move(*preview)});
  if (isCancellation(preview.error())) return;
  const auto* problem = std::get_if<ServerProblem>(&preview.error().value);
  if (!problem || problem->code == ServerProblem::cancelledCode()) return;
  model->setLineState(id, CopySheetModel::Failed{*problem});
}

}  // namespace

void ServerWindow::copyFromOtherServer(std::vector<Bytes> paths, std::shared_ptr<ServerWindowController> source,
                                       Bytes folder) {
  if (!live_ || closed_ || paths.empty() || !source) return;
  const std::shared_ptr<ServerSession> from = source->liveSession();
  if (!from) return;
  const std::shared_ptr<TransfersQueueing> arrival = live_->transfers();
  const std::shared_ptr<TransfersQueueing> leaving = from->transfers();
  auto model = std::make_shared<CopySheetModel>(copyPlace(from->connection(), sourceFolderText(paths)),
                                                copyPlace(live_->connection(), display_path(folder)),
                                                copyLines(paths));
  const std::weak_ptr<CopySheetModel> weak = model;
  for (const CopySheetModel::Line& line : model->lines()) {
    auto task = std::make_shared<Task>();
    model->tasks.push_back(task);
    arrival->previewCopyFrom(line.path, *leaving, folder, task, [weak, id = line.id](Expected<CopyPreview> preview) {
      showPreview(weak, id, std::move(preview));
    });
  }
  QPointer<ServerWindow> self(this);
  model->cancel = [self, weak] {
    if (const auto held = weak.lock()) held->stopTasks();
    if (self) self->dismissSheets();
  };
  model->copy = [self, weak, arrival, leaving, paths, folder](ConflictRule rule) {
    // Held through the call: dismissing the sheet lets the model go.
    const std::shared_ptr<CopySheetModel> held = weak.lock();
    if (held) held->stopTasks();
    if (self) self->dismissSheets();
    // Every item of the gesture, those whose preview failed too.
    arrival->copyFrom(*leaving, paths, folder, conflictsOf(rule));
    if (self && !self->closed_) self->showTransfersPanel();
  };
  presentSheet([&](QWidget* parent) {
    auto* sheet = new CopySheetDialog(model, parent);
    openSyncSheet(sheet);
    return sheet;
  });
}

}  // namespace tessaly::app
