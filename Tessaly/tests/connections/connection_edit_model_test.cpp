#include "models/connections/connection_edit_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/common/wait.h"
#include "tests/common/fake_core.h"
#include "models/connections/create_key_model.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using testing::FakeCore;
using testing::SecretCall;

class EditModel : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }

  // A stored connection as the editor opens it.
  ConnectionRecord storedRecord(ConnectionAuth auth, bool keepsPassword, bool keepsPassphrase) {
    ConnectionRecord record = core->newConnection();
    record.name = "Web";
    record.host = "web.example";
    record.user = "me";
    record.auth = std::move(auth);
    auto saved = core->recentConnections("");
    ConnectionRecord done;
    bool finished = false;
    core->save(record, [&](auto result) {
      done = *result;
      finished = true;
    });
    EXPECT_TRUE(testing::runUntil([&] { return finished; }));
    done.keepsPassword = keepsPassword;
    done.keepsPassphrase = keepsPassphrase;
    return done;
  }

  std::shared_ptr<ConnectionEditModel> editor(ConnectionRecord record) {
    auto model = std::make_shared<ConnectionEditModel>(services, std::move(record));
    model->sheet = SheetHandle([this] { ++sheetsEnded; });
    model->onSaved = [this](const ConnectionRecord& saved) { savedRecords.push_back(saved); };
    return model;
  }

  void saveAndWait(ConnectionEditModel& model) {
    model.save();
    EXPECT_TRUE(testing::runUntil([&] { return !model.saving(); }));
    testing::drain();
  }

  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>(core);
  int sheetsEnded = 0;
  std::vector<ConnectionRecord> savedRecords;
};

const SSHKeyFile LOCKED_KEY{"/home/me/.ssh/id_locked", "id_locked", "ssh-ed25519", "SHA256:l", true};
const SSHKeyFile OPEN_KEY{"/home/me/.ssh/id_open", "id_open", "ssh-ed25519", "SHA256:o", false};

struct SecretCase {
  const char* name;
  ConnectionEditModel::AuthKind kind;
  bool keepsBefore;         // the stored connection keeps a secret of this kind
  bool remember;            // the form's switch
  std::string typed;        // the form's secret
  const SSHKeyFile* key;    // the chosen key, for the key kind
  std::optional<SecretCall> call;  // the one keyring call; the id is filled in
};

void PrintTo(const SecretCase& c, std::ostream* out) { *out << c.name; }

class SecretTable : public EditModel, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(SecretTable, KeepsOrForgetsTheSecretOfTheChosenWayOnly) {
  const SecretCase& c = GetParam();
  core->keyFiles = {LOCKED_KEY, OPEN_KEY};
  ConnectionAuth auth;
  if (c.kind == ConnectionEditModel::AuthKind::key) auth.value = ConnectionAuth::KeyFile{c.key->path};
  if (c.kind == ConnectionEditModel::AuthKind::agent) auth.value = ConnectionAuth::Agent{};
  const bool byKey = c.kind == ConnectionEditModel::AuthKind::key;
  auto record = storedRecord(auth, c.keepsBefore && !byKey, c.keepsBefore && byKey);
  auto model = editor(record);
  model->setKeys(core->keyFiles);
  if (byKey) {
    model->setPassphrase(c.typed);
    model->setRememberPassphrase(c.remember);
  } else {
    model->setPassword(c.typed);
    model->setRememberPassword(c.remember);
  }
  saveAndWait(*model);

  std::vector<SecretCall> expected;
  if (c.call) {
    expected.push_back(*c.call);
    expected.back().id = record.id;
  }
  EXPECT_EQ(core->secretCalls, expected);
  EXPECT_EQ(sheetsEnded, 1);
  EXPECT_EQ(savedRecords.size(), 1u);
}

