// The server window's size command, its way to the go-to sheet, and the
// inspector's buttons that reach them and the domains' family
// (domains_family.cpp).
#include <QPointer>

#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

using C = Command;

}  // namespace

bool ServerWindow::performDomainCommand(Command command) {
  switch (command) {
    case C::goToFolder: showGoToFolder(); return true;
    case C::computeSize: computeSelectionSize(); return true;
    default: return domains_->perform(command);
  }
}

void ServerWindow::bindDomainActions() {
  InspectorModel::Actions& actions = inspectorModel_->actions;
  QPointer<ServerWindow> self(this);
  auto command = [self](Command command) {
    return [self, command] {
      if (self && self->hasWindow()) performIn({self.data()}, command);
    };
  };
  // The button stands under the item it sizes, a link to a folder too:
  // it runs the command itself, which sizes the single row whatever it is.
  actions.computeSize = [self] {
    if (self && self->hasWindow()) self->computeSelectionSize();
  };
  actions.checkDomain = command(C::checkDomain);
  actions.dissociate = command(C::dissociateDomain);
  // The sheet for the target folder.
  actions.associate = [self] {
    if (!self || !self->hasWindow()) return;
    if (const std::optional<Bytes> folder = targetFolder(self->commandFacts())) self->domains_->showSheet(*folder);
  };
  // The sheet for the first selected row when it is a folder, else for the
  // folder it is in.
  actions.associateParent = [self] {
    if (!self || !self->hasWindow()) return;
    const HeldItems rows = self->rows_->selectedItems();
    if (rows.empty()) return;
    const RowItem& first = *rows.front();
    std::optional<Bytes> folder;
    if (!isFolderKind(first.row.kind) && self->live_) folder = parent_path(first.path);
    self->domains_->showSheet(folder.value_or(first.path));
  };
}

void ServerWindow::computeSelectionSize() {
  if (!live_ || closed_) return;
  const HeldItems rows = rows_->selectedItems();
  std::vector<Bytes> selected;
  for (const auto& row : rows) selected.push_back(row->path);
  if (const std::optional<Bytes> folder = sizeFolder(selected, folderForRows(rows))) {
    inspectorFeed_->computeSizeOf(*folder);
  }
}

}  // namespace tessaly::app
