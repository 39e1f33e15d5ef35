#include "windows/folders/server_overlays.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/common/cases.h"
#include "models/connections/public_address.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/tab_order.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/public_address_link.h"
#include "windows/common/waiting_octopus.h"

namespace tessaly::app {
namespace {

using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;

// Text styles beside the body text.
constexpr double TITLE_SCALE = 1.2;
constexpr double CALLOUT_SCALE = 0.92;
constexpr double SMALL_SCALE = 0.88;
// The symbol over a failed connection, in the size of a large title.
constexpr int LARGE_SYMBOL = 34;
// How much of the window's colour shows through a capsule.
constexpr int CAPSULE_ALPHA = 238;

void scaleFont(QWidget* widget, double scale) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  widget->setFont(font);
}

QLabel* secondary(QLabel* label) {
  makeSecondary(label);
  return label;
}

QLabel* tertiary(QLabel* label) {
  makeSecondary(label, 0.6);
  return label;
}

QLabel* title3(QLabel* label) {
  scaleFont(label, TITLE_SCALE);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

QLabel* callout(QLabel* label) {
  scaleFont(label, CALLOUT_SCALE);
  return label;
}

// A text of the message: centred line by line, wrapped in its width. Not
// selectable: a right click on it opens the list's menu, not a label's.
QLabel* messageText(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

QPushButton* keyed(const std::string& title, const char* key, QWidget* parent) {
  auto* button = new QPushButton(plainMenuText(title), parent);
  button->setObjectName(key);
  button->setAutoDefault(false);
  return button;
}

// Return and Enter press `button` while its window is active and it shows,
// as the default button of a dialog would.
void answerReturn(QPushButton* button) {
  button->setDefault(true);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isVisible() && button->isEnabled()) button->click();
    });
  }
}

// The palette's window colour, a little translucent, in a rounded capsule.
void paintCapsule(QWidget* widget, QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  QColor fill = widget->palette().color(QPalette::Window);
  fill.setAlpha(CAPSULE_ALPHA);
  QColor edge = widget->palette().color(QPalette::Mid);
  edge.setAlpha(110);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, radius, radius);
}

class CapsuleLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      paintCapsule(this, painter);
    }
    QLabel::paintEvent(event);
  }
};

class Capsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintCapsule(this, painter);
  }
};

// A row across the list: the list's own background, a line along its foot.
void paintRow(QWidget* widget) {
  QPainter painter(widget);
  painter.fillRect(widget->rect(), widget->palette().color(QPalette::Base));
  painter.setPen(widget->palette().color(QPalette::Mid));
  painter.drawLine(0, widget->height() - 1, widget->width(), widget->height() - 1);
}

}  // namespace

StateWatch::~StateWatch() {
  for (auto& [observers, token] : tokens_) observers->forget(token);
}

void StateWatch::on(Observers& observers, std::function<void()> changed) {
  tokens_.emplace_back(&observers, observers.observe(std::move(changed)));
}

// ---- The banner ----