using Kind = ConnectionEditModel::AuthKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretTable,
    ::testing::Values(
        SecretCase{"PasswordRemembered", Kind::password, false, true, "pw", nullptr, SecretCall{"pw", false, ""}},
        SecretCase{"RememberOnEmptyFieldKeepsWhatIsThere", Kind::password, true, true, "", nullptr, std::nullopt},
        SecretCase{"RememberOffForgetsAKeptPassword", Kind::password, true, false, "pw", nullptr, SecretCall{std::nullopt, false, ""}},
        SecretCase{"RememberOffWithNothingKeptCallsNothing", Kind::password, false, false, "pw", nullptr, std::nullopt},
        SecretCase{"PassphraseOfALockedKey", Kind::key, false, true, "pp", &LOCKED_KEY, SecretCall{"pp", true, ""}},
        SecretCase{"PassphraseOfAKeyThatNeedsNone", Kind::key, false, true, "pp", &OPEN_KEY, std::nullopt},
        SecretCase{"RememberOffForgetsAKeptPassphrase", Kind::key, true, false, "", &LOCKED_KEY, SecretCall{std::nullopt, true, ""}},
        SecretCase{"TheAgentNeverReachesTheKeyring", Kind::agent, true, false, "pw", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditModel, NoIssueShowsBeforeTheFirstSaveThenTheyFollowTheFields) {
  auto model = editor(core->newConnection());
  EXPECT_TRUE(model->fieldIssues().empty());
  saveAndWait(*model);
  EXPECT_TRUE(core->recentConnections("").empty());  // nothing reached the core's save
  EXPECT_EQ(model->issueMessage({ConnectionFieldIssue::nameMissing, ConnectionFieldIssue::nameTaken}),
            texts::connectionNameMissing());
  model->editName("Web");
  EXPECT_FALSE(model->issueMessage({ConnectionFieldIssue::nameMissing, ConnectionFieldIssue::nameTaken}));
  EXPECT_TRUE(model->fieldIssues().count(ConnectionFieldIssue::hostMissing));
}

TEST_F(EditModel, ANameTakenRefusedByTheCoreShowsUnderItsRowUntilTheNameChanges) {
  storedRecord({}, false, false);  // "Web"
  auto model = editor(core->newConnection());
  model->editName("web");
  model->editHost("other.example");
  model->editUser("me");
  saveAndWait(*model);
  EXPECT_EQ(model->issueMessage({ConnectionFieldIssue::nameMissing, ConnectionFieldIssue::nameTaken}),
            texts::connectionNameTaken());
  EXPECT_EQ(sheetsEnded, 0);
  EXPECT_TRUE(savedRecords.empty());
}

TEST_F(EditModel, APastedAddressSplitsIntoItsFieldsAndAPlainHostChangesNothing) {
  auto model = editor(core->newConnection());
  model->editHost("ssh://me@host:2222/www");
  EXPECT_EQ(model->host(), "host");
  EXPECT_EQ(model->user(), "me");
  EXPECT_EQ(model->port(), "2222");
  EXPECT_EQ(model->startFolder(), "/www");
  model->editHost("");
  for (char c : std::string("me@other:22")) model->editHost(model->host() + c);  // typed
  EXPECT_EQ(model->host(), "me@other:22");
  model->applyTypedAddress();  // focus left the field
  EXPECT_EQ(model->host(), "other");
  EXPECT_EQ(model->port(), "");  // 22 empties the field
  model->editHost("plain.example");
  EXPECT_EQ(model->host(), "plain.example");
}

TEST_F(EditModel, AnEmptyPortIsTheStandardOneAndLettersAreNoPort) {
  auto record = storedRecord({}, false, false);
  auto model = editor(record);
  EXPECT_EQ(model->port(), "");
  EXPECT_EQ(model->record().port, 22);
  model->editPort("ab");
  EXPECT_EQ(model->record().port, 0);
  model->editPort("70000");
  EXPECT_EQ(model->record().port, 0);
}

TEST_F(EditModel, TheTitleIsSetFromTheConnectionItOpenedWith) {
  auto model = editor(storedRecord({}, false, false));
  model->editName("Renamed");
  EXPECT_EQ(model->title(), "Edit “Web”");
  EXPECT_EQ(editor(core->newConnection())->title(), "New Connection");
}

TEST_F(EditModel, ANewConnectionRemembersAnExistingOneAsItKeeps) {
  auto fresh = editor(core->newConnection());
  EXPECT_TRUE(fresh->rememberPassword());
  EXPECT_TRUE(fresh->rememberPassphrase());
  auto existing = editor(storedRecord({}, false, false));
  EXPECT_FALSE(existing->rememberPassword());
}

TEST_F(EditModel, ChoosingTheKeyWayProposesTheFirstListedKey) {
  core->keyFiles = {LOCKED_KEY, OPEN_KEY};
  auto model = editor(core->newConnection());
  model->setKeys(core->keyFiles);
  model->setAuthKind(ConnectionEditModel::AuthKind::key);
  EXPECT_EQ(model->keyPathText(), LOCKED_KEY.path);
  ASSERT_TRUE(model->chosenKey());
  EXPECT_TRUE(model->chosenKey()->needsPassphrase);
  model->setKeyPathText("/nowhere/key");
  bool read = false;
  model->readChosenKey([&] { read = true; });
  ASSERT_TRUE(testing::runUntil([&] { return read; }));
  EXPECT_FALSE(model->chosenKey());
  EXPECT_TRUE(model->keyProblem());
  // One of the listed keys chosen after: what was said of the path before goes.
  model->setKeyPathText(OPEN_KEY.path);
  read = false;
  model->readChosenKey([&] { read = true; });
  ASSERT_TRUE(testing::runUntil([&] { return read; }));
  EXPECT_TRUE(model->chosenKey());
  EXPECT_FALSE(model->keyProblem()) << model->keyProblem()->text;
}


// The editor's window as the model sees it: alerts and key sheets noted.
class FakeEditorWindow : public EditorWindow {
 public:
  std::vector<AlertSpec> alerts;
  std::vector<std::shared_ptr<CreateKeyModel>> keySheets;
  int answerAlerts = -1;
  std::weak_ptr<QuestionAsking> asker() override { return {}; }
  void runAlert(AlertSpec alert, std::function<void(int)> answer) override {
    alerts.push_back(alert);
    if (answer) answer(answerAlerts);
  }
  void chooseKeyFile(std::function<void(std::optional<std::string>)> chosen) override { chosen(std::nullopt); }
  void presentCreateKey(std::shared_ptr<CreateKeyModel> model) override { keySheets.push_back(model); }
  void alertOnParent(AlertSpec alert) override { parentAlerts.push_back(alert); }
  std::vector<AlertSpec> parentAlerts;
};

class EditModelWithWindow : public EditModel {
 protected:
  std::shared_ptr<ConnectionEditModel> shown(ConnectionRecord record) {
    auto model = editor(std::move(record));
    model->window = window;
    return model;
  }
  std::shared_ptr<FakeEditorWindow> window = std::make_shared<FakeEditorWindow>();
};

// The connection is saved once whatever the keyring does: a keyring that
// does not keep the secret ends the save as any save ends, the editor
// closed, and the window under it says that the secret will be asked.
TEST_F(EditModelWithWindow, AKeyringThatKeepsNothingSavesOnceClosesTheEditorAndSaysSo) {
  core->keyringRefuses = true;
  auto model = shown(core->newConnection());
  model->editName("Web");
  model->editHost("web.example");
  model->editUser("me");
  model->setPassword("secret");
  saveAndWait(*model);
  EXPECT_EQ(sheetsEnded, 1);
  ASSERT_EQ(savedRecords.size(), 1u);
  EXPECT_EQ(core->recentConnections("").size(), 1u);
  EXPECT_EQ(services->revision().get(), 1);
  ASSERT_EQ(window->parentAlerts.size(), 1u);
  EXPECT_EQ(window->parentAlerts[0].message, texts::connectionKeychainFailed());
  EXPECT_TRUE(window->alerts.empty());
}

TEST_F(EditModelWithWindow, ATryStartedAgainDropsTheFirstTrysResult) {
  auto model = shown(storedRecord(ConnectionAuth{}, false, false));
  model->setPassword("pw");
  model->test();
  model->test();
  ASSERT_EQ(core->tests.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Testing>(model->testState()));
  const int keysBefore = model->serverKeysRevision();
  core->tests[0]({ConnectionTestResult::Failed{ProblemText{"first"}}});
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Testing>(model->testState()));
  EXPECT_EQ(model->serverKeysRevision(), keysBefore);
  core->tests[1]({ConnectionTestResult::Connected{"/home/me"}});
  EXPECT_EQ(model->testState(), (ConnectionEditModel::TestState{ConnectionEditModel::Connected{"/home/me"}}));
  EXPECT_EQ(model->serverKeysRevision(), keysBefore + 1);
}

