/*
 * Converts between the core's records and the interface layer's, and hashes the preferences. The
 * fromCore functions build a record fresh from what the core holds. The two applying functions go
 * back by taking a core value as base and writing the editable fields over it, so whatever they
 * don't assign keeps the base's value. Several enums cross by a plain cast, which holds only while
 * both sides list their cases in the same order. The hash specialisations at the end cover the
 * same fields that operator== compares.
 */
#include "models/bridge/records.h"

#include <array>

#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

// Indexed by the value of ConnectionTint, so the order here must match the enum's: gray is 6 and
// stands last.
constexpr std::array<std::string_view, 7> TINT_NAMES = {"red",  "orange", "yellow", "green",
                                                        "blue", "purple", "gray"};

EditorPreference editorFromCore(const EditorChoice& choice) {
  if (auto app = std::get_if<EditorChoice::App>(&choice.value)) return EditorPreference::app(app->path);
  return EditorPreference::system();  // the internal editor reads as the system's
}

// The path is read only for the kind app; a path left in a preference of kind system is dropped.
EditorChoice editorToCore(const EditorPreference& preference) {
  if (preference.kind == EditorKind::app) return {EditorChoice::App{preference.path}};
  return {EditorChoice::System{}};
}

}  // namespace

// Counts from the Unix epoch, so 0 gives the epoch itself and a negative number a time before it.
Date dateOfSeconds(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// The index isn't checked: the tint must be one of the enum's own cases, 0 to 6.
std::string tintRawValue(ConnectionTint tint) {
  return std::string(TINT_NAMES[static_cast<std::size_t>(tint)]);
}

// The comparison is exact, case included: "green" matches at index 3 and gives
// ConnectionTint::green, while "Green" or an empty text gives none.
std::optional<ConnectionTint> tintOfRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < TINT_NAMES.size(); ++i) {
    if (TINT_NAMES[i] == raw) return static_cast<ConnectionTint>(i);
  }
  return std::nullopt;
}

ConnectionTag tagFromCore(const Connection& connection) {
  ConnectionTag tag;
  // Both lists name the system's colours in the same order.
  if (connection.color) tag.tint = static_cast<ConnectionTint>(*connection.color);
  tag.label = connection.label;
  tag.readOnly = connection.read_only;
  return tag;
}

// Auth starts as Password and is replaced only for a key file or the agent, so every other case
// reads as a password.
ConnectionRecord ConnectionRecord::fromCore(const Connection& connection) {
  ConnectionRecord record;
  record.id = connection.id;
  record.name = connection.name;
  record.host = connection.host;
  record.port = connection.port;
  record.user = connection.user;
  // The core has one flag for a kept secret; the way of signing in decides which of the record's
  // two flags it becomes.
  bool byKey = false;
  if (auto key = std::get_if<Auth::KeyFile>(&connection.auth.value)) {
    record.auth.value = ConnectionAuth::KeyFile{key->file};
    byKey = true;
  } else if (std::holds_alternative<Auth::Agent>(connection.auth.value)) {
    record.auth.value = ConnectionAuth::Agent{};
  }
  if (connection.start_folder) record.startFolder = display_path(*connection.start_folder);
  record.showHidden = connection.show_hidden;
  if (connection.last_used) record.lastUsed = dateOfSeconds(*connection.last_used);
  // At most one of these two is true. With secret_kept set, a key file gives keepsPassphrase and
  // any other way of signing in gives keepsPassword.
  record.keepsPassword = connection.secret_kept && !byKey;
  record.keepsPassphrase = connection.secret_kept && byKey;
  record.isImported = connection.imported.has_value();
  record.tag = tagFromCore(connection);
  return record;
}

// The times of use, the import mark and the kept secret's flag stay the base's: lastUsed,
// isImported, keepsPassword and keepsPassphrase of the record are not read here.
Connection applying(Connection base, const ConnectionRecord& record) {
  base.id = record.id;
  base.name = record.name;
  base.host = record.host;
  base.port = record.port;
  base.user = record.user;
  if (auto key = std::get_if<ConnectionAuth::KeyFile>(&record.auth.value)) {
    base.auth.value = Auth::KeyFile{key->path};
  } else if (std::holds_alternative<ConnectionAuth::Agent>(record.auth.value)) {
    base.auth.value = Auth::Agent{};
  } else {
    base.auth.value = Auth::Password{};
  }
  base.show_hidden = record.showHidden;
  // Cleared first, so that a record without a tint removes the colour the base had.
  base.color.reset();
  if (record.tag.tint) base.color = static_cast<ConnectionColor>(*record.tag.tint);
  base.label = record.tag.label;
  base.read_only = record.tag.readOnly;
  // A folder whose bytes are no UTF-8 shows in its display form; it keeps its
  // own bytes as long as that form is left as it was.
  std::string folder = trimSpaces(record.startFolder.value_or(""));
  // A missing folder and one of spaces alone both end here and clear the stored folder.
  if (folder.empty()) {
    base.start_folder.reset();
  } else if (!base.start_folder || display_path(*base.start_folder) != folder) {
    base.start_folder = Bytes(folder);
  }
  return base;
}