ServerBannerView::ServerBannerView(std::shared_ptr<ServerViewState> state, QWidget* parent)
    : QWidget(parent), watch_(std::move(state)) {
  setObjectName("serverBanner");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 7, 14, 7);
  row->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setObjectName("bannerIcon");
  icon_->setFixedSize(ICON, ICON);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = new ElidedLabel(Qt::ElideRight, this);
  title_->setObjectName("bannerTitle");
  QFont medium = title_->font();
  medium.setWeight(QFont::Medium);
  title_->setFont(medium);
  subtitle_ = callout(secondary(plainLabel("", this)));
  subtitle_->setObjectName("bannerSubtitle");
  subtitle_->setWordWrap(true);
  subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  row->addSpacing(8);

  ServerViewState& s = watch_.state();
  retryNow_ = keyed(texts::connectRetryNow(), "connect.retryNow", this);
  connect(retryNow_, &QPushButton::clicked, this, [&s] { s.actions.reconnectNow(); });
  reconnect_ = keyed(texts::serverBannerReconnect(), "server.banner.reconnect", this);
  connect(reconnect_, &QPushButton::clicked, this, [&s] { s.actions.reconnectNow(); });
  resend_ = keyed(texts::editSendFailedResend(), "edit.sendFailed.resend", this);
  connect(resend_, &QPushButton::clicked, this, [&s] {
    if (auto banner = s.banner.get(); banner && banner->is<Banner::EditFailed>())
      s.actions.resendEdit(std::get<Banner::EditFailed>(banner->value).id);
  });
  auto* site = new QHBoxLayout;
  site->setSpacing(8);
  openSite_ = keyed(texts::siteFailedOpen(), "site.failed.open", this);
  connect(openSite_, &QPushButton::clicked, this, [&s] {
    if (auto banner = s.banner.get(); banner && banner->is<Banner::SiteFailed>())
      s.actions.openSite(std::get<Banner::SiteFailed>(banner->value).url);
  });
  close_ = keyed(texts::commonClose(), "common.close", this);
  connect(close_, &QPushButton::clicked, this, [&s] { s.actions.dismissBanner(); });
  site->addWidget(openSite_);
  site->addWidget(close_);
  all_ = {retryNow_, reconnect_, resend_, openSite_, close_};
  row->addWidget(retryNow_, 0, Qt::AlignVCenter);
  row->addWidget(reconnect_, 0, Qt::AlignVCenter);
  row->addWidget(resend_, 0, Qt::AlignVCenter);
  row->addLayout(site);

  watch_.on(s.banner.observers(), [this] { refresh(); });
  refresh();
}

std::vector<QPushButton*> ServerBannerView::buttons() const {
  std::vector<QPushButton*> shown;
  for (QPushButton* button : all_)
    if (!button->isHidden()) shown.push_back(button);
  return shown;
}

void ServerBannerView::paintEvent(QPaintEvent*) { paintRow(this); }

void ServerBannerView::refresh() {
  const std::optional<Banner>& banner = watch_.state().banner.get();
  setVisible(banner.has_value());
  if (!banner) return;
  struct Look {
    const char* symbol;
    QColor colour;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<QPushButton*> buttons;
  };
  const Look look = std::visit(
      Cases{
          [&](const Banner::Lost& lost) {
            return Look{SYMBOL_WIFI_WARNING, orangeColour(),
                        lost.seconds ? texts::connectLostRetry(*lost.seconds) : texts::connectLost(),
                        lost.problem, {retryNow_}};
          },
          [&](const Banner::NeedsUser& stuck) {
            return Look{SYMBOL_WIFI_WARNING, orangeColour(), texts::serverBannerNeedsUser(),
                        stuck.text, {reconnect_}};
          },
          [&](const Banner::EditFailed& failed) {
            return Look{SYMBOL_WARNING, orangeColour(), failed.title, failed.text, {resend_}};
          },
          [&](const Banner::SiteFailed& failed) {
            return Look{SYMBOL_WARNING, redColour(), failed.title, failed.text, {openSite_, close_}};
          },
          [&](const Banner::Restored&) {
            return Look{SYMBOL_DONE, greenColour(), texts::connectRestored(), std::nullopt, {}};
          },
          [&](const Banner::SiteRecovered&) {
            return Look{SYMBOL_DONE, greenColour(), texts::siteRecovered(), std::nullopt, {}};
          },
      },
      banner->value);
  icon_->setPixmap(symbol(look.symbol, look.colour, ICON, this));
  title_->setWholeText(qs(look.title));
  subtitle_->setText(qs(look.subtitle.value_or("")));
  subtitle_->setVisible(look.subtitle.has_value());
  for (QPushButton* button : all_)
    button->setVisible(std::find(look.buttons.begin(), look.buttons.end(), button) != look.buttons.end());
  setAccessibleName(qs(look.title + (look.subtitle ? ", " + *look.subtitle : std::string())));
}

