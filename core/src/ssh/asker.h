// Questions the core puts to the user through a window's Asker, and the Reply
// by which the answer comes back later, from any thread, once.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ssh/conflict.h"
#include "ssh/secret_kind.h"

namespace tessaly::asker {

// One prompt of a keyboard-interactive page.
struct SignInPrompt {
  std::string text;
  bool echo = false;  // what is typed may be shown
  bool operator==(const SignInPrompt&) const = default;
};

// What the core asks. The binding layer carries the cases by their order.
struct Question {
  // A server key never seen before: trust it or not.
  struct HostKey {
    std::string connection;  // the connection's name
    std::string host;
    std::uint16_t port = 0;
    std::string algorithm;    // the key's own: ssh-ed25519, ssh-rsa, ...
    std::string fingerprint;  // "SHA256:" and the unpadded base64 digest
    bool other_key_known = false;
    bool from_first_version = false;
    bool operator==(const HostKey&) const = default;
  };
  // A password or a key's passphrase the keychain does not hold, or that was
  // refused (refused_before).
  struct Secret {
    std::string connection;
    std::string user;
    std::string host;
    SecretKind kind = SecretKind::Password;
    std::optional<std::string> key_file;  // the key file's name, for a passphrase
    bool refused_before = false;
    bool operator==(const Secret&) const = default;
  };
  // One page of the server's keyboard-interactive sign-in; never the password.
  struct SignIn {
    std::string name;
    std::string instructions;
    std::vector<SignInPrompt> prompts;
    bool operator==(const SignIn&) const = default;
  };

  // A name already there at the arrival of a transfer, a move, a copy, an
  // archive opened.
  struct Conflict {
    ConflictQuestion question;
    bool operator==(const Conflict&) const = default;
  };

  std::variant<HostKey, Secret, SignIn, Conflict> value;
  bool operator==(const Question&) const = default;
};

// What the user answered, cases in the binding layer's order.
struct Answer {
  // Declined, or the question was closed.
  struct Cancel {
    bool operator==(const Cancel&) const = default;
  };
  struct TrustKey {
    bool operator==(const TrustKey&) const = default;
  };
  struct Secret {
    std::string value;
    bool remember = false;  // keep it in the keychain, not for the session only
    bool operator==(const Secret&) const = default;
  };
  // One text per prompt of a SignIn page, in the prompts' order.
  struct Texts {
    std::vector<std::string> values;
    bool operator==(const Texts&) const = default;
  };

  // The choice for a name already there, and whether it holds for the rest
  // of the gesture.
  struct Conflict {
    ConflictChoice choice = ConflictChoice::Skip;
    bool for_all = false;
    bool operator==(const Conflict&) const = default;
  };

  std::variant<Cancel, TrustKey, Secret, Texts, Conflict> value;
  bool operator==(const Answer&) const = default;
};

// The way an answer comes back. Only the first give counts; a reply freed by
// its last holder without one answers Cancel.
class Reply {
 public:
  explicit Reply(std::function<void(Answer)> sender) : sender_(std::move(sender)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // Any thread; never fails. Later calls, and calls after the core stopped
  // waiting, have no effect.
  void give(Answer answer);

 private:
  std::mutex mutex_;
  std::function<void(Answer)> sender_;
};

// Implemented by the interface layer, one per window.
class Asker {
 public:
  virtual ~Asker() = default;
  // Called on a core thread; hands the question to whatever shows it and
  // returns at once. The answer goes to reply later, from any thread.
  virtual void ask(Question question, std::shared_ptr<Reply> reply) = 0;
};

// Asks and waits, yielding to the runtime: the answer given, or Cancel when
// the reply is dropped unanswered (or there is no asker). No time-out. When
// the waiting task is cancelled (a lost race of `||`) the wait ends with
// Cancel; the question stays with the window and its answer is ignored.
asio::awaitable<Answer> ask(std::shared_ptr<Asker> asker, Question question);

// Whether each answer fits its question; one that does not counts as Cancel.
bool trusts_key(const Answer& answer);
std::optional<Answer::Secret> secret_of(Answer answer);
std::optional<std::vector<std::string>> texts_of(Answer answer);
std::optional<ConflictAnswer> conflict_answer_of(const Answer& answer);

// The typed questions, each asking once. True: trust the key.
asio::awaitable<bool> ask_host_key(std::shared_ptr<Asker> asker, Question::HostKey question);
// The secret typed and whether to remember it; none for any other answer.
asio::awaitable<std::optional<Answer::Secret>> ask_secret(std::shared_ptr<Asker> asker,
                                                          Question::Secret question);
// The texts as given, fewer than the prompts included; none for any other
// answer.
asio::awaitable<std::optional<std::vector<std::string>>> ask_sign_in(std::shared_ptr<Asker> asker,
                                                                     Question::SignIn question);
// The choice for a name already there; none for any other answer (a cancel,
// a reply dropped), where the caller stops its gesture.
asio::awaitable<std::optional<ConflictAnswer>> ask_conflict(std::shared_ptr<Asker> asker,
                                                            ConflictQuestion question);

// The questions of connecting. Absent (a null handle) when nobody can be
// asked: a session that reconnects on its own; each caller then reports its
// own problem instead.
class Questions {
 public:
  virtual ~Questions() = default;
  virtual asio::awaitable<std::optional<std::vector<std::string>>> sign_in(
      Question::SignIn question) = 0;
  virtual asio::awaitable<bool> host_key(Question::HostKey question) = 0;
  virtual asio::awaitable<std::optional<Answer::Secret>> secret(Question::Secret question) = 0;
};

// The questions about names already there, put by the server operations and
// the transfer queue.
class ConflictQuestions {
 public:
  virtual ~ConflictQuestions() = default;
  virtual asio::awaitable<std::optional<ConflictAnswer>> conflict(ConflictQuestion question) = 0;
};

// The core's hold on one window's Asker.
class AskerHandle : public Questions, public ConflictQuestions {
 public:
  explicit AskerHandle(std::shared_ptr<Asker> asker) : asker_(std::move(asker)) {}
  asio::awaitable<std::optional<std::vector<std::string>>> sign_in(
      Question::SignIn question) override;
  asio::awaitable<bool> host_key(Question::HostKey question) override;
  asio::awaitable<std::optional<Answer::Secret>> secret(Question::Secret question) override;
  asio::awaitable<std::optional<ConflictAnswer>> conflict(ConflictQuestion question) override;
  const std::shared_ptr<Asker>& asker() const { return asker_; }

 private:
  std::shared_ptr<Asker> asker_;
};

}  // namespace tessaly::asker
