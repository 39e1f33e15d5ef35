/*
 * Two helpers hang on one sidebar outline: SidebarPlaceMenu answers its context menu request, and
 * SidebarDrops filters the events of its viewport. A press on a bookmark row is remembered, and a
 * later move turns it into a QDrag marked with this sidebar's origin. Incoming drags go through
 * dropAt, which hover uses to place the indicator and drop asks again before anything is carried
 * out, so the outline shown and the work done rest on the same validation. Both helpers hold the
 * sidebar by a QPointer, since queued or late events may find it gone.
 */
#include "windows/server/sidebar_gestures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <atomic>

#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"
#include "windows/server/server_sidebar.h"

namespace tessaly::app {
namespace {

constexpr int INDICATOR_PEN = 2;
constexpr int INDICATOR_RADIUS = 4;
// Out of 255, so the box tints the row by about a fifth and its text stays readable.
constexpr int INDICATOR_FILL_ALPHA = 48;
// A quarter of a row's height at each edge proposes a drop between rows.
constexpr int EDGE_SHARE = 4;

// Unique across the processes that may share a drag: the process, then
// the sidebar within it.
std::string newOrigin() {
  // Atomic, so two sidebars never draw the same number. In process 4120 the first two origins are
  // "4120:1" and "4120:2".
  static std::atomic<std::uint64_t> next{1};
  return std::to_string(QCoreApplication::applicationPid()) + ":" + std::to_string(next++);
}

// The wished action when the drag allows it, else the one it proposes.
Qt::DropAction qtAction(SidebarDragAction action, const QDropEvent& event) {
  Qt::DropAction wished = Qt::IgnoreAction;
  switch (action) {
    case SidebarDragAction::none: return Qt::IgnoreAction;
    case SidebarDragAction::copy: wished = Qt::CopyAction; break;
    case SidebarDragAction::move: wished = Qt::MoveAction; break;
    case SidebarDragAction::link: wished = Qt::LinkAction; break;
  }
  // A bookmark drag from this file offers only a move, so a wished copy is not among its possible
  // actions and the proposed one is answered instead.
  return event.possibleActions().testFlag(wished) ? wished : event.proposedAction();
}

}  // namespace

// --- The menu ---------------------------------------------------------------------------

SidebarPlaceMenu::SidebarPlaceMenu(ServerSidebarView* sidebar, Hooks hooks)
    : QObject(sidebar), sidebar_(sidebar), hooks_(std::move(hooks)) {
  SidebarOutline* outline = sidebar->outline();
  // With this policy Qt emits the signal instead of handling the event itself. For a scroll area
  // the point comes in viewport coordinates, which is what indexAt takes.
  outline->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(outline, &QWidget::customContextMenuRequested, this, [this](QPoint at) { showMenuAt(at); });
}

// Null again after the menu closes: closing deletes it, and the QPointer clears itself.
QMenu* SidebarPlaceMenu::shown() const { return shown_; }

// Builds the menu without showing it. It belongs to the outline until closing deletes it, so a
// caller that never pops it up leaves it there as long as the outline lives. Null comes back for
// no item, a sidebar that is gone, or a kind without menu lines.
QMenu* SidebarPlaceMenu::menuFor(const SidebarItem* item) {
  if (!item || !sidebar_) return nullptr;
  // A hook left unset counts as a trash that cannot be emptied.
  const bool emptyTrash = hooks_.emptyTrashEnabled && hooks_.emptyTrashEnabled();
  const std::vector<PlaceMenuItem> items = placeMenuItems(item->kind, emptyTrash);
  if (items.empty()) return nullptr;
  auto* menu = new QMenu(sidebar_->outline());
  menu->setObjectName("placeMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  keepMnemonics(menu);
  fill(menu, items);
  return menu;
}

// Calls itself for submenus. The order of the tests matters: a separator is settled first, then a
// line without an action is taken as a submenu, and only after that may the action be
// dereferenced.
void SidebarPlaceMenu::fill(QMenu* menu, const std::vector<PlaceMenuItem>& items) {
  for (const PlaceMenuItem& line : items) {
    if (line.separator) {
      menu->addSeparator();
      continue;
    }
    if (!line.action) {
      QMenu* below = menu->addMenu(qs(line.menuText));
      keepMnemonics(below);
      fill(below, line.submenu);
      continue;
    }
    QAction* action = menu->addAction(qs(line.menuText));
    action->setEnabled(line.enabled);
    action->setData(line.value);
    const PlaceAction what = *line.action;
    // Weak, so that an open menu does not keep the window's actions alive; if they are gone by the
    // click, nothing happens.
    std::weak_ptr<PlaceActions> actions = hooks_.actions;
    // The menu is the connection's context, so the connection ends with it. The value is read from
    // the action when it is triggered, not when the menu is built.
    QObject::connect(action, &QAction::triggered, menu, [what, actions, action] {
      if (auto window = actions.lock()) performPlaceAction(what, action->data(), *window);
    });
  }
}

// The row under the pointer, selected or not; a header, an invitation row
// or the space below the rows has no menu.
void SidebarPlaceMenu::showMenuAt(QPoint point) {
  if (!sidebar_) return;
  SidebarOutline* outline = sidebar_->outline();
  const SidebarItem* item = sidebar_->controller().model().itemAt(outline->indexAt(point));
  QMenu* menu = menuFor(item);
  // An earlier menu closes even when the new point has none. Its deletion is only scheduled by the
  // close, so the pointer is cleared by hand; otherwise shown() would still name the old menu.
  if (shown_) shown_->close();
  shown_ = nullptr;
  if (!menu) return;
  shown_ = menu;
  // popup returns at once, unlike exec, so the menu must outlive this call and is kept in shown_.
  menu->popup(outline->viewport()->mapToGlobal(point));
}

// --- Drops ------------------------------------------------------------------------------

// The line between rows where bookmarks would go, or the box around the
// place that would take the drop; the mouse goes through it.
class DropIndicator : public QWidget {
 public:
  explicit DropIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("sidebarDropIndicator");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The rows below stay visible through the box's translucent fill.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }
  // Chooses what paintEvent draws; showIndicator sets it before placing the widget.
  bool line = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (line) {
      painter.fillRect(rect(), accent);
      return;
    }
    QColor fill = accent;
    fill.setAlpha(INDICATOR_FILL_ALPHA);
    painter.setPen(QPen(accent, INDICATOR_PEN));
    painter.setBrush(fill);
    // A pen is centred on its path, so a width of 2 spills 1 outwards. Moving the rectangle in by
    // 1 keeps the whole stroke inside the widget.
    const qreal inset = INDICATOR_PEN / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), INDICATOR_RADIUS,
                            INDICATOR_RADIUS);
  }
};

