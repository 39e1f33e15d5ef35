/*
 * Draws the list of transfers as rows of text, bars and buttons, and answers the mouse and the
 * keyboard on it. layoutRow turns a row's look and a rectangle into placed parts, and row heights,
 * painting, hit testing and parts() all go through it, so what is drawn and what can be pressed
 * agree. Clicks, keys and menu actions end in press or toggleReport, which tell both the model and
 * the accessibility object. A mouse press is held by the line's id, not its row, because rows may
 * move before the release. Text measures and tinted pictures are cached in the view.
 */
#include "windows/transfers/transfer_lines_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionProgressBar>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHash>

#include "models/bridge/texts.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/transfers/transfer_lines_accessible.h"

namespace tessaly::app {
namespace {

constexpr int SYMBOL_SIDE = 16;
constexpr int BUTTON_SIDE = 22;
constexpr int BUTTON_SPACING = 2;
constexpr int ROW_SPACING = 8;
constexpr int ROW_MARGIN = 4;
constexpr int TEXT_SPACING = 4;
constexpr int HEAD_SPACING = 6;
constexpr int BAR_HEIGHT = 6;
// The bar's range in whole steps: a progress of 0.4567 is drawn as step 456 of 1000.
constexpr int BAR_STEPS = 1000;
constexpr int SIDE_MARGIN = 10;
// Room kept between the texts and the buttons.
constexpr int BEFORE_BUTTONS = 4;
constexpr int BADGE_PADDING_X = 5;
constexpr int BADGE_PADDING_Y = 1;
constexpr int ARROW_SIDE = 10;
constexpr int BUSY_STEP_MS = 80;
constexpr const char* BADGE_TEXT = "rsync";

// The panel's fonts: its own for heads, a step below (the callout) for the
// texts under them, two below (the caption) for the badge.
struct Fonts {
  explicit Fonts(const QFont& base) : head(base), callout(base), caption(base), headline(base) {
    // Never below 6 points, so small base fonts stay readable: a base of 9 gives 8 and 7, a base
    // of 6.5 gives 6 for both.
    callout.setPointSizeF(std::max(6.0, base.pointSizeF() - 1));
    caption.setPointSizeF(std::max(6.0, base.pointSizeF() - 2));
    // Copied once the callout has its size, so the headline differs from it in weight alone.
    headline = callout;
    headline.setWeight(QFont::DemiBold);
  }
  QFont head, callout, caption, headline;
};

// Where a line's parts go in `rect`, the row's whole rectangle.
struct RowLayout {
  int height = 0;
  QRect icon;
  QString headShown;  // cut in its middle to fit
  std::vector<LinePart> parts;
  std::vector<QRect> warningSymbols;  // before each warning text
};

}  // namespace

// The fonts' measures, and the widths of the texts met: most lines say the
// same few things ("Waiting", "Downloaded to Downloads"), so a queue of
// thousands is measured with a few texts shaped.
class LineMeasure {
 public:
  explicit LineMeasure(const QFont& base)
      : fonts(base), head(fonts.head), callout(fonts.callout), caption(fonts.caption), headline(fonts.headline) {
    // Padding on both sides plus one pixel each side for the border: 12 pixels wider and 4 taller
    // than the text itself.
    badge = QSize(caption.horizontalAdvance(BADGE_TEXT) + 2 * BADGE_PADDING_X + 2,
                  caption.height() + 2 * BADGE_PADDING_Y + 2);
  }

  // The height of a text in the callout font (or the headline's) wrapped
  // at `width`.
  int wrappedHeight(const QString& text, int width, bool headlined = false) const {
    const QFontMetrics& metrics = headlined ? headline : callout;
    // The quick way out for most texts: one without a line break that fits is one line high, and
    // its width comes from the cache. The rest is wrapped in a rectangle tall enough (1 << 20)
    // that its height cuts nothing off. A width of zero or less is measured as one pixel.
    if (!text.contains('\n') && widthOf(text, headlined) <= width) return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
  }
  int widthOf(const QString& text, bool headlined) const {
    // Headline and callout widths are kept apart, since the same text takes another width in
    // another weight. The caches are mutable so that measuring works through the const reference
    // the view hands out.
    QHash<QString, int>& known = headlined ? headlineWidths_ : calloutWidths_;
    if (auto found = known.constFind(text); found != known.constEnd()) return *found;
    // Emptied whole once it holds more than 4096 texts, which bounds the memory without tracking
    // use. A text dropped here only costs being shaped again.
    if (known.size() > KEPT_WIDTHS) known.clear();
    const int width = (headlined ? headline : callout).horizontalAdvance(text);
    known.insert(text, width);
    return width;
  }

