/*
 * Drives a DemoCore, the in-memory substitute for the real core, through the calls a window makes,
 * and checks both the answers and the state it keeps between them. Asynchronous calls go through
 * awaited, which runs the event loop until the callback has delivered a value. Questions raised on
 * the way go to a ScriptedAsker, whose recorded list shows what was asked and, by its length, what
 * was not. The fixture holds one core per test, so records, known hosts, keys and preferences
 * build up within a test, and the order of the calls in it matters.
 */
#include "models/bridge/demo_core.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <deque>

#include "tests/common/wait.h"
#include "models/bridge/core_asker.h"
#include "models/common/main_thread.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Issue = ConnectionFieldIssue;

// The window that asks: each question noted and answered by the script, in
// order; Cancel once the script has run out.
class ScriptedAsker : public QuestionAsking {
 public:
  explicit ScriptedAsker(std::deque<QuestionAnswer> script = {}) : script(std::move(script)) {}
  std::vector<ConnectionQuestion> asked;
  std::deque<QuestionAnswer> script;
  // The question is recorded at once, but its answer comes on a later turn of the main loop, so
  // the caller of ask must not count on having a reply when ask returns.
  void ask(ConnectionQuestion question, std::function<void(QuestionAnswer)> reply) override {
    asked.push_back(std::move(question));
    // A default-made answer serves as the Cancel, so an asker with an empty script refuses
    // whatever it is asked.
    QuestionAnswer answer;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    // The lambda holds copies of the reply and the answer and nothing of the asker, so the reply
    // still runs if the asker is gone by then.
    postToMain([reply, answer] { reply(answer); });
  }
};

const QuestionAnswer TRUST{QuestionAnswer::TrustKey{}};
const QuestionAnswer CANCEL{QuestionAnswer::Cancel{}};
const QuestionAnswer TYPED{QuestionAnswer::Secret{"typed", false}};

// What an asynchronous call of the substitute gave, once it gave it.
template <class T, class Call>
T awaited(Call call) {
  // The callback writes into this local by reference, so the answer has to arrive while this
  // function is still waiting.
  std::optional<T> got;
  call([&](T value) { got = std::move(value); });
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function has
  // to return a T.
  EXPECT_TRUE(testing::runUntil([&] { return got.has_value(); }));
  // After a timeout the caller gets a default T. For a tl::expected that is one holding a value,
  // so it looks like a success, and only the expectation above marks the failure.
  return got ? std::move(*got) : T{};
}

// Offsets count from one fixed moment, so at(2) is later than at(1) whatever the clock says.
std::optional<Date> at(int seconds) { return dateOfSeconds(1'700'000'000 + seconds); }

// GoogleTest makes a new fixture for each test, so none sees the connections, hosts or keys of
// another.
class Demo : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }

  ConnectionRecord record(std::string name, std::string host = "web.example", std::string user = "me") {
    // Starting from newConnection brings the defaults along, among them port 22. The record is not
    // stored until it goes through saved.
    ConnectionRecord r = core->newConnection();
    r.name = std::move(name);
    r.host = std::move(host);
    r.user = std::move(user);
    return r;
  }
  // Gives back the record as the core stored it, with the id it was assigned. Tests that later
  // look up, duplicate or change a connection need this copy and not the one they passed in.
  ConnectionRecord saved(ConnectionRecord r) {
    auto result = awaited<tl::expected<ConnectionRecord, ConnectionFailure>>(
        [&](auto done) { core->save(r, done); });
    EXPECT_TRUE(result.has_value());
    return result.value_or(ConnectionRecord{});
  }
  ConnectionTestResult tested(const ConnectionRecord& r, std::shared_ptr<ScriptedAsker> asker,
                              std::optional<std::string> secret = std::nullopt) {
    // The asker is held here until the result is in, so its window counts as open for the whole
    // test of the connection.
    return awaited<ConnectionTestResult>([&](auto done) { core->test(r, secret, asker, done); });
  }
  std::vector<std::string> names(const std::string& search) {
    std::vector<std::string> out;
    for (const auto& r : core->recentConnections(search)) out.push_back(r.name);
    return out;
  }

  // The wait is shortened: what it stands for is tested, not its length.
  std::shared_ptr<DemoCore> core = std::make_shared<DemoCore>(1ms);
};

