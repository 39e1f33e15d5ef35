// The web domain sheet's model with no display: when the address is tested
// (at opening, on leaving the field, again on "domain.check", never while a
// test runs or for an address that does not normalise), what a stopped
// test leaves shown, the redirection adopted, the associate button's title,
// the address without its scheme, and how each outcome reads.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/domain_sheet.h"

namespace tessaly::app {
namespace {

using R = DomainTestResult;

// A sheet over the core's own rule for addresses, whose tests wait until
// the test answers them.
struct Sheet {
  std::shared_ptr<DomainSheetModel> model;
  std::vector<std::string> tested;
  // Grows in step with tested: answers[i] ends the test of tested[i]. Nothing calls it until
  // answer() does, so a test keeps running as long as the case wants, even past a stop or a
  // cancel.
  std::vector<std::function<void(DomainTestResult)>> answers;
  std::vector<std::string> associated;
  int cancels = 0;

  // The callbacks hold this, so a Sheet must stay where it was built and not be copied or moved.
  explicit Sheet(std::string address) {
    model = std::make_shared<DomainSheetModel>("site", std::move(address));
    model->normalize = [](const std::string& text) -> tl::expected<std::string, ServerProblem> {
      Result<std::string> normalized = normalize_url(text);
      if (!normalized) return tl::unexpected(ServerProblem::fromCore(normalized.error(), {}));
      return *normalized;
    };
    model->test = [this](std::string address, std::function<void(DomainTestResult)> done) {
      tested.push_back(std::move(address));
      answers.push_back(std::move(done));
    };
    model->associate = [this](std::string address) { associated.push_back(std::move(address)); };
    model->cancel = [this] { ++cancels; };
  }
  // index counts the tests in the order they were started, from 0; at() throws if that test never
  // began.
  void answer(std::size_t index, DomainTestResult result) { answers.at(index)(std::move(result)); }
};

class DomainSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
};

TEST_F(DomainSheet, AnAddressItOpensWithIsTestedAtOnceAndNotAgainForTheSameAddress) {
  Sheet sheet("Example.org/");
  // Opening starts the test here; without shown() nothing is tested, as the association without a
  // test further down relies on.
  sheet.model->shown();
  ASSERT_EQ(sheet.tested, std::vector<std::string>{"https://example.org"});
  EXPECT_TRUE(sheet.model->testing());
  EXPECT_EQ(sheet.model->testedAddress(), "https://example.org");
  EXPECT_FALSE(sheet.model->canCheck()) << "one test at a time";
  sheet.model->testIfNeeded();
  EXPECT_EQ(sheet.tested.size(), 1u) << "none while one runs";

  // The answer both ends the test and becomes the result; the address is now the tested one, so
  // testIfNeeded() has no work.
  sheet.answer(0, {R::Confirmed{}});
  EXPECT_FALSE(sheet.model->testing());
  EXPECT_EQ(sheet.model->result(), DomainTestResult{R::Confirmed{}});
  // Leaving the field with the address tested: no new test.
  sheet.model->testIfNeeded();
  EXPECT_EQ(sheet.tested.size(), 1u);
  // The check button always tests again.
  sheet.model->check();
  EXPECT_EQ(sheet.tested.size(), 2u);
  EXPECT_FALSE(sheet.model->result()) << "the outcome goes while the new test runs";
}

TEST_F(DomainSheet, AnEmptyFieldOrAnAddressThatDoesNotNormaliseTestsNothing) {
  Sheet empty("");
  empty.model->shown();
  empty.model->testIfNeeded();
  EXPECT_TRUE(empty.tested.empty());
  EXPECT_FALSE(empty.model->addressProblem()) << "an empty field shows no problem";

  // The first has a scheme that is not accepted, the second no host.
  for (const char* bad : {"ftp://x", "http://"}) {
    Sheet sheet(bad);
    sheet.model->shown();
    sheet.model->testIfNeeded();
    sheet.model->check();
    EXPECT_TRUE(sheet.tested.empty()) << bad;
    const std::optional<std::string> problem = sheet.model->addressProblem();
    ASSERT_TRUE(problem) << bad;
    EXPECT_FALSE(problem->empty());
    // Text starting with "problem." would be a bare message key for which no wording was found.
    EXPECT_FALSE(problem->starts_with("problem.")) << "the core's reason, worded: " << *problem;
    EXPECT_FALSE(sheet.model->canCheck());
    EXPECT_FALSE(sheet.model->normalizes());
    // The click is sent although the address is bad: the model itself has to refuse it, not just a
    // disabled button.
    sheet.model->associateClicked();
    EXPECT_TRUE(sheet.associated.empty()) << bad;
  }
}

TEST_F(DomainSheet, StoppingATestShowsThePreviousOutcomeAndDropsItsOwn) {
  Sheet sheet("https://example.org");
  sheet.model->shown();
  sheet.answer(0, {R::OtherContent{404}});
  // An edited address keeps the old outcome until its own test ends.
  sheet.model->setAddress("example.net");
  EXPECT_EQ(sheet.model->result(), DomainTestResult{R::OtherContent{404}});
  EXPECT_EQ(sheet.model->addressWithoutScheme(), "example.net");
  sheet.model->testIfNeeded();
  ASSERT_EQ(sheet.tested.size(), 2u);
  EXPECT_EQ(sheet.tested[1], "https://example.net");
  sheet.model->stop();
  EXPECT_FALSE(sheet.model->testing());
  EXPECT_EQ(sheet.model->result(), DomainTestResult{R::OtherContent{404}}) << "the previous outcome again";
  // The stopped test's callback is still held by the sheet and is called late. The result must
  // stay the OtherContent of the first test.
  sheet.answer(1, {R::Confirmed{}});
  EXPECT_EQ(sheet.model->result(), DomainTestResult{R::OtherContent{404}}) << "a stopped test's outcome is dropped";
  // A new test may start at once.
  sheet.model->check();
  EXPECT_EQ(sheet.tested.size(), 3u);
}

TEST_F(DomainSheet, TheRedirectionIsAdoptedAsConfirmedWithoutANewTest) {
  Sheet sheet("http://example.org");
  sheet.model->shown();
  // ConfirmedAt means the site was found, but at another address than the typed one, so the button
  // still offers to associate anyway.
  sheet.answer(0, {R::ConfirmedAt{"https://www.example.org"}});
  EXPECT_EQ(sheet.model->associateTitle(), texts::domainTestAssociateAnyway());
  // Address, tested address and result change together here, so the sheet has nothing left to test
  // and the count stays at 1.
  sheet.model->useRedirection();
  EXPECT_EQ(sheet.model->address(), "https://www.example.org");
  EXPECT_EQ(sheet.model->testedAddress(), "https://www.example.org");
  EXPECT_EQ(sheet.model->result(), DomainTestResult{R::Confirmed{}});
  EXPECT_EQ(sheet.model->associateTitle(), texts::domainAssociateAssociate());
  EXPECT_EQ(sheet.tested.size(), 1u);
  sheet.model->associateClicked();
  EXPECT_EQ(sheet.associated, std::vector<std::string>{"https://www.example.org"});
}

TEST_F(DomainSheet, AssociatingWorksWithoutATestAndCancellingDropsTheTest) {
  Sheet untested("Example.org");
  // shown() was not called, so there is no outcome; the address is still normalised before it is
  // handed on.
  untested.model->associateClicked();
  EXPECT_EQ(untested.associated, std::vector<std::string>{"https://example.org"});
  EXPECT_EQ(untested.model->associateTitle(), texts::domainAssociateAssociate());

  Sheet sheet("example.org");
  sheet.model->shown();
  EXPECT_EQ(sheet.model->associateTitle(), texts::domainAssociateAssociate()) << "while testing";
  sheet.model->cancelSheet();
  EXPECT_EQ(sheet.cancels, 1);
  // The answer comes after the sheet was cancelled and must leave no result.
  sheet.answer(0, {R::Confirmed{}});
  EXPECT_FALSE(sheet.model->result());
}

TEST(DomainSheetLook, TheAddressWithoutItsScheme) {
  DomainSheetModel model("site", "");
  // This rule accepts only text that starts with "ok:", so each row decides by itself whether the
  // normalised or the typed address is shown.
  model.normalize = [](const std::string& text) -> tl::expected<std::string, ServerProblem> {
    if (text.starts_with("ok:")) return "https://" + text.substr(3);
    return tl::unexpected(ServerProblem{"problem.urlInvalid"});
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ok:example.org", "example.org"},   // the normalised address
      {"ftp://a://b", "b"},                // typed, up to its last "://"
      {"no scheme at all", "no scheme at all"},
  };
  for (const auto& [typed, host] : cases) {
    model.setAddress(typed);
    EXPECT_EQ(model.addressWithoutScheme(), host) << typed;
  }
}

struct OutcomeCase {
  const char* name;
  DomainTestResult result;
  // Worded once the test's texts are set.
  std::function<DomainOutcomeLook()> look;
  friend void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
};

TEST_P(Outcomes, EachOutcomeReadsAsTheSheetShowsIt) {
  const OutcomeCase& c = GetParam();
  // The two addresses differ, so the expected text shows whether a wording names the tested
  // address or the typed one.
  EXPECT_EQ(outcomeLook(c.result, "https://tested.org", "typed.org"), c.look());
  Sheet sheet("tested.org");
  sheet.model->shown();
  sheet.answer(0, c.result);
  // Confirmed alone counts. ConfirmedAt is another alternative, so a redirected site still gets
  // the "anyway" title.
  const bool confirmed = std::holds_alternative<R::Confirmed>(c.result.value);
  EXPECT_EQ(sheet.model->associateTitle(),
            confirmed ? texts::domainAssociateAssociate() : texts::domainTestAssociateAnyway());
}

// Used for both the result and the expected line, so the two carry the same problem.
ServerProblem notWritten() { return ServerProblem{"problem.permissionDenied"}; }

// Both flags are the reverse of the Confirmed row's. Only the redirected row passes use, the text
// that offers the new address.
DomainOutcomeLook warned(std::string line, std::optional<std::string> use = std::nullopt) {
  return {false, std::move(line), std::move(use), true};
}

INSTANTIATE_TEST_SUITE_P(
    DomainSheet, Outcomes,
    ::testing::Values(
        OutcomeCase{"Confirmed", {R::Confirmed{}},
                    [] { return DomainOutcomeLook{true, texts::domainTestShown("https://tested.org"), {}, false}; }},
        OutcomeCase{"Redirected", {R::ConfirmedAt{"https://www.tested.org"}},
                    [] {
                      return warned(texts::domainTestRedirected("https://tested.org", "https://www.tested.org"),
                                    texts::domainTestRedirectedUse("https://www.tested.org"));
                    }},
        OutcomeCase{"OtherContent", {R::OtherContent{404}}, [] { return warned(texts::domainTestNotShown("typed.org")); }},
        OutcomeCase{"Protected", {R::Protected{401}}, [] { return warned(texts::domainTestProtected("typed.org")); }},
        OutcomeCase{"Unreachable", {R::Unreachable{ServerProblem{"problem.timedOut"}}},
                    [] { return warned(texts::domainTestNoAnswer("typed.org")); }},
        OutcomeCase{"NotWritten", {R::NotWritten{notWritten()}},
                    [] { return warned(texts::domainTestNotWritten() + " " + notWritten().text()); }},
        OutcomeCase{"CertificateRefused", {R::CertificateRefused{}},
                    [] { return warned(texts::serverDomainCertificate("typed.org")); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessaly::app
