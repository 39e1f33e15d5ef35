// The server window's size and domain commands: the size of what the
// selection designates, the web domain sheet of a folder, the test of a
// domain's site, untying after a question, and the undo of each tie; and
// the inspector's buttons that run them.
#include <QPointer>

#include "models/bridge/texts.h"
#include "models/commands/domain_commands.h"
#include "models/common/text_util.h"
#include "models/server/domain_sheet.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/server/domain_sheet_dialog.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

using C = Command;

// What the domain flows reach of the window: nothing once it has gone.
std::shared_ptr<const DomainWindow> domainWindowOf(ServerWindow* window) {
  QPointer<ServerWindow> self(window);
  auto alive = [self] { return self && self->hasWindow(); };
  DomainWindow hooks;
  hooks.domains = [self, alive]() -> std::shared_ptr<DomainsManaging> {
    if (!alive()) return nullptr;
    const std::shared_ptr<ServerSession> live = self->liveSession();
    return live ? live->domains() : nullptr;
  };
  hooks.showProblem = [self, alive](const std::string& title, const ServerProblem& problem) {
    if (alive()) self->showProblem(title, problem, std::nullopt, {});
  };
  hooks.registerUndo = [self, alive](UndoStep step) {
    if (alive()) self->registerUndo(std::move(step));
  };
  return std::make_shared<const DomainWindow>(std::move(hooks));
}


}  // namespace

bool ServerWindow::performDomainCommand(Command command) {
  switch (command) {
    case C::goToFolder: showGoToFolder(); return true;
    case C::computeSize: computeSelectionSize(); return true;
    case C::associateDomain:
      if (const std::optional<Bytes> folder = targetFolder(commandFacts())) showDomainSheet(*folder);
      return true;
    case C::checkDomain: checkTargetDomain(); return true;
    case C::dissociateDomain: confirmDissociateTarget(); return true;
    default: return false;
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
  actions.computeSize = command(C::computeSize);
  actions.checkDomain = command(C::checkDomain);
  actions.dissociate = command(C::dissociateDomain);
  // The sheet for the target folder.
  actions.associate = [self] {
    if (!self || !self->hasWindow()) return;
    if (const std::optional<Bytes> folder = targetFolder(self->commandFacts())) self->showDomainSheet(*folder);
  };
  // The sheet for the first selected row when it is a folder, else for the
  // folder it is in.
  actions.associateParent = [self] {
    if (!self || !self->hasWindow()) return;
    const std::vector<RowItem*> rows = self->rows_->selectedItems();
    if (rows.empty()) return;
    const RowItem& first = *rows.front();
    std::optional<Bytes> folder;
    if (!isFolderKind(first.row.kind) && self->live_) folder = parent_path(first.path);
    self->showDomainSheet(folder.value_or(first.path));
  };
}

void ServerWindow::computeSelectionSize() {
  if (!live_ || closed_) return;
  const std::vector<RowItem*> rows = rows_->selectedItems();
  std::vector<Bytes> selected;
  for (const RowItem* row : rows) selected.push_back(row->path);
  if (const std::optional<Bytes> folder = sizeFolder(selected, folderForRows(rows))) {
    inspectorFeed_->computeSizeOf(*folder);
  }
}

void ServerWindow::checkTargetDomain() {
  if (!live_ || closed_) return;
  const std::optional<Bytes> folder = targetFolder(commandFacts());
  if (!folder) return;
  const std::optional<DomainSummary> domain = live_->browser()->domainOf(*folder);
  if (!domain) return;
  inspectorModel_->domainChecking.set(true);
  QPointer<ServerWindow> self(this);
  // The domains remember the result as the folder's last test: the
  // inspector reads it there.
  live_->domains()->test(*folder, domain->url, [self](DomainTestResult) {
    if (!self || !self->hasWindow()) return;
    self->inspectorModel_->domainChecking.set(false);
    self->updateInspector(true);
  });
}

void ServerWindow::confirmDissociateTarget() {
  if (!live_ || closed_ || !frame_) return;
  const std::optional<Bytes> folder = targetFolder(commandFacts());
  if (!folder) return;
  // Only a domain's own folder: one inside it never unties the domain.
  const std::optional<DomainSummary> domain = live_->browser()->domainOf(*folder);
  if (!domain || domain->folder != *folder) return;
  const AlertSpec alert = dissociateAlert(lastPathComponent(display_path(*folder)), domain->name);
  const std::shared_ptr<const DomainWindow> window = domainWindowOf(this);
  presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(alert, parent, [window, folder = *folder, url = domain->url](int button) {
      if (button == DISSOCIATE_CONFIRM) dissociateDomain(window, folder, url);
    });
  });
}

void ServerWindow::showDomainSheet(const Bytes& path) {
  if (!live_ || closed_ || !frame_) return;
  const std::shared_ptr<ServerSession> live = live_;
  // The closest domain counts only when it is the folder's own.
  std::optional<DomainSummary> summary = live->browser()->domainOf(path);
  if (summary && summary->folder != path) summary.reset();
  const std::string address = summary ? summary->url : suggest_url(path).value_or(std::string());
  auto model = std::make_shared<DomainSheetModel>(titleForPath(path), address);
  model->normalize = [context = live->context()](const std::string& text) -> tl::expected<std::string, ServerProblem> {
    Result<std::string> normalized = normalize_url(text);
    if (!normalized) return tl::unexpected(ServerProblem::fromCore(normalized.error(), context));
    return std::move(*normalized);
  };
  model->test = [domains = live->domains(), path](std::string address, std::function<void(DomainTestResult)> done) {
    domains->test(path, std::move(address), std::move(done));
  };
  QPointer<ServerWindow> self(this);
  model->cancel = [self] {
    if (self) self->dismissSheets();
  };
  const std::shared_ptr<const DomainWindow> window = domainWindowOf(this);
  std::optional<std::string> previous;
  if (summary) previous = summary->url;
  model->associate = [self, window, path, previous](std::string address) {
    if (!self) return;
    // Ending the sheet lets its model go: what the tie needs is held here.
    const auto held = window;
    const Bytes folder = path;
    const std::optional<std::string> before = previous;
    self->dismissSheets();
    if (self->hasWindow()) associateFromSheet(held, folder, std::move(address), before);
  };
  presentSheet([&](QWidget* parent) { return DomainSheetDialog::present(model, parent); });
}

}  // namespace tessaly::app
