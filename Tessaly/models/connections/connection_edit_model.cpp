#include "models/connections/connection_edit_model.h"

#include <utility>

#include "models/connections/create_key_model.h"
#include "models/connections/public_address.h"
#include "models/bridge/keyring.h"
#include "models/bridge/question_views.h"
#include "models/common/text_util.h"
#include "models/bridge/texts.h"

namespace tessaly::app {

ConnectionEditModel::ConnectionEditModel(std::shared_ptr<AppServices> services,
                                         ConnectionRecord record)
    : services_(std::move(services)), original_(std::move(record)) {
  name_ = original_.name;
  host_ = original_.host;
  port_ = port_text(original_.port);
  user_ = original_.user;
  if (auto key = std::get_if<ConnectionAuth::KeyFile>(&original_.auth.value)) {
    authKind_ = AuthKind::key;
    keyPathText_ = key->path;
  } else if (std::holds_alternative<ConnectionAuth::Agent>(original_.auth.value)) {
    authKind_ = AuthKind::agent;
  }
  // A new connection remembers its secrets unless told not to.
  rememberPassword_ = isNew() || original_.keepsPassword;
  rememberPassphrase_ = isNew() || original_.keepsPassphrase;
  offersKeyring_ = keyringAnswers();
  startFolder_ = original_.startFolder.value_or("");
  showHidden_ = original_.showHidden;
  tint_ = original_.tag.tint;
  label_ = original_.tag.label;
  readOnly_ = original_.tag.readOnly;
}

template <class T>
void ConnectionEditModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  changed_.notify();
}

std::string ConnectionEditModel::title() const {
  return isNew() ? texts::connectionEditNewTitle() : texts::connectionEditTitle(original_.name);
}

std::optional<std::string> ConnectionEditModel::trimmedKeyPath() const {
  std::string path = trimSpaces(keyPathText_);
  if (path.empty()) return std::nullopt;
  return path;
}

ConnectionRecord ConnectionEditModel::record() const {
  ConnectionRecord record = original_;
  record.name = name_;
  record.host = host_;
  record.user = user_;
  record.port = port_of_text(port_);
  switch (authKind_) {
    case AuthKind::password: record.auth.value = ConnectionAuth::Password{}; break;
    case AuthKind::agent: record.auth.value = ConnectionAuth::Agent{}; break;
    case AuthKind::key: record.auth.value = ConnectionAuth::KeyFile{trimmedKeyPath().value_or("")}; break;
  }
  record.startFolder = startFolder_.empty() ? std::nullopt : std::optional(startFolder_);
  record.showHidden = showHidden_;
  record.tag = {tint_, label_, readOnly_};
  return record;
}

void ConnectionEditModel::editName(std::string text) {
  if (text == name_) return;
  name_ = std::move(text);
  refusedField_.reset();
  saveProblem_.reset();
  changed_.notify();
}

void ConnectionEditModel::editHost(std::string text) {
  if (text == host_) return;
  const bool pasted = text.size() > host_.size() + 1;
  host_ = std::move(text);
  refusedField_.reset();
  forgetTry();
  changed_.notify();
  if (pasted) applyTypedAddress();
}

void ConnectionEditModel::editPort(std::string text) {
  if (text == port_) return;
  port_ = std::move(text);
  refusedField_.reset();
  saveProblem_.reset();
  forgetTry();
  changed_.notify();
}

void ConnectionEditModel::editUser(std::string text) {
  if (text == user_) return;
  user_ = std::move(text);
  refusedField_.reset();
  saveProblem_.reset();
  forgetTry();
  changed_.notify();
}

void ConnectionEditModel::setAuthKind(AuthKind kind) {
  if (kind == authKind_) return;
  authKind_ = kind;
  forgetTry();
  changed_.notify();
  authKindChanged();
}

// A try's outcome holds for the server, port, user and sign-in it tried;
// once one of them changes, it is gone, as a new try would replace it.
void ConnectionEditModel::forgetTry() {
  ++test_;
  endTry();
  testState_ = Idle{};
}

void ConnectionEditModel::endTry() {
  // The core's try stops too: it asks nothing more.
  if (auto stop = std::exchange(stopTry_, nullptr)) stop();
}

