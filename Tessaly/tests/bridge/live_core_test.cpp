/*
 * Checks the layer between the windows and the core, mostly with a real core opened on a temporary
 * folder. The fixture opens that core over a platform that keeps no secrets and reaches no web
 * server, then wraps it in a LiveCore. Calls that answer later go through wait(), which blocks the
 * test until the reply has arrived. Openings go through a LiveConnector built on the same core, so
 * they see the connections the fixture saved. The remaining tests need no core and check
 * conversions on plain values: the app folder, import reports, system versions, locales and news.
 */
#include "models/bridge/live_core.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/common/wait.h"
#include "models/desktop/app_start.h"
#include "models/common/bundle.h"
#include "models/bridge/live_connector.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

// Stands in for the desktop: reading a secret finds none, and storing one succeeds until a test
// sets refuses. Nothing stored is remembered, so a test can't read a secret back through it.
class NoKeyring : public platform::Platform {
 public:
  bool refuses = false;
  // Lets a test prove that no web request was made at all. It is atomic so that the count holds
  // even if a request comes from another thread than the one reading it.
  std::atomic<int> requests = 0;
  platform::PlatformResult<std::optional<std::string>> secret(const std::string&) override {
    return std::optional<std::string>();
  }
  platform::PlatformResult<void> set_secret(const std::string&, const std::optional<std::string>&) override {
    if (refuses) return tl::unexpected(platform::PlatformError::refused());
    return {};
  }
  // The reply is given before this call returns, so the caller gets its failure at once and no
  // test waits on a network.
  void http_get(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply> reply) override {
    ++requests;
    reply->give(platform::HttpFailed{platform::HttpFailure::Unreachable, "none"});
  }
  platform::PlatformResult<void> trash(const std::string&) override { return {}; }
};

// The real core on a temporary folder.
class Live : public ::testing::Test {
 protected:
  // Both text languages are fixed to English because tests below compare whole sentences. A failed
  // ASSERT here keeps the test body from running, so tests may use core without checking it.
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    auto opened = openCore(app(), folder.path().toStdString(), platform);
    ASSERT_TRUE(opened);
    core = std::make_shared<LiveCore>(*opened);
  }
  std::string app() const { return folder.path().toStdString() + "/app"; }

  // Turns a call that answers later into one that returns its answer: the reply moves its value
  // into answer, and runUntil goes on until it is there. T can't be void, so a call that replies
  // without a value has to pass something in its place, as markOffered does below with 1.
  template <class T>
  T wait(std::function<void(Reply<T>)> call) {
    std::optional<T> answer;
    call([&](T value) { answer = std::move(value); });
    EXPECT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
    return std::move(*answer);
  }

  // Gives back the record as the core stored it, with its id and trimmed name, which later calls
  // need instead of the one passed in. A failed save is noted as a test failure and yields an
  // empty record, so the caller still has something to work on.
  ConnectionRecord saved(ConnectionRecord record) {
    auto result = wait<tl::expected<ConnectionRecord, ConnectionFailure>>(
        [&](auto done) { core->save(record, done); });
    EXPECT_TRUE(result);
    return result.value_or(ConnectionRecord{});
  }

  ConnectionRecord web() {
    ConnectionRecord record = core->newConnection();
    // The spaces are deliberate: they let a test see that saving trims the name to "Web".
    record.name = " Web ";
    record.host = "web.example";
    record.user = "me";
    return record;
  }

  // Members are destroyed in reverse order, so core goes first and the temporary folder is removed
  // last. Declaring folder later would delete the files while this fixture still holds the core.
  QTemporaryDir folder;
  std::shared_ptr<NoKeyring> platform = std::make_shared<NoKeyring>();
  std::shared_ptr<LiveCore> core;
};

