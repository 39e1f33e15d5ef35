// The state behind the connection editor: the form's values for one
// connection, the record built back from them, the fields that cannot be
// saved and their messages, a pasted address taken apart, and the save with
// the secret kept or forgotten as the remember switches say.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/alert.h"
#include "models/observable.h"
#include "models/services.h"

namespace tessaly::app {

class ConnectionEditModel : public std::enable_shared_from_this<ConnectionEditModel> {
 public:
  enum class AuthKind { password, key, agent };

  ConnectionEditModel(std::shared_ptr<AppServices> services, ConnectionRecord record);

  // Told of every change of the form or of its state.
  Observers& changed() { return changed_; }

  AppServices& services() { return *services_; }
  const ConnectionRecord& original() const { return original_; }
  bool isNew() const { return original_.id.empty(); }
  std::string title() const;
  ConnectionRecord record() const;
  std::optional<std::string> trimmedKeyPath() const;

  // The fields as the form holds them. Editing a field through these clears
  // what the last refused save marked, as the form's rows say.
  const std::string& name() const { return name_; }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  const std::string& user() const { return user_; }
  AuthKind authKind() const { return authKind_; }
  const std::string& keyPathText() const { return keyPathText_; }
  const std::string& password() const { return password_; }
  bool rememberPassword() const { return rememberPassword_; }
  const std::string& passphrase() const { return passphrase_; }
  bool rememberPassphrase() const { return rememberPassphrase_; }
  const std::string& startFolder() const { return startFolder_; }
  bool showHidden() const { return showHidden_; }
  std::optional<ConnectionTint> tint() const { return tint_; }
  const std::string& label() const { return label_; }
  bool readOnly() const { return readOnly_; }

  void editName(std::string text);
  // A text longer than the last by more than one character came in one
  // step (pasted or dropped): it is taken apart at once.
  void editHost(std::string text);
  void editPort(std::string text);
  void editUser(std::string text);
  void setAuthKind(AuthKind kind);
  void setKeyPathText(std::string text);
  void setPassword(std::string text);
  void setRememberPassword(bool on);
  void setPassphrase(std::string text);
  void setRememberPassphrase(bool on);
  void setStartFolder(std::string text);
  void setShowHidden(bool on);
  void setTint(std::optional<ConnectionTint> tint);
  void setLabel(std::string text);
  void setReadOnly(bool on);

  // The issues shown: none before the first save, then the core's list for
  // the form as it stands, and the field the core refused.
  std::set<ConnectionFieldIssue> fieldIssues() const;
  // The message of the first of `issues` that fieldIssues holds.
  std::optional<std::string> issueMessage(const std::vector<ConnectionFieldIssue>& issues) const;

  // Takes the server field apart as a pasted address and fills the fields
  // it names.
  void applyTypedAddress();

  // The user's keys, the key read last and why reading failed.
  const std::vector<SSHKeyFile>& keys() const { return keys_; }
  void setKeys(std::vector<SSHKeyFile> keys);
  std::optional<SSHKeyFile> chosenKey() const;
  bool passphraseKept() const;
  void authKindChanged();
  void readChosenKey(std::function<void()> done = {});
  const std::optional<ProblemText>& keyProblem() const { return keyProblem_; }

  // The known key of the form's host and port.
  std::optional<ServerKeyRecord> knownServerKey() const;

  void save();
  void cancel();
  bool saving() const { return saving_; }
  bool checksFields() const { return checksFields_; }
  const std::optional<ConnectionFieldIssue>& refusedField() const { return refusedField_; }
  const std::optional<ProblemText>& saveProblem() const { return saveProblem_; }
  const std::optional<std::string>& secretProblem() const { return secretProblem_; }

  std::function<void(const ConnectionRecord&)> onSaved = [](const ConnectionRecord&) {};
  SheetHandle sheet;

 private:
  void storeSecrets(const ConnectionRecord& saved, std::function<void(bool)> done);
  void saved(const ConnectionRecord& record);
  template <class T>
  void assign(T& field, T value);

  std::shared_ptr<AppServices> services_;
  ConnectionRecord original_;
  Observers changed_;
  std::string name_, host_, port_, user_;
  AuthKind authKind_ = AuthKind::password;
  std::string keyPathText_;
  std::string password_;
  bool rememberPassword_ = true;
  std::string passphrase_;
  bool rememberPassphrase_ = true;
  std::string startFolder_;
  bool showHidden_ = false;
  std::optional<ConnectionTint> tint_;
  std::string label_;
  bool readOnly_ = false;
  std::vector<SSHKeyFile> keys_;
  std::optional<SSHKeyFile> readKey_;
  std::optional<ProblemText> keyProblem_;
  std::optional<ProblemText> saveProblem_;
  std::optional<std::string> secretProblem_;
  bool saving_ = false;
  bool checksFields_ = false;
  std::optional<ConnectionFieldIssue> refusedField_;
};

// The message under the row of one issue.
std::string connectionFieldMessage(ConnectionFieldIssue issue);

}  // namespace tessaly::app