  // Must stay declared before the metrics: members are initialised in the order of their
  // declaration, and each metric is built from one of these fonts.
  const Fonts fonts;
  const QFontMetrics head, callout, caption, headline;
  QSize badge;

 private:
  static constexpr qsizetype KEPT_WIDTHS = 4096;
  mutable QHash<QString, int> calloutWidths_;
  mutable QHash<QString, int> headlineWidths_;
};

namespace {

// `forHeight`: only the height is wanted, and the head is not cut to fit.
RowLayout layoutRow(const PanelRowLook& look, bool showsReport, const QRect& rect, const LineMeasure& measure,
                    bool forHeight = false) {
  // Works downwards: y is the top of the next part, and each part adds its spacing first and its
  // height after. Only the left, right and top of the rectangle are read, so callers may pass one
  // of no height to learn the height.
  RowLayout out;
  const int left = rect.left() + SIDE_MARGIN;
  const int right = rect.right() - SIDE_MARGIN;
  const int top = rect.top() + ROW_MARGIN;
  out.icon = QRect(left, top, SYMBOL_SIDE, SYMBOL_SIDE);

  // The buttons at the end, top aligned; the texts' column between.
  const int buttons = static_cast<int>(look.buttons.size());
  const int buttonsWidth = buttons == 0 ? 0 : buttons * BUTTON_SIDE + (buttons - 1) * BUTTON_SPACING;
  const int column = left + SYMBOL_SIDE + ROW_SPACING;
  // For a row 300 wide at x 0 with three buttons: the buttons take 3 * 22 + 2 * 2 = 70, the column
  // starts at 34, right is 289, and the column is 289 - 70 - 4 - 8 - 34 + 1 = 174 wide. It ends at
  // 207 and the buttons start at 220. In a very narrow view it is held at one pixel, so later
  // rectangles keep a positive width.
  const int columnWidth = std::max(1, right - buttonsWidth - BEFORE_BUTTONS - ROW_SPACING - column + 1);
  int y = top;

  const QSize badge = measure.badge;
  // Counts the badge even when only the height is wanted. Head and badge are both centred within
  // this height, so leaving them out below changes no row's height.
  const int headHeight = std::max(measure.head.height(), look.rsync ? badge.height() : 0);
  if (!forHeight) {
    const int headRoom = std::max(1, columnWidth - (look.rsync ? badge.width() + HEAD_SPACING : 0));
    out.headShown = measure.head.elidedText(look.head, Qt::ElideMiddle, headRoom);
    const int headWidth = std::min(headRoom, measure.head.horizontalAdvance(out.headShown));
    // The part carries the whole head, while the cut one goes to headShown for the painter:
    // whoever reads the parts gets the full text.
    out.parts.push_back({LinePart::Kind::head, 0,
                         QRect(column, y + (headHeight - measure.head.height()) / 2, headWidth, measure.head.height()),
                         look.head});
    if (look.rsync) {
      out.parts.push_back({LinePart::Kind::badge, 0,
                           QRect(QPoint(column + headWidth + HEAD_SPACING, y + (headHeight - badge.height()) / 2), badge),
                           BADGE_TEXT});
    }
  }
  y += headHeight;

  if (look.bar != PanelRowLook::Bar::none) {
    y += TEXT_SPACING;
    out.parts.push_back({LinePart::Kind::bar, 0, QRect(column, y, columnWidth, BAR_HEIGHT), {}});
    y += BAR_HEIGHT;
  }
  int index = 0;
  for (const PanelRowLook::Text& text : look.texts) {
    y += TEXT_SPACING;
    int x = column;
    if (text.warning) {
      out.warningSymbols.push_back(QRect(x, y, SYMBOL_SIDE, SYMBOL_SIDE));
      // A warning text gives up 16 + 6 = 22 pixels to its symbol, so it may wrap to more lines
      // than the same text without one.
      x += SYMBOL_SIDE + HEAD_SPACING;
    }
    const int width = std::max(1, column + columnWidth - x);
    const int height = measure.wrappedHeight(text.text, width);
    out.parts.push_back({LinePart::Kind::text, index++, QRect(x, y, width, height), text.text});
    // A one-line warning in a small font can be lower than its symbol. The taller of the two
    // counts, or the next part would run into the symbol.
    y += std::max(height, text.warning ? SYMBOL_SIDE : 0);
  }
  if (look.report) {
    y += TEXT_SPACING;
    // A pixel or two over the rounded advance, or the label is cut as drawn.
    const int width =
        std::min(columnWidth, ARROW_SIDE + TEXT_SPACING + measure.widthOf(look.report->label, false) + 2);
    const int height = std::max(measure.callout.height(), ARROW_SIDE);
    out.parts.push_back({LinePart::Kind::reportToggle, 0, QRect(column, y, width, height), look.report->label});
    y += height;
    if (showsReport) {
      // Counts from 0 again, because the painter uses a report line's index to find its style in
      // the report's lines.
      index = 0;
      for (const PanelRowLook::ReportLine& line : look.report->lines) {
        y += TEXT_SPACING;
        const int lineHeight =
            measure.wrappedHeight(line.text, columnWidth, line.style == ReportText::Style::headline);
        out.parts.push_back({LinePart::Kind::reportLine, index++, QRect(column, y, columnWidth, lineHeight), line.text});
        y += lineHeight;
      }
    }
  }
  for (int at = 0; at < buttons; ++at) {
    // The + 1 is there because QRect's right edge is its last pixel, not the one after. With right
    // at 289 and three buttons the first starts at 220, and the third, at 268, ends exactly at
    // 289.
    const int x = right - buttonsWidth + 1 + at * (BUTTON_SIDE + BUTTON_SPACING);
    out.parts.push_back({LinePart::Kind::button, at, QRect(x, top, BUTTON_SIDE, BUTTON_SIDE),
                         look.buttons[static_cast<std::size_t>(at)].label});
  }
  // A row is at least as tall as its icon and its buttons, however little text it has. Without
  // buttons that makes 4 + 16 + 4 = 24 pixels, with them 4 + 22 + 4 = 30.
  const int bottom = std::max({y, top + SYMBOL_SIDE, buttons > 0 ? top + BUTTON_SIDE : top});
  out.height = bottom + ROW_MARGIN - rect.top();
  return out;
}

QColor secondaryOf(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

}  // namespace

// Paints a row from its look and measures it, for the width of the view.
class TransferLineDelegate : public QStyledItemDelegate {
 public:
  // The view is the delegate's parent and so deletes it; setItemDelegate takes no ownership.
  explicit TransferLineDelegate(TransferLinesView& view) : QStyledItemDelegate(&view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // Texts wrap, so a row's height holds for one width only. The viewport's width is used here,
    // and resizeEvent asks for a new layout when it changes.
    const int width = view_.viewport()->width();
    return QSize(width, view_.rowHeight(index.row(), width));
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const PanelRowLook& look = view_.lines().look(row);
    const LineMeasure& measure = view_.measure();
    const Fonts& fonts = measure.fonts;
    const RowLayout layout = layoutRow(look, view_.lines().showsReport(row), option.rect, measure);
    const QPalette& palette = option.palette;
    const QColor secondary = secondaryOf(palette);
    QStyle* style = view_.style();
    painter->save();
    if (option.state & QStyle::State_HasFocus && view_.hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect = option.rect.adjusted(2, 1, -2, -1);
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &view_);
    }
    painter->drawPixmap(layout.icon.topLeft(),
                        view_.symbolPicture(look.symbol, look.symbolWarning ? orangeColour() : secondary, SYMBOL_SIDE));
    for (const QRect& at : layout.warningSymbols) {
      painter->drawPixmap(at.topLeft(), view_.symbolPicture(SYMBOL_FAILED, orangeColour(), SYMBOL_SIDE));
    }
    // Walks look.texts in step with the text parts, which layoutRow adds in the same order. The
    // part holds the wording and its place, the look whether it is a warning.
    std::size_t textAt = 0;
    for (const LinePart& part : layout.parts) {
      switch (part.kind) {
        case LinePart::Kind::head:
          painter->setFont(fonts.head);
          painter->setPen(palette.color(QPalette::Text));
          painter->drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter, layout.headShown);
          break;
        case LinePart::Kind::badge: {
          painter->setRenderHint(QPainter::Antialiasing, true);
          QColor border = secondary;
          border.setAlphaF(border.alphaF() * 0.5);
          painter->setPen(QPen(border, 1));
          painter->setBrush(Qt::NoBrush);
          // Drawn half a pixel inwards, so that the one-pixel pen falls on whole pixels; on the
          // edge itself antialiasing would smear it over two.
          painter->drawRoundedRect(QRectF(part.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
          painter->setRenderHint(QPainter::Antialiasing, false);
          painter->setFont(fonts.caption);
          painter->setPen(secondary);
          painter->drawText(part.rect, Qt::AlignCenter, part.text);
          break;
        }
        case LinePart::Kind::bar: paintBar(painter, option, look, part.rect); break;
        case LinePart::Kind::text: {
          const PanelRowLook::Text& text = look.texts[textAt++];
          painter->setFont(fonts.callout);
          painter->setPen(text.warning ? orangeColour() : secondary);
          painter->drawText(part.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, part.text);
          break;
        }
        case LinePart::Kind::reportToggle: {
          const bool open = view_.lines().showsReport(row);
          QStyleOption arrow;
          arrow.QStyleOption::operator=(option);
          arrow.rect = QRect(part.rect.left(), part.rect.top() + (part.rect.height() - ARROW_SIDE) / 2, ARROW_SIDE,
                             ARROW_SIDE);
          arrow.palette.setColor(QPalette::ButtonText, palette.color(QPalette::Text));
          style->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow, painter,
                               &view_);
          painter->setFont(fonts.callout);
          painter->setPen(palette.color(QPalette::Text));
          const QRect label = part.rect.adjusted(ARROW_SIDE + TEXT_SPACING, 0, 0, 0);
          // layoutRow caps the toggle at the column's width, so a long label is cut at its end
          // here, in the room left after the arrow.
          painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                            measure.callout.elidedText(part.text, Qt::ElideRight, label.width()));
          break;
        }
        case LinePart::Kind::reportLine: {
          const PanelRowLook::ReportLine& line = look.report->lines[static_cast<std::size_t>(part.index)];
          painter->setFont(line.style == ReportText::Style::headline ? fonts.headline : fonts.callout);
          painter->setPen(line.style == ReportText::Style::explanation ? secondary : palette.color(QPalette::Text));
          painter->drawText(part.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, part.text);
          break;
        }
        case LinePart::Kind::button: paintButton(painter, option, look, row, part); break;
      }
    }
    painter->restore();
  }

