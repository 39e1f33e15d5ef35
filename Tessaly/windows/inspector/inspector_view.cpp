/*
 * Draws one column from the model's selection and sends clicks to `model_.actions`. A change in an
 * observed value reaches `changed`, which gathers a burst into one `redraw`; that picks the
 * section closures, and `inPlace` runs them on fresh regions and carries what they say into the
 * parts shown where the shapes agree. Otherwise a new column replaces the old one. The label
 * fields stand between the two regions and are handled apart, by `fillLabels`, so that typing
 * survives an update. Since a shown button keeps its first closure, one that captures what it acts
 * on must carry ACTS_ON.
 */
#include "windows/inspector/inspector_view.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <typeinfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "models/bridge/texts.h"
#include "models/common/cases.h"
#include "models/folders/server_format.h"
#include "models/inspector/inspector_sections.h"
#include "models/server/domain_sheet.h"
#include "shell/desktop_motion.h"
#include "windows/common/elided_label.h"
#include "windows/common/item_icons.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/inspector/inspector_parts.h"
#include "windows/inspector/place_label_field.h"
#include "windows/inspector/rights_grid.h"

namespace tessaly::app {
namespace {

using M = InspectorModel;

constexpr int PADDING = 14;
constexpr int SPACING = 12;
constexpr int ICON_SIDE = 48;
constexpr int FADE_MS = 150;

// No margins: the room between parts comes from the spacing alone, so nested columns stay aligned.
// The widget owns the layout returned.
QVBoxLayout* columnLayout(QWidget* widget, int spacing) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A block of the pane: a caption or heading over its rows, 4 apart.
QVBoxLayout* block(QVBoxLayout* out, QWidget* parent) {
  auto* widget = new QWidget(parent);
  out->addWidget(widget);
  return columnLayout(widget, 4);
}

// A symbol and a text in the headline font: the title of a place.
QWidget* titleOf(const QString& symbolName, const std::string& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* picture = new QLabel(row);
  picture->setPixmap(symbol(symbolName, row->palette().color(QPalette::WindowText), 18, row));
  auto* title = new WrappingText(text, 0, row);
  title->setAccessibleName(qs(text));
  title->setObjectName("inspectorTitle");
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addWidget(title, 1);
  return row;
}

QWidget* caption(const QString& symbolName, const std::string& text, QWidget* parent) {
  auto* label = new SymbolLabel(symbolName, text, std::nullopt, parent);
  label->setObjectName("caption");
  return label;
}

QLabel* callout(QLabel* label) {
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.92);
  label->setFont(font);
  return label;
}

QLabel* monospaced(QLabel* label) {
  QFont font = label->font();
  font.setFamily("monospace");
  font.setStyleHint(QFont::Monospace);
  label->setFont(font);
  return label;
}

QProgressBar* busy(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A range from 0 to 0 makes the bar move without showing an amount, as the length of the work is
  // not known.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(40, 8);
  return bar;
}

SymbolLabel* warning(const std::string& text, QWidget* parent) {
  return new SymbolLabel(SYMBOL_WARNING, text, orangeColour(), parent);
}

// The pane's column: as wide as the pane, whatever its texts would want.
class PaneColumn : public QWidget {
 public:
  // The scroll area resizes the column but not below this hint. A width taken from a long text
  // would push the column past the viewport, where no horizontal scroll bar could bring it back.
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
};

// What an action of the pane acts on, when it holds it rather than asking
// the model at the click: a part that acts on another thing is another part.
constexpr const char* ACTS_ON = "actsOn";

// --- Updates in place -------------------------------------------------------------------
//
// A part drawn again for another item or another state is made afresh,
// never shown, and when it has the shape of the part shown (the same
// widgets, named alike, acting on the same things) what it says is carried
// over into the part shown and the fresh one goes unseen. A screen reader
// then hears the names that changed, not a pane of objects dropped and made
// again at each move.

// While parts are made that will never show, a screen reader hears
// nothing of them: Qt tells of each text a widget is given, shown or not,
// and the reader would then ask after objects gone at once.
class Unheard {
 public:
  // Does nothing when no assistive tool is listening or when another one is already active;
  // `active_` then does not point here, and the destructor leaves the handler alone. The roots are
  // held as bare pointers and must outlive this object.
  explicit Unheard(std::vector<const QWidget*> roots) : roots_(std::move(roots)) {
    if (!QAccessible::isActive() || active_) return;
    active_ = this;
    before_ = QAccessible::installUpdateHandler(&Unheard::pass);
  }
  ~Unheard() {
    if (active_ != this) return;
    QAccessible::installUpdateHandler(before_);
    active_ = nullptr;
  }
  Unheard(const Unheard&) = delete;
  Unheard& operator=(const Unheard&) = delete;

 private:
  static void pass(QAccessibleEvent* event) {
    const Unheard* self = active_;
    if (!self) return;
    if (const auto* widget = qobject_cast<const QWidget*>(event->object())) {
      for (const QWidget* root : self->roots_) {
        if (widget == root || root->isAncestorOf(widget)) return;
      }
    }
    // Anything else goes on as it would have gone.
    QAccessible::installUpdateHandler(self->before_);
    // updateAccessibility calls the handler installed at the moment. With `pass` still in place it
    // would call itself without end, so the former handler stands in for this one event.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&Unheard::pass);
  }

