// The server window's side of the preview: its selected rows, its outline's
// Up and Down, and the toggle of the shared preview window.
#include <QCoreApplication>
#include <QKeyEvent>

#include "windows/server/server_window.h"

namespace tessaly::app {

std::vector<PreviewRow> ServerWindow::previewRows() const {
  std::vector<PreviewRow> rows;
  if (closed_) return rows;
  for (const auto& item : rows_->selectedItems()) {
    if (!item->isRoot) rows.push_back({item->path, item->row.display, item->row.kind});
  }
  return rows;
}

void ServerWindow::togglePreview() {
  if (auto self = weak_from_this().lock(); self && !closed_) preview_.togglePanel(self);
}

void ServerWindow::refreshPreview() {
  if (auto self = weak_from_this().lock(); self && !closed_) preview_.refreshIfShown(self);
}

// As if pressed in the outline: its selection moves, and the preview
// follows it.
void ServerWindow::outlineKeyDown(int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(rows_, &press);
}

}  // namespace tessaly::app
