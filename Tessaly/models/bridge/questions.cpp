/*
 * Turns the core's questions into plain values the windows and sheets can show, and turns the
 * user's answers back into the core's records. A core question first becomes a ServerQuestion, and
 * a sheet's ConnectionQuestion is derived from that, so both forms share the same name lookup and
 * passphrase rule. Answers go the other way through the two coreAnswer overloads, then to the
 * asker's Reply. The last part builds a ServerKeyChange, either from a typed problem or from the
 * text arguments of a ServerProblem, which have to be parsed and checked first. No state is kept
 * between calls.
 */
#include "models/bridge/questions.h"

#include <cstdint>

#include "models/common/cases.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {

// The name of the connection a secret is asked for; its id when the store
// no longer has it.
std::string connectionName(const std::string& id, const ConnectionNames& names) {
  // An empty ConnectionNames is accepted: calling an empty std::function would throw, so it is
  // tested first and the id is used instead.
  std::optional<std::string> name = names ? names(id) : std::nullopt;
  return name ? *name : id;
}

// The key's name of a passphrase question; none for a password.
std::optional<std::string> keyNameOf(const asker::Question::Secret& secret) {
  // Whether the result holds a value is what later separates the two kinds: sheetQuestionOf treats
  // any value as a passphrase.
  if (secret.kind != asker::SecretKind::Passphrase) return std::nullopt;
  // A passphrase without a key file still returns a value, made from an empty path, so it is not
  // mistaken for a password.
  return lastPathComponent(secret.key_file.value_or(""));
}

ConflictSide sideOf(const ItemSummary& item) {
  return {item.name, item.folder, item.kind == EntryKind::Folder, item.size, item.modified,
          item.link_target};
}

// A time of 0 is a real time and is converted; only an absent one becomes the current time.
std::chrono::system_clock::time_point acceptedAt(std::optional<std::int64_t> seconds) {
  return seconds ? dateOfSeconds(*seconds) : std::chrono::system_clock::now();
}

}  // namespace

ConnectionNames connectionNamesOf(std::shared_ptr<Core> core) {
  // The closure shares ownership of the core, so the core lives at least as long as any copy of
  // the closure. The name is looked up at each call, not stored. The core must not be null.
  return [core = std::move(core)](const std::string& id) -> std::optional<std::string> {
    auto connection = core->connection(id);
    if (!connection) return std::nullopt;
    return connection->name;
  };
}

ConflictQuestion conflictQuestionFromCore(const tessaly::ConflictQuestion& question) {
  ConflictQuestion out;
  out.item = question.item;
  // Only Download gives download; a move, a copy and an unpack all count as upload. Direction
  // alone therefore doesn't tell them apart: a Copy comes out as upload, with isMove false and
  // arrival copied.
  out.direction = question.action == ConflictAction::Download ? TransferDirection::download
                                                              : TransferDirection::upload;
  out.isMove = question.action == ConflictAction::Move;
  if (question.action == ConflictAction::Copy) out.arrival = ConflictQuestion::Arrival::copied;
  if (question.action == ConflictAction::Decompress) out.arrival = ConflictQuestion::Arrival::unpacked;
  out.existing = sideOf(question.existing);
  out.incoming = sideOf(question.incoming);
  out.remaining = question.remaining;
  out.canReplace = question.can_replace;
  out.serverTrash = question.trash;
  out.untrashed = question.untrashed;
  return out;
}

