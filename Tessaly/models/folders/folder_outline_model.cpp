#include "models/folders/folder_outline_model.h"

#include <algorithm>
#include <array>

#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/folders/drop_decision.h"
#include "models/folders/folder_cells.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

constexpr std::array<const char*, FOLDER_COLUMN_COUNT> IDENTIFIERS = {
    "name", "size", "modified", "kind", "rights", "owner", "group", "webAddress", "location"};

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

std::string columnTitle(FolderColumn column) {
  switch (column) {
    case FolderColumn::name: return texts::serverColumnName();
    case FolderColumn::size: return texts::serverColumnSize();
    case FolderColumn::modified: return texts::serverColumnModified();
    case FolderColumn::kind: return texts::serverColumnKind();
    case FolderColumn::rights: return texts::serverColumnRights();
    case FolderColumn::owner: return texts::serverColumnOwner();
    case FolderColumn::group: return texts::serverColumnGroup();
    case FolderColumn::webAddress: return texts::serverColumnWebAddress();
    case FolderColumn::location: return texts::serverColumnLocation();
  }
  return {};
}

std::string columnIdentifier(FolderColumn column) { return IDENTIFIERS.at(std::size_t(column)); }

std::optional<FolderColumn> columnOfIdentifier(std::string_view identifier) {
  for (std::size_t at = 0; at < IDENTIFIERS.size(); ++at) {
    if (identifier == IDENTIFIERS[at]) return FolderColumn(at);
  }
  return std::nullopt;
}

bool columnIsRightAligned(FolderColumn column) {
  return column == FolderColumn::size || column == FolderColumn::rights;
}

void FolderOutlineModel::setOpening(std::function<bool(FolderRowKind)> canOpen,
                                    std::function<FolderNode*(RowItem&)> open) {
  hooks_.expandable = std::move(canOpen);
  open_ = std::move(open);
}

bool FolderOutlineModel::canOpen(const QModelIndex& parent) const {
  const RowItem* item = itemAt(parent.siblingAtColumn(0));
  return item && !item->children && open_ && hooks_.expandable && hooks_.expandable(item->row.kind);
}

void FolderOutlineModel::open(const QModelIndex& parent) {
  RowItem* item = canOpen(parent) ? itemAt(parent.siblingAtColumn(0)) : nullptr;
  if (!item) return;
  FolderNode* node = open_(*item);
  if (!node || node->slotCount() == 0) return;
  // The rows were there the moment the node was made: told as inserted.
  opening_ = item;
  beginInsertRows(parent.siblingAtColumn(0), 0, int(node->slotCount()) - 1);
  opening_ = nullptr;
  endInsertRows();
}

void FolderOutlineModel::dropChildren(RowItem& item) {
  if (!item.children || item.isRoot) return;
  const QModelIndex row = indexOfItem(item);
  const std::uint32_t count = item.children->slotCount();
  if (row.isValid() && count > 0) {
    beginRemoveRows(row, 0, int(count) - 1);
    item.children.reset();
    endRemoveRows();
  } else {
    item.children.reset();
  }
}

void FolderOutlineModel::setTop(std::shared_ptr<FolderNode> node, std::shared_ptr<RowItem> topItem) {
  beginResetModel();
  top_ = std::move(node);
  topItem_ = std::move(topItem);
  endResetModel();
}

// Each run of neighbouring rows that changed is told as one change: a view
// finds the rows of a change among its own, which for a row far from those
// on screen is a walk through them.
void FolderOutlineModel::apply(FolderNode& node, const FolderChangeSet& changes) {
  const std::vector<std::shared_ptr<RowItem>> refreshed = node.apply(changes, *this);
  if (refreshed.empty() || !parentOf(node)) return;
  std::vector<std::uint32_t> rows;
  rows.reserve(refreshed.size());
  for (const std::shared_ptr<RowItem>& item : refreshed) {
    if (const std::optional<std::uint32_t> at = node.indexOf(*item)) rows.push_back(*at);
  }
  std::sort(rows.begin(), rows.end());
  auto* const at = &node;
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t last = first;
    while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1) ++last;
    Q_EMIT dataChanged(createIndex(int(rows[first]), 0, at),
                       createIndex(int(rows[last]), FOLDER_COLUMN_COUNT - 1, at));
    first = last + 1;
  }
}

std::optional<std::string> FolderOutlineModel::webAddressOf(const RowItem& item) const {
  if (!item.row.domain || !hooks_.webAddress) return std::nullopt;
  return hooks_.webAddress(item);
}

const ItemIcon& FolderOutlineModel::iconOf(const RowItem& item) const {
  const bool point = item.row.kind == FolderRowKind::folder && hooks_.syncPoint && hooks_.syncPoint(item.path);
  return itemIcon(item.row, point);
}

