#include "windows/folders/outline_drops.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include "windows/folders/drag_out_data.h"
#include "windows/folders/folder_outline_view.h"

namespace tessaly::app {
namespace {

constexpr int HIGHLIGHT_RADIUS = 4;
constexpr int HIGHLIGHT_PEN = 2;
constexpr int HIGHLIGHT_FILL_ALPHA = 48;
// How near an edge a drag scrolls, how often and by how much.
constexpr int SCROLL_MARGIN = 16;
constexpr int SCROLL_EVERY_MS = 50;
constexpr int SCROLL_STEP = 12;

}  // namespace

// The target's outline, over the rows and letting the mouse through.
class DropHighlight : public QWidget {
 public:
  explicit DropHighlight(QWidget* parent) : QWidget(parent) {
    setObjectName("dropHighlight");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(HIGHLIGHT_FILL_ALPHA);
    painter.setPen(QPen(palette().color(QPalette::Highlight), HIGHLIGHT_PEN));
    painter.setBrush(fill);
    const qreal inset = HIGHLIGHT_PEN / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), HIGHLIGHT_RADIUS,
                            HIGHLIGHT_RADIUS);
  }
};

OutlineDrops::OutlineDrops(FolderOutlineView* outline, Hooks hooks)
    : QObject(outline), outline_(outline), hooks_(std::move(hooks)) {
  highlight_ = new DropHighlight(outline->viewport());
  outline->setDragEnabled(true);
  outline->setAcceptDrops(true);
  outline->viewport()->setAcceptDrops(true);
  outline->setDragStarter([this] { startDrag(); });
  outline->viewport()->installEventFilter(this);
  scroller_.setInterval(SCROLL_EVERY_MS);
  QObject::connect(&scroller_, &QTimer::timeout, this, [this] {
    if (!outline_) return stopScrolling();
    QScrollBar* bar = outline_->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + scrollStep_);
    // The row under the pointer changed: the next move outlines it.
    if (bar->value() != before) hideHighlight();
  });
}

OutlineDrops::~OutlineDrops() {
  if (outline_) outline_->setDragStarter({});
}

bool OutlineDrops::highlightShown() const { return highlight_ && highlight_->isVisible(); }

// Copy and move for the drops inside the application; another application
// takes the rows as files, fetched only when it asks for them.
void OutlineDrops::startDrag() {
  std::unique_ptr<QMimeData> data = hooks_.dragData ? hooks_.dragData() : nullptr;
  if (!data || !outline_) return;
  auto* drag = new QDrag(outline_);
  QPointer<QDrag> running(drag);
  // The drag's source window stands once the drag has started, before any
  // drop can reach it.
  QPointer<DragOutData> out(dynamic_cast<DragOutData*>(data.get()));
  if (out) {
    out->dragStarted();
    QTimer::singleShot(0, drag, [out] {
      if (out) out->announceName();
    });
  }
  drag->setMimeData(data.release());
  const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // A drop in this program has a target of its own.
  if (out) out->dragEnded(done != Qt::IgnoreAction && running && !running->target());
}

bool OutlineDrops::eventFilter(QObject* watched, QEvent* event) {
  if (!outline_ || watched != outline_->viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      // Entering is taken for whatever a folder may take, so that each
      // move over a row is asked again; a read-only window takes nothing.
      const DropWindowState window = hooks_.window ? hooks_.window() : DropWindowState{};
      const DraggedItems dragged = readDraggedItems(*enter->mimeData());
      const bool carries = dragged.trash || dragged.server || !dragged.localFiles.isEmpty();
      if (!window.hasSession || window.readOnly || !carries) {
        enter->ignore();
        return true;
      }
      if (!hover(*enter)) enter->accept();  // the next move may land on a folder
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      scrollNear(move->position().toPoint());
      hover(*move);
      return true;
    }
    case QEvent::DragLeave:
      stopScrolling();
      hideHighlight();
      return true;
    case QEvent::Drop:
      stopScrolling();
      drop(*static_cast<QDropEvent*>(event));
      return true;
    default: return QObject::eventFilter(watched, event);
  }
}

DropPlan OutlineDrops::planAt(const QDropEvent& event) const {
  const DropWindowState window = hooks_.window ? hooks_.window() : DropWindowState{};
  const DraggedItems dragged = readDraggedItems(*event.mimeData());
  const bool copyHeld = event.modifiers().testFlag(Qt::ControlModifier);
  const QModelIndex under = outline_->indexAt(event.position().toPoint());
  const FolderOutlineModel* model = outline_->outlineModel();
  const RowItem* proposed = model && under.isValid() ? model->itemAt(under) : nullptr;
  const std::optional<Bytes> selection = hooks_.selectionFolder ? hooks_.selectionFolder() : std::nullopt;
  return planOutlineDrop(window, dragged, copyHeld, proposed, selection);
}

bool OutlineDrops::hover(QDropEvent& event) {
  const DropPlan plan = planAt(event);
  if (plan.operation == DropOperation::none) {
    hideHighlight();
    event.ignore();
    return false;
  }
  showHighlight(*plan.target);
  event.setDropAction(qtDropAction(dropActionOf(plan.operation)));
  event.accept();
  return true;
}

void OutlineDrops::drop(QDropEvent& event) {
  hideHighlight();
  const DropPlan plan = planAt(event);
  const DraggedItems dragged = readDraggedItems(*event.mimeData());
  if (plan.operation == DropOperation::none || !hooks_.perform ||
      !hooks_.perform(plan.operation, dragged, plan.target->folder)) {
    event.ignore();
    return;
  }
  event.setDropAction(qtDropAction(dropActionOf(plan.operation)));
  event.accept();
}

// A row across the view's width; the whole outline without one.
void OutlineDrops::showHighlight(const DropTarget& target) {
  QWidget* viewport = outline_->viewport();
  QRect place = viewport->rect();
  const FolderOutlineModel* model = outline_->outlineModel();
  if (target.row && model) {
    const QRect row = outline_->visualRect(model->indexOfItem(*target.row));
    if (row.isValid()) place = QRect(0, row.top(), viewport->width(), row.height());
  }
  highlighted_ = target.row;
  highlight_->setGeometry(place);
  highlight_->raise();
  highlight_->show();
  highlight_->update();
}

void OutlineDrops::scrollNear(QPoint at) {
  const int height = outline_->viewport()->height();
  scrollStep_ = at.y() < SCROLL_MARGIN ? -SCROLL_STEP : at.y() >= height - SCROLL_MARGIN ? SCROLL_STEP : 0;
  if (scrollStep_ == 0) return stopScrolling();
  if (!scroller_.isActive()) scroller_.start();
}

void OutlineDrops::stopScrolling() {
  scroller_.stop();
  scrollStep_ = 0;
}

void OutlineDrops::hideHighlight() {
  highlighted_ = nullptr;
  highlight_->hide();
}

}  // namespace tessaly::app
