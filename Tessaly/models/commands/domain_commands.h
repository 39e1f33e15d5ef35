// The domain commands of a server window and its size command, as plain
// flows over what the window gives them: the folder a size is computed
// for, the question before a folder is untied from its site, tying and
// untying with the alert of a failure, and the undo steps that set the
// previous address back (or untie), whose redo sets the new one again.
// Main thread only; a window gone meanwhile hears nothing and records
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/domain_records.h"
#include "models/commands/undo_step.h"
#include "models/common/alert.h"

namespace tessaly::app {

// What the domain commands need of their window; each closure does nothing
// (answers none) once the window has gone.
struct DomainWindow {
  // The window's domains; none without a session.
  std::function<std::shared_ptr<DomainsManaging>()> domains;
  // The alert of a failed command, titled `title`.
  std::function<void(const std::string& title, const ServerProblem& problem)> showProblem;
  std::function<void(UndoStep step)> registerUndo;
};

// What a size is computed for: the single selected row's own path,
// whatever its kind; else `designated`, the folder the selection
// designates (none while search results are shown).
std::optional<Bytes> sizeFolder(const std::vector<Bytes>& selected, const std::optional<Bytes>& designated);

// The question before `folderName` is untied from the site `domainName`:
// Cancel first and default, then untie (the button at DISSOCIATE_CONFIRM).
AlertSpec dissociateAlert(const std::string& folderName, const std::string& domainName);
inline constexpr int DISSOCIATE_CONFIRM = 1;

// Ties the folder to the address, or unties it without one; a failure is
// shown titled "domain.associateFailed.title" or
// "domain.dissociateFailed.title". Answers whether it was done.
void setDomainAddress(const std::shared_ptr<const DomainWindow>& window, Bytes folder,
                      std::optional<std::string> address, std::function<void(bool)> done);

// The step that sets `set` on the folder (none unties it) and, once that
// is done, gives the step that sets `back` again under the same name.
UndoStep domainStep(std::shared_ptr<const DomainWindow> window, Bytes folder, std::optional<std::string> set,
                    std::optional<std::string> back, std::string name);

// What the domain sheet's association runs: the folder tied to `address`,
// then the step that sets `previous` back (none: unties).
void associateFromSheet(const std::shared_ptr<const DomainWindow>& window, Bytes folder, std::string address,
                        std::optional<std::string> previous);

// The untying the user confirmed, undone by tying to `url` again.
void dissociateDomain(const std::shared_ptr<const DomainWindow>& window, Bytes folder, std::string url);

}  // namespace tessaly::app
