// The in-memory stand-in for the core while the core could not open: the
// windows work over it until the fatal alert ends the application. It keeps
// everything in its own fields and touches no keyring, disk or network.
#pragma once

#include "models/services.h"

namespace tessaly::app {

class DemoCore : public AppCoreServices {
 public:
  DemoCore();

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
  // Without the core nothing can be tried, made or installed: every such
  // call ends as stopped, or refused in words.
  void test(ConnectionRecord record, std::optional<std::string> secret,
            std::weak_ptr<QuestionAsking> asker, Reply<ConnectionTestResult> done) override;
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

 private:
  tl::expected<ConnectionRecord, ConnectionFailure> saveNow(ConnectionRecord record);

  std::vector<ConnectionRecord> stored_;
  std::vector<SSHKeyFile> keys_;
  std::vector<ServerKeyRecord> accepted_;
  AppPreferences preferences_;
  NewsDigest demoNews_;
};

}  // namespace tessaly::app
