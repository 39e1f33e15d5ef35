#include "windows/transfers/transfers_panel_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int SYMBOL_SIDE = 16;
constexpr int ROW_SPACING = 8;
constexpr int ROW_MARGIN = 4;
constexpr int TEXT_SPACING = 4;
constexpr int HEAD_SPACING = 6;
constexpr int BAR_HEIGHT = 6;
constexpr int BAR_STEPS = 1000;
constexpr int BOTTOM_MARGIN = 10;
constexpr int LIST_MARGIN = 10;

QColor secondary(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// The callout font: a step below the panel's own.
void makeCallout(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
  widget->setFont(font);
}

QLabel* symbolLabel(const std::string& name, QColor colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbol(QString::fromUtf8(name.c_str()), colour, SYMBOL_SIDE, parent));
  label->setFixedSize(SYMBOL_SIDE, SYMBOL_SIDE);
  label->setAccessibleName({});
  return label;
}

QLabel* wrappedLabel(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

QProgressBar* progressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setFixedHeight(BAR_HEIGHT);
  return bar;
}

// A row's frame: the symbol, the texts' column, room, then its buttons.
QHBoxLayout* rowLayout(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, ROW_MARGIN, 0, ROW_MARGIN);
  layout->setSpacing(ROW_SPACING);
  layout->setAlignment(Qt::AlignTop);
  return layout;
}

QVBoxLayout* textColumn(QHBoxLayout* row) {
  auto* column = new QVBoxLayout;
  column->setSpacing(TEXT_SPACING);
  column->setContentsMargins(0, 0, 0, 0);
  row->addLayout(column, 1);
  return column;
}

