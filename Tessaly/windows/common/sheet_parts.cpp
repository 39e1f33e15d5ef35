#include "windows/common/sheet_parts.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "windows/common/plain_text.h"
#include "windows/common/screen_fit.h"

namespace tessaly::app {
namespace {

QPixmap symbol(QWidget* widget, QStyle::StandardPixmap which) {
  return widget->style()->standardIcon(which).pixmap(16, 16);
}

QLabel* wrappingText(QWidget* parent) {
  QLabel* label = plainLabel("", parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

NoteLine::NoteLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignTop);
  text_ = wrappingText(this);
  row->addWidget(icon_);
  row->addWidget(text_, 1);
}

void NoteLine::setNote(NoteKind kind, const std::string& text) {
  QStyle::StandardPixmap which = kind == NoteKind::warning   ? QStyle::SP_MessageBoxWarning
                                 : kind == NoteKind::success ? QStyle::SP_DialogApplyButton
                                                             : QStyle::SP_MessageBoxInformation;
  icon_->setPixmap(symbol(this, which));
  text_->setText(qs(text));
}

ResultBanner::ResultBanner(QWidget* parent) : QFrame(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  text_ = wrappingText(this);
  detail_ = wrappingText(this);
  makeSecondary(detail_);
  column->addWidget(text_);
  column->addWidget(detail_);
  row->addWidget(icon_);
  row->addLayout(column, 1);
}

void ResultBanner::setResult(Kind kind, const std::string& text, const std::string& detail) {
  const bool success = kind == Kind::success;
  icon_->setPixmap(symbol(this, success ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical));
  const char* colour = success ? "52, 199, 89" : "255, 59, 48";
  // The frame alone, not its labels: they are frames of another class.
  setStyleSheet(QString(".QFrame { background: rgba(%1, 0.12); border: 1px solid rgba(%1, 0.4);"
                        " border-radius: 6px; }")
                    .arg(colour));
  text_->setText(qs(text));
  detail_->setText(qs(detail));
  detail_->setVisible(!detail.empty());
}

void fitHeightLater(QWidget* sheet) {
  QPointer<QWidget> held(sheet);
  QTimer::singleShot(0, sheet, [held] {
    if (!held || !held->layout()) return;
    QLayout* layout = held->layout();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(held->width())
                                                   : layout->totalSizeHint().height();
    // No taller than the screen leaves it: its scrolling body gives way.
    held->resize(held->width(), std::min(height, insideRoomOf(held).height()));
  });
}

QWidget* smallSpinner(QWidget* parent) {
  auto* spinner = new QProgressBar(parent);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(60);
  return spinner;
}

BusyLine::BusyLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(smallSpinner(this));
  text_ = plainLabel("", this);
  makeSecondary(text_);
  row->addWidget(text_, 1);
}

void BusyLine::setText(const std::string& text) { text_->setText(qs(text)); }

namespace {

// Places its sheet over the parent window whenever the sheet is shown.
class SheetPlacer : public QObject {
 public:
  explicit SheetPlacer(QWidget* sheet) : QObject(sheet), sheet_(sheet) {
    agreeing_.setSingleShot(true);
    agreeing_.setInterval(kAgreeingMs);
    QObject::connect(&agreeing_, &QTimer::timeout, this, [this] { agree(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose) agreeing_.start();
    if (watched == sheet_->windowHandle()) {
      // On screen: the window manager has mapped it, where it put it.
      if (type == QEvent::Expose && sheet_->windowHandle()->isExposed() && !mapped_.isValid())
        mapped_.start();
      return false;
    }
    if (watched != sheet_) return false;
    if (event->type() == QEvent::Show) {
      mapped_.invalidate();
      corrections_ = 0;
      if (QWindow* window = sheet_->windowHandle(); window && window != watching_) {
        window->installEventFilter(this);
        watching_ = window;
      }
      place();
      // Once more when its layout has settled: a sheet may take its final
      // size only after it is shown.
      QTimer::singleShot(0, this, [this] { place(); });
    } else if ((event->type() == QEvent::Move && movedAwayByTheSystem()) ||
               (event->type() == QEvent::Resize && resizedSincePlaced())) {
      // The window manager may place a new window by its own rule once it
      // maps it, after the sheet was placed, and a sheet may take its width
      // only once laid out: put it back, a few times at most.
      ++corrections_;
      QTimer::singleShot(0, this, [this] { place(); });
    }
    return false;
  }

 private:
  // While it is new: until it is on screen, however long the window
  // manager takes to map it on a busy desktop, and a moment after, while a
  // user has no time to drag it yet; a few corrections at most.
  bool settling() const {
    constexpr int kSettlingMs = 1500;
    constexpr int kMaxCorrections = 6;
    return !(mapped_.isValid() && mapped_.elapsed() > kSettlingMs) && corrections_ < kMaxCorrections;
  }
  // A move far from where the sheet was put: the frame added around it
  // moves it a few pixels only.
  bool movedAwayByTheSystem() const {
    return settling() && (sheet_->pos() - placedAt_).manhattanLength() > kFrameSlack;
  }
  // Another width than the one it was centred by.
  bool resizedSincePlaced() const { return settling() && sheet_->width() != placedWidth_; }

  void place() {
    QWidget* parent = sheet_->parentWidget() ? sheet_->parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible()) return;
    // Never larger than the screen's room, as far as the sheet can shrink.
    const QSize fits = sheet_->size().boundedTo(insideRoomOf(sheet_)).expandedTo(sheet_->minimumSize());
    if (fits != sheet_->size()) sheet_->resize(fits);
    // Its own size: what its frame's geometry and margins say while the
    // window manager takes the window in is not to be trusted, and the
    // frame adds a few pixels only.
    const QSize size = sheet_->size();
    placedWidth_ = size.width();
    // The parent's geometry is its inside: its top is the foot of its title.
    const QRect inside = parent->geometry();
    QPoint at(inside.center().x() - size.width() / 2, inside.top());
    if (QScreen* screen = parent->screen()) {
      const QRect room = screen->availableGeometry();
      at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
      // Its title and borders below the top too, as far as they are known.
      const int framing = framingOf(sheet_).height();
      at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height() - framing)));
    }
    placedAt_ = at;
    sheet_->move(at);
  }

