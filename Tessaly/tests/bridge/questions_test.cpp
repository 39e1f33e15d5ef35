#include "models/bridge/questions.h"

#include <gtest/gtest.h>

#include <regex>

#include "models/bridge/keyring.h"
#include "models/bridge/question_views.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

using Q = asker::Question;

// The store of these tests: one connection, "c1", named "Web".
std::optional<std::string> names(const std::string& id) {
  if (id == "c1") return std::string("Web");
  return std::nullopt;
}

class Questions : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(Questions, ASecretIsAskedUnderTheConnectionsNameOrItsIdWhenTheStoreLostIt) {
  Q::Secret secret{"c1", "me", "web.example", asker::SecretKind::Password, std::nullopt, true};
  auto named = std::get<ServerQuestion::Secret>(serverQuestionFromCore({secret}, names, "h").value);
  EXPECT_EQ(named.connection, "Web");
  EXPECT_EQ(named.keyName, std::nullopt);
  EXPECT_TRUE(named.refusedBefore);
  secret.connection = "gone-id";
  auto lost = std::get<ServerQuestion::Secret>(serverQuestionFromCore({secret}, names, "h").value);
  EXPECT_EQ(lost.connection, "gone-id");
}

TEST_F(Questions, APassphraseIsNamedAfterItsKeyFileOrNothing) {
  struct Case {
    std::optional<std::string> file;
    std::string name;
  };
  for (const Case& c : {Case{"/home/me/.ssh/id_work", "id_work"}, Case{std::nullopt, ""}}) {
    Q::Secret secret{"c1", "me", "h", asker::SecretKind::Passphrase, c.file, false};
    auto asked = connectionQuestionFromCore({secret}, names, "h");
    ASSERT_TRUE(asked);
    const auto& kind = std::get<SecretQuestion>(asked->value).kind;
    ASSERT_TRUE(std::holds_alternative<SecretQuestion::Passphrase>(kind));
    EXPECT_EQ(std::get<SecretQuestion::Passphrase>(kind).keyName, c.name);
    // An empty name is still a passphrase: the key's icon and texts.
    EXPECT_EQ(questionSheetContent(*asked).icon, QuestionIcon::passphrase);
    EXPECT_EQ(questionSheetContent(*asked).title, texts::connectPassphraseTitle());
  }
}

TEST_F(Questions, ASignInPageTakesTheHostOfTheConnectionAndKeepsItsPromptsInOrder) {
  Q::SignIn page{"Duo", "", {{"Code:", false}, {"Name:", true}}};
  auto asked = connectionQuestionFromCore({page}, names, "web.example");
  ASSERT_TRUE(asked);
  const auto& code = std::get<CodeQuestion>(asked->value);
  EXPECT_EQ(code.host, "web.example");
  EXPECT_EQ(code.name, "Duo");
  ASSERT_EQ(code.prompts.size(), 2u);
  auto sheet = questionSheetContent(*asked);
  ASSERT_EQ(sheet.fields.size(), 2u);
  EXPECT_TRUE(sheet.fields[0].secure);
  EXPECT_FALSE(sheet.fields[1].secure);
  EXPECT_EQ(sheetAnswer(*asked, {"123456", "me"}, false), (QuestionAnswer{QuestionAnswer::Texts{{"123456", "me"}}}));
}

TEST_F(Questions, ACodePageWithoutPromptsHasNoFieldAndAnswersAnEmptyList) {
  ConnectionQuestion asked{CodeQuestion{"h", "", "", {}}};
  auto sheet = questionSheetContent(asked);
  EXPECT_TRUE(sheet.fields.empty());
  EXPECT_FALSE(sheet.serverName);
  EXPECT_FALSE(sheet.serverInstructions);
  EXPECT_TRUE(sheetConfirms(asked, {}));
  EXPECT_EQ(sheetAnswer(asked, {}, false), (QuestionAnswer{QuestionAnswer::Texts{}}));
}

TEST_F(Questions, APasswordSheetConfirmsOnlyATypedSecretAndWarnsOfTheRefusedOne) {
  ConnectionQuestion asked{SecretQuestion{"Web", "me", "web.example", SecretQuestion::Password{}, true}};
  auto sheet = questionSheetContent(asked);
  EXPECT_EQ(sheet.title, texts::connectPasswordTitle("Web"));
  EXPECT_EQ(sheet.warning, texts::connectPasswordRefused("me"));
  EXPECT_EQ(sheet.remember, texts::connectPasswordRemember());
  EXPECT_FALSE(sheetConfirms(asked, {""}));
  EXPECT_TRUE(sheetConfirms(asked, {"pw"}));
  EXPECT_EQ(sheetAnswer(asked, {"pw"}, true), (QuestionAnswer{QuestionAnswer::Secret{"pw", true}}));
}

