/*
 * Shows a server's places with one of two faces held in a stack: a tree of sections and places, or
 * a narrow rail of section buttons. Both stand on one controller, which supplies the rows, the
 * selection, the looks and the heights. It acts on the widgets through the hooks of its view
 * member, filled in by the pane's constructor, while presses, clicks and new widths travel back to
 * it. A model reset drops the section headers, so they are built again after each one. A rail
 * button opens a popup whose rows are painted by the tree's own delegate code and whose choice
 * returns to the controller.
 */
#include "windows/server/server_sidebar.h"

#include <functional>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/text_popover.h"

namespace tessaly::app {
namespace {

// Sizes in pixels. PLACE_ICON and STATE_ICON also fix where a place row's text begins and ends, in
// badgeRect and paintLook alike.
constexpr int ICON = 18;
constexpr int PLACE_ICON = 16;
constexpr int STATE_ICON = 14;
constexpr int DOT = 7;
constexpr int HEADER_ICON = 12;
constexpr int HELP_ICON = 13;
// The place badges' insets; the rail's are smaller.
constexpr int PLACE_BADGE_X = 6;
constexpr int PLACE_BADGE_Y = 1;
// In font points, unlike the pixel sizes above.
constexpr qreal RAIL_BADGE_POINTS = 9;

// The system's small font, for details, badges and invitations.
QFont sidebarFont(const QFont& base) {
  QFont font = base;
  // A base of 10 points gives 8.5. The base must be sized in points, as Qt reports -1 for a font
  // set in pixels.
  font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

QFont badgeFont(const QFont& base, qreal pointSize) {
  QFont font = base;
  font.setPointSizeF(pointSize);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The Active group is named outright, so the accent does not fade when the window loses the focus.
QColor accentColour(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

QColor secondaryTextColour(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// A capsule filled with the tint, its text white; emphasized the other way
// round.
void paintBadge(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& tint,
                bool emphasized) {
  // Saved and restored around the drawing, so that the font, pen and antialiasing set here do not
  // leak into what the caller paints next.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  // Half the height rounds both ends fully: a badge 16 high gets a radius of 8.
  const qreal radius = rect.height() / 2.0;
  capsule.addRoundedRect(QRectF(rect), radius, radius);
  painter->fillPath(capsule, emphasized ? QColor(Qt::white) : tint);
  painter->setFont(font);
  painter->setPen(emphasized ? tint : QColor(Qt::white));
  // Four pixels are held back from the width, so a shortened text does not touch the capsule's
  // ends.
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width() - 4);
  painter->drawText(rect, Qt::AlignCenter, shown);
  painter->restore();
}

// The insets count on both sides: a text 20 wide and 14 high with insets 6 and 1 needs 32 by 16.
QSize badgeSize(const QString& text, const QFont& font, int horizontalInset, int verticalInset) {
  const QFontMetrics metrics(font);
  return {metrics.horizontalAdvance(text) + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

// The section's symbol in the accent colour for the current section, else
// in the secondary text's.
QIcon sectionPicture(SidebarSection section, bool current, const QWidget* button) {
  // The colour is baked into the picture, so it has to be made again whenever the section becomes
  // or stops being the current one, as RailButton::showEntry does.
  const QColor colour = current ? accentColour(button->palette()) : secondaryTextColour(button->palette());
  return QIcon(symbol(sectionIcon(section), colour, ICON, button));
}

}  // namespace

// --- Badge ------------------------------------------------------------------------------

BadgeView::BadgeView(qreal pointSize, int horizontalInset, int verticalInset, QWidget* parent)
    : QWidget(parent), tint_(accentColour(palette())), horizontalInset_(horizontalInset), verticalInset_(verticalInset) {
  setObjectName("badge");
  setFont(badgeFont(font(), pointSize));
  // The badge lies over the rail button, and without this it would swallow the clicks and hovering
  // meant for it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BadgeView::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The size hint follows the text, so the layout is told as well as the painting.
  updateGeometry();
  update();
}

void BadgeView::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void BadgeView::setEmphasized(bool emphasized) {
  emphasized_ = emphasized;
  update();
}

QSize BadgeView::sizeHint() const {
  const QSize size = badgeSize(text_, font(), horizontalInset_, verticalInset_);
  // Never narrower than high: one digit is a circle.
  return {std::max(size.width(), size.height()), size.height()};
}

void BadgeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBadge(&painter, rect(), text_, font(), tint_, emphasized_);
}

// --- Place rows -------------------------------------------------------------------------

PlaceRowDelegate::PlaceRowDelegate(LookOf lookOf, HeightOf heightOf, QObject* parent)
    : QStyledItemDelegate(parent), lookOf_(std::move(lookOf)), heightOf_(std::move(heightOf)) {}

QSize PlaceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The height comes from the owner's callback because rows differ: a header, a place with a
  // detail line and a wrapped invitation each need their own.
  return {option.rect.width(), heightOf_(index)};
}

// Works out the capsule's place from the same figures as paintLook, so a change to the margins,
// fonts or columns has to be made in both, or the badge leaves its line.
QRect PlaceRowDelegate::badgeRect(const QStyleOptionViewItem& option, const PlaceLook& look) {
  const QFont base = option.font;
  const QFont small = sidebarFont(base);
  const QFont badge = badgeFont(base, small.pointSizeF());
  const QRect r = option.rect;
  // The taller of title and badge sets the line, so rows with a badge and rows with a title keep
  // the same rhythm.
  const int titleHeight = std::max(QFontMetrics(base).height(), QFontMetrics(badge).height() + 2 * PLACE_BADGE_Y);
  const int block = titleHeight + (look.detail ? QFontMetrics(small).height() : 0);
  const int top = r.top() + (r.height() - block) / 2;
  // Text starts 24 pixels from the row's left edge: a margin of 2, the 16 of the icon and a gap of
  // 6. The column is the same for a place without a symbol.
  const int column = r.left() + 2 + PLACE_ICON + 6;
  // The right margin is 4, and a state picture takes 18 more, its own 14 and a gap of 4.
  const int end = r.right() - 4 - (look.state ? STATE_ICON + 4 : 0);
  const QSize size = badgeSize(qs(look.badge.value_or("")), badge, PLACE_BADGE_X, PLACE_BADGE_Y);
  // At least as wide as high, then cut to the room left, which never counts below zero. A capsule
  // of 30 by 16 with 20 pixels free becomes 20 wide, and paintBadge shortens its text.
  const int width = std::min(std::max(size.width(), size.height()), std::max(0, end - column));
  return {column, top + (titleHeight - size.height()) / 2, width, size.height()};
}

// Paints only the look, over a background already drawn. A badge takes the title's place, so a
// look with both shows the badge alone, with the detail below and the state at the right.
void PlaceRowDelegate::paintLook(QPainter* painter, const QStyleOptionViewItem& option, const PlaceLook& look) {
  const QWidget* widget = option.widget;
  const QPalette& palette = option.palette;
  const bool selected = option.state & QStyle::State_Selected;
  const bool active = option.state & QStyle::State_Active;
  const QFont base = option.font;
  const QFont small = sidebarFont(base);
  const QRect r = option.rect;
  const QFontMetrics titleMetrics(base);
  const QFontMetrics detailMetrics(small);
  const QFont badge = badgeFont(base, small.pointSizeF());
  const int titleHeight = std::max(titleMetrics.height(), QFontMetrics(badge).height() + 2 * PLACE_BADGE_Y);
  const int block = titleHeight + (look.detail ? detailMetrics.height() : 0);
  // Title and detail are centred as one block: 30 pixels of text in a row of 40 start 5 below its
  // top.
  const int top = r.top() + (r.height() - block) / 2;
  const int column = r.left() + 2 + PLACE_ICON + 6;
  const int end = r.right() - 4 - (look.state ? STATE_ICON + 4 : 0);
  const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : secondaryTextColour(palette);

  painter->save();
  if (look.symbol) {
    // On a selected row the symbol takes the text's colour, as the accent would vanish against the
    // highlight, which is the same palette colour.
    const QPixmap icon = symbol(qs(*look.symbol), selected ? text : accentColour(palette), PLACE_ICON, widget);
    painter->drawPixmap(r.left() + 2, top + (titleHeight - PLACE_ICON) / 2, icon);
  }
  if (look.badge) {
    // On the selected row of the active window the capsule turns white.
    paintBadge(painter, badgeRect(option, look), qs(*look.badge), badge, accentColour(palette), selected && active);
  } else {
    painter->setFont(base);
    painter->setPen(look.dimmed ? secondary : text);
    // Shortened in the middle, which keeps both the start and the end of a name readable. The room
    // is held at zero when the pane is narrower than the margins.
    const QString title = titleMetrics.elidedText(qs(look.title), Qt::ElideMiddle, std::max(0, end - column));
    painter->drawText(QRect(column, top, std::max(0, end - column), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
  }
  if (look.detail) {
    painter->setFont(small);
    painter->setPen(secondary);
    const QString detail = detailMetrics.elidedText(qs(*look.detail), Qt::ElideMiddle, std::max(0, end - column));
    painter->drawText(QRect(column, top + titleHeight, std::max(0, end - column), detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, detail);
  }
  if (look.state) {
    // A warning stays orange on a selected row too; any other state follows the secondary text.
    const QColor tint = look.warning ? orangeColour() : secondary;
    const QPixmap state = tintedPicture(qs(*look.state), tint, STATE_ICON, widget);
    // Centred on the whole row, not on the title's line, so it sits beside both lines of a place
    // with a detail.
    painter->drawPixmap(r.right() - 4 - STATE_ICON, r.top() + (r.height() - STATE_ICON) / 2, state);
  }
  painter->restore();
}

void PlaceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  // This fills in the model's text and icon, which are emptied below so that the style draws just
  // the background and selection; left in, they would show under the look.
  initStyleOption(&background, index);
  const std::optional<PlaceLook> look = lookOf_(index);
  background.text.clear();
  background.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
  // A row without a look keeps its plain background.
  if (look) paintLook(painter, option, *look);
}

bool PlaceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const std::optional<PlaceLook> look = lookOf_(index);
  // A row without a tip hides the one still showing from its neighbour.
  if (look && look->tip) QToolTip::showText(event->globalPos(), plainToolTip(*look->tip), view, option.rect);
  else QToolTip::hideText();
  // Handled either way, so the base class does not put up a tip of its own from the model.
  return true;
}

namespace {

// The sidebar's rows: places from their looks, invitation rows as their
// wrapping text, headers left to their widgets.
class SidebarDelegate : public PlaceRowDelegate {
 public:
  SidebarDelegate(ServerSidebarController& controller, LookOf lookOf, HeightOf heightOf, QObject* parent)
      : PlaceRowDelegate(std::move(lookOf), std::move(heightOf), parent), controller_(controller) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SidebarItem* item = controller_.model().itemAt(index);
    // Nothing is painted for a section, not even a background: its SectionHeader widget lies over
    // the row.
    if (!item || item->is<SidebarItem::Section>()) return;
    if (auto none = std::get_if<SidebarItem::None>(&item->kind)) {
      painter->save();
      // ServerSidebarView::inviteTextHeight measures with this same small font and word wrapping;
      // change one without the other and the text no longer fits its row.
      painter->setFont(sidebarFont(option.font));
      painter->setPen(secondaryTextColour(option.palette));
      const QRect room = option.rect.adjusted(INVITE_LEADING, 0, -INVITE_TRAILING, 0);
      painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, qs(sectionInviteText(none->section)));
      painter->restore();
      return;
    }
    PlaceRowDelegate::paint(painter, option, index);
  }

 private:
  ServerSidebarController& controller_;
};

}  // namespace

// --- Outline and headers ----------------------------------------------------------------

SidebarOutline::SidebarOutline(QWidget* parent) : QTreeView(parent) {
  setObjectName("sidebarPlaces");
  setHeaderHidden(true);
  setRootIsDecorated(false);
  // inviteTextHeight reads this indentation back when it works out the width left for an
  // invitation.
  setIndentation(8);
  setFrameShape(QFrame::NoFrame);
  // Uniform heights would give each row the height of the first.
  setUniformRowHeights(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  // Lets the pane's own background show through behind the rows.
  viewport()->setAutoFillBackground(false);
  setAccessibleName(qs(texts::serverSidebar()));
}

void SidebarOutline::mousePressEvent(QMouseEvent* event) {
  // The hook runs before the base class, so the controller hears of the press before any selection
  // it causes.
  mouseWentDown();
  // True just while the base class handles a left press. The controller reads it through
  // view.leftMouseDown, and can so tell a selection made by the mouse from one made by keys or
  // code.
  leftDown_ = event->button() == Qt::LeftButton;
  QTreeView::mousePressEvent(event);
  leftDown_ = false;
}

// A header or an invitation row, which cannot be selected, leaves the
// selection where it is.
QItemSelectionModel::SelectionFlags SidebarOutline::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  // Qt would otherwise clear the selection on a press there, and the place shown as chosen would
  // be lost.
  if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
  return QTreeView::selectionCommand(index, event);
}

void SidebarOutline::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so that the layout work behind the hook finds the tree already
  // resized.
  QTreeView::resizeEvent(event);
  resized();
}

void SidebarOutline::focusInEvent(QFocusEvent* event) {
  // The keys start from the place selected.
  QItemSelectionModel* selection = selectionModel();
  // Done before the base class, which picks a current row by itself when there is none. NoUpdate
  // moves the keys' starting point and leaves the selection alone.
  if (selection && !selection->currentIndex().isValid() && !selection->selectedRows().isEmpty()) {
    selection->setCurrentIndex(selection->selectedRows().front(), QItemSelectionModel::NoUpdate);
  }
  QTreeView::focusInEvent(event);
}

void SidebarOutline::focusOutEvent(QFocusEvent* event) {
  QTreeView::focusOutEvent(event);
  // A menu opened over it gives the keys back to the same row.
  if (event->reason() == Qt::PopupFocusReason || !selectionModel()) return;
  // Only the current row is cleared; the selection stays, and focusInEvent starts from it the next
  // time.
  selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

SectionHeader::SectionHeader(SidebarSection section, QWidget* parent) : QWidget(parent) {
  setObjectName("sectionHeader");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 4, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(this);
  icon->setObjectName("sectionIcon");
  icon->setPixmap(tintedPicture(sectionIcon(section), secondaryTextColour(palette()), HEADER_ICON, this));
  auto* title = plainLabel(sectionTitle(section), this);
  title->setObjectName("sectionTitle");
  QFont font = sidebarFont(title->font());
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  makeSecondary(title);
  // The title takes no more than its text needs, which keeps the help button right beside it, and
  // the zero minimum below lets it shrink in a narrow pane.
  title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  title->setMinimumWidth(0);
  help_ = new QToolButton(this);
  help_->setObjectName("sectionHelp");
  help_->setAutoRaise(true);
  help_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  QColor tertiary = secondaryTextColour(palette());
  // Fainter than the title, at 60 percent of the secondary colour's opacity.
  tertiary.setAlphaF(tertiary.alphaF() * 0.6);
  help_->setIcon(QIcon(tintedPicture("info.circle", tertiary, HELP_ICON, this)));
  help_->setIconSize(QSize(HELP_ICON, HELP_ICON));
  help_->setStyleSheet("QToolButton { border: none; padding: 0; }");
  setPlainToolTip(help_, texts::serverSidebarExplain());
  help_->setAccessibleName(qs(texts::serverSidebarExplain()));
  help_->setCursor(Qt::ArrowCursor);
  // The hook is looked up at the click, not now: installHeaders sets it after the header is made.
  QObject::connect(help_, &QToolButton::clicked, this, [this] { explain(help_); });
  row->addWidget(icon);
  row->addWidget(title);
  row->addWidget(help_);
  row->addStretch(1);
}

// --- Rail -------------------------------------------------------------------------------

RailButton::RailButton(SidebarSection section, QWidget* parent) : QToolButton(parent), section_(section) {
  setObjectName("railButton");
  setFixedSize(SidebarRailView::BUTTON, SidebarRailView::BUTTON);
  setAutoRaise(true);
  setIcon(sectionPicture(section, false, this));
  setIconSize(QSize(ICON, ICON));
  setText(qs(sectionTitle(section)));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  badge_ = new BadgeView(RAIL_BADGE_POINTS, 4, 0, this);
  badge_->setObjectName("railBadge");
  // Badge and dot stay hidden until showEntry has a count or a warning for them.
  badge_->hide();
  dot_ = new QWidget(this);
  dot_->setObjectName("railDot");
  dot_->setFixedSize(DOT, DOT);
  // The division is a whole one: a dot of 7 gets a corner radius of 3.
  dot_->setStyleSheet(QString("background: %1; border-radius: %2px;").arg(orangeColour().name()).arg(DOT / 2));
  dot_->hide();
}

void RailButton::showEntry(const RailEntry& entry) {
  setPlainToolTip(this, entry.tip);
  // railBadge decides both the text and whether it shows at all, while the spoken label below is
  // made from the count itself.
  const RailBadge shown = railBadge(entry.count);
  badge_->setText(qs(shown.text));
  badge_->setVisible(shown.shown);
  badge_->setTint(entry.current ? accentColour(palette()) : QColor(0x8e, 0x8e, 0x93));
  setAccessibleName(qs(railSpokenLabel(entry.section, entry.count)));
  dot_->setVisible(entry.warning);
  setIcon(sectionPicture(section_, entry.current, this));
  // Comes after the text is set, because the badge's size and so its corner position depend on it.
  place();
}

void RailButton::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  place();
}

// The dot in the upper right corner; the badge on the lower right one,
// inside the button, which clips what passes its edges.
void RailButton::place() {
  // Two pixels in from the top and right edges: with a dot of 7, it starts 9 pixels before the
  // button's right edge.
  dot_->move(width() - 2 - DOT, 2);
  const QSize size = badge_->sizeHint();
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

// Buttons are kept while the sections stay the same and just take their new looks, so a mere
// change of count does not replace the button under the mouse.
void SidebarRailView::setEntries(const std::vector<RailEntry>& entries) {
  std::vector<SidebarSection> sections;
  for (RailButton* button : buttons_) sections.push_back(button->section());
  if (railNeedsNewButtons(sections, entries)) {
    // A deleted widget leaves its layout and its parent by itself, so clearing the list of
    // pointers is all that remains.
    for (RailButton* button : buttons_) delete button;
    buttons_.clear();
    for (const RailEntry& entry : entries) {
      auto* button = new RailButton(entry.section, this);
      QObject::connect(button, &QToolButton::clicked, this, [this, button] { choose(button->section(), button); });
      stack_->addWidget(button, 0, Qt::AlignHCenter);
      buttons_.push_back(button);
    }
  }
  // Pairs buttons and entries by position. It relies on railNeedsNewButtons asking for new ones
  // whenever the number or order of sections differs.
  for (std::size_t i = 0; i < entries.size(); ++i) buttons_[i]->showEntry(entries[i]);
}

// Keeps its own places for as long as it is open. Row n of the list stands for places_[n] in the
// painting, the heights and the choice, so neither may be reordered alone.
RailPlacesPopup::RailPlacesPopup(const std::string& title, std::vector<SidebarPlace> places,
                                 std::optional<int> chosen, QWidget* parent)
    : QFrame(parent, Qt::Popup), places_(std::move(places)), chosen_(chosen) {
  setObjectName("railPlaces");
  // Closing destroys the popup, so whoever keeps a pointer to it needs one that notices, such as a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 10, 10);
  layout->setSpacing(4);
  QLabel* heading = secondaryLabel(title, this);
  heading->setObjectName("railPlacesTitle");
  QFont font = sidebarFont(heading->font());
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  layout->addWidget(heading);
  list_ = new QListWidget(this);
  list_->setObjectName("railPlacesList");
  list_->setAccessibleName(qs(title));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  // The rows are drawn as the sidebar draws its places.
  list_->setItemDelegate(new PlaceRowDelegate(
      [this](const QModelIndex& index) -> std::optional<PlaceLook> {
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (index.row() < 0 || std::size_t(index.row()) >= places_.size()) return std::nullopt;
        return places_[std::size_t(index.row())].look;
      },
      [this](const QModelIndex& index) {
        if (index.row() < 0 || std::size_t(index.row()) >= places_.size()) return 0;
        return places_[std::size_t(index.row())].height;
      },
      list_));
  for (const SidebarPlace& place : places_) {
    auto* item = new QListWidgetItem(qs(place.look.title), list_);
    // The delegate paints the look, which a screen reader cannot see, so its spoken text is stored
    // on the item.
    item->setData(Qt::AccessibleTextRole, qs(place.look.voice));
    // A place that cannot be chosen cannot be selected either.
    item->setFlags(place.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
  }
  layout->addWidget(list_, 1);
  QObject::connect(list_, &QListWidget::itemClicked, this,
                   [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
  // The list has the focus, so Return is caught on its way there by eventFilter.
  list_->installEventFilter(this);
  // Adds up the list's full height: both frame edges, 2 spare pixels and every row with its
  // spacing. Three rows of 28 without frame or spacing come to 86; railPopupHeight then settles
  // the popup's height.
  int rows = 2 * list_->frameWidth() + 2;
  for (const SidebarPlace& place : places_) rows += place.height + 2 * list_->spacing();
  const int height = railPopupHeight(heading->sizeHint().height() + 2 * frameWidth(), rows);
  setFixedSize(RAIL_POPUP_WIDTH, height);
}

void RailPlacesPopup::showBeside(QWidget* button) {
  // The popup's upper left corner goes to the button's upper right one, in screen coordinates
  // because a popup is a window of its own.
  QPoint at = button->mapToGlobal(QPoint(button->width(), 0));
  if (QScreen* screen = button->screen()) {
    const QRect room = screen->availableGeometry();
    // Moved up if it would pass the bottom of the screen: with the bottom at 1000 and a height of
    // 300, a button at 900 opens it at 700.
    at.setY(std::min(at.y(), room.bottom() - height()));
  }
  move(at);
  show();
  // Chosen after show(), when the list has its final size and can scroll to the row. A row past
  // the end is ignored.
  if (chosen_ && *chosen_ < list_->count()) {
    list_->setCurrentRow(*chosen_);
    list_->scrollToItem(list_->item(*chosen_));
  }
  list_->setFocus();
}

// Takes Return when the popup itself has the focus; eventFilter covers the list.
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
      // Stops the key here, so the list does not act on it as well.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void RailPlacesPopup::chooseRow(int row) {
  // The row may be -1 when the list has no current one, so it is checked together with the place
  // before the hook is called.
  if (railPlaceChoosable(places_, row)) choose(row);
}

// --- The pane ---------------------------------------------------------------------------

ServerSidebarView::ServerSidebarView(QWidget* parent) : QWidget(parent) {
  setObjectName("serverSidebar");
  setMinimumWidth(SIDEBAR_RAIL_WIDTH);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  faces_ = new QStackedWidget(this);
  outline_ = new SidebarOutline(faces_);
  // The model goes in before the selection: setModel gives the view a fresh selection model, which
  // would replace the controller's.
  outline_->setModel(&controller_.model());
  outline_->setSelectionModel(&controller_.selection());
  outline_->setItemDelegate(new SidebarDelegate(
      controller_,
      [this](const QModelIndex& index) -> std::optional<PlaceLook> {
        const SidebarItem* item = controller_.model().itemAt(index);
        // Headers and invitations have no look; SidebarDelegate deals with them before it asks for
        // one.
        if (!item || !isPlace(item->kind)) return std::nullopt;
        return controller_.placeLook(*item);
      },
      [this](const QModelIndex& index) {
        // The controller knows the kinds of rows but no fonts, so it is handed the plain row
        // height and a way to measure a wrapped invitation at the present width.
        return controller_.rowHeight(controller_.model().itemAt(index), rowHeight(),
                                     [this](const std::string& text) { return inviteTextHeight(text); });
      },
      outline_));
  rail_ = new SidebarRailView(faces_);
  faces_->addWidget(outline_);
  faces_->addWidget(rail_);
  layout->addWidget(faces_);

  auto& view = controller_.view;
  // A top row always counts as shown; a row below it does when its direct parent is expanded.
  view.rowShown = [this](const QModelIndex& index) {
    const QModelIndex above = index.parent();
    return !above.isValid() || outline_->isExpanded(above);
  };
  // Each row that holds rows opens; a row without any is no branch, and a
  // screen reader hears it as neither open nor closed.
  view.expandAll = [this] {
    QAbstractItemModel* rows = outline_->model();
    // Held in a std::function so that the lambda can call itself for the rows below.
    const std::function<void(const QModelIndex&)> open = [&](const QModelIndex& parent) {
      for (int row = 0; row < rows->rowCount(parent); ++row) {
        const QModelIndex index = rows->index(row, 0, parent);
        if (!rows->hasChildren(index)) continue;
        outline_->expand(index);
        open(index);
      }
    };
    open(QModelIndex());
  };
  view.showFace = [this](bool rail) {
    // The cast gives both branches one pointer type, as the two faces share no type the compiler
    // would pick.
    faces_->setCurrentWidget(rail ? static_cast<QWidget*>(rail_) : outline_);
    // The places popup belongs to a rail button, so it closes when the tree comes back.
    if (!rail && popup_) popup_->close();
  };
  view.setRailEntries = [this](const std::vector<RailEntry>& entries) { rail_->setEntries(entries); };
  view.showInvitation = [this](const SidebarItem& item, SidebarInvite offer) { showInvitation(item, std::move(offer)); };
  view.leftMouseDown = [this] { return outline_->leftButtonGoingDown(); };
  view.hasKeyboard = [this] { return outline_->hasFocus(); };
  outline_->mouseWentDown = [this] { controller_.mouseWentDown(); };
  // The tree reports its own resizing too, since a scroll bar that appears narrows its viewport
  // while the pane keeps its width.
  outline_->resized = [this] { laidOut(); };
  QObject::connect(outline_, &QTreeView::clicked, this,
                   [this](const QModelIndex& index) { controller_.clicked(controller_.model().itemAt(index)); });
  // Connected after setModel above, so the tree's own reset, which drops the old header widgets,
  // runs before the new ones are put in.
  QObject::connect(&controller_.model(), &QAbstractItemModel::modelReset, this, [this] { installHeaders(); });
  rail_->choose = [this](SidebarSection section, RailButton* button) { openSection(section, button); };
}

// Needed because members are destroyed before the child widgets, which go later in QWidget's
// destructor.
ServerSidebarView::~ServerSidebarView() {
  // The outline lets go of the controller's models before they go.
  outline_->setModel(nullptr);
}

// Until the controller has settled on a face, the answer is the tree.
bool ServerSidebarView::railShown() const { return controller_.railShown().value_or(false); }

// Follows the font with a floor of 24: a font 20 high gives 28, one 14 high gives 24.
int ServerSidebarView::rowHeight() const { return std::max(24, outline_->fontMetrics().height() + 8); }

double ServerSidebarView::inviteTextHeight(const std::string& text) const {
  const int width = inviteTextWidth(outline_->viewport()->width(), 1, outline_->indentation());
  const QFontMetricsF metrics(sidebarFont(outline_->font()));
  // The great height leaves only the width to limit the text, so the result is the height all its
  // wrapped lines need.
  return metrics.boundingRect(QRectF(0, 0, width, 100000), Qt::TextWordWrap, qs(text)).height();
}

// Null for a section not listed or whose header is not installed yet. The cast holds because
// installHeaders puts nothing but SectionHeader widgets on these rows.
SectionHeader* ServerSidebarView::header(SidebarSection section) const {
  const auto& sections = controller_.model().sections();
  for (std::size_t row = 0; row < sections.size(); ++row) {
    auto* kind = std::get_if<SidebarItem::Section>(&sections[row]->kind);
    if (kind && kind->section == section) {
      return static_cast<SectionHeader*>(outline_->indexWidget(controller_.model().index(int(row), 0)));
    }
  }
  return nullptr;
}

void ServerSidebarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  laidOut();
}

// Passes both widths, as the pane's includes a scroll bar that the viewport's leaves out.
void ServerSidebarView::laidOut() { controller_.laidOut(width(), outline_->viewport()->width()); }

// The headers' widgets go with the rows of a reset; the new rows get new
// ones.
void ServerSidebarView::installHeaders() {
  const auto& sections = controller_.model().sections();
  for (std::size_t row = 0; row < sections.size(); ++row) {
    auto* kind = std::get_if<SidebarItem::Section>(&sections[row]->kind);
    if (!kind) continue;
    auto* header = new SectionHeader(kind->section, outline_);
    // Copied out for the closure: kind points into a row that the next reset may destroy.
    const SidebarSection section = kind->section;
    header->explain = [this, section](QToolButton* button) {
      // One explanation at a time, whichever header it came from.
      if (explanation_) explanation_->close();
      explanation_ = showTextPopover(sectionHelp(section), std::nullopt, std::nullopt, button->rect(), {}, button,
                                     Qt::RightEdge);
    };
    // The tree takes ownership of the header here and deletes it with its row.
    outline_->setIndexWidget(controller_.model().index(int(row), 0), header);
  }
}

void ServerSidebarView::showInvitation(const SidebarItem& item, SidebarInvite offer) {
  auto* none = std::get_if<SidebarItem::None>(&item.kind);
  if (!none) return;
  if (invitation_) invitation_->close();
  // visualRect answers in the viewport's coordinates, which is why the popover below is anchored
  // to the viewport and not to the tree.
  const QRect row = outline_->visualRect(controller_.model().indexOf(&item));
  invitation_ = showTextPopover(sectionHelp(none->section), offer.note, offer.button, row, std::move(offer.action),
                                outline_->viewport(), Qt::RightEdge);
}

void ServerSidebarView::openSection(SidebarSection section, RailButton* button) {
  if (popup_) popup_->close();
  std::optional<int> chosen;
  // Also fills in chosen, the row to preselect, which stays empty if none of the places is the
  // current one.
  std::vector<SidebarPlace> places = controller_.railPlaces(section, rowHeight(), &chosen);
  // A section without places opens nothing, though a popup already open has been closed by then.
  if (places.empty()) return;
  auto* popup = new RailPlacesPopup(sectionTitle(section), std::move(places), chosen, this);
  // The closure is stored in the popup itself, so it watches it weakly.
  QPointer<RailPlacesPopup> shown(popup);
  popup->choose = [this, shown, section](int row) {
    // Closed before the controller acts on the choice. Qt deletes a closed widget later, from the
    // event loop, so the closure still runs to its end.
    if (shown) shown->close();
    controller_.chooseRailPlace(section, row);
  };
  popup_ = popup;
  popup->showBeside(button);
}

}  // namespace tessaly::app
