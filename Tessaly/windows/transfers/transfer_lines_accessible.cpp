/*
 * Shows the transfer list to screen readers as a tree of list, lines and parts. LinesAccessibility
 * makes an interface for a line or a part when it is first asked for or announced, registers it
 * with Qt and keeps its id in lines_ under a key that does not depend on the row. The interfaces
 * hold that key and look up row and parts at each call, so they need no update when rows shift.
 * The model's signals then drive the events: new rows go to came, altered ones through changed to
 * tell, which compares them with the remembered texts, and rows about to go to forget.
 */
#include "windows/transfers/transfer_lines_accessible.h"

#include <QWindow>
#include <algorithm>
#include <set>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// Operations and lines are numbered separately and may share an id, so the lowest bit tells them
// apart: id 7 gives 15 for an operation and 14 for a line. rowOf undoes it. An id has to stay
// below 2^63, or its top bit is lost in the doubling.
constexpr std::uint64_t keyFor(bool operation, std::uint64_t id) { return id * 2 + (operation ? 1 : 0); }
// The lines told of at most when many come at once.
constexpr int NEWS_AT_ONCE = 16;

// Where a rectangle of the list's viewport lies on the screen.
QRect onScreen(const TransferLinesView& view, const QRect& rect) {
  return QRect(view.viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

class AccessibleLine;

// The list: its children are its lines, in the model's order. As Qt's own
// lists, it is a table of one column to a screen reader, which then keeps
// no copy of its lines, that come and go.
class AccessibleLines : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit AccessibleLines(TransferLinesView* view) : QAccessibleWidget(view, QAccessible::List) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The result is a void pointer, so the cast to the table base has to be made here: that base
    // lies at another address than the object itself.
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
  // Nothing is chosen in it: a line acts by its buttons.
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override { return 1; }
  int rowCount() const override { return childCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // The lines' interfaces follow the model's own signals.
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  int childCount() const override { return view()->lines().rowCount(); }
  // Asking for a child is what brings its interface into being: line makes and registers it the
  // first time and returns the same one afterwards.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return view()->accessibility().line(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override {
    // Readers ask in screen coordinates, the view answers in those of its viewport. A point below
    // the last line has no index and gives no child.
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  // The keyboard focus stays on the view as a widget; the line of its current index stands for it,
  // and none does while the focus is elsewhere.
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = view()->currentIndex();
    if (!view()->hasFocus() || !current.isValid()) return nullptr;
    return child(current.row());
  }

 private:
  // The cast holds because the constructor takes nothing but a TransferLinesView.
  TransferLinesView* view() const { return static_cast<TransferLinesView*>(widget()); }
};

// One line: named by its head, described by its status texts; the one cell
// of its row.
class AccessibleLine : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // Takes the key and not the row, since a row number would point to another line as soon as one
  // above it came or went.
  AccessibleLine(LinesAccessibility& access, std::uint64_t key) : access_(access), view_(&access.view()), key_(key) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }
  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return 0; }
  int rowIndex() const override { return row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  std::uint64_t key() const { return key_; }
  // The view is tested first, because rowOf reads its model. A negative result means that the line
  // is gone, and the methods here then answer with nothing or with an invalid state.
  int row() const { return view_ ? access_.rowOf(key_) : -1; }

  bool isValid() const override { return row() >= 0; }
  // A line is no QObject, so Qt cannot find its interface through one. That is why it is
  // registered by id, and why it names its window itself.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    const int at = row();
    if (at < 0) return nullptr;
    const QPoint point = view_->viewport()->mapFromGlobal(QPoint(x, y));
    // Parts are laid out in viewport coordinates, so the point is converted once and the first
    // part that holds it wins. A point between the parts gives null.
    for (const LinePart& part : view_->parts(at)) {
      if (part.rect.contains(point)) return access_.part(key_, part.kind, part.index);
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int index) const override {
    const int at = row();
    if (at < 0) return nullptr;
    // The parts are worked out anew at each call, so a child's number is just its present place.
    // Its lasting identity is the kind and index handed to part.
    const std::vector<LinePart> parts = view_->parts(at);
    if (index < 0 || index >= static_cast<int>(parts.size())) return nullptr;
    const LinePart& part = parts[static_cast<std::size_t>(index)];
    return access_.part(key_, part.kind, part.index);
  }
  int childCount() const override {
    const int at = row();
    return at < 0 ? 0 : static_cast<int>(view_->parts(at).size());
  }
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override {
    const int at = row();
    if (at < 0) return {};
    const QModelIndex index = view_->lines().index(at);
    if (kind == QAccessible::Name) return index.data(Qt::AccessibleTextRole).toString();
    if (kind == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const int at = row();
    if (at < 0) return {};
    const std::optional<QRect> shown = view_->shownRect(at);
    // A line scrolled out of view has no shown rectangle and reports an empty one; state marks it
    // as offscreen.
    return shown ? onScreen(*view_, *shown) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const int at = row();
    if (at < 0) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    // Two things have to hold: the view has the keys and this is its current line. The current
    // index outlives the loss of focus, so alone it would report a focus that is not there.
    state.focused = view_->hasFocus() && view_->currentIndex().row() == at;
    state.active = state.focused;
    state.invisible = !view_->isVisible();
    state.offscreen = !view_->shownRect(at).has_value();
    return state;
  }

 private:
  // A plain reference is enough, because the destructor of LinesAccessibility deletes the
  // interfaces it registered.
  LinesAccessibility& access_;
  QPointer<TransferLinesView> view_;
  const std::uint64_t key_;
};

// A part of a line: a text, the bar, a button or the report's toggle.
class AccessiblePart : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleValueInterface {
 public:
  AccessiblePart(LinesAccessibility& access, std::uint64_t key, LinePart::Kind kind, int index)
      : access_(access), view_(&access.view()), key_(key), kind_(kind), index_(index) {}

  LinePart::Kind kind() const { return kind_; }
  int index() const { return index_; }

  // A part can go while its line stays, for instance a button that is no longer offered, so it is
  // valid only while the view still lists its kind and index.
  bool isValid() const override { return found().has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    const int at = row();
    return at < 0 ? nullptr : access_.line(at);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    const std::optional<LinePart> part = found();
    if (!part || kind != QAccessible::Name) return {};
    // The bar says how far the line is by its value, under its own name.
    if (kind_ == LinePart::Kind::bar) return QString::fromStdString(texts::transferProgress());
    return part->text;
  }
  void setText(QAccessible::Text, const QString&) override {}
  // A part gives a place only while its line is shown, since the view keeps listing the parts of a
  // line that is scrolled away.
  QRect rect() const override {
    const std::optional<LinePart> part = found();
    if (!part || !view_->shownRect(row())) return {};
    return onScreen(*view_, part->rect);
  }
  QAccessible::Role role() const override {
    switch (kind_) {
      case LinePart::Kind::bar: return QAccessible::ProgressBar;
      case LinePart::Kind::button:
      case LinePart::Kind::reportToggle: return QAccessible::Button;
      default: return QAccessible::StaticText;
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const std::optional<LinePart> part = found();
    if (!part) {
      state.invalid = true;
      return state;
    }
    state.invisible = !view_->isVisible();
    state.offscreen = !view_->shownRect(row()).has_value();
    // The toggle has the role of a button, so its being open or closed is told by the checked
    // state, read from the model at each call.
    if (kind_ == LinePart::Kind::reportToggle) {
      state.checkable = true;
      state.checked = view_->lines().showsReport(row());
    }
    if (kind_ == LinePart::Kind::bar) state.readOnly = true;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Every part inherits the action and value interfaces whatever its kind. This choice keeps a
    // plain text from being offered as something to press, and a button from having a value.
    const bool pressable = kind_ == LinePart::Kind::button || kind_ == LinePart::Kind::reportToggle;
    if (type == QAccessible::ActionInterface && pressable) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && kind_ == LinePart::Kind::bar) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  // Pressed as its drawing is clicked.
  QStringList actionNames() const override {
    if (kind_ == LinePart::Kind::reportToggle) return {pressAction(), toggleAction()};
    return {pressAction()};
  }
  // The line may have changed since the reader asked for the actions, so row and part are looked
  // up again and a stale request does nothing. Press and toggle do the same on the report's
  // toggle; a button passes on its index.
  void doAction(const QString& action) override {
    const int at = row();
    if (at < 0 || !found()) return;
    if (kind_ == LinePart::Kind::reportToggle && (action == pressAction() || action == toggleAction())) {
      view_->toggleReport(at);
    } else if (kind_ == LinePart::Kind::button && action == pressAction()) {
      view_->press(at, static_cast<std::size_t>(index_));
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // The bar's value in percent; none while it only shows that it runs.
  QVariant currentValue() const override {
    const int at = row();
    if (at < 0) return {};
    const PanelRowLook& look = view_->lines().look(at);
    if (look.bar != PanelRowLook::Bar::measured) return {};
    // The progress is a fraction, held to its range before it becomes percent: 0.42 gives 42 and
    // 1.07 gives 100, which stays within the maximum told below.
    return std::clamp(look.progress, 0.0, 1.0) * 100.0;
  }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  int row() const { return view_ ? access_.rowOf(key_) : -1; }
  std::optional<LinePart> found() const {
    const int at = row();
    if (at < 0) return std::nullopt;
    // Matched by kind and index, not by place, so a part keeps its identity when others appear
    // before it.
    for (const LinePart& part : view_->parts(at)) {
      if (part.kind == kind_ && part.index == index_) return part;
    }
    return std::nullopt;
  }

  LinesAccessibility& access_;
  QPointer<TransferLinesView> view_;
  const std::uint64_t key_;
  const LinePart::Kind kind_;
  const int index_;
};

int AccessibleLines::indexOfChild(const QAccessibleInterface* child) const {
  // A reader may pass in an interface of any class, so the cast decides; what is no line of this
  // kind has no index. The two definitions stand down here because they need both classes
  // complete.
  const auto* line = dynamic_cast<const AccessibleLine*>(child);
  return line ? line->row() : -1;
}

int AccessibleLine::indexOfChild(const QAccessibleInterface* child) const {
  const auto* part = dynamic_cast<const AccessiblePart*>(child);
  const int at = row();
  if (!part || at < 0) return -1;
  const std::vector<LinePart> parts = view_->parts(at);
  for (std::size_t each = 0; each < parts.size(); ++each) {
    // Compared by kind and index, since the view's parts are plain values without a link to their
    // interfaces.
    if (parts[each].kind == part->kind() && parts[each].index == part->index()) return static_cast<int>(each);
  }
  return -1;
}

// Qt asks its factories in turn for an object's interface; null passes the question on, so other
// widgets keep their usual ones.
QAccessibleInterface* linesFactory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<TransferLinesView*>(object)) return new AccessibleLines(view);
  return nullptr;
}

// Takes null so that callers can pass on a lookup that may have failed. The event can live on the
// stack, as it is delivered within the call.
void tellOf(QAccessibleInterface* iface, QAccessible::Event what) {
  if (!iface) return;
  QAccessibleEvent event(iface, what);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

LinesAccessibility::LinesAccessibility(TransferLinesView& view) : view_(view) {
  // The factory serves the whole process, so the static installs it once however many views are
  // made.
  static const bool installed = [] {
    QAccessible::installFactory(linesFactory);
    return true;
  }();
  (void)installed;
  TransfersListModel& model = view_.lines();
  // The signal before the removal is needed: keyOf reads the id from the model, and after it the
  // row would be gone or belong to another line.
  connections_.push_back(QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &view_,
                                          [this](const QModelIndex&, int first, int last) {
                                            if (lines_.empty()) return;
                                            for (int row = first; row <= last; ++row) forget(keyOf(row));
                                          }));
  connections_.push_back(
      QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &view_, [this] { forgetAll(); }));
  connections_.push_back(QObject::connect(&model, &QAbstractItemModel::rowsInserted, &view_,
                                          [this](const QModelIndex&, int first, int last) { came(first, last); }));
  connections_.push_back(QObject::connect(&model, &QAbstractItemModel::dataChanged, &view_,
                                          [this](const QModelIndex& top, const QModelIndex& bottom) {
                                            changed(top.row(), bottom.row());
                                          }));
}

LinesAccessibility::~LinesAccessibility() {
  // The connections have the view as their context, not this object, so Qt would not cut them when
  // this object goes. They are cut before the lines are forgotten, and no signal can arrive
  // halfway.
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  forgetAll();
}

std::uint64_t LinesAccessibility::keyOf(int row) const {
  const TransfersListModel& model = view_.lines();
  return keyFor(model.isOperation(row), model.idAt(row));
}

int LinesAccessibility::rowOf(std::uint64_t key) const {
  const TransfersListModel& model = view_.lines();
  const bool operation = key % 2 == 1;
  return operation ? model.operationRow(key / 2) : model.lineRow(key / 2);
}

QAccessibleInterface* LinesAccessibility::line(int row) {
  if (row < 0 || row >= view_.lines().rowCount()) return nullptr;
  const std::uint64_t key = keyOf(row);
  auto [at, made] = lines_.try_emplace(key);
  if (made) {
    // Registering hands the interface to Qt, which keeps it until deleteAccessibleInterface is
    // called with this id. The entry in lines_ and the registration have to begin and end
    // together.
    at->second.id = QAccessible::registerAccessibleInterface(new AccessibleLine(*this, key));
    // What the line shows now is remembered as the starting point for tell; without it, the first
    // change would report all its parts as new.
    at->second.parts = view_.parts(row);
    const QModelIndex index = view_.lines().index(row);
    at->second.name = index.data(Qt::AccessibleTextRole).toString();
    at->second.description = index.data(Qt::AccessibleDescriptionRole).toString();
  }
  return QAccessible::accessibleInterface(at->second.id);
}

QAccessibleInterface* LinesAccessibility::part(std::uint64_t key, LinePart::Kind kind, int index) {
  auto line = lines_.find(key);
  // Parts hang on a known line. An AccessibleLine asking for its parts has its entry already,
  // since line made both.
  if (line == lines_.end()) return nullptr;
  auto [at, made] = line->second.partIds.try_emplace({kind, index});
  if (made) at->second = QAccessible::registerAccessibleInterface(new AccessiblePart(*this, key, kind, index));
  return QAccessible::accessibleInterface(at->second);
}

void LinesAccessibility::came(int first, int last) {
  if (!QAccessible::isActive() || !view_.isVisible()) return;
  // A screen reader hears of the lines that came; of a great many at once,
  // of the newest, at the end, and reads the rest as it goes down the list.
  for (int row = std::max(first, last - (NEWS_AT_ONCE - 1)); row <= last; ++row) {
    tellOf(line(row), QAccessible::ObjectCreated);
  }
}

void LinesAccessibility::focused(int row) {
  if (!QAccessible::isActive()) return;
  if (QAccessibleInterface* iface = line(row)) tellOf(iface, QAccessible::Focus);
}

void LinesAccessibility::pressed(int row) {
  if (!QAccessible::isActive()) return;
  // Kept as a key because the line may have moved by the time the outcome arrives. tell clears it
  // at the first change of the line's name or description, and a later press replaces it.
  pressed_ = keyOf(row);
  // Told of from now on, if a reader never asked for it.
  line(row);
}

void LinesAccessibility::reportToggled(int row) {
  // Looked up without being made: if no reader has come to this toggle, there is nothing to
  // correct.
  auto line = lines_.find(keyOf(row));
  if (line == lines_.end()) return;
  auto toggle = line->second.partIds.find({LinePart::Kind::reportToggle, 0});
  if (toggle == line->second.partIds.end()) return;
  QAccessibleInterface* iface = QAccessible::accessibleInterface(toggle->second);
  if (!iface) return;
  QAccessible::State checked;
  // The event names the state that changed, not its new value, so this is set for closing the
  // report as well; the reader then asks state for the value.
  checked.checked = true;
  QAccessibleStateChangeEvent event(iface, checked);
  QAccessible::updateAccessibility(&event);
}

void LinesAccessibility::changed(int first, int last) {
  // Only what a reader has looked at is told of.
  if (lines_.empty()) return;
  for (int row = first; row <= last; ++row) {
    // Lines without an entry are passed over, since a reader that comes to them later gets their
    // present texts anyway.
    auto line = lines_.find(keyOf(row));
    if (line != lines_.end()) tell(row, line->second);
  }
}

// What changed in a line a reader knows: its name, its description, the
// texts of its parts, its bar's value; parts that went and parts that came.
void LinesAccessibility::tell(int row, Line& line) {
  QAccessibleInterface* iface = QAccessible::accessibleInterface(line.id);
  const QModelIndex index = view_.lines().index(row);
  const QString name = index.data(Qt::AccessibleTextRole).toString();
  const QString description = index.data(Qt::AccessibleDescriptionRole).toString();
  if (name != line.name) tellOf(iface, QAccessible::NameChanged);
  if (description != line.description) tellOf(iface, QAccessible::DescriptionChanged);
  // The line a button of was pressed says what came of it, the keys on
  // it: a screen reader reads again the line it is on.
  if ((name != line.name || description != line.description) && pressed_ == keyOf(row)) {
    pressed_.reset();
    // The focus is announced again only if the keys are still on this line; otherwise the reader
    // would be pulled away from where the user has gone.
    if (view_.hasFocus() && view_.currentIndex().row() == row) tellOf(iface, QAccessible::Focus);
  }
  line.name = name;
  line.description = description;

  std::vector<LinePart> parts = view_.parts(row);
  // The parts are compared in two passes: first the interfaces whose part has gone are dropped,
  // then the present parts are held against the remembered ones.
  std::set<std::pair<LinePart::Kind, int>> now;
  for (const LinePart& part : parts) now.insert({part.kind, part.index});
  for (auto known = line.partIds.begin(); known != line.partIds.end();) {
    if (now.count(known->first)) {
      ++known;
      continue;
    }
    // The event needs a live interface, so it goes out before the deletion. erase returns the next
    // entry, which is why the loop steps forward by itself only in the other case.
    tellOf(QAccessible::accessibleInterface(known->second), QAccessible::ObjectDestroyed);
    QAccessible::deleteAccessibleInterface(known->second);
    known = line.partIds.erase(known);
  }
  std::map<std::pair<LinePart::Kind, int>, QString> before;
  // All the remembered parts go in, also those without an interface. A text that was there but
  // never asked for is thus not taken for new.
  for (const LinePart& part : line.parts) before[{part.kind, part.index}] = part.text;
  for (const LinePart& part : parts) {
    const auto known = before.find({part.kind, part.index});
    if (known == before.end()) {
      // The method needs this-> because the loop variable has the same name. It makes the
      // interface, so later changes of the new part are told too.
      tellOf(this->part(keyOf(row), part.kind, part.index), QAccessible::ObjectCreated);
      continue;
    }
    auto id = line.partIds.find({part.kind, part.index});
    if (id == line.partIds.end()) continue;
    QAccessibleInterface* shown = QAccessible::accessibleInterface(id->second);
    if (!shown) continue;
    if (part.kind == LinePart::Kind::bar) {
      // The value goes out at each change told of, without comparing it with the last.
      // valueInterface is there because a part of this kind offers it; the value is empty while
      // the bar is not measured.
      QAccessibleValueChangeEvent event(shown, shown->valueInterface()->currentValue());
      QAccessible::updateAccessibility(&event);
    } else if (known->second != part.text) {
      tellOf(shown, QAccessible::NameChanged);
    }
  }
  // Replaced last, since the comparison above still needed the old parts.
  line.parts = std::move(parts);
}

void LinesAccessibility::forget(std::uint64_t key) {
  auto line = lines_.find(key);
  if (line == lines_.end()) return;
  // The parts go without events of their own, as the end of their line covers them. The line
  // follows, told of while it still exists, and its entry is erased last because the ids are read
  // from it.
  for (const auto& [part, id] : line->second.partIds) QAccessible::deleteAccessibleInterface(id);
  if (QAccessible::isActive()) tellOf(QAccessible::accessibleInterface(line->second.id), QAccessible::ObjectDestroyed);
  QAccessible::deleteAccessibleInterface(line->second.id);
  lines_.erase(line);
}

// forget erases the entry it is given, so the loop takes the first one afresh each time instead of
// holding an iterator that would no longer be valid.
void LinesAccessibility::forgetAll() {
  while (!lines_.empty()) forget(lines_.begin()->first);
}

}  // namespace tessaly::app
