/*
 * Drives the connection editor's model over an in-memory core and checks what a save leaves
 * behind: the stored record, the keyring calls, the sheet's end and the issues shown. The fixture
 * wires the model's two outward signals, the sheet handle and onSaved, to a counter and a list, so
 * a test can tell a finished save from one that stopped half way. Answers may arrive later through
 * the main thread, which is why tests wait before they read results.
 */
#include "models/connection_edit_model.h"

#include <gtest/gtest.h>

#include "../wait.h"
#include "fake_core.h"
#include "models/texts.h"

namespace tessaly::app {
namespace {

using testing::FakeCore;
using testing::SecretCall;

class EditModel : public ::testing::Test {
 protected:
  // The current texts are shared by the whole process, and the title test compares English
  // literals, so the language is fixed before each test.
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
    // These flags are set on the returned copy after the save, not in the core. The editor thus
    // opens a connection that claims a kept secret while secretCalls is still empty.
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

  // Returns both when a save ran to its end and when field issues stopped it before it began, as
  // saving() is false either way; the caller checks which one happened.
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
  // Must be set for the key kind, because the test reads its path without a check; nullptr in the
  // other rows.
  const SSHKeyFile* key;    // the chosen key, for the key kind
  // No value means the keyring is not called at all. A SecretCall whose own secret has no value is
  // a call that forgets the kept one.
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
  // keepsBefore lands on the passphrase for a key and on the password otherwise. The agent row
  // therefore opens with a kept password, gets a typed one below, and must still leave the keyring
  // alone.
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
// Reading one row: RememberOffForgetsAKeptPassword starts with a kept password, types "pw" and
// turns the switch off, so the one call carries no secret and the typed text goes nowhere. With
// nothing kept before, the same form makes no call.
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

TEST_F(EditModel, AKeyringFailureKeepsTheConnectionSavedAndTheSheetOpen) {
  core->keyringRefuses = true;
  auto model = editor(core->newConnection());
  model->editName("Web");
  model->editHost("web.example");
  model->editUser("me");
  // A new connection has remembering on from the start, so this password alone leads to a keyring
  // call, which is then refused.
  model->setPassword("secret");
  saveAndWait(*model);
  EXPECT_EQ(model->secretProblem(), texts::connectionKeychainFailed());
  EXPECT_EQ(sheetsEnded, 0);
  // The connection was stored before the keyring was asked, so it is reported and counted as a
  // change once even though the secret failed.
  ASSERT_EQ(savedRecords.size(), 1u);
  EXPECT_EQ(core->recentConnections("").size(), 1u);
  EXPECT_EQ(services->revision().get(), 1);
  EXPECT_TRUE(model->original().id.empty());  // the form still describes what it opened with
}

TEST_F(EditModel, NoIssueShowsBeforeTheFirstSaveThenTheyFollowTheFields) {
  auto model = editor(core->newConnection());
  EXPECT_TRUE(model->fieldIssues().empty());
  // The name and host are still empty, so this save stops at the model, and from here on the
  // issues are shown.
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
  // Each edit adds one character, so no step looks like a paste and the address stays whole until
  // applyTypedAddress() reads it.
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
  // Text that is no port number becomes 0, as does 70000, which is above the highest port, 65535.
  // An empty field is different: it gives 22.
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
  // No entry of keyFiles has this path, so FakeCore hands the read to DemoCore; its answer must
  // clear the chosen key and leave a problem instead.
  model->setKeyPathText("/nowhere/key");
  bool read = false;
  model->readChosenKey([&] { read = true; });
  ASSERT_TRUE(testing::runUntil([&] { return read; }));
  EXPECT_FALSE(model->chosenKey());
  EXPECT_TRUE(model->keyProblem());
}

}  // namespace
}  // namespace tessaly::app
