#include "models/bridge/question_views.h"

#include "models/common/cases.h"
#include "models/bridge/texts.h"
#include "models/bridge/formats.h"
#include "models/bridge/keyring.h"

namespace tessaly::app {
namespace {

std::string keyNameOf(const SecretQuestion& secret) {
  auto passphrase = std::get_if<SecretQuestion::Passphrase>(&secret.kind);
  return passphrase ? passphrase->keyName : std::string();
}

std::string secretTitle(const SecretQuestion& secret) {
  return secret.isPassphrase() ? texts::connectPassphraseTitle()
                               : texts::connectPasswordTitle(secret.connection);
}

std::string secretText(const SecretQuestion& secret) {
  return secret.isPassphrase() ? texts::connectPassphraseText(keyNameOf(secret))
                               : texts::connectPasswordText(secret.user, secret.host);
}

std::string refusedText(const SecretQuestion& secret) {
  return secret.isPassphrase() ? texts::connectPassphraseWrong()
                               : texts::connectPasswordRefused(secret.user);
}

std::string rememberTitle(const SecretQuestion& secret) {
  return secret.isPassphrase() ? texts::connectPassphraseRemember()
                               : texts::connectPasswordRemember();
}

std::vector<AlertField> promptFields(const std::vector<CodePrompt>& prompts) {
  std::vector<AlertField> fields;
  for (const auto& prompt : prompts) fields.push_back({prompt.text, !prompt.echo});
  return fields;
}

// The time of one side of a name already there, 0 when it has none.
std::int64_t timeOf(const ConflictSide& side) { return side.modified.value_or(0); }

// Where a side of the question stands.
enum class Side { server, local, here, arriving };

std::string sideLine(Side where, const ConflictSide& side, bool newer) {
  const std::string size = formatBytes(side.size);
  const std::string when = side.modified ? relativeDateTime(dateOfSeconds(*side.modified)) : "";
  std::string line;
  switch (where) {
    case Side::server: line = texts::replaceServerSide(size, when); break;
    case Side::local: line = texts::replaceLocalSide(size, when); break;
    case Side::here: line = texts::replaceHereSide(size, when); break;
    case Side::arriving: line = texts::replaceArrivingSide(size, when); break;
  }
  if (newer) line += texts::serverVoiceSeparator() + texts::replaceNewer();
  return line;
}

// A file onto a file that neither comes from nor goes to this computer: the
// item there and the one arriving, both on servers.
void betweenServersLines(const ConflictQuestion& question, ConflictAlert& alert) {
  const bool unpacked = question.arrival == ConflictQuestion::Arrival::unpacked;
  const ConflictSide& here = question.existing;
  const ConflictSide& arriving = question.incoming;
  // Of a tie, and of two sides without times, neither is the newer.
  const bool hereNewer = timeOf(here) > timeOf(arriving);
  const bool arrivingNewer = timeOf(arriving) > timeOf(here);
  alert.spec.informative = (unpacked ? texts::replaceFileUnpack() : texts::replaceFileCopy()) + "\n" +
                           sideLine(Side::here, here, hereNewer) + "\n" +
                           sideLine(Side::arriving, arriving, arrivingNewer);
  if (!arrivingNewer) alert.spec.defaultButton = 1;
}

}  // namespace

std::string questionSheetTitle(const ConnectionQuestion& question) {
  return std::visit(Cases{[](const ServerKeyQuestion& key) { return texts::connectHostKeyNewTitle(key.host); },
                          [](const SecretQuestion& secret) { return secretTitle(secret); },
                          [](const CodeQuestion&) { return texts::connectCodeTitle(); }},
                    question.value);
}

QuestionSheetContent questionSheetContent(const ConnectionQuestion& question) {
  QuestionSheetContent sheet;
  sheet.windowTitle = questionSheetTitle(question);
  std::visit(Cases{[&](const ServerKeyQuestion& key) {
                     sheet.icon = QuestionIcon::serverKey;
                     sheet.title = texts::connectHostKeyNewTitle(key.host);
                     sheet.text = texts::connectHostKeyNewText();
                     sheet.fingerprint = texts::connectHostKeyNewFingerprint(key.fingerprint);
                     sheet.algorithm = texts::connectHostKeyNewAlgorithm(key.algorithm);
                     if (key.otherKeyKnown) sheet.notes.push_back(texts::connectHostKeyNewOtherKnown());
                     if (key.fromFirstVersion) {
                       sheet.notes.push_back(texts::connectHostKeyNewFromFirstVersion());
                     }
                     sheet.defaultTitle = texts::commonConnect();
                   },
                   [&](const SecretQuestion& secret) {
                     sheet.icon = secret.isPassphrase() ? QuestionIcon::passphrase : QuestionIcon::password;
                     sheet.title = secretTitle(secret);
                     sheet.text = secretText(secret);
                     if (secret.refusedBefore) sheet.warning = refusedText(secret);
                     sheet.fields.push_back({secret.isPassphrase() ? texts::connectionEditPassphrase()
                                                                   : texts::connectionEditPassword(),
                                             true});
                     // Without a keyring the secret stays for the session.
                     if (keyringAnswers()) sheet.remember = rememberTitle(secret);
                     sheet.defaultTitle = texts::commonConnect();
                   },
                   [&](const CodeQuestion& code) {
                     sheet.icon = QuestionIcon::code;
                     sheet.title = texts::connectCodeTitle();
                     sheet.text = texts::connectCodeText(code.host);
                     if (!code.name.empty()) sheet.serverName = code.name;
                     if (!code.instructions.empty()) sheet.serverInstructions = code.instructions;
                     sheet.fields = promptFields(code.prompts);
                     sheet.defaultTitle = texts::commonContinue();
                   }},
             question.value);
  return sheet;
}

bool sheetConfirms(const ConnectionQuestion& question, const std::vector<std::string>& values) {
  if (!std::holds_alternative<SecretQuestion>(question.value)) return true;
  return !values.empty() && !values.front().empty();
}

QuestionAnswer sheetAnswer(const ConnectionQuestion& question, std::vector<std::string> values,
                           bool remember) {
  return std::visit(
      Cases{[](const ServerKeyQuestion&) -> QuestionAnswer { return {QuestionAnswer::TrustKey{}}; },
            [&](const SecretQuestion&) -> QuestionAnswer {
              return {QuestionAnswer::Secret{values.empty() ? "" : values.front(), remember}};
            },
            [&](const CodeQuestion& code) -> QuestionAnswer {
              values.resize(code.prompts.size());
              return {QuestionAnswer::Texts{std::move(values)}};
            }},
      question.value);
}

AlertSpec questionAlert(const ServerQuestion& question) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  alert.escape = 1;
  std::visit(
      Cases{[&](const ServerQuestion::HostKey& key) {
              alert.message = texts::connectHostKeyNewTitle(key.host);
              alert.informative = texts::connectHostKeyNewText();
              alert.accessory = texts::connectHostKeyNewFingerprint(key.fingerprint) + "\n" +
                                texts::connectHostKeyNewAlgorithm(key.algorithm);
              alert.buttons = {texts::commonConnect(), texts::commonCancel()};
            },
            [&](const ServerQuestion::Secret& secret) {
              SecretQuestion asked{secret.connection, secret.user, secret.host,
                                   SecretQuestion::Password{}, secret.refusedBefore};
              if (secret.keyName) asked.kind = SecretQuestion::Passphrase{*secret.keyName};
              alert.message = secretTitle(asked);
              alert.informative = secret.refusedBefore ? refusedText(asked) : secretText(asked);
              alert.fields = {{"", true}};
              if (keyringAnswers()) {
                alert.suppression = rememberTitle(asked);
                alert.suppressionOn = true;
              }
              alert.buttons = {texts::commonConnect(), texts::commonCancel()};
            },
            [&](const ServerQuestion::SignIn& page) {
              alert.message = texts::connectCodeTitle();
              std::vector<std::string> lines{texts::connectCodeText(page.host), page.name,
                                             page.instructions};
              for (const auto& line : lines) {
                if (line.empty()) continue;
                if (!alert.informative.empty()) alert.informative += "\n";
                alert.informative += line;
              }
              for (const auto& prompt : page.prompts) alert.fields.push_back({prompt.text, !prompt.echo});
              alert.buttons = {texts::commonContinue(), texts::commonCancel()};
            },
            [&](const ServerQuestion::Conflict& conflict) { alert = conflictAlert(conflict.question).spec; }},
      question.value);
  return alert;
}