// ---- The centre ----

ServerCenterView::ServerCenterView(std::shared_ptr<ServerViewState> state, QWidget* parent)
    : QWidget(parent), watch_(std::move(state)) {
  setObjectName("serverCenter");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addStretch(1);
  row_ = new QHBoxLayout;
  row_->addStretch(1);
  row_->addStretch(1);
  outer->addLayout(row_);
  outer->addStretch(1);
  ServerViewState& s = watch_.state();
  watch_.on(s.center.observers(), [this] { rebuild(); });
  watch_.on(s.publicAddress.observers(), [this] { showAddress(); });
  rebuild();
}

std::vector<QLabel*> ServerCenterView::labels() const {
  std::vector<QLabel*> found;
  if (!message_) return found;
  for (QLabel* label : message_->findChildren<QLabel*>()) {
    if (!label->isHidden() && !label->text().isEmpty() && label->parentWidget() == message_)
      found.push_back(label);
  }
  return found;
}

std::vector<QPushButton*> ServerCenterView::buttons() const {
  std::vector<QPushButton*> found;
  if (!message_) return found;
  for (QPushButton* button : message_->findChildren<QPushButton*>()) {
    if (!button->isHidden() && button->parentWidget() == message_) found.push_back(button);
  }
  return found;
}

void ServerCenterView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitWidth();
}

void ServerCenterView::fitWidth() {
  if (message_) message_->setFixedWidth(std::min(MESSAGE_WIDTH + 2 * PADDING, std::max(width(), 1)));
}