 private:
  void paintBar(QPainter* painter, const QStyleOptionViewItem& option, const PanelRowLook& look,
                const QRect& rect) const {
    QStyleOptionProgressBar bar;
    bar.QStyleOption::operator=(option);
    // Set afresh rather than kept from the row, so that the row's focus and other states do not
    // colour the bar.
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.rect = rect;
    bar.minimum = 0;
    bar.maximum = BAR_STEPS;
    bar.textVisible = false;
    if (look.bar == PanelRowLook::Bar::measured) {
      bar.progress = static_cast<int>(std::clamp(look.progress, 0.0, 1.0) * BAR_STEPS);
      view_.style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, &view_);
      return;
    }
    // No measure: a third of the groove goes to and fro while it runs.
    view_.style()->drawControl(QStyle::CE_ProgressBarGroove, &bar, painter, &view_);
    const int chunk = std::max(1, rect.width() / 3);
    const int travel = std::max(1, rect.width() - chunk);
    // The place comes from the clock, not from a count of ticks: all busy bars move in step, and a
    // late repaint skips ahead instead of slowing them down. Before the clock runs the chunk
    // stands at the left.
    const qint64 step = view_.clock_.isValid() ? view_.clock_.elapsed() / BUSY_STEP_MS : 0;
    const int cycle = 2 * 20;
    const int phase = static_cast<int>(step % cycle);
    // There in 20 steps and back in 20, so a cycle takes 40 * 80 ms = 3.2 seconds. For a bar 300
    // wide the chunk is 100 and the travel 200: phase 10 puts it at 100, phase 20 at 200, and
    // phase 30, counted back as 10, at 100 again.
    const int x = rect.left() + travel * (phase <= 20 ? phase : cycle - phase) / 20;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::Highlight));
    painter->drawRoundedRect(QRectF(x, rect.top(), chunk, rect.height()), 3, 3);
    painter->setRenderHint(QPainter::Antialiasing, false);
  }

  void paintButton(QPainter* painter, const QStyleOptionViewItem& option, const PanelRowLook& look, int row,
                   const LinePart& part) const {
    const TransferLinesView::Hit hit{row, LinePart::Kind::button, part.index};
    const bool hovered = view_.hovered_ == hit;
    // A held button looks sunken only while the pointer is on it. Dragged off, it loses its frame.
    const bool down = hovered && view_.isPressed(hit);
    if (hovered) {
      QStyleOptionToolButton frame;
      frame.QStyleOption::operator=(option);
      frame.rect = part.rect;
      frame.state = QStyle::State_Enabled | QStyle::State_AutoRaise | QStyle::State_MouseOver |
                    (down ? QStyle::State_Sunken : QStyle::State_Raised);
      view_.style()->drawPrimitive(QStyle::PE_PanelButtonTool, &frame, painter, &view_);
    }
    const QPixmap picture =
        view_.symbolPicture(look.buttons[static_cast<std::size_t>(part.index)].symbol, secondaryOf(option.palette),
                            SYMBOL_SIDE);
    // The centre of a 22 pixel button rounds down to offset 10, and 10 - 8 would leave the picture
    // a pixel short. With the added one it starts at offset 3, with 3 pixels free on each side.
    const QPoint at = part.rect.center() - QPoint(SYMBOL_SIDE / 2, SYMBOL_SIDE / 2) + QPoint(1, 1);
    painter->drawPixmap(down ? at + QPoint(1, 1) : at, picture);
  }

  TransferLinesView& view_;
};

