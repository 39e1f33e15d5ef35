// The in-memory stand-in for the core while the core could not open: the
// windows work over it until the fatal alert ends the application. It keeps
// everything in its own fields and touches no keyring, disk or network.
#pragma once

#include <chrono>

#include "models/bridge/services.h"

namespace tessaly::app {

class DemoCore : public AppCoreServices {
 public:
  // What stands for a server's answer or a key's making.
  static constexpr std::chrono::milliseconds WAIT{700};
  static constexpr const char* PUBLIC_ADDRESS = "203.0.113.7";
  // The older version's folder under the data folder that stands for
  // Application Support; nothing is ever found there.
  static constexpr const char* LEGACY_FOLDER = "~/.local/share/Marlowen/Tessaly/Servers";

  explicit DemoCore(std::chrono::milliseconds wait = WAIT);
  ~DemoCore() override;

  // A made-up fingerprint: the same text always gives the same one,
  // "SHA256:" and 43 characters of Base64.
  static std::string fingerprint(std::string_view text);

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
  // Every server answers after the wait: a host never trusted asks for its
  // key, a sign-in without a secret kept or typed asks for it, and every
  // secret signs in. A test whose asking window went during the wait asks
  // nothing and stops.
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

 private:
  tl::expected<ConnectionRecord, ConnectionFailure> saveNow(ConnectionRecord record);
  // Runs `next` on the main thread once the wait has passed, unless the
  // substitute has gone by then.
  void afterWait(std::function<void()> next);
  // The question on the asking window; Cancel when the window is gone.
  void ask(const std::weak_ptr<QuestionAsking>& asker, ConnectionQuestion question,
           std::function<void(QuestionAnswer)> answered);
  // The sign-in step of a test: none when nothing was asked, else whether
  // the answer was a secret.
  void signIn(const ConnectionRecord& record, const std::optional<std::string>& secret,
              const std::weak_ptr<QuestionAsking>& asker, Reply<std::optional<bool>> done);
  LegacyProjectPreview projectOf(const std::string& file) const;

  std::vector<ConnectionRecord> stored_;
  std::vector<SSHKeyFile> keys_;
  std::vector<ServerKeyRecord> accepted_;
  std::vector<LegacyProjectPreview> projects_;
  AppPreferences preferences_;
  bool importOffered_ = false;
  NewsDigest demoNews_;

  const std::chrono::milliseconds wait_;
  // The waits and questions under way hold it weakly, so that none runs on
  // after the substitute went.
  std::shared_ptr<DemoCore*> self_;
};

}  // namespace tessaly::app