void clearLayout(QLayout* layout) {
  // Later: the button pressed may be one of them.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

QToolButton* lineButton(const std::string& symbolName, const std::string& label, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIconSize(QSize(SYMBOL_SIDE, SYMBOL_SIDE));
  button->setIcon(QIcon(symbol(QString::fromUtf8(symbolName.c_str()), secondary(parent), SYMBOL_SIDE, parent)));
  button->setToolTip(plainToolTip(label));
  button->setAccessibleName(qs(label));
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// --- An operation of the window ---------------------------------------------

OperationLineView::OperationLineView(const TransfersPanelModel::Operation& operation, std::function<void()> stop,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName("operationRow");
  QHBoxLayout* row = rowLayout(this);
  row->addWidget(symbolLabel(SYMBOL_OPERATION, secondary(this), this), 0, Qt::AlignTop);
  QVBoxLayout* column = textColumn(row);
  title_ = new ElidedLabel(Qt::ElideMiddle, this);
  column->addWidget(title_);
  doneText_ = wrappedLabel("", this);
  makeSecondary(doneText_);
  makeCallout(doneText_);
  column->addWidget(doneText_);
  failed_ = new QWidget(this);
  auto* failedRow = new QHBoxLayout(failed_);
  failedRow->setContentsMargins(0, 0, 0, 0);
  failedRow->setSpacing(HEAD_SPACING);
  failedRow->addWidget(symbolLabel(SYMBOL_FAILED, orangeColour(), failed_), 0, Qt::AlignTop);
  failedText_ = wrappedLabel("", failed_);
  failedText_->setStyleSheet(QString("color: %1;").arg(orangeColour().name()));
  makeCallout(failedText_);
  failedRow->addWidget(failedText_, 1);
  column->addWidget(failed_);
  bar_ = progressBar(this);
  bar_->setRange(0, 0);  // no measure: it only shows that it runs
  column->addWidget(bar_);
  row->addSpacing(4);
  stop_ = lineButton(SYMBOL_STOP, texts::commonStop(), this);
  QObject::connect(stop_, &QToolButton::clicked, this, [stop = std::move(stop)] { stop(); });
  row->addWidget(stop_, 0, Qt::AlignTop);
  show(operation);
}

namespace {
// A command's title says what it is doing ("Copying x…"); once it has ended
// the trailing ellipsis would say it still goes on.
QString operationTitleShown(const TransfersPanelModel::Operation& operation) {
  QString title = qs(operation.title);
  if (operation.running()) return title;
  if (title.endsWith(QChar(0x2026))) {
    title.chop(1);
  } else if (title.endsWith("...")) {
    title.chop(3);
  }
  return title;
}
}  // namespace

void OperationLineView::show(const TransfersPanelModel::Operation& operation) {
  using Op = TransfersPanelModel::Operation;
  const QString title = operationTitleShown(operation);
  title_->setWholeText(title);
  const auto* done = std::get_if<Op::Done>(&operation.state);
  const auto* failed = std::get_if<Op::Failed>(&operation.state);
  doneText_->setVisible(done != nullptr);
  if (done) doneText_->setText(qs(done->text));
  failed_->setVisible(failed != nullptr);
  if (failed) failedText_->setText(qs(failed->text));
  bar_->setVisible(operation.running());
  stop_->setVisible(operation.running());
  setAccessibleName(title);
}

// --- A line of the queue ----------------------------------------------------

TransferLineView::TransferLineView(TransfersPanelModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("transferRow");
  QHBoxLayout* row = rowLayout(this);
  icon_ = new QLabel(this);
  icon_->setFixedSize(SYMBOL_SIDE, SYMBOL_SIDE);
  row->addWidget(icon_, 0, Qt::AlignTop);
  QVBoxLayout* column = textColumn(row);

  auto* headRow = new QHBoxLayout;
  headRow->setSpacing(HEAD_SPACING);
  head_ = new ElidedLabel(Qt::ElideMiddle, this);
  headRow->addWidget(head_, 1);
  badge_ = new QLabel("rsync", this);
  QFont caption = badge_->font();
  caption.setPointSizeF(std::max(6.0, caption.pointSizeF() - 2));
  badge_->setFont(caption);
  badge_->setStyleSheet(QString("color: %1; border: 1px solid %2; border-radius: 4px; padding: 1px 5px;")
                            .arg(secondaryColour(this), secondaryColour(this, 0.5)));
  badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  headRow->addWidget(badge_);
  column->addLayout(headRow);

  bar_ = progressBar(this);
  bar_->setRange(0, BAR_STEPS);
  column->addWidget(bar_);
  statusBox_ = new QVBoxLayout;
  statusBox_->setSpacing(TEXT_SPACING);
  column->addLayout(statusBox_);

  reportToggle_ = new QToolButton(this);
  reportToggle_->setObjectName("reportToggle");
  reportToggle_->setAutoRaise(true);
  reportToggle_->setCheckable(true);
  reportToggle_->setArrowType(Qt::RightArrow);
  reportToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  makeCallout(reportToggle_);
  column->addWidget(reportToggle_, 0, Qt::AlignLeft);
  report_ = new QWidget(this);
  reportBox_ = new QVBoxLayout(report_);
  reportBox_->setContentsMargins(0, 0, 0, 0);
  reportBox_->setSpacing(TEXT_SPACING);
  report_->hide();
  column->addWidget(report_);
  // Unfolded or folded, the row keeps it as long as it lives.
  QObject::connect(reportToggle_, &QToolButton::toggled, this, [this](bool open) {
    reportToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    report_->setVisible(open);
  });

  row->addSpacing(4);
  buttonBox_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(buttonBox_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(2);
  row->addWidget(buttonBox_, 0, Qt::AlignTop);
}

void TransferLineView::show(const TransferLine& line, const std::string& connection) {
  line_ = line;
  const LineSymbol picture = lineSymbol(line);
  icon_->setPixmap(symbol(QString::fromUtf8(picture.name.c_str()), picture.warning ? orangeColour() : secondary(this),
                          SYMBOL_SIDE, this));
  head_->setWholeText(qs(lineHead(line)));
  badge_->setVisible(line.byRsync);
  const std::optional<double> progress = lineProgress(line);
  bar_->setVisible(progress.has_value());
  if (progress) bar_->setValue(static_cast<int>(*progress * BAR_STEPS));

  const std::vector<std::string> texts = lineStatusTexts(line, connection);
  while (status_.size() > texts.size()) {
    delete status_.back();
    status_.pop_back();
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i == status_.size()) {
      QLabel* label = wrappedLabel("", this);
      makeSecondary(label);
      makeCallout(label);
      statusBox_->addWidget(label);
      status_.push_back(label);
    }
    status_[i]->setText(qs(texts[i]));
  }
  showReport(reportLook(line));

  const std::vector<LineButtonLook> looks = lineButtons(line);
  if (looks != buttonLooks_) {
    buttonLooks_ = looks;
    clearLayout(buttonBox_->layout());
    buttons_.clear();
    for (const LineButtonLook& look : looks) {
      QToolButton* button = lineButton(look.symbol, look.label, buttonBox_);
      QObject::connect(button, &QToolButton::clicked, this, [this, does = look.does] {
        switch (does) {
          case LineButtonLook::Does::stop: model_.actions.cancel(line_.id); break;
          case LineButtonLook::Does::retry: model_.actions.retry(line_.id); break;
          case LineButtonLook::Does::reveal: model_.actions.reveal(line_); break;
        }
      });
      buttonBox_->layout()->addWidget(button);
      buttons_.push_back(button);
    }
  }
  setAccessibleName(qs(lineHead(line)));
}

void TransferLineView::showReport(const std::optional<ReportLook>& look) {
  reportToggle_->setVisible(look.has_value());
  if (!look) report_->hide();
  else report_->setVisible(reportToggle_->isChecked());
  if (look == reportShown_) return;
  reportShown_ = look;
  clearLayout(reportBox_);
  if (!look) return;
  reportToggle_->setText(qs(look->label));
  for (const ReportText& each : look->texts) {
    QLabel* label = wrappedLabel(each.text, report_);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    makeCallout(label);
    if (each.style == ReportText::Style::headline) {
      QFont font = label->font();
      font.setWeight(QFont::DemiBold);
      label->setFont(font);
    } else if (each.style == ReportText::Style::explanation) {
      makeSecondary(label);
    }
    reportBox_->addWidget(label);
  }
}

QStringList TransferLineView::statusTexts() const {
  QStringList texts;
  for (QLabel* label : status_) texts << label->text();
  return texts;
}

// --- The panel --------------------------------------------------------------

TransfersPanelView::TransfersPanelView(TransfersPanelModel& model, QWidget* parent) : QWidget(parent), model_(model) {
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
  scroll_ = new QScrollArea(stack_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll_);
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(LIST_MARGIN, LIST_MARGIN / 2, LIST_MARGIN, LIST_MARGIN / 2);
  rows_->setSpacing(0);
  rows_->addStretch(1);
  scroll_->setWidget(list);
  stack_->addWidget(scroll_);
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

  for (Observers* observers :
       {&model_.snapshot.observers(), &model_.operations.observers(), &model_.connectionName.observers()}) {
    watching_.emplace_back(observers, observers->observe([this] { refresh(); }));
  }
  refresh();
}

TransfersPanelView::~TransfersPanelView() {
  for (auto& [observers, token] : watching_) observers->forget(token);
}

void TransfersPanelView::refresh() {
  const auto& operations = model_.operations.get();
  const auto& lines = model_.snapshot.get().items;
  stack_->setCurrentWidget(operations.empty() && lines.empty() ? static_cast<QWidget*>(none_) : scroll_);
  clear_->setEnabled(model_.hasFinished());

  // Rows are kept by id; those whose id left go, with their state.
  std::map<std::uint64_t, OperationLineView*> keptOperations;
  std::map<std::uint64_t, TransferLineView*> keptLines;
  QWidget* list = scroll_->widget();
  for (auto& [id, row] : operations_) rows_->removeWidget(row);
  for (auto& [id, row] : lines_) rows_->removeWidget(row);
  int at = 0;
  bool grew = false;
  for (const auto& operation : operations) {
    auto found = operations_.find(operation.id);
    OperationLineView* row = nullptr;
    if (found != operations_.end()) {
      row = found->second;
      operations_.erase(found);
      row->show(operation);
    } else {
      row = new OperationLineView(operation, [this, id = operation.id] { model_.actions.stopOperation(id); }, list);
    }
    rows_->insertWidget(at++, row);
    keptOperations[operation.id] = row;
  }
  for (const TransferLine& line : lines) {
    auto found = lines_.find(line.id);
    TransferLineView* row = nullptr;
    if (found != lines_.end()) {
      row = found->second;
      lines_.erase(found);
    } else {
      row = new TransferLineView(model_, list);
      grew = true;
    }
    row->show(line, model_.connectionName.get());
    rows_->insertWidget(at++, row);
    keptLines[line.id] = row;
  }
  // Later: a row's own button may be what changed the model.
  for (auto& [id, row] : operations_) {
    row->hide();
    row->deleteLater();
  }
  for (auto& [id, row] : lines_) {
    row->hide();
    row->deleteLater();
  }
  operations_ = std::move(keptOperations);
  lines_ = std::move(keptLines);
  // The lines a gesture adds come from the queue after the panel opened for
  // them: the view follows them to the end.
  if (grew && isVisible()) scrollToNewest();
}

void TransfersPanelView::scrollToNewest() {
  if (lines_.empty() || stack_->currentWidget() != scroll_) return;
  // The rows are laid out before the scroll range can reach the last one.
  scroll_->widget()->adjustSize();
  scroll_->widget()->layout()->activate();
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(bar->maximum());
  // And once the popup's own layout has run, which may still grow the range.
  QTimer::singleShot(0, this, [this] {
    QScrollBar* later = scroll_->verticalScrollBar();
    later->setValue(later->maximum());
  });
}

std::vector<OperationLineView*> TransfersPanelView::operationRows() const {
  std::vector<OperationLineView*> rows;
  for (const auto& operation : model_.operations.get()) rows.push_back(operations_.at(operation.id));
  return rows;
}

std::vector<TransferLineView*> TransfersPanelView::lineRows() const {
  std::vector<TransferLineView*> rows;
  for (const TransferLine& line : model_.snapshot.get().items) rows.push_back(lines_.at(line.id));
  return rows;
}

TransferLineView* TransfersPanelView::lineRow(std::uint64_t id) const {
  auto found = lines_.find(id);
  return found == lines_.end() ? nullptr : found->second;
}

// --- The popup --------------------------------------------------------------

TransfersPopup::TransfersPopup(TransfersPanelModel& model, QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName("transfersPopup");
  // What a screen reader says as the focus enters it.
  setWindowTitle(qs(texts::serverToolbarTransfers()));
  setAccessibleName(qs(texts::serverToolbarTransfers()));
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
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      // It stands where its window stood, over it.
      if (watched == window_) close();
      return false;
    default: return false;
  }
}

}  // namespace tessaly::app
