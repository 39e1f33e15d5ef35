/*
 * Answers the windows from a few vectors and flags held in the object. Plain reads return at once;
 * a Reply comes either through answer, posted with a value already worked out, or from a step that
 * afterWait runs later. save, remove and setSecret change the state before their answer is posted,
 * while createKey and importProjects change it only when the wait ends. The longest path is test:
 * the wait, the host's key question, the sign-in, the result; a key trusted there goes to
 * accepted_, which the knownHosts methods read and forgetHost clears. There is no lock, so calls
 * and callbacks must share the main thread.
 */
#include "models/bridge/demo_core.h"

#include <QByteArray>
#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "models/bridge/core_asker.h"

#include "models/common/main_thread.h"
#include "models/common/text_util.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// Asked of the core's default_port once and kept, as new records, address and projectOf all use
// it.
std::uint16_t standardPort() {
  static const std::uint16_t port = default_port();
  return port;
}

// The number a port text gives: digits with an optional sign, at most 65535.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  // A lone sign or an empty text has no digits and gives none.
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so a long run of digits stops before `value` can overflow: 6553
    // followed by 6 makes 65536 and gives none.
    if (value > 65535) return std::nullopt;
  }
  // A minus is accepted only before zero, so "-0" gives 0 and "-22" none; "+22" gives 22.
  if (text[0] == '-' && value != 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Numeric mode puts "web2" before "web10". Names that differ only in case compare equal, so
// neither is less, and the stable sorts that call this leave them in stored order.
bool localizedLess(const std::string& a, const std::string& b) {
  static const QCollator collator = [] {
    // The C locale's collator compares code points and knows no numbers.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
}

// The posted call owns its value and uses nothing of the substitute, so this answer arrives even
// if the substitute has gone, unlike a step given to afterWait.
template <class T>
void answer(Reply<T> done, T value) {
  postToMain([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

// The path extension as a file manager reads it: after the last dot of the
// last component, none when that dot begins the name.
std::string pathExtension(const std::string& path) {
  // "site.tar.gz" gives "gz"; ".profile" gives none, as its only dot comes first.
  std::string name = lastPathComponent(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// Removes the extension and its dot: "shop.old.conf" becomes "shop.old". A name ending in a dot
// has an empty extension and stays whole.
std::string withoutExtension(const std::string& name) {
  std::string extension = pathExtension(name);
  return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

}  // namespace

// self_ owns a small cell holding this object's address. It is the last member declared, so it is
// destroyed first, and from then on each weak copy fails to lock.
DemoCore::DemoCore(std::chrono::milliseconds wait)
    : wait_(wait), self_(std::make_shared<DemoCore*>(this)) {}

DemoCore::~DemoCore() = default;

std::string DemoCore::fingerprint(std::string_view text) {
  // Works on code points rather than UTF-8 bytes, so a character outside ASCII counts once.
  const std::u32string scalars = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdU32String();
  QByteArray bytes(32, 0);
  for (int k = 0; k < 32; ++k) {
    // Each of the 32 bytes hashes the whole text from its own start value, 31 times its index, and
    // keeps the low eight bits. For "a" (97), byte 0 is 97; byte 1 is 31 * 33 + 97 = 1120, which
    // leaves 96. Overflow of `h` wraps, as it is unsigned.
    std::uint64_t h = 31u * std::uint64_t(k);
    for (char32_t scalar : scalars) h = h * 33u + scalar;
    bytes[k] = char(h & 0xff);
  }
  return "SHA256:" + bytes.toBase64(QByteArray::OmitTrailingEquals).toStdString();
}

// Steps passed here capture a bare `this`; the lock before `next` is what makes that valid. When
// the substitute has gone the step is dropped, and a Reply held in it is never called.
void DemoCore::afterWait(std::function<void()> next) {
  std::weak_ptr<DemoCore*> alive = self_;
  QTimer::singleShot(wait_, [alive, next = std::move(next)] {
    if (alive.lock()) next();
  });
}

void DemoCore::ask(const std::weak_ptr<QuestionAsking>& asker, ConnectionQuestion question,
                   std::function<void(QuestionAnswer)> answered) {
  std::weak_ptr<DemoCore*> alive = self_;
  // The window may hold this reply longer than the substitute lives, and `answered` may use
  // `this`, so the same check stands in front of it.
  auto reply = [alive, answered = std::move(answered)](QuestionAnswer answer) {
    if (alive.lock()) answered(std::move(answer));
  };
  auto asking = asker.lock();
  // Posted rather than called here, so a caller is not answered Cancel before its own call to ask
  // has returned.
  if (!asking) return postToMain([reply] { reply(QuestionAnswer{QuestionAnswer::Cancel{}}); });
  asking->ask(std::move(question), std::move(reply));
}

std::vector<ConnectionRecord> DemoCore::recentConnections(const std::string& search) {
  // A search of spaces alone counts as empty and takes every record.
  const std::string wanted = trimSpaces(search);
  std::vector<ConnectionRecord> taken;
  for (const auto& record : stored_) {
    if (wanted.empty() || containsFolded(record.name, wanted) || containsFolded(record.host, wanted)) {
      taken.push_back(record);
    }
  }
  // Used connections come first, the latest at the top; those never used follow. Names decide
  // between equal times and among the never used. The has_value test must come first, since the
  // next line reads both times.
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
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
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    guess.folder = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    // When what follows the colon is no port, it stays in the host: "web:abc" gives host "web:abc"
    // and no port.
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

// Collects the issues in a fixed order: name, host, port, user, key. saveNow reports only the
// first, so this order decides which one a failed save shows.
std::vector<ConnectionFieldIssue> DemoCore::validate(const ConnectionRecord& record) {
  std::vector<ConnectionFieldIssue> issues;
  const std::string name = trimSpaces(record.name);
  if (name.empty()) {
    issues.push_back(ConnectionFieldIssue::nameMissing);
  } else {
    for (const auto& other : stored_) {
      // Case is ignored, so "Web" clashes with "web". The record's own id is skipped, or saving an
      // edited connection under its old name would fail.
      if (other.id != record.id && lowerCase(other.name) == lowerCase(name)) {
        issues.push_back(ConnectionFieldIssue::nameTaken);
        break;
      }
    }
  }
  const std::string host = trimSpaces(record.host);
  // The ends are trimmed first, so only a space inside the host counts. A host with a space, "@"
  // or "/" in it is reported with the same issue as an empty one.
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

// Checks, trims, then replaces the stored record of the same id or adds a new one. The returned
// record is the one stored, so a caller learns the new id from it.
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
  // Reached with an empty id, and also with an id that is not stored; either way the record is
  // added under a fresh id.
  record.id = newUuidText();
  stored_.push_back(record);
  return record;
}

void DemoCore::save(ConnectionRecord record,
                    Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  // The store has changed by the time this returns; only the answer comes later.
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
  // Counts from 2 until a name is free: a copy of "Web" is "Web 2", or "Web 3" when that exists.
  for (int n = 2;; ++n) {
    name = source->name + " " + std::to_string(n);
    bool taken = std::any_of(stored_.begin(), stored_.end(),
                             [&](const auto& record) { return record.name == name; });
    if (!taken) break;
  }
  ConnectionRecord copy = *source;
  copy.name = name;
  // With the id cleared, saveNow adds the copy instead of overwriting the source. The copy starts
  // as never used and with no secret kept.
  copy.id.clear();
  copy.lastUsed.reset();
  copy.keepsPassword = copy.keepsPassphrase = false;
  answer(std::move(done), saveNow(std::move(copy)));
}

void DemoCore::remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) {
  // An id that is not stored removes nothing and still answers success.
  std::erase_if(stored_, [&](const auto& record) { return record.id == id; });
  answer<tl::expected<void, ConnectionFailure>>(std::move(done), {});
}

void DemoCore::setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                         Reply<tl::expected<void, ConnectionFailure>> done) {
  // Only whether a secret is kept is recorded, never its text; no secret given clears the mark.
  // signIn reads these marks to decide whether to ask.
  for (auto& record : stored_) {
    if (record.id == id) {
      (passphrase ? record.keepsPassphrase : record.keepsPassword) = secret.has_value();
      break;
    }
  }
  answer<tl::expected<void, ConnectionFailure>>(std::move(done), {});
}

std::function<void()> DemoCore::test(ConnectionRecord record, std::optional<std::string> secret,
                                     std::weak_ptr<QuestionAsking> asker,
                                     Reply<ConnectionTestResult> done) {
  // Shared by the function returned to the caller and the waiting step, which reads it when the
  // wait ends.
  auto stopped = std::make_shared<bool>(false);
  afterWait([this, record = std::move(record), secret = std::move(secret), asker = std::move(asker),
             done = std::move(done), stopped]() mutable {
    using R = ConnectionTestResult;
    // The window that asked for the test went during the wait, or the test
    // was stopped: it is over, and nothing is asked.
    if (asker.expired() || *stopped) return done({R::Stopped{}});
    // Holds copies of all it needs, because it may run from the key question's answer, after this
    // step has returned.
    auto signInStep = [this, record, secret, asker, done] {
      signIn(record, secret, asker, [record, done](std::optional<bool> signedIn) {
        // An empty optional is not equal to false, so a sign-in that asked nothing goes on to
        // Connected, as one answered with a secret does.
        if (signedIn == false) return done({R::Stopped{}});
        done({R::Connected{"/home/" + record.user}});
      });
    };
    const std::string host = trimSpaces(record.host);
    // A key accepted for this host and port skips the question. Another port on the same host is
    // asked about separately.
    if (!knownHosts(host, record.port).empty()) return signInStep();
    ServerKeyQuestion question{host, record.port, "ED25519", fingerprint(host), false, record.isImported};
    ask(asker, {question}, [this, question, signInStep, done](QuestionAnswer answer) {
      if (!std::holds_alternative<QuestionAnswer::TrustKey>(answer.value)) return done({R::Stopped{}});
      // Kept before the sign-in, so the host stays trusted even if the secret is then refused.
      accepted_.push_back({question.host, question.port, question.algorithm, question.fingerprint,
                           std::chrono::system_clock::now()});
      signInStep();
    });
  });
  return [stopped] { *stopped = true; };
}

void DemoCore::signIn(const ConnectionRecord& record, const std::optional<std::string>& secret,
                      const std::weak_ptr<QuestionAsking>& asker, Reply<std::optional<bool>> done) {
  const bool secretGiven = secret && !secret->empty();
  // Starts out as a password question; the key file branch changes its kind to a passphrase. For
  // any other way of signing in `asks` stays false.
  SecretQuestion question{record.name, record.user, trimSpaces(record.host), SecretQuestion::Password{}, false};
  bool asks = false;
  if (std::holds_alternative<ConnectionAuth::Password>(record.auth.value)) {
    asks = !record.keepsPassword && !secretGiven;
  } else if (auto file = std::get_if<ConnectionAuth::KeyFile>(&record.auth.value)) {
    // A key counts as locked only if it is listed in keys_ and marked so; a path not listed there
    // raises no question.
    const bool locked = std::any_of(keys_.begin(), keys_.end(), [&](const SSHKeyFile& key) {
      return key.path == file->path && key.needsPassphrase;
    });
    asks = !record.keepsPassphrase && !secretGiven && locked;
    question.kind = SecretQuestion::Passphrase{lastPathComponent(file->path)};
  }
  if (!asks) return done(std::nullopt);
  ask(asker, {question}, [done](QuestionAnswer answer) {
    done(std::holds_alternative<QuestionAnswer::Secret>(answer.value));
  });
}

void DemoCore::installPublicKey(std::string, ConnectionRecord record, std::optional<std::string> secret,
                                std::weak_ptr<QuestionAsking> asker,
                                Reply<tl::expected<void, std::optional<ProblemText>>> done) {
  // The public line goes nowhere: the test is all there is to it.
  test(std::move(record), std::move(secret), std::move(asker), [done](ConnectionTestResult result) {
    if (std::holds_alternative<ConnectionTestResult::Connected>(result.value)) return done({});
    // A test that did not connect becomes a failure with an empty optional, so there is no problem
    // text to show.
    done(tl::unexpected(std::optional<ProblemText>()));
  });
}

void DemoCore::publicAddress(Reply<std::optional<std::string>> done) {
  afterWait([done = std::move(done)] { done(std::string(PUBLIC_ADDRESS)); });
}

void DemoCore::userKeys(Reply<std::vector<SSHKeyFile>> done) { answer(std::move(done), keys_); }

void DemoCore::readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) {
  const std::string name = lastPathComponent(path);
  // Judged by the name alone; the file is not opened. The match is exact, in lower case.
  if (pathExtension(path) == "pub") {
    answer<tl::expected<SSHKeyFile, ProblemText>>(
        std::move(done), tl::unexpected(ProblemText{texts::problemKeyPublicHalf(name)}));
    return;
  }
  // The fingerprint comes from the path, so reading the same path again builds an equal key and
  // the list does not grow.
  SSHKeyFile key{path, name, "ED25519", fingerprint(path), false};
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
  answer<tl::expected<SSHKeyFile, ProblemText>>(std::move(done), key);
}

// Gives "id_ed25519", then "id_ed25519_2", "id_ed25519_3" and so on. The name is not reserved,
// which is why createKey looks again.
std::string DemoCore::freeKeyFile() {
  auto taken = [this](const std::string& name) {
    return std::any_of(keys_.begin(), keys_.end(), [&](const SSHKeyFile& key) { return key.name == name; });
  };
  if (!taken("id_ed25519")) return "id_ed25519";
  for (int n = 2;; ++n) {
    std::string name = "id_ed25519_" + std::to_string(n);
    if (!taken(name)) return name;
  }
}

void DemoCore::createKey(std::string name, std::optional<std::string> passphrase,
                         Reply<tl::expected<CreatedKey, ProblemText>> done) {
  afterWait([this, name = std::move(name), passphrase = std::move(passphrase), done = std::move(done)] {
    // Looked up after the wait, so of two creations under way with one name the second to finish
    // its wait fails.
    const bool taken = std::any_of(keys_.begin(), keys_.end(),
                                   [&](const SSHKeyFile& key) { return key.name == name; });
    if (taken) return done(tl::unexpected(ProblemText{texts::keyCreateFileTaken()}));
    const std::string path = QDir(QDir::home().filePath(".ssh")).filePath(QString::fromStdString(name)).toStdString();
    // An empty passphrase counts as none: the key is not marked locked, and signIn will not ask
    // for it.
    SSHKeyFile key{path, name, "ED25519", fingerprint(name), passphrase && !passphrase->empty()};
    keys_.push_back(key);
    done(CreatedKey{key, "ssh-ed25519 " + *key.fingerprint});
  });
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
  // Removes every key accepted for this host and port, so the next test there asks for trust
  // again.
  std::erase_if(accepted_, [&](const auto& key) { return key.host == host && key.port == port; });
  answer<tl::expected<void, ProblemText>>(std::move(done), {});
}

AppPreferences DemoCore::preferences() { return preferences_; }

void DemoCore::setPreferences(AppPreferences preferences,
                              Reply<tl::expected<void, ProblemText>> done) {
  preferences_ = std::move(preferences);
  answer<tl::expected<void, ProblemText>>(std::move(done), {});
}

std::optional<std::string> DemoCore::editorFor(const std::string& name) {
  // Lowered before the lookup, so "INDEX.HTML" finds an entry stored as "html". An extension
  // without an entry falls back to the general editor.
  std::string extension = lowerCase(pathExtension(name));
  auto found = preferences_.editorsByExtension.find(extension);
  const EditorPreference& choice =
      found == preferences_.editorsByExtension.end() ? preferences_.editor : found->second;
  if (choice.kind == EditorKind::app) return choice.path;
  // No path is given for any kind other than an application.
  return std::nullopt;
}

std::vector<ServerKeyRecord> DemoCore::knownHosts() {
  // Sorts a copy, so accepted_ keeps the order in which the keys were accepted.
  auto all = accepted_;
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return localizedLess(a.host, b.host); });
  return all;
}

void DemoCore::news(Reply<NewsDigest> done) { answer(std::move(done), demoNews_); }

void DemoCore::markSeen(std::function<void()> done) {
  // Changed before `done` is posted, so a digest asked for from there already counts as seen.
  demoNews_.unseen = false;
  postToMain(std::move(done));
}

bool DemoCore::offered() { return importOffered_; }

void DemoCore::markOffered(std::function<void()> done) {
  importOffered_ = true;
  postToMain(std::move(done));
}

void DemoCore::scan(Reply<LegacyScanResult> done) {
  afterWait([this, done = std::move(done)] {
    // The result holds its own copy of the projects, so the marks below do not reach projects_.
    // They are worked out anew at each scan: once an imported connection is removed, its project
    // is no longer marked.
    LegacyScanResult found{LEGACY_FOLDER, projects_};
    for (auto& project : found.projects) {
      project.alreadyImported = std::any_of(stored_.begin(), stored_.end(), [&](const auto& record) {
        return record.isImported && record.name == project.name;
      });
    }
    done(std::move(found));
  });
}

// Never fails: a file not among the projects comes back as a preview named after the file, with
// the Unreadable problem set, and it is for the caller to look at that.
LegacyProjectPreview DemoCore::projectOf(const std::string& file) const {
  for (const auto& project : projects_) {
    if (project.file == file) return project;
  }
  LegacyProjectPreview unreadable;
  unreadable.file = file;
  unreadable.name = withoutExtension(lastPathComponent(file));
  unreadable.port = standardPort();
  unreadable.problem = LegacyProblem{LegacyProblem::Unreadable{}};
  return unreadable;
}

void DemoCore::readProject(std::string file,
                           Reply<tl::expected<LegacyProjectPreview, ProblemText>> done) {
  answer<tl::expected<LegacyProjectPreview, ProblemText>>(std::move(done), projectOf(file));
}

void DemoCore::importProjects(std::vector<std::string> files, bool,
                              Reply<LegacyImportReport> done) {
  afterWait([this, files = std::move(files), done = std::move(done)] {
    LegacyImportReport report;
    // Each file ends in one of three counts: unreadable, already imported or added. The list grows
    // as the loop runs, so a file given twice is added the first time and counted as already
    // imported the second.
    for (const auto& file : files) {
      LegacyProjectPreview project = projectOf(file);
      if (project.unreadable()) {
        ++report.unreadable;
        continue;
      }
      const bool before = std::any_of(stored_.begin(), stored_.end(), [&](const auto& record) {
        return record.isImported && record.name == project.name;
      });
      if (before) {
        ++report.alreadyImported;
        continue;
      }
      if (project.problem) {
        // A missing key is only noted in the report; the connection is still added and counted.
        if (auto path = project.problem->missingKey()) report.keysMissing.push_back({project.name, *path});
      }
      ConnectionRecord record;
      record.id = newUuidText();
      record.name = project.name;
      record.host = project.host;
      record.port = project.port;
      record.user = project.user;
      record.auth = project.auth.value_or(ConnectionAuth{});
      record.showHidden = true;
      // Marked as kept only when the project signs in with a password, so a later test of it does
      // not ask for one.
      record.keepsPassword =
          project.auth && std::holds_alternative<ConnectionAuth::Password>(project.auth->value);
      record.isImported = true;
      stored_.push_back(std::move(record));
      ++report.added;
    }
    done(std::move(report));
  });
}

}  // namespace tessaly::app