// Used connections come first, so Charlie at second 2 precedes Bravo at second 1. The unused ones
// follow by name: 9 comes before 10 as a number and case is ignored, where a plain comparison of
// bytes would put "Alpha 10" first.
TEST_F(Demo, ConnectionsAreListedUsedLatestFirstThenByNameInNumericOrder) {
  for (auto [name, used] : std::vector<std::pair<std::string, std::optional<Date>>>{
           {"Alpha 10", std::nullopt}, {"Bravo", at(1)}, {"alpha 9", std::nullopt}, {"Charlie", at(2)}}) {
    ConnectionRecord r = record(name);
    r.lastUsed = used;
    saved(r);
  }
  EXPECT_EQ(names(""), (std::vector<std::string>{"Charlie", "Bravo", "alpha 9", "Alpha 10"}));
}

// The word "ecole" stands in one record's name, in another's host and in a third's user. Only the
// first two may be found.
TEST_F(Demo, SearchMatchesNameOrHostBlindToCaseAndAccentsNeverTheUser) {
  saved(record("École", "one.example"));
  saved(record("Site", "ÉCOLE.example"));
  saved(record("Third", "third.example", "ecole"));
  saved(record("Straße", "street.example"));
  saved(record("a*b?", "stars.example"));
  // Blanks around the search are dropped, and "STRASSE" meets "Straße" because ß folds to ss.
  // Signs are taken literally: "*" finds the name that contains one, while "a?b" finds nothing,
  // though as a wildcard it would match the start of "a*b?".
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ecole", {"École", "Site"}},
      {"  ECOLE\t", {"École", "Site"}},
      {"STRASSE", {"Straße"}},
      {"*", {"a*b?"}},
      {"a?b", {}},
      {"deploy", {}},
  };
  for (const auto& [search, expected] : cases) {
    auto found = names(search);
    // Both sides are sorted because only the set of matches counts here, not the order of the
    // list.
    std::sort(found.begin(), found.end());
    auto wanted = expected;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(found, wanted) << search;
  }
}

