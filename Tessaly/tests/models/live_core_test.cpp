/*
 * Exercises the live core with only the platform replaced: connections, keys, programs, secrets
 * and failed openings run against files in a temporary folder and their answers are compared. The
 * fixture opens the core, and its wait() turns calls that answer through a callback into plain
 * return values, so a test reads top to bottom. The connector tests work on that same core. One
 * last test stands outside the fixture and checks the application folder from the environment
 * alone.
 */
#include "models/live_core.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <fstream>

#include "../wait.h"
#include "models/app_start.h"
#include "models/live_connector.h"
#include "models/texts.h"

namespace tessaly::app {
namespace {

class NoKeyring : public platform::Platform {
 public:
  bool refuses = false;
  // Reads find nothing even after set_secret has succeeded, because nothing is stored.
  platform::PlatformResult<std::optional<std::string>> secret(const std::string&) override {
    return std::optional<std::string>();
  }
  platform::PlatformResult<void> set_secret(const std::string&, const std::optional<std::string>&) override {
    if (refuses) return tl::unexpected(platform::PlatformError::refused());
    return {};
  }
  void http_get(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply> reply) override {
    reply->give(platform::HttpFailed{platform::HttpFailure::Unreachable, "none"});
  }
  platform::PlatformResult<void> trash(const std::string&) override { return {}; }
};

// The real core on a temporary folder.
class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    auto opened = openCore(app(), folder.path().toStdString(), platform);
    // A fatal failure here keeps GoogleTest from running the test body, so the tests can use core
    // without a check.
    ASSERT_TRUE(opened);
    core = std::make_shared<LiveCore>(*opened);
  }
  std::string app() const { return folder.path().toStdString() + "/app"; }

  // The reply may come during call or later from the main thread; the optional covers both. It has
  // to come while this function runs, because the lambda refers to the local answer.
  template <class T>
  T wait(std::function<void(Reply<T>)> call) {
    std::optional<T> answer;
    call([&](T value) { answer = std::move(value); });
    EXPECT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
    return std::move(*answer);
  }

  ConnectionRecord saved(ConnectionRecord record) {
    auto result = wait<tl::expected<ConnectionRecord, ConnectionFailure>>(
        [&](auto done) { core->save(record, done); });
    EXPECT_TRUE(result);
    // On failure the test is marked and goes on with an empty record, whose id is empty.
    return result.value_or(ConnectionRecord{});
  }

  ConnectionRecord web() {
    ConnectionRecord record = core->newConnection();
    // The outer spaces matter: saving is expected to give back "Web".
    record.name = " Web ";
    record.host = "web.example";
    record.user = "me";
    return record;
  }

  // Declared first and so destroyed last: the fixture's hold on the core ends before the folder is
  // removed.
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
  ConnectionRecord again = web();
  // validate finds the clash with the stored "Web" regardless of case, and save below refuses for
  // the same reason by itself.
  again.name = "web";
  EXPECT_EQ(core->validate(again), std::vector{ConnectionFieldIssue::nameTaken});
  auto refused = wait<tl::expected<ConnectionRecord, ConnectionFailure>>(
      [&](auto done) { core->save(again, done); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ConnectionFailure{ConnectionFieldIssue::nameTaken});
}

TEST_F(Live, AKeyringThatRefusesIsAWordedFailureOfTheSecret) {
  ConnectionRecord record = saved(web());
  // Switched on only after the save, so the connection is stored and the failure can come from the
  // secret alone.
  platform->refuses = true;
  auto kept = wait<tl::expected<void, ConnectionFailure>>(
      [&](auto done) { core->setSecret("pw", false, record.id, done); });
  ASSERT_FALSE(kept);
  auto* text = std::get_if<ProblemText>(&kept.error().value);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->text.empty());
  EXPECT_FALSE(core->connection(record.id)->keepsPassword);
}

TEST_F(Live, APastedAddressIsReadByTheCore) {
  auto guess = core->parseAddress("ssh://me@host:2222/www");
  EXPECT_EQ(guess, (ConnectionAddressGuess{"host", 2222, "me", "/www"}));
}

TEST_F(Live, TheFolderIsHeldASecondOpeningFailsWithItsDetails) {
  // The fixture's core still has the same folder open, which is what makes this opening fail.
  auto second = openCore(app(), folder.path().toStdString(), platform);
  ASSERT_FALSE(second);
  ASSERT_TRUE(std::holds_alternative<Problem>(second.error().value));
  EXPECT_TRUE(std::get<Problem>(second.error().value).is<Problem::DataInUse>());
  EXPECT_FALSE(fatalDetails(second.error()).empty());
}