void ServerCenterView::rebuild() {
  // The old message may be the one whose button asked for this: it goes
  // once the click is over.
  if (message_) {
    message_->hide();
    message_->deleteLater();
  }
  message_ = nullptr;
  address_ = nullptr;
  ServerViewState& s = watch_.state();
  const std::optional<Center>& center = s.center.get();
  if (!center) return;
  auto* message = new QWidget(this);
  message->setObjectName("centerMessage");
  auto* column = new QVBoxLayout(message);
  column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
  column->setSpacing(SPACING);
  const auto text = [&](const std::string& words) {
    QLabel* label = messageText(words, message);
    column->addWidget(label);
    return label;
  };
  const auto button = [&](const std::string& title, const char* key, std::function<void()> act) {
    QPushButton* made = keyed(title, key, message);
    connect(made, &QPushButton::clicked, made, std::move(act));
    return made;
  };
  std::visit(
      Cases{
          [&](const Center::Connecting& connecting) {
            column->addWidget(new WaitingOctopus(WAITING_SIDE, message), 0, Qt::AlignHCenter);
            secondary(text(texts::connectConnecting(connecting.name)));
            column->addWidget(button(texts::commonStop(), "common.stop", [&s] { s.actions.stopConnecting(); }),
                              0, Qt::AlignHCenter);
          },
          [&](const Center::Failed& failed) {
            auto* sign = new QLabel(message);
            sign->setObjectName("failedSymbol");
            sign->setPixmap(symbol(SYMBOL_WARNING, orangeColour(), LARGE_SYMBOL, message));
            column->addWidget(sign, 0, Qt::AlignHCenter);
            title3(text(failed.title));
            secondary(text(failed.text));
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            if (failed.canRetry) {
              QPushButton* retry = button(texts::commonRetry(), "common.retry", [&s] { s.actions.retryConnection(); });
              answerReturn(retry);
              row->addWidget(retry);
            }
            row->addWidget(button(texts::commonEditConnection(), "common.editConnection",
                                  [&s] { s.actions.editConnection(); }));
            row->addStretch(1);
            column->addLayout(row);
            if (failed.mayBeFiltered) {
              address_ = new PublicAddressLink([&s] { s.actions.askPublicAddress(); }, true, message);
              column->addWidget(address_);
            }
          },
          [&](const Center::Reading& reading) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            row->addWidget(smallSpinner(message));
            QLabel* words = secondary(plainLabel(texts::browseReading(reading.count), message));
            row->addWidget(words);
            row->addStretch(1);
            column->addLayout(row);
          },
          [&](const Center::OnlyHidden& hidden) {
            secondary(title3(text(texts::browseOnlyHiddenTitle())));
            secondary(text(texts::browseOnlyHiddenText(hidden.count)));
            column->addWidget(button(texts::browseOnlyHiddenShowHidden(), "browse.onlyHidden.showHidden",
                                     [&s] { s.actions.showHidden(); }),
                              0, Qt::AlignHCenter);
          },
          [&](const Center::FilterNone& none) {
            secondary(text(texts::browseFilterNone(none.text)));
            tertiary(callout(text(texts::serverFilterEnterHint())));
            column->addWidget(button(texts::browseFilterNoneClear(), "browse.filterNone.clear",
                                     [&s] { s.actions.clearFilter(); }),
                              0, Qt::AlignHCenter);
          },
          [&](const Center::SearchNone& none) {
            secondary(title3(text(texts::searchNoneTitle())));
            secondary(text(texts::searchNoneText(none.text, none.folder)));
          },
          [&](const Center::FolderFailed& failed) {
            secondary(title3(text(texts::browseDeniedTitle())));
            secondary(text(failed.text));
          },
          [&](const Center::Gone& gone) {
            secondary(title3(text(texts::browseMissingTitle())));
            secondary(text(texts::browseMissingText()));
            column->addWidget(button(texts::browseMissingGoTo(gone.parent), "browse.missing.goTo",
                                     [&s] { s.actions.goToParent(); }),
                              0, Qt::AlignHCenter);
          },
          [&](const Center::Disconnected& disconnected) {
            if (!disconnected.reason.empty()) secondary(text(disconnected.reason));
            QPushButton* connect = button(texts::commonConnect(), "common.connect", [&s] { s.actions.retryConnection(); });
            answerReturn(connect);
            column->addWidget(connect, 0, Qt::AlignHCenter);
            column->addWidget(button(texts::commonEditConnection(), "common.editConnection",
                                     [&s] { s.actions.editConnection(); }),
                              0, Qt::AlignHCenter);
          },
          [&](const Center::Empty&) {
            secondary(title3(text(texts::browseEmptyTitle())));
            secondary(text(texts::browseEmptyText()));
          },
      },
      center->value);
  message_ = message;
  // Between the two stretches of its row.
  row_->insertWidget(1, message);
  fitWidth();
  showAddress();
  message->show();
}

void ServerCenterView::showAddress() {
  if (address_) address_->setState(watch_.state().publicAddress.get(), publicAddressService().has_value());
}

// ---- The search scope ----

SearchScopeView::SearchScopeView(std::shared_ptr<ServerViewState> state, QWidget* parent)
    : QWidget(parent), watch_(std::move(state)) {
  setObjectName("searchScope");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 6, 14, 6);
  row->setSpacing(12);
  row->addWidget(secondary(plainLabel(texts::serverSearchScope(), this)));
  // The two segments side by side, one chosen.
  auto* picker = new QWidget(this);
  picker->setAccessibleName(qs(texts::serverSearchScope()));
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  auto* group = new QButtonGroup(picker);
  group->setExclusive(true);
  ServerViewState& s = watch_.state();
  const auto segment = [&](const char* name, bool inHome) {
    auto* made = new QPushButton(picker);
    made->setObjectName(name);
    made->setCheckable(true);
    made->setAutoDefault(false);
    group->addButton(made);
    segments->addWidget(made);
    // The state decides what stays chosen, also when the action leaves it.
    connect(made, &QPushButton::clicked, this, [this, &s, inHome] {
      s.actions.setSearchInHome(inHome);
      refresh();
    });
    return made;
  };
  folder_ = segment("scopeFolder", false);
  home_ = segment("scopeHome", true);
  row->addWidget(picker);
  // The status takes what room is left, standing at its end.
  row->addSpacing(8);
  spinner_ = smallSpinner(this);
  status_ = new ElidedLabel(Qt::ElideRight, this);
  status_->setObjectName("searchStatus");
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  secondary(status_);
  row->addStretch(1);
  row->addWidget(spinner_);
  row->addWidget(status_);
  stop_ = keyed(texts::commonStop(), "common.stop", this);
  connect(stop_, &QPushButton::clicked, this, [&s] { s.actions.stopSearch(); });
  row->addWidget(stop_);
  for (Observers* observers : {&s.searching.observers(), &s.searchInHome.observers(),
                               &s.searchFolder.observers(), &s.searchStatus.observers(),
                               &s.searchRunning.observers()}) {
    watch_.on(*observers, [this] { refresh(); });
  }
  refresh();
}

