/*
 * Carries out the window's commands on web domains and builds what their flows need. Each command
 * first asks the window for its open session and the target folder, and ends quietly when either
 * is missing. A test, an alert or a sheet answers later, perhaps after the window has closed, so
 * its callback holds the window weakly and looks again before acting. Untying and associating both
 * go through the hooks of domainWindow().
 */
#include "windows/server/domains_family.h"

#include <QPointer>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/server/domain_sheet.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/domain_sheet_dialog.h"

namespace tessaly::app {

// What the domain flows reach of the window: nothing once it has gone.
std::shared_ptr<const DomainWindow> DomainsFamily::domainWindow() {
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  auto open = [weak]() -> std::shared_ptr<WindowContext> {
    auto window = weak.lock();
    return window && window->sheetParent() ? window : nullptr;
  };
  DomainWindow hooks;
  // The session is looked up at each call, so a step run later gets the domains of the session
  // open then, or null when there is none.
  hooks.domains = [open]() -> std::shared_ptr<DomainsManaging> {
    auto window = open();
    const std::shared_ptr<ServerSession> live = window ? window->openSession() : nullptr;
    return live ? live->domains() : nullptr;
  };
  // The family goes with its window: while the window stands, so does it.
  hooks.showProblem = [this, open](const std::string& title, const ServerProblem& problem) {
    // `this` is held bare here: open() has to succeed before own_ is touched.
    if (open()) own_.showProblem(title, problem);
  };
  hooks.registerUndo = [open](UndoStep step) {
    if (auto window = open()) window->registerUndo(std::move(step));
  };
  return std::make_shared<const DomainWindow>(std::move(hooks));
}

// True means the command belongs here, even when no folder or session let it do anything.
bool DomainsFamily::perform(Command command) {
  switch (command) {
    case Command::associateDomain:
      if (const std::optional<Bytes> folder = targetFolder(window_.commandFacts())) showSheet(*folder);
      return true;
    case Command::checkDomain: checkTarget(); return true;
    case Command::dissociateDomain: confirmDissociateTarget(); return true;
    default: return false;
  }
}

// The closest domain serves here, unlike in the other two commands: for a folder inside a domain's
// own, the domain's address is tested on behalf of that inner folder.
void DomainsFamily::checkTarget() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return;
  const std::optional<Bytes> folder = targetFolder(window_.commandFacts());
  if (!folder) return;
  const std::optional<DomainSummary> domain = live->browser()->domainOf(*folder);
  if (!domain) return;
  // Raised after the last early return, so a test that can't start never shows as running, and
  // before test(), so that an answer can only follow it.
  own_.checking(true);
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  // The domains remember the result as the folder's last test: the
  // inspector reads it there. The family goes with its window.
  live->domains()->test(*folder, domain->url, [this, weak](DomainTestResult) {
    auto window = weak.lock();
    if (!window || !window->sheetParent()) return;
    own_.checking(false);
  });
}

void DomainsFamily::confirmDissociateTarget() {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  const std::optional<Bytes> folder = targetFolder(window_.commandFacts());
  if (!folder) return;
  // Only a domain's own folder: one inside it never unties the domain.
  const std::optional<DomainSummary> domain = live->browser()->domainOf(*folder);
  if (!domain || domain->folder != *folder) return;
  const AlertSpec alert = dissociateAlert(lastPathComponent(display_path(*folder)), domain->name);
  const std::shared_ptr<const DomainWindow> window = domainWindow();
  // The builder refers to this method's locals, so it has to run before presentSheet returns. The
  // button's callback runs later and keeps its own copies: the answer unties the folder that was
  // asked about, whatever is selected by then.
  window_.presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(alert, parent, [window, folder = *folder, url = domain->url](int button) {
      if (button == DISSOCIATE_CONFIRM) dissociateDomain(window, folder, url);
    });
  });
}

void DomainsFamily::showSheet(const Bytes& path) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || !window_.sheetParent()) return;
  // The closest domain counts only when it is the folder's own.
  std::optional<DomainSummary> summary = live->browser()->domainOf(path);
  // With a domain on /www and `path` /www/img, the summary found is that of /www and is dropped:
  // the sheet then opens with a suggested address, or an empty one, and `previous` stays empty.
  if (summary && summary->folder != path) summary.reset();
  const std::string address = summary ? summary->url : suggest_url(path).value_or(std::string());
  auto model = std::make_shared<DomainSheetModel>(own_.titleForPath(path), address);
  model->normalize = [context = live->context()](const std::string& text) -> tl::expected<std::string, ServerProblem> {
    Result<std::string> normalized = normalize_url(text);
    if (!normalized) return tl::unexpected(ServerProblem::fromCore(normalized.error(), context));
    return std::move(*normalized);
  };
  // The sheet's tests stay with the domains of the session open now, while the hooks made below
  // look theirs up at each call.
  model->test = [domains = live->domains(), path](std::string address, std::function<void(DomainTestResult)> done) {
    domains->test(path, std::move(address), std::move(done));
  };
  std::weak_ptr<WindowContext> weak = window_.weakContext();
  model->cancel = [weak] {
    if (auto window = weak.lock()) window->dismissSheets();
  };
  const std::shared_ptr<const DomainWindow> window = domainWindow();
  std::optional<std::string> previous;
  if (summary) previous = summary->url;
  model->associate = [weak, window, path, previous](std::string address) {
    auto held = weak.lock();
    if (!held) return;
    // Ending the sheet lets its model go: what the tie needs is held here.
    const auto hooks = window;
    const Bytes folder = path;
    const std::optional<std::string> before = previous;
    // From here on the captures may be destroyed. Only the locals above and `address`, a parameter
    // passed by value, may be read.
    held->dismissSheets();
    if (held->sheetParent()) associateFromSheet(hooks, folder, std::move(address), before);
  };
  window_.presentSheet([&](QWidget* parent) { return DomainSheetDialog::present(model, parent); });
}

}  // namespace tessaly::app
