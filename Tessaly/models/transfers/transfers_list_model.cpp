/*
 * Keeps a flat list of rows in step with a panel's operations and queue lines, and tells the
 * attached views what was inserted, removed or changed. The constructor subscribes to three
 * observed values. A notice from them leads to updateRows(), which first tries updateInPlace() and
 * otherwise compares old and new keys, or resets the list when order or uniqueness fails. Changed
 * rows gather in changed_ and are announced after the rows stand. Looks are built on request and
 * dropped when the row's value changes. Line rows point into the snapshot held by mirrored_, so
 * that snapshot must outlive those pointers.
 */
#include "models/transfers/transfers_list_model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using Operation = TransfersPanelModel::Operation;

QString q(const std::string& text) { return QString::fromStdString(text); }

// A command's title says what it is doing ("Copying x…"); once it has ended
// the trailing ellipsis would say it still goes on.
QString operationTitleShown(const Operation& operation) {
  QString title = q(operation.title);
  if (operation.running()) return title;
  // The ellipsis may be one character (U+2026) or three dots, hence the two lengths cut: "Copying
  // x…" and "Copying x..." both become "Copying x".
  if (title.endsWith(QChar(0x2026))) {
    title.chop(1);
  } else if (title.endsWith("...")) {
    title.chop(3);
  }
  return title;
}

PanelRowLook::Press pressOf(LineButtonLook::Does does) {
  switch (does) {
    case LineButtonLook::Does::stop: return PanelRowLook::Press::cancel;
    case LineButtonLook::Does::retry: return PanelRowLook::Press::retry;
    case LineButtonLook::Does::reveal: return PanelRowLook::Press::reveal;
  }
  // Reached only by a value outside the enumeration; the switch returns for the three it names.
  return PanelRowLook::Press::cancel;
}

}  // namespace

PanelRowLook operationLook(const Operation& operation) {
  PanelRowLook look;
  look.symbol = SYMBOL_OPERATION;
  look.head = operationTitleShown(operation);
  // The state holds one alternative at a time and get_if gives null for the others, so at most one
  // of these two texts is added.
  if (const auto* done = std::get_if<Operation::Done>(&operation.state)) look.texts.push_back({q(done->text), false});
  if (const auto* failed = std::get_if<Operation::Failed>(&operation.state)) {
    look.texts.push_back({q(failed->text), true});
  }
  if (operation.running()) {
    // No measure: the bar only shows that it runs.
    look.bar = PanelRowLook::Bar::busy;
    look.buttons.push_back({SYMBOL_STOP, q(texts::commonStop()), PanelRowLook::Press::stopOperation});
  }
  return look;
}

PanelRowLook lineLook(const TransferLine& line, const std::string& connection) {
  PanelRowLook look;
  const LineSymbol picture = lineSymbol(line);
  look.symbol = q(picture.name);
  look.symbolWarning = picture.warning;
  look.head = q(lineHead(line));
  look.rsync = line.byRsync;
  // This tests whether there is a value, not whether it is above zero: a progress of 0 still shows
  // a measured bar, while no value leaves the bar at none.
  if (const std::optional<double> progress = lineProgress(line)) {
    look.bar = PanelRowLook::Bar::measured;
    look.progress = *progress;
  }
  for (const std::string& text : lineStatusTexts(line, connection)) look.texts.push_back({q(text), false});
  if (const std::optional<ReportLook> report = reportLook(line)) {
    PanelRowLook::Report shown{q(report->label), {}};
    for (const ReportText& each : report->texts) shown.lines.push_back({q(each.text), each.style});
    look.report = std::move(shown);
  }
  for (const LineButtonLook& button : lineButtons(line)) {
    look.buttons.push_back({q(button.symbol), q(button.label), pressOf(button.does)});
  }
  return look;
}

TransfersListModel::TransfersListModel(TransfersPanelModel& panel, QObject* parent)
    : QAbstractListModel(parent), panel_(panel) {
  for (Observers* observers :
       {&panel_.snapshot.observers(), &panel_.operations.observers(), &panel_.connectionName.observers()}) {
    // The callback captures this, so the token is kept beside its observers for the destructor to
    // unsubscribe with. The panel must outlive the model for those pointers to stay good.
    watching_.emplace_back(observers, observers->observe([this] { update(); }));
  }
  // Fills the rows from the panel's present values, without waiting for a first notice.
  update();
}

TransfersListModel::~TransfersListModel() {
  for (auto& [observers, token] : watching_) observers->forget(token);
}

int TransfersListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and rows of a flat list have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransfersListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    // The head alone, without the rest of the look: a search by the
    // keyboard reads every row's.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      const Row& row = rows_[static_cast<std::size_t>(index.row())];
      // A kept look already has the head; without one the head alone is worked out, and no look is
      // stored or counted.
      if (row.look) return row.look->head;
      return row.operation ? operationTitleShown(*row.operation) : q(lineHead(*row.line));
    }
    case Qt::AccessibleDescriptionRole: {
      QStringList said;
      // Unlike the head, the description needs the status texts, so this builds the row's look and
      // keeps it.
      for (const PanelRowLook::Text& text : look(index.row()).texts) said << text.text;
      return said.join('\n');
    }
    default: return {};
  }
}

// Builds the look on first request and keeps it in the row. The reference stays good while rows
// shift, since the look is held by pointer, but not once the row changes or leaves. A row out of
// range, negative ones included, makes at() throw.
const PanelRowLook& TransfersListModel::look(int row) const {
  const Row& at = rows_.at(static_cast<std::size_t>(row));
  if (!at.look) {
    ++looksMade_;
    at.look = std::make_unique<PanelRowLook>(at.operation ? operationLook(*at.operation) : lineLook(*at.line, connection_));
  }
  return *at.look;
}

PanelRowLook TransfersListModel::passingLook(int row) const {
  const Row& at = rows_.at(static_cast<std::size_t>(row));
  if (at.look) return *at.look;
  ++looksMade_;
  return at.operation ? operationLook(*at.operation) : lineLook(*at.line, connection_);
}

std::size_t TransfersListModel::looksKept() const {
  return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.look != nullptr; }));
}

bool TransfersListModel::isOperation(int row) const { return rows_.at(static_cast<std::size_t>(row)).key.operation; }

std::uint64_t TransfersListModel::idAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).key.id; }

// Operations and lines are numbered apart, so the key carries a flag: the same id can name one of
// either.
int TransfersListModel::lineRow(std::uint64_t id) const { return rowOfKey({false, id}); }

int TransfersListModel::operationRow(std::uint64_t id) const { return rowOfKey({true, id}); }

std::size_t TransfersListModel::operationRows() const {
  std::size_t count = 0;
  while (count < rows_.size() && rows_[count].key.operation) ++count;
  return count;
}

int TransfersListModel::rowOfKey(const Key& key) const {
  const std::size_t operations = operationRows();
  if (key.operation) {
    for (std::size_t at = 0; at < operations; ++at)
      if (rows_[at].key == key) return static_cast<int>(at);
    return -1;
  }
  // The queue lists its lines by their ids.
  const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(operations);
  // Finds the first line whose id is not below the one sought. With ids 3, 5, 9, seeking 5 lands
  // on 5; seeking 6 lands on 9, fails the comparison below and goes on to the full scan, which
  // ends in -1.
  const auto found = std::lower_bound(first, rows_.end(), key.id, [](const Row& row, std::uint64_t id) { return row.key.id < id; });
  if (found != rows_.end() && found->key == key) return static_cast<int>(found - rows_.begin());
  // Out of that order (never so far): looked for row by row.
  for (std::size_t at = operations; at < rows_.size(); ++at)
    if (rows_[at].key == key) return static_cast<int>(at);
  return -1;
}

bool TransfersListModel::showsReport(int row) const { return rows_.at(static_cast<std::size_t>(row)).showsReport; }

void TransfersListModel::setShowsReport(int row, bool shown) {
  Row& at = rows_.at(static_cast<std::size_t>(row));
  if (at.showsReport == shown) return;
  at.showsReport = shown;
  // The look is kept, since folding alters none of its values; the views are told because the
  // row's height may differ.
  emitChanged({row});
}

void TransfersListModel::press(int row, std::size_t button) {
  if (row < 0 || row >= rowCount()) return;
  const std::vector<PanelRowLook::Button>& buttons = look(row).buttons;
  if (button >= buttons.size()) return;
  const Row& at = rows_[static_cast<std::size_t>(row)];
  // Copied out before an action runs, because the action may change the panel and with it the rows
  // that `at` refers to.
  const std::uint64_t id = at.key.id;
  auto& actions = panel_.actions;
  switch (buttons[button].press) {
    case PanelRowLook::Press::cancel: return actions.cancel(id);
    case PanelRowLook::Press::retry: return actions.retry(id);
    case PanelRowLook::Press::stopOperation: return actions.stopOperation(id);
    // Only line rows get here: pressOf() alone gives reveal, and operationLook() offers just
    // stopOperation. So at.line is set.
    case PanelRowLook::Press::reveal: {
      // A copy: the action may change the panel, and so this row.
      const TransferLine line = *at.line;
      return actions.reveal(line);
    }
  }
}

