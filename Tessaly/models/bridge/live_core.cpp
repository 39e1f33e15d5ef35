#include "models/bridge/live_core.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QSysInfo>
#include <QUrl>
#include <clocale>

#include "models/common/bundle.h"
#include "models/bridge/core_asker.h"
#include "models/common/main_thread.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

// The core answers on one of its threads; the answer is read on the main
// thread, in the form `convert` gives it.
template <class T, class Convert>
api::Completion<T> onMain(Convert convert) {
  return [convert = std::move(convert)](api::Outcome<T> outcome) mutable {
    postToMain([convert = std::move(convert), outcome = std::move(outcome)]() mutable {
      convert(fromOutcome<T>(std::move(outcome)));
    });
  };
}

ProblemContext recordContext(const Connection& connection) {
  return {connection.name, connection.host, connection.port, connection.user, false, nullptr};
}

SSHKeyFile keyFileOf(const UserKey& key) {
  return {key.file, key.name, key.algorithm, key.fingerprint, key.needs_passphrase};
}

ProblemContext connectingContext(const Connection& connection) {
  return {connection.name, connection.host, connection.port, connection.user, true, nullptr};
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::optional<NameIssue> keyFileNameIssue(std::string_view name) {
  if (name.empty()) return NameIssue::Empty;
  if (name == "." || name == "..") return NameIssue::Dots;
  if (name.find('/') != std::string_view::npos) return NameIssue::Slash;
  if (name.find('\0') != std::string_view::npos) return NameIssue::Null;
  return std::nullopt;
}

std::string newKeyComment() {
  std::string login;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) login = entry->pw_name;
  return login + "@" + QSysInfo::machineHostName().toStdString();
}

ConnectionFailure connectionFailureFromError(const Failure& error, const ProblemContext& context) {
  if (auto problem = std::get_if<Problem>(&error.value)) {
    if (auto invalid = problem->as<Problem::ConnectionInvalid>()) {
      return {issueOfField(invalid->field)};
    }
  }
  return {problemTextFromError(error, context)};
}

ProblemText problemTextFromError(const Failure& error, const ProblemContext& context) {
  return {problemFromError(error, context).text()};
}

Connection LiveCore::coreConnection(const ConnectionRecord& record) const {
  std::optional<Connection> base;
  if (!record.id.empty()) base = core_->connection(record.id);
  return applying(base ? *base : core_->new_connection(), record);
}

std::vector<ConnectionRecord> LiveCore::recentConnections(const std::string& search) {
  std::vector<ConnectionRecord> out;
  for (const auto& connection : core_->recent_connections(search)) {
    out.push_back(ConnectionRecord::fromCore(connection));
  }
  return out;
}

std::optional<ConnectionRecord> LiveCore::connection(const std::string& id) {
  auto found = core_->connection(id);
  if (!found) return std::nullopt;
  return ConnectionRecord::fromCore(*found);
}

ConnectionRecord LiveCore::newConnection() {
  return ConnectionRecord::fromCore(core_->new_connection());
}

ConnectionAddressGuess LiveCore::parseAddress(const std::string& text) {
  return ConnectionAddressGuess::fromCore(core_->parse_address(text));
}

std::string LiveCore::address(const ConnectionRecord& record) {
  return connection_address(coreConnection(record));
}

std::string LiveCore::sshURL(const ConnectionRecord& record) { return "ssh://" + address(record); }

std::vector<ConnectionFieldIssue> LiveCore::validate(const ConnectionRecord& record) {
  std::vector<ConnectionFieldIssue> issues;
  for (ConnectionField field : core_->validate_connection(coreConnection(record))) {
    issues.push_back(issueOfField(field));
  }
  return issues;
}

void LiveCore::save(ConnectionRecord record,
                    Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  Connection connection = coreConnection(record);
  ProblemContext context = recordContext(connection);
  core_->save_connection(std::move(connection), onMain<Connection>([done, context](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), context)));
    done(ConnectionRecord::fromCore(*result));
  }));
}

void LiveCore::duplicate(std::string id,
                         Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) {
  core_->duplicate_connection(std::move(id), onMain<Connection>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done(ConnectionRecord::fromCore(*result));
  }));
}

