// The domains' side of applying changes: a domain folder the app renamed or
// moved keeps its tie (its config.xml written again with the new path), and
// the sites whose folders changed are checked again a little later.
#include <vector>

#include "browse/folder_key.h"
#include "domains/marker.h"
#include "session/changes.h"
#include "session/domains.h"
#include "domains/sftp_files.h"
#include "session/shared.h"

namespace tessaly::session {

asio::awaitable<void> changes_for_domains(Shared& shared, const Changes& changes) {
  bool told = false;
  for (const auto& renaming : changes.renamed) {
    auto domain = domains::domain_of_path(*shared.domains(), renaming.from);
    if (!domain || browse::folder_key(domain->folder) != browse::folder_key(renaming.from)) continue;
    auto live = shared.live();
    if (!live) break;
    domains::SftpFiles files(live->work);
    auto written = co_await domains::write_config(files, renaming.to, domain->url,
                                                  domains::pwd_form_copy(*live));
    domains::forget_domain(*shared.domains(), renaming.from, shared.cache());
    if (written) domains::keep_domain(*shared.domains(), *written, shared.cache());
    else shared.journal()->note_problem(written.error());
    told = true;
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