TEST_F(EditModelWithWindow, ATryOfAStoppedOrClosedEditorChangesNothing) {
  auto model = shown(storedRecord(ConnectionAuth{}, false, false));
  model->test();
  model->stopTest();
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Idle>(model->testState()));
  core->tests[0]({ConnectionTestResult::Connected{"/home/me"}});
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Idle>(model->testState()));
  model->test();
  model->cancel();
  core->tests[1]({ConnectionTestResult::Failed{ProblemText{"late"}}});
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Idle>(model->testState()));
}

// Stop, a new try, a field the try depends on and closing the editor each
// stop the core's try under way, so that its questions never come; a try
// that ended is not stopped again.
TEST_F(EditModelWithWindow, EveryEndOfATryUnderWayStopsItInTheCore) {
  const std::vector<std::pair<std::string, std::function<void(ConnectionEditModel&)>>> ends = {
      {"stop", [](ConnectionEditModel& m) { m.stopTest(); }},
      {"another try", [](ConnectionEditModel& m) { m.test(); }},
      {"another server", [](ConnectionEditModel& m) { m.editHost("other.example"); }},
      {"the editor closed", [](ConnectionEditModel& m) { m.cancel(); }},
  };
  const ConnectionRecord stored = storedRecord(ConnectionAuth{}, false, false);
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    auto model = shown(stored);
    model->test();
    const int before = *core->stoppedTries;
    end(*model);
    EXPECT_EQ(*core->stoppedTries, before + 1);
  }
  auto model = shown(stored);
  model->test();
  core->tests.back()({ConnectionTestResult::Connected{"/home/me"}});
  const int before = *core->stoppedTries;
  model->stopTest();
  EXPECT_EQ(*core->stoppedTries, before);
}