void LiveCore::remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) {
  core_->remove_connection(std::move(id), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done({});
  }));
}

void LiveCore::setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                         Reply<tl::expected<void, ConnectionFailure>> done) {
  auto kind = passphrase ? Core::SecretKind::Passphrase : Core::SecretKind::Password;
  core_->set_secret(std::move(id), kind, std::move(secret), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(connectionFailureFromError(result.error(), {})));
    done({});
  }));
}

std::function<void()> LiveCore::test(ConnectionRecord record, std::optional<std::string> secret,
                                     std::weak_ptr<QuestionAsking> asker,
                                     Reply<ConnectionTestResult> done) {
  auto stop = Cancellation::make();
  Connection connection = coreConnection(record);
  ProblemContext context = connectingContext(connection);
  auto questions = CoreAsker::forWindow(std::move(asker), connectionNamesOf(core_), connection.host);
  core_->test_connection(std::move(connection), std::move(secret), questions,
                         onMain<TestReport>([done, context](Expected<TestReport> result) {
    using R = ConnectionTestResult;
    if (result) return done({R::Connected{display_path(result->home)}});
    if (auto problem = std::get_if<Problem>(&result.error().value)) {
      if (auto changed = problem->as<Problem::HostKeyChanged>()) {
        return done({R::ServerKeyChanged{serverKeyChangeOf(*changed)}});
      }
    }
    if (isCancellation(result.error())) return done({R::Stopped{}});
    done({R::Failed{problemTextFromError(result.error(), context)}});
  }), stop);
  return [stop] { stop->cancel(); };
}

std::string LiveCore::freeKeyFile() { return lastPathComponent(core_->free_key_file()); }

void LiveCore::createKey(std::string name, std::optional<std::string> passphrase,
                         Reply<tl::expected<CreatedKey, ProblemText>> done) {
  // The name becomes a file of the keys folder: nothing may lead it out.
  if (auto issue = keyFileNameIssue(name)) {
    ProblemText refused{ServerProblem::fromCore(Problem::InvalidName{*issue}, {}).text()};
    postToMain([done, refused] { done(tl::unexpected(refused)); });
    return;
  }
  std::string file = folderOf(core_->free_key_file()) + name;
  if (passphrase && passphrase->empty()) passphrase.reset();
  core_->create_key(file, std::move(passphrase), newKeyComment(),
                    onMain<std::string>([core = core_, file, done](auto created) {
    if (!created) return done(tl::unexpected(problemTextFromError(created.error(), {})));
    core->read_key(file, onMain<UserKey>([done, line = *created](auto key) {
      if (!key) return done(tl::unexpected(problemTextFromError(key.error(), {})));
      done(CreatedKey{keyFileOf(*key), line});
    }));
  }));
}

void LiveCore::installPublicKey(std::string publicLine, ConnectionRecord record,
                                std::optional<std::string> secret,
                                std::weak_ptr<QuestionAsking> asker,
                                Reply<tl::expected<void, std::optional<ProblemText>>> done) {
  Connection connection = coreConnection(record);
  ProblemContext context = connectingContext(connection);
  auto questions = CoreAsker::forWindow(std::move(asker), connectionNamesOf(core_), connection.host);
  core_->install_public_key(std::move(connection), std::move(secret), questions, std::move(publicLine),
                            onMain<void>([done, context](auto result) {
    if (result) return done({});
    if (isCancellation(result.error())) return done(tl::unexpected(std::optional<ProblemText>()));
    done(tl::unexpected(std::optional(problemTextFromError(result.error(), context))));
  }));
}

void LiveCore::publicAddress(Reply<std::optional<std::string>> done) {
  if (!lookUp_) {
    postToMain([done] { done(std::nullopt); });
    return;
  }
  lookUp_(std::move(done));
}

void LiveCore::userKeys(Reply<std::vector<SSHKeyFile>> done) {
  core_->user_keys(onMain<std::vector<UserKey>>([done](auto result) {
    std::vector<SSHKeyFile> keys;
    if (result) {
      for (const auto& key : *result) keys.push_back(keyFileOf(key));
    }
    done(std::move(keys));
  }));
}

