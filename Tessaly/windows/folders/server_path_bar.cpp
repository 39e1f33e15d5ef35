#include "windows/folders/server_path_bar.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/folders/server_items.h"
#include "models/folders/trash_items.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int LEADING = 8;
constexpr int SPINNER_GAP = 8;
constexpr int COUNT_GAP = 6;
constexpr int TRAILING = 10;
constexpr int SPINNER_STROKES = 8;
constexpr int SPINNER_STEP_MS = 80;
// The desktop's small text beside its regular one.
constexpr double SMALL_FONT_SHARE = 11.0 / 13.0;

// What a segment takes: file addresses, server items, trash items.
bool takesDrop(const QMimeData* data) {
  return data && (data->hasUrls() || data->hasFormat(SERVER_ITEMS_TYPE) || data->hasFormat(TRASH_ITEMS_TYPE));
}

QFont smallFont(QFont font) {
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * SMALL_FONT_SHARE);
  else font.setPixelSize(std::max(9, int(font.pixelSize() * SMALL_FONT_SHARE)));
  return font;
}

}  // namespace

// ---- The spinner ----

PathBarSpinner::PathBarSpinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(SIZE, SIZE);
  setVisible(false);
  timer_.setInterval(SPINNER_STEP_MS);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % SPINNER_STROKES;
    update();
  });
}

void PathBarSpinner::start() {
  if (!timer_.isActive()) timer_.start();
  setVisible(true);
}

void PathBarSpinner::stop() {
  timer_.stop();
  setVisible(false);
}

void PathBarSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  QColor colour = palette().color(QPalette::WindowText);
  const double outer = SIZE / 2.0 - 1;
  for (int i = 0; i < SPINNER_STROKES; ++i) {
    // The stroke of this step darkest, the ones behind it fading.
    const int behind = (step_ - i + SPINNER_STROKES) % SPINNER_STROKES;
    colour.setAlphaF(1.0 - 0.8 * behind / double(SPINNER_STROKES - 1));
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * i / SPINNER_STROKES);
    painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
    painter.restore();
  }
}

// ---- The bar ----

ServerPathBar::ServerPathBar(QWidget* parent) : QWidget(parent) {
  setObjectName("serverPathBar");
  setFixedHeight(HEIGHT);
  setFont(smallFont(font()));
  setAccessibleName(qs(texts::serverPathBar()));
  setAcceptDrops(true);

  strip_ = new QWidget(this);
  strip_->setObjectName("pathSegments");
  // The segments give way first when room runs short.
  strip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  stripLayout_ = new QHBoxLayout(strip_);
  stripLayout_->setContentsMargins(0, 0, 0, 0);
  stripLayout_->setSpacing(0);
  stripLayout_->addStretch(1);

  spinner_ = new PathBarSpinner(this);
  count_ = secondaryLabel("", this);
  count_->setObjectName("pathCount");
  count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  auto* row = new QHBoxLayout(this);
  // One point from the top: the separator's line along the top edge.
  row->setContentsMargins(LEADING, 1, TRAILING, 0);
  row->setSpacing(0);
  row->addWidget(strip_, 1, Qt::AlignVCenter);
  row->addSpacing(SPINNER_GAP);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addSpacing(COUNT_GAP);
  row->addWidget(count_, 0, Qt::AlignVCenter);
}

