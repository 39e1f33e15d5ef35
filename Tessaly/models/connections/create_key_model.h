// The sheet that makes a key for the application from the connection
// editor and, while the connection signs in by its password, installs the
// key's public half on the server in the same step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "models/common/alert.h"
#include "models/common/observable.h"
#include "models/bridge/services.h"

namespace tessaly::app {

class CreateKeyModel : public std::enable_shared_from_this<CreateKeyModel> {
 public:
  struct Failed {
    ProblemText problem;
    bool operator==(const Failed&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Creating {
    bool operator==(const Creating&) const = default;
  };
  struct Installing {
    bool operator==(const Installing&) const = default;
  };
  using State = std::variant<Failed, Idle, Creating, Installing>;

  // `connection` signs in by password; `secret` is the password typed in
  // the editor, if any.
  CreateKeyModel(std::shared_ptr<AppServices> services, ConnectionRecord connection,
                 std::optional<std::string> secret);

  Observers& changed() { return changed_; }
  const ConnectionRecord& connection() const { return connection_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& passphrase() const { return passphrase_; }
  bool install() const { return install_; }
  const State& state() const { return state_; }
  bool busy() const;
  // The connection signs in by password and names its host and user.
  static bool canInstall(const ConnectionRecord& connection);
  bool canInstall() const { return canInstall(connection_); }

  void setFileName(std::string name);
  void setPassphrase(std::string passphrase);
  void setInstall(bool on);

  // The default button: makes the key, then installs it when asked.
  void create();
  // The cancel button: the sheet closes at once; a creation under way runs
  // to its end and still reports.
  void cancel() { sheet.endSheet(); }

  // What was made: the key, whether it was installed, and why not.
  std::function<void(const SSHKeyFile& key, bool installed, std::optional<ProblemText> problem)>
      onDone = [](const SSHKeyFile&, bool, std::optional<ProblemText>) {};
  SheetHandle sheet;
  // The questions of the installation's sign-in go to the sheet's window.
  std::weak_ptr<QuestionAsking> asker;

 private:
  void setState(State state);
  void finish(const SSHKeyFile& key, bool installed, std::optional<ProblemText> problem);

  std::shared_ptr<AppServices> services_;
  ConnectionRecord connection_;
  std::optional<std::string> secret_;
  Observers changed_;
  std::string fileName_;
  std::string passphrase_;
  bool install_ = false;
  State state_ = Idle{};
};

}  // namespace tessaly::app