TEST_F(EditModelWithWindow, AChangedServerKeyEndsTheTryInTheAlarmWithACloseButtonOnly) {
  auto model = shown(storedRecord(ConnectionAuth{}, false, false));
  model->test();
  ServerKeyChange change{"web.example", 22, "SHA256:old", dateOfSeconds(0), "SHA256:new", "ssh-ed25519"};
  core->tests[0]({ConnectionTestResult::ServerKeyChanged{change}});
  EXPECT_TRUE(std::holds_alternative<ConnectionEditModel::Idle>(model->testState()));
  ASSERT_EQ(window->alerts.size(), 1u);
  EXPECT_EQ(window->alerts[0].buttons, std::vector<std::string>{texts::commonClose()});
}

// A try's outcome holds for the fields it tried: a change to the server,
// port, user or sign-in clears it, a change of the name or label does not.
TEST_F(EditModelWithWindow, ATrysResultGoesWhenTheFieldsItTriedChange) {
  using Edit = ConnectionEditModel;
  const std::vector<std::pair<std::string, std::function<void(Edit&)>>> changes = {
      {"server", [](Edit& m) { m.editHost("other.example"); }},
      {"port", [](Edit& m) { m.editPort("2222"); }},
      {"user", [](Edit& m) { m.editUser("someone"); }},
      {"way of signing in", [](Edit& m) { m.setAuthKind(Edit::AuthKind::agent); }},
      {"password", [](Edit& m) { m.setPassword("another"); }},
      {"key file", [](Edit& m) { m.setKeyPathText("/elsewhere/id_ed25519"); }},
  };
  const ConnectionRecord stored = storedRecord(ConnectionAuth{}, false, false);
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    auto model = shown(stored);
    model->setPassword("pw");
    model->test();
    core->tests.back()({ConnectionTestResult::Connected{"/home/me"}});
    ASSERT_TRUE(std::holds_alternative<Edit::Connected>(model->testState()));
    model->editName("Renamed");
    model->setLabel("web");
    EXPECT_TRUE(std::holds_alternative<Edit::Connected>(model->testState()));
    change(*model);
    EXPECT_TRUE(std::holds_alternative<Edit::Idle>(model->testState()));
  }
  // A try under way when its fields change ends as if stopped: its late
  // answer shows nothing.
  auto model = shown(stored);
  model->test();
  model->editHost("changed.example");
  core->tests.back()({ConnectionTestResult::Failed{ProblemText{"late"}}});
  EXPECT_TRUE(std::holds_alternative<Edit::Idle>(model->testState()));
}