TEST_F(Demo, PastedAddressesSplitIntoTheirParts) {
  struct Case {
    const char* text;
    ConnectionAddressGuess guess;
  };
  // A port that cannot be used stays in the host: "host:" has no digits and 70000 is above 65535,
  // so both keep their colon. The user ends at the last @, so "a@b@host:+22" gives the user "a@b",
  // and the plus sign before 22 is accepted. Blank text gives an empty host, not a failure.
  const Case cases[] = {
      {"ssh://me@host:2222/www", {"host", 2222, "me", "/www"}},
      {"me@host:", {"host:", std::nullopt, "me", std::nullopt}},
      {"host:70000", {"host:70000", std::nullopt, std::nullopt, std::nullopt}},
      {"a@b@host:+22", {"host", 22, "a@b", std::nullopt}},
      {"   ", {"", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(core->parseAddress(c.text), c.guess) << c.text;
}

TEST_F(Demo, AddressesNameThePortOnlyWhenItIsNotTheStandardOne) {
  ConnectionRecord r = record("Web", "web.example", "me");
  // The port is still the 22 that newConnection set, so the address leaves it out.
  EXPECT_EQ(core->address(r), "me@web.example");
  r.port = 2222;
  EXPECT_EQ(core->sshURL(r), "ssh://me@web.example:2222");
}

TEST_F(Demo, ValidationGivesTheIssuesInTheOrderOfTheForm) {
  ConnectionRecord web = saved(record("Web"));
  // Each field is wrong in its own way, so one call must report five issues together. Names and
  // users made only of blanks count as missing.
  ConnectionRecord wrong = record("  ", "", " ");
  wrong.port = 0;
  wrong.auth.value = ConnectionAuth::KeyFile{""};
  // Names are compared without outer blanks and without regard to case, so " WEB " collides with
  // the stored "Web".
  ConnectionRecord taken = record(" WEB ");
  // A host with a space or an @ inside is reported with the same issue as an empty one.
  ConnectionRecord spaced = record("Other", "my host");
  ConnectionRecord atSign = record("Other", "me@host");
  const std::pair<ConnectionRecord, std::vector<Issue>> cases[] = {
      {wrong, {Issue::nameMissing, Issue::hostMissing, Issue::portInvalid, Issue::userMissing, Issue::keyMissing}},
      {taken, {Issue::nameTaken}},
      {web, {}},  // its own stored copy never takes its name
      {spaced, {Issue::hostMissing}},
      {atSign, {Issue::hostMissing}},
  };
  for (const auto& [r, issues] : cases) EXPECT_EQ(core->validate(r), issues) << r.name << "/" << r.host;
}

TEST_F(Demo, SavingTrimsAndGivesNewRecordsAnUpperCaseId) {
  // The name ends in an em space, so trimming has to know Unicode blanks and not only the ASCII
  // ones.
  ConnectionRecord r = record("  Web \u2003", " web.example ", " me ");
  // An id the core does not hold is replaced on saving, so a caller must go on with the id of the
  // returned record.
  r.id = "not-stored";
  r.startFolder = "";
  ConnectionRecord first = saved(r);
  EXPECT_EQ(first.name, "Web");
  EXPECT_EQ(first.host, "web.example");
  EXPECT_EQ(first.user, "me");
  EXPECT_EQ(first.startFolder, std::nullopt);
  EXPECT_NE(first.id, "not-stored");
  EXPECT_TRUE(QString::fromStdString(first.id).contains(QRegularExpression(
      "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")));
  // Saving under an id that is already stored replaces that record, so the list still has one
  // entry.
  first.host = "other.example";
  saved(first);
  ASSERT_EQ(core->recentConnections("").size(), 1u);
  EXPECT_EQ(core->connection(first.id)->host, "other.example");

  // Saving validates as well: a record without a name is refused with the issue itself as the
  // failure.
  auto refused = awaited<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { core->save(record(""), done); });
  EXPECT_EQ(refused, tl::unexpected(ConnectionFailure{Issue::nameMissing}));
}

TEST_F(Demo, DuplicatesTakeTheFirstFreeNumberAndFailInWords) {
  ConnectionRecord web = saved(record("Web"));
  saved(record("Web 2", "two.example"));
  auto copy = awaited<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { core->duplicate(web.id, done); });
  ASSERT_TRUE(copy);
  // "Web 2" is taken, so counting goes on to 3. The other fields, such as the host, come from the
  // original.
  EXPECT_EQ(copy->name, "Web 3");
  EXPECT_EQ(copy->host, "web.example");

  // "web 2" is not "Web 2" as a candidate, but it takes that name for the save.
  DemoCore other(1ms);
  // A core of its own, since the first one already holds a "Web 2". The wait below is for the id,
  // without which duplicate could not be called.
  std::string id;
  other.save(record("Web"), [&](auto r) { id = r->id; });
  other.save(record("web 2", "two.example"), [](auto) {});
  ASSERT_TRUE(testing::runUntil([&] { return !id.empty(); }));
  auto refused = awaited<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { other.duplicate(id, done); });
  EXPECT_EQ(refused, tl::unexpected(ConnectionFailure{Issue::nameTaken}));

  // An unknown id fails with a text that names it, where a refused name fails with an issue.
  auto missing = awaited<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { core->duplicate("gone", done); });
  EXPECT_EQ(missing, tl::unexpected(ConnectionFailure{ProblemText{texts::problemMissing("gone")}}));
}

TEST_F(Demo, KeepingASecretOnlySetsTheConnectionsFlag) {
  ConnectionRecord web = saved(record("Web"));
  struct Case {
    std::optional<std::string> secret;
    bool passphrase;
    bool keepsPassword, keepsPassphrase;
  };
  // The cases run in order on one connection and each builds on the last. An empty password still
  // counts as kept, storing a passphrase leaves the password flag alone, and no value clears only
  // the flag it is meant for, so the passphrase flag is still set at the end.
  const Case cases[] = {{"", false, true, false}, {"pw", true, true, true}, {std::nullopt, false, false, true}};
  for (const auto& c : cases) {
    awaited<tl::expected<void, ConnectionFailure>>([&](auto done) { core->setSecret(c.secret, c.passphrase, web.id, done); });
    EXPECT_EQ(core->connection(web.id)->keepsPassword, c.keepsPassword);
    EXPECT_EQ(core->connection(web.id)->keepsPassphrase, c.keepsPassphrase);
  }
  // An unknown connection is no failure here, unlike in duplicate.
  auto none = awaited<tl::expected<void, ConnectionFailure>>([&](auto done) { core->setSecret("x", false, "gone", done); });
  EXPECT_TRUE(none.has_value());
}

