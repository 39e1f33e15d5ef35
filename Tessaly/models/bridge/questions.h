// The questions the core puts to the user while a connection opens (a server
// key never seen, a password or a key's passphrase, the server's sign-in
// prompts) or while a transfer meets a name already there, and the answers
// given back. Two pairs of records: a server window's ServerQuestion and
// ServerAnswer, which carry the "name already there" question too, and the
// sheets' ConnectionQuestion and QuestionAnswer. Plain values, made and read
// on the main thread; the conversions from and to the core's records live
// here as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/core.h"
#include "models/bridge/problems.h"
#include "models/bridge/records.h"

namespace tessaly::app {

// --- The sheets' records ---------------------------------------------------

struct ServerKeyQuestion {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  bool otherKeyKnown = false;
  bool fromFirstVersion = false;
  bool operator==(const ServerKeyQuestion&) const = default;
};

struct SecretQuestion {
  struct Passphrase {
    std::string keyName;  // the key file's name without its folder; may be empty
    bool operator==(const Passphrase&) const = default;
  };
  struct Password {
    bool operator==(const Password&) const = default;
  };
  std::string connection;  // the connection's name as the user knows it
  std::string user;
  std::string host;
  std::variant<Passphrase, Password> kind = Password{};
  bool refusedBefore = false;
  bool operator==(const SecretQuestion&) const = default;

  bool isPassphrase() const { return std::holds_alternative<Passphrase>(kind); }
};

struct CodePrompt {
  std::string text;
  bool echo = false;
  bool operator==(const CodePrompt&) const = default;
};

struct CodeQuestion {
  std::string host;
  std::string name;
  std::string instructions;
  std::vector<CodePrompt> prompts;
  bool operator==(const CodeQuestion&) const = default;
};

struct ConnectionQuestion {
  std::variant<ServerKeyQuestion, SecretQuestion, CodeQuestion> value;
  bool operator==(const ConnectionQuestion&) const = default;
};

struct QuestionAnswer {
  struct Cancel {
    bool operator==(const Cancel&) const = default;
  };
  struct TrustKey {
    bool operator==(const TrustKey&) const = default;
  };
  struct Secret {
    std::string value;
    bool remember = false;
    bool operator==(const Secret&) const = default;
  };
  struct Texts {
    std::vector<std::string> values;
    bool operator==(const Texts&) const = default;
  };
  std::variant<Cancel, TrustKey, Secret, Texts> value = Cancel{};
  bool operator==(const QuestionAnswer&) const = default;
};

// A server key that is not the one accepted for its host.
struct ServerKeyChange {
  std::string host;
  std::uint16_t port = 0;
  std::string known;
  std::chrono::system_clock::time_point knownSince;
  std::string presented;
  std::string algorithm;
  bool operator==(const ServerKeyChange&) const = default;
};

// --- A server window's records ---------------------------------------------

enum class TransferDirection { upload, download, fromOtherServer, toOtherServer };

// One side of a name already there.
struct ConflictSide {
  std::string name;
  std::string folder;
  bool isFolder = false;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
  std::optional<std::string> linkTarget;
  bool operator==(const ConflictSide&) const = default;
};

struct ConflictQuestion {
  std::uint64_t item = 0;  // 0 when an operation asks
  TransferDirection direction = TransferDirection::upload;
  bool isMove = false;
  ConflictSide existing;
  ConflictSide incoming;
  std::uint32_t remaining = 0;
  // False where a file meets a folder: the core would answer a Replace by
  // stopping the rest of the gesture, so it is not offered.
  bool canReplace = true;
  // What a Replace takes the place of on the server goes to the server
  // trash first: the core says so of its operations, the window of the
  // queue's uploads while the settings keep a server trash.
  bool serverTrash = false;
  // A copy (on the server, or from another server) or an unpack on the
  // server: neither side is on this computer.
  enum class Arrival { transferred, copied, unpacked };
  Arrival arrival = Arrival::transferred;
  // A file arriving over one the trash did not take (the trash's words):
  // replacing it keeps no copy.
  std::optional<std::string> untrashed;
  bool operator==(const ConflictQuestion&) const = default;
};

enum class ConflictChoice { replace, skip, keepBoth };

struct SignInPrompt {
  std::string text;
  bool echo = false;
};

struct ServerQuestion {
  struct HostKey {
    std::string host;
    std::uint16_t port = 0;
    std::string algorithm;
    std::string fingerprint;
    bool otherKeyKnown = false;
    bool fromFirstVersion = false;
  };
  struct Secret {
    std::string connection;  // its name; its id when no connection has it
    std::string user;
    std::string host;
    std::optional<std::string> keyName;  // none for a password
    bool refusedBefore = false;
  };
  struct SignIn {
    std::string host;
    std::string name;
    std::string instructions;
    std::vector<SignInPrompt> prompts;
  };
  struct Conflict {
    ConflictQuestion question;
  };
  std::variant<HostKey, Secret, SignIn, Conflict> value;
};

struct ServerAnswer {
  struct Secret {
    std::string value;
    bool remember = false;
  };
  struct Texts {
    std::vector<std::string> values;
  };
  struct Conflict {
    ConflictChoice choice = ConflictChoice::skip;
    bool forAll = false;
  };
  struct Cancel {};
  struct TrustKey {};
  std::variant<Secret, Texts, Conflict, Cancel, TrustKey> value = Cancel{};
};

// --- Conversions ------------------------------------------------------------

// The name of a stored connection by its id, none when there is none.
using ConnectionNames = std::function<std::optional<std::string>(const std::string& id)>;
ConnectionNames connectionNamesOf(std::shared_ptr<Core> core);

// The core's question as a server window asks it; `host` is the
// connection's host as read before the session opened.
ServerQuestion serverQuestionFromCore(const asker::Question& question, const ConnectionNames& names,
                                      const std::string& host);
// The core's question as a sheet asks it; none for a name already there.
std::optional<ConnectionQuestion> connectionQuestionFromCore(const asker::Question& question,
                                                             const ConnectionNames& names,
                                                             const std::string& host);
ConflictQuestion conflictQuestionFromCore(const tessaly::ConflictQuestion& question);

asker::Answer coreAnswer(const QuestionAnswer& answer);
asker::Answer coreAnswer(const ServerAnswer& answer);
void giveAnswer(const QuestionAnswer& answer, asker::Reply& reply);
void giveServerAnswer(const ServerAnswer& answer, asker::Reply& reply);

// A sheet's answer as a server window takes it.
ServerAnswer mapSheetAnswer(const QuestionAnswer& answer);
// What a sheet shows of a server window's question; none for a name already
// there, which only an alert asks.
std::optional<ConnectionQuestion> sheetQuestionOf(const ServerQuestion& question);

// The change a problem of a changed server key tells: from the core's
// problem, or from the arguments of its ServerProblem (the time of
// acceptance "added", now when it has none).
ServerKeyChange serverKeyChangeOf(const Problem::HostKeyChanged& problem);
std::optional<ServerKeyChange> serverKeyChangeOf(const ServerProblem& problem);

}  // namespace tessaly::app