  // While the window manager takes a new window in, the window's own
  // record of where it stands passes through other places for a moment; a
  // resize in that moment asks the window manager for one of them, and the
  // sheet goes there while the sheet itself still has the place it was
  // given, so nothing puts it back. Once both have been quiet a while, the
  // window is put where the sheet stands: a move by the user or by the
  // window manager reaches both, so they differ only in that case.
  void agree() {
    QWindow* window = sheet_->windowHandle();
    if (!window || !sheet_->isVisible()) return;
    const QRect stands = sheet_->geometry();
    if ((window->geometry().topLeft() - stands.topLeft()).manhattanLength() > kFrameSlack)
      window->setGeometry(stands);
  }

  // The frame added around the sheet moves it a few pixels only.
  static constexpr int kFrameSlack = 40;
  static constexpr int kAgreeingMs = 300;
  QTimer agreeing_;
  QElapsedTimer mapped_;
  int corrections_ = 0;
  QPoint placedAt_;
  int placedWidth_ = 0;
  QWidget* sheet_;
  QPointer<QWindow> watching_;
};

// Sees the Return that the focused button let go by: a button that is no
// default answers no key of its own, and the dialog would press its
// default with it.
class FocusedButtonPresser : public QObject {
 public:
  explicit FocusedButtonPresser(QDialog* sheet) : QObject(sheet), sheet_(sheet) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != sheet_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    // A check box, a radio button or a chip that stays down is no button
    // that Return presses.
    auto* button = qobject_cast<QAbstractButton*>(sheet_->focusWidget());
    if (!button || button->isCheckable()) return false;
    if (!button->isEnabled() || !button->isVisible()) return false;
    button->click();
    return true;
  }

 private:
  QDialog* sheet_;
};

// While a popup of the program stands (the completions of a name field the
// dialog's Return closed with it), Qt takes no window's activation, and the
// window manager, which gave the window its keys as the dialog went, tells
// it no second time: the window is made the active one once the popup has
// gone, unless another took its place meanwhile.
constexpr int POPUP_WAIT_MS = 10;
constexpr int POPUP_WAIT_TURNS = 100;