// Where no keyring answers, neither the sheet nor the alert that stands in
// for it offers to remember the secret there; where one does, both do.
TEST_F(Questions, TheKeyringIsOfferedOnlyWhereOneAnswers) {
  const ConnectionQuestion sheetAsked{SecretQuestion{"Web", "me", "h", SecretQuestion::Passphrase{"id_work"}, false}};
  const ServerQuestion alertAsked{ServerQuestion::Secret{"Web", "me", "h", std::string("id_work"), false}};
  for (const bool answers : {true, false}) {
    keyringProbe() = [answers] { return answers; };
    const auto sheet = questionSheetContent(sheetAsked);
    const AlertSpec alert = questionAlert(alertAsked);
    if (answers) {
      EXPECT_EQ(sheet.remember, texts::connectPassphraseRemember());
      EXPECT_EQ(alert.suppression, texts::connectPassphraseRemember());
    } else {
      EXPECT_EQ(sheet.remember, std::nullopt);
      EXPECT_EQ(alert.suppression, std::nullopt);
    }
  }
  keyringProbe() = nullptr;
}

TEST_F(Questions, ANameAlreadyThereIsAServerWindowsQuestionOnly) {
  tessaly::ConflictQuestion conflict;
  EXPECT_FALSE(connectionQuestionFromCore({Q::Conflict{conflict}}, names, "h"));
}

using Arrival = ConflictQuestion::Arrival;

struct DirectionCase {
  ConflictAction action;
  TransferDirection direction;
  bool isMove;
  Arrival arrival;
};

TEST_F(Questions, AConflictsActionBecomesADirectionAndWhetherItIsAMove) {
  // A copy and an archive opened on the server bring their item to the
  // server, from neither side on this computer.
  for (const DirectionCase& c :
       {DirectionCase{ConflictAction::Upload, TransferDirection::upload, false, Arrival::transferred},
        DirectionCase{ConflictAction::Download, TransferDirection::download, false, Arrival::transferred},
        DirectionCase{ConflictAction::Move, TransferDirection::upload, true, Arrival::transferred},
        DirectionCase{ConflictAction::Copy, TransferDirection::upload, false, Arrival::copied},
        DirectionCase{ConflictAction::Decompress, TransferDirection::upload, false, Arrival::unpacked}}) {
    tessaly::ConflictQuestion core;
    core.item = 7;
    core.action = c.action;
    core.existing = {"a.txt", "www", EntryKind::Folder, 3, 100, "b"};
    core.incoming = {"a.txt", "here", EntryKind::File, 5, std::nullopt, std::nullopt};
    core.remaining = 2;
    core.can_replace = c.action == ConflictAction::Copy;
    core.trash = c.action == ConflictAction::Decompress;
    core.untrashed = "refused";
    ConflictQuestion converted = conflictQuestionFromCore(core);
    EXPECT_EQ(converted.untrashed, std::optional<std::string>("refused"));
    EXPECT_EQ(converted.canReplace, c.action == ConflictAction::Copy);
    EXPECT_EQ(converted.serverTrash, c.action == ConflictAction::Decompress);
    EXPECT_EQ(converted.direction, c.direction);
    EXPECT_EQ(converted.isMove, c.isMove);
    EXPECT_EQ(converted.arrival, c.arrival);
    EXPECT_EQ(converted.item, 7u);
    EXPECT_EQ(converted.remaining, 2u);
    EXPECT_EQ(converted.existing, (ConflictSide{"a.txt", "www", true, 3, 100, "b"}));
    EXPECT_EQ(converted.incoming, (ConflictSide{"a.txt", "here", false, 5, std::nullopt, std::nullopt}));
  }
}