TEST_F(Live, ProgramsAreGivenOnlyWhenBothCanRun) {
  const std::string rsync = folder.path().toStdString() + "/rsync";
  const std::string relay = folder.path().toStdString() + "/tsy-relay";
  std::ofstream(rsync) << "#!/bin/sh\n";
  std::filesystem::permissions(rsync, std::filesystem::perms::owner_all);
  EXPECT_FALSE(givePrograms(*core->core(), rsync, relay));  // no relay
  std::ofstream(relay) << "#!/bin/sh\n";
  // The file now exists but has no execute bit, which is not enough.
  std::filesystem::permissions(relay, std::filesystem::perms::owner_read);
  EXPECT_FALSE(givePrograms(*core->core(), rsync, relay));  // the relay cannot run
  // Neither refused attempt may leave the programs set.
  EXPECT_FALSE(core->core()->programs());
  std::filesystem::permissions(relay, std::filesystem::perms::owner_all);
  EXPECT_TRUE(givePrograms(*core->core(), rsync, relay));
  EXPECT_EQ(core->core()->programs(), (Core::Programs{rsync, relay}));
}

TEST_F(Live, AKeysNameThatWouldLeaveTheKeysFolderIsRefusedInTheCoresWords) {
  // The last name holds a null byte. The length 4 is needed for it: without it the string would
  // end at "id".
  const std::pair<std::string, NameIssue> refused[] = {
      {"", NameIssue::Empty},        {".", NameIssue::Dots},
      {"..", NameIssue::Dots},       {"../id_x", NameIssue::Slash},
      {std::string("id\0x", 4), NameIssue::Null}};
  for (const auto& [name, issue] : refused) {
    auto made = wait<tl::expected<CreatedKey, ProblemText>>(
        [&](auto done) { core->createKey(name, std::nullopt, done); });
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().text, ServerProblem::fromCore(Problem::InvalidName{issue}, {}).text());
  }
}

TEST_F(Live, AKeyIsMadeUnderTheTypedNameInTheKeysFolder) {
  const std::string proposed = core->freeKeyFile();
  EXPECT_EQ(proposed.find('/'), std::string::npos);
  // An empty passphrase gives a key that needs none, as checked below.
  auto made = wait<tl::expected<CreatedKey, ProblemText>>(
      [&](auto done) { core->createKey("id_typed", std::string(), done); });
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->key.name, "id_typed");
  EXPECT_FALSE(made->key.needsPassphrase);
  // rfind from position 0 can only match at the start, so this is a test for the prefix.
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
  // Should something be asked after all, the immediate Cancel keeps the opening from waiting for
  // an answer.
  void ask(ServerQuestion, std::function<void(ServerAnswer)> reply) override { reply({ServerAnswer::Cancel{}}); }
  void sessionStateChanged(ServerSessionState) override {}
  void folderViewChanged(std::uint64_t) override {}
};

TEST_F(Live, OpeningAConnectionTheStoreLostFailsNamingItsId) {
  LiveConnector connector(core->core());
  auto window = std::make_shared<Silent>();
  // The one object serves as both the asking side and the observer.
  auto opened = wait<Expected<OpenedSession>>([&](auto done) { connector.connect("gone-id", window, window, done); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(std::get<ServerProblem>(opened.error().value), missingConnectionProblem("gone-id"));
  // Its text names the id and leaves no placeholder unfilled.
  EXPECT_EQ(missingConnectionProblem("gone-id").text(), "“gone-id” is no longer in Connections.");
}

TEST_F(Live, AFailedOpeningIsWordedWithTheConnectingTimeOut) {
  // Nothing listens on the port a server left.
  QTcpServer closed;
  // Port 0 lets the system pick a free one; it is read before close(), after which serverPort() is
  // 0.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  ConnectionRecord record = web();
  record.host = "127.0.0.1";
  record.port = closed.serverPort();
  closed.close();
  ConnectionRecord stored = saved(record);
  LiveConnector connector(core->core());
  auto window = std::make_shared<Silent>();
  auto opened = wait<Expected<OpenedSession>>([&](auto done) { connector.connect(stored.id, window, window, done); });
  ASSERT_FALSE(opened);
  const auto& problem = std::get<ServerProblem>(opened.error().value);
  EXPECT_EQ(problem.arguments.at("seconds"), std::to_string(timeout_seconds(true)));
  EXPECT_EQ(problem.arguments.at("connection"), "Web");
}

TEST(AppStart, TheAppFolderIsTheDataHomeAndTheBundlesIdentifier) {
  qputenv("XDG_DATA_HOME", "/tmp/tessaly-data-home");
  EXPECT_EQ(appFolder(), "/tmp/tessaly-data-home/com.marlowen.tessaly");
  // A relative path is not valid in XDG_DATA_HOME, so the default under the home folder applies.
  qputenv("XDG_DATA_HOME", "relative");
  EXPECT_EQ(appFolder(), (QDir::homePath() + "/.local/share/com.marlowen.tessaly").toStdString());
  // The variable belongs to the whole process and would reach later tests.
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tessaly::app
