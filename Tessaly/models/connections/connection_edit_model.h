// The state behind the connection editor: the form's values for one
// connection, the record built back from them, the fields that cannot be
// saved and their messages, a pasted address taken apart, and the save with
// the secret kept or forgotten as the remember switches say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include "models/common/alert.h"
#include "models/common/observable.h"
#include "models/bridge/services.h"
#include "models/connections/public_address.h"

namespace tessaly::app {

class CreateKeyModel;
class QuestionAsking;

// What the editor's model asks of the editor's window while it is shown.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  // Where the core's questions of a test go: sheets on this window.
  virtual std::weak_ptr<QuestionAsking> asker() = 0;
  // An alert as a sheet of the window; `answer` gets the button's index,
  // or -1.
  virtual void runAlert(AlertSpec alert, std::function<void(int button)> answer) = 0;
  // The file chooser at ~/.ssh, hidden files shown; none when cancelled.
  virtual void chooseKeyFile(std::function<void(std::optional<std::string> path)> chosen) = 0;
  virtual void presentCreateKey(std::shared_ptr<CreateKeyModel> model) = 0;
  // An alert on the window the editor was a sheet of, once it has closed.
  virtual void alertOnParent(AlertSpec alert) = 0;
};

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
  // Raised whenever the accepted server keys may have changed.
  int serverKeysRevision() const { return serverKeysRevision_; }
  // Asks whether to forget the known key, and forgets it when confirmed.
  void confirmForgetHostKey();
  void chooseKeyFile();
  // Opens the key creation sheet on the editor; `keyCreated` is its report.
  void createKey();
  void keyCreated(const SSHKeyFile& key, bool installed, const std::optional<ProblemText>& problem);
  const std::optional<Note>& note() const { return note_; }

  // Trying the connection as the form holds it, without saving it.
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Testing {
    bool operator==(const Testing&) const = default;
  };
  struct Connected {
    std::string home;
    bool operator==(const Connected&) const = default;
  };
  struct Failed {
    ProblemText problem;
    bool operator==(const Failed&) const = default;
  };
  using TestState = std::variant<Idle, Testing, Connected, Failed>;
  const TestState& testState() const { return testState_; }
  // The secret typed for the way of signing in chosen, when not empty.
  std::optional<std::string> typedSecret() const;
  // A new try; the result of one before it is dropped.
  void test();
  // Forgets the try under way: its result, when it comes, changes nothing.
  void stopTest();

  const PublicAddressState& publicAddress() const { return publicAddress_; }
  void askPublicAddress();
  // Whether there is a service to ask this computer's public address of.
  bool offersPublicAddress() const;

  void save();
  void cancel();
  bool saving() const { return saving_; }
  bool checksFields() const { return checksFields_; }
  const std::optional<ConnectionFieldIssue>& refusedField() const { return refusedField_; }
  const std::optional<ProblemText>& saveProblem() const { return saveProblem_; }
  const std::optional<std::string>& secretProblem() const { return secretProblem_; }
  // Whether the form offers to keep its secret in the keyring: only where
  // a keyring answers.
  bool offersKeyring() const { return offersKeyring_; }

  std::function<void(const ConnectionRecord&)> onSaved = [](const ConnectionRecord&) {};
  SheetHandle sheet;
  // The editor's window while the sheet is shown.
  std::weak_ptr<EditorWindow> window;

 private:
  void forgetTry();
  // Stops the core's try under way, if any.
  void endTry();
  void storeSecrets(const ConnectionRecord& saved, std::function<void(bool)> done);
  void saved(const ConnectionRecord& record);
  // The editor's window, while the sheet is shown.
  std::shared_ptr<EditorWindow> shownWindow() const;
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
  bool offersKeyring_ = true;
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
  int serverKeysRevision_ = 0;
  std::optional<Note> note_;
  TestState testState_ = Idle{};
  std::uint64_t test_ = 0;  // the try whose result counts
  std::function<void()> stopTry_;  // stops the core's try under way
  PublicAddressState publicAddress_;
  std::optional<ConnectionFieldIssue> refusedField_;
};

// The message under the row of one issue.
std::string connectionFieldMessage(ConnectionFieldIssue issue);
// What the window under the editor says when the connection was saved but
// the keyring did not keep its secret.
AlertSpec secretNotKeptAlert();

}  // namespace tessaly::app