void SearchScopeView::paintEvent(QPaintEvent*) { paintRow(this); }

void SearchScopeView::refresh() {
  const ServerViewState& s = watch_.state();
  setVisible(s.searching.get());
  // The folder's name is the server's: shown as it is, never a shortcut.
  folder_->setText(plainMenuText(texts::serverSearchScopeFolder(s.searchFolder.get())));
  home_->setText(plainMenuText(texts::serverSearchScopeHome()));
  (s.searchInHome.get() ? home_ : folder_)->setChecked(true);
  const bool running = s.searchRunning.get();
  spinner_->setVisible(running);
  stop_->setVisible(running);
  status_->setWholeText(qs(s.searchStatus.get()));
}

// ---- The toast ----

ServerToastView::ServerToastView(std::shared_ptr<ServerViewState> state, QWidget* parent)
    : QWidget(parent), watch_(std::move(state)) {
  setObjectName("serverToast");
  // Every click goes to what lies under the layer.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  toast_ = new CapsuleLabel(this);
  toast_->setObjectName("toast");
  toast_->setTextFormat(Qt::PlainText);
  toast_->setContentsMargins(14, 7, 14, 7);
  toast_->setAlignment(Qt::AlignCenter);
  toast_->hide();
  fade_ = new QGraphicsOpacityEffect(toast_);
  fade_->setOpacity(0);
  toast_->setGraphicsEffect(fade_);
  fading_ = new QPropertyAnimation(fade_, "opacity", this);
  fading_->setDuration(FADE_MS);
  fading_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fading_, &QPropertyAnimation::finished, this, [this] {
    if (!watch_.state().toast()) toast_->hide();
  });
  ServerViewState& s = watch_.state();
  watch_.on(s.toastObservers(), [this] { refresh(); });
  watch_.on(s.activitiesObservers(), [this] { place(); });
  refresh();
}

int ServerToastView::lift() const {
  return BOTTOM + ACTIVITY_STEP * int(watch_.state().activities().size());
}

void ServerToastView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ServerToastView::refresh() {
  const std::optional<std::string>& toast = watch_.state().toast();
  fading_->stop();
  fading_->setStartValue(fade_->opacity());
  if (toast) {
    toast_->setText(qs(*toast));
    place();
    toast_->show();
    toast_->raise();
    fading_->setEndValue(1.0);
  } else {
    fading_->setEndValue(0.0);
  }
  fading_->start();
}

void ServerToastView::place() {
  const int room = std::max(0, width() - 2 * BOTTOM);
  const QSize wanted = toast_->sizeHint();
  const int w = std::min(wanted.width(), room);
  toast_->setGeometry((width() - w) / 2, height() - lift() - wanted.height(), w, wanted.height());
}

// ---- The activities ----

ServerActivityView::ServerActivityView(std::shared_ptr<ServerViewState> state, QWidget* parent)
    : QWidget(parent), watch_(std::move(state)) {
  setObjectName("serverActivities");
  setMaximumWidth(WIDTH);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(SPACING);
  watch_.on(watch_.state().activitiesObservers(), [this] { refresh(); });
  refresh();
}

