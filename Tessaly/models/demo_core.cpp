/*
 * Plays the core in memory: connections, accepted server keys, preferences and news are plain
 * members, and no disk or server is used. Changes are made during the call and the result goes out
 * through postToMain, so a caller that reads back at once already sees them. Saving and
 * duplicating both end in saveNow, which relies on validate. Operations that would need a server
 * or a key file on disk, such as testing or creating a key, answer with a fixed result. No lock is
 * taken here, so calls must not overlap on different threads.
 */
#include "models/demo_core.h"

#include <QCollator>
#include <QFileInfo>
#include <algorithm>

#include "models/main_thread.h"
#include "models/problems.h"
#include "models/text_util.h"
#include "models/texts.h"

namespace tessaly::app {
namespace {

std::uint16_t standardPort() {
  static const std::uint16_t port = default_port();
  return port;
}

// The number a port text gives: digits with an optional sign, at most 65535.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  // "+80" gives 80 and "-0" gives 0, while "-5", "+" and an empty text give none. Zero is let
  // through here; validate reports it as an invalid port.
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  // Also catches the empty text, so text[0] can be read after the loop.
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked after every digit, so a long row of digits cannot overflow: value never exceeds
    // 655359 before it is refused.
    if (value > 65535) return std::nullopt;
  }
  if (text[0] == '-' && value != 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Digits compare as numbers and case is ignored, so "web 9" comes before "Web 10".
bool localizedLess(const std::string& a, const std::string& b) {
  static const QCollator collator = [] {
    QCollator c;
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
}

// T is deduced from both arguments. Where the value is only convertible to the result, as with
// tl::unexpected or {}, the caller has to name T.
template <class T>
void answer(Reply<T> done, T value) {
  postToMain([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

}  // namespace

DemoCore::DemoCore() = default;

std::vector<ConnectionRecord> DemoCore::recentConnections(const std::string& search) {
  const std::string wanted = trimSpaces(search);
  std::vector<ConnectionRecord> taken;
  for (const auto& record : stored_) {
    if (wanted.empty() || containsFolded(record.name, wanted) || containsFolded(record.host, wanted)) {
      taken.push_back(record);
    }
  }
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    // Opened connections come before those never opened. Past this test both times are set or both
    // are empty, so the next line may read both. Equal times, and connections never opened, fall
    // back to the name.
    if (a.lastUsed.has_value() != b.lastUsed.has_value()) return a.lastUsed.has_value();
    if (a.lastUsed && *a.lastUsed != *b.lastUsed) return *a.lastUsed > *b.lastUsed;
    return localizedLess(a.name, b.name);
  });
  return taken;
}

std::optional<ConnectionRecord> DemoCore::connection(const std::string& id) {
  for (const auto& record : stored_) {
    if (record.id == id) return record;
  }
  return std::nullopt;
}

// The id stays empty, which saveNow takes as the sign of a new connection; nothing is stored
// before that.
ConnectionRecord DemoCore::newConnection() {
  ConnectionRecord record;
  record.port = standardPort();
  record.showHidden = preferences_.showHidden;
  return record;
}

ConnectionAddressGuess DemoCore::parseAddress(const std::string& text) {
  ConnectionAddressGuess guess;
  std::string rest = trimSpaces(text);
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    guess.user = rest.substr(0, at);
    rest = rest.substr(at + 1);
  }
  // The folder has to go before the port is looked for: "2222/srv/www" would be no number.
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    guess.folder = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    // When the text after the colon is no port, it stays part of the host: "example.org:abc" is
    // kept whole.
    if (auto port = portNumber(std::string_view(rest).substr(colon + 1))) {
      guess.port = port;
      rest = rest.substr(0, colon);
    }
  }
  guess.host = rest;
  return guess;
}

std::string DemoCore::address(const ConnectionRecord& record) {
  std::string text = record.user + "@" + record.host;
  if (record.port != standardPort()) text += ":" + std::to_string(record.port);
  return text;
}

std::string DemoCore::sshURL(const ConnectionRecord& record) { return "ssh://" + address(record); }

// Collects every issue, but saveNow reports the first alone, so the order of the tests decides
// which one the user hears of.
std::vector<ConnectionFieldIssue> DemoCore::validate(const ConnectionRecord& record) {
  std::vector<ConnectionFieldIssue> issues;
  const std::string name = trimSpaces(record.name);
  if (name.empty()) {
    issues.push_back(ConnectionFieldIssue::nameMissing);
  } else {
    for (const auto& other : stored_) {
      // The record's own stored entry is passed over by its id, or saving it under an unchanged
      // name would clash with itself. Case is ignored: "web" clashes with "Web".
      if (other.id != record.id && lowerCase(other.name) == lowerCase(name)) {
        issues.push_back(ConnectionFieldIssue::nameTaken);
        break;
      }
    }
  }
  const std::string host = trimSpaces(record.host);
  if (host.empty() || host.find_first_of(" @/") != std::string::npos) {
    issues.push_back(ConnectionFieldIssue::hostMissing);
  }
  if (record.port == 0) issues.push_back(ConnectionFieldIssue::portInvalid);
  if (trimSpaces(record.user).empty()) issues.push_back(ConnectionFieldIssue::userMissing);
  if (auto key = std::get_if<ConnectionAuth::KeyFile>(&record.auth.value); key && key->path.empty()) {
    issues.push_back(ConnectionFieldIssue::keyMissing);
  }
  return issues;
}

// The record returned is the one stored, with trimmed texts and its id, and may differ from the
// one passed in.
tl::expected<ConnectionRecord, ConnectionFailure> DemoCore::saveNow(ConnectionRecord record) {
  auto issues = validate(record);
  if (!issues.empty()) return tl::unexpected(ConnectionFailure{issues.front()});
  record.name = trimSpaces(record.name);
  record.host = trimSpaces(record.host);
  record.user = trimSpaces(record.user);
  if (record.startFolder && record.startFolder->empty()) record.startFolder.reset();
  if (!record.id.empty()) {
    for (auto& stored : stored_) {
      if (stored.id == record.id) {
        stored = record;
        return record;
      }
    }
  }
  // Reached with an empty id and also with one that is no longer stored: a connection removed
  // while it was being edited is added again under a new id.
  record.id = newUuidText();
  stored_.push_back(record);
  return record;
}

void DemoCore::save(ConnectionRecord record,
                    Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  answer(std::move(done), saveNow(std::move(record)));
}

void DemoCore::duplicate(std::string id,
                         Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  auto source = connection(id);
  if (!source) {
    answer<tl::expected<ConnectionRecord, ConnectionFailure>>(
        std::move(done), tl::unexpected(ConnectionFailure{ProblemText{texts::problemMissing(id)}}));
    return;
  }
  std::string name;
  // "Web" is copied as "Web 2", or as "Web 3" when that name is taken; a copy of "Web 2" becomes
  // "Web 2 2".
  for (int n = 2;; ++n) {
    name = source->name + " " + std::to_string(n);
    bool taken = std::any_of(stored_.begin(), stored_.end(),
                             [&](const auto& record) { return record.name == name; });
    if (!taken) break;
  }
  ConnectionRecord copy = *source;
  copy.name = name;
  // With the source's id, saveNow would overwrite the source instead of adding a copy. The flags
  // are cleared too, because setSecret records them for one id and the copy gets another.
  copy.id.clear();
  copy.lastUsed.reset();
  copy.keepsPassword = copy.keepsPassphrase = false;
  answer(std::move(done), saveNow(std::move(copy)));
}

void DemoCore::remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) {
  // An id that is not stored removes nothing and still counts as success.
  std::erase_if(stored_, [&](const auto& record) { return record.id == id; });
  answer<tl::expected<void, ConnectionFailure>>(std::move(done), {});
}