void ServerPathBar::setPath(std::vector<Segment> segments) {
  segments_ = std::move(segments);
  // The keys stay in the bar when the segment they chose brings new ones.
  const bool focused = std::any_of(buttons_.begin(), buttons_.end(), [](QToolButton* b) { return b->hasFocus(); });
  // The segments that stay keep their buttons, which take their new texts:
  // a screen reader hears what changed, not a bar made again. The buttons
  // past the new path go, once a click on one of them is over.
  while (buttons_.size() > segments_.size()) {
    std::vector<QWidget*> going{buttons_.back()};
    buttons_.pop_back();
    if (!chevrons_.empty() && chevrons_.size() >= buttons_.size()) {
      going.push_back(chevrons_.back());
      chevrons_.pop_back();
    }
    for (QWidget* old : going) {
      stripLayout_->removeWidget(old);
      old->hide();
      old->deleteLater();
    }
  }
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    if (i == buttons_.size()) {
      if (i > 0) {
        auto* chevron = secondaryLabel("›", strip_);
        chevron->setContentsMargins(2, 0, 2, 0);
        chevrons_.push_back(chevron);
        stripLayout_->insertWidget(stripLayout_->count() - 1, chevron);
      }
      auto* button = new QToolButton(strip_);
      button->setObjectName("pathSegment");
      button->setAutoRaise(true);
      // Each segment is a stop of the window's Tab chain; Space goes there.
      button->setFocusPolicy(Qt::TabFocus);
      button->setIconSize(QSize(ICON, ICON));
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      QObject::connect(button, &QToolButton::clicked, this, [this, i] { choose(i); });
      buttons_.push_back(button);
      stripLayout_->insertWidget(stripLayout_->count() - 1, button);
    }
    QToolButton* button = buttons_[i];
    const QString title = qs(segment.title);
    if (button->accessibleName() != title) {
      setPlainToolTip(button, segment.title);
      button->setAccessibleName(title);
    }
    // The picture drawn again only for another one.
    const qint64 picture = segment.image.isNull() ? 0 : segment.image.cacheKey();
    if (button->property("segmentPicture").toLongLong() != picture || (picture == 0) != button->icon().isNull()) {
      button->setIcon(picture == 0 ? QIcon() : segmentImage(segment.image));
      button->setProperty("segmentPicture", picture);
    }
  }
  fitSegments();
  if (focused && !buttons_.empty()) buttons_.back()->setFocus(Qt::OtherFocusReason);
}

void ServerPathBar::setCount(const std::string& text) {
  count_->setText(qs(text));
  count_->setFixedWidth(count_->sizeHint().width());
}

void ServerPathBar::choose(std::size_t index) {
  if (index < segments_.size() && onChoose) onChoose(segments_[index].path);
}

std::optional<std::size_t> ServerPathBar::segmentAt(QPoint point) const {
  for (std::size_t i = 0; i < buttons_.size() && i < segments_.size(); ++i) {
    const QToolButton* button = buttons_[i];
    if (button->isVisible() && button->geometry().contains(strip_->mapFrom(this, point))) return i;
  }
  return std::nullopt;
}

QMenu* ServerPathBar::menuAt(QPoint point) {
  const std::optional<std::size_t> at = segmentAt(point);
  if (!at) return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName("pathSegmentMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  keepMnemonics(menu);
  QAction* copy = menu->addAction(qs(texts::menu::serverMenuCopyPath()));
  const Bytes& path = segments_[*at].path;
  copy->setData(QByteArray(path.data(), qsizetype(path.size())));
  QObject::connect(copy, &QAction::triggered, this, [this, copy] {
    // Only a path is copied, whatever else an item might carry.
    const QVariant value = copy->data();
    if (value.metaType() != QMetaType::fromType<QByteArray>()) return;
    if (onCopyPath) onCopyPath(value.toByteArray().toStdString());
  });
  return menu;
}

void ServerPathBar::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = menuAt(event->pos());
  if (!menu) return event->ignore();
  if (shownMenu_) shownMenu_->close();
  shownMenu_ = menu;
  menu->popup(event->globalPos());
  event->accept();
}

bool ServerPathBar::dragOver(QDropEvent& event, bool perform) {
  const std::optional<std::size_t> at = segmentAt(event.position().toPoint());
  DropAction action = DropAction::none;
  if (at && onDrop && takesDrop(event.mimeData())) {
    const bool copyHeld = event.modifiers().testFlag(Qt::ControlModifier);
    action = onDrop(*event.mimeData(), copyHeld, segments_[*at].path, perform);
  }
  if (action == DropAction::none) {
    markDropSegment(std::nullopt);
    event.ignore();
    return false;
  }
  markDropSegment(perform ? std::nullopt : at);
  event.setDropAction(qtDropAction(action));
  event.accept();
  return true;
}