TEST_F(Live, ASavedConnectionIsListedTrimmedAndASecondOfItsNameIsRefusedForThatField) {
  ConnectionRecord first = saved(web());
  EXPECT_FALSE(first.id.empty());
  EXPECT_EQ(first.name, "Web");
  ASSERT_EQ(core->recentConnections("").size(), 1u);
  EXPECT_EQ(core->address(first), "me@web.example");
  // This record was never saved, so it has no claim to the name. "web" differs from the stored
  // "Web" only in case and still counts as taken. validate() tells this without saving, and save()
  // must refuse for the same field, so a form can mark it either way.
  ConnectionRecord again = web();
  again.name = "web";
  EXPECT_EQ(core->validate(again), std::vector{ConnectionFieldIssue::nameTaken});
  auto refused = wait<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { core->save(again, done); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ConnectionFailure{ConnectionFieldIssue::nameTaken});
}

TEST_F(Live, AKeyringThatRefusesIsAWordedFailureOfTheSecret) {
  ConnectionRecord record = saved(web());
  // Switched on only after the save, so the refusal can concern nothing but the secret. setSecret
  // needs the id that the save gave.
  platform->refuses = true;
  auto kept = wait<tl::expected<void, ConnectionFailure>>(
      [&](auto done) { core->setSecret("pw", false, record.id, done); });
  ASSERT_FALSE(kept);
  // The failure is either an issue with a field, as with a taken name, or a text to show. A
  // refusal by the keyring belongs to no field, so it must be the text.
  auto* text = std::get_if<ProblemText>(&kept.error().value);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->text.empty());
  // The stored record must not claim a password that the keyring never took.
  EXPECT_FALSE(core->connection(record.id)->keepsPassword);
}

TEST_F(Live, APastedAddressIsReadByTheCore) {
  auto guess = core->parseAddress("ssh://me@host:2222/www");
  // The path keeps its leading slash, and the port comes out as the number 2222.
  EXPECT_EQ(guess, (ConnectionAddressGuess{"host", 2222, "me", "/www"}));
}

TEST_F(Live, TheFolderIsHeldASecondOpeningFailsWithItsDetails) {
  // The fixture's core is still alive and holds the folder, so opening the same one again must
  // fail instead of sharing the data.
  auto second = openCore(app(), folder.path().toStdString(), platform);
  ASSERT_FALSE(second);
  ASSERT_TRUE(std::holds_alternative<Problem>(second.error().value));
  EXPECT_TRUE(std::get<Problem>(second.error().value).is<Problem::DataInUse>());
  EXPECT_FALSE(fatalDetails(second.error()).empty());
}

TEST_F(Live, ProgramsAreGivenOnlyWhenBothCanRun) {
  const std::string rsync = folder.path().toStdString() + "/rsync";
  const std::string relay = folder.path().toStdString() + "/tsy-relay";
  // The temporary stream closes at the end of the statement, so the file exists before its
  // permissions are set on the next line.
  std::ofstream(rsync) << "#!/bin/sh\n";
  std::filesystem::permissions(rsync, std::filesystem::perms::owner_all);
  EXPECT_FALSE(givePrograms(*core->core(), rsync, relay));  // no relay
  std::ofstream(relay) << "#!/bin/sh\n";
  // The relay now exists but may only be read: being there is not enough, it must be executable.
  std::filesystem::permissions(relay, std::filesystem::perms::owner_read);
  EXPECT_FALSE(givePrograms(*core->core(), rsync, relay));  // the relay cannot run
  // The refused calls left nothing behind, not even the rsync path, which was good both times.
  EXPECT_FALSE(core->core()->programs());
  std::filesystem::permissions(relay, std::filesystem::perms::owner_all);
  EXPECT_TRUE(givePrograms(*core->core(), rsync, relay));
  EXPECT_EQ(core->core()->programs(), (Core::Programs{rsync, relay}));
}

