#include "windows/transfers/transfers_panel_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/plain_text.h"
#include "windows/transfers/transfer_lines_view.h"

namespace tessaly::app {
namespace {

constexpr int BOTTOM_MARGIN = 10;
constexpr int LIST_MARGIN = 5;

}  // namespace

// --- The panel --------------------------------------------------------------

TransfersPanelView::TransfersPanelView(TransfersPanelModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(std::make_unique<TransfersListModel>(model)) {
  setObjectName("transfersPanel");
  setFixedSize(WIDTH, HEIGHT);
  setAccessibleName(qs(texts::serverTransfers()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  stack_ = new QStackedWidget(this);
  none_ = secondaryLabel(texts::transferNone(), stack_);
  none_->setObjectName("transfersNone");
  none_->setAlignment(Qt::AlignCenter);
  stack_->addWidget(none_);
  auto* listBox = new QWidget(stack_);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, LIST_MARGIN, 0, LIST_MARGIN);
  lines_ = new TransferLinesView(*list_, listBox);
  listLayout->addWidget(lines_);
  stack_->addWidget(listBox);
  layout->addWidget(stack_, 1);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(BOTTOM_MARGIN, BOTTOM_MARGIN, BOTTOM_MARGIN, BOTTOM_MARGIN);
  bottom->addStretch(1);
  clear_ = new QPushButton(plainMenuText(texts::transferClear()), this);
  clear_->setObjectName("transfersClear");
  QObject::connect(clear_, &QPushButton::clicked, this, [this] { model_.actions.clearFinished(); });
  bottom->addWidget(clear_);
  layout->addLayout(bottom);

  // After the list model, which heard the same word first.
  for (Observers* observers : {&model_.snapshot.observers(), &model_.operations.observers()}) {
    watching_.emplace_back(observers, observers->observe([this] { refresh(); }));
  }
  // The lines a gesture adds come from the queue after the panel opened for
  // them: the view follows them to the end.
  QObject::connect(list_.get(), &QAbstractItemModel::rowsInserted, this,
                   [this](const QModelIndex&, int, int last) {
                     if (isVisible() && last == list_->rowCount() - 1) scrollToNewest();
                   });
  refresh();
}

TransfersPanelView::~TransfersPanelView() {
  for (auto& [observers, token] : watching_) observers->forget(token);
  // The list goes before the model it shows.
  delete stack_;
}

// Whether anything shows, and whether anything ended: read from the
// model's summary, not line by line.
void TransfersPanelView::refresh() {
  const bool empty = model_.operations.get().empty() && model_.snapshot.get().items.empty();
  QWidget* shown = empty ? static_cast<QWidget*>(none_) : lines_->parentWidget();
  if (stack_->currentWidget() != shown) stack_->setCurrentWidget(shown);
  clear_->setEnabled(model_.hasFinished());
}

void TransfersPanelView::takeKeys() {
  // A popup gives its keys to no control of its own: the list takes them,
  // on its line, as a screen reader then hears; with no line, the button.
  if (lines_->isVisibleTo(this)) lines_->setFocus(Qt::PopupFocusReason);
  else clear_->setFocus(Qt::PopupFocusReason);
}

void TransfersPanelView::scrollToNewest() {
  if (list_->rowCount() == 0) return;
  lines_->scrollToBottom();
}

// --- The popup --------------------------------------------------------------

TransfersPopup::TransfersPopup(TransfersPanelModel& model, QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName("transfersPopup");
  // What a screen reader says as the focus enters it.
  setWindowTitle(qs(texts::serverToolbarTransfers()));
  setAccessibleName(qs(texts::serverToolbarTransfers()));
  // A popover is a dialog to a screen reader, not the frame drawn round it.
  playsRole(this, QAccessible::Dialog);
  setFrameShape(QFrame::StyledPanel);
  // A click outside is passed on by the popup itself (mousePressEvent).
  setAttribute(Qt::WA_NoMouseReplay);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  panel_ = new TransfersPanelView(model, this);
  layout->addWidget(panel_);
}

// The popup holds the keyboard while it is open: its own keys close it.
void TransfersPopup::keyPressEvent(QKeyEvent* event) {
  const bool ctrlJ = event->key() == Qt::Key_J && (event->modifiers() & Qt::ControlModifier);
  if (event->key() == Qt::Key_Escape || ctrlJ) {
    close();
    return;
  }
  QFrame::keyPressEvent(event);
}

// A click elsewhere closes it and still does what it was for (a row of the
// file list is chosen at once): the press goes on to what lies under it.
// The platform does not always pass it on by itself, so it is passed here
// and never twice. A click on the button that opened it only closes it, or
// the button would open it again.
bool TransfersPopup::onAnchor(const QPointF& global) const {
  return anchor_ && anchor_->isVisible() && anchor_->rect().contains(anchor_->mapFromGlobal(global).toPoint());
}

void TransfersPopup::mousePressEvent(QMouseEvent* event) {
  const QPointF global = event->globalPosition();
  if (rect().contains(mapFromGlobal(global).toPoint())) return QFrame::mousePressEvent(event);
  const bool anchored = onAnchor(global);
  close();
  if (anchored) return;
  QWidget* under = QApplication::widgetAt(global.toPoint());
  if (!under || under->window() == this) return;
  QMouseEvent again(QEvent::MouseButtonPress, under->mapFromGlobal(global), global, event->button(), event->buttons(),
                    event->modifiers());
  QCoreApplication::sendEvent(under, &again);
}

void TransfersPopup::showUnder(QWidget* anchor, bool takesKeys) {
  anchor_ = anchor;
  if (takesKeys != takesKeys_) {
    // A popup grabs the keyboard and the mouse of the whole program; a tool
    // window that takes no focus leaves both where they were.
    hide();
    takesKeys_ = takesKeys;
    setWindowFlags(takesKeys ? Qt::Popup : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating, !takesKeys);
  }
  adjustSize();
  // Its right edge under the button's, which stands at the window's right.
  QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 2));
  if (QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    if (at.y() + height() > room.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 2);
    at.setY(std::max(at.y(), room.top()));
  }
  move(at);
  show();
  raise();
  if (takesKeys_) {
    activateWindow();
    panel_->takeKeys();
  } else if (!watching_) {
    window_ = parentWidget() ? parentWidget()->window() : nullptr;
    watching_ = true;
    qApp->installEventFilter(this);
  }
  // The queue grows at its end: the newest lines are the ones to see.
  panel_->scrollToNewest();
}

void TransfersPopup::hideEvent(QHideEvent* event) {
  if (watching_) {
    watching_ = false;
    qApp->removeEventFilter(this);
  }
  QFrame::hideEvent(event);
}

bool TransfersPopup::eventFilter(QObject* watched, QEvent* event) {
  if (!watching_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      // A click elsewhere closes it and goes on to what it was for; a click
      // on its button only closes it, or the button would open it again.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() == this) return false;
      const bool anchored = onAnchor(static_cast<QMouseEvent*>(event)->globalPosition());
      close();
      return anchored;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      // Escape in its window closes it before anything else there sees the
      // key, as it closes any panel over a window.
      auto* key = static_cast<QKeyEvent*>(event);
      auto* widget = qobject_cast<QWidget*>(watched);
      if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) || !widget || !window_ ||
          widget->window() != window_) {
        return false;
      }
      if (event->type() == QEvent::ShortcutOverride) {
        // Taken as a key, not as a shortcut of the window's.
        event->accept();
        return true;
      }
      close();
      return true;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      // It stands where its window stood, over it.
      if (watched == window_) close();
      return false;
    case QEvent::WindowActivate: {
      // Another window in front, though its own never was: it stands over
      // no other window.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow() && widget != window_ && widget != this) close();
      return false;
    }
    default: return false;
  }
}

}  // namespace tessaly::app
