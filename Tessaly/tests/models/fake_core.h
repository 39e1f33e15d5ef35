// The in-memory core of the model tests, recording what reaches the keyring
// and able to refuse it.
#pragma once

#include "models/demo_core.h"
#include "models/main_thread.h"

namespace tessaly::app::testing {

struct SecretCall {
  // No value is a request to forget the kept secret.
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

  void setSecret(std::optional<std::string> secret, bool passphrase, std::string id,
                 Reply<tl::expected<void, ConnectionFailure>> done) override {
    // Recorded before the refusal is looked at, so a refused call counts too, and copied because
    // the arguments are moved on below.
    secretCalls.push_back({secret, passphrase, id});
    if (keyringRefuses) {
      // Posted, not called here, so the caller sees setSecret return before the failure arrives.
      postToMain([done] { done(tl::unexpected(ConnectionFailure{ProblemText{"keyring said no"}})); });
      return;
    }
    DemoCore::setSecret(std::move(secret), passphrase, std::move(id), std::move(done));
  }
  void userKeys(Reply<std::vector<SSHKeyFile>> done) override {
    postToMain([done, keys = keyFiles] { done(keys); });
  }
  // A path that is not in keyFiles, which starts empty, is left to DemoCore's answer.
  void readKey(std::string path, Reply<tl::expected<SSHKeyFile, ProblemText>> done) override {
    for (const auto& key : keyFiles) {
      if (key.path == path) {
        postToMain([done, key] { done(key); });
        return;
      }
    }
    DemoCore::readKey(std::move(path), std::move(done));
  }
};

}  // namespace tessaly::app::testing