TransferLinesView::TransferLinesView(TransfersListModel& lines, QWidget* parent) : QTreeView(parent), lines_(lines) {
  setObjectName("transferLines");
  // Before anything asks: a screen reader reads this list by its lines.
  accessibility_ = std::make_unique<LinesAccessibility>(*this);
  setModel(&lines_);
  setItemDelegate(new TransferLineDelegate(*this));
  setHeaderHidden(true);
  header()->setStretchLastSection(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  // Rows differ in height with their texts, bar and report, so the view must ask each row for its
  // size instead of reusing the first one's.
  setUniformRowHeights(false);
  setAnimated(false);
  setAllColumnsShowFocus(true);
  // There is no selection: the keys and the menu go by the current index instead.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // By lines: the list never measures the rows it does not show.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // Without tracking, moves arrive only while a mouse button is held, and no button would light up
  // under a passing pointer.
  viewport()->setMouseTracking(true);
  // What the panel's list reads to a screen reader.
  setAccessibleName(qs(texts::serverTransfers()));
  busy_.setInterval(BUSY_STEP_MS);
  QObject::connect(&busy_, &QTimer::timeout, this, [this] { animateBusyBars(); });
  clock_.start();
  // Runs the timer only while some operation shows a busy bar, so a quiet list repaints nothing.
  // The loop takes operations to stand before all other lines and ends at the first row that is
  // none, which keeps it short in a long queue. A timer already running is not started again, as
  // that would put off its next tick.
  const auto watchBusy = [this] {
    bool running = false;
    for (int row = 0; row < lines_.rowCount() && lines_.isOperation(row) && !running; ++row) {
      running = lines_.look(row).bar == PanelRowLook::Bar::busy;
    }
    if (running && !busy_.isActive()) busy_.start();
    if (!running) busy_.stop();
  };
  QObject::connect(&lines_, &QAbstractItemModel::rowsInserted, this, watchBusy);
  QObject::connect(&lines_, &QAbstractItemModel::rowsRemoved, this, watchBusy);
  QObject::connect(&lines_, &QAbstractItemModel::dataChanged, this, watchBusy);
  QObject::connect(&lines_, &QAbstractItemModel::modelReset, this, watchBusy);
  // Once by hand, for rows the model already held before the signals were connected.
  watchBusy();
}

TransferLinesView::~TransferLinesView() {
  // Its screen reader's interfaces go before the view they read.
  accessibility_.reset();
}

int TransferLinesView::rowHeight(int row, int width) const {
  // A rectangle of no height will do, as layoutRow reads only its edges and top. The report counts
  // towards the height while it is unfolded, so folding it changes the row's height.
  const QRect rect(0, 0, width, 0);
  return layoutRow(lines_.passingLook(row), lines_.showsReport(row), rect, measure(), true).height;
}

const LineMeasure& TransferLinesView::measure() const {
  // Made on first use and kept until the font changes. That frees it, so the returned reference is
  // for use within one call and not for keeping.
  if (!measure_) measure_ = std::make_unique<LineMeasure>(font());
  return *measure_;
}

void TransferLinesView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The metrics and the cached widths belong to the old font. They go before the new layout is
    // asked for, which then builds them afresh through measure().
    measure_.reset();
    scheduleDelayedItemsLayout();
  }
}

