#include "windows/server/server_sidebar.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

constexpr int ICON = 18;
constexpr int DOT = 7;
constexpr int BADGE_HEIGHT = 13;
constexpr int PathRole = Qt::UserRole + 1;

// The section's symbol in the accent colour for the current section, else
// in the secondary text's.
QIcon sectionPicture(SidebarSection section, bool current, const QWidget* button) {
  const QColor colour = current ? button->palette().color(QPalette::Highlight)
                                : button->palette().color(QPalette::PlaceholderText);
  return QIcon(symbol(sectionIcon(section), colour, ICON, button));
}

QIcon placePicture(const PlaceLook& look) {
  return QIcon::fromTheme(qs(look.symbol.value_or("folder")),
                          QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

}  // namespace

RailButton::RailButton(SidebarSection section, QWidget* parent) : QToolButton(parent), section_(section) {
  setObjectName("railButton");
  setFixedSize(SidebarRailView::BUTTON, SidebarRailView::BUTTON);
  setAutoRaise(true);
  setIcon(sectionPicture(section, false, this));
  setIconSize(QSize(ICON, ICON));
  setText(qs(sectionTitle(section)));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  badge_ = new QLabel(this);
  badge_->setObjectName("railBadge");
  badge_->setTextFormat(Qt::PlainText);
  badge_->setAlignment(Qt::AlignCenter);
  QFont small = badge_->font();
  small.setPixelSize(9);
  small.setWeight(QFont::DemiBold);
  badge_->setFont(small);
  badge_->hide();
  dot_ = new QWidget(this);
  dot_->setObjectName("railDot");
  dot_->setFixedSize(DOT, DOT);
  dot_->setStyleSheet(QString("background: %1; border-radius: %2px;").arg(orangeColour().name()).arg(DOT / 2));
  dot_->hide();
}

void RailButton::showEntry(const RailEntry& entry) {
  setToolTip(plainToolTip(entry.tip));
  const RailBadge badge = railBadge(entry.count);
  badge_->setText(qs(badge.text));
  badge_->setVisible(badge.shown);
  const QString tint = entry.current ? "palette(highlight)" : "#8e8e93";
  badge_->setStyleSheet(QString("background: %1; color: white; border-radius: %2px; padding: 0 4px;")
                            .arg(tint)
                            .arg(BADGE_HEIGHT / 2));
  setAccessibleName(qs(railSpokenLabel(entry.section, entry.count)));
  dot_->setVisible(entry.warning);
  setIcon(sectionPicture(section_, entry.current, this));
  place();
}

void RailButton::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  place();
}

// The dot in the upper right corner; the badge on the lower right one,
// inside the button, which clips what passes its edges.
void RailButton::place() {
  dot_->move(width() - 2 - DOT, 2);
  const QSize size(std::max(badge_->sizeHint().width(), BADGE_HEIGHT), BADGE_HEIGHT);
  badge_->resize(size);
  badge_->move(width() - size.width(), height() - size.height());
}

SidebarRailView::SidebarRailView(QWidget* parent) : QWidget(parent) {
  setObjectName("sidebarRail");
  setAccessibleName(qs(texts::serverSidebar()));
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, TOP, 0, 0);
  stack_->setSpacing(SPACING);
  stack_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
}

void SidebarRailView::setEntries(const std::vector<RailEntry>& entries) {
  std::vector<SidebarSection> sections;
  for (RailButton* button : buttons_) sections.push_back(button->section());
  if (railNeedsNewButtons(sections, entries)) {
    for (RailButton* button : buttons_) delete button;
    buttons_.clear();
    for (const RailEntry& entry : entries) {
      auto* button = new RailButton(entry.section, this);
      QObject::connect(button, &QToolButton::clicked, this, [this, button] { choose(button->section(), button); });
      stack_->addWidget(button, 0, Qt::AlignHCenter);
      buttons_.push_back(button);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) buttons_[i]->showEntry(entries[i]);
}

RailPlacesPopup::RailPlacesPopup(const std::string& title, std::vector<SidebarPlace> places,
                                 std::optional<int> chosen, QWidget* parent)
    : QFrame(parent, Qt::Popup), places_(std::move(places)), chosen_(chosen) {
  setObjectName("railPlaces");
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 10, 10);
  layout->setSpacing(4);
  QLabel* heading = secondaryLabel(title, this);
  heading->setObjectName("railPlacesTitle");
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  layout->addWidget(heading);
  list_ = new QListWidget(this);
  list_->setObjectName("railPlacesList");
  list_->setAccessibleName(qs(title));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setIconSize(QSize(16, 16));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const SidebarPlace& place : places_) {
    auto* item = new QListWidgetItem(placePicture(place.look), qs(place.look.title), list_);
    if (place.look.tip) item->setToolTip(plainToolTip(*place.look.tip));
    item->setData(Qt::AccessibleTextRole, qs(place.look.voice));
    if (place.height > 0) item->setSizeHint(QSize(0, place.height));
    // A place that cannot be chosen cannot be selected either.
    item->setFlags(place.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
  }
  layout->addWidget(list_, 1);
  QObject::connect(list_, &QListWidget::itemClicked, this,
                   [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
  list_->installEventFilter(this);
  int rows = 2 * list_->frameWidth() + 2;
  for (int row = 0; row < list_->count(); ++row) rows += list_->sizeHintForRow(row) + 2 * list_->spacing();
  const int height = railPopupHeight(heading->sizeHint().height() + 2 * frameWidth(), rows);
  setFixedSize(RAIL_POPUP_WIDTH, height);
}

void RailPlacesPopup::showBeside(QWidget* button) {
  QPoint at = button->mapToGlobal(QPoint(button->width(), 0));
  if (QScreen* screen = button->screen()) {
    const QRect room = screen->availableGeometry();
    at.setY(std::min(at.y(), room.bottom() - height()));
  }
  move(at);
  show();
  if (chosen_ && *chosen_ < list_->count()) {
    list_->setCurrentRow(*chosen_);
    list_->scrollToItem(list_->item(*chosen_));
  }
  list_->setFocus();
}

void RailPlacesPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    chooseRow(list_->currentRow());
    return;
  }
  QFrame::keyPressEvent(event);
}