void LiveCore::readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) {
  core_->read_key(std::move(path), onMain<UserKey>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done(keyFileOf(*result));
  }));
}

std::vector<ServerKeyRecord> LiveCore::knownHosts(const std::string& host, std::uint16_t port) {
  std::vector<ServerKeyRecord> out;
  for (const auto& known : core_->known_hosts()) {
    if (known.host == host && known.port == port) out.push_back(ServerKeyRecord::fromCore(known));
  }
  return out;
}

void LiveCore::forgetHost(std::string host, std::uint16_t port,
                          Reply<tl::expected<void, ProblemText>> done) {
  core_->forget_host(std::move(host), port, onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done({});
  }));
}

AppPreferences LiveCore::preferences() { return AppPreferences::fromCore(core_->settings()); }

void LiveCore::setPreferences(AppPreferences preferences,
                              Reply<tl::expected<void, ProblemText>> done) {
  core_->set_settings(applying(core_->settings(), preferences), onMain<void>([done](auto result) {
    if (!result) return done(tl::unexpected(problemTextFromError(result.error(), {})));
    done({});
  }));
}

std::optional<std::string> LiveCore::editorFor(const std::string& name) {
  EditorChoice choice = core_->editor_for(name);
  if (auto app = std::get_if<EditorChoice::App>(&choice.value)) return app->path;
  return std::nullopt;
}

std::vector<ServerKeyRecord> LiveCore::knownHosts() {
  std::vector<ServerKeyRecord> out;
  for (const auto& known : core_->known_hosts()) out.push_back(ServerKeyRecord::fromCore(known));
  return out;
}

void LiveCore::news(Reply<NewsDigest> done) {
  auto source = newsSource();
  // Without the build's news addresses nothing is asked at all.
  if (!source) return postToMain([done] { done(NewsDigest::empty()); });
  core_->news(NewsSource{source->index, source->feed}, newsLanguage(),
              onMain<News>([done](Expected<News> news) {
    done(news ? newsDigestOf(*news) : NewsDigest::empty());
  }));
}

void LiveCore::markSeen(std::function<void()> done) {
  core_->news_seen(onMain<void>([done](auto) { done(); }));
}

bool LiveCore::offered() { return core_->settings().legacy_offered; }

void LiveCore::markOffered(std::function<void()> done) {
  Settings settings = core_->settings();
  settings.legacy_offered = true;
  // A failure is dropped: the offer comes again at the next launch.
  core_->set_settings(std::move(settings), onMain<void>([done](auto) { done(); }));
}

void LiveCore::scan(Reply<LegacyScanResult> done) {
  core_->scan_legacy(applicationSupport_, onMain<LegacyScan>([done](Expected<LegacyScan> scanned) {
    LegacyScanResult found;
    if (scanned) {
      found.folder = scanned->folder;
      for (const auto& project : scanned->projects) {
        found.projects.push_back(LegacyProjectPreview::fromCore(project));
      }
    }
    done(std::move(found));
  }));
}

void LiveCore::readProject(std::string file,
                           Reply<tl::expected<LegacyProjectPreview, ProblemText>> done) {
  core_->read_legacy_file(std::move(file), onMain<LegacyProject>([done](Expected<LegacyProject> project) {
    if (!project) return done(tl::unexpected(problemTextFromError(project.error(), {})));
    done(LegacyProjectPreview::fromCore(*project));
  }));
}

namespace {

// Reads the files one after the other before the import, noting what its
// report will need.
void readBeforeImport(std::shared_ptr<Core> core, std::vector<std::string> files, std::size_t at,
                      ImportReading reading, std::function<void(ImportReading)> then) {
  if (at == files.size()) return then(std::move(reading));
  std::string file = files[at];
  core->read_legacy_file(std::move(file), onMain<LegacyProject>(
      [core, files = std::move(files), at, reading = std::move(reading),
       then = std::move(then)](Expected<LegacyProject> project) mutable {
    // A file that cannot be read here is counted by the import itself.
    if (project && !project->already_imported) {
      if (project->secrets_unreadable) reading.secretsUnreadable.insert(project->name);
      auto key = std::get_if<Auth::KeyFile>(&project->auth.value);
      if (project->key_missing && key) reading.keysMissing.push_back({project->name, key->file});
    }
    readBeforeImport(std::move(core), std::move(files), at + 1, std::move(reading), std::move(then));
  }));
}

}  // namespace

