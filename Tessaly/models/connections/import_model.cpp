/*
 * Moves the sheet through its phases: load ends in showProjects, which settles on Offer or None,
 * importChosen goes through Importing to Done, and chooseFiles returns to Scanning and feeds load
 * again. The import service replies through callbacks; those that fill the sheet hold the model
 * weakly, so closing it ends their work, while the import holds it strongly. Changes to the list,
 * the ticks and the phase are told through changed_. The free functions at the end turn a preview
 * or a report into texts and touch no state of the model.
 */
#include "models/connections/import_model.h"

#include <memory>

#include "models/common/main_thread.h"
#include "models/bridge/texts.h"

namespace tessaly::app {

ImportModel::ImportModel(std::shared_ptr<AppServices> services, Mode mode)
    : services_(std::move(services)), mode_(mode) {}

void ImportModel::setChosen(const std::string& file, bool on) {
  // insert and erase both tell whether the set really changed, so ticking a ticked box notifies no
  // one.
  const bool changed = on ? chosen_.insert(file).second : chosen_.erase(file) != 0;
  if (changed) changed_.notify();
}

void ImportModel::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  changed_.notify();
}

// The model must already be owned by a shared_ptr, as shared_from_this throws otherwise. The phase
// is not touched before showProjects, so a caller that wants Scanning shown sets it first, as
// chooseFiles does.
void ImportModel::load(std::optional<LegacyScanResult> scan, std::vector<std::string> files) {
  std::weak_ptr<ImportModel> weak = shared_from_this();
  if (!files.empty()) return readFiles(std::move(files), 0, {});
  if (scan) return showProjects(std::move(scan->projects));
  services_->importer().scan([weak](LegacyScanResult found) {
    if (auto self = weak.lock()) self->showProjects(std::move(found.projects));
  });
}

// Each reply calls this again with next + 1, so one read is under way at a time and `read` keeps
// the order of `files`. With three files, next runs 0, 1, 2 and the call with 3 shows the result.
void ImportModel::readFiles(std::vector<std::string> files, std::size_t next,
                            std::vector<LegacyProjectPreview> read) {
  if (next == files.size()) return showProjects(std::move(read));
  std::weak_ptr<ImportModel> weak = shared_from_this();
  // Copied out first: `files` is moved into the closure within the call below, and arguments are
  // evaluated in no fixed order.
  std::string file = files[next];
  services_->importer().readProject(std::move(file), [weak, files = std::move(files), next,
                                                      read = std::move(read)](auto project) mutable {
    auto self = weak.lock();
    if (!self) return;
    // A file that cannot be read is left out without a word.
    if (project) read.push_back(std::move(*project));
    self->readFiles(std::move(files), next + 1, std::move(read));
  });
}

// The ticks start afresh with each list: what can be read and is not yet imported is ticked, and
// earlier choices are dropped.
void ImportModel::showProjects(std::vector<LegacyProjectPreview> projects) {
  std::set<std::string> chosen;
  for (const auto& project : projects) {
    if (!project.alreadyImported && !project.unreadable()) chosen.insert(project.file);
  }
  // Compared before the moves, which empty both locals. The phase is then set directly and not by
  // setPhase, so that list, ticks and phase reach the observers in a single notification.
  bool changed = projects != projects_ || chosen != chosen_;
  projects_ = std::move(projects);
  chosen_ = std::move(chosen);
  if (projects_.empty() && !std::holds_alternative<None>(phase_)) {
    phase_.emplace<None>();
    changed = true;
  } else if (!projects_.empty() && !std::holds_alternative<Offer>(phase_)) {
    phase_.emplace<Offer>();
    changed = true;
  }
  if (changed) changed_.notify();
}

void ImportModel::importChosen() {
  std::vector<std::string> files;
  // Going through the list keeps its order, where the set is sorted by name, and passes over a
  // tick whose file is not in the list.
  for (const auto& project : projects_) {
    if (isChosen(project.file)) files.push_back(project.file);
  }
  setPhase(Importing{});
  // The import holds the model to its end, whatever becomes of the sheet:
  // the offer is recorded, the lists read again and the report kept.
  std::shared_ptr<ImportModel> self = shared_from_this();
  // Only the launch offer takes the older version's settings too.
  services_->importer().importProjects(std::move(files), mode_ == Mode::firstLaunch,
                                       [self](LegacyImportReport report) {
    // Done is set before the model is presented again, so the new sheet opens on the report and
    // not on Importing.
    self->services_->importer().markOffered([self, report] {
      self->services_->bumpRevision();
      self->setPhase(Done{report});
      if (!self->sheet.hasWindow() && self->presentAgain) self->presentAgain(self);
    });
  });
}

