#include "models/folders/server_paths.h"

#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {

std::string titleForPath(BytesView path, BytesView home) {
  if (!home.empty() && path == home) return texts::serverSidebarHomeTitle();
  if (!parent_path(path)) return texts::serverSidebarRoot();
  return lastPathComponent(display_path(path));
}

}  // namespace tessaly::app