void DemoCore::setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                         Reply<tl::expected<void, ConnectionFailure>> done) {
  // The secret itself is not kept, just whether there is one; no value clears the flag. The bool
  // picks which of the two flags is meant.
  for (auto& record : stored_) {
    if (record.id == id) {
      (passphrase ? record.keepsPassphrase : record.keepsPassword) = secret.has_value();
      break;
    }
  }
  answer<tl::expected<void, ConnectionFailure>>(std::move(done), {});
}

void DemoCore::test(ConnectionRecord, std::optional<std::string>, std::weak_ptr<QuestionAsking>,
                    Reply<ConnectionTestResult> done) {
  answer(std::move(done), ConnectionTestResult{ConnectionTestResult::Stopped{}});
}

std::string DemoCore::freeKeyFile() { return "id_ed25519"; }

void DemoCore::createKey(std::string, std::optional<std::string>,
                         Reply<tl::expected<CreatedKey, ProblemText>> done) {
  answer<tl::expected<CreatedKey, ProblemText>>(
      std::move(done), tl::unexpected(ProblemText{ServerProblem::fromCore(Problem::Refused{}, {}).text()}));
}

void DemoCore::installPublicKey(std::string, ConnectionRecord, std::optional<std::string>,
                                std::weak_ptr<QuestionAsking>,
                                Reply<tl::expected<void, std::optional<ProblemText>>> done) {
  // The failure holds an empty optional: the installation did not succeed, and no problem text
  // comes with it.
  answer<tl::expected<void, std::optional<ProblemText>>>(std::move(done),
                                                         tl::unexpected(std::optional<ProblemText>()));
}