void ServerActivityView::refresh() {
  for (QWidget* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  ServerViewState& s = watch_.state();
  for (const ServerViewState::Activity& activity : s.activities()) {
    auto* row = new Capsule(this);
    row->setObjectName("activity");
    row->setProperty("activityId", QVariant::fromValue<qulonglong>(activity.id));
    row->setFixedHeight(ROW_HEIGHT);
    row->setAccessibleName(qs(activity.title));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(8);
    line->addWidget(new WaitingOctopus(WAITING_SIDE, row));
    auto* title = new ElidedLabel(activity.title, Qt::ElideMiddle, row);
    title->setObjectName("activityTitle");
    line->addWidget(title, 1);
    QPushButton* stop = keyed(texts::commonStop(), "common.stop", row);
    scaleFont(stop, SMALL_SCALE);
    connect(stop, &QPushButton::clicked, this, [&s, id = activity.id] { s.stopActivity(id); });
    line->addWidget(stop);
    column_->addWidget(row);
    rows_.push_back(row);
  }
  column_->setContentsMargins(0, 0, 0, rows_.empty() ? 0 : BOTTOM);
  setVisible(!rows_.empty());
  adjustSize();
}

// ---- Over the list ----

OverlayHost::OverlayHost(QWidget* content, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

void OverlayHost::contextMenuEvent(QContextMenuEvent* event) {
  // Taken either way: the window behind must not offer a menu of its own.
  event->accept();
  if (!list_) return;
  QWidget* target = list_;
  if (auto* scrolling = qobject_cast<QAbstractScrollArea*>(target)) target = scrolling->viewport();
  QContextMenuEvent forwarded(event->reason(), target->mapFromGlobal(event->globalPos()),
                              event->globalPos(), event->modifiers());
  QCoreApplication::sendEvent(target, &forwarded);
}

ServerOverlayFrame::ServerOverlayFrame(std::shared_ptr<ServerViewState> state, QWidget* list,
                                       QWidget* parent)
    : QWidget(parent), watch_(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  banner_ = new ServerBannerView(state, this);
  scope_ = new SearchScopeView(state, this);
  area_ = new QWidget(this);
  area_->setObjectName("listArea");
  column->addWidget(banner_);
  column->addWidget(scope_);
  column->addWidget(area_, 1);
  auto* inside = new QVBoxLayout(area_);
  inside->setContentsMargins(0, 0, 0, 0);
  list->setParent(area_);
  inside->addWidget(list);
  center_ = new ServerCenterView(state, nullptr);
  centerHost_ = new OverlayHost(center_, area_);
  centerHost_->setObjectName("centerHost");
  centerHost_->setList(list);
  activities_ = new ServerActivityView(state, area_);
  toast_ = new ServerToastView(state, area_);
  area_->installEventFilter(this);
  activities_->installEventFilter(this);
  watch_.on(watch_.state().center.observers(), [this] {
    centerHost_->setVisible(watch_.state().center.get().has_value());
  });
  centerHost_->setVisible(watch_.state().center.get().has_value());
  place();
  // The banner's buttons and the scope's segments, above the list, come
  // before it by Tab, made after it as they are.
  std::vector<QWidget*> above;
  for (QWidget* part : {static_cast<QWidget*>(banner_), static_cast<QWidget*>(scope_)}) {
    for (QPushButton* button : part->findChildren<QPushButton*>()) above.push_back(button);
  }
  tabBefore(above, list);
}

bool ServerOverlayFrame::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == area_ && event->type() == QEvent::Resize) ||
      (watched == activities_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void ServerOverlayFrame::place() {
  const QRect all = area_->rect();
  centerHost_->setGeometry(all);
  const int width = std::min(ServerActivityView::WIDTH, all.width());
  const int height = activities_->sizeHint().height();
  activities_->setGeometry((all.width() - width) / 2, all.height() - height, width, height);
  toast_->setGeometry(all);
  centerHost_->raise();
  activities_->raise();
  toast_->raise();
}

}  // namespace tessaly::app
