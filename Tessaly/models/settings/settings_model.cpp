/*
 * Keeps the preferences record and writes each real edit of it back through the core's settings.
 * An edit goes through `change`, which applies it to a copy, tells the observers and hands the
 * whole record to `save`. One write runs at a time, and its answer starts the record that waited.
 * Callbacks given to the core and to the window's sheets hold a shared pointer to the model, so it
 * has to be owned by a `shared_ptr` before these calls. Choosers and the alert reach the window
 * through a weak pointer and do nothing once it is gone.
 */
#include "models/settings/settings_model.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "models/bridge/texts.h"
#include "models/common/downloads_folder.h"
#include "models/common/user_defaults.h"

namespace tessaly::app {
namespace {

// The user default that holds the language of the next start: a list whose
// first code counts, as the desktop's own lists of languages go.
constexpr const char* LANGUAGES_KEY = "languages";

std::vector<std::string> bundledLanguages() {
  // English is the table's own; every other language is a file of texts.
  std::vector<std::string> codes{"en"};
  for (const QString& file : QDir(":/texts").entryList({"*.json"}, QDir::Files)) {
    // Only what follows the last dot is dropped, so "a.b.json" gives the code "a.b".
    codes.push_back(QFileInfo(file).completeBaseName().toStdString());
  }
  // A file of texts for "en" would put that code here twice; `languages` removes the double.
  return codes;
}

// The name of the folder that downloads go to while no folder is chosen:
// the home folder's where the XDG download folder cannot be had.
std::string xdgDownloadsName() { return SettingsModel::folderName(downloadsFolder()); }

}  // namespace

SettingsDesktop SettingsDesktop::standard() {
  SettingsDesktop desktop;
  desktop.localizations = bundledLanguages;
  desktop.textEditors = [] { return desktopApplications("text/plain"); };
  desktop.applications = [] { return desktopApplications(); };
  desktop.application = applicationNamed;
  desktop.downloadsName = xdgDownloadsName;
  return desktop;
}

// A key that was never set reads as an empty list, so it counts the same as a list whose first
// code is empty: no language is set.
std::optional<std::string> nextLaunchLanguage() {
  const QStringList codes = userDefaults()->value(LANGUAGES_KEY).toStringList();
  if (codes.isEmpty() || codes.front().isEmpty()) return std::nullopt;
  return codes.front().toStdString();
}

// Replaces the whole list by the one code, so further codes that stood there are gone; without a
// code the key itself is removed.
void setNextLaunchLanguage(const std::optional<std::string>& code) {
  auto defaults = userDefaults();
  if (code) {
    defaults->setValue(LANGUAGES_KEY, QStringList{QString::fromStdString(*code)});
  } else {
    defaults->remove(LANGUAGES_KEY);
  }
}

// `preferences_` reads through the member, because the parameter has been moved from by then. This
// holds only while `services_` is declared before `preferences_` in the class.
SettingsModel::SettingsModel(std::shared_ptr<AppServices> services, SettingsDesktop desktop)
    : services_(std::move(services)), desktop_(std::move(desktop)),
      preferences_(services_->settings().preferences()) {}

void SettingsModel::setChosenServerKey(std::optional<std::string> id) {
  if (id == chosenServerKey_) return;
  chosenServerKey_ = std::move(id);
  changed_.notify();
}

void SettingsModel::setProblem(std::optional<ProblemText> problem) {
  if (problem == problem_) return;
  problem_ = std::move(problem);
  changed_.notify();
}

void SettingsModel::raiseServerKeysRevision() {
  ++serverKeysRevision_;
  changed_.notify();
}

void SettingsModel::reload() {
  // While a save of ours runs, the core may not hold it yet: what the model
  // holds is newer.
  if (!saving_) {
    AppPreferences read = services_->settings().preferences();
    if (read != preferences_) {
      preferences_ = std::move(read);
      changed_.notify();
    }
  }
  // The model holds no copy of the known keys to compare with, so the revision rises at every
  // reload. Observers are told twice when the preferences changed as well.
  raiseServerKeysRevision();
}

// Observers are told before the save has an answer, so they see the new record at once. A failed
// save does not take it back; it only sets the problem.
void SettingsModel::change(const std::function<void(AppPreferences&)>& edit) {
  AppPreferences copy = preferences_;
  edit(copy);
  // An edit that ends where it began stops here: no notice and no save.
  if (copy == preferences_) return;
  preferences_ = copy;
  changed_.notify();
  save(std::move(copy));
}

void SettingsModel::save(AppPreferences record) {
  // Two saves under way could land in either order: the newest record waits
  // for the one that runs, and takes the place of any that waited before.
  if (saving_) {
    // With records A, B and C saved in a row, A is sent, B waits and C replaces B; when A is
    // answered, C is sent and B never is. Nothing is lost by that, as each record is whole and
    // holds the earlier edits too.
    waiting_ = std::move(record);
    return;
  }
  saving_ = true;
  auto self = shared_from_this();
  services_->settings().setPreferences(std::move(record), [self](tl::expected<void, ProblemText> saved) {
    // Cleared before `save` is called below, which would otherwise park the record again with no
    // running save left to send it.
    self->saving_ = false;
    // A success clears the text of a failed forgetting too, since both use the one field.
    self->setProblem(saved ? std::nullopt : std::optional<ProblemText>(saved.error()));
    if (!self->waiting_) return;
    AppPreferences next = std::move(*self->waiting_);
    // Moving the value out leaves the optional filled, so without the reset the next answer would
    // save an emptied record.
    self->waiting_.reset();
    self->save(std::move(next));
  });
}

std::string SettingsModel::language() const { return preferences_.language.value_or(""); }

void SettingsModel::setLanguage(const std::string& code) {
  std::optional<std::string> language;
  if (!code.empty()) language = code;
  change([&](AppPreferences& p) { p.language = language; });
  // Written even when the record did not change, because the default may differ from the record.
  setNextLaunchLanguage(language);
  // Once set, the flag stays for the life of the model, also when the first language is chosen
  // again.
  if (!languageChanged_) {
    languageChanged_ = true;
    changed_.notify();
  }
}

std::vector<std::string> SettingsModel::languages() const {
  std::vector<std::string> codes = desktop_.localizations ? desktop_.localizations() : std::vector<std::string>{};
  std::erase(codes, "Base");
  std::erase(codes, "");
  // Sorting comes first because `unique` only drops equal neighbours.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

std::string SettingsModel::languageName(const std::string& code) {
  const icu::Locale locale(code.c_str());
  icu::UnicodeString name;
  // The locale names itself in its own language: "de" gives "Deutsch", "fr" gives "français",
  // which the step below turns into "Français".
  if (!locale.isBogus()) locale.getDisplayName(locale, name);
  // ICU names an unknown code by the code itself.
  if (name.isEmpty()) name = icu::UnicodeString::fromUTF8(code);
  if (!name.isEmpty()) {
    // Steps over one whole code point, so a first letter made of two UTF-16 units is not cut in
    // half. The upper case follows the locale's own rules and may be longer than the letter it
    // replaces.
    const int32_t first = name.moveIndex32(0, 1);
    icu::UnicodeString head(name, 0, first);
    head.toUpper(locale);
    name.replace(0, first, head);
  }
  std::string out;
  name.toUTF8String(out);
  return out;
}

void SettingsModel::relaunch() {
  if (desktop_.relaunch) desktop_.relaunch();
}

// Asking wins over a stored folder, so the flag has to be looked at first.
SettingsModel::DownloadChoice SettingsModel::downloadChoice() const {
  if (preferences_.askDownloadFolder) return DownloadChoice::ask();
  if (!preferences_.downloadFolder) return DownloadChoice::downloads();
  return DownloadChoice::folder(*preferences_.downloadFolder);
}

void SettingsModel::setDownloadChoice(const DownloadChoice& choice) {
  switch (choice.kind) {
    case DownloadChoice::Kind::downloads:
      change([](AppPreferences& p) {
        p.downloadFolder.reset();
        p.askDownloadFolder = false;
      });
      break;
    case DownloadChoice::Kind::folder:
      change([&](AppPreferences& p) {
        p.downloadFolder = choice.path;
        p.askDownloadFolder = false;
      });
      break;
    case DownloadChoice::Kind::ask:
      // Leaves a chosen folder in the record, hidden behind the flag. The other two choices
      // therefore have to clear the flag, or they would not show.
      change([](AppPreferences& p) { p.askDownloadFolder = true; });
      break;
    // This kind is never stored: the sheet's answer comes back through this method as a folder. A
    // cancelled sheet or an empty path changes nothing.
    case DownloadChoice::Kind::other: {
      auto host = window.lock();
      if (!host) return;
      host->chooseFolder([self = shared_from_this()](std::optional<std::string> path) {
        if (path && !path->empty()) self->setDownloadChoice(DownloadChoice::folder(*path));
      });
      break;
    }
  }
}

std::string SettingsModel::downloadsName() const {
  return desktop_.downloadsName ? desktop_.downloadsName() : std::string();
}

std::string SettingsModel::folderName(const std::string& path) {
  // Cleaning drops a slash at the end, which would leave the name empty: "/srv/files/" gives
  // "files". The root has no last part and stands for itself as "/".
  const QString clean = QDir::cleanPath(QString::fromStdString(path));
  const QString name = QFileInfo(clean).fileName();
  return (name.isEmpty() ? clean : name).toStdString();
}

void SettingsModel::setOnConflict(ConflictPreference choice) {
  change([&](AppPreferences& p) { p.onConflict = choice; });
}

void SettingsModel::setFlag(bool AppPreferences::*field, bool on) {
  change([&](AppPreferences& p) { p.*field = on; });
}

SettingsModel::EditorChoice SettingsModel::editorChoice() const {
  if (preferences_.editor.kind == EditorKind::app) return EditorChoice::app(preferences_.editor.path);
  return EditorChoice::system();
}

void SettingsModel::setEditorChoice(const EditorChoice& choice) {
  switch (choice.kind) {
    case EditorChoice::Kind::system:
      change([](AppPreferences& p) { p.editor = EditorPreference::system(); });
      break;
    case EditorChoice::Kind::app:
      change([&](AppPreferences& p) { p.editor = EditorPreference::app(choice.path); });
      break;
    case EditorChoice::Kind::other: {
      auto host = window.lock();
      if (!host) return;
      auto apps = desktop_.applications ? desktop_.applications() : std::vector<EditorApp>{};
      host->chooseApplication(std::move(apps), [self = shared_from_this()](std::optional<std::string> id) {
        if (id && !id->empty()) self->setEditorChoice(EditorChoice::app(*id));
      });
      break;
    }
  }
}

std::vector<EditorApp> SettingsModel::editorApps() const {
  std::vector<EditorApp> apps = desktop_.textEditors ? desktop_.textEditors() : std::vector<EditorApp>{};
  if (preferences_.editor.kind == EditorKind::app) {
    const std::string& chosen = preferences_.editor.path;
    const bool listed = std::any_of(apps.begin(), apps.end(), [&](const EditorApp& app) { return app.id == chosen; });
    // A chosen application outside the list goes to its end, out of the order of names, so that
    // the current choice still has a row.
    if (!listed) apps.push_back(desktop_.application ? desktop_.application(chosen) : EditorApp{chosen, chosen, {}});
  }
  return apps;
}

std::vector<std::pair<std::string, std::string>> SettingsModel::extensionEditors() const {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [extension, editor] : preferences_.editorsByExtension) {
    std::string name = texts::settingsEditingSystem();
    if (editor.kind == EditorKind::app) {
      // The standard lookup reads the desktop's entries anew for each line that names an
      // application.
      name = desktop_.application ? desktop_.application(editor.path).name : editor.path;
    }
    lines.emplace_back(extension, std::move(name));
  }
  return lines;
}

void SettingsModel::removeEditor(const std::string& extension) {
  change([&](AppPreferences& p) { p.editorsByExtension.erase(extension); });
}

std::vector<ServerKeyRecord> SettingsModel::knownServerKeys() { return services_->settings().knownHosts(); }

void SettingsModel::forgetServerKey() {
  auto host = window.lock();
  if (!host || !chosenServerKey_) return;
  std::optional<ServerKeyRecord> chosen;
  // The choice is only an id, so its record is looked up in the list as the core has it now; a key
  // that is gone by then ends the call without an alert.
  for (const auto& key : knownServerKeys()) {
    if (key.identity() == *chosenServerKey_) {
      chosen = key;
      break;
    }
  }
  if (!chosen) return;
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::connectionForgetHostKeyTitle(chosen->host);
  alert.informative = texts::connectionForgetHostKeyText();
  alert.buttons = {texts::commonCancel(), texts::connectionForgetHostKeyForget()};
  // These are indices into `buttons`: 0 cancels and 1 forgets. They and the test in the answer
  // must change together if the buttons are reordered; -1 also forgets nothing.
  alert.destructive = 1;
  alert.escape = 0;
  // Host and port are copied, so another key chosen while the alert is open does not change which
  // server is forgotten.
  host->runAlert(alert, [self = shared_from_this(), server = chosen->host, port = chosen->port](int button) {
    if (button != 1) return;
    self->services_->settings().forgetHost(server, port, [self](tl::expected<void, ProblemText> forgotten) {
      self->setProblem(forgotten ? std::nullopt : std::optional<ProblemText>(forgotten.error()));
      // Done after a failure as well: the problem shows, the choice is dropped and the list is
      // read again.
      self->setChosenServerKey(std::nullopt);
      self->raiseServerKeysRevision();
    });
  });
}

}  // namespace tessaly::app