void DemoCore::publicAddress(Reply<std::optional<std::string>> done) {
  answer<std::optional<std::string>>(std::move(done), std::nullopt);
}

void DemoCore::userKeys(Reply<std::vector<SSHKeyFile>> done) { answer(std::move(done), keys_); }

void DemoCore::readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) {
  for (const auto& key : keys_) {
    // Paths are compared as plain text, so a key is found only by the exact path that userKeys
    // gives.
    if (key.path == path) {
      answer<tl::expected<SSHKeyFile, ProblemText>>(std::move(done), key);
      return;
    }
  }
  // Without a disk there is no key file to read.
  ServerProblem problem = ServerProblem::fromCore(
      Problem::KeyUnreadable{path, KeyIssue::Missing, {}}, {});
  answer<tl::expected<SSHKeyFile, ProblemText>>(std::move(done),
                                                tl::unexpected(ProblemText{problem.text()}));
}

std::vector<ServerKeyRecord> DemoCore::knownHosts(const std::string& host, std::uint16_t port) {
  std::vector<ServerKeyRecord> out;
  for (const auto& key : accepted_) {
    if (key.host == host && key.port == port) out.push_back(key);
  }
  return out;
}

void DemoCore::forgetHost(std::string host, std::uint16_t port,
                          Reply<tl::expected<void, ProblemText>> done) {
  // The same test as in knownHosts for one host, so exactly the keys listed there go; the host's
  // keys on other ports stay.
  std::erase_if(accepted_, [&](const auto& key) { return key.host == host && key.port == port; });
  answer<tl::expected<void, ProblemText>>(std::move(done), {});
}

AppPreferences DemoCore::preferences() { return preferences_; }

void DemoCore::setPreferences(AppPreferences preferences,
                              Reply<tl::expected<void, ProblemText>> done) {
  // Replaced as a whole. newConnection and editorFor read the new values from their next call on.
  preferences_ = std::move(preferences);
  answer<tl::expected<void, ProblemText>>(std::move(done), {});
}

std::optional<std::string> DemoCore::editorFor(const std::string& name) {
  // Only what follows the last dot counts, in lower case: "backup.tar.GZ" is looked up as "gz". A
  // key holding capitals in the map would never be found.
  std::string extension = lowerCase(QFileInfo(QString::fromStdString(name)).suffix().toStdString());
  auto found = preferences_.editorsByExtension.find(extension);
  const EditorPreference& choice =
      found == preferences_.editorsByExtension.end() ? preferences_.editor : found->second;
  // An extension's own choice is final: when it is not an app the result is none, without a fall
  // back to the general editor.
  if (choice.kind == EditorKind::app) return choice.path;
  return std::nullopt;
}

std::vector<ServerKeyRecord> DemoCore::knownHosts() {
  // Sorted as a copy, so accepted_ keeps its order, and keys of the same host stay in that order
  // among themselves.
  auto all = accepted_;
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return localizedLess(a.host, b.host); });
  return all;
}

void DemoCore::news(Reply<NewsDigest> done) { answer(std::move(done), demoNews_); }

void DemoCore::markSeen(std::function<void()> done) {
  // Cleared before the reply goes out, so news asked for from `done` is already marked as seen.
  demoNews_.unseen = false;
  postToMain(std::move(done));
}

}  // namespace tessaly::app