// `at` is a place in the panel's order, operations first: with 2 operations, place 3 is the
// queue's item 1.
TransfersListModel::Key TransfersListModel::keyAt(std::size_t at) const {
  const auto& operations = panel_.operations.get();
  if (at < operations.size()) return {true, operations[at].id};
  return {false, panel_.snapshot.get().items[at - operations.size()].id};
}

TransfersListModel::Row TransfersListModel::rowAt(std::size_t at) const {
  const auto& operations = panel_.operations.get();
  Row row;
  row.key = keyAt(at);
  // An operation is copied into its row, which lets a later update compare the old value with the
  // panel's new one. A line is pointed to inside mirrored_, so mirrored_ must already be the
  // current snapshot.
  if (at < operations.size()) row.operation = std::make_unique<Operation>(operations[at]);
  else row.line = mirrored_->items.record(at - operations.size()).get();
  return row;
}

void TransfersListModel::update() {
  updateRows();
  // The exchange empties changed_ before any signal goes out, so an update set off by a view's
  // reaction starts with a list of its own.
  emitChanged(std::exchange(changed_, {}));
}

bool TransfersListModel::updateInPlace(const RecordList<TransferLine>::Records& lines, bool renamed) {
  const auto& operations = panel_.operations.get();
  const std::size_t ops = operations.size();
  if (operationRows() != ops) return false;
  for (std::size_t at = 0; at < ops; ++at)
    if (rows_[at].key.id != operations[at].id) return false;
  const std::size_t had = rows_.size() - ops;
  const std::size_t common = std::min(had, lines.size());
  // A line's row is looked at only when its record is another one now.
  for (std::size_t at = 0; at < common; ++at) {
    const Row& row = rows_[ops + at];
    // The same record means the same line, so ids are compared only where the pointer differs.
    if (row.line != lines[at].get() && row.key.id != lines[at]->id) return false;
  }
  for (std::size_t at = 0; at < ops; ++at) {
    Row& row = rows_[at];
    if (*row.operation == operations[at]) continue;
    *row.operation = operations[at];
    row.look.reset();
    changed_.push_back(static_cast<int>(at));
  }
  for (std::size_t at = 0; at < common; ++at) {
    Row& row = rows_[ops + at];
    const TransferLine* now = lines[at].get();
    // The old record can still be read because updateRows() holds the previous snapshot until it
    // returns.
    const bool differs = row.line != now && !(*row.line == *now);
    // Moved over even when the values are equal, since the old record may go with its snapshot.
    row.line = now;
    // A line's status texts are made with the connection's name, so a new name outdates the looks
    // of unchanged lines too.
    if (differs || renamed) {
      row.look.reset();
      changed_.push_back(static_cast<int>(ops + at));
    }
  }
  if (lines.size() > had) {
    const int from = static_cast<int>(rows_.size());
    // The last row is inclusive: with 2 operations, 3 old lines and 5 new ones, rows 5 to 6 are
    // announced.
    beginInsertRows({}, from, from + static_cast<int>(lines.size() - had) - 1);
    rows_.reserve(ops + lines.size());
    for (std::size_t at = ops + had; at < ops + lines.size(); ++at) rows_.push_back(rowAt(at));
    endInsertRows();
  } else if (lines.size() < had) {
    beginRemoveRows({}, static_cast<int>(ops + lines.size()), static_cast<int>(rows_.size()) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(ops + lines.size()), rows_.end());
    // Thousands of lines gone take their room along.
    constexpr std::size_t ROOM_KEPT = 1024;
    // After a fall from 5000 rows to 100, a capacity of 5000 exceeds 2 * 100 + 1024 = 1224 and is
    // given back; after a fall to 3000 it stays, being below 7024.
    if (rows_.capacity() > 2 * rows_.size() + ROOM_KEPT) rows_.shrink_to_fit();
    endRemoveRows();
  }
  return true;
}