TEST_F(Demo, NewConnectionsAndEditorsFollowThePreferences) {
  EXPECT_EQ(core->newConnection().port, 22);
  EXPECT_FALSE(core->newConnection().showHidden);
  EXPECT_EQ(core->editorFor("Notes.TXT"), std::nullopt);
  // The change is made on a copy, and the core follows it only after setPreferences.
  AppPreferences preferences = core->preferences();
  preferences.showHidden = true;
  preferences.editorsByExtension["txt"] = EditorPreference::app("/usr/bin/gedit");
  awaited<tl::expected<void, ProblemText>>([&](auto done) { core->setPreferences(preferences, done); });
  EXPECT_TRUE(core->newConnection().showHidden);
  // The extension is looked up in lower case, so "TXT" finds the entry for "txt". A name such as
  // ".txt" is all name and has no extension.
  EXPECT_EQ(core->editorFor("Notes.TXT"), "/usr/bin/gedit");
  EXPECT_EQ(core->editorFor(".txt"), std::nullopt);
}

TEST(DemoFingerprint, TheSameTextAlwaysGivesTheSameMadeUpFingerprint) {
  // The expected values are written out, so a change in how the text is turned into a fingerprint
  // fails here even if it stays consistent with itself. An empty text has one too.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "SHA256:pmUk46JhIN+eXRzbmlkY15ZVFNOSURDPjk0My4pJCMc"},
      {"", "SHA256:AB8+XXybutn4FzZVdJOy0fAPLk1si6rJ6AcmRWSDosE"},
  };
  for (const auto& [text, fingerprint] : cases) EXPECT_EQ(DemoCore::fingerprint(text), fingerprint) << text;
  // The prefix "SHA256:" has 7 characters, and 32 bytes in base64 without padding take 43. The
  // length holds for text beyond ASCII as well.
  EXPECT_EQ(DemoCore::fingerprint("é").size(), 7u + 43u);
}

TEST_F(Demo, KeysAreReadAndMadeInMemory) {
  auto pub = awaited<tl::expected<SSHKeyFile, ProblemText>>([&](auto done) { core->readKey("/k/id_ed25519.pub", done); });
  EXPECT_EQ(pub, tl::unexpected(ProblemText{texts::problemKeyPublicHalf("id_ed25519.pub")}));
  // The third path repeats the first, which must not add a second entry: three reads leave two
  // keys.
  for (const char* path : {"/k/id_ed25519", "/k/id_ed25519_2", "/k/id_ed25519"}) {
    auto key = awaited<tl::expected<SSHKeyFile, ProblemText>>([&](auto done) { core->readKey(path, done); });
    ASSERT_TRUE(key);
    EXPECT_EQ(key->fingerprint, DemoCore::fingerprint(path));
  }
  EXPECT_EQ(awaited<std::vector<SSHKeyFile>>([&](auto done) { core->userKeys(done); }).size(), 2u);
  // Keys read before count as taken names, so with id_ed25519 and id_ed25519_2 present the next
  // free one ends in 3.
  EXPECT_EQ(core->freeKeyFile(), "id_ed25519_3");

  auto made = awaited<tl::expected<CreatedKey, ProblemText>>([&](auto done) { core->createKey("deploy", "", done); });
  ASSERT_TRUE(made);
  // An empty passphrase means a key without one.
  EXPECT_FALSE(made->key.needsPassphrase);
  EXPECT_EQ(made->key.path, QDir::homePath().toStdString() + "/.ssh/deploy");
  EXPECT_EQ(made->publicLine, "ssh-ed25519 " + DemoCore::fingerprint("deploy"));
  // The name alone decides: a different passphrase does not make "deploy" free again.
  auto again = awaited<tl::expected<CreatedKey, ProblemText>>([&](auto done) { core->createKey("deploy", "pw", done); });
  EXPECT_EQ(again, tl::unexpected(ProblemText{texts::keyCreateFileTaken()}));
}