// A build without an address service offers no public-address link: there
// would be nothing behind it.
TEST_F(EditModelWithWindow, WithoutAnAddressServiceThePublicAddressIsNotOffered) {
  auto model = shown(core->newConnection());
  EXPECT_FALSE(model->offersPublicAddress());
}

TEST_F(EditModelWithWindow, TheTypedSecretIsTheWaysOwnAndNoneWhenEmpty) {
  auto model = shown(core->newConnection());
  EXPECT_EQ(model->typedSecret(), std::nullopt);
  model->setPassword("pw");
  model->setPassphrase("pp");
  EXPECT_EQ(model->typedSecret(), "pw");
  model->setAuthKind(ConnectionEditModel::AuthKind::key);
  EXPECT_EQ(model->typedSecret(), "pp");
  model->setAuthKind(ConnectionEditModel::AuthKind::agent);
  EXPECT_EQ(model->typedSecret(), std::nullopt);
}

TEST_F(EditModelWithWindow, WithoutAWindowNothingIsTriedOrAsked) {
  auto model = editor(core->newConnection());
  model->test();
  model->confirmForgetHostKey();
  model->createKey();
  EXPECT_TRUE(core->tests.empty());
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_TRUE(window->keySheets.empty());
}

struct NoteCase {
  const char* name;
  bool installed;
  std::optional<ProblemText> problem;
  Note note;
};

void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }

class KeyNotes : public EditModelWithWindow, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(KeyNotes, AMadeKeyIsChosenAndTold) {
  const NoteCase& c = GetParam();
  core->keyFiles = {OPEN_KEY};
  auto model = shown(storedRecord(ConnectionAuth{}, false, false));
  model->keyCreated(OPEN_KEY, c.installed, c.problem);
  ASSERT_TRUE(testing::runUntil([&] { return model->note().has_value(); }));
  EXPECT_EQ(*model->note(), c.note);
  EXPECT_EQ(model->authKind(), ConnectionEditModel::AuthKind::key);
  EXPECT_EQ(model->keyPathText(), OPEN_KEY.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyNotes,
    ::testing::Values(
        NoteCase{"Installed", true, std::nullopt, {NoteKind::success, "The key “id_open” is installed on the server."}},
        NoteCase{"MadeOnly", false, std::nullopt, {NoteKind::info, "The key “id_open” is made."}},
        NoteCase{"NotInstalled", false, ProblemText{"refused"},
                 {NoteKind::warning, "The key “id_open” is made.\nrefused"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditModelWithWindow, AKeyIsMadeForTheTypedPasswordWhateverTheFormSignsInWith) {
  auto model = shown(storedRecord(ConnectionAuth{ConnectionAuth::KeyFile{"/k"}}, false, false));
  model->setPassword("pw");
  model->createKey();
  ASSERT_EQ(window->keySheets.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ConnectionAuth::Password>(window->keySheets[0]->connection().auth.value));
  EXPECT_TRUE(window->keySheets[0]->install());
}

}  // namespace
}  // namespace tessaly::app