// A row out of sight is not placed: placing it would measure every row
// between it and those shown, as each line that changes far away asks.
QRect TransferLinesView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != &lines_ || !mayShow(index.row())) return {};
  return QTreeView::visualRect(index);
}

bool TransferLinesView::mayShow(int row) const {
  // Lines scroll by whole rows: the first shown is the scroll bar's value.
  const int first = verticalScrollBar()->value();
  if (row < first) return false;
  // No index at the bottom pixel means the rows end above it, so each row from the first shown
  // onwards is in sight. Otherwise the row found there is the last one shown, even if partly.
  const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
  return !last.isValid() || row <= last.row();
}

std::optional<QRect> TransferLinesView::shownRect(int row) const {
  if (row < 0 || row >= lines_.rowCount() || !viewport()->isVisible()) return std::nullopt;
  QRect rect = visualRect(lines_.index(row));
  if (!rect.isValid()) return std::nullopt;
  // Stretched over the whole viewport, so that parts() wraps the texts at the same width
  // rowHeight() measured them for.
  rect.setLeft(0);
  rect.setWidth(viewport()->width());
  return rect;
}

std::vector<LinePart> TransferLinesView::parts(int row) const {
  if (row < 0 || row >= lines_.rowCount()) return {};
  // A row out of sight still has its parts, laid out as if it stood at the top of the viewport.
  // Their texts and sizes hold, but their positions mean something only for a row that is shown.
  const QRect rect = shownRect(row).value_or(QRect(0, 0, viewport()->width(), 0));
  return layoutRow(lines_.look(row), lines_.showsReport(row), rect, measure()).parts;
}