SidebarDrops::SidebarDrops(ServerSidebarView* sidebar, Hooks hooks)
    : QObject(sidebar), sidebar_(sidebar), hooks_(std::move(hooks)), origin_(newOrigin()) {
  SidebarOutline* outline = sidebar->outline();
  // A child of the viewport shares the coordinates of visualRect, so row rectangles serve as its
  // geometry unchanged.
  indicator_ = new DropIndicator(outline->viewport());
  outline->setAcceptDrops(true);
  outline->viewport()->setAcceptDrops(true);
  // A scroll area's mouse and drag events reach its viewport first, so the filter sits there and
  // not on the outline.
  outline->viewport()->installEventFilter(this);
}

bool SidebarDrops::indicatorShown() const { return indicator_ && indicator_->isVisible(); }

// Takes the window's state afresh, then overwrites the two fields only this sidebar and the
// current event know.
SidebarDropWindow SidebarDrops::windowNow(bool copyHeld) const {
  SidebarDropWindow window = hooks_.window ? hooks_.window() : SidebarDropWindow{};
  window.origin = origin_;
  window.copyHeld = copyHeld;
  return window;
}

// Changes nothing, so it can be asked at each move. It finds the row and the part of it under the
// point and leaves the verdict to validateSidebarDropAt.
SidebarDrop SidebarDrops::dropAt(const QMimeData& data, QPoint point, bool copyHeld) const {
  if (!sidebar_ || !hooks_.window) return {};
  SidebarOutline* outline = sidebar_->outline();
  const QModelIndex under = outline->indexAt(point);
  const SidebarItem* item = sidebar_->controller().model().itemAt(under);
  // Stays `on` with a null item when the point is below the rows.
  RowZone zone = RowZone::on;
  if (item) {
    const QRect row = outline->visualRect(under);
    // A row at top 100 and 28 high has an edge of 7: y 100 to 106 is above, 107 to 120 is on, 121
    // to 127 is below. The minimum of 1 keeps both edges on rows lower than 4 pixels.
    const int edge = std::max(1, row.height() / EDGE_SHARE);
    if (point.y() < row.top() + edge) zone = RowZone::above;
    else if (point.y() > row.bottom() - edge) zone = RowZone::below;
  }
  return validateSidebarDropAt(windowNow(copyHeld), data, item, zone);
}