void TransfersListModel::updateRows() {
  const auto& operations = panel_.operations.get();
  // The snapshot the rows pointed into stays until they point into this one.
  const std::shared_ptr<const TransfersSnapshot> before = std::exchange(mirrored_, panel_.snapshot.shared());
  const auto& lines = mirrored_->items;
  const std::size_t total = operations.size() + lines.size();
  // Compared before connection_ is overwritten on the next line, or a new name would go unnoticed.
  const bool renamed = panel_.connectionName.get() != connection_;
  connection_ = panel_.connectionName.get();
  // Most snapshots only move a few lines on: their rows alone are looked at.
  if (updateInPlace(lines.records(), renamed)) return;

  // Where each row wanted stands; a key given twice makes the list again.
  std::unordered_map<Key, std::size_t, KeyHash> wanted;
  wanted.reserve(total);
  for (std::size_t at = 0; at < total; ++at) wanted.emplace(keyAt(at), at);

  // The rows that left, in runs from the end.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
    if (wanted.count(rows_[static_cast<std::size_t>(last)].key)) {
      --last;
      continue;
    }
    // Widens the run downwards while rows are unwanted. From A B C D E with A and D wanted, row 4
    // goes first, then rows 1 to 2; working from the end keeps the lower row numbers right.
    int first = last;
    while (first > 0 && !wanted.count(rows_[static_cast<std::size_t>(first - 1)].key)) --first;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }

  // Those that stay keep their order, or the list is made again (the
  // queue lists its items by their ids once a copy leaves for another
  // server); each keeps its unfolded report.
  bool inOrder = wanted.size() == total;
  // The rows left must have rising places in the panel. Rows 1, 2, 3 now at places 0, 2, 1 fail at
  // the last pair. The lookups succeed because unwanted rows are already gone.
  for (std::size_t at = 1; inOrder && at < rows_.size(); ++at) {
    inOrder = wanted.at(rows_[at - 1].key) < wanted.at(rows_[at].key);
  }
  if (!inOrder) {
    std::unordered_map<Key, bool, KeyHash> unfolded;
    // Saved before the rows are cleared, as the unfolded state lives in the rows alone and not in
    // the panel.
    for (const Row& row : rows_) unfolded.emplace(row.key, row.showsReport);
    beginResetModel();
    rows_.clear();
    std::unordered_set<Key, KeyHash> seen;
    for (std::size_t at = 0; at < total; ++at) {
      Row row = rowAt(at);
      // A repeated key keeps its first place, so that one key stands for one row.
      if (!seen.insert(row.key).second) continue;
      if (auto kept = unfolded.find(row.key); kept != unfolded.end()) row.showsReport = kept->second;
      rows_.push_back(std::move(row));
    }
    endResetModel();
    // Nothing is noted as changed here: a reset already makes the views read the rows afresh.
    return;
  }
  std::vector<int>& changed = changed_;

  // New rows in runs where they stand; rows whose value changed noted.
  std::unordered_set<Key, KeyHash> kept;
  kept.reserve(rows_.size());
  // Taken before any insertion, so it tells rows that stayed from places that need a new row.
  for (const Row& row : rows_) kept.insert(row.key);
  std::size_t row = 0;
  for (std::size_t at = 0; at < total;) {
    // Rows before `row` already match the panel's places before `at`. As kept rows are in the
    // panel's order, a mismatch means a new key stands here, so the run below takes in at least
    // one place. With rows 1, 4 and a panel of 1, 2, 3, 4, row 0 matches, 2 and 3 go in as rows 1
    // to 2, and 4 then matches at row 3.
    if (row < rows_.size() && rows_[row].key == keyAt(at)) {
      Row& same = rows_[row];
      const bool isLine = !same.key.operation;
      bool differs = false;
      if (isLine) {
        const TransferLine* line = lines.record(at - operations.size()).get();
        differs = same.line != line && *same.line != *line;
        same.line = line;
      } else {
        const Operation& operation = operations[at];
        differs = *same.operation != operation;
        if (differs) *same.operation = operation;
      }
      if (differs || (renamed && isLine)) {
        same.look.reset();
        // This number is final, since later insertions happen further down.
        changed.push_back(static_cast<int>(row));
      }
      ++row;
      ++at;
      continue;
    }
    const std::size_t first = at;
    while (at < total && !kept.count(keyAt(at))) ++at;
    const int from = static_cast<int>(row);
    beginInsertRows({}, from, from + static_cast<int>(at - first) - 1);
    // Gathered first and inserted together, so the rows behind shift once per run. They are moved
    // in because a row owns its operation and look and cannot be copied.
    std::vector<Row> made;
    made.reserve(at - first);
    for (std::size_t each = first; each < at; ++each) made.push_back(rowAt(each));
    rows_.insert(rows_.begin() + from, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    endInsertRows();
    row += at - first;
  }
}

void TransfersListModel::emitChanged(const std::vector<int>& rows) {
  // Row by row: a view measures again only the rows named, and finds out
  // at once whether each is on screen; of a run it would place every row.
  for (const int row : rows) Q_EMIT dataChanged(index(row), index(row));
}

}  // namespace tessaly::app