QPixmap TransferLinesView::symbolPicture(const QString& name, QColor colour, int side) const {
  // Everything the picture depends on is in the key. The pixel ratio is part of it, so a window
  // moved to a screen of another scale gets sharp pictures rather than the old ones stretched.
  const auto key = std::make_tuple(name, colour.rgba(), side, devicePixelRatioF());
  auto found = pictures_.find(key);
  if (found == pictures_.end()) found = pictures_.emplace(key, symbol(name, colour, side, this)).first;
  return found->second;
}

void TransferLinesView::press(int row, std::size_t button) {
  if (row < 0 || row >= lines_.rowCount()) return;
  // Told before the model acts: the line may change within lines_.press itself, and the
  // accessibility object must by then know that this line's news answers a press.
  accessibility_->pressed(row);
  lines_.press(row, button);
}

void TransferLinesView::toggleReport(int row) {
  if (row < 0 || row >= lines_.rowCount() || !lines_.look(row).report) return;
  lines_.setShowsReport(row, !lines_.showsReport(row));
  // Told after the change, so that a reader asking for the state gets the new one.
  accessibility_->reportToggled(row);
}

std::optional<TransferLinesView::Hit> TransferLinesView::hitAt(const QPoint& at) const {
  const QModelIndex index = indexAt(at);
  if (!index.isValid()) return std::nullopt;
  // The row is laid out afresh for each question, so the answer fits what the line shows now.
  // Heads, texts and bars count as no hit.
  for (const LinePart& part : parts(index.row())) {
    const bool pressable = part.kind == LinePart::Kind::button || part.kind == LinePart::Kind::reportToggle;
    if (pressable && part.rect.contains(at)) return Hit{index.row(), part.kind, part.index};
  }
  return std::nullopt;
}

void TransferLinesView::setHovered(std::optional<Hit> hit) {
  // A report's toggle has no frame to show under the pointer, so it counts as nothing hovered.
  if (hit && hit->kind != LinePart::Kind::button) hit.reset();
  if (hit == hovered_) return;
  // The rows of both: a button's frame comes or goes.
  for (const std::optional<Hit>& each : {hovered_, hit}) {
    // The row hovered before may have been removed since, so it is checked against the present
    // count. The painting itself comes later, when hovered_ already holds the new hit.
    if (each && each->row < lines_.rowCount()) viewport()->update(visualRect(lines_.index(each->row)));
  }
  hovered_ = hit;
}

int TransferLinesView::rowOf(const Pressed& pressed) const {
  // Operations and other lines are looked up by id separately, so the id needs the flag beside it.
  // Callers take a negative row to mean that the line has gone.
  return pressed.operation ? lines_.operationRow(pressed.id) : lines_.lineRow(pressed.id);
}

std::optional<LinePart> TransferLinesView::pressedPart(const Pressed& pressed) const {
  const int row = rowOf(pressed);
  if (row < 0) return std::nullopt;
  const auto& buttons = lines_.look(row).buttons;
  if (pressed.kind == LinePart::Kind::button) {
    const auto at = static_cast<std::size_t>(pressed.index);
    // Compared with the copy taken at the press: if the line's buttons changed meanwhile, the one
    // now at that place may do something else, and the press is dropped. So it is when the second
    // button was pressed and only one is left.
    if (at >= buttons.size() || buttons[at] != pressed.button) return std::nullopt;
  }
  for (const LinePart& part : parts(row)) {
    if (part.kind == pressed.kind && part.index == pressed.index) return part;
  }
  return std::nullopt;
}

