// The in-memory core of the model tests, recording what reaches the keyring
// and able to refuse it.
#pragma once

#include "models/bridge/demo_core.h"
#include "models/common/main_thread.h"

namespace tessaly::app::testing {

struct SecretCall {
  std::optional<std::string> secret;
  bool passphrase = false;
  std::string id;
  bool operator==(const SecretCall&) const = default;
};

class FakeCore : public DemoCore {
 public:
  std::vector<SecretCall> secretCalls;
  bool keyringRefuses = false;
  std::vector<SSHKeyFile> keyFiles;
  // Tries, key makings and installations wait here until the test answers.
  std::vector<Reply<ConnectionTestResult>> tests;
  // How many tries were stopped in the core.
  std::shared_ptr<int> stoppedTries = std::make_shared<int>(0);
  std::vector<Reply<tl::expected<CreatedKey, ProblemText>>> makings;
  std::vector<Reply<tl::expected<void, std::optional<ProblemText>>>> installs;
  std::vector<std::string> madeNames;

  std::function<void()> test(ConnectionRecord, std::optional<std::string>,
                             std::weak_ptr<QuestionAsking>,
                             Reply<ConnectionTestResult> done) override {
    tests.push_back(std::move(done));
    auto stopped = stoppedTries;
    return [stopped] { ++*stopped; };
  }
  std::string freeKeyFile() override { return "id_ed25519_tessaly"; }
  void createKey(std::string name, std::optional<std::string>,
                 Reply<tl::expected<CreatedKey, ProblemText>> done) override {
    madeNames.push_back(std::move(name));
    makings.push_back(std::move(done));
  }
  void installPublicKey(std::string, ConnectionRecord, std::optional<std::string>,
                        std::weak_ptr<QuestionAsking>,
                        Reply<tl::expected<void, std::optional<ProblemText>>> done) override {
    installs.push_back(std::move(done));
  }

  void setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                 Reply<tl::expected<void, ConnectionFailure>> done) override {
    secretCalls.push_back({secret, passphrase, id});
    if (keyringRefuses) {
      postToMain([done] { done(tl::unexpected(ConnectionFailure{ProblemText{"keyring said no"}})); });
      return;
    }
    DemoCore::setSecret(std::move(secret), passphrase, std::move(id), std::move(done));
  }
  void userKeys(Reply<std::vector<SSHKeyFile>> done) override {
    postToMain([done, keys = keyFiles] { done(keys); });
  }
  void readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) override {
    for (const auto& key : keyFiles) {
      if (key.path == path) {
        postToMain([done, key] { done(key); });
        return;
      }
    }
    // The key files are all this fake's disk holds: any other is missing.
    postToMain([done] { done(tl::unexpected(ProblemText{"no such key file"})); });
  }
};

}  // namespace tessaly::app::testing
