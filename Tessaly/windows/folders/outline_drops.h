// Drag and drop of a server window's folder outline: the drag of its
// selected rows, which carries them as server items, and the drags that
// hover it and drop, turned into the drop's plan (where it lands, what it
// does) and carried out by the window. The folder a drop would land in is
// outlined while the drag hovers; near an edge the rows scroll. Rows dragged
// onto another application reach it as files. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "models/folders/drop_decision.h"

class QDropEvent;
class QMimeData;

namespace tessaly::app {

class FolderOutlineView;
class DropHighlight;

class OutlineDrops : public QObject {
 public:
  struct Hooks {
    // The window now, read at each hover and at the drop.
    std::function<DropWindowState()> window;
    // The folder the selection designates.
    std::function<std::optional<Bytes>()> selectionFolder;
    // The server items of the rows a drag takes; none when no row goes.
    std::function<std::unique_ptr<QMimeData>()> dragData;
    // Carries the drop out; false when it could not be any more.
    std::function<bool(DropOperation, const DraggedItems&, const Bytes& folder)> perform;
  };

  OutlineDrops(FolderOutlineView* outline, Hooks hooks);
  ~OutlineDrops() override;

  // The row (none: the whole outline) outlined as the target, while shown.
  bool highlightShown() const;
  const RowItem* highlightedRow() const { return highlighted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startDrag();
  DropPlan planAt(const QDropEvent& event) const;
  // Validates a hover; true when the drop would be taken.
  bool hover(QDropEvent& event);
  void drop(QDropEvent& event);
  void showHighlight(const DropTarget& target);
  void hideHighlight();
  // A drag hovering near the top or the bottom edge scrolls the rows.
  void scrollNear(QPoint at);
  void stopScrolling();

  QPointer<FolderOutlineView> outline_;
  const Hooks hooks_;
  DropHighlight* highlight_ = nullptr;
  const RowItem* highlighted_ = nullptr;
  QTimer scroller_;
  int scrollStep_ = 0;
};

}  // namespace tessaly::app
