/*
 * Feeds one shared preview panel from whichever server window controls it. When a window takes
 * control, its preview becomes the panel's source, makes one item per selected row and starts the
 * downloads; a copy that arrives fills its item and redraws the panel. The current batch decides
 * which answers still count: replacing or dropping it voids the earlier ones. Losing control stops
 * the downloads and clears the source if it is still this preview.
 */
#include "models/server/server_preview.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <Qt>

#include "models/bridge/live_operations.h"

namespace tessaly::app {

bool downloadsForPreview(FolderRowKind kind) {
  return kind == FolderRowKind::file || kind == FolderRowKind::linkToFile || kind == FolderRowKind::brokenLink;
}

PreviewLook previewLookOf(const QString& localFile) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(localFile);
  // Images are tested first because some are text too: an SVG's type descends from XML and so from
  // plain text, and would otherwise show as its source.
  if (type.name().startsWith(QLatin1String("image/"))) return PreviewLook::image;
  if (type.inherits(QStringLiteral("text/plain"))) return PreviewLook::text;
  return PreviewLook::other;
}

QString previewText(const QString& localFile, qint64 limit) {
  QFile file(localFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(limit);
  // A decoder keeps an unfinished character to itself until more comes.
  QStringDecoder decoder(QStringDecoder::Utf8);
  // With a limit of 4, three ASCII letters followed by a two-byte character give just the three
  // letters.
  return decoder.decode(bytes);
}

std::pair<QString, QString> previewIconNames(const QString& localFile) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(localFile);
  return {type.iconName(), type.genericIconName()};
}

void PreviewWindowSide::beginPreviewControl(PreviewPanel& panel) {
  // The controller is set before the items are rebuilt, since the rows are read through it. The
  // reload comes last, when there are items to draw.
  preview().setController(panel.currentController());
  panel.setDataSource(&preview());
  preview().rebuildItems();
  panel.reloadData();
}

void PreviewWindowSide::endPreviewControl(PreviewPanel& panel) {
  preview().stopDownloads();
  // Another window's preview may feed the panel by now, and its source must stay.
  if (panel.dataSource() == &preview()) panel.setDataSource(nullptr);
}

// The downloads of one set of items: those asked of the core and those
// waiting their turn. The answers hold it weakly: once the items are
// rebuilt or the panel lets go, a late answer finds nothing to fill.
struct ServerPreview::Batch {
  std::shared_ptr<ServerOperating> operations;
  std::deque<std::pair<std::size_t, Bytes>> waiting;  // item, path
  std::size_t running = 0;
};

ServerPreview::ServerPreview(PanelAccess panel) : panel_(std::move(panel)) {}

// The panel keeps a bare pointer to its source, so it has to be cleared before this object goes.
ServerPreview::~ServerPreview() { windowClosed(); }

// The panel shows a window's items no longer.
void ServerPreview::windowClosed() {
  stopDownloads();
  PreviewPanel* panel = panel_ ? panel_(false) : nullptr;
  if (panel && panel->dataSource() == this) {
    panel->setDataSource(nullptr);
    panel->orderOut();
  }
}

void ServerPreview::togglePanel(const std::shared_ptr<PreviewWindowSide>& window) {
  controller_ = window;
  PreviewPanel* panel = panel_ ? panel_(true) : nullptr;
  if (!panel) return;
  if (panel->isShown()) return panel->orderOut();
  if (window) window->makeKey();
  // Control changes before the panel is shown: showing takes its host window from the controller
  // and draws the items that taking control has filled.
  panel->updateController(window);
  panel->makeKeyAndOrderFront();
}

void ServerPreview::refreshIfShown(const std::shared_ptr<PreviewWindowSide>& window) {
  PreviewPanel* panel = panel_ ? panel_(false) : nullptr;
  if (!panel || !panel->isShown() || panel->dataSource() != this) return;
  controller_ = window;
  rebuildItems();
  panel->reloadData();
}

void ServerPreview::rebuildItems() {
  stopDownloads();
  // Without a window or its operations the list stays empty and no batch exists.
  items_.clear();
  const std::shared_ptr<PreviewWindowSide> window = controller();
  if (!window) return;
  std::shared_ptr<ServerOperating> operations = window->previewOperations();
  if (!operations) return;
  auto batch = std::make_shared<Batch>();
  batch->operations = std::move(operations);
  for (PreviewRow& row : window->previewRows()) {
    // The size before the item is added is the index it will get. For a file, a folder and a file,
    // items 0 and 2 wait for downloads and item 1 keeps its title only.
    if (downloadsForPreview(row.kind)) batch->waiting.emplace_back(items_.size(), std::move(row.path));
    const bool folder = row.kind == FolderRowKind::folder || row.kind == FolderRowKind::linkToFolder;
    items_.emplace_back(std::nullopt, std::move(row.title), folder);
  }
  // Set before starting, because both the start and the answers compare against it.
  batch_ = std::move(batch);
  startDownloads();
}

