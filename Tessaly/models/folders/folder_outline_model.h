// The item model of a server window's folder outline, over its folder
// nodes: the rows of the folder shown (or of a search) at the top level, or
// under the one top row of the folder itself, and the rows of each folder
// opened in place under its row. Batches of the core's changes reach it as
// runs of removed and inserted rows, never as a reset of the model, so that
// a view keeps its selection and its open rows through them. QtCore only;
// main thread.
#pragma once

#include <QAbstractItemModel>
#include <QDate>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/folders/folder_node.h"

namespace tessaly::app {

struct ItemIcon;

// The outline's columns, in their order.
enum class FolderColumn { name, size, modified, kind, rights, owner, group, webAddress, location };
inline constexpr int FOLDER_COLUMN_COUNT = 9;

// The column's identifier ("name", "size", ...), and the column of one.
std::string columnIdentifier(FolderColumn column);
std::optional<FolderColumn> columnOfIdentifier(std::string_view identifier);
// The column's title in its header and menus.
std::string columnTitle(FolderColumn column);
// Size and rights read from the right.
bool columnIsRightAligned(FolderColumn column);

// What the window tells the cells of its session: none without one.
struct CellSession {
  Bytes home;
  std::string user;
};

class FolderOutlineModel : public QAbstractItemModel, private NodeOutline {
 public:
  // What the model asks of its window, each optional.
  struct Hooks {
    // The readable web address of a row tied to a web site.
    std::function<std::optional<std::string>(const RowItem&)> webAddress;
    // Whether a row of that kind can open in place (a folder, outside a
    // search); none when no row can.
    std::function<bool(FolderRowKind)> expandable;
    // A row's name typed in its cell; the rename happens on the server.
    std::function<void(const RowItem&, std::string)> rename;
    // The window's home and user while it has a session; none without.
    std::function<std::optional<CellSession>()> session;
    // Whether a folder is the server side of one of the session's
    // synchronisation points; false without a session.
    std::function<bool(const Bytes& folder)> syncPoint;
  };

  explicit FolderOutlineModel(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

  // How folder rows open in place: which can, and the node of one opened
  // (none when it cannot be listed). Without them no row opens.
  void setOpening(std::function<bool(FolderRowKind)> canOpen, std::function<FolderNode*(RowItem&)> open);
  // The row opens in place: its node is made and its rows are told as
  // inserted. Not Qt's fetching of more rows, which views and testers ask
  // of every row they meet: a folder is listed only when it is opened.
  bool canOpen(const QModelIndex& row) const;
  void open(const QModelIndex& row);
  // The node of an opened row goes, and its rows with it.
  void dropChildren(RowItem& item);

  // The outline shows that node's rows at its top level, or, with a top
  // item, that item alone with the node's rows under it.
  void setTop(std::shared_ptr<FolderNode> node, std::shared_ptr<RowItem> topItem = nullptr);
  const std::shared_ptr<FolderNode>& topNode() const { return top_; }
  const std::shared_ptr<RowItem>& topItem() const { return topItem_; }

  // Applies a batch of its listing's changes to `node` and to the views;
  // the changed rows are drawn again in every column.
  void apply(FolderNode& node, const FolderChangeSet& changes);

  // The readable web address shown after the name of a folder tied to a
  // web site; none for other rows.
  std::optional<std::string> webAddressOf(const RowItem& item) const;
  // The icon of a row: a folder kept in step with a folder of this
  // computer carries the synchronisation badge (a link to one does not:
  // the point is the folder itself).
  const ItemIcon& iconOf(const RowItem& item) const;
  // The item of a row, made on first use; none for an invalid index. The
  // bare pointer is good until the next item is made (a node lets go of
  // the items nobody holds): what is kept across that is held.
  RowItem* itemAt(const QModelIndex& index) const;
  std::shared_ptr<RowItem> heldItemAt(const QModelIndex& index) const;
  // The node that lists the rows under `parent`; none when it lists none.
  FolderNode* nodeUnder(const QModelIndex& parent) const;
  // The row of an item the model shows; invalid when it shows none.
  QModelIndex indexOfItem(const RowItem& item, int column = 0) const;
  // The index of the row that lists `node`'s rows (invalid: the top level);
  // none when the node hangs under no row the model shows.
  std::optional<QModelIndex> parentOf(const FolderNode& node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void beginRemove(const FolderNode& node, std::uint32_t first, std::uint32_t last) override;
  void endRemove(const FolderNode& node) override;
  void beginInsert(const FolderNode& node, std::uint32_t first, std::uint32_t last) override;
  void endInsert(const FolderNode& node) override;
  void beginMoves(const FolderNode& node) override;
  void endMoves(const FolderNode& node, const RowMoves& moves) override;
  // A modification time as its column writes it; the texts of one day are
  // kept, as "today" and "yesterday" change at midnight.
  const QString& modifiedShown(const std::optional<std::int64_t>& seconds) const;

  Hooks hooks_;
  std::function<FolderNode*(RowItem&)> open_;
  // The row whose node is being made: no rows under it until announced.
  const RowItem* opening_ = nullptr;
  mutable std::unordered_map<std::int64_t, QString> modifiedTexts_;
  mutable QDate modifiedDay_;
  std::shared_ptr<FolderNode> top_;
  std::shared_ptr<RowItem> topItem_;
  // Whether the run under way was announced: a node hanging under no row
  // shown changes without telling the views.
  bool announced_ = false;
  // The persistent rows a move of a node's rows must place again: each in
  // the node or under one of its rows, with the index of that row.
  struct Placed {
    QModelIndex index;
    std::uint32_t row = 0;
    bool inside = false;  // under the row, not the row itself
  };
  std::vector<Placed> placed_;
};

}  // namespace tessaly::app