RowItem* FolderOutlineModel::itemAt(const QModelIndex& index) const { return heldItemAt(index).get(); }

std::shared_ptr<RowItem> FolderOutlineModel::heldItemAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  auto* node = static_cast<FolderNode*>(index.internalPointer());
  if (!node) return topItem_;
  if (std::uint32_t(index.row()) >= node->slotCount()) return nullptr;
  return node->item(std::uint32_t(index.row()));
}

// Asked for every row the view lays out: a row with rows under it holds
// its node in its item, made already, so no item is made for this.
FolderNode* FolderOutlineModel::nodeUnder(const QModelIndex& parent) const {
  if (!parent.isValid()) return topItem_ ? nullptr : top_.get();
  if (parent.column() != 0 || parent.model() != this) return nullptr;
  auto* holder = static_cast<FolderNode*>(parent.internalPointer());
  const RowItem* item = holder ? holder->filled(std::uint32_t(parent.row())) : topItem_.get();
  return item ? item->children.get() : nullptr;
}

std::optional<QModelIndex> FolderOutlineModel::parentOf(const FolderNode& node) const {
  const std::shared_ptr<RowItem> above = node.parentItem();
  if (!above) {
    if (&node == top_.get() && !topItem_) return QModelIndex();
    return std::nullopt;
  }
  const QModelIndex at = indexOfItem(*above);
  if (!at.isValid() || above->children.get() != &node) return std::nullopt;
  return at;
}

QModelIndex FolderOutlineModel::indexOfItem(const RowItem& item, int column) const {
  if (&item == topItem_.get()) return createIndex(0, column, nullptr);
  const std::shared_ptr<FolderNode> node = item.node.lock();
  if (!node) return {};
  const std::optional<std::uint32_t> at = node->indexOf(item);
  if (!at || !parentOf(*node)) return {};
  return createIndex(int(*at), column, node.get());
}

QModelIndex FolderOutlineModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= FOLDER_COLUMN_COUNT) return {};
  if (!parent.isValid() && topItem_) return row == 0 ? createIndex(0, column, nullptr) : QModelIndex();
  FolderNode* node = nodeUnder(parent);
  if (!node || std::uint32_t(row) >= node->slotCount()) return {};
  return createIndex(row, column, node);
}

QModelIndex FolderOutlineModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  auto* node = static_cast<const FolderNode*>(child.internalPointer());
  if (!node) return {};
  return parentOf(*node).value_or(QModelIndex());
}

int FolderOutlineModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid() && topItem_) return 1;
  if (opening_ && parent.isValid() && itemAt(parent) == opening_) return 0;
  FolderNode* node = nodeUnder(parent);
  return node ? int(node->slotCount()) : 0;
}

int FolderOutlineModel::columnCount(const QModelIndex&) const { return FOLDER_COLUMN_COUNT; }

bool FolderOutlineModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return rowCount(parent) > 0;
  if (parent.column() != 0) return false;
  // The view asks this of every row when it lays them out: a row not read
  // yet answers by the kind its slot keeps, and gets no item.
  auto* node = static_cast<FolderNode*>(parent.internalPointer());
  const RowItem* item = node ? node->filled(std::uint32_t(parent.row())) : topItem_.get();
  if (item && item->children) return item->children->slotCount() > 0 || hooks_.expandable;
  if (!hooks_.expandable) return false;
  if (item) return hooks_.expandable(item->row.kind);
  return node && std::uint32_t(parent.row()) < node->slotCount() && hooks_.expandable(node->kind(std::uint32_t(parent.row())));
}

QVariant FolderOutlineModel::data(const QModelIndex& index, int role) const {
  const auto column = FolderColumn(index.column());
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                               (columnIsRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
  }
  RowItem* item = itemAt(index);
  if (!item) return {};
  const bool connected = hooks_.session && hooks_.session();
  if (role == Qt::ToolTipRole) {
    std::optional<std::string> tip;
    if (column == FolderColumn::name) tip = nameCellToolTip(*item, connected);
    else if (column == FolderColumn::rights) tip = rightsToolTip(*item, connected);
    return tip ? QVariant(qs(*tip)) : QVariant();
  }
  if (role == Qt::AccessibleTextRole) {
    if (column != FolderColumn::name) return {};
    return qs(voiceText(*item, hooks_.session ? hooks_.session() : std::nullopt, webAddressOf(*item)));
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (column) {
    case FolderColumn::modified: return modifiedShown(item->row.modified);
    case FolderColumn::webAddress:
      return qs(cellText(*item, column, hooks_.webAddress ? hooks_.webAddress(*item) : std::nullopt, connected));
    default: return qs(cellText(*item, column, std::nullopt, connected));
  }
}

const QString& FolderOutlineModel::modifiedShown(const std::optional<std::int64_t>& seconds) const {
  // Enough for the screens a scroll goes through; then it starts again.
  constexpr std::size_t KEPT = 4096;
  static const QString none;
  if (!seconds) return none;
  const QDate today = QDate::currentDate();
  if (today != modifiedDay_ || modifiedTexts_.size() >= KEPT) {
    modifiedTexts_.clear();
    modifiedDay_ = today;
  }
  auto [at, made] = modifiedTexts_.try_emplace(*seconds);
  if (made) at->second = qs(modifiedText(seconds));
  return at->second;
}

bool FolderOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  RowItem* item = itemAt(index);
  if (role != Qt::EditRole || !item || item->isRoot || FolderColumn(index.column()) != FolderColumn::name) return false;
  const std::string typed = value.toString().toStdString();
  if (typed.empty() || typed == item->row.display || !hooks_.rename) return false;
  // The row changes when the core reports the rename.
  hooks_.rename(*item, typed);
  return false;
}