TEST_F(Questions, AnswersReachTheCoreOneToOne) {
  using A = asker::Answer;
  EXPECT_EQ(coreAnswer(ServerAnswer{ServerAnswer::Conflict{ConflictChoice::keepBoth, true}}),
            (A{A::Conflict{tessaly::ConflictChoice::KeepBoth, true}}));
  EXPECT_EQ(coreAnswer(ServerAnswer{ServerAnswer::Secret{"pw", false}}), (A{A::Secret{"pw", false}}));
  EXPECT_EQ(coreAnswer(QuestionAnswer{QuestionAnswer::TrustKey{}}), (A{A::TrustKey{}}));
  EXPECT_EQ(coreAnswer(QuestionAnswer{QuestionAnswer::Cancel{}}), (A{A::Cancel{}}));
  EXPECT_EQ(coreAnswer(mapSheetAnswer({QuestionAnswer::Texts{{"1"}}})), (A{A::Texts{{"1"}}}));
}

// --- The alert of a name already there ----------------------------------------

ConflictSide file(std::optional<std::int64_t> modified, std::optional<std::string> link = std::nullopt) {
  return {"a.txt", "www", false, 2000, modified, std::move(link)};
}
ConflictSide folder() { return {"a", "www", true, 0, std::nullopt, std::nullopt}; }
// A download's file over one here that the trash did not take, for the
// trash's `reason`.
ConflictQuestion untrashedFile(std::string reason, std::uint32_t remaining) {
  ConflictQuestion question{0, TransferDirection::download, false, file(10), file(20), remaining};
  question.untrashed = std::move(reason);
  return question;
}

struct ConflictCase {
  const char* name;
  ConflictQuestion question;
  std::vector<std::string> buttons;
  // The informative text's lines; "<t:N>" stands for the time N as the
  // texts of the test's language write it.
  std::vector<std::string> lines;
  bool forAllShown;
};

void PrintTo(const ConflictCase& c, std::ostream* out) { *out << c.name; }

class ConflictAlerts : public Questions, public ::testing::WithParamInterface<ConflictCase> {};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string withTimes(std::string line) {
  static const std::regex time("<t:(\\d+)>");
  std::smatch found;
  while (std::regex_search(line, found, time)) {
    line.replace(found.position(), found.length(), relativeDateTime(dateOfSeconds(std::stoll(found[1]))));
  }
  return line;
}

TEST_P(ConflictAlerts, ShowTheCasesLinesAndButtons) {
  const ConflictCase& c = GetParam();
  ConflictAlert alert = conflictAlert(c.question);
  EXPECT_EQ(alert.spec.buttons, c.buttons);
  std::vector<std::string> lines;
  for (const auto& line : c.lines) lines.push_back(withTimes(line));
  EXPECT_EQ(linesOf(alert.spec.informative), lines);
  EXPECT_EQ(alert.spec.suppression.has_value(), c.forAllShown);
  // Escape is the stop button, which answers Cancel, never a skip.
  EXPECT_EQ(alert.spec.escape, int(c.buttons.size()) - 1);
  auto stopped = conflictAlertAnswer(alert, {alert.spec.escape, true, {}});
  EXPECT_TRUE(std::holds_alternative<ServerAnswer::Cancel>(stopped.value));
}


INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictAlerts,
    ::testing::Values(
        ConflictCase{"FolderOnFolder",
                     {0, TransferDirection::upload, false, folder(), folder(), 0},
                     {"Merge", "Keep Both", "Skip", "Stop"},
                     {"What arrives is merged into the folder there."},
                     false},
        // A merge on the server whose replaced files go to the server trash.
        ConflictCase{"FolderOnFolderIntoTheServerTrash",
                     {0, TransferDirection::upload, false, folder(), folder(), 0, true, true},
                     {"Merge", "Keep Both", "Skip", "Stop"},
                     {"What arrives is merged into the folder there; the files it replaces there go to the server trash."},
                     false},
        ConflictCase{"DownloadedFolderOnFolder",
                     {0, TransferDirection::download, false, folder(), folder(), 0},
                     {"Merge", "Keep Both", "Skip", "Stop"},
                     {"What arrives is merged into the folder there; the files it replaces here go to the trash."},
                     false},
        ConflictCase{"FileOnFolder",
                     {0, TransferDirection::upload, false, folder(), file(5), 3, false},
                     {"Keep Both", "Skip", "Stop"},
                     {"A file cannot take the place of a folder: keep both or skip it."},
                     true},
        // The core cannot put a folder in a file's place: Replace is not offered.
        ConflictCase{"FolderOnFile",
                     {0, TransferDirection::upload, false, file(5), folder(), 2, false},
                     {"Keep Both", "Skip", "Stop"},
                     {"A folder cannot take the place of a file: keep both or skip it."},
                     true},
        ConflictCase{"UploadOntoAFileWithEqualTimes",
                     {0, TransferDirection::upload, false, file(0), file(0), 0},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The file uploaded replaces it.",
                      "On the server: 2 KB, modified <t:0>",
                      "On this computer: 2 KB, modified <t:0>"},
                     false},
        ConflictCase{"DownloadWithoutTimes",
                     {0, TransferDirection::download, false, file(std::nullopt), file(std::nullopt), 0},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The file downloaded replaces it; the one here goes to the trash.",
                      "On the server: 2 KB, modified ", "On this computer: 2 KB, modified "},
                     false},
        // What a download finds here is this computer's copy, newer here.
        ConflictCase{"DownloadOntoANewerFileHere",
                     {0, TransferDirection::download, false, file(50), file(20), 0},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The file downloaded replaces it; the one here goes to the trash.",
                      "On the server: 2 KB, modified <t:20>", "On this computer: 2 KB, modified <t:50>, newer"},
                     false},
        ConflictCase{"MoveShowsTheServerLineOnly",
                     {0, TransferDirection::upload, true, file(10), file(20), 0},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The item moved here replaces it.",
                      "On the server: 2 KB, modified <t:10>"},
                     false},
        // Put Back of a file whose place another one took: the one there
        // goes to the server trash, as a merge's files do.
        ConflictCase{"MoveOntoAFileIntoTheServerTrash",
                     {0, TransferDirection::upload, true, file(10), file(20), 0, true, true},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The item moved here replaces it; the one there goes to the server trash.",
                      "On the server: 2 KB, modified <t:10>"},
                     false},
        // What an upload replaces goes to the server trash where the window
        // keeps one; a download's merge says its own trash whatever it.
        ConflictCase{"DownloadedFolderBesideAServerTrash",
                     {0, TransferDirection::download, false, folder(), folder(), 0, true, true},
                     {"Merge", "Keep Both", "Skip", "Stop"},
                     {"What arrives is merged into the folder there; the files it replaces here go to the trash."},
                     false},
        ConflictCase{"UploadOntoAFileIntoTheServerTrash",
                     {0, TransferDirection::upload, false, file(10), file(20), 0, true, true},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The file uploaded replaces it; the one there goes to the server trash.",
                      "On the server: 2 KB, modified <t:10>",
                      "On this computer: 2 KB, modified <t:20>, newer"},
                     false},
        // A copy on the server has both its sides there: neither is on this
        // computer, nor uploaded.
        ConflictCase{"CopyOnTheServerOntoAFile",
                     {0, TransferDirection::upload, false, file(10), file(20), 1, true, true, Arrival::copied},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The item copied here replaces it.", "Here: 2 KB, modified <t:10>",
                      "Arriving: 2 KB, modified <t:20>, newer"},
                     true},
        ConflictCase{"UnpackOntoAFileWithoutTimes",
                     {0, TransferDirection::upload, false, file(std::nullopt), file(std::nullopt), 0, true, false,
                      Arrival::unpacked},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"The item unpacked here replaces it.", "Here: 2 KB, modified ", "Arriving: 2 KB, modified "},
                     false},
        ConflictCase{"UploadThroughALink",
                     {0, TransferDirection::upload, false, file(30, "/srv/a.txt"), file(20), 0},
                     {"Replace", "Keep Both", "Skip", "Stop"},
                     {"“a.txt” is a link to /srv/a.txt: what arrives is written through the link.",
                      "On the server: 2 KB, modified <t:30>, newer",
                      "On this computer: 2 KB, modified <t:20>"},
                     false},
        // Neither the trash nor a copy in it took the file there: replacing
        // it loses it, and says so.
        ConflictCase{"DownloadOntoAFileTheTrashRefused",
                     untrashedFile("Invalid cross-device link", 2),
                     {"Replace Without a Copy", "Keep Both", "Skip", "Stop"},
                     {"The file downloaded would replace it, but the trash did not take it, nor a copy "
                      "of it (Invalid cross-device link). Replacing it now keeps no copy."},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Of a file the trash refused, Return keeps both, however old the copy
// there: replacing it keeps nothing of it.
TEST_F(Questions, ReturnKeepsBothOfAFileTheTrashRefused) {
  const ConflictAlert alert = conflictAlert(untrashedFile("refused", 0));
  EXPECT_EQ(alert.spec.message, texts::replaceUntrashedTitle("a.txt", "www"));
  EXPECT_EQ(alert.spec.defaultButton, 1);
  EXPECT_EQ(alert.choices, (std::vector<ConflictChoice>{ConflictChoice::replace, ConflictChoice::keepBoth,
                                                        ConflictChoice::skip}));
}

// Return replaces only the copy there when it is known to be the older;
// else it keeps both.
TEST_F(Questions, ReturnReplacesOnlyAnOlderCopy) {
  struct Case {
    const char* name;
    TransferDirection direction;
    std::optional<std::int64_t> there, arriving;
    int defaultButton;
  };
  const Case cases[] = {
      {"an upload of a newer file", TransferDirection::upload, 10, 20, 0},
      {"an upload of an older file", TransferDirection::upload, 20, 10, 1},
      {"an upload at the same time", TransferDirection::upload, 10, 10, 1},
      {"a download of a newer file", TransferDirection::download, 10, 20, 0},
      {"a download of an older file", TransferDirection::download, 20, 10, 1},
      {"a download at the same time", TransferDirection::download, 10, 10, 1},
      {"a download without times", TransferDirection::download, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const ConflictAlert alert = conflictAlert({0, c.direction, false, file(c.there), file(c.arriving), 0});
    EXPECT_EQ(alert.spec.defaultButton, c.defaultButton) << c.name;
  }
  // A copy on the server replaces by Return only a copy there older than
  // the one arriving.
  for (const auto& [there, arriving, defaultButton] :
       {std::tuple{10, 20, 0}, std::tuple{20, 10, 1}, std::tuple{10, 10, 1}}) {
    const ConflictAlert alert = conflictAlert(
        {0, TransferDirection::upload, false, file(there), file(arriving), 0, true, false, Arrival::copied});
    EXPECT_EQ(alert.spec.defaultButton, defaultButton) << there << " then " << arriving;
  }
}

TEST_F(Questions, AChoiceHoldsForAllOnlyWhileOthersRemain) {
  ConflictQuestion last{0, TransferDirection::upload, false, file(1), file(2), 0};
  ConflictAlert alone = conflictAlert(last);
  auto answer = std::get<ServerAnswer::Conflict>(conflictAlertAnswer(alone, {0, true, {}}).value);
  EXPECT_EQ(answer.choice, ConflictChoice::replace);
  EXPECT_FALSE(answer.forAll);

  ConflictQuestion more = last;
  more.remaining = 3;
  ConflictAlert three = conflictAlert(more);
  EXPECT_EQ(three.spec.suppression, texts::replaceForAll(3));
  EXPECT_FALSE(three.spec.suppressionOn);
  auto skipped = std::get<ServerAnswer::Conflict>(conflictAlertAnswer(three, {2, true, {}}).value);
  EXPECT_EQ(skipped.choice, ConflictChoice::skip);
  EXPECT_TRUE(skipped.forAll);
}

TEST_F(Questions, AChangedKeysAlarmWithoutSettingsHasOneButton) {
  ServerKeyChange change{"web.example", 22, "SHA256:old", dateOfSeconds(0), "SHA256:new", "ssh-ed25519"};
  EXPECT_EQ(hostKeyChangedAlert(change, false).buttons, std::vector<std::string>{texts::commonClose()});
  EXPECT_EQ(hostKeyChangedAlert(change, true).buttons.size(), 2u);
  EXPECT_NE(hostKeyChangedAlert(change, false).accessory.find("SHA256:new (ssh-ed25519)"), std::string::npos);
}

TEST_F(Questions, AChangedKeysProblemGivesItsChangeBack) {
  Problem changed = Problem::HostKeyChanged{"web.example", 2222, "ssh-ed25519", "SHA256:old", "SHA256:new", 86400};
  auto problem = ServerProblem::fromCore(changed, {});
  auto change = serverKeyChangeOf(problem);
  ASSERT_TRUE(change);
  EXPECT_EQ(*change, serverKeyChangeOf(*changed.as<Problem::HostKeyChanged>()));
  EXPECT_EQ(change->port, 2222);
  EXPECT_EQ(change->knownSince, dateOfSeconds(86400));
  EXPECT_FALSE(serverKeyChangeOf(ServerProblem::fromCore(Problem::TimedOut{}, {})));
}

}  // namespace
}  // namespace tessaly::app
