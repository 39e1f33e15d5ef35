#include "windows/common/text_popover.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

// A text wraps at the popover's width; a short one keeps its own.
QLabel* wrappingLabel(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  const int natural = label->fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), 0, qs(text)).width() + 1;
  label->setFixedWidth(std::min(natural, TextPopover::TEXT_WIDTH));
  label->setFixedHeight(label->heightForWidth(label->width()));
  return label;
}

}  // namespace

TextPopover::TextPopover(const std::string& text, const std::optional<std::string>& secondary,
                         const std::optional<std::string>& buttonTitle, std::function<void()> action,
                         QWidget* parent)
    : QFrame(parent, Qt::Popup), action_(std::move(action)) {
  setObjectName("textPopover");
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(INSET_X, INSET_Y, INSET_X, INSET_Y);
  stack->setSpacing(SPACING);
  stack->setSizeConstraint(QLayout::SetFixedSize);
  text_ = wrappingLabel(text, this);
  text_->setObjectName("popoverText");
  stack->addWidget(text_, 0, Qt::AlignLeft);
  std::string spoken = text;
  if (secondary) {
    secondary_ = wrappingLabel(*secondary, this);
    secondary_->setObjectName("popoverSecondary");
    makeSecondary(secondary_);
    stack->addWidget(secondary_, 0, Qt::AlignLeft);
    spoken += " " + *secondary;
  }
  if (buttonTitle) {
    button_ = new QPushButton(this);
    button_->setObjectName("popoverButton");
    button_->setDefault(true);
    button_->setMaximumWidth(TEXT_WIDTH);
    // A long title gives way in its middle; its whole text stays a tooltip.
    const int room = TEXT_WIDTH - 2 * button_->fontMetrics().horizontalAdvance('M');
    const QString elided = button_->fontMetrics().elidedText(qs(*buttonTitle), Qt::ElideMiddle, room);
    button_->setText(plainMenuText(elided));
    if (elided != qs(*buttonTitle)) setPlainToolTip(button_, *buttonTitle);
    button_->setAccessibleName(qs(*buttonTitle));
    QObject::connect(button_, &QPushButton::clicked, this, [this] { act(); });
    stack->addWidget(button_, 0, Qt::AlignLeft);
    spoken += " " + *buttonTitle;
  }
  // Qt 6.4 has no announcement to ask of a screen reader: what it would
  // read out is the popup's name and description.
  setAccessibleName(qs(text));
  setAccessibleDescription(qs(spoken));
}

void TextPopover::keyPressEvent(QKeyEvent* event) {
  if (button_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    act();
    return;
  }
  QFrame::keyPressEvent(event);
}

// The popover goes first, then what the button does.
void TextPopover::act() {
  std::function<void()> action = std::move(action_);
  action_ = nullptr;
  close();
  if (action) action();
}

QPointer<TextPopover> showTextPopover(const std::string& text, const std::optional<std::string>& secondary,
                                      const std::optional<std::string>& buttonTitle, const QRect& anchor,
                                      std::function<void()> action, QWidget* view, Qt::Edge edge) {
  auto* popover = new TextPopover(text, secondary, buttonTitle, std::move(action), view);
  popover->adjustSize();
  const QSize size = popover->size();
  const QRect at(view->mapToGlobal(anchor.topLeft()), anchor.size());
  QPoint place;
  switch (edge) {
    case Qt::LeftEdge: place = QPoint(at.left() - size.width(), at.center().y() - size.height() / 2); break;
    case Qt::TopEdge: place = QPoint(at.center().x() - size.width() / 2, at.top() - size.height()); break;
    case Qt::BottomEdge: place = QPoint(at.center().x() - size.width() / 2, at.bottom() + 1); break;
    case Qt::RightEdge: place = QPoint(at.right() + 1, at.center().y() - size.height() / 2); break;
  }
  if (QScreen* screen = view->screen()) {
    const QRect room = screen->availableGeometry();
    // No room on the right: the left side, and the other way round.
    if (edge == Qt::RightEdge && place.x() + size.width() > room.right()) place.setX(at.left() - size.width());
    place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
  }
  popover->move(place);
  popover->show();
  if (popover->button()) popover->button()->setFocus();
  return popover;
}

}  // namespace tessaly::app