TEST_F(Live, AKeysNameThatWouldLeaveTheKeysFolderIsRefusedInTheCoresWords) {
  // The explicit length 4 keeps the null byte inside the last name. Built from the literal alone,
  // the string would end at "id", which is not the case meant here.
  const std::pair<std::string, NameIssue> refused[] = {
      {"", NameIssue::Empty},        {".", NameIssue::Dots},
      {"..", NameIssue::Dots},       {"../id_x", NameIssue::Slash},
      {std::string("id\0x", 4), NameIssue::Null}};
  for (const auto& [name, issue] : refused) {
    auto made = wait<tl::expected<CreatedKey, ProblemText>>(
        [&](auto done) { core->createKey(name, std::nullopt, done); });
    ASSERT_FALSE(made) << name;
    // The expected text is made from the core's own problem, so the test checks that the wording
    // passes through unchanged and needs no edit when the sentence changes.
    EXPECT_EQ(made.error().text, ServerProblem::fromCore(Problem::InvalidName{issue}, {}).text());
  }
}

TEST_F(Live, AKeyIsMadeUnderTheTypedNameInTheKeysFolder) {
  const std::string proposed = core->freeKeyFile();
  // The proposal is a bare file name, since createKey takes a name within the keys folder and
  // refuses a slash.
  EXPECT_EQ(proposed.find('/'), std::string::npos);
  // An empty passphrase makes an unprotected key, hence needsPassphrase is false below.
  auto made = wait<tl::expected<CreatedKey, ProblemText>>(
      [&](auto done) { core->createKey("id_typed", std::string(), done); });
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->key.name, "id_typed");
  EXPECT_FALSE(made->key.needsPassphrase);
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the key type.
  EXPECT_EQ(made->publicLine.rfind("ssh-ed25519 ", 0), 0u);
  EXPECT_NE(made->publicLine.find(newKeyComment()), std::string::npos);
  // The same name again is refused: a key is never written over.
  auto again = wait<tl::expected<CreatedKey, ProblemText>>(
      [&](auto done) { core->createKey("id_typed", std::nullopt, done); });
  EXPECT_FALSE(again);
}

// A window's side of an opening, noting nothing: these openings fail
// before anything is asked.
class Silent : public ServerAsking, public ServerSessionObserver {
 public:
  // Should a question come after all, it is cancelled at once, so the opening ends instead of
  // waiting for an answer.
  void ask(ServerQuestion, std::function<void(ServerAnswer)> reply) override { reply({ServerAnswer::Cancel{}}); }
  void sessionStateChanged(ServerSessionState) override {}
  void folderViewChanged(std::uint64_t) override {}
};

