// The sheet that turns the older version's projects into connections: it
// finds or reads the projects through the import service, offers them with
// a box each, imports the chosen ones and reports what happened. The sheet
// shows the model's phase; every decision is made here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "models/common/alert.h"
#include "models/common/observable.h"
#include "models/bridge/services.h"

namespace tessaly::app {

// The extension of the older version's project files, compared exactly.
inline constexpr const char* LEGACY_PROJECT_EXTENSION = "vlon";

class ImportModel : public std::enable_shared_from_this<ImportModel> {
 public:
  // The offer made at launch, or any other way of asking.
  enum class Mode { firstLaunch, asked };

  struct Scanning {
    bool operator==(const Scanning&) const = default;
  };
  struct Offer {
    bool operator==(const Offer&) const = default;
  };
  struct Importing {
    bool operator==(const Importing&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Done {
    LegacyImportReport report;
    bool operator==(const Done&) const = default;
  };
  using Phase = std::variant<Scanning, Offer, Importing, None, Done>;

  ImportModel(std::shared_ptr<AppServices> services, Mode mode);

  Mode mode() const { return mode_; }
  AppServices& services() { return *services_; }
  Observers& changed() { return changed_; }
  const std::vector<LegacyProjectPreview>& projects() const { return projects_; }
  const std::set<std::string>& chosen() const { return chosen_; }
  const Phase& phase() const { return phase_; }
  bool isChosen(const std::string& file) const { return chosen_.count(file) != 0; }
  void setChosen(const std::string& file, bool on);

  // With files, each read as one project (those that cannot be read are
  // left out); else the scan given; else a new scan.
  void load(std::optional<LegacyScanResult> scan, std::vector<std::string> files = {});
  void showProjects(std::vector<LegacyProjectPreview> projects);
  // The offer's default button.
  void importChosen();
  // The default button when nothing was found: project files chosen by hand.
  void chooseFiles();
  // The first-launch offer's leading button: never again.
  void never();
  // Ends the sheet; a second call does nothing.
  void close() { sheet.endSheet(); }

  SheetHandle sheet;
  // Puts a sheet over the model again; set by the host. An import outlives
  // its sheet: when the sheet went while it ran, its report is shown here.
  std::function<void(std::shared_ptr<ImportModel> model)> presentAgain;
  // The file dialog on the sheet's own window: the files chosen, none when
  // cancelled. Set by the sheet.
  std::function<void(Reply<std::optional<std::vector<std::string>>> done)> openPanel;

 private:
  void setPhase(Phase phase);
  // One after the other, in order.
  void readFiles(std::vector<std::string> files, std::size_t next,
                 std::vector<LegacyProjectPreview> read);

  std::shared_ptr<AppServices> services_;
  const Mode mode_;
  Observers changed_;
  std::vector<LegacyProjectPreview> projects_;
  std::set<std::string> chosen_;
  Phase phase_ = Scanning{};
};

// The files among `files` whose extension is exactly that of the older
// version's projects, in their order.
std::vector<std::string> legacyProjectFiles(const std::vector<std::string>& files);

// What a row of the offer shows besides the name.
struct ProjectRowStatus {
  std::string text;
  std::string toolTip;
  bool warning = false;  // orange, with a warning sign; else secondary, with a check
  bool operator==(const ProjectRowStatus&) const = default;
};

// The address a connection of the project would show under its name; empty
// when the project names no host.
std::string projectAddress(ConnectionsCore& connections, const LegacyProjectPreview& project);
// The way of signing in, the bookmarks and the synchronised folders, " · " apart.
std::string projectDetails(const LegacyProjectPreview& project);
std::optional<ProjectRowStatus> projectStatus(const LegacyProjectPreview& project);

// The report's note lines under its title, in the order the sheet shows
// them; none when nothing beyond the number added is to be said.
std::vector<Note> reportNotes(const LegacyImportReport& report);

}  // namespace tessaly::app
