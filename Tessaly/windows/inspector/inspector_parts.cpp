/*
 * Makes Qt widgets from plain strings and callbacks, and measures text so that it can grow or be
 * cut to the room it has. The functions return a widget owned by the parent given; a row owns what
 * is put in it, and a callback moves into the connection of its button and goes with it.
 * WrappingText keeps the whole text beside the text shown: heightForWidth and fitted both measure
 * through naturalHeight, and resizeEvent applies their answers at a new width. The object names
 * set here matter to inspector_view.cpp, which compares them when it updates parts in place.
 */
#include "windows/inspector/inspector_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <cmath>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int SYMBOL_SIDE = 16;

}  // namespace

QLabel* headingLabel(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* wrappingLabel(const std::string& text, QWidget* parent, bool secondary) {
  QLabel* label = secondary ? secondaryLabel(text, parent) : plainLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

SymbolLabel::SymbolLabel(const QString& symbolName, const std::string& text, std::optional<QColor> colour,
                         QWidget* parent, bool textInColour)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* picture = new QLabel(this);
  const QColor tint = colour.value_or(palette().color(QPalette::PlaceholderText));
  picture->setPixmap(symbol(symbolName, tint, SYMBOL_SIDE, this));
  picture->setAlignment(Qt::AlignTop);
  text_ = wrappingLabel(text, this, !colour);
  // name() gives the colour as #rrggbb, so 255, 165, 0 becomes "color: #ffa500;"; transparency is
  // dropped.
  if (colour && textInColour) text_->setStyleSheet(QString("color: %1;").arg(colour->name()));
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addWidget(text_, 1);
}

QToolButton* symbolButton(const QString& symbolName, const std::string& help, std::function<void()> action,
                          QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(QIcon(symbol(symbolName, button->palette().color(QPalette::ButtonText), SYMBOL_SIDE, button)));
  button->setIconSize(QSize(SYMBOL_SIDE, SYMBOL_SIDE));
  setPlainToolTip(button, help);
  button->setAccessibleName(qs(help));
  // `action` is called without a test, so it must not be empty: an empty std::function throws when
  // the button is clicked.
  QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

QWidget* infoRow(const std::string& label, const std::string& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QLabel* name = secondaryLabel(label, row);
  name->setObjectName("infoLabel");
  auto* shown = new WrappingText(value, 0, row);
  shown->setObjectName("infoValue");
  shown->setAccessibleName(qs(label));
  shown->setAlignment(Qt::AlignRight);
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addWidget(shown, 1);
  return row;
}

WrappingText::WrappingText(const std::string& text, int lines, QWidget* parent)
    : QTextEdit(parent), lines_(lines), whole_(qs(text)) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::ClickFocus);
  // The same margin as in naturalHeight; with another one the measured height would not be the
  // height shown.
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("QTextEdit { background: transparent; }");
  // The limit is not applied yet, since the final width is unknown; the first resizeEvent cuts the
  // text.
  setPlainText(qs(text));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WrappingText::setWholeText(const QString& text) {
  // An equal text returns early, so a selection the user made in it stays.
  if (text == whole_) return;
  whole_ = text;
  setPlainText(lines_ > 0 && width() > 0 ? fitted(width()) : whole_);
  updateGeometry();
  if (width() > 0) setFixedHeight(heightForWidth(width()));
}

// Lays the text out in a document of its own, so that measuring leaves the text shown alone.
// Margin, font and wrapping must match the widget's, or the lines would break elsewhere. A height
// of 47.2 is rounded up to 48.
int WrappingText::naturalHeight(const QString& text, int width) const {
  QTextDocument probe;
  probe.setDocumentMargin(0);
  probe.setDefaultFont(font());
  probe.setDefaultTextOption(document()->defaultTextOption());
  probe.setPlainText(text);
  probe.setTextWidth(width);
  return static_cast<int>(std::ceil(probe.size().height()));
}

int WrappingText::heightForWidth(int width) const {
  const int height = naturalHeight(whole_, width);
  // With a line spacing of 16 and 3 lines, a text 80 high gives min(80, 48) + 1 = 49, and one of
  // 16 gives 17.
  return (lines_ > 0 ? std::min(height, fontMetrics().lineSpacing() * lines_) : height) + 1;
}

QString WrappingText::fitted(int width) const {
  const int most = fontMetrics().lineSpacing() * lines_;
  // Past this test the whole text is known to be too high, which the search below relies on for
  // its upper end.
  if (lines_ <= 0 || width <= 0 || naturalHeight(whole_, width) <= most) return whole_;
  // The most characters kept that still fit, a third before the cut and
  // two thirds after it; a halving search over the count kept.
  auto cut = [this](qsizetype kept) {
    const qsizetype head = kept / 3;
    return whole_.left(head) + QChar(0x2026) + whole_.right(kept - head);
  };
  // `fits` holds a count taken to fit (0 leaves the bare ellipsis) and `over` one that does not.
  // With 10 characters of which 6 fit: 5 fits, 7 does not, 6 does, the two are 1 apart, and cut(6)
  // shows the first 2, the ellipsis and the last 4.
  qsizetype fits = 0, over = whole_.size();
  while (over - fits > 1) {
    const qsizetype mid = (fits + over) / 2;
    if (naturalHeight(cut(mid), width) <= most) fits = mid;
    else over = mid;
  }
  return cut(fits);
}

QSize WrappingText::sizeHint() const { return {120, heightForWidth(width() > 0 ? width() : 120)}; }
// One line and a width of 40 are enough for a layout, so a long text does not hold its row open.
QSize WrappingText::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

void WrappingText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  if (lines_ > 0) {
    const QString shown = fitted(width());
    if (shown != toPlainText()) setPlainText(shown);
  }
  const int height = heightForWidth(width());
  // setFixedHeight brings another resize event; the comparison ends the round once the height is
  // right.
  if (height != this->height()) setFixedHeight(height);
}

QWidget* addressRow(const std::string& name, const std::string& text, std::function<void()> open, int lines,
                    const std::vector<QToolButton*>& accessory, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // An empty `open` chooses the text; `lines` limits that branch alone, as the link is a single
  // button.
  if (open) {
    auto* link = new QPushButton(plainMenuText(text), row);
    link->setObjectName("addressLink");
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QString("QPushButton { color: %1; text-align: left; border: none; padding: 0; }")
                            .arg(link->palette().color(QPalette::Link).name()));
    setPlainToolTip(link, texts::serverMenuOpenWebAddress());
    QObject::connect(link, &QPushButton::clicked, link, [open = std::move(open)] { open(); });
    layout->addWidget(link, 1);
  } else {
    auto* shown = new WrappingText(text, lines, row);
    shown->setAccessibleName(qs(name));
    layout->addWidget(shown, 1);
  }
  for (QToolButton* button : accessory) {
    button->setParent(row);
    layout->addWidget(button, 0, Qt::AlignTop);
  }
  return row;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QPushButton* actionButton(const std::string& title, std::function<void()> action, bool enabled, QWidget* parent) {
  // A push button takes "&" in its text as a shortcut mark, hence plainMenuText.
  auto* button = new QPushButton(plainMenuText(title), parent);
  button->setEnabled(enabled);
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

QWidget* rowOf(const std::vector<QWidget*>& widgets, QWidget* parent, int spacing) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* widget : widgets) {
    widget->setParent(row);
    layout->addWidget(widget, 0, Qt::AlignVCenter);
  }
  layout->addStretch(1);
  return row;
}

}  // namespace tessaly::app