// The host argument is used only for sign-in prompts, whose core record is not read for one here;
// the server key and the secret bring their own.
ServerQuestion serverQuestionFromCore(const asker::Question& question, const ConnectionNames& names,
                                      const std::string& host) {
  using Q = asker::Question;
  return std::visit(
      Cases{[](const Q::HostKey& key) -> ServerQuestion {
              // The fields are filled by position, so their order must match the struct's.
              // Algorithm and fingerprint are both strings, and swapping them would still compile.
              return {ServerQuestion::HostKey{key.host, key.port, key.algorithm, key.fingerprint,
                                              key.other_key_known, key.from_first_version}};
            },
            [&](const Q::Secret& secret) -> ServerQuestion {
              return {ServerQuestion::Secret{connectionName(secret.connection, names), secret.user,
                                             secret.host, keyNameOf(secret),
                                             secret.refused_before}};
            },
            [&](const Q::SignIn& page) -> ServerQuestion {
              ServerQuestion::SignIn out{host, page.name, page.instructions, {}};
              for (const auto& prompt : page.prompts) out.prompts.push_back({prompt.text, prompt.echo});
              return {std::move(out)};
            },
            [](const Q::Conflict& conflict) -> ServerQuestion {
              return {ServerQuestion::Conflict{conflictQuestionFromCore(conflict.question)}};
            }},
      question.value);
}

std::optional<ConnectionQuestion> connectionQuestionFromCore(const asker::Question& question,
                                                             const ConnectionNames& names,
                                                             const std::string& host) {
  // Going through the server window's form keeps the fallback from name to id in one place.
  return sheetQuestionOf(serverQuestionFromCore(question, names, host));
}

std::optional<ConnectionQuestion> sheetQuestionOf(const ServerQuestion& question) {
  using S = ServerQuestion;
  return std::visit(
      Cases{[](const S::HostKey& key) -> std::optional<ConnectionQuestion> {
              return ConnectionQuestion{ServerKeyQuestion{key.host, key.port, key.algorithm,
                                                          key.fingerprint, key.otherKeyKnown,
                                                          key.fromFirstVersion}};
            },
            [](const S::Secret& secret) -> std::optional<ConnectionQuestion> {
              SecretQuestion out{secret.connection, secret.user, secret.host,
                                 SecretQuestion::Password{}, secret.refusedBefore};
              // The kind starts as Password and changes when a key name is present, even an empty
              // one. Testing for an empty string instead would turn a passphrase with no known key
              // file into a password.
              if (secret.keyName) out.kind = SecretQuestion::Passphrase{*secret.keyName};
              return ConnectionQuestion{std::move(out)};
            },
            [](const S::SignIn& page) -> std::optional<ConnectionQuestion> {
              CodeQuestion out{page.host, page.name, page.instructions, {}};
              for (const auto& prompt : page.prompts) out.prompts.push_back({prompt.text, prompt.echo});
              return ConnectionQuestion{std::move(out)};
            },
            [](const S::Conflict&) -> std::optional<ConnectionQuestion> { return std::nullopt; }},
      question.value);
}

asker::Answer coreAnswer(const QuestionAnswer& answer) {
  using A = asker::Answer;
  return std::visit(Cases{[](const QuestionAnswer::Cancel&) -> A { return {A::Cancel{}}; },
                          [](const QuestionAnswer::TrustKey&) -> A { return {A::TrustKey{}}; },
                          [](const QuestionAnswer::Secret& secret) -> A {
                            return {A::Secret{secret.value, secret.remember}};
                          },
                          [](const QuestionAnswer::Texts& texts) -> A { return {A::Texts{texts.values}}; }},
                    answer.value);
}

asker::Answer coreAnswer(const ServerAnswer& answer) {
  using A = asker::Answer;
  return std::visit(
      Cases{[](const ServerAnswer::Secret& secret) -> A { return {A::Secret{secret.value, secret.remember}}; },
            [](const ServerAnswer::Texts& texts) -> A { return {A::Texts{texts.values}}; },
            [](const ServerAnswer::Conflict& conflict) -> A {
              // Two enums share this name: unqualified it is the app's, with tessaly:: the core's.
              // Starting from Skip means a value matching no case can't turn into a Replace.
              tessaly::ConflictChoice choice = tessaly::ConflictChoice::Skip;
              switch (conflict.choice) {
                case ConflictChoice::replace: choice = tessaly::ConflictChoice::Replace; break;
                case ConflictChoice::skip: choice = tessaly::ConflictChoice::Skip; break;
                case ConflictChoice::keepBoth: choice = tessaly::ConflictChoice::KeepBoth; break;
              }
              return {A::Conflict{choice, conflict.forAll}};
            },
            [](const ServerAnswer::Cancel&) -> A { return {A::Cancel{}}; },
            [](const ServerAnswer::TrustKey&) -> A { return {A::TrustKey{}}; }},
      answer.value);
}

