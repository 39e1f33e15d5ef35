#include "models/bridge/problems.h"

#include <gtest/gtest.h>

#include <regex>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

ProblemContext windowContext() { return {"Web", "web.example", 2222, "me", false, nullptr}; }

class Problems : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
};

TEST_F(Problems, ACoreProblemCarriesEveryPlaceholderAndItsOwnArgumentsWin) {
  ServerProblem problem = ServerProblem::fromCore(Problem::HostNotFound{"other.example"}, windowContext());
  EXPECT_EQ(problem.arguments.at("connection"), "Web");
  EXPECT_EQ(problem.arguments.at("port"), "2222");
  EXPECT_EQ(problem.arguments.at("user"), "me");
  EXPECT_EQ(problem.arguments.at("seconds"), "60");
  EXPECT_EQ(problem.arguments.at("host"), "other.example");
  ProblemContext opening = windowContext();
  opening.connecting = true;
  EXPECT_EQ(ServerProblem::fromCore(Problem::TimedOut{}, opening).arguments.at("seconds"), "15");
  EXPECT_TRUE(problem.details.has_value());
}

TEST_F(Problems, SizesOfTooLargeAndLargeForTrashAreFormattedBytes) {
  auto large = ServerProblem::fromCore(Problem::TooLarge{1'500'000}, windowContext());
  EXPECT_EQ(large.code, ServerProblem::tooLargeCode());
  EXPECT_EQ(large.arguments.at("size"), "1.5 MB");
  auto trash = ServerProblem::fromCore(Problem::LargeForTrash{20'000'000'000}, windowContext());
  EXPECT_EQ(trash.code, ServerProblem::largeForTrashCode());
  EXPECT_EQ(trash.arguments.at("size"), "20 GB");
}

TEST_F(Problems, AnItemThatStayedOutOfTheTrashSaysWhy) {
  auto kept = ServerProblem::fromCore(
      Problem::NotTrashed{"/srv/ro/a.txt", "permission denied on the folder \u201c/srv/ro\u201d"},
      windowContext());
  EXPECT_EQ(kept.text(),
            "\u201ca.txt\u201d could not go to the server trash and stayed where it was: "
            "permission denied on the folder \u201c/srv/ro\u201d.");
}

TEST_F(Problems, AFullDiskNamesTheTrashOnlyWhenTheGaugeHoldsSomething) {
  ProblemContext context = windowContext();
  Problem full = Problem::NoSpace{"/home/me/big"};
  EXPECT_EQ(ServerProblem::fromCore(full, context).arguments.count("trash"), 0u);
  context.trash = std::make_shared<TrashGauge>();
  EXPECT_EQ(ServerProblem::fromCore(full, context).arguments.count("trash"), 0u);
  context.trash->set(2'000);
  auto problem = ServerProblem::fromCore(full, context);
  EXPECT_EQ(problem.arguments.at("trash"), "2 KB");
  EXPECT_NE(problem.text().find("The server trash holds 2 KB of it."), std::string::npos);
  // A full disk elsewhere than the trash: emptying it frees nothing there.
  const Problem elsewhere = Problem::NoSpace{"/mnt/site/big", true};
  EXPECT_EQ(ServerProblem::fromCore(elsewhere, context).arguments.count("trash"), 0u);
}

TEST_F(Problems, ErrorsOfEveryKindConvert) {
  ServerProblem given{"some.key", {{"a", "b"}}, true, "d", true};
  EXPECT_EQ(problemFromError(Failure{given}, windowContext()), given);

  ServerProblem cancelled = problemFromError(Failure{TaskCancelled{}}, windowContext());
  EXPECT_EQ(cancelled, (ServerProblem{"cancelled", {}, false, std::nullopt, false}));

  ServerProblem foreign = problemFromError(Failure{ForeignError{"the core's runtime stopped"}}, windowContext());
  EXPECT_EQ(foreign, (ServerProblem{"problem.refused", {}, true, "the core's runtime stopped", false}));
  EXPECT_EQ(problemFromError(Failure{ForeignError{""}}, windowContext()).details, std::string());
}

TEST_F(Problems, CancelledAndARefusedServerKeyAreCancellationsATimeOutIsNot) {
  EXPECT_TRUE(isCancellation(Failure{Problem::Cancelled{}}));
  EXPECT_TRUE(isCancellation(Failure{Problem::HostKeyRefused{"SHA256:x"}}));
  EXPECT_TRUE(isCancellation(Failure{TaskCancelled{}}));
  EXPECT_FALSE(isCancellation(Failure{Problem::TimedOut{}}));
  EXPECT_FALSE(isCancellation(Failure{ForeignError{"x"}}));
}

TEST_F(Problems, TextsFillTheirPlaceholdersAndAMissingTemplateIsItsCode) {
  ServerProblem unknown{"no.such.problem", {{"x", "y"}}, false, std::nullopt, false};
  EXPECT_EQ(unknown.text(), "no.such.problem");
  EXPECT_EQ(fillPlaceholders("{host}:{port} {host} {other}", {{"host", "h"}, {"port", "22"}}),
            "h:22 h {other}");
}

// One problem of every case, and the cases whose key depends on a field.
template <std::size_t... I>
std::vector<Problem> oneOfEachCase(std::index_sequence<I...>) {
  return {Problem(std::variant_alternative_t<I, Problem::Case>{})...};
}

std::vector<Problem> everyKindOfProblem() {
  auto all = oneOfEachCase(std::make_index_sequence<std::variant_size_v<Problem::Case>>{});
  for (auto field : {ConnectionField::Name, ConnectionField::NameTaken, ConnectionField::Host,
                     ConnectionField::User, ConnectionField::Port, ConnectionField::Key}) {
    all.push_back(Problem::ConnectionInvalid{field});
  }
  for (auto issue : {NameIssue::Empty, NameIssue::Dots, NameIssue::Slash, NameIssue::Null,
                     NameIssue::TooLong}) {
    all.push_back(Problem::InvalidName{issue});
  }
  for (auto issue : {PointIssue::HoldsHome, PointIssue::LocalTooWide, PointIssue::Nested}) {
    all.push_back(Problem::SyncPointRefused{issue, "/x"});
  }
  for (auto kind : {LocalIssue::Missing, LocalIssue::Denied, LocalIssue::NotAllowed,
                    LocalIssue::Full, LocalIssue::Other}) {
    all.push_back(Problem::Local{"/x", kind, "m"});
  }
  for (auto by : {SignedInBy::Key, SignedInBy::Agent}) all.push_back(Problem::LoginRefused{"u", by, false});
  all.push_back(Problem::LoginRefused{"u", SignedInBy::Password, true});
  for (auto issue : {KeyIssue::Missing, KeyIssue::PublicHalf, KeyIssue::NotAKey}) {
    all.push_back(Problem::KeyUnreadable{"/k", issue, "m"});
  }
  all.push_back(Problem::NoCommonAlgorithm{"h", "host key", {"ssh-rsa"}});
  all.push_back(Problem::ToolMissing{"rsync"});
  all.push_back(Problem::ToolMissing{"zip"});
  all.push_back(Problem::UrlInvalid{"https://example.org/path"});
  all.push_back(Problem::UrlInvalid{"no address"});
  return all;
}

TEST_F(Problems, EveryProblemOfTheCoreHasAnEnglishTextWhosePlaceholdersItFills) {
  const auto& texts = readProblemTexts("en");
  static const std::regex placeholder("\\{([A-Za-z]+)\\}");
  ProblemContext context = windowContext();
  context.trash = std::make_shared<TrashGauge>();
  for (const Problem& problem : everyKindOfProblem()) {
    ServerProblem shown = ServerProblem::fromCore(problem, context);
    auto found = texts.find(shown.code);
    if (shown.code == ServerProblem::cancelledCode()) continue;  // never shown
    ASSERT_NE(found, texts.end()) << "no English text for " << shown.code;
    const std::string& format = found->second;
    for (std::sregex_iterator it(format.begin(), format.end(), placeholder), end; it != end; ++it) {
      EXPECT_TRUE(shown.arguments.count((*it)[1].str()))
          << shown.code << " has {" << (*it)[1].str() << "} that " << problem.case_name()
          << " does not fill";
    }
  }
}

TEST_F(Problems, ByteCountsByPowersOfAThousand) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},       {1, "1 byte"},         {999, "999 bytes"},        {1000, "1 KB"},
      {1500, "1.5 KB"},     {999'999, "1,000 KB"},     {12'345'678, "12 MB"},
      {5'000'000'000'000, "5,000 GB"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(formatBytes(count), text) << count;
  setCurrentTexts(Texts::forLanguage("de"));
  EXPECT_EQ(formatBytes(1500), "1,5 kB");
  setCurrentTexts(Texts::forLanguage("en"));
}

}  // namespace
}  // namespace tessaly::app