void ServerPreview::stopDownloads() { batch_.reset(); }

std::size_t ServerPreview::downloadsRunning() const { return batch_ ? batch_->running : 0; }

// The next waiting ones, in selection order, up to the limit. A failure
// leaves its item with its title alone, and nobody is told.
void ServerPreview::startDownloads() {
  const std::shared_ptr<Batch> batch = batch_;
  // Tested anew each round, since an answer given at once may re-enter here and drain or replace
  // the batch. With 10 files, 8 start and 2 wait; the first answer lowers the count to 7 and the
  // ninth goes out.
  while (batch && batch_ == batch && batch->running < MOST_DOWNLOADS && !batch->waiting.empty()) {
    auto [index, path] = std::move(batch->waiting.front());
    batch->waiting.pop_front();
    ++batch->running;
    const std::shared_ptr<ServerOperating> operations = batch->operations;
    operations->preview(std::move(path), [this, weak = std::weak_ptr<Batch>(batch), index = index](Expected<QUrl> copy) {
      const std::shared_ptr<Batch> held = weak.lock();
      // Being alive is not enough: a start still under way can hold an old batch after a rebuild,
      // and its indexes would then point into the new items.
      if (!held || held != batch_) return;
      --held->running;
      // A failed download also reaches this point, so its place is freed for the next one.
      if (copy && index < items_.size()) {
        items_[index].url_ = std::move(*copy);
        PreviewPanel* panel = panel_ ? panel_(false) : nullptr;
        if (panel && panel->dataSource() == this) panel->refreshCurrentPreviewItem();
      }
      startDownloads();
    });
  }
}

const PreviewItem* ServerPreview::item(std::size_t index) const {
  return index < items_.size() ? &items_[index] : nullptr;
}

bool ServerPreview::handleKey(int key) {
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  // Between several items the panel moves itself.
  if (items_.size() > 1) return false;
  const std::shared_ptr<PreviewWindowSide> window = controller();
  if (!window) return false;
  window->outlineKeyDown(key);
  return true;
}

void PreviewPanel::setDataSource(ServerPreview* source) { source_ = source; }

void PreviewPanel::updateController(const std::shared_ptr<PreviewWindowSide>& candidate) {
  const std::shared_ptr<PreviewWindowSide> now = controller_.lock();
  if (now == candidate) return;
  // The old window is released before the new one is asked; if there is no candidate or it
  // refuses, the panel is left without a controller.
  controller_.reset();
  if (now) now->endPreviewControl(*this);
  if (!candidate || !candidate->acceptsPreviewControl()) return;
  // Set before the call, because beginPreviewControl reads the controller back from the panel.
  controller_ = candidate;
  candidate->beginPreviewControl(*this);
}

void PreviewPanel::makeKeyAndOrderFront() {
  const std::shared_ptr<PreviewWindowSide> now = controller_.lock();
  visible_ = true;
  showPanel(now ? now->previewHost() : nullptr);
  present();
}

void PreviewPanel::orderOut() {
  // Holding the window here keeps its host valid until the panel is hidden, though control is
  // already given up.
  const std::shared_ptr<PreviewWindowSide> now = controller_.lock();
  controller_.reset();
  if (now) now->endPreviewControl(*this);
  if (!visible_) return;
  visible_ = false;
  hidePanel(now ? now->previewHost() : nullptr);
}

void PreviewPanel::reloadData() {
  // The former index may lie past the end of the new items.
  current_ = 0;
  present();
}

const PreviewItem* PreviewPanel::currentItem() const { return source_ ? source_->item(current_) : nullptr; }

bool PreviewPanel::keyDown(int key) {
  if (source_ && source_->handleKey(key)) return true;
  const std::size_t count = source_ ? source_->itemCount() : 0;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      if (current_ > 0) {
        --current_;
        present();
      }
      return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
      // Adding one on the left avoids a wrap when the count is 0. With 3 items, Down stops at
      // index 2, and the key still counts as taken.
      if (current_ + 1 < count) {
        ++current_;
        present();
      }
      return true;
    case Qt::Key_Space:
    case Qt::Key_Escape: orderOut(); return true;
    default: return false;
  }
}

}  // namespace tessaly::app
