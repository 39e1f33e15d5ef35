#include "session/edits.h"

#include <string>

#include "edit/edit_paths.h"

namespace tessaly::session {

Result<void> check_edit_id(std::string_view id) {
  if (edit::is_edit_id(id)) return {};
  return fail(Problem::Local{std::string(id), LocalIssue::Other, std::string(NO_SUCH_EDIT)});
}

}  // namespace tessaly::session