bool TransferLinesView::isPressed(const Hit& hit) const {
  // Looks the row up anew, so the button stays sunken on its own line even when that line has
  // moved.
  return pressed_ && pressed_->kind == hit.kind && pressed_->index == hit.index && rowOf(*pressed_) == hit.row;
}

void TransferLinesView::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  // A new press ends the one before, also when it is made with another mouse button or beside any
  // button.
  pressed_.reset();
  const QPoint at = event->position().toPoint();
  const std::optional<Hit> hit = event->button() == Qt::LeftButton ? hitAt(at) : std::nullopt;
  if (!hit) return;
  // Keeps the line's id, the button and its rectangle as they were at the press. The release
  // compares them with what the line has by then.
  Pressed pressed{lines_.isOperation(hit->row), lines_.idAt(hit->row), hit->kind, hit->index, std::nullopt, {}};
  if (hit->kind == LinePart::Kind::button) {
    pressed.button = lines_.look(hit->row).buttons.at(static_cast<std::size_t>(hit->index));
  }
  for (const LinePart& part : parts(hit->row)) {
    if (part.kind == hit->kind && part.index == hit->index) pressed.where = part.rect;
  }
  pressed_ = pressed;
  viewport()->update(visualRect(lines_.index(hit->row)));
}

void TransferLinesView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  // Taken out before anything else happens, so that whatever the press sets off finds no button
  // held any more. The release of another mouse button ends the press too, without acting on it.
  const std::optional<Pressed> pressed = std::exchange(pressed_, std::nullopt);
  if (!pressed || event->button() != Qt::LeftButton) return;
  const int row = rowOf(*pressed);
  if (row < 0) return;
  viewport()->update(visualRect(lines_.index(row)));
  // The press acts on its own line's own button, both still there, when
  // the pointer is let go where that button was pressed or where it stands
  // now: a line that moved under a still pointer is no other line pressed,
  // and a pointer taken off the button presses nothing, as with any button.
  const std::optional<LinePart> part = pressedPart(*pressed);
  const QPoint at = event->position().toPoint();
  if (!part || (!pressed->where.contains(at) && !part->rect.contains(at))) return;
  if (pressed->kind == LinePart::Kind::reportToggle) return toggleReport(row);
  press(row, static_cast<std::size_t>(pressed->index));
}

void TransferLinesView::mouseMoveEvent(QMouseEvent* event) {
  QTreeView::mouseMoveEvent(event);
  setHovered(hitAt(event->position().toPoint()));
}

// A second click is no second press.
void TransferLinesView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

bool TransferLinesView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    // A line is no item to pick: only its buttons answer the pointer, so
    // the view marks no line under it.
    case QEvent::HoverEnter:
    case QEvent::HoverMove: return true;
    case QEvent::Leave:
    // No move arrives once the pointer has left, so the frame of the last hovered button is taken
    // away here.
    case QEvent::HoverLeave: setHovered(std::nullopt); return true;
    case QEvent::ToolTip: {
      // A button's label is its tooltip.
      auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<Hit> hit = hitAt(help->pos());
      if (hit && hit->kind == LinePart::Kind::button) {
        const auto& buttons = lines_.look(hit->row).buttons;
        QToolTip::showText(help->globalPos(),
                           plainToolTip(buttons[static_cast<std::size_t>(hit->index)].label.toStdString()), viewport());
      } else {
        QToolTip::hideText();
      }
      return true;
    }
    default: break;
  }
  return QTreeView::viewportEvent(event);
}

