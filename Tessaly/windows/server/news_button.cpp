/*
 * Shows the state of a NewsModel as a button with a dot and a pulse, and its posts in a popover.
 * The button is passive: follow() has to be called with the model and applies what has changed.
 * The popover observes the model itself and rebuilds its content when what it shows differs. A
 * click on a post or on the link to all news ends in NewsPopover::open, which also closes the
 * popover. The model is told when the popover shows and hides, through its `showing` flag.
 */
#include "windows/server/news_button.h"

#include <algorithm>

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "models/common/launch.h"
#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "shell/desktop_motion.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {
namespace {

// One way of the pulse, and how far it fades.
constexpr int PULSE_HALF_MS = 400;
constexpr double PULSE_LOW = 0.3;
// The popover's margins of 12 and a row's of 6 on either side.
constexpr int TEXT_WIDTH = NewsPopover::WIDTH - 2 * 12 - 2 * 6;

// A label of at most two lines of outside text.
QLabel* clamped(const std::string& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  // Cut with the same font and width as the label's own, so that the label wraps it at the same
  // places and stays within two lines.
  label->setText(clampedText(qs(text), font, TEXT_WIDTH, 2));
  label->setFixedWidth(TEXT_WIDTH);
  // As tall as its lines at that width, never cut.
  label->setMinimumHeight(label->heightForWidth(TEXT_WIDTH));
  return label;
}

// A post: the whole row takes the click, and is highlighted under the pointer.
class NewsRow : public QFrame {
 public:
  NewsRow(const NewsItem& item, std::function<void()> open, QWidget* parent)
      : QFrame(parent), open_(std::move(open)) {
    setObjectName("newsRow");
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row as the pointer enters and leaves, which the :hover rule below
    // relies on.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(qs(item.title));
    setPlainToolTip(this, item.url);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 6, 6, 6);
    lines->setSpacing(2);
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    QLabel* title = clamped(item.title, titleFont, this);
    title->setObjectName("newsTitle");
    lines->addWidget(title);
    // A post without a day that can be put into words simply has no such line.
    if (auto day = newsDayText(item.day)) {
      QLabel* when = secondaryLabel(*day, this);
      QFont caption = when->font();
      // A caption of 10 points becomes 8.5.
      caption.setPointSizeF(caption.pointSizeF() * 0.85);
      when->setFont(caption);
      when->setObjectName("newsDay");
      lines->addWidget(when);
    }
    if (!item.summary.empty()) {
      QLabel* summary = clamped(item.summary, font(), this);
      makeSecondary(summary);
      summary->setObjectName("newsSummary");
      lines->addWidget(summary);
    }
    // The rules name the row by its object name, so the labels inside take neither the corners nor
    // the highlight. An alpha of 20 out of 255 is a black of about 8 percent.
    setStyleSheet("#newsRow { border-radius: 6px; } #newsRow:hover { background: rgba(0, 0, 0, 20); }");
  }

 protected:
  // Only a left button let go inside the row counts, so dragging off the row before letting go
  // opens nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
  }

 private:
  std::function<void()> open_;
};

}  // namespace

QString clampedText(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QString out;
  for (int n = 0; n < lines; ++n) {
    QTextLine line = layout.createLine();
    // The text is used up before the lines are: it comes back whole.
    if (!line.isValid()) break;
    // The line's length is known only once its width is set, so this comes before textLength().
    line.setLineWidth(width);
    const QString part = text.mid(line.textStart(), line.textLength());
    if (n == lines - 1 && line.textStart() + line.textLength() < text.size()) {
      // The last line allowed takes the rest of the text, cut with "…".
      out += QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    out += part;
  }
  layout.endLayout();
  return out;
}

NewsButton::NewsButton(QWidget* parent) : QToolButton(parent) {
  setObjectName("newsButton");
  setIcon(QIcon(symbol("dot.radiowaves.up.forward", palette().color(QPalette::ButtonText), 20, this)));
  setAccessibleName(qs(texts::newsTitle()));
  setPlainToolTip(this, texts::newsHelp());
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setAutoRaise(true);
  setFixedSize(WIDTH, HEIGHT);
}

// One function shared by all buttons, returned by reference so that it can be replaced. pulse()
// asks it anew each time.
std::function<bool()>& NewsButton::motionAllowed() {
  static std::function<bool()> allowed = desktopAnimationsEnabled;
  return allowed;
}

void NewsButton::setUnseen(bool unseen) {
  if (unseen == unseen_) return;
  unseen_ = unseen;
  update();
}

// The dot goes on after the button itself, or the button's own drawing would cover it.
void NewsButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  if (!unseen_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Highlight));
  // Widgets are drawn from the top: the dot sits at the top right corner.
  painter.drawEllipse(QRectF(width() - DOT - DOT_INSET, DOT_INSET, DOT, DOT));
}