// Matched case by case because the two enums differ in order: a cast would mix up the user and the
// port.
ConnectionFieldIssue issueOfField(ConnectionField field) {
  switch (field) {
    case ConnectionField::Name: return ConnectionFieldIssue::nameMissing;
    case ConnectionField::NameTaken: return ConnectionFieldIssue::nameTaken;
    case ConnectionField::Host: return ConnectionFieldIssue::hostMissing;
    case ConnectionField::User: return ConnectionFieldIssue::userMissing;
    case ConnectionField::Port: return ConnectionFieldIssue::portInvalid;
    case ConnectionField::Key: return ConnectionFieldIssue::keyMissing;
  }
  // Reached only by a value outside the enum's cases; the switch has no default, so compilers can
  // warn of a case left out.
  return ConnectionFieldIssue::nameMissing;
}

// For example "box 22 ssh-ed25519". The fingerprint is not part of it, so two records that differ
// only there share an identity though they compare unequal.
std::string ServerKeyRecord::identity() const {
  return host + " " + std::to_string(port) + " " + algorithm;
}

ServerKeyRecord ServerKeyRecord::fromCore(const KnownHost& known) {
  return {known.host, known.port, known.algorithm, known.fingerprint, dateOfSeconds(known.added)};
}

// The folder is the one field converted, from the core's bytes to display form; none stays none.
ConnectionAddressGuess ConnectionAddressGuess::fromCore(const AddressGuess& guess) {
  ConnectionAddressGuess out{guess.host, guess.port, guess.user, std::nullopt};
  if (guess.folder) out.folder = display_path(*guess.folder);
  return out;
}

AppPreferences AppPreferences::fromCore(const Settings& settings) {
  AppPreferences out;
  out.language = settings.language;
  out.downloadFolder = settings.download_folder;
  out.askDownloadFolder = settings.ask_download_folder;
  out.editor = editorFromCore(settings.editor);
  for (const auto& [extension, choice] : settings.editors) {
    out.editorsByExtension[extension] = editorFromCore(choice);
  }
  out.showHidden = settings.show_hidden;
  // Relies on ConflictPolicy listing its cases in the order of ConflictPreference; applying casts
  // the other way on the same terms.
  out.onConflict = static_cast<ConflictPreference>(settings.on_conflict);
  out.notifyTransfers = settings.notify_transfers;
  out.notifyEdits = settings.notify_edits;
  out.serverTrash = settings.server_trash;
  out.confirmTrash = settings.confirm_trash;
  out.checkSite = settings.check_site;
  out.usageStatistics = settings.usage_statistics;
  return out;
}

Settings applying(Settings base, const AppPreferences& preferences) {
  base.language = preferences.language;
  base.download_folder = preferences.downloadFolder;
  base.ask_download_folder = preferences.askDownloadFolder;
  base.editor = editorToCore(preferences.editor);
  // Emptied before the copy, so that an extension removed from the preferences also leaves the
  // settings. Without this the base's old entry would stay.
  base.editors.clear();
  for (const auto& [extension, preference] : preferences.editorsByExtension) {
    base.editors[extension] = editorToCore(preference);
  }
  base.show_hidden = preferences.showHidden;
  base.on_conflict = static_cast<ConflictPolicy>(preferences.onConflict);
  base.notify_transfers = preferences.notifyTransfers;
  base.notify_edits = preferences.notifyEdits;
  base.server_trash = preferences.serverTrash;
  base.confirm_trash = preferences.confirmTrash;
  base.check_site = preferences.checkSite;
  base.usage_statistics = preferences.usageStatistics;
  return base;
}

// Built at the first call and kept until the program ends, so the reference may be held.
const NewsDigest& NewsDigest::empty() {
  static const NewsDigest none;
  return none;
}

}  // namespace tessaly::app

namespace {

// Folds one more hash into the seed. The seed's own shifted bits take part, so the order of the
// calls matters and must be the same for every value hashed.
void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// The path counts even for the kind system, since operator== compares it there too.
std::size_t std::hash<tessaly::app::EditorPreference>::operator()(
    const tessaly::app::EditorPreference& preference) const noexcept {
  std::size_t seed = std::hash<int>()(static_cast<int>(preference.kind));
  mix(seed, std::hash<std::string>()(preference.path));
  return seed;
}

// Equal preferences must give equal hashes, so nothing may be mixed in here that operator==
// ignores. A field left out would only make collisions likelier.
std::size_t std::hash<tessaly::app::AppPreferences>::operator()(
    const tessaly::app::AppPreferences& preferences) const noexcept {
  using Text = std::optional<std::string>;
  std::size_t seed = std::hash<Text>()(preferences.language);
  mix(seed, std::hash<Text>()(preferences.downloadFolder));
  mix(seed, std::hash<tessaly::app::EditorPreference>()(preferences.editor));
  // The map keeps its entries in the order of their keys, whatever the
  // order they were made in.
  for (const auto& [extension, editor] : preferences.editorsByExtension) {
    // Extension and editor are both mixed in, so the same editor moved to another extension
    // changes what is hashed.
    mix(seed, std::hash<std::string>()(extension));
    mix(seed, std::hash<tessaly::app::EditorPreference>()(editor));
  }
  mix(seed, std::hash<int>()(static_cast<int>(preferences.onConflict)));
  const bool flags[] = {preferences.askDownloadFolder, preferences.showHidden,
                        preferences.notifyTransfers,   preferences.notifyEdits,
                        preferences.serverTrash,       preferences.confirmTrash,
                        preferences.checkSite,         preferences.usageStatistics};
  // Each flag is mixed in at its own place, so swapping the values of two flags feeds the seed a
  // different sequence.
  for (bool flag : flags) mix(seed, std::hash<bool>()(flag));
  return seed;
}