void LiveCore::importProjects(std::vector<std::string> files, bool withSettings,
                              Reply<LegacyImportReport> done) {
  auto core = core_;
  auto support = applicationSupport_;
  auto importAll = [core, files, withSettings, support, done](ImportReading reading) {
    core->import_legacy(files, withSettings, support,
                        onMain<ImportReport>([reading, done](Expected<ImportReport> imported) {
      done(importReportOf(imported ? *imported : ImportReport{}, reading));
    }));
  };
  readBeforeImport(core_, std::move(files), 0, {}, std::move(importAll));
}

void LiveCore::countUse() {
  QFile release("/etc/os-release");
  if (!release.exists()) release.setFileName("/usr/lib/os-release");
  std::string osRelease;
  if (release.open(QIODevice::ReadOnly)) osRelease = release.read(64 * 1024).toStdString();
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  UsageContext context{appVersion(), osVersionFromRelease(osRelease), localeIdentifier(locale ? locale : "")};
  // Nobody waits for the count, and it never fails.
  core_->count_use(std::move(context), [](api::Outcome<void>) {});
}

LegacyImportReport importReportOf(const ImportReport& report, const ImportReading& reading) {
  LegacyImportReport out;
  out.added = report.added;
  out.alreadyImported = std::int64_t(report.already_imported.size());
  out.unreadable = std::int64_t(report.failed.size());
  for (const auto& name : report.secrets_not_kept) {
    if (reading.secretsUnreadable.count(name)) ++out.passwordsUnreadable;
  }
  out.keychainFailed = std::int64_t(report.secrets_not_kept.size()) - out.passwordsUnreadable;
  out.keysMissing = reading.keysMissing;
  return out;
}

bool isWebAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

NewsDigest newsDigestOf(const News& news) {
  NewsDigest digest;
  for (const auto& post : news.posts) {
    if (!isWebAddress(post.url)) continue;
    NewsItem item{post.title, post.summary, std::nullopt, post.url};
    if (post.day) item.day = app::NewsDay{post.day->year, post.day->month, post.day->day};
    digest.items.push_back(std::move(item));
  }
  digest.unseen = news.unseen && !digest.items.empty();
  digest.first = news.first && !digest.items.empty();
  if (news.home && isWebAddress(*news.home)) digest.home = news.home;
  return digest;
}

std::string osVersionFromRelease(std::string_view osRelease) {
  std::string version;
  for (std::size_t start = 0; start <= osRelease.size();) {
    std::size_t end = osRelease.find('\n', start);
    if (end == std::string_view::npos) end = osRelease.size();
    std::string_view line = osRelease.substr(start, end - start);
    if (line.starts_with("VERSION_ID=")) {
      version = std::string(line.substr(11));
      if (version.size() >= 2 && (version.front() == '"' || version.front() == '\'') && version.back() == version.front()) {
        version = version.substr(1, version.size() - 2);
      }
    }
    start = end + 1;
  }
  unsigned long parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3 && at <= version.size(); ++i) {
    std::size_t dot = version.find('.', at);
    std::string_view part = std::string_view(version).substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    unsigned long n = 0;
    bool digits = !part.empty() && part.size() <= 9;
    for (char c : part) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      for (char c : part) n = n * 10 + unsigned(c - '0');
    }
    parts[i] = n;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string localeIdentifier(std::string_view posixName) {
  std::string_view name;
  for (std::size_t start = 0; start <= posixName.size();) {
    std::size_t at = posixName.find('@', start);
    if (at == std::string_view::npos) at = posixName.size();
    if (at > start) {
      name = posixName.substr(start, at - start);
      break;
    }
    start = at + 1;
  }
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace tessaly::app