// Returning true keeps an event from the outline, so its own drag handling never competes with
// this one. Mouse events are mostly let through, as the outline still needs them for selecting.
bool SidebarDrops::eventFilter(QObject* watched, QEvent* event) {
  if (!sidebar_ || watched != sidebar_->outline()->viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      // Entering is taken for whatever the sidebar may take, so that each
      // move is asked again over the row it reaches.
      if (!enter->mimeData() || !sidebarTakesTypes(*enter->mimeData())) {
        enter->ignore();
        return true;
      }
      // hover ignores the event over a row that refuses. Accepting it again matters, because Qt
      // sends no moves to a widget that refused the enter.
      if (!hover(*enter)) enter->accept();
      return true;
    }
    case QEvent::DragMove: hover(*static_cast<QDragMoveEvent*>(event)); return true;
    case QEvent::DragLeave: hideIndicator(); return true;
    case QEvent::Drop: drop(*static_cast<QDropEvent*>(event)); return true;
    case QEvent::MouseButtonPress: return pressed(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove: return moved(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      // A press that ended as a click must not become a drag on a later move. False lets the
      // outline finish the click.
      pressAt_.reset();
      pressedBookmark_.reset();
      return false;
    default: return QObject::eventFilter(watched, event);
  }
}

bool SidebarDrops::hover(QDropEvent& event) {
  // Read from each event, so pressing or releasing Ctrl during the drag changes the proposal at
  // the next move.
  const bool copyHeld = event.modifiers().testFlag(Qt::ControlModifier);
  const SidebarDrop drop =
      event.mimeData() ? dropAt(*event.mimeData(), event.position().toPoint(), copyHeld) : SidebarDrop{};
  if (drop.kind == SidebarDrop::Kind::none) {
    hideIndicator();
    event.ignore();
    return false;
  }
  showIndicator(drop);
  // Set before a plain accept; acceptProposedAction would put the proposed action back in its
  // place.
  event.setDropAction(qtAction(dragActionOf(drop), event));
  event.accept();
  return true;
}

void SidebarDrops::drop(QDropEvent& event) {
  // First, so that the indicator goes on every way out, refusals included.
  hideIndicator();
  if (!event.mimeData() || !hooks_.window || !hooks_.actions) return event.ignore();
  const bool copyHeld = event.modifiers().testFlag(Qt::ControlModifier);
  // Validated anew instead of reusing the last hover: the window or the Ctrl key may have changed
  // since.
  const SidebarDrop drop = dropAt(*event.mimeData(), event.position().toPoint(), copyHeld);
  if (drop.kind == SidebarDrop::Kind::none ||
      !acceptSidebarDrop(windowNow(copyHeld), *event.mimeData(), drop, *hooks_.actions)) {
    return event.ignore();
  }
  // This action is what the drag's source gets back as the result of its exec.
  event.setDropAction(qtAction(dragActionOf(drop), event));
  event.accept();
}

void SidebarDrops::showIndicator(const SidebarDrop& drop) {
  SidebarOutline* outline = sidebar_->outline();
  const ServerSidebarModel& model = sidebar_->controller().model();
  QWidget* viewport = outline->viewport();
  const SidebarItem* target = drop.target.item;
  QRect place;
  if (drop.kind == SidebarDrop::Kind::intoFolder) {
    indicator_->line = false;
    const QRect row = outline->visualRect(model.indexOf(target));
    place = QRect(0, row.top(), viewport->width(), row.height());
  } else if (target) {
    // Before the child at the index, or after the last one.
    indicator_->line = true;
    const auto& children = target->children;
    // A negative index counts as 0, the place before the first child.
    const std::size_t at = std::size_t(std::max(0, drop.target.childIndex));
    // Starts just under the target's own row, which stands when it has no children. With three
    // children, index 1 gives the top of the second and index 3 the bottom of the last.
    int y = outline->visualRect(model.indexOf(target)).bottom() + 1;
    if (at < children.size()) y = outline->visualRect(model.indexOf(children[at].get())).top();
    else if (!children.empty()) y = outline->visualRect(model.indexOf(children.back().get())).bottom() + 1;
    place = QRect(outline->indentation(), y - INDICATOR_PEN / 2, viewport->width() - outline->indentation(),
                  INDICATOR_PEN);
  }
  // A drop between rows without a target leaves the rectangle empty, and a row without a visible
  // rectangle gives no height; neither has a place to outline.
  if (!place.isValid()) return hideIndicator();
  indicator_->setGeometry(place);
  indicator_->raise();
  indicator_->show();
  // A change of `line` alone schedules no repaint, so it is asked for here.
  indicator_->update();
}

void SidebarDrops::hideIndicator() {
  if (indicator_) indicator_->hide();
}

bool SidebarDrops::pressed(QMouseEvent& event) {
  // Cleared for any button, so a right press also ends a drag that was waiting to start.
  pressAt_.reset();
  pressedBookmark_.reset();
  if (event.button() != Qt::LeftButton) return false;
  const SidebarItem* item =
      sidebar_->controller().model().itemAt(sidebar_->outline()->indexAt(event.position().toPoint()));
  if (auto mark = item ? std::get_if<SidebarItem::Bookmark>(&item->kind) : nullptr) {
    pressAt_ = event.position().toPoint();
    pressedBookmark_ = mark->index;
  }
  // The outline goes on with the press: it selects and opens the place.
  return false;
}

// Past the drag distance, a press on a bookmark drags it; until then the
// moves go nowhere, so that they do not select the rows passed over.
bool SidebarDrops::moved(QMouseEvent& event) {
  if (!pressAt_ || !pressedBookmark_ || !(event.buttons() & Qt::LeftButton)) return false;
  // With a distance of 10, a move by (6, 3) measures 9 and is swallowed, while (6, 4) measures 10
  // and starts the drag.
  if ((event.position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return true;
  const std::size_t index = *pressedBookmark_;
  SidebarOutline* outline = sidebar_->outline();
  // The row goes along under the pointer.
  const QRect row = outline->visualRect(outline->indexAt(*pressAt_));
  // Before exec, which runs its own event loop until the drag ends; the release that ends it may
  // never reach this filter, and stale values would start a second drag.
  pressAt_.reset();
  pressedBookmark_.reset();
  auto* drag = new QDrag(outline);
  // The drag takes ownership of the data, hence the release. The drag itself is left to Qt to
  // delete.
  drag->setMimeData(bookmarkData(index).release());
  if (row.isValid()) {
    drag->setPixmap(outline->viewport()->grab(row));
    // The pointer's offset within the row, so the picture stays where the row was grabbed.
    drag->setHotSpot(event.position().toPoint() - row.topLeft());
  }
  drag->exec(Qt::MoveAction, Qt::MoveAction);
  return true;
}

}  // namespace tessaly::app