void activateOncePopupsGo(QPointer<QWidget> window, int turnsLeft) {
  if (!window || !window->isVisible() || window->isMinimized() || window->isActiveWindow()) return;
  if (QApplication::activePopupWidget()) {
    if (turnsLeft > 0) {
      QTimer::singleShot(POPUP_WAIT_MS, qApp, [window, turnsLeft] { activateOncePopupsGo(window, turnsLeft - 1); });
    }
    return;
  }
  const QWidget* active = QApplication::activeWindow();
  if (active && active->isVisible()) return;
  window->activateWindow();
  QApplication::setActiveWindow(window);
}

// Gives the window that opened its dialog back when the dialog hides: at
// once, before what the dialog's answer does, so that a window or a sheet
// that answer shows comes to the front after it. A dialog that goes while
// another window is in front gives nothing back.
class WindowGiver : public QObject {
 public:
  explicit WindowGiver(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_) return false;
    if (event->type() == QEvent::Show) opened();
    else if (event->type() == QEvent::Hide) giveBack();
    return false;
  }

 private:
  void opened() {
    QWidget* parent = dialog_->parentWidget();
    QWidget* window = parent ? parent->window() : QApplication::activeWindow();
    if (window == dialog_) window = nullptr;
    opener_ = window;
    QWidget* focused = QApplication::focusWidget();
    control_ = window && focused && focused->window() == window ? focused : window ? window->focusWidget() : nullptr;
  }

  void giveBack() {
    QWidget* window = opener_;
    if (!window || !window->isVisible() || window->isMinimized()) return;
    // Another window came to the front while the dialog stood.
    QWidget* active = QApplication::activeWindow();
    if (active && active != dialog_ && active != window && active->isVisible() && !dialog_->isAncestorOf(active)) return;
    // The focus goes back unless the program put it elsewhere meanwhile.
    QWidget* control = control_;
    const QWidget* held = window->focusWidget();
    if (control && control->window() == window && control->isVisible() && control->isEnabled() &&
        (!held || held == control || !held->isVisible())) {
      control->setFocus(Qt::OtherFocusReason);
    }
    if (window->isActiveWindow()) return;
    window->activateWindow();
    if (QApplication::activePopupWidget()) activateOncePopupsGo(window, POPUP_WAIT_TURNS);
  }

  QDialog* dialog_;
  QPointer<QWidget> opener_;
  QPointer<QWidget> control_;
};

}  // namespace

void givesWindowBack(QDialog* dialog) {
  if (dialog->property("givesWindowBack").toBool()) return;
  dialog->setProperty("givesWindowBack", true);
  dialog->installEventFilter(new WindowGiver(dialog));
}

void returnPressesFocusedButton(QDialog* sheet) {
  if (sheet->property("pressesFocusedButton").toBool()) return;
  sheet->setProperty("pressesFocusedButton", true);
  sheet->installEventFilter(new FocusedButtonPresser(sheet));
}

void openSheet(QDialog* sheet) {
  if (!sheet->property("placedOverParent").toBool()) {
    sheet->setProperty("placedOverParent", true);
    sheet->installEventFilter(new SheetPlacer(sheet));
  }
  returnPressesFocusedButton(sheet);
  givesWindowBack(sheet);
  sheet->open();
}

QPushButton* linkButton(const std::string& title, QWidget* parent) {
  auto* button = new QPushButton(plainMenuText(title), parent);
  button->setFlat(true);
  button->setStyleSheet("color: palette(link); text-align: left;");
  return button;
}

SheetButtons sheetButtons(QWidget* parent, const std::string& cancelTitle,
                          const std::string& defaultTitle, QWidget* leading) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  if (leading) row->addWidget(leading);
  row->addStretch(1);
  auto* cancel = new QPushButton(plainMenuText(cancelTitle), parent);
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  auto* confirm = new QPushButton(plainMenuText(defaultTitle), parent);
  confirm->setObjectName("confirm");
  confirm->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(confirm);
  return {row, cancel, confirm};
}

}  // namespace tessaly::app