// Fades the button down and up, `repeats` times or, without a number, until stopPulse(). One round
// takes 800 ms: opacity 1.0 at the start, 0.3 at 400 ms, 1.0 again at the end, so three rounds
// last 2.4 seconds. When motion is not allowed nothing starts.
void NewsButton::pulse(std::optional<int> repeats) {
  if (!motionAllowed()()) return;
  // The effect and the animation are made at the first pulse and kept for later ones; the button
  // owns both.
  if (!effect_) {
    effect_ = new QGraphicsOpacityEffect(this);
    effect_->setOpacity(1.0);
    setGraphicsEffect(effect_);
  }
  if (!animation_) animation_ = new QPropertyAnimation(effect_, "opacity", this);
  // A running pulse is replaced.
  animation_->stop();
  animation_->setDuration(2 * PULSE_HALF_MS);
  animation_->setKeyValueAt(0.0, 1.0);
  animation_->setKeyValueAt(0.5, PULSE_LOW);
  animation_->setKeyValueAt(1.0, 1.0);
  // The curve spans the whole round, not each half. Being symmetrical, it leaves the lowest point
  // at the middle.
  animation_->setEasingCurve(QEasingCurve::InOutSine);
  animation_->setLoopCount(repeats ? *repeats : -1);
  animation_->start();
}

void NewsButton::stopPulse() {
  if (animation_) animation_->stop();
  // Stopping leaves the opacity wherever the fade had got to, so it is set back to full.
  if (effect_) effect_->setOpacity(1.0);
}