TEST_F(Demo, NothingOfTheOlderVersionIsFoundAndNothingImported) {
  auto scanned = awaited<LegacyScanResult>([&](auto done) { core->scan(done); });
  EXPECT_EQ(scanned.folder, DemoCore::LEGACY_FOLDER);
  EXPECT_TRUE(scanned.projects.empty());
  auto read = awaited<tl::expected<LegacyProjectPreview, ProblemText>>(
      [&](auto done) { core->readProject("/any/where/site.vlon", done); });
  ASSERT_TRUE(read);
  // The name comes from the file's name without folder and extension, while the preview itself is
  // marked unreadable.
  EXPECT_EQ(read->name, "site");
  EXPECT_TRUE(read->unreadable());
  auto report = awaited<LegacyImportReport>(
      [&](auto done) { core->importProjects({"/a/one.vlon", "/b/two.vlon"}, true, done); });
  // Both paths are counted in the third number and the others stay zero, so the report accounts
  // for what was handed in although nothing was stored.
  EXPECT_EQ(report, (LegacyImportReport{0, 0, 2, 0, 0, {}}));
  EXPECT_TRUE(core->recentConnections("").empty());
  EXPECT_FALSE(core->offered());
  // The callback of markOffered carries no value, so it is wrapped to deliver a 1 that awaited can
  // wait for.
  awaited<int>([&](auto done) { core->markOffered([done] { done(1); }); });
  EXPECT_TRUE(core->offered());
}

TEST_F(Demo, ThePublicAddressComesAfterTheWait) {
  EXPECT_EQ(awaited<std::optional<std::string>>([&](auto done) { core->publicAddress(done); }), "203.0.113.7");
}

TEST_F(Demo, TheFirstTestOfAHostAsksForItsKey) {
  ConnectionRecord r = record("Deploy", " web.example ", "deploy");
  // With a password kept, the server's key is the only thing left to ask about.
  r.keepsPassword = true;
  auto cancelling = std::make_shared<ScriptedAsker>(std::deque{CANCEL});
  EXPECT_EQ(tested(r, cancelling), ConnectionTestResult{ConnectionTestResult::Stopped{}});
  // Cancelling ends the test before the key is remembered, which is why the next one asks again.
  EXPECT_TRUE(core->knownHosts().empty());

  auto trusting = std::make_shared<ScriptedAsker>(std::deque{TRUST});
  EXPECT_EQ(tested(r, trusting), ConnectionTestResult{ConnectionTestResult::Connected{"/home/deploy"}});
  ASSERT_EQ(trusting->asked.size(), 1u);
  // The question and its fingerprint use the trimmed host, not the " web.example " of the record,
  // and the key is then found under that name too.
  EXPECT_EQ(trusting->asked[0], (ConnectionQuestion{ServerKeyQuestion{
                                    "web.example", 22, "ED25519", DemoCore::fingerprint("web.example"), false, false}}));
  ASSERT_EQ(core->knownHosts("web.example", 22).size(), 1u);

  // The empty script would cancel any question, so reaching Connected already shows that the
  // remembered key was enough.
  auto silent = std::make_shared<ScriptedAsker>();
  EXPECT_EQ(tested(r, silent), ConnectionTestResult{ConnectionTestResult::Connected{"/home/deploy"}});
  EXPECT_TRUE(silent->asked.empty());

  // Keys are remembered by host and port together, so port 2222 of the same host is unknown. The
  // cancelled question adds nothing, and one known host remains.
  r.port = 2222;
  auto otherPort = std::make_shared<ScriptedAsker>();
  EXPECT_EQ(tested(r, otherPort), ConnectionTestResult{ConnectionTestResult::Stopped{}});
  EXPECT_EQ(otherPort->asked.size(), 1u);

  // Forgetting compares the host exactly.
  awaited<tl::expected<void, ProblemText>>([&](auto done) { core->forgetHost("WEB.example", 22, done); });
  EXPECT_EQ(core->knownHosts().size(), 1u);
  awaited<tl::expected<void, ProblemText>>([&](auto done) { core->forgetHost("web.example", 22, done); });
  EXPECT_TRUE(core->knownHosts().empty());
}