// Entering is taken for whatever a segment may take, so that each move is
// asked again over the segment it reaches.
void ServerPathBar::dragEnterEvent(QDragEnterEvent* event) {
  if (!takesDrop(event->mimeData()) || !onDrop) return event->ignore();
  if (!dragOver(*event, false)) event->accept();
}

void ServerPathBar::dragMoveEvent(QDragMoveEvent* event) { dragOver(*event, false); }

void ServerPathBar::dragLeaveEvent(QDragLeaveEvent*) { markDropSegment(std::nullopt); }

void ServerPathBar::dropEvent(QDropEvent* event) { dragOver(*event, true); }

void ServerPathBar::markDropSegment(std::optional<std::size_t> index) {
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setDown(index == i);
}

QIcon ServerPathBar::segmentImage(const QIcon& image) {
  const QList<QSize> sizes = image.availableSizes();
  QSize size = sizes.isEmpty() ? QSize() : *std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
    return a.width() * a.height() < b.width() * b.height();
  });
  if (size.width() <= 0 || size.height() <= 0 || size.width() == size.height()) return image;
  const double scale = std::min(double(ICON) / size.width(), double(ICON) / size.height());
  // Drawn at twice the points, for screens that show two pixels a point.
  constexpr int RATIO = 2;
  QPixmap square(ICON * RATIO, ICON * RATIO);
  square.fill(Qt::transparent);
  {
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF drawn(size.width() * scale * RATIO, size.height() * scale * RATIO);
    const QRectF target(QPointF((square.width() - drawn.width()) / 2, (square.height() - drawn.height()) / 2), drawn);
    painter.drawPixmap(target, image.pixmap(size), QRectF(QPointF(0, 0), QSizeF(image.pixmap(size).size())));
  }
  square.setDevicePixelRatio(RATIO);
  QIcon fitted(square);
  // A template stays one, to be tinted as the style tints it.
  fitted.setIsMask(image.isMask());
  return fitted;
}

void ServerPathBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 0, width(), 0);
}

void ServerPathBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitSegments();
}

void ServerPathBar::fitSegments() {
  if (buttons_.empty()) return;
  const std::size_t count = buttons_.size();
  // Laid out first, then shown: a segment or a mark that stays as it was is
  // not hidden and shown again.
  const auto show = [](QToolButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
  };
  for (std::size_t i = 0; i < count; ++i) {
    buttons_[i]->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    show(buttons_[i], plainMenuText(segments_[i].title));
  }
  std::vector<bool> shown(count, true);
  const int room = width() - LEADING - TRAILING - SPINNER_GAP - COUNT_GAP - spinner_->sizeHint().width() -
                   count_->sizeHint().width();
  // Each segment with the mark after it.
  const auto needed = [&] {
    int total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!shown[i]) continue;
      total += buttons_[i]->sizeHint().width();
      if (i < chevrons_.size()) total += chevrons_[i]->sizeHint().width();
    }
    return total;
  };
  for (std::size_t i = 0; i + 1 < count && needed() > room; ++i) {
    if (buttons_[i]->icon().isNull()) continue;
    buttons_[i]->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // Then the upper ones go, from the top, each with the mark after it.
  for (std::size_t i = 0; i + 1 < count && needed() > room; ++i) shown[i] = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (buttons_[i]->isHidden() == shown[i]) buttons_[i]->setVisible(shown[i]);
    if (i < chevrons_.size() && chevrons_[i]->isHidden() == shown[i]) chevrons_[i]->setVisible(shown[i]);
  }
  if (const int over = needed() - room; over > 0) {
    QToolButton* last = buttons_.back();
    // Measured and cut as it shows, then made plain.
    const QString whole = qs(segments_.back().title);
    const int textWidth = last->fontMetrics().horizontalAdvance(whole);
    show(last, plainMenuText(last->fontMetrics().elidedText(whole, Qt::ElideMiddle, std::max(0, textWidth - over))));
  }
}

}  // namespace tessaly::app