bool NewsButton::pulseRunning() const {
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

// Brings the button in line with the model. A null model counts as one with nothing unseen, no
// pulse and no requests.
NewsButtonChange NewsButton::follow(const NewsModel* model) {
  const NewsButtonChange change =
      pulses_.follow(model != nullptr, model && model->digest().unseen, model && model->pulsing(),
                     model ? model->pulseRequests() : 0);
  setUnseen(change.unseen);
  setAccessibleName(qs(change.label));
  setPlainToolTip(this, change.unseen ? texts::newsUnseen() : texts::newsHelp());
  // Three cases: true starts the endless pulse, false stops it, and empty leaves a running one
  // alone.
  if (change.endless) {
    if (*change.endless) pulse();
    else stopPulse();
  }
  // Both pulses are one animation: a later one replaces one still running.
  if (change.pulseThree) pulse(NewsPulses::REQUESTED_PULSES);
  return change;
}

std::function<void(const std::string&)>& NewsPopover::opener() {
  static std::function<void(const std::string&)> open = [](const std::string& url) {
    openOnDesktop(QUrl(qs(url)));
  };
  return open;
}

NewsPopover::NewsPopover(std::shared_ptr<NewsModel> model, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(std::move(model)) {
  setObjectName("newsPopover");
  // A popup has no window frame of its own: its edge keeps it apart from
  // the window under it.
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(WIDTH);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(4);
  QLabel* heading = plainLabel(texts::newsTitle(), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setContentsMargins(0, 0, 0, 4);
  outer->addWidget(heading);
  // The observer holds `this` bare, so the destructor has to take it back: the model is shared and
  // may outlive the popover. The refresh() after it fills the popover at once, without waiting for
  // a change.
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
}

NewsPopover::~NewsPopover() {
  model_->changed().forget(observer_);
  model_->showing = false;
}

void NewsPopover::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Each showing reads the news again and counts the posts shown as seen.
  model_->showing = true;
  // `showing` is already set here, so news brought by this read finds the popover open.
  model_->read();
  model_->markSeenNow();
}

void NewsPopover::hideEvent(QHideEvent* event) {
  model_->showing = false;
  QFrame::hideEvent(event);
}

// An address of another kind opens nothing, but the popover closes all the same.
void NewsPopover::open(const std::string& url) {
  // Only web addresses leave the application.
  if (isWebAddress(url)) opener()(url);
  // WA_DeleteOnClose leaves the deletion to the event loop, so the row whose click led here, and
  // the address it holds, last until its handler has returned.
  close();
}

void NewsPopover::refresh() {
  Shown now{model_->reading(), model_->digest().items, model_->digest().home};
  // A change that touches none of these three, such as posts only being marked as seen, keeps the
  // rows as they are.
  if (shown_ == now) return;
  shown_ = std::move(now);
  // Takes all the old rows with it, at once and not later, so refresh() must not be reached from a
  // row's own click handler.
  delete content_;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(4);
  // Reading comes first: while it lasts, the busy line stands in place of any posts the model
  // already holds.
  if (model_->reading()) {
    auto* loading = new BusyLine(content_);
    loading->setObjectName("newsLoading");
    loading->setText(texts::newsLoading());
    layout_->addWidget(loading);
  } else if (model_->digest().items.empty()) {
    QLabel* none = secondaryLabel(texts::newsUnavailable(), content_);
    none->setObjectName("newsUnavailable");
    none->setWordWrap(true);
    layout_->addWidget(none);
  } else {
    const NewsDigest& digest = model_->digest();
    for (const NewsItem& item : digest.items) {
      // The row keeps a copy of the address, since `item` belongs to a digest that the model may
      // replace.
      layout_->addWidget(new NewsRow(item, [this, url = item.url] { open(url); }, content_));
    }
    if (digest.home) {
      auto* rule = new QFrame(content_);
      rule->setFrameShape(QFrame::HLine);
      layout_->addSpacing(4);
      layout_->addWidget(rule);
      layout_->addSpacing(4);
      QPushButton* all = linkButton(texts::newsAll(), content_);
      all->setObjectName("newsAll");
      connect(all, &QPushButton::clicked, this, [this, home = *digest.home] { open(home); });
      layout_->addWidget(all, 0, Qt::AlignLeft);
    }
  }
  // The width is fixed, so only the height follows the new content. The popover stays where
  // showNewsPopover put it.
  adjustSize();
}

// The popover deletes itself when closed, so the pointer returned must not be kept beyond that.
NewsPopover* showNewsPopover(const std::shared_ptr<NewsModel>& model, QWidget* button) {
  auto* popover = new NewsPopover(model, button);
  // Sized before it is shown, because the placing below needs its real size.
  popover->adjustSize();
  // Hanging from the button's middle, as far as its window and the screen
  // let it: a button at the window's right end keeps it inside the window.
  const QSize size = popover->frameGeometry().size();
  const QPoint foot = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
  QPoint place(foot.x() - size.width() / 2, foot.y());
  const QRect window = button->window()->geometry();
  // With the button's middle at 900, a popover 300 wide would start at 750; if the window's right
  // edge is at 1000, it moves to 700. The left edge is applied afterwards and wins in a window
  // narrower than the popover.
  place.setX(std::min(place.x(), window.right() - size.width()));
  place.setX(std::max(place.x(), window.left()));
  if (QScreen* screen = button->screen()) {
    const QRect room = screen->availableGeometry();
    // The screen has the last word over the window. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, when the popover is larger
    // than the screen; it then starts at the screen's left or top edge.
    place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
  }
  popover->move(place);
  popover->show();
  return popover;
}

}  // namespace tessaly::app
