// What the windows' models hold of the core: the interfaces of connections,
// settings and news that the live core and the in-memory substitute both
// implement, and the services every window shares. Every call is made on the
// main thread; an asynchronous one answers later, on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "models/bridge/legacy_import.h"
#include "models/common/observable.h"
#include "models/bridge/questions.h"
#include "models/bridge/records.h"

namespace tessaly::app {

template <class T>
using Reply = std::function<void(T)>;

class QuestionAsking;

// What trying a connection found.
struct ConnectionTestResult {
  struct Connected {
    std::string home;  // the folder the server opens on, as it reads
    bool operator==(const Connected&) const = default;
  };
  struct Failed {
    ProblemText problem;
    bool operator==(const Failed&) const = default;
  };
  // The server shows another key than the one accepted.
  struct ServerKeyChanged {
    ServerKeyChange change;
    bool operator==(const ServerKeyChanged&) const = default;
  };
  // The user stopped it: nothing is said.
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Connected, Failed, ServerKeyChanged, Stopped> value = Stopped{};
  bool operator==(const ConnectionTestResult&) const = default;
};

// A key made for the application, and its public line.
struct CreatedKey {
  SSHKeyFile key;
  std::string publicLine;
  bool operator==(const CreatedKey&) const = default;
};

class ConnectionsCore {
 public:
  virtual ~ConnectionsCore() = default;
  // Those whose name, host or user holds `search`, the last opened first.
  virtual std::vector<ConnectionRecord> recentConnections(const std::string& search) = 0;
  virtual std::optional<ConnectionRecord> connection(const std::string& id) = 0;
  virtual ConnectionRecord newConnection() = 0;
  virtual ConnectionAddressGuess parseAddress(const std::string& text) = 0;
  // user@host, with ":port" when the port is not the standard one.
  virtual std::string address(const ConnectionRecord& record) = 0;
  virtual std::string sshURL(const ConnectionRecord& record) = 0;
  virtual std::vector<ConnectionFieldIssue> validate(const ConnectionRecord& record) = 0;
  virtual void save(ConnectionRecord record,
                    Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) = 0;
  virtual void duplicate(std::string id,
                         Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) = 0;
  virtual void remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) = 0;
  // Keeps the secret as the connection's passphrase or password; none forgets it.
  virtual void setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                         Reply<tl::expected<void, ConnectionFailure>> done) = 0;
  // Tries the record as it stands, saved or not, with the secret typed; the
  // questions of the try go to `asker`. What it gives stops the try: it
  // asks nothing more and ends as Stopped.
  virtual std::function<void()> test(ConnectionRecord record, std::optional<std::string> secret,
                                     std::weak_ptr<QuestionAsking> asker,
                                     Reply<ConnectionTestResult> done) = 0;
  virtual void userKeys(Reply<std::vector<SSHKeyFile>> done) = 0;
  virtual void readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) = 0;
  // A file name free in the application's keys folder, for a new key.
  virtual std::string freeKeyFile() = 0;
  // A new Ed25519 key named `name` in the keys folder; no passphrase when
  // none or empty.
  virtual void createKey(std::string name, std::optional<std::string> passphrase,
                         Reply<tl::expected<CreatedKey, ProblemText>> done) = 0;
  // The public line added to the account's authorized keys, signed in as
  // the record says; the error is none when the user stopped it.
  virtual void installPublicKey(std::string publicLine, ConnectionRecord record,
                                std::optional<std::string> secret,
                                std::weak_ptr<QuestionAsking> asker,
                                Reply<tl::expected<void, std::optional<ProblemText>>> done) = 0;
  // The accepted keys of exactly that host and port.
  virtual std::vector<ServerKeyRecord> knownHosts(const std::string& host, std::uint16_t port) = 0;
  virtual void forgetHost(std::string host, std::uint16_t port,
                          Reply<tl::expected<void, ProblemText>> done) = 0;
  // This computer's address as the internet sees it; none when it cannot
  // be learnt.
  virtual void publicAddress(Reply<std::optional<std::string>> done) = 0;
};

class SettingsCore {
 public:
  virtual ~SettingsCore() = default;
  virtual AppPreferences preferences() = 0;
  virtual void setPreferences(AppPreferences preferences,
                              Reply<tl::expected<void, ProblemText>> done) = 0;
  // The application chosen for files of this name; none: the system's.
  virtual std::optional<std::string> editorFor(const std::string& name) = 0;
  // Every server key the user accepted, in the core's order.
  virtual std::vector<ServerKeyRecord> knownHosts() = 0;
  // Every key of that host and port is forgotten: the next connection to
  // them asks again.
  virtual void forgetHost(std::string host, std::uint16_t port,
                          Reply<tl::expected<void, ProblemText>> done) = 0;
};

class NewsCore {
 public:
  virtual ~NewsCore() = default;
  virtual void news(Reply<NewsDigest> done) = 0;
  virtual void markSeen(std::function<void()> done) = 0;
};

// The older version's projects, for the import sheet and the launch offer.
class ImportCore {
 public:
  virtual ~ImportCore() = default;
  // Whether the import was offered once already.
  virtual bool offered() = 0;
  // From then on `offered` is true; a failure to keep that is dropped.
  virtual void markOffered(std::function<void()> done) = 0;
  virtual void scan(Reply<LegacyScanResult> done) = 0;
  // A project file chosen anywhere, read.
  virtual void readProject(std::string file,
                           Reply<tl::expected<LegacyProjectPreview, ProblemText>> done) = 0;
  // Failures are counted in the report; `withSettings` also takes the older
  // version's language and editor where the application has none.
  virtual void importProjects(std::vector<std::string> files, bool withSettings,
                              Reply<LegacyImportReport> done) = 0;
};

// One object serves all four: the live core, or the substitute.
class AppCoreServices : public ConnectionsCore, public SettingsCore, public NewsCore, public ImportCore {
 public:
  using ConnectionsCore::knownHosts;
  using SettingsCore::knownHosts;
};

enum class OpenPlacement { front, newTab };

// What every model of the interface layer holds.
class AppServices {
 public:
  explicit AppServices(std::shared_ptr<AppCoreServices> core) : core_(std::move(core)) {}

  ConnectionsCore& connections() { return *core_; }
  SettingsCore& settings() { return *core_; }
  NewsCore& news() { return *core_; }
  ImportCore& importer() { return *core_; }
  const std::shared_ptr<AppCoreServices>& core() const { return core_; }

  // Raised by one whenever the list of connections should be read again.
  Observable<std::int64_t>& revision() { return revision_; }
  void bumpRevision() { revision_.set(revision_.get() + 1); }
  // The ids of the connections that have a server window.
  Observable<std::set<std::string>>& openConnections() { return openConnections_; }

  // Opens the connection's window; installed by the start.
  std::function<void(const std::string& id, OpenPlacement placement)> onOpen;
  void open(const std::string& id, OpenPlacement placement) {
    if (onOpen) onOpen(id, placement);
    bumpRevision();
  }

 private:
  std::shared_ptr<AppCoreServices> core_;
  Observable<std::int64_t> revision_{0};
  Observable<std::set<std::string>> openConnections_;
};

}  // namespace tessaly::app
