// The interface layer's one hold on the core for what every window shares:
// connections, keys, accepted server keys, settings and news. Each call turns
// the interface's records into the core's, asks the core, and turns the
// answer back on the main thread, failures worded.
#pragma once

#include <memory>
#include <set>
#include <string_view>

#include "api/core.h"
#include "models/bridge/problems.h"
#include "models/bridge/services.h"

namespace tessaly::app {

// Learns this computer's public address (the platform's HTTP through an
// echo service); answers on the main thread.
using AddressLookUp = std::function<void(Reply<std::optional<std::string>> done)>;

class LiveCore : public AppCoreServices {
 public:
  // `applicationSupport`: the data folder where the older version's folder
  // is looked for; empty when the system gives none.
  explicit LiveCore(std::shared_ptr<Core> core, AddressLookUp lookUp = {},
                    std::string applicationSupport = {})
      : core_(std::move(core)), lookUp_(std::move(lookUp)),
        applicationSupport_(std::move(applicationSupport)) {}
  const std::shared_ptr<Core>& core() const { return core_; }

  std::vector<ConnectionRecord> recentConnections(const std::string& search) override;
  std::optional<ConnectionRecord> connection(const std::string& id) override;
  ConnectionRecord newConnection() override;
  ConnectionAddressGuess parseAddress(const std::string& text) override;
  std::string address(const ConnectionRecord& record) override;
  std::string sshURL(const ConnectionRecord& record) override;
  std::vector<ConnectionFieldIssue> validate(const ConnectionRecord& record) override;
  void save(ConnectionRecord record,
            Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) override;
  void duplicate(std::string id,
                 Reply<tl::expected<ConnectionRecord, ConnectionFailure>> done) override;
  void remove(std::string id, Reply<tl::expected<void, ConnectionFailure>> done) override;
  void setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                 Reply<tl::expected<void, ConnectionFailure>> done) override;
  std::function<void()> test(ConnectionRecord record, std::optional<std::string> secret,
                             std::weak_ptr<QuestionAsking> asker,
                             Reply<ConnectionTestResult> done) override;
  void userKeys(Reply<std::vector<SSHKeyFile>> done) override;
  void readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) override;
  std::string freeKeyFile() override;
  void createKey(std::string name, std::optional<std::string> passphrase,
                 Reply<tl::expected<CreatedKey, ProblemText>> done) override;
  void installPublicKey(std::string publicLine, ConnectionRecord record,
                        std::optional<std::string> secret, std::weak_ptr<QuestionAsking> asker,
                        Reply<tl::expected<void, std::optional<ProblemText>>> done) override;
  std::vector<ServerKeyRecord> knownHosts(const std::string& host, std::uint16_t port) override;
  void forgetHost(std::string host, std::uint16_t port,
                  Reply<tl::expected<void, ProblemText>> done) override;
  void publicAddress(Reply<std::optional<std::string>> done) override;

  AppPreferences preferences() override;
  void setPreferences(AppPreferences preferences,
                      Reply<tl::expected<void, ProblemText>> done) override;
  std::optional<std::string> editorFor(const std::string& name) override;
  std::vector<ServerKeyRecord> knownHosts() override;

  void news(Reply<NewsDigest> done) override;
  void markSeen(std::function<void()> done) override;

  bool offered() override;
  void markOffered(std::function<void()> done) override;
  void scan(Reply<LegacyScanResult> done) override;
  void readProject(std::string file,
                   Reply<tl::expected<LegacyProjectPreview, ProblemText>> done) override;
  void importProjects(std::vector<std::string> files, bool withSettings,
                      Reply<LegacyImportReport> done) override;

  // Counts this launch; returns at once, the core does the rest.
  void countUse();

  // The core connection of a record: the stored one of its id (or the
  // core's new one) with the record's fields over it.
  Connection coreConnection(const ConnectionRecord& record) const;

 private:
  std::shared_ptr<Core> core_;
  AddressLookUp lookUp_;
  std::string applicationSupport_;
};

// What the reading before an import learnt that the core's report does not
// say: the projects whose secrets could not be read, and those whose key
// file is missing.
struct ImportReading {
  std::set<std::string> secretsUnreadable;
  std::vector<LegacyKeyMissing> keysMissing;
};
// The report of an import from the core's, with what the reading learnt.
LegacyImportReport importReportOf(const ImportReport& report, const ImportReading& reading);

// The news as the windows show them: posts without a web address left out,
// nothing unseen or first without a post.
NewsDigest newsDigestOf(const News& news);
// An http or https address with a host.
bool isWebAddress(const std::string& text);

// The system's version from the text of os-release: the three first numbers
// of VERSION_ID, the missing ones 0 ("12" gives "12.0.0").
std::string osVersionFromRelease(std::string_view osRelease);
// A POSIX locale name as the launch count names it: its first piece not
// empty between "@"s, without the character set ("de_DE.UTF-8@euro" gives
// "de_DE").
std::string localeIdentifier(std::string_view posixName);

// Why a typed name cannot name a new key file in the keys folder: empty,
// "." or "..", or holding "/" or NUL; none when it can.
std::optional<NameIssue> keyFileNameIssue(std::string_view name);
// The comment of a new key: the login name, "@" and the computer's name.
std::string newKeyComment();

ConnectionFailure connectionFailureFromError(const Failure& error, const ProblemContext& context);
ProblemText problemTextFromError(const Failure& error, const ProblemContext& context);

}  // namespace tessaly::app