void ConnectionEditModel::setKeyPathText(std::string text) {
  if (text != keyPathText_) forgetTry();
  assign(keyPathText_, std::move(text));
}
void ConnectionEditModel::setPassword(std::string text) {
  if (text != password_) forgetTry();
  assign(password_, std::move(text));
}
void ConnectionEditModel::setRememberPassword(bool on) { assign(rememberPassword_, on); }
void ConnectionEditModel::setPassphrase(std::string text) {
  if (text != passphrase_) forgetTry();
  assign(passphrase_, std::move(text));
}
void ConnectionEditModel::setRememberPassphrase(bool on) { assign(rememberPassphrase_, on); }
void ConnectionEditModel::setStartFolder(std::string text) { assign(startFolder_, std::move(text)); }
void ConnectionEditModel::setShowHidden(bool on) { assign(showHidden_, on); }
void ConnectionEditModel::setTint(std::optional<ConnectionTint> tint) { assign(tint_, tint); }
void ConnectionEditModel::setLabel(std::string text) { assign(label_, std::move(text)); }
void ConnectionEditModel::setReadOnly(bool on) { assign(readOnly_, on); }

std::set<ConnectionFieldIssue> ConnectionEditModel::fieldIssues() const {
  if (!checksFields_) return {};
  auto list = services_->connections().validate(record());
  std::set<ConnectionFieldIssue> issues(list.begin(), list.end());
  if (refusedField_) issues.insert(*refusedField_);
  return issues;
}

std::optional<std::string> ConnectionEditModel::issueMessage(
    const std::vector<ConnectionFieldIssue>& issues) const {
  const auto held = fieldIssues();
  for (ConnectionFieldIssue issue : issues) {
    if (held.count(issue)) return connectionFieldMessage(issue);
  }
  return std::nullopt;
}

std::string connectionFieldMessage(ConnectionFieldIssue issue) {
  switch (issue) {
    case ConnectionFieldIssue::nameMissing: return texts::connectionNameMissing();
    case ConnectionFieldIssue::nameTaken: return texts::connectionNameTaken();
    case ConnectionFieldIssue::hostMissing: return texts::connectionHostMissing();
    case ConnectionFieldIssue::portInvalid: return texts::connectionPortInvalid();
    case ConnectionFieldIssue::userMissing: return texts::connectionUserMissing();
    case ConnectionFieldIssue::keyMissing: return texts::connectionKeyMissing();
  }
  return {};
}

void ConnectionEditModel::applyTypedAddress() {
  ConnectionAddressGuess guess = services_->connections().parseAddress(host_);
  if (!guess.port && !guess.user && !guess.folder) return;
  if (guess.host.empty()) return;
  host_ = guess.host;
  if (guess.user) user_ = *guess.user;
  if (guess.port) port_ = port_text(*guess.port);
  if (guess.folder) startFolder_ = *guess.folder;
  changed_.notify();
}

void ConnectionEditModel::setKeys(std::vector<SSHKeyFile> keys) { assign(keys_, std::move(keys)); }

std::optional<SSHKeyFile> ConnectionEditModel::chosenKey() const {
  auto path = trimmedKeyPath();
  if (!path) return std::nullopt;
  if (readKey_ && readKey_->path == *path) return readKey_;
  for (const auto& key : keys_) {
    if (key.path == *path) return key;
  }
  return std::nullopt;
}

bool ConnectionEditModel::passphraseKept() const {
  auto key = std::get_if<ConnectionAuth::KeyFile>(&original_.auth.value);
  return original_.keepsPassphrase && key && trimmedKeyPath() && key->path == *trimmedKeyPath();
}

void ConnectionEditModel::authKindChanged() {
  if (authKind_ != AuthKind::key || trimmedKeyPath() || keys_.empty()) return;
  keyPathText_ = keys_.front().path;
  readKey_ = keys_.front();
  keyProblem_.reset();
  changed_.notify();
}

void ConnectionEditModel::readChosenKey(std::function<void()> done) {
  auto path = trimmedKeyPath();
  if (!path) {
    keyProblem_.reset();
    readKey_.reset();
    changed_.notify();
    if (done) done();
    return;
  }
  // One of the user's keys, read already: what was said of the path typed
  // before goes.
  if (chosenKey()) {
    if (keyProblem_) {
      keyProblem_.reset();
      changed_.notify();
    }
    if (done) done();
    return;
  }
  services_->connections().readKey(*path, [self = shared_from_this(), done](auto result) {
    if (result) {
      self->readKey_ = *result;
      self->keyProblem_.reset();
    } else {
      self->readKey_.reset();
      self->keyProblem_ = result.error();
    }
    self->refusedField_.reset();
    self->saveProblem_.reset();
    self->changed_.notify();
    if (done) done();
  });
}

