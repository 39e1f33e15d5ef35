#include "models/bridge/legacy_import.h"

namespace tessaly::app {

LegacyProjectPreview LegacyProjectPreview::fromCore(const LegacyProject& project) {
  LegacyProjectPreview preview;
  preview.file = project.file;
  preview.name = project.name;
  preview.host = project.host;
  preview.port = project.port;
  preview.user = project.user;
  preview.bookmarks = project.bookmarks;
  preview.syncPoints = project.sync_points;
  preview.alreadyImported = project.already_imported;
  if (project.problem) {
    preview.problem = LegacyProblem{LegacyProblem::Unreadable{}};
    return preview;
  }
  ConnectionAuth auth;
  if (auto key = std::get_if<Auth::KeyFile>(&project.auth.value)) {
    auth.value = ConnectionAuth::KeyFile{key->file};
    if (project.key_missing) preview.problem = LegacyProblem{LegacyProblem::KeyMissing{key->file}};
  } else if (std::holds_alternative<Auth::Agent>(project.auth.value)) {
    auth.value = ConnectionAuth::Agent{};
  }
  preview.auth = auth;
  return preview;
}

}  // namespace tessaly::app
