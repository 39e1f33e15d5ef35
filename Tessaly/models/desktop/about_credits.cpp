#include "models/desktop/about_credits.h"

#include "models/bridge/texts.h"
#include "models/common/bundle.h"

namespace tessaly::app {

std::vector<CreditRun> aboutCredits() {
  const std::string name = appDisplayName();
  std::vector<CreditRun> runs{{texts::aboutOffered(name) + "\n", std::nullopt}};
  auto site = fillAddress("TYSiteURL");
  auto host = siteDisplayHost();
  if (site && host) {
    runs.push_back({*host, site});
    runs.push_back({"\n\n", std::nullopt});
  }
  runs.push_back({texts::aboutRsync(name), std::nullopt});
  bool first = true;
  const std::pair<std::string, std::optional<std::string>> links[] = {
      {texts::aboutRsyncSources(), rsyncSourcesURL()}, {texts::aboutRsyncLicense(), rsyncLicenceURL()}};
  for (const auto& [title, address] : links) {
    if (!address) continue;
    runs.push_back({first ? "\n" : " \u00B7 ", std::nullopt});
    runs.push_back({title, address});
    first = false;
  }
  return runs;
}

}  // namespace tessaly::app