bool RailPlacesPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      chooseRow(list_->currentRow());
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void RailPlacesPopup::chooseRow(int row) {
  if (railPlaceChoosable(places_, row)) choose(row);
}

ServerSidebarView::ServerSidebarView(QWidget* parent) : QWidget(parent) {
  setObjectName("serverSidebar");
  setMinimumWidth(SIDEBAR_RAIL_WIDTH);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  faces_ = new QStackedWidget(this);
  places_ = new QTreeWidget(faces_);
  places_->setObjectName("sidebarPlaces");
  places_->setHeaderHidden(true);
  places_->setRootIsDecorated(false);
  places_->setIndentation(8);
  places_->setFrameShape(QFrame::NoFrame);
  places_->setIconSize(QSize(16, 16));
  places_->setAccessibleName(qs(texts::serverSidebar()));
  rail_ = new SidebarRailView(faces_);
  faces_->addWidget(places_);
  faces_->addWidget(rail_);
  layout->addWidget(faces_);
  QObject::connect(places_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (!(item->flags() & Qt::ItemIsSelectable)) return;
    choose(item->data(0, PathRole).toByteArray().toStdString());
  });
  rail_->choose = [this](SidebarSection section, RailButton* button) { openSection(section, button); };
}

void ServerSidebarView::setSections(std::vector<SidebarSectionPlaces> sections, const Bytes& folder) {
  sections_ = std::move(sections);
  folder_ = folder;
  fillPlaces();
  if (railShown()) rail_->setEntries(railEntries(sections_, folder_));
}

bool ServerSidebarView::railShown() const { return rail_shown_.value_or(false); }

void ServerSidebarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  decideFace();
}

// Whether the rail shows is the pane's width alone; the first layout always
// decides.
void ServerSidebarView::decideFace() {
  const bool rail = width() < SIDEBAR_RAIL_BELOW;
  if (rail_shown_ == rail) return;
  rail_shown_ = rail;
  faces_->setCurrentWidget(rail ? static_cast<QWidget*>(rail_) : places_);
  if (rail) rail_->setEntries(railEntries(sections_, folder_));
  else if (popup_) popup_->close();
  railChanged(rail);
}

void ServerSidebarView::fillPlaces() {
  places_->clear();
  const auto chosen = placeOf(sections_, folder_);
  QFont heading = places_->font();
  heading.setWeight(QFont::DemiBold);
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& section = sections_[s];
    auto* top = new QTreeWidgetItem(places_, {qs(sectionTitle(section.section))});
    top->setFlags(Qt::ItemIsEnabled);
    top->setFont(0, heading);
    top->setForeground(0, places_->palette().color(QPalette::PlaceholderText));
    top->setToolTip(0, plainToolTip(sectionHelp(section.section)));
    for (std::size_t p = 0; p < section.places.size(); ++p) {
      const SidebarPlace& place = section.places[p];
      auto* item = new QTreeWidgetItem(top, {qs(place.look.title)});
      item->setIcon(0, placePicture(place.look));
      item->setData(0, PathRole, QByteArray::fromStdString(place.path));
      item->setData(0, Qt::AccessibleTextRole, qs(place.look.voice));
      if (place.look.tip) item->setToolTip(0, plainToolTip(*place.look.tip));
      item->setFlags(place.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
      if (chosen && chosen->first == s && chosen->second == p) item->setSelected(true);
    }
  }
  places_->expandAll();
}

void ServerSidebarView::openSection(SidebarSection section, RailButton* button) {
  if (popup_) popup_->close();
  const auto found = std::find_if(sections_.begin(), sections_.end(),
                                  [&](const SidebarSectionPlaces& s) { return s.section == section; });
  if (found == sections_.end()) return;
  std::optional<int> chosen;
  const auto place = placeOf(sections_, folder_);
  if (place && place->first == std::size_t(found - sections_.begin())) chosen = int(place->second);
  auto* popup = new RailPlacesPopup(sectionTitle(section), found->places, chosen, this);
  QPointer<RailPlacesPopup> shown(popup);
  popup->choose = [this, shown, places = found->places](int row) {
    const Bytes path = places[std::size_t(row)].path;
    if (shown) shown->close();
    choose(path);
  };
  popup_ = popup;
  popup->showBeside(button);
}

}  // namespace tessaly::app
