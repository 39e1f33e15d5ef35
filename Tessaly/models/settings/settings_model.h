// The state behind the settings window: the preferences as last read or
// changed, each change saved whole through the core at once, the language
// of the next start and the relaunch, the download folder and the editors
// with their choosers, and the known server keys with their forgetting.
// One save runs at a time and only the newest record waits behind it, so
// that the last change is the one the core keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/bridge/services.h"
#include "models/common/alert.h"
#include "models/common/observable.h"
#include "models/settings/desktop_entries.h"

namespace tessaly::app {

// What the model asks of the settings window while it exists.
class SettingsWindowHost {
 public:
  virtual ~SettingsWindowHost() = default;
  // An alert as a sheet of the window; `answer` gets the button's index,
  // or -1.
  virtual void runAlert(AlertSpec alert, std::function<void(int button)> answer) = 0;
  // One folder, chosen in a sheet (the user may make a new one); none when
  // cancelled.
  virtual void chooseFolder(std::function<void(std::optional<std::string> path)> chosen) = 0;
  // One of `apps`, chosen in a sheet: its desktop-file id; none when
  // cancelled.
  virtual void chooseApplication(std::vector<EditorApp> apps,
                                 std::function<void(std::optional<std::string> id)> chosen) = 0;
};

// What the model reads of the computer it runs on; tests give their own.
// The three lists of applications are all the model asks of the desktop's
// entries, so that another reader of them can stand behind them.
struct SettingsDesktop {
  // The languages the application's texts come in ("de", "en").
  std::function<std::vector<std::string>()> localizations;
  // The applications that say they open plain text.
  std::function<std::vector<EditorApp>()> textEditors;
  // Every application, for the chooser of another.
  std::function<std::vector<EditorApp>()> applications;
  // The application of a desktop-file id, known or not.
  std::function<EditorApp(const std::string& id)> application;
  // The name of the folder that downloads go to while none is chosen: the
  // user's download folder, else the home folder.
  std::function<std::string()> downloadsName;
  // Quits, and starts the program again once it has; set by the
  // application (nothing happens without it).
  std::function<void()> relaunch;

  static SettingsDesktop standard();
};

class SettingsModel : public std::enable_shared_from_this<SettingsModel> {
 public:
  // The rows of the download folder's picker.
  struct DownloadChoice {
    enum class Kind { downloads, folder, other, ask };
    Kind kind = Kind::downloads;
    std::string path;  // for a folder
    bool operator==(const DownloadChoice&) const = default;
    static DownloadChoice downloads() { return {}; }
    static DownloadChoice folder(std::string path) { return {Kind::folder, std::move(path)}; }
    static DownloadChoice other() { return {Kind::other, {}}; }
    static DownloadChoice ask() { return {Kind::ask, {}}; }
  };
  // The rows of the editor's picker.
  struct EditorChoice {
    enum class Kind { app, system, other };
    Kind kind = Kind::system;
    std::string path;  // for an application: its desktop-file id
    bool operator==(const EditorChoice&) const = default;
    static EditorChoice app(std::string path) { return {Kind::app, std::move(path)}; }
    static EditorChoice system() { return {}; }
    static EditorChoice other() { return {Kind::other, {}}; }
  };

  explicit SettingsModel(std::shared_ptr<AppServices> services,
                         SettingsDesktop desktop = SettingsDesktop::standard());

  AppServices& services() { return *services_; }
  // The settings window, set once it is made; a chooser or an alert needs it.
  std::weak_ptr<SettingsWindowHost> window;
  // Told whenever one of the observed values below really changed.
  Observers& changed() { return changed_; }

  const AppPreferences& preferences() const { return preferences_; }
  // The text of the last failed save or forgetting, until one succeeds.
  const std::optional<ProblemText>& problem() const { return problem_; }
  // A language was chosen: the next start takes it.
  bool languageChanged() const { return languageChanged_; }
  // Raised whenever the known server keys should be read again.
  std::int64_t serverKeysRevision() const { return serverKeysRevision_; }
  // The id of the server key chosen in the list (ServerKeyRecord::identity).
  const std::optional<std::string>& chosenServerKey() const { return chosenServerKey_; }
  void setChosenServerKey(std::optional<std::string> id);

  // The preferences read again (kept while a save of the model's own is
  // under way), and the known keys with them.
  void reload();

  // The language chosen, or the empty text for the system's.
  std::string language() const;
  // The empty text chooses the system's language. Kept for the next start
  // whether or not it changed.
  void setLanguage(const std::string& code);
  // The languages of the application's texts, each once, in the order of
  // their codes.
  std::vector<std::string> languages() const;
  // The language's own name for itself, its first letter in upper case; an
  // unknown code stands for itself.
  static std::string languageName(const std::string& code);
  void relaunch();

  DownloadChoice downloadChoice() const;
  // Another folder is chosen in a sheet first; cancelled, nothing changes.
  void setDownloadChoice(const DownloadChoice& choice);
  std::string downloadsName() const;
  // A folder as the user reads its name: its last part.
  static std::string folderName(const std::string& path);

  void setOnConflict(ConflictPreference choice);
  // One of the switches of the record: notifications, the server's trash,
  // its confirmation, the site check, launch counting.
  void setFlag(bool AppPreferences::*field, bool on);

  EditorChoice editorChoice() const;
  // Another application is chosen in a sheet first; cancelled, nothing
  // changes.
  void setEditorChoice(const EditorChoice& choice);
  // The applications that open plain text, and the one chosen when none of
  // them is it: each once.
  std::vector<EditorApp> editorApps() const;
  // Each extension with an editor of its own, in the order of the
  // extensions, and its editor's name.
  std::vector<std::pair<std::string, std::string>> extensionEditors() const;
  void removeEditor(const std::string& extension);

  // The server keys accepted, as the core lists them now.
  std::vector<ServerKeyRecord> knownServerKeys();
  // Asks, on the window, whether to forget the chosen key's server; then
  // forgets every key of its host and port.
  void forgetServerKey();

 private:
  // A change of the record: stored and saved when it really changes it.
  void change(const std::function<void(AppPreferences&)>& edit);
  void save(AppPreferences record);
  void setProblem(std::optional<ProblemText> problem);
  void raiseServerKeysRevision();

  std::shared_ptr<AppServices> services_;
  SettingsDesktop desktop_;
  Observers changed_;
  AppPreferences preferences_;
  std::optional<ProblemText> problem_;
  bool languageChanged_ = false;
  std::int64_t serverKeysRevision_ = 0;
  std::optional<std::string> chosenServerKey_;
  // The save under way, and the newest record waiting for it to end.
  bool saving_ = false;
  std::optional<AppPreferences> waiting_;
};

// The language the program's next start shows its texts in, kept in the
// user defaults; none: the system's (or the core's, as before).
std::optional<std::string> nextLaunchLanguage();
void setNextLaunchLanguage(const std::optional<std::string>& code);

}  // namespace tessaly::app