TEST_F(Demo, APasswordIsAskedOnlyWithoutOneKeptOrTyped) {
  struct Case {
    bool keepsPassword;
    std::optional<std::string> secret;
    bool asks;
  };
  // An empty typed secret counts as none and leads to the question. One typed or one kept with the
  // connection is enough by itself.
  const Case cases[] = {{false, std::nullopt, true}, {false, "", true}, {false, "pw", false}, {true, std::nullopt, false}};
  ConnectionRecord r = record("Web");
  // Gets the host's key out of the way, so that the cases below can only be asked for a password.
  // The answer typed here is not remembered, as the first case is asked again.
  tested(r, std::make_shared<ScriptedAsker>(std::deque{TRUST, TYPED}));
  for (const auto& c : cases) {
    r.keepsPassword = c.keepsPassword;
    auto asker = std::make_shared<ScriptedAsker>(std::deque{TYPED});
    EXPECT_EQ(tested(r, asker, c.secret), ConnectionTestResult{ConnectionTestResult::Connected{"/home/me"}});
    ASSERT_EQ(asker->asked.size(), c.asks ? 1u : 0u) << c.keepsPassword << c.secret.value_or("none");
    if (c.asks) {
      EXPECT_EQ(asker->asked[0], (ConnectionQuestion{SecretQuestion{"Web", "me", "web.example", SecretQuestion::Password{}, false}}));
    }
  }
  // The last case left this set, and with it no question would come that could be cancelled.
  r.keepsPassword = false;
  EXPECT_EQ(tested(r, std::make_shared<ScriptedAsker>(std::deque{CANCEL})),
            ConnectionTestResult{ConnectionTestResult::Stopped{}});
}

TEST_F(Demo, APassphraseIsAskedOnlyForAKeyMadeWithOne) {
  auto locked = awaited<tl::expected<CreatedKey, ProblemText>>([&](auto done) { core->createKey("locked", "pw", done); });
  auto read = awaited<tl::expected<SSHKeyFile, ProblemText>>([&](auto done) { core->readKey("/k/read", done); });
  ASSERT_TRUE(locked && read);
  ConnectionRecord r = record("Web");
  tested(r, std::make_shared<ScriptedAsker>(std::deque{TRUST, TYPED}));
  // Only the key created with a passphrase asks. One that was merely read, or that the core has
  // never seen, connects without a question.
  const std::pair<std::string, bool> cases[] = {{locked->key.path, true}, {read->path, false}, {"/k/never-seen", false}};
  for (const auto& [path, asks] : cases) {
    r.auth.value = ConnectionAuth::KeyFile{path};
    auto asker = std::make_shared<ScriptedAsker>(std::deque{TYPED});
    EXPECT_EQ(tested(r, asker), ConnectionTestResult{ConnectionTestResult::Connected{"/home/me"}});
    ASSERT_EQ(asker->asked.size(), asks ? 1u : 0u) << path;
    if (asks) {
      // The question names the key by its file name, not by its whole path.
      EXPECT_EQ(asker->asked[0], (ConnectionQuestion{SecretQuestion{"Web", "me", "web.example", SecretQuestion::Passphrase{"locked"}, false}}));
    }
  }
}

TEST_F(Demo, ATestWhoseWindowWentDuringItsWaitAsksNothing) {
  ConnectionRecord r = record("Web");
  std::optional<ConnectionTestResult> result;
  auto asker = std::make_shared<ScriptedAsker>(std::deque{TRUST});
  core->test(r, std::nullopt, asker, [&](ConnectionTestResult got) { result = got; });
  // Drops the test's only reference before the loop is run. The core must not keep the asker alive
  // during its wait, or the scripted TRUST would be given and the host remembered.
  asker.reset();
  ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, ConnectionTestResult{ConnectionTestResult::Stopped{}});
  EXPECT_TRUE(core->knownHosts().empty());
}

TEST_F(Demo, InstallingAKeyAfterACancelledQuestionFailsWithTheCancellation) {
  ConnectionRecord r = record("Web");
  auto cancelling = std::make_shared<ScriptedAsker>(std::deque{CANCEL});
  auto cancelled = awaited<tl::expected<void, std::optional<ProblemText>>>([&](auto done) {
    core->installPublicKey("ssh-ed25519 AAAA", r, std::nullopt, cancelling, done);
  });
  // The failure is present but holds no text, which tells a cancellation from a problem that has
  // to be shown.
  EXPECT_EQ(cancelled, tl::unexpected(std::optional<ProblemText>()));
  EXPECT_EQ(cancelling->asked.size(), 1u);
  auto trusting = std::make_shared<ScriptedAsker>(std::deque{TRUST});
  // The cancelled attempt left no key behind, so the server's key is asked for again. The secret
  // "pw" spares the second question.
  auto installed = awaited<tl::expected<void, std::optional<ProblemText>>>([&](auto done) {
    core->installPublicKey("ssh-ed25519 AAAA", r, "pw", trusting, done);
  });
  EXPECT_TRUE(installed.has_value());
  EXPECT_EQ(trusting->asked.size(), 1u);
}

}  // namespace
}  // namespace tessaly::app