void TransferLinesView::keyPressEvent(QKeyEvent* event) {
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  // Enter on the number pad comes with the keypad modifier; without it masked, it would not count
  // as a plain key below.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // The popup's own keys go on to it.
  if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_J && (modifiers & Qt::ControlModifier))) {
    event->ignore();
    return;
  }
  if (row >= 0 && modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        // A line's first button is the one the keyboard presses; the others are reached through
        // the menu.
        press(row, 0);
        return;
      case Qt::Key_Right:
        if (lines_.look(row).report && !lines_.showsReport(row)) toggleReport(row);
        // Taken even when there is nothing to unfold, and Left likewise below, so that the tree
        // view does not act on the arrows in its own way.
        return;
      case Qt::Key_Left:
        if (lines_.showsReport(row)) toggleReport(row);
        return;
      default: break;
    }
  }
  if (row >= 0 && event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
    openMenu(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
    return;
  }
  // Handled before the base class, whose own copy takes the current item's display text rather
  // than all the line's texts.
  if (row >= 0 && event->matches(QKeySequence::Copy)) {
    copyLine(row);
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TransferLinesView::contextMenuEvent(QContextMenuEvent* event) {
  // A menu asked for by key belongs to the current line, wherever the pointer is, and opens at
  // that line's centre.
  QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
  if (!index.isValid()) return;
  event->accept();
  setCurrentIndex(index);
  const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? visualRect(index).center() : event->pos();
  openMenu(index.row(), viewport()->mapToGlobal(at));
}

void TransferLinesView::openMenu(int row, const QPoint& global) {
  auto* menu = new QMenu(this);
  menu->setObjectName("transferLineMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  keepMnemonics(menu);
  const std::uint64_t id = lines_.idAt(row);
  const bool operation = lines_.isOperation(row);
  const auto& buttons = lines_.look(row).buttons;
  for (std::size_t at = 0; at < buttons.size(); ++at) {
    QAction* action = menu->addAction(plainMenuText(buttons[at].label.toStdString()));
    // By the line's id: the row may have moved while the menu was open.
    QObject::connect(action, &QAction::triggered, this, [this, id, operation, at] {
      // A line that has left meanwhile gives a negative row, which press ignores, as copyLine does
      // below.
      press(operation ? lines_.operationRow(id) : lines_.lineRow(id), at);
    });
  }
  if (!buttons.empty()) menu->addSeparator();
  QAction* copy = menu->addAction(qs(texts::menu::menuEditCopy()));
  QObject::connect(copy, &QAction::triggered, this, [this, id, operation] {
    copyLine(operation ? lines_.operationRow(id) : lines_.lineRow(id));
  });
  // Returns at once with the menu still open, which is why the actions hold copies of the id and
  // the flag and no reference to the look. The menu deletes itself on closing.
  menu->popup(global);
}

// The line's texts, its report's too while it is unfolded, one a line.
void TransferLinesView::copyLine(int row) const {
  if (row < 0 || row >= lines_.rowCount()) return;
  const PanelRowLook& look = lines_.look(row);
  QStringList texts{look.head};
  for (const PanelRowLook::Text& text : look.texts) texts << text.text;
  if (look.report && lines_.showsReport(row)) {
    texts << look.report->label;
    for (const PanelRowLook::ReportLine& line : look.report->lines) texts << line.text;
  }
  QApplication::clipboard()->setText(texts.join('\n'));
}

void TransferLinesView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  // Wrapped texts take other heights at another width.
  if (viewport()->width() != laidOutWidth_) {
    laidOutWidth_ = viewport()->width();
    scheduleDelayedItemsLayout();
  }
}

void TransferLinesView::animateBusyBars() {
  // Only the bars shown move.
  for (int row = 0; row < lines_.rowCount() && lines_.isOperation(row); ++row) {
    if (lines_.look(row).bar != PanelRowLook::Bar::busy) continue;
    // visualRect is empty for a row out of sight and so meets nothing. The update only asks for a
    // repaint; paintBar works out the chunk's place from the clock.
    const QRect rect = visualRect(lines_.index(row));
    if (rect.intersects(viewport()->rect())) viewport()->update(rect);
  }
}

// Told to a screen reader by the line's own interface, not as a cell of a
// table: the list reads as lines.
void TransferLinesView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Calls past QTreeView's own version, which would tell a screen reader of the cell. The repaint
  // of the old and the new row, for the focus frame, is therefore done here.
  QAbstractItemView::currentChanged(current, previous);
  for (const QModelIndex& each : {previous, current}) {
    if (each.isValid()) viewport()->update(visualRect(each));
  }
  // Without the focus a change of the current line is not read out, as the keyboard is elsewhere.
  if (current.isValid() && hasFocus()) accessibility_->focused(current.row());
}

// The newest line first: the one the panel shows on opening.
void TransferLinesView::focusInEvent(QFocusEvent* event) {
  // Done before the base class has its turn, since it would choose a current item of its own where
  // there is none. A line chosen earlier is kept when the focus comes back, and an empty list is
  // left without one.
  if (!currentIndex().isValid() && lines_.rowCount() > 0) {
    selectionModel()->setCurrentIndex(lines_.index(lines_.rowCount() - 1), QItemSelectionModel::NoUpdate);
  }
  QTreeView::focusInEvent(event);
}

}  // namespace tessaly::app