void ImportModel::chooseFiles() {
  if (!sheet.hasWindow() || !openPanel) return;
  std::weak_ptr<ImportModel> weak = shared_from_this();
  openPanel([weak](std::optional<std::vector<std::string>> files) {
    auto self = weak.lock();
    if (!self || !files) return;
    self->setPhase(Scanning{});
    // A confirmed dialog without a file reads as a scan finding nothing.
    if (files->empty()) return self->showProjects({});
    self->load(std::nullopt, std::move(*files));
  });
}

void ImportModel::never() {
  services_->importer().markOffered([] {});
  close();
}

std::vector<std::string> legacyProjectFiles(const std::vector<std::string>& files) {
  std::vector<std::string> kept;
  const std::string ending = std::string(".") + LEGACY_PROJECT_EXTENSION;
  for (const auto& file : files) {
    // The length test needs the bare name: the whole of "/home/.vlon" is longer than the ending
    // and would pass.
    const auto slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // "x.vlon" has the extension, ".vlon" alone is a hidden file without one.
    if (name.size() > ending.size() && name.ends_with(ending)) kept.push_back(file);
  }
  return kept;
}

// The core formats the address from a record that is filled for this purpose only and not saved
// here.
std::string projectAddress(ConnectionsCore& connections, const LegacyProjectPreview& project) {
  if (project.host.empty()) return "";
  ConnectionRecord record = connections.newConnection();
  record.host = project.host;
  record.port = project.port;
  record.user = project.user;
  return connections.address(record);
}

std::string projectDetails(const LegacyProjectPreview& project) {
  std::vector<std::string> parts;
  if (project.auth) {
    const auto& auth = project.auth->value;
    if (std::holds_alternative<ConnectionAuth::Password>(auth)) parts.push_back(texts::importRowPassword());
    if (std::holds_alternative<ConnectionAuth::KeyFile>(auth)) parts.push_back(texts::importRowKey());
    if (std::holds_alternative<ConnectionAuth::Agent>(auth)) parts.push_back(texts::connectionEditAuthAgent());
  }
  if (project.bookmarks >= 1) parts.push_back(texts::importRowBookmarks(project.bookmarks));
  if (project.syncPoints >= 1) parts.push_back(texts::importRowSyncPoints(project.syncPoints));
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += " \u00B7 ";
    joined += part;
  }
  return joined;
}

// The first match wins. A problem other than a missing key gives no status, even when the project
// was imported before.
std::optional<ProjectRowStatus> projectStatus(const LegacyProjectPreview& project) {
  if (project.unreadable()) return ProjectRowStatus{texts::importRowUnreadable(), project.file, true};
  if (project.problem) {
    if (auto path = project.problem->missingKey()) return ProjectRowStatus{texts::importRowKeyMissing(), *path, true};
  }
  if (!project.problem && project.alreadyImported) return ProjectRowStatus{texts::importRowAlready(), "", false};
  return std::nullopt;
}

// Counts share one line per kind, while every missing key has its own: two unreadable projects and
// two missing keys make three notes.
std::vector<Note> reportNotes(const LegacyImportReport& report) {
  std::vector<Note> notes;
  if (report.alreadyImported >= 1) notes.push_back({NoteKind::info, texts::importAlready(report.alreadyImported)});
  if (report.unreadable >= 1) notes.push_back({NoteKind::warning, texts::importUnreadable(report.unreadable)});
  if (report.passwordsUnreadable >= 1) {
    notes.push_back({NoteKind::warning, texts::importPasswordUnreadable(report.passwordsUnreadable)});
  }
  if (report.keychainFailed >= 1) notes.push_back({NoteKind::warning, texts::importKeychainFailed(report.keychainFailed)});
  for (const auto& missing : report.keysMissing) {
    notes.push_back({NoteKind::warning, texts::importKeyMissing(missing.connection, missing.path)});
  }
  return notes;
}

}  // namespace tessaly::app
