#include "windows/server/cross_copy_family.h"

#include "models/commands/copy_sheet.h"
#include "models/server/server_windows.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/common/symbol_line.h"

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

void CrossCopyFamily::copyFromOtherServer(std::vector<Bytes> paths, std::shared_ptr<ServerWindowController> source,
                                          Bytes folder) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || paths.empty() || !source) return;
  const std::shared_ptr<ServerSession> from = source->liveSession();
  if (!from) return;
  const std::shared_ptr<TransfersQueueing> arrival = live->transfers();
  const std::shared_ptr<TransfersQueueing> leaving = from->transfers();
  auto model = std::make_shared<CopySheetModel>(copyPlace(from->connection(), sourceFolderText(paths)),
                                                copyPlace(live->connection(), display_path(folder)),
                                                copyLines(paths));
  const std::weak_ptr<CopySheetModel> weak = model;
  for (const CopySheetModel::Line& line : model->lines()) {
    auto task = std::make_shared<Task>();
    model->tasks.push_back(task);
    arrival->previewCopyFrom(line.path, *leaving, folder, task, [weak, id = line.id](Expected<CopyPreview> preview) {
      showPreview(weak, id, std::move(preview));
    });
  }
  // The family goes with its window: while the window stands, so does it.
  const std::weak_ptr<WindowContext> context = window_.weakContext();
  model->cancel = [context, weak] {
    if (const auto held = weak.lock()) held->stopTasks();
    if (const auto window = context.lock()) window->dismissSheets();
  };
  model->copy = [this, context, weak, arrival, leaving, paths, folder](ConflictRule rule) {
    // Held through the call: dismissing the sheet lets the model go.
    const std::shared_ptr<CopySheetModel> held = weak.lock();
    if (held) held->stopTasks();
    const std::shared_ptr<WindowContext> window = context.lock();
    if (window) window->dismissSheets();
    // Every item of the gesture, those whose preview failed too.
    arrival->copyFrom(*leaving, paths, folder, conflictsOf(rule));
    if (window && window->sheetParent()) showTransfersPanel_();
  };
  window_.presentSheet([&](QWidget* parent) {
    auto* sheet = new CopySheetDialog(model, parent);
    openSyncSheet(sheet);
    return sheet;
  });
}

}  // namespace tessaly::app
