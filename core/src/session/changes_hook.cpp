// The domains' side of applying changes: the domains under a folder the
// app renamed or moved are found again where it now is (a moved one's
// config.xml written again with the new path), and the sites whose folders
// changed are checked again a little later.
#include <vector>

#include "domains/session_domains.h"
#include "session/changes.h"
#include "session/domains.h"
#include "session/shared.h"

namespace tessaly::session {

asio::awaitable<bool> changes_for_domains(Shared& shared, const Changes& changes,
                                          const std::vector<Renaming>& folder_renamings) {
  std::vector<Bytes> changed;
  for (const auto* list : {&changes.created, &changes.removed, &changes.modified})
    changed.insert(changed.end(), list->begin(), list->end());
  for (const auto& renaming : changes.renamed) changed.push_back(renaming.to);
  if (!changed.empty()) note_site_changes(shared.shared_from_this(), changed);

  bool domains_changed = false;
  for (const auto& renaming : folder_renamings) {
    auto live = shared.live();
    if (!live) {
      // Without a connection nothing can be found where the folder now is:
      // what lay under its old path is forgotten until a listing meets it.
      domains_changed =
          !domains::forget_within(*shared.domains(), renaming.from, shared.cache()).empty() ||
          domains_changed;
      continue;
    }
    auto moved = co_await domains::follow_moved_folder(live, shared.domains(), shared.cache(),
                                                       renaming, signals::CancelNode::make());
    domains_changed = moved.changed || domains_changed;
    if (moved.problem && shared.journal()) shared.journal()->note_problem(*moved.problem, shared.home());
  }
  co_return domains_changed;
}

}  // namespace tessaly::session
