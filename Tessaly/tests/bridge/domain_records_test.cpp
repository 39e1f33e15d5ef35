// Domains and the witness test's results as a window reads them, made from
// core records written by hand.
#include "models/bridge/domain_records.h"

#include <gtest/gtest.h>

#include "models/bridge/live_domains.h"

namespace tessaly::app {
namespace {

// The context a problem is worded with. Expected problems are built with the same one, so the
// comparisons do not depend on the wording.
ProblemContext context() { return {"Web", "web.example", 22, "me", false, nullptr}; }

// The name is what follows the first "://", so the address with a second scheme in its query keeps
// that one. Text without "://", such as "example.net" or the damaged "ht!tp:/bad", is shown whole.
// A damaged domain also carries what was read inside its state, which is empty when nothing was.
TEST(DomainSummaries, ANameIsWhatFollowsTheSchemeAndADamagedDomainKeepsWhatWasRead) {
  // Summaries read only the window's own table of tests, empty here.
  const LiveDomains domains(nullptr, context());
  const struct {
    const char* what;
    Domain core;
    DomainSummary shown;
  } cases[] = {
      {"with a scheme and a path",
       {"/srv/www", "https://example.org/blog", "/srv/www", DomainState::Ok},
       {"/srv/www", "https://example.org/blog", "example.org/blog", {DomainSummary::Ok{}}, {}}},
      {"without a scheme",
       {"/srv/old", "example.net", "/srv/old", DomainState::Moved},
       {"/srv/old", "example.net", "example.net", {DomainSummary::Moved{}}, {}}},
      {"the first scheme only",
       {"/srv/x", "http://a.example/?to=https://b.example", "/x", DomainState::Ok},
       {"/srv/x", "http://a.example/?to=https://b.example", "a.example/?to=https://b.example",
        {DomainSummary::Ok{}}, {}}},
      {"damaged, nothing read",
       {"/srv/broken", "", "", DomainState::Damaged},
       {"/srv/broken", "", "", {DomainSummary::Damaged{""}}, {}}},
      {"damaged, something read",
       {"/srv/half", "ht!tp:/bad", "", DomainState::Damaged},
       {"/srv/half", "ht!tp:/bad", "ht!tp:/bad", {DomainSummary::Damaged{"ht!tp:/bad"}}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DomainSummary::fromCore(c.core, domains), c.shown) << c.what;
  }
}

TEST(DomainTests, EachWitnessReportReadsAsTheWindowsResult) {
  using W = WitnessReport;
  using R = DomainTestResult;
  // One problem of the connection and one of a path, so that both results which wrap a problem are
  // checked with its translation.
  const Problem lost = Problem::Lost{"cut"};
  const Problem denied = Problem::Denied{"/srv/www/tessaly-1.txt"};
  const struct {
    W core;
    R shown;
  } cases[] = {
      {{W::Confirmed{}}, {R::Confirmed{}}},
      {{W::ConfirmedAt{"https://www.example.org"}}, {R::ConfirmedAt{"https://www.example.org"}}},
      {{W::OtherContent{404}}, {R::OtherContent{404}}},
      {{W::Protected{401}}, {R::Protected{401}}},
      {{W::Protected{403}}, {R::Protected{403}}},
      {{W::CertificateRefused{}}, {R::CertificateRefused{}}},
      {{W::Unreachable{lost}}, {R::Unreachable{ServerProblem::fromCore(lost, context())}}},
      {{W::NotWritten{denied}}, {R::NotWritten{ServerProblem::fromCore(denied, context())}}},
  };
  for (const auto& c : cases) {
    // The reports have no label, so a failure prints the index of the variant's alternative.
    EXPECT_EQ(R::fromCore(c.core, context()), c.shown) << c.core.value.index();
  }
}

TEST(WebAddresses, BothFormsComeOver) {
  // The two forms differ only in the encoded é, so a swap of the fields would show.
  EXPECT_EQ(WebAddress::fromCore({"https://example.org/caf%C3%A9/", "https://example.org/café/"}),
            (WebAddress{"https://example.org/caf%C3%A9/", "https://example.org/café/"}));
}

}  // namespace
}  // namespace tessaly::app
