// How the window tests find a row of the folder outline by its name.
#pragma once

#include <QString>

#include "windows/folders/folder_outline_view.h"

namespace tessaly::app::testing {

// The row named `name` at the outline's top level or under one of its top
// rows; invalid when there is none.
inline QModelIndex outlineRow(const FolderOutlineView* view, const QString& name) {
  const QAbstractItemModel* model = view->model();
  const auto within = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex at = model->index(row, 0, parent);
      if (at.data().toString() == name) return at;
    }
    return QModelIndex();
  };
  if (QModelIndex top = within({}); top.isValid()) return top;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (QModelIndex under = within(model->index(row, 0)); under.isValid()) return under;
  }
  return {};
}

// Adds the row named `name` to the outline's selection.
inline void selectRowNamed(FolderOutlineView* view, const QString& name) {
  view->selectionModel()->select(outlineRow(view, name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace tessaly::app::testing
