// What the question sheets and alerts show, and how what the user did in
// them becomes an answer: the sheets of a server key, a secret and the
// server's sign-in prompts, the alerts that stand in for them before the core
// opened, the alert of a name already there, and the alarm of a server key
// that changed. The windows only lay these out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/common/alert.h"
#include "models/bridge/questions.h"

namespace tessaly::app {

enum class QuestionIcon { serverKey, passphrase, password, code };

// A sheet's rows, top to bottom.
struct QuestionSheetContent {
  QuestionIcon icon = QuestionIcon::serverKey;
  std::string windowTitle;
  std::string title;
  std::string text;
  // The server key's fingerprint line and its algorithm line.
  std::optional<std::string> fingerprint;
  std::optional<std::string> algorithm;
  // Lines that only some questions have: another key known, an imported
  // server; the code sheet's words of the server.
  std::vector<std::string> notes;
  std::optional<std::string> serverName;
  std::optional<std::string> serverInstructions;
  // The refused secret's warning.
  std::optional<std::string> warning;
  std::vector<AlertField> fields;  // a secret's one field, or one per prompt
  std::optional<std::string> remember;  // the toggle's title; it starts on
  std::string defaultTitle;
};

std::string questionSheetTitle(const ConnectionQuestion& question);
QuestionSheetContent questionSheetContent(const ConnectionQuestion& question);
// Whether the default button takes what the fields hold: a secret sheet
// refuses an empty secret.
bool sheetConfirms(const ConnectionQuestion& question, const std::vector<std::string>& values);
// The default button's answer with what the fields hold.
QuestionAnswer sheetAnswer(const ConnectionQuestion& question, std::vector<std::string> values,
                           bool remember);

// The alert of a server window's question, and the answer its outcome gives.
AlertSpec questionAlert(const ServerQuestion& question);
ServerAnswer questionAlertAnswer(const ServerQuestion& question, const AlertOutcome& outcome);

// The alert of a name already there: its texts and buttons, and the choice
// each button but the last (stop) makes.
struct ConflictAlert {
  AlertSpec spec;
  std::vector<ConflictChoice> choices;
};
ConflictAlert conflictAlert(const ConflictQuestion& question);
ServerAnswer conflictAlertAnswer(const ConflictAlert& alert, const AlertOutcome& outcome);

// The alarm of a server key that changed; the second button, when asked
// for, opens the connection's settings.
AlertSpec hostKeyChangedAlert(const ServerKeyChange& change, bool withSettings);

}  // namespace tessaly::app