ServerAnswer questionAlertAnswer(const ServerQuestion& question, const AlertOutcome& outcome) {
  if (auto conflict = std::get_if<ServerQuestion::Conflict>(&question.value)) {
    return conflictAlertAnswer(conflictAlert(conflict->question), outcome);
  }
  if (outcome.button != 0) return {ServerAnswer::Cancel{}};
  return std::visit(
      Cases{[](const ServerQuestion::HostKey&) -> ServerAnswer { return {ServerAnswer::TrustKey{}}; },
            [&](const ServerQuestion::Secret&) -> ServerAnswer {
              return {ServerAnswer::Secret{outcome.fields.empty() ? "" : outcome.fields.front(),
                                           outcome.suppressed}};
            },
            [&](const ServerQuestion::SignIn& page) -> ServerAnswer {
              std::vector<std::string> values = outcome.fields;
              values.resize(page.prompts.size());
              return {ServerAnswer::Texts{std::move(values)}};
            },
            [](const ServerQuestion::Conflict&) -> ServerAnswer { return {ServerAnswer::Cancel{}}; }},
      question.value);
}

ConflictAlert conflictAlert(const ConflictQuestion& question) {
  ConflictAlert alert;
  AlertSpec& spec = alert.spec;
  spec.style = AlertSpec::Style::warning;
  const ConflictSide& existing = question.existing;
  if (question.untrashed) {
    // Nothing of it would be kept: Return keeps both.
    spec.message = texts::replaceUntrashedTitle(existing.name, existing.folder);
    spec.informative = texts::replaceUntrashedText(*question.untrashed);
    spec.buttons.push_back(texts::replaceUntrashedReplace());
    alert.choices.push_back(ConflictChoice::replace);
    spec.defaultButton = 1;
  } else if (existing.isFolder && question.incoming.isFolder && question.canReplace) {
    spec.message = texts::replaceFolderTitle(existing.name, existing.folder);
    // A download's merge puts what it replaces here in the desktop's trash;
    // a merge on the server, in the server trash where it keeps it.
    const bool download = !question.isMove && question.direction == TransferDirection::download;
    spec.informative = download               ? texts::replaceFolderDownload()
                       : question.serverTrash ? texts::replaceFolderServerTrash()
                                              : texts::replaceFolderText();
    spec.buttons.push_back(texts::replaceFolderMerge());
    alert.choices.push_back(ConflictChoice::replace);
  } else if (existing.isFolder) {
    spec.message = texts::replaceFileOnFolderTitle(existing.name, existing.folder);
    spec.informative = texts::replaceFileOnFolderText();
  } else if (!question.canReplace) {
    spec.message = texts::replaceFolderOnFileTitle(existing.name, existing.folder);
    spec.informative = texts::replaceFolderOnFileText();
  } else if (question.arrival != ConflictQuestion::Arrival::transferred && !question.isMove) {
    spec.message = texts::replaceFileTitle(existing.name, existing.folder);
    betweenServersLines(question, alert);
    spec.buttons.push_back(texts::replaceFileReplace());
    alert.choices.push_back(ConflictChoice::replace);
  } else {
    spec.message = texts::replaceFileTitle(existing.name, existing.folder);
    const bool upload = question.direction == TransferDirection::upload;
    std::string arriving;
    if (question.isMove) {
      // Put Back and the moves on the server keep what they replace in
      // the server trash, as their merges do.
      arriving = question.serverTrash ? texts::replaceFileMoveToTrash() : texts::replaceFileMove();
    } else if (!upload) {
      arriving = texts::replaceFileDownload();
    } else if (existing.linkTarget) {
      arriving = texts::replaceThroughLink(existing.name, *existing.linkTarget);
    } else {
      arriving = question.serverTrash ? texts::replaceFileUploadToTrash() : texts::replaceFileUpload();
    }
    const ConflictSide& server = upload ? existing : question.incoming;
    const ConflictSide& local = upload ? question.incoming : existing;
    // Of a tie, and of two sides without times, neither is the newer.
    const bool serverNewer = timeOf(server) > timeOf(local);
    const bool localNewer = timeOf(local) > timeOf(server);
    spec.informative = arriving + "\n" + sideLine(Side::server, server, serverNewer);
    if (!question.isMove) spec.informative += "\n" + sideLine(Side::local, local, localNewer);
    spec.buttons.push_back(texts::replaceFileReplace());
    alert.choices.push_back(ConflictChoice::replace);
    // Return replaces only a copy known to be older: else it keeps both.
    const bool existingOlder = upload ? localNewer : serverNewer;
    if (!existingOlder) spec.defaultButton = 1;
  }
  spec.buttons.push_back(texts::replaceKeepBoth());
  alert.choices.push_back(ConflictChoice::keepBoth);
  spec.buttons.push_back(texts::replaceSkip());
  alert.choices.push_back(ConflictChoice::skip);
  spec.buttons.push_back(texts::commonStop());
  spec.escape = int(spec.buttons.size()) - 1;
  if (question.remaining > 0) {
    spec.suppression = texts::replaceForAll(question.remaining);
    spec.suppressionOn = false;
  }
  return alert;
}

ServerAnswer conflictAlertAnswer(const ConflictAlert& alert, const AlertOutcome& outcome) {
  if (outcome.button < 0 || std::size_t(outcome.button) >= alert.choices.size()) {
    return {ServerAnswer::Cancel{}};
  }
  const bool forAll = alert.spec.suppression.has_value() && outcome.suppressed;
  return {ServerAnswer::Conflict{alert.choices[std::size_t(outcome.button)], forAll}};
}

AlertSpec hostKeyChangedAlert(const ServerKeyChange& change, bool withSettings) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::critical;
  alert.message = texts::connectHostKeyChangedTitle(change.host);
  alert.informative = texts::connectHostKeyChangedText(longDateTime(change.knownSince)) + "\n\n" +
                      texts::connectHostKeyChangedAdvice();
  alert.accessory = texts::connectHostKeyChangedKnown(change.known) + "\n" +
                    texts::connectHostKeyChangedPresented(change.presented, change.algorithm);
  alert.buttons = {texts::commonClose()};
  if (withSettings) alert.buttons.push_back(texts::commonConnectionSettings());
  alert.escape = 0;
  return alert;
}

}  // namespace tessaly::app
