#include "models/commands/domain_commands.h"

#include "models/bridge/texts.h"

namespace tessaly::app {

std::optional<Bytes> sizeFolder(const std::vector<Bytes>& selected, const std::optional<Bytes>& designated) {
  if (selected.size() == 1) return selected.front();
  return designated;
}

AlertSpec dissociateAlert(const std::string& folderName, const std::string& domainName) {
  AlertSpec alert;
  alert.message = texts::domainDissociateTitle(folderName, domainName);
  alert.informative = texts::domainDissociateText();
  alert.buttons = {texts::commonCancel(), texts::domainDissociateDissociate()};
  alert.escape = 0;
  return alert;
}

void setDomainAddress(const std::shared_ptr<const DomainWindow>& window, Bytes folder,
                      std::optional<std::string> address, std::function<void(bool)> done) {
  const std::shared_ptr<DomainsManaging> domains = window->domains ? window->domains() : nullptr;
  if (!domains) return done(false);
  const std::string title = address ? texts::domainAssociateFailedTitle() : texts::domainDissociateFailedTitle();
  auto told = [window, title, done](const Failure& failure) {
    // A cancellation, or an error that is no problem of the server, says
    // nothing.
    const auto* problem = std::get_if<ServerProblem>(&failure.value);
    if (problem && !isCancellation(failure) && window->showProblem) window->showProblem(title, *problem);
    done(false);
  };
  if (address) {
    domains->associate(std::move(folder), std::move(*address), [told, done](Expected<DomainSummary> tied) {
      if (!tied) return told(tied.error());
      done(true);
    });
  } else {
    domains->dissociate(std::move(folder), [told, done](Expected<void> untied) {
      if (!untied) return told(untied.error());
      done(true);
    });
  }
}

UndoStep domainStep(std::shared_ptr<const DomainWindow> window, Bytes folder, std::optional<std::string> set,
                    std::optional<std::string> back, std::string name) {
  UndoStep step;
  step.name = name;
  step.run = [window = std::move(window), folder = std::move(folder), set = std::move(set), back = std::move(back),
              name = std::move(name)](std::function<void(std::optional<UndoStep>)> done) {
    setDomainAddress(window, folder, set, [window, folder, set, back, name, done](bool ok) {
      if (!ok) return done(std::nullopt);
      done(domainStep(window, folder, back, set, name));
    });
  };
  return step;
}

void associateFromSheet(const std::shared_ptr<const DomainWindow>& window, Bytes folder, std::string address,
                        std::optional<std::string> previous) {
  setDomainAddress(window, folder, address, [window, folder, address, previous](bool ok) {
    if (!ok || !window->registerUndo) return;
    window->registerUndo(domainStep(window, folder, previous, address, texts::domainAssociateAssociate()));
  });
}

void dissociateDomain(const std::shared_ptr<const DomainWindow>& window, Bytes folder, std::string url) {
  setDomainAddress(window, folder, std::nullopt, [window, folder, url](bool ok) {
    if (!ok || !window->registerUndo) return;
    window->registerUndo(domainStep(window, folder, url, std::nullopt, texts::domainDissociateDissociate()));
  });
}

}  // namespace tessaly::app
