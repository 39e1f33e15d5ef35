#include "edit/kept_edits.h"

namespace tessaly::edit {

void clean_kept_edits(const std::filesystem::path& editing_folder) {
  // Edits keep no records between runs yet: the folder holds nothing that
  // a run could have left behind to clean.
  (void)editing_folder;
}

}  // namespace tessaly::edit
