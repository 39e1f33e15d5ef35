// The domains' side of applying changes: a domain folder the app renamed or
// moved keeps its tie (its config.xml written again with the new path), and
// the sites whose folders changed are checked again a little later.
#include <vector>

#include "session/changes.h"
#include "session/domains.h"
#include "session/shared.h"

namespace tessaly::session {

asio::awaitable<void> changes_for_domains(Shared& shared, const Changes& changes) {
  bool told = false;
  if (auto live = shared.live(); live && !changes.renamed.empty()) {
    told = co_await domains::follow_renamings(live, shared.domains(), shared.cache(),
                                              changes.renamed, shared.journal());
  }
  if (told) tell_domains_changed(shared);

  std::vector<Bytes> changed;
  for (const auto* list : {&changes.created, &changes.removed, &changes.modified})
    changed.insert(changed.end(), list->begin(), list->end());
  for (const auto& renaming : changes.renamed) {
    changed.push_back(renaming.from);
    changed.push_back(renaming.to);
  }
  if (!changed.empty()) note_site_changes(shared.shared_from_this(), changed);
}

}  // namespace tessaly::session