void giveAnswer(const QuestionAnswer& answer, asker::Reply& reply) { reply.give(coreAnswer(answer)); }

void giveServerAnswer(const ServerAnswer& answer, asker::Reply& reply) {
  reply.give(coreAnswer(answer));
}

// Converting the result with the ServerAnswer overload of coreAnswer gives the same core answer as
// converting the sheet's answer directly, so the two paths must change together.
ServerAnswer mapSheetAnswer(const QuestionAnswer& answer) {
  return std::visit(
      Cases{[](const QuestionAnswer::Cancel&) -> ServerAnswer { return {ServerAnswer::Cancel{}}; },
            [](const QuestionAnswer::TrustKey&) -> ServerAnswer { return {ServerAnswer::TrustKey{}}; },
            [](const QuestionAnswer::Secret& secret) -> ServerAnswer {
              return {ServerAnswer::Secret{secret.value, secret.remember}};
            },
            [](const QuestionAnswer::Texts& texts) -> ServerAnswer {
              return {ServerAnswer::Texts{texts.values}};
            }},
      answer.value);
}

ServerKeyChange serverKeyChangeOf(const Problem::HostKeyChanged& problem) {
  // Filled by position as well: known comes before presented, and swapping these two strings would
  // show the old key as the new one.
  return {problem.host,      problem.port, problem.known, acceptedAt(problem.added),
          problem.presented, problem.algorithm};
}

std::optional<ServerKeyChange> serverKeyChangeOf(const ServerProblem& problem) {
  // The expected code is taken from a default-made problem of the same type, so the key's text is
  // not repeated here.
  if (problem.code != Problem(Problem::HostKeyChanged{}).text_key()) return std::nullopt;
  auto argument = [&](const char* name) -> std::optional<std::string> {
    auto found = problem.arguments.find(name);
    if (found == problem.arguments.end()) return std::nullopt;
    return found->second;
  };
  const std::optional<std::string> host = argument("host");
  const std::optional<std::string> known = argument("known");
  const std::optional<std::string> presented = argument("presented");
  // Without the keys there is nothing to compare: no alert.
  if (!host || !known || !presented) return std::nullopt;
  ServerKeyChange change;
  change.host = *host;
  change.known = *known;
  change.presented = *presented;
  // The algorithm is optional: when it is missing the text is left empty and the change is still
  // reported.
  change.algorithm = argument("algorithm").value_or("");
  // Plain decimal digits only; anything else is no port and no time.
  auto decimal = [](const std::optional<std::string>& text, std::uint64_t limit) -> std::optional<std::uint64_t> {
    // Nineteen digits at most keeps the loop from overflowing: 9999999999999999999 still fits in
    // 64 unsigned bits, while twenty digits might not.
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
      if (c < '0' || c > '9') return std::nullopt;
      // For "22" the value goes 0, 2, 22.
      value = value * 10 + std::uint64_t(c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
  };
  // The limit is checked before the narrowing cast, so "70000" gives port 0 and not the wrapped
  // 4464. A missing port gives 0 too.
  change.port = std::uint16_t(decimal(argument("port"), 65535).value_or(0));
  std::optional<std::int64_t> added;
  // Some nineteen-digit numbers exceed the signed range, so the limit is needed before this cast.
  // Text such as "-5" fails on its sign, leaves added empty and so yields the current time.
  if (const auto seconds = decimal(argument("added"), std::uint64_t(INT64_MAX))) added = std::int64_t(*seconds);
  change.knownSince = acceptedAt(added);
  return change;
}

}  // namespace tessaly::app