// Asked of every row, as the view lays them out: a row not read yet is not
// read for this. A row that cannot open says so, so that the view does not
// ask whether it has rows; the drag leaves out the rows that cannot go.
Qt::ItemFlags FolderOutlineModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  auto* node = static_cast<FolderNode*>(index.internalPointer());
  const auto row = std::uint32_t(index.row());
  const RowItem* item = node ? node->filled(row) : topItem_.get();
  if (!item || !item->children) {
    // Only folders open, and only those the window lets open.
    const FolderRowKind kind = item ? item->row.kind : node && row < node->slotCount() ? node->kind(row) : FolderRowKind::other;
    if (!isFolderKind(kind) || !hooks_.expandable || !hooks_.expandable(kind)) flags |= Qt::ItemNeverHasChildren;
  }
  if (FolderColumn(index.column()) == FolderColumn::name && node) flags |= Qt::ItemIsEditable;
  if (node && (!item || dragsRow(*item))) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

QVariant FolderOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= FOLDER_COLUMN_COUNT) return {};
  const auto column = FolderColumn(section);
  if (role == Qt::DisplayRole) return qs(columnTitle(column));
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                               (columnIsRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

void FolderOutlineModel::beginRemove(const FolderNode& node, std::uint32_t first, std::uint32_t last) {
  const std::optional<QModelIndex> parent = parentOf(node);
  announced_ = parent.has_value();
  if (announced_) beginRemoveRows(*parent, int(first), int(last));
}

void FolderOutlineModel::endRemove(const FolderNode&) {
  if (announced_) endRemoveRows();
  announced_ = false;
}

void FolderOutlineModel::beginInsert(const FolderNode& node, std::uint32_t first, std::uint32_t last) {
  const std::optional<QModelIndex> parent = parentOf(node);
  announced_ = parent.has_value();
  if (announced_) beginInsertRows(*parent, int(first), int(last));
}

void FolderOutlineModel::endInsert(const FolderNode&) {
  if (announced_) endInsertRows();
  announced_ = false;
}

// The node's rows move as the rows of a sorted list do: the views lay the
// node out again once, and the persistent rows (selected, current, open)
// are placed again, those of rows gone or under them made invalid. The
// persistent rows are read before the slots change, as reading where a row
// hangs needs the rows above it as they stood.
void FolderOutlineModel::beginMoves(const FolderNode& node) {
  const std::optional<QModelIndex> parent = parentOf(node);
  announced_ = parent.has_value();
  placed_.clear();
  if (!announced_) return;
  Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(*parent)}, QAbstractItemModel::VerticalSortHint);
  for (const QModelIndex& index : persistentIndexList()) {
    bool inside = false;
    for (QModelIndex at = index; at.isValid(); at = at.parent(), inside = true) {
      if (at.internalPointer() != &node) continue;
      placed_.push_back({index, std::uint32_t(at.row()), inside});
      break;
    }
  }
}

void FolderOutlineModel::endMoves(const FolderNode& node, const RowMoves& moves) {
  if (!announced_) return;
  announced_ = false;
  QModelIndexList from;
  QModelIndexList to;
  from.reserve(qsizetype(placed_.size()));
  to.reserve(qsizetype(placed_.size()));
  for (const Placed& placed : placed_) {
    const std::optional<std::uint32_t> now = moves.after(placed.row);
    from.push_back(placed.index);
    if (!now) {
      to.push_back(QModelIndex());
    } else if (placed.inside) {
      to.push_back(placed.index);
    } else {
      to.push_back(createIndex(int(*now), placed.index.column(), const_cast<FolderNode*>(&node)));
    }
  }
  placed_.clear();
  changePersistentIndexList(from, to);
  const std::optional<QModelIndex> parent = parentOf(node);
  Q_EMIT layoutChanged({parent ? QPersistentModelIndex(*parent) : QPersistentModelIndex()},
                       QAbstractItemModel::VerticalSortHint);
}

}  // namespace tessaly::app