TEST_F(Live, OpeningAConnectionTheStoreLostFailsNamingItsId) {
  LiveConnector connector(core->core());
  auto window = std::make_shared<Silent>();
  // The same object is passed twice, once as the one who is asked and once as the observer of the
  // session.
  auto opened = wait<Expected<std::shared_ptr<ServerSession>>>([&](auto done) { connector.connect("gone-id", window, window, done); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(std::get<ServerProblem>(opened.error().value), missingConnectionProblem("gone-id"));
  // Its text names the id and leaves no placeholder unfilled.
  EXPECT_EQ(missingConnectionProblem("gone-id").text(), "“gone-id” is no longer in Connections.");
}

TEST_F(Live, AFailedOpeningIsWordedWithTheConnectingTimeOut) {
  // Nothing listens on the port a server left.
  QTcpServer closed;
  // Port 0 lets the system choose a free port. It has to be read before close(), because a server
  // that no longer listens reports port 0.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  ConnectionRecord record = web();
  record.host = "127.0.0.1";
  record.port = closed.serverPort();
  closed.close();
  ConnectionRecord stored = saved(record);
  LiveConnector connector(core->core());
  auto window = std::make_shared<Silent>();
  auto opened = wait<Expected<std::shared_ptr<ServerSession>>>([&](auto done) { connector.connect(stored.id, window, window, done); });
  ASSERT_FALSE(opened);
  const auto& problem = std::get<ServerProblem>(opened.error().value);
  // The arguments fill the placeholders of the problem's text, so the number of seconds is a
  // string. The true selects the limit for connecting.
  EXPECT_EQ(problem.arguments.at("seconds"), std::to_string(timeout_seconds(true)));
  EXPECT_EQ(problem.arguments.at("connection"), "Web");
}

TEST(AppStart, TheAppFolderIsTheDataHomeAndTheBundlesIdentifier) {
  QProcessEnvironment environment;
  environment.insert("XDG_DATA_HOME", "/tmp/tessaly-data-home");
  EXPECT_EQ(appFolder(environment), "/tmp/tessaly-data-home/com.marlowen.tessaly");
  // A relative XDG_DATA_HOME is ignored as if it were unset, and the default under the home folder
  // is used.
  environment.insert("XDG_DATA_HOME", "relative");
  EXPECT_EQ(appFolder(environment), (QDir::homePath() + "/.local/share/com.marlowen.tessaly").toStdString());
  // The program's own, as its environment names it.
  EXPECT_EQ(appFolder(), qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/com.marlowen.tessaly");
}

TEST_F(Live, TheOfferIsRecordedOnceAndSavingTheSettingsNeverChangesIt) {
  EXPECT_FALSE(core->offered());
  AppPreferences preferences = core->preferences();
  preferences.showHidden = true;
  // Saving settings before the offer must not mark it as made.
  wait<tl::expected<void, ProblemText>>([&](auto done) { core->setPreferences(preferences, done); });
  EXPECT_FALSE(core->offered());
  // The reply of markOffered carries no value, so the lambda hands wait() a 1 to show that it
  // came.
  wait<int>([&](auto done) { core->markOffered([done] { done(1); }); });
  EXPECT_TRUE(core->offered());
  // This copy was read before the offer was marked. Saving it again must not bring back the
  // unmarked state.
  preferences.showHidden = false;
  wait<tl::expected<void, ProblemText>>([&](auto done) { core->setPreferences(preferences, done); });
  EXPECT_TRUE(core->offered());
}

TEST_F(Live, WithoutTheBuildsNewsAddressesTheDigestIsEmptyAndNothingIsAsked) {
  BundleInfo info = readBundledInfo();
  info.texts.erase("TYNewsIndexURL");
  setBundle(info);
  EXPECT_EQ(wait<NewsDigest>([&](auto done) { core->news(done); }), NewsDigest::empty());
  // The count tells an empty digest for lack of an address from one that a failed request would
  // leave.
  EXPECT_EQ(platform->requests, 0);
  // The bundle is set for the whole program, so it is put back for the tests that run after this
  // one.
  setBundle(readBundledInfo());
}

TEST_F(Live, TheOlderProjectsAreFoundUnderTheDataFolderReadAndImportedOnce) {
  const std::filesystem::path support = folder.path().toStdString() + "/data";
  const auto servers = support / "Marlowen" / "Tessaly" / "Servers";
  std::filesystem::create_directories(servers);
  for (const char* name : {"blog.vlon", "shop.vlon"}) {
    std::filesystem::copy_file(std::filesystem::path(TESSALY_LEGACY_DATA) / name, servers / name);
  }
  // A second LiveCore on the same core, told where to look for the older projects. What it imports
  // therefore shows up in the fixture's core below.
  LiveCore importer(core->core(), {}, support.string());
  auto found = wait<LegacyScanResult>([&](auto done) { importer.scan(done); });
  EXPECT_EQ(found.folder, servers.string());
  ASSERT_EQ(found.projects.size(), 2u);
  std::vector<std::string> files;
  for (const auto& project : found.projects) {
    EXPECT_FALSE(project.unreadable()) << project.file;
    files.push_back(project.file);
  }
  // A file that doesn't exist. Reading it alone fails, while an import of all three goes on past
  // it: 2 added, 1 unreadable.
  files.push_back(folder.path().toStdString() + "/nothing.vlon");
  auto read = wait<tl::expected<LegacyProjectPreview, ProblemText>>(
      [&](auto done) { importer.readProject(files.back(), done); });
  EXPECT_FALSE(read);
  auto report = wait<LegacyImportReport>([&](auto done) { importer.importProjects(files, false, done); });
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(report.unreadable, 1);
  EXPECT_EQ(core->recentConnections("").size(), 2u);
  // The same three files again: the two good ones are recognised and not added twice.
  auto again = wait<LegacyImportReport>([&](auto done) { importer.importProjects(files, false, done); });
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.alreadyImported, 2);
  EXPECT_TRUE(again.keysMissing.empty());  // a project imported before is not told again
}

TEST(LiveImportReport, SecretsNotKeptAreSplitByWhetherTheirFileCouldGiveThem) {
  ImportReport core;
  core.added = 3;
  core.already_imported = {"Old"};
  core.failed = {{"/a.vlon", "a", Problem{Problem::LegacyUnreadable{}}}, {"/b.vlon", "b", Problem{Problem::LegacyUnreadable{}}}};
  core.secrets_not_kept = {"Blog", "Shop", "Site"};
  ImportReading reading{{"Shop", "blog"}, {{"Site", "/k/site"}}};
  // Three added, one name already imported and two failed files give 3, 1 and 2. The three secrets
  // not kept then divide into 1 and 2, so none is lost or counted twice, and the missing key of
  // "Site" is passed on with its path.
  const LegacyImportReport expected{3, 1, 2, 1, 2, {{"Site", "/k/site"}}};
  EXPECT_EQ(importReportOf(core, reading), expected);
  EXPECT_EQ(importReportOf(ImportReport{}, ImportReading{}), LegacyImportReport{});
}

TEST(LiveUsage, TheSystemsVersionIsThreeNumbersAndTheLocaleLosesItsKeywords) {
  // Missing parts become 0, a fourth part is dropped, and leading zeros go, so "22.04" gives
  // 22.4.0. Quotes may be double, single or absent. A part that is no number counts as 0, as does
  // a text without VERSION_ID.
  const std::pair<const char*, const char*> releases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n", "12.0.0"},
      {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.4.0"},
      {"VERSION_ID=40.1.2.9", "40.1.2"},
      {"VERSION_ID='3.x'\n", "3.0.0"},
      {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "0.0.0"},
      {"", "0.0.0"},
  };
  for (const auto& [text, version] : releases) EXPECT_EQ(osVersionFromRelease(text), version) << text;
  // The name ends at the first "." or "@" after some text. In "@x@" the leading mark does not end
  // it, so "x" is left.
  const std::pair<const char*, const char*> locales[] = {
      {"de_DE@euro", "de_DE"}, {"fr_FR.UTF-8", "fr_FR"}, {"C", "C"}, {"", ""}, {"@x@", "x"}};
  for (const auto& [name, identifier] : locales) EXPECT_EQ(localeIdentifier(name), identifier) << name;
}

TEST(LiveNews, PostsWithoutAWebAddressAreLeftOutAndThenNothingIsUnseen) {
  News news;
  // Both posts fail for different reasons: one address has another scheme, the other is https but
  // names no host. The day is qualified because plain NewsDay means the window's own type in this
  // namespace.
  news.posts = {{"Markup <b>", "", tessaly::NewsDay{2026, 12, 1}, "javascript:alert(1)"}, {"No host", "", std::nullopt, "https://"}};
  // Both flags are set although no post can be shown. They must come out false, or a window would
  // announce news and then have none to list.
  news.unseen = news.first = true;
  news.home = "https://blog.example/";
  NewsDigest digest = newsDigestOf(news);
  EXPECT_TRUE(digest.items.empty());
  EXPECT_FALSE(digest.unseen);
  EXPECT_FALSE(digest.first);
  news.posts.push_back({"Post", "Words", tessaly::NewsDay{2026, 12, 2}, "https://blog.example/post"});
  digest = newsDigestOf(news);
  ASSERT_EQ(digest.items.size(), 1u);
  EXPECT_EQ(digest.items[0].day, (app::NewsDay{2026, 12, 2}));
  // The flags in news were never changed, so one usable post among three is enough for both to
  // come through.
  EXPECT_TRUE(digest.unseen && digest.first);
  EXPECT_EQ(digest.home, "https://blog.example/");
}

}  // namespace
}  // namespace tessaly::app