  // The handler is a plain function with no room for a context, so it finds its object here; hence
  // one at a time.
  static inline Unheard* active_ = nullptr;
  std::vector<const QWidget*> roots_;
  QAccessible::UpdateHandler before_ = nullptr;
};

// The parts the carrying goes into: what a scroll area, a field, a button or
// a bar holds inside is its own.
bool whole(const QWidget* widget) {
  // Their inner widgets, such as a viewport or a scroll bar, are made by Qt and must neither be
  // counted as shape nor be written to. WrappingText falls here as well, being a QTextEdit.
  return qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
         qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QLineEdit*>(widget);
}

QList<QWidget*> parts(const QWidget* widget) {
  if (whole(widget)) return {};
  // Children stand in the order they were added to their parent, which is the order sameShape and
  // carryOver pair them in.
  return widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

bool hiddenOnPurpose(const QWidget* widget) {
  // isVisible would not do: the fresh parts are not shown, so it is false for them whatever was
  // asked. The pair of flags tells a part that was hidden by a call from one that has merely not
  // been shown yet.
  return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

bool sameShape(const QWidget* shown, const QWidget* fresh) {
  // typeid tells the exact class, which the static casts in carryOver count on. WrappingText
  // declares no Q_OBJECT, so Qt's class name would not tell it from a plain QTextEdit. A part
  // without ACTS_ON gives an invalid value, and two of those are equal.
  if (typeid(*shown) != typeid(*fresh) || shown->objectName() != fresh->objectName() ||
      shown->property(ACTS_ON) != fresh->property(ACTS_ON)) {
    return false;
  }
  const QList<QWidget*> was = parts(shown);
  const QList<QWidget*> now = parts(fresh);
  if (was.size() != now.size()) return false;
  for (qsizetype i = 0; i < was.size(); ++i) {
    // Pairs go by position: a label then a button does not match a button then a label, though
    // both have two parts.
    if (!sameShape(was[i], now[i])) return false;
  }
  return true;
}

bool samePicture(const QPixmap& a, const QPixmap& b) {
  // Equal keys mean the same pixels, at no cost. A symbol drawn again has a new key, so the pixels
  // decide, after the cheaper test of the size.
  if (a.cacheKey() == b.cacheKey()) return true;
  return a.size() == b.size() && a.toImage() == b.toImage();
}

// What `fresh` says, given to `shown`, which has its shape; only what
// differs is set.
void carryOver(QWidget* shown, const QWidget* fresh) {
  // To be called after sameShape has agreed: the casts and the paired indexes below are not tested
  // again.
  const bool off = fresh->testAttribute(Qt::WA_Disabled);
  if (shown->testAttribute(Qt::WA_Disabled) != off) shown->setEnabled(!off);
  if (shown->toolTip() != fresh->toolTip()) shown->setToolTip(fresh->toolTip());
  if (shown->accessibleName() != fresh->accessibleName()) shown->setAccessibleName(fresh->accessibleName());
  if (shown->accessibleDescription() != fresh->accessibleDescription()) {
    shown->setAccessibleDescription(fresh->accessibleDescription());
  }
  if (shown->styleSheet() != fresh->styleSheet()) shown->setStyleSheet(fresh->styleSheet());
  if (hiddenOnPurpose(shown) != hiddenOnPurpose(fresh)) shown->setVisible(!hiddenOnPurpose(fresh));
  if (auto* text = dynamic_cast<WrappingText*>(shown)) {
    // The whole text is handed over, not the one shown: `fresh` was not laid out in the pane, and
    // `shown` makes its own cut for its own width.
    text->setWholeText(static_cast<const WrappingText*>(fresh)->wholeText());
  } else if (auto* elided = dynamic_cast<ElidedLabel*>(shown)) {
    elided->setWholeText(static_cast<const ElidedLabel*>(fresh)->wholeText());
  } else if (auto* label = qobject_cast<QLabel*>(shown)) {
    const auto* source = static_cast<const QLabel*>(fresh);
    const QPixmap picture = source->pixmap();
    if (!picture.isNull()) {
      if (!samePicture(label->pixmap(), picture)) label->setPixmap(picture);
    } else if (label->text() != source->text()) {
      label->setText(source->text());
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(shown)) {
    const auto* source = static_cast<const QAbstractButton*>(fresh);
    if (button->text() != source->text()) button->setText(source->text());
    const QSize side = source->iconSize();
    // Icons are made anew with the parts, so they are compared as drawn at the button's size.
    if (button->icon().pixmap(side).toImage() != source->icon().pixmap(side).toImage()) button->setIcon(source->icon());
    if (auto* box = qobject_cast<QCheckBox*>(shown)) {
      // The check state has three values; carrying it rather than isChecked keeps a half-checked
      // box as it is.
      const Qt::CheckState state = static_cast<const QCheckBox*>(fresh)->checkState();
      if (box->checkState() != state) box->setCheckState(state);
    }
  }
  const QList<QWidget*> was = parts(shown);
  const QList<QWidget*> now = parts(fresh);
  for (qsizetype i = 0; i < was.size(); ++i) carryOver(was[i], now[i]);
}

// The prefix keeps the two kinds apart among the label fields: a bookmark of "/a" is "bookmark:/a"
// and a sync point with id "7" is "sync:7".
std::string bookmarkKey(const ServerBookmark& bookmark) { return "bookmark:" + bookmark.path; }
std::string syncKey(const SyncPointSummary& point) { return "sync:" + point.id; }

}  // namespace

// Gives the stored function itself, not its answer, so a caller can put another in its place;
// fadeIn asks it at the time of each fade.
std::function<bool()>& InspectorView::motionAllowed() {
  static std::function<bool()> allowed = desktopAnimationsEnabled;
  return allowed;
}

int InspectorView::leastWidth() {
  // An empty grid is made just to be measured. With a grid 200 wide and a scroll bar of 14, the
  // pane needs 200 + 28 + 14 = 242; narrower, the grid would be cut, since the pane does not
  // scroll sideways.
  const RightsGrid grid({}, {});
  const int bar = grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return grid.minimumSizeHint().width() + 2 * PADDING + bar;
}

InspectorView::InspectorView(InspectorModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
  setObjectName("inspector");
  setAccessibleName(qs(texts::serverInspector()));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  for (Observers* observers : {&model_.selection.observers(), &model_.size.observers(),
                               &model_.domainChecking.observers(), &model_.connected.observers(),
                               &model_.rights.observers(), &model_.rightsField.observers()}) {
    // The token is kept with its observers for the destructor. The closures capture `this`, and
    // the model is held by reference, so the model must outlive the view.
    tokens_.emplace_back(observers, observers->observe([this] { changed(); }));
  }
  // Drawn at once rather than through `changed`: with no column yet the test for visibility is
  // passed over, so the pane has content before it is first shown.
  redraw();
}

InspectorView::~InspectorView() {
  for (auto& [observers, token] : tokens_) observers->forget(token);
}

void InspectorView::takeFocus() {
  // Shown first, since focus does not go to a hidden widget; showing also draws a stale pane,
  // through showEvent.
  show();
  setFocus(Qt::ShortcutFocusReason);
}

PlaceLabelField* InspectorView::labelField(const std::string& key) const {
  auto found = labelFields_.find(key);
  // Null when no field has this key. The pointer lasts until fillLabels or redraw makes the fields
  // again.
  return found == labelFields_.end() ? nullptr : found->second;
}

void InspectorView::changed() {
  if (due_) return;
  // What one update of the window writes (selection, rights, field) is
  // drawn once.
  due_ = true;
  // The view is the timer's context, so a view destroyed before the timer fires is not redrawn.
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing: a change that comes during the redraw then books another one instead
    // of being lost.
    due_ = false;
    redraw();
  });
}

void InspectorView::redraw() {
  // A pane out of sight is drawn when it shows again.
  if (column_ && !isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  const M::Selection& selection = model_.selection.get();
  const M::Subject subject = M::subjectOf(selection);
  Section top;
  Section below;
  sectionsOf(selection, top, below);
  // Another subject is another content, faded in; it takes the parts shown
  // where they have its shape, as the same subject does.
  if (column_ && inPlace(top, below)) {
    fillLabels(selection);
    if (shown_ != subject) {
      shown_ = subject;
      fadeIn(column_);
    }
    return;
  }
  shown_ = subject;
  // These fields belong to the old column, which setWidget deletes. Emptying the map also makes
  // fillLabels build them anew; with no place to label, it finds nothing held and nothing wanted,
  // and just hides the region.
  labelFields_.clear();
  auto* column = new PaneColumn;
  column->setObjectName("inspectorColumn");
  auto* layout = new QVBoxLayout(column);
  // Without this the layout could give the column a minimum size from its texts and undo the zero
  // width of PaneColumn.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
  layout->setSpacing(SPACING);
  top_ = new QWidget(column);
  labels_ = new QWidget(column);
  below_ = new QWidget(column);
  // The labels lie between the two regions, in one of their own, so that inPlace can compare and
  // rewrite its neighbours while a field is being typed in.
  for (QWidget* region : {top_, labels_, below_}) {
    columnLayout(region, SPACING);
    layout->addWidget(region);
  }
  layout->addStretch(1);
  column_ = column;
  fill(top_, top);
  fillLabels(selection);
  fill(below_, below);
  // The old column goes with the scroll area's taking of the new one.
  setWidget(column);
  fadeIn(column);
}

void InspectorView::fadeIn(QWidget* column) {
  // The first call fetches the function, the second asks it. Without motion the column simply
  // shows, with no effect on it.
  if (!motionAllowed()()) return;
  auto* effect = new QGraphicsOpacityEffect(column);
  effect->setOpacity(0.0);
  // A fade already running gives way to this one.
  column->setGraphicsEffect(effect);
  // The animation is a child of the effect: when another effect takes its place, Qt deletes the
  // old one and its animation goes too.
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(FADE_MS);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  // A pane drawn through an effect blurs nothing, but it draws slower:
  // it goes once the fade is over.
  QObject::connect(fade, &QPropertyAnimation::finished, column, [column, effect] {
    // A later fade may have put its own effect on the column, and that one must stay.
    if (column->graphicsEffect() == effect) column->setGraphicsEffect(nullptr);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void InspectorView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  if (stale_) redraw();
}

bool InspectorView::inPlace(const Section& top, const Section& below) {
  // The section methods place parts under `top_` and `below_`, so these members must point at the
  // fresh regions while the sections run, and back at the shown ones before anything is compared.
  QWidget* const shown[] = {top_, below_};
  const Section* const sections[] = {&top, &below};
  // The sections make their parts under the region they fill: for now a
  // fresh one of each, never shown and never heard.
  const std::unique_ptr<QWidget> fresh[] = {std::make_unique<QWidget>(), std::make_unique<QWidget>()};
  {
    const Unheard unheard({fresh[0].get(), fresh[1].get()});
    for (int i = 0; i < 2; ++i) {
      columnLayout(fresh[i].get(), SPACING);
      (i == 0 ? top_ : below_) = fresh[i].get();
      // Many and Missing have no lower section: the region then stays empty, and matches just
      // another empty one.
      if (*sections[i]) (*sections[i])(static_cast<QVBoxLayout*>(fresh[i]->layout()));
    }
  }
  top_ = shown[0];
  below_ = shown[1];
  for (int i = 0; i < 2; ++i) {
    // Both regions are compared before either is written to, so a mismatch in the lower one does
    // not leave the upper one changed.
    if (!sameShape(shown[i], fresh[i].get())) return false;
  }
  for (int i = 0; i < 2; ++i) {
    carryOver(shown[i], fresh[i].get());
    // An empty region is hidden, as it would otherwise add a second gap of 12 between its
    // neighbours.
    shown[i]->setVisible(!parts(shown[i]).isEmpty());
  }
  return true;
}

void InspectorView::fill(QWidget* region, const Section& section) {
  auto* layout = static_cast<QVBoxLayout*>(region->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // hide takes the old part out of sight at once; deleteLater lets it live until control is
      // back in the event loop, in case the call came from one of its own signals. Deleting the
      // item does not delete its widget.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (section) section(layout);
  region->setVisible(layout->count() > 0);
}

void InspectorView::fillLabels(const M::Selection& selection) {
  // The pointers look into `selection` and are used within this call; what the commit closures
  // need later is copied. Many and Missing leave both null, which clears the fields.
  const SyncPointSummary* point = nullptr;
  const ServerBookmark* bookmark = nullptr;
  if (auto* here = std::get_if<M::Here>(&selection)) {
    point = here->sync ? &*here->sync : nullptr;
    bookmark = here->bookmark ? &*here->bookmark : nullptr;
  } else if (auto* one = std::get_if<M::One>(&selection)) {
    point = one->sync ? &*one->sync : nullptr;
    bookmark = one->bookmark ? &*one->bookmark : nullptr;
  }
  std::vector<std::string> keys;
  if (point) keys.push_back(syncKey(*point));
  if (bookmark) keys.push_back(bookmarkKey(*bookmark));
  std::vector<std::string> held;
  // Both lists must be in ascending order to compare. For a sync point "1" and a bookmark "/b",
  // `keys` has "sync:1" first, while `sorted` starts with "bookmark:/b"; `labelFields_` must give
  // its keys in that order too.
  for (const auto& [key, field] : labelFields_) held.push_back(key);
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  if (sorted == held) {
    // The same places: their fields stay, with what the user types in them.
    if (point) labelFields_[syncKey(*point)]->setLabel(point->label);
    if (bookmark) labelFields_[bookmarkKey(*bookmark)]->setLabel(bookmark->label);
    labels_->setVisible(!keys.empty());
    return;
  }
  // Emptied before `fill` drops the widgets, so that the map holds no pointer to a field about to
  // go.
  labelFields_.clear();
  fill(labels_, [&](QVBoxLayout* out) {
    auto group = [&](const std::string& kind, const QString& symbolName, const std::string& key,
                     const std::string& label, PlaceLabelEdit::Commit commit) {
      QVBoxLayout* lines = block(out, labels_);
      const std::string title = texts::inspectorLabel(kind);
      // The last argument keeps the title in the plain text colour; the symbol alone is tinted.
      auto* head = new SymbolLabel(symbolName, title, palette().color(QPalette::Highlight), labels_, false);
      lines->addWidget(head);
      auto* field = new PlaceLabelField(title, label, std::move(commit), labels_);
      lines->addWidget(field);
      labelFields_[key] = field;
    };
    if (point) {
      // The id is copied because the field can commit after `point` is gone. The path of a
      // bookmark is copied for the same reason.
      group(texts::syncSidebar(), "arrow.triangle.2.circlepath", syncKey(*point), point->label,
            [this, id = point->id](const std::string& text) { model_.actions.labelSync(id, text); });
    }
    if (bookmark) {
      group(texts::serverSidebarBookmarks(), "star", bookmarkKey(*bookmark), bookmark->label,
            [this, path = bookmark->path](const std::string& text) { model_.actions.labelBookmark(path, text); });
    }
  });
}

void InspectorView::sectionsOf(const M::Selection& selection, Section& top, Section& below) {
  // The closures copy their selection and can run twice in one redraw: in inPlace for the fresh
  // parts, then in fill if the shapes differ. A section may therefore add parts but not count on
  // running once. Many and Missing leave `below` empty.
  std::visit(Cases{
                 [&](const M::Here& here) {
                   top = [this, here](QVBoxLayout* out) { hereTop(out, here); };
                   below = [this, here](QVBoxLayout* out) { hereBelow(out, here); };
                 },
                 [&](const M::One& one) {
                   top = [this, one](QVBoxLayout* out) { oneTop(out, one); };
                   below = [this, one](QVBoxLayout* out) { oneBelow(out, one); };
                 },
                 [&](const M::Many& many) { top = [this, many](QVBoxLayout* out) { manyAll(out, many); }; },
                 [&](const M::Missing& missing) {
                   top = [this, missing](QVBoxLayout* out) { missingAll(out, missing); };
                 },
             },
             selection);
}

// --- The folder shown and the server --------------------------------------------------

void InspectorView::hereTop(QVBoxLayout* out, const M::Here& here) {
  out->addWidget(titleOf("folder", here.folder, top_));
}

void InspectorView::hereBelow(QVBoxLayout* out, const M::Here& here) {
  // The action asks the model at the click, so the block needs no ACTS_ON when the folder shown
  // changes.
  pathBlock(out, here.path, [this] { model_.actions.copyPath(); });
  if (here.sync) {
    localSource(out, *here.sync);
    syncStateLine(out, *here.sync);
  }
  // What the commands found of the folder shown: its size once asked, the
  // test of its site once run.
  if (!std::holds_alternative<M::SizeState::Idle>(model_.size.get().value)) sizeLine(out);
  if (here.domain) domainTestLine(out, *here.domain);
  out->addWidget(divider(below_));
  QLabel* connection = headingLabel(here.connection, below_);
  connection->setObjectName("connectionHeading");
  out->addWidget(connection);
  if (!here.summary) return;
  const ServerSummary& summary = *here.summary;
  QVBoxLayout* rows = block(out, below_);
  rows->addWidget(infoRow(texts::inspectorUser(), summary.user, below_));
  rows->addWidget(infoRow(texts::inspectorHost(), hostText(summary), below_));
  rows->addWidget(infoRow(texts::inspectorSoftware(), summary.software, below_));
  if (summary.shellTalk) {
    SymbolLabel* talk = warning(texts::inspectorShellTalk(*summary.shellTalk), below_);
    talk->setObjectName("shellTalk");
    callout(talk->text());
    out->addWidget(talk);
  }
}

// --- One item ---------------------------------------------------------------------------

void InspectorView::oneTop(QVBoxLayout* out, const M::One& one) {
  const ItemBlocks blocks = itemBlocks(model_, one);
  auto* header = new QWidget(top_);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* icon = new QLabel(header);
  icon->setObjectName("itemIcon");
  // At a device ratio of 2 the icon is asked for at 96 device pixels, to fill 48 without blur.
  icon->setPixmap(itemIconImage(one.row, one.sync.has_value()).pixmap(QSize(ICON_SIDE, ICON_SIDE), devicePixelRatioF()));
  icon->setFixedSize(ICON_SIDE, ICON_SIDE);
  auto* names = new QWidget(header);
  QVBoxLayout* lines = columnLayout(names, 3);
  auto* name = new WrappingText(one.row.display, 0, names);
  name->setAccessibleName(qs(texts::serverColumnName()));
  name->setObjectName("inspectorTitle");
  QFont bold = name->font();
  bold.setWeight(QFont::DemiBold);
  name->setFont(bold);
  lines->addWidget(name);
  QLabel* kind = wrappingLabel(blocks.kindLine, names, true);
  kind->setObjectName("kindLine");
  lines->addWidget(kind);
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(names, 1, Qt::AlignTop);
  out->addWidget(header);
}

void InspectorView::oneBelow(QVBoxLayout* out, const M::One& one) {
  const ItemBlocks blocks = itemBlocks(model_, one);
  out->addWidget(divider(below_));
  // An item with a web address and one without have different parts, so moving between them makes
  // a new column.
  if (one.webAddress) {
    QVBoxLayout* lines = block(out, below_);
    lines->addWidget(caption("globe", texts::inspectorWebAddress(), below_));
    lines->addWidget(addressRow(texts::inspectorWebAddress(), one.webAddress->display, [this] { model_.actions.openAddress(); }, 2,
                                {symbolButton("doc.on.doc", texts::serverMenuCopyWebAddress(),
                                              [this] { model_.actions.copyAddress(); }, below_)},
                                below_));
  } else {
    QVBoxLayout* lines = block(out, below_);
    lines->addWidget(wrappingLabel(texts::domainNoAddress(), below_, true));
    if (blocks.noAddressAssociate) {
      lines->addWidget(rowOf({actionButton(texts::domainNoAddressAssociate(),
                                           [this] { model_.actions.associateParent(); }, true, below_)},
                             below_));
    }
  }
  pathBlock(out, one.pathText, [this] { model_.actions.copyPath(); });
  if (blocks.linkLine) {
    QLabel* link = wrappingLabel(*blocks.linkLine, below_, true);
    link->setObjectName("linkLine");
    out->addWidget(link);
  }
  if (blocks.oldName) {
    QVBoxLayout* lines = block(out, below_);
    lines->addWidget(wrappingLabel(texts::browseOldName(), below_, true));
    if (blocks.nameBytes) {
      QLabel* bytes = callout(monospaced(wrappingLabel(texts::inspectorNameBytes(*blocks.nameBytes), below_)));
      bytes->setObjectName("nameBytes");
      lines->addWidget(bytes);
    }
  }
  if (one.sync) localSource(out, *one.sync);
  out->addWidget(divider(below_));
  QVBoxLayout* facts = block(out, below_);
  // The value counts seconds from the epoch of the system clock: 86400 is one day after it. An
  // unknown time gives an empty value and keeps its row, so the shape stays the same.
  const std::string modified =
      one.row.modified ? longDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(*one.row.modified)))
                       : std::string();
  facts->addWidget(infoRow(texts::inspectorModified(), modified, below_));
  if (blocks.sizeLine) {
    sizeLine(facts);
  } else {
    QWidget* size = infoRow(texts::inspectorSize(), exactSizeText(one.row.size), below_);
    size->setObjectName("sizeRow");
    facts->addWidget(size);
  }
  // The owner's row stands from the first, its value once the details came:
  // the pane keeps its shape while they are read.
  facts->addWidget(infoRow(texts::inspectorOwner(),
                           one.details ? texts::inspectorOwnerGroup(one.details->owner, one.details->group)
                                       : std::string(),
                           below_));
  out->addWidget(divider(below_));
  rightsBlock(out, true);
  if (blocks.domainSection) {
    out->addWidget(divider(below_));
    domainSection(out, one);
  }
  if (blocks.syncSection) {
    out->addWidget(divider(below_));
    syncSection(out, one);
  }
}

// --- Several items and a missing place --------------------------------------------

void InspectorView::manyAll(QVBoxLayout* out, const M::Many& many) {
  QLabel* heading = headingLabel(texts::inspectorMany(many.count), top_);
  heading->setObjectName("inspectorTitle");
  out->addWidget(heading);
  QLabel* size = secondaryLabel(texts::inspectorManySize(formatBytes(many.size)), top_);
  size->setObjectName("manySize");
  out->addWidget(size);
  out->addWidget(divider(top_));
  rightsBlock(out, false);
}

void InspectorView::missingAll(QVBoxLayout* out, const M::Missing& missing) {
  out->addWidget(titleOf("folder", missing.title, top_));
  out->addWidget(warning(texts::inspectorMissing(), top_));
  out->addWidget(wrappingLabel(texts::inspectorMissingText(), top_, true));
  pathBlock(out, missing.pathText, [this, text = missing.pathText] { model_.actions.copyText(text); });
  // The copy button holds this path, so a pane for another missing path must not take it over. The
  // block just added is the last item of the layout; ACTS_ON on it makes the shapes differ when
  // the path does.
  out->itemAt(out->count() - 1)->widget()->setProperty(ACTS_ON, qs(missing.pathText));
  if (missing.sync) localSource(out, *missing.sync);
  if (!missing.sync && !missing.bookmark) return;
  out->addWidget(divider(top_));
  std::vector<QWidget*> buttons;
  if (missing.sync) {
    QPushButton* remove = actionButton(texts::syncRemove(), [this, id = missing.sync->id] {
      model_.actions.removePoint(id);
    }, true, top_);
    remove->setObjectName("removePoint");
    remove->setProperty(ACTS_ON, qs(missing.sync->id));
    buttons.push_back(remove);
  }
  if (missing.bookmark) {
    QPushButton* remove = actionButton(texts::serverMenuRemoveBookmark(), [this, path = missing.bookmark->path] {
      model_.actions.removeBookmark(path);
    }, true, top_);
    remove->setObjectName("removeBookmark");
    // Kept as bytes, so that two paths differ here whenever one byte does, whatever their
    // encoding.
    remove->setProperty(ACTS_ON, QByteArray::fromStdString(missing.bookmark->path));
    buttons.push_back(remove);
  }
  out->addWidget(rowOf(buttons, top_));
}

// --- Blocks the sections share ----------------------------------------------------

void InspectorView::pathBlock(QVBoxLayout* out, const std::string& path, std::function<void()> copy) {
  // The parent comes from the layout, since this block serves the upper region and the lower one;
  // the blocks that follow find theirs in the same way.
  QWidget* parent = out->parentWidget();
  QVBoxLayout* lines = block(out, parent);
  lines->addWidget(caption("server.rack", texts::inspectorPath(), parent));
  QWidget* row = addressRow(texts::inspectorPath(), path, {}, 3, {symbolButton("doc.on.doc", texts::serverMenuCopyPath(), std::move(copy), parent)},
                            parent);
  row->setObjectName("pathRow");
  lines->addWidget(row);
}

void InspectorView::localSource(QVBoxLayout* out, const SyncPointSummary& point) {
  QWidget* parent = out->parentWidget();
  QVBoxLayout* lines = block(out, parent);
  lines->addWidget(caption("laptopcomputer", texts::inspectorSource(), parent));
  QToolButton* copy = symbolButton("doc.on.doc", texts::serverMenuCopyPath(),
                                   [this, local = point.local] { model_.actions.copyLocal(local); }, parent);
  QToolButton* reveal = symbolButton("magnifyingglass.circle.fill", texts::commonRevealLocal(),
                                     [this, local = point.local] { model_.actions.revealLocal(local); }, parent);
  reveal->setObjectName("revealLocal");
  // Both buttons captured the folder they were made for; with another folder the pane is made
  // again instead of keeping them.
  copy->setProperty(ACTS_ON, qs(point.local));
  reveal->setProperty(ACTS_ON, qs(point.local));
  // Asked when the part is made: a folder that appears later enables the button at the next
  // redraw.
  reveal->setEnabled(localFolderExists(point.local));
  lines->addWidget(addressRow(texts::inspectorSource(), point.local, {}, 3, {copy, reveal}, parent));
}

void InspectorView::syncStateLine(QVBoxLayout* out, const SyncPointSummary& point) {
  QWidget* parent = out->parentWidget();
  // The cast gives both arms one type. Going from a warning to a plain line changes the class of
  // the part, so the pane is made again rather than updated.
  QWidget* line = point.needsAttention() ? static_cast<QWidget*>(warning(syncStateText(point), parent))
                                        : wrappingLabel(syncStateText(point), parent, true);
  line->setObjectName("syncState");
  out->addWidget(line);
}

void InspectorView::sizeLine(QVBoxLayout* out) {
  QWidget* parent = out->parentWidget();
  const InspectorButtons buttons = inspectorButtons(model_, nullptr);
  auto* row = new QWidget(parent);
  row->setObjectName("sizeLine");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(secondaryLabel(texts::inspectorSize(), row));
  layout->addStretch(1);
  // Idle and Computing have different parts, so going from one to the other makes a new column,
  // while a new text in `sizeText` is carried into the label shown.
  std::visit(Cases{
                 [&](const M::SizeState::Idle&) {
                   QPushButton* compute = actionButton(texts::inspectorComputeSize(),
                                                       [this] { model_.actions.computeSize(); },
                                                       buttons.computeSize, row);
                   compute->setObjectName("computeSize");
                   layout->addWidget(compute);
                 },
                 [&](const M::SizeState::Computing&) {
                   layout->addWidget(busy(row));
                   layout->addWidget(secondaryLabel(texts::inspectorComputing(), row));
                   QPushButton* stop = actionButton(texts::commonStop(), [this] { model_.actions.stopSize(); }, true, row);
                   stop->setObjectName("stopSize");
                   layout->addWidget(stop);
                 },
                 [&](const M::SizeState::Done& done) {
                   QLabel* text = wrappingLabel(sizeSummaryText(done.size), row);
                   text->setObjectName("sizeText");
                   text->setAlignment(Qt::AlignRight);
                   // Stretch 3 beside the 1 above gives the text about three quarters of the spare
                   // width before it wraps.
                   layout->addWidget(text, 3);
                 },
                 [&](const M::SizeState::Failed& failed) {
                   QLabel* text = wrappingLabel(failed.text, row, true);
                   text->setObjectName("sizeText");
                   text->setAlignment(Qt::AlignRight);
                   layout->addWidget(text, 3);
                 },
             },
             model_.size.get().value);
  out->addWidget(row);
}

void InspectorView::rightsBlock(QVBoxLayout* out, bool one) {
  QWidget* parent = out->parentWidget();
  const InspectorButtons buttons = inspectorButtons(model_, nullptr);
  auto* header = new QWidget(parent);
  header->setObjectName("rightsHeader");
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(headingLabel(texts::inspectorRights(), header), 0, Qt::AlignBaseline);
  layout->addStretch(1);
  const std::optional<RightsLook>& look = model_.rights.get();
  // A look without `common` has no one value to write out, so digits and letters are left out and
  // the grid below stands for them.
  if (look && look->common) {
    QLabel* digits = monospaced(plainLabel(model_.rightsField.get(), header));
    digits->setObjectName("rightsDigits");
    digits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QLabel* letters = callout(monospaced(secondaryLabel(model_.actions.rightsText(*look->common), header)));
    letters->setObjectName("rightsLetters");
    layout->addWidget(digits, 0, Qt::AlignBaseline);
    layout->addWidget(letters, 0, Qt::AlignBaseline);
  }
  QPushButton* edit = actionButton(texts::inspectorRightsEdit(), [this] { model_.actions.editRights(); },
                                   buttons.rightsEdit, header);
  edit->setObjectName("rightsEdit");
  layout->addWidget(edit, 0, Qt::AlignBaseline);
  out->addWidget(header);
  // Until there is a look the header stands alone, with its button.
  if (!look) return;
  out->addWidget(new RightsGrid(RightsGrid::boxesOf(*look), {}, parent));
  RightsRisks risks;
  risks.world_writable = look->world_writable;
  risks.locks_out = look->locks_out;
  addRightsWarnings(out, risks, one, parent);
}

void InspectorView::domainSection(QVBoxLayout* out, const M::One& one) {
  QWidget* parent = out->parentWidget();
  const InspectorButtons buttons = inspectorButtons(model_, nullptr);
  out->addWidget(headingLabel(texts::inspectorDomain(), parent));
  // The section has three outcomes, of which the first two return early: no site, a damaged one,
  // and an associated one with its test and buttons.
  if (!one.domain) {
    out->addWidget(wrappingLabel(texts::inspectorDomainAbsent(), parent, true));
    QPushButton* associate = actionButton(texts::inspectorAssociate(), [this] { model_.actions.associate(); },
                                          buttons.associate, parent);
    associate->setObjectName("associate");
    out->addWidget(rowOf({associate}, parent));
    return;
  }
  const DomainSummary& domain = *one.domain;
  if (auto* damaged = std::get_if<DomainSummary::Damaged>(&domain.health)) {
    out->addWidget(warning(texts::domainDamagedTitle(one.row.display), parent));
    out->addWidget(wrappingLabel(texts::domainDamagedText(damaged->value), parent, true));
    QPushButton* again = actionButton(texts::domainDamagedAssociateAgain(), [this] { model_.actions.associate(); },
                                      buttons.associateAgain, parent);
    again->setObjectName("associateAgain");
    out->addWidget(rowOf({again}, parent));
    return;
  }
  QLabel* associated = wrappingLabel(texts::domainAssociated(domain.url), parent);
  associated->setObjectName("domainAssociated");
  out->addWidget(associated);
  domainTestLine(out, domain);
  QPushButton* check = actionButton(texts::domainCheck(), [this] { model_.actions.checkDomain(); },
                                    buttons.checkDomain, parent);
  check->setObjectName("checkDomain");
  QPushButton* edit = actionButton(texts::domainAssociatedEdit(), [this] { model_.actions.associate(); },
                                   buttons.domainEdit, parent);
  edit->setObjectName("editDomain");
  QPushButton* dissociate = actionButton(texts::domainAssociatedDissociate(), [this] { model_.actions.dissociate(); },
                                         buttons.domainEdit, parent);
  dissociate->setObjectName("dissociate");
  out->addWidget(rowOf({check, edit, dissociate}, parent));
}

namespace {

// The line of a last test that did not confirm the folder, with why, as the
// site's sheet says it: no answer, a password, another page.
std::string domainUnverifiedText(const DomainSummary& domain) {
  std::string text = texts::domainUnverified();
  // The reason follows the general line after a space; with no test on record, or no reason to
  // give, the general line stands alone.
  if (!domain.lastTest) return text;
  const std::string why = outcomeLook(*domain.lastTest, domain.url, domain.name).line;
  if (!why.empty()) text += " " + why;
  return text;
}

}  // namespace

void InspectorView::domainTestLine(QVBoxLayout* out, const DomainSummary& domain) {
  QWidget* parent = out->parentWidget();
  // The shown and unverified lines share class and name, so one turns into the other in place; the
  // testing line has another shape and brings a new column. With none, nothing is added.
  switch (domainTestLineOf(model_.domainChecking.get(), domain)) {
    case DomainTestLine::none: break;
    case DomainTestLine::testing: {
      auto* testing = new QWidget(parent);
      testing->setObjectName("domainTesting");
      auto* layout = new QHBoxLayout(testing);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(busy(testing));
      layout->addWidget(secondaryLabel(texts::domainTesting(), testing), 1);
      out->addWidget(testing);
      break;
    }
    case DomainTestLine::shown: {
      auto* shown = new SymbolLabel(SYMBOL_DONE, texts::domainTestShown(domain.url), greenColour(), parent);
      shown->setObjectName("domainTest");
      out->addWidget(shown);
      break;
    }
    case DomainTestLine::unverified: {
      SymbolLabel* unverified = warning(domainUnverifiedText(domain), parent);
      unverified->setObjectName("domainTest");
      out->addWidget(unverified);
      break;
    }
  }
}

void InspectorView::syncSection(QVBoxLayout* out, const M::One& one) {
  QWidget* parent = out->parentWidget();
  out->addWidget(headingLabel(texts::syncSidebar(), parent));
  // Returning here also guards the uses of `*one.sync` below, which need a point to be there.
  if (!one.sync) {
    QPushButton* link = actionButton(texts::syncLink(), [this] { model_.actions.linkSync(); }, true, parent);
    link->setObjectName("linkSync");
    out->addWidget(rowOf({link}, parent));
    return;
  }
  syncStateLine(out, *one.sync);
  // Here the point is passed, unlike in the other blocks, because the synchronise and fetch
  // buttons take their state from this answer.
  const InspectorButtons buttons = inspectorButtons(model_, &*one.sync);
  QPushButton* synchronize = actionButton(texts::syncSynchronize(), [this] { model_.actions.synchronize(); },
                                          buttons.synchronize, parent);
  synchronize->setObjectName("synchronize");
  synchronize->setIcon(QIcon(symbol("arrow.triangle.2.circlepath", palette().color(QPalette::ButtonText), 14, this)));
  QPushButton* fetch = actionButton(texts::syncFetch(), [this] { model_.actions.fetchSync(); }, buttons.fetch, parent);
  fetch->setObjectName("fetchSync");
  fetch->setIcon(QIcon(symbol("arrow.down.circle", palette().color(QPalette::ButtonText), 14, this)));
  out->addWidget(rowOf({synchronize, fetch}, parent));
  // linkSync serves this button as well as the one shown when there is no point yet.
  QPushButton* edit = actionButton(texts::syncEdit(), [this] { model_.actions.linkSync(); }, true, parent);
  edit->setObjectName("editSync");
  QPushButton* remove = actionButton(texts::syncRemove(), [this] { model_.actions.removeSync(); }, true, parent);
  remove->setObjectName("removeSync");
  out->addWidget(rowOf({edit, remove}, parent));
}

}  // namespace tessaly::app