std::optional<ServerKeyRecord> ConnectionEditModel::knownServerKey() const {
  ConnectionRecord now = record();
  if (now.host.empty()) return std::nullopt;
  auto keys = services_->connections().knownHosts(now.host, now.port);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

void ConnectionEditModel::save() {
  checksFields_ = true;
  refusedField_.reset();
  saveProblem_.reset();
  secretProblem_.reset();
  changed_.notify();
  if (!fieldIssues().empty() || saving_) return;
  saving_ = true;
  changed_.notify();
  services_->connections().save(record(), [self = shared_from_this()](auto result) {
    if (!result) {
      if (auto field = std::get_if<ConnectionFieldIssue>(&result.error().value)) {
        self->refusedField_ = *field;
      } else {
        self->saveProblem_ = std::get<ProblemText>(result.error().value);
      }
      self->saving_ = false;
      self->changed_.notify();
      return;
    }
    self->services_->bumpRevision();
    ConnectionRecord saved = *result;
    self->storeSecrets(saved, [self, saved](bool kept) {
      if (!kept) {
        // The connection stands saved; only its secret is missing, and it
        // is asked when the connection opens. The form is done: left open,
        // it would describe a connection never saved, whose name the saved
        // one now bears, and a second Save would make it twice.
        if (auto shown = self->shownWindow()) shown->alertOnParent(secretNotKeptAlert());
      }
      self->saved(saved);
    });
  });
}

AlertSpec secretNotKeptAlert() {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::connectionKeychainFailed();
  alert.buttons = {texts::commonOk()};
  alert.escape = 0;
  return alert;
}

void ConnectionEditModel::saved(const ConnectionRecord& record) {
  stopTest();
  onSaved(record);
  sheet.endSheet();
  saving_ = false;
  changed_.notify();
}

void ConnectionEditModel::storeSecrets(const ConnectionRecord& saved,
                                       std::function<void(bool)> done) {
  std::optional<std::optional<std::string>> call;  // the secret to keep, or none to forget
  bool passphrase = false;
  switch (authKind_) {
    case AuthKind::password:
      if (rememberPassword_ && !password_.empty()) {
        call.emplace(password_);
      } else if (!rememberPassword_ && original_.keepsPassword) {
        call.emplace(std::nullopt);
      }
      break;
    case AuthKind::key: {
      passphrase = true;
      auto key = chosenKey();
      if (rememberPassphrase_ && !passphrase_.empty() && key && key->needsPassphrase) {
        call.emplace(passphrase_);
      } else if (!rememberPassphrase_ && original_.keepsPassphrase) {
        call.emplace(std::nullopt);
      }
      break;
    }
    case AuthKind::agent: break;
  }
  if (!call) {
    done(true);
    return;
  }
  services_->connections().setSecret(*call, passphrase, saved.id,
                                     [done](auto result) { done(result.has_value()); });
}

void ConnectionEditModel::cancel() {
  stopTest();
  sheet.endSheet();
}

std::shared_ptr<EditorWindow> ConnectionEditModel::shownWindow() const {
  if (!sheet.hasWindow()) return nullptr;
  return window.lock();
}

std::optional<std::string> ConnectionEditModel::typedSecret() const {
  const std::string* typed = nullptr;
  if (authKind_ == AuthKind::password) typed = &password_;
  if (authKind_ == AuthKind::key) typed = &passphrase_;
  if (!typed || typed->empty()) return std::nullopt;
  return *typed;
}

void ConnectionEditModel::test() {
  auto shown = shownWindow();
  if (!shown) return;
  const std::uint64_t mine = ++test_;
  endTry();
  testState_ = Testing{};
  changed_.notify();
  std::weak_ptr<EditorWindow> asking = shown;
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  stopTry_ = services_->connections().test(record(), typedSecret(), shown->asker(),
                                [weak, mine, asking](ConnectionTestResult result) {
    auto self = weak.lock();
    if (!self || self->test_ != mine) return;  // stopped, or another try since
    self->stopTry_ = nullptr;
    ++self->serverKeysRevision_;
    using R = ConnectionTestResult;
    if (auto connected = std::get_if<R::Connected>(&result.value)) {
      self->testState_ = Connected{connected->home};
    } else if (auto failed = std::get_if<R::Failed>(&result.value)) {
      self->testState_ = Failed{failed->problem};
    } else {
      self->testState_ = Idle{};
      if (auto changed = std::get_if<R::ServerKeyChanged>(&result.value)) {
        if (auto window = asking.lock()) window->runAlert(hostKeyChangedAlert(changed->change, false), {});
      }
    }
    self->changed_.notify();
  });
}

void ConnectionEditModel::stopTest() {
  ++test_;
  endTry();
  if (std::holds_alternative<Idle>(testState_)) return;
  testState_ = Idle{};
  changed_.notify();
}

void ConnectionEditModel::confirmForgetHostKey() {
  auto shown = shownWindow();
  if (!shown) return;
  ConnectionRecord now = record();
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::connectionForgetHostKeyTitle(now.host);
  alert.informative = texts::connectionForgetHostKeyText();
  alert.buttons = {texts::commonCancel(), texts::connectionForgetHostKeyForget()};
  alert.destructive = 1;
  alert.escape = 0;
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  shown->runAlert(alert, [weak, host = now.host, port = now.port](int button) {
    auto self = weak.lock();
    if (!self || button != 1) return;
    self->services_->connections().forgetHost(host, port, [weak](auto forgotten) {
      auto self = weak.lock();
      if (!self) return;
      if (!forgotten) self->saveProblem_ = forgotten.error();
      ++self->serverKeysRevision_;
      self->changed_.notify();
    });
  });
}

void ConnectionEditModel::chooseKeyFile() {
  auto shown = shownWindow();
  if (!shown) return;
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  shown->chooseKeyFile([weak](std::optional<std::string> path) {
    auto self = weak.lock();
    if (!self || !path) return;
    self->setKeyPathText(*path);
    self->readChosenKey();
  });
}

void ConnectionEditModel::createKey() {
  auto shown = shownWindow();
  if (!shown) return;
  ConnectionRecord signing = record();
  // The key's installation signs in with the password typed.
  signing.auth.value = ConnectionAuth::Password{};
  std::optional<std::string> secret;
  if (!password_.empty()) secret = password_;
  auto creating = std::make_shared<CreateKeyModel>(services_, std::move(signing), std::move(secret));
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  creating->onDone = [weak](const SSHKeyFile& key, bool installed, std::optional<ProblemText> problem) {
    if (auto self = weak.lock()) self->keyCreated(key, installed, problem);
  };
  shown->presentCreateKey(std::move(creating));
}

void ConnectionEditModel::keyCreated(const SSHKeyFile& key, bool installed,
                                     const std::optional<ProblemText>& problem) {
  std::optional<Note> note;
  if (installed) {
    note = Note{NoteKind::success, texts::connectionEditKeyInstalled(key.name)};
  } else if (problem) {
    note = Note{NoteKind::warning, texts::connectionEditKeyCreated(key.name) + "\n" + problem->text};
  } else {
    note = Note{NoteKind::info, texts::connectionEditKeyCreated(key.name)};
  }
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  services_->connections().userKeys([weak, key, note](std::vector<SSHKeyFile> keys) {
    auto self = weak.lock();
    if (!self) return;
    self->keys_ = std::move(keys);
    self->authKind_ = AuthKind::key;
    self->keyPathText_ = key.path;
    self->readKey_ = key;
    self->keyProblem_.reset();
    self->note_ = note;
    self->refusedField_.reset();
    self->saveProblem_.reset();
    self->changed_.notify();
  });
}

bool ConnectionEditModel::offersPublicAddress() const { return publicAddressService().has_value(); }

void ConnectionEditModel::askPublicAddress() {
  if (std::holds_alternative<PublicAddressState::Asking>(publicAddress_.value)) return;
  publicAddress_ = {PublicAddressState::Asking{}};
  changed_.notify();
  std::weak_ptr<ConnectionEditModel> weak = shared_from_this();
  services_->connections().publicAddress([weak](std::optional<std::string> address) {
    auto self = weak.lock();
    if (!self) return;
    if (address) {
      self->publicAddress_ = {PublicAddressState::Shown{*address}};
    } else {
      self->publicAddress_ = {PublicAddressState::Unknown{}};
    }
    self->changed_.notify();
  });
}

}  // namespace tessaly::app
