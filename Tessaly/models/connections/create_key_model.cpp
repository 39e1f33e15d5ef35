#include "models/connections/create_key_model.h"

namespace tessaly::app {
namespace {

// Spaces and tabs off both ends; line breaks stay.
std::string trimmedOfBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

CreateKeyModel::CreateKeyModel(std::shared_ptr<AppServices> services, ConnectionRecord connection,
                               std::optional<std::string> secret)
    : services_(std::move(services)), connection_(std::move(connection)), secret_(std::move(secret)) {
  fileName_ = services_->connections().freeKeyFile();
  install_ = canInstall(connection_);
}

bool CreateKeyModel::canInstall(const ConnectionRecord& connection) {
  return std::holds_alternative<ConnectionAuth::Password>(connection.auth.value) &&
         !trimmedOfBlanks(connection.host).empty() && !trimmedOfBlanks(connection.user).empty();
}

bool CreateKeyModel::busy() const {
  return std::holds_alternative<Creating>(state_) || std::holds_alternative<Installing>(state_);
}

void CreateKeyModel::setFileName(std::string name) {
  if (name == fileName_) return;
  fileName_ = std::move(name);
  changed_.notify();
}

void CreateKeyModel::setPassphrase(std::string passphrase) {
  if (passphrase == passphrase_) return;
  passphrase_ = std::move(passphrase);
  changed_.notify();
}

void CreateKeyModel::setInstall(bool on) {
  if (on == install_) return;
  install_ = on;
  changed_.notify();
}

void CreateKeyModel::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  changed_.notify();
}

void CreateKeyModel::create() {
  if (busy() || fileName_.empty()) return;
  setState(Creating{});
  std::optional<std::string> passphrase;
  if (!passphrase_.empty()) passphrase = passphrase_;
  services_->connections().createKey(fileName_, passphrase, [self = shared_from_this()](auto made) {
    if (!made) return self->setState(Failed{made.error()});
    if (!self->install_ || !self->canInstall() || !self->sheet.hasWindow()) {
      return self->finish(made->key, false, std::nullopt);
    }
    self->setState(Installing{});
    self->services_->connections().installPublicKey(
        made->publicLine, self->connection_, self->secret_, self->asker,
        [self, key = made->key](auto installed) {
          if (installed) return self->finish(key, true, std::nullopt);
          self->finish(key, false, installed.error());
        });
  });
}

void CreateKeyModel::finish(const SSHKeyFile& key, bool installed, std::optional<ProblemText> problem) {
  setState(Idle{});
  sheet.endSheet();
  onDone(key, installed, std::move(problem));
}

}  // namespace tessaly::app
