/*
 * Tests the check that a server folder is the one a site serves: a small file with a random token
 * is written there, fetched over HTTP and removed, and the answer becomes a report. The first
 * tests call the separate steps directly, with no files or network. The fixture then runs the
 * whole call over in-memory files and an in-memory platform. Its HTTP handler can look into the
 * same file store the call writes to, so the order of writing, asking and removing shows in the
 * results. The file log, the request list and the noted problems tell which side effects took
 * place.
 */
#include "domains/witness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "domains/memory_files.h"
#include "support/memory_platform.h"
#include "support/wait.h"

namespace tessaly::domains::witness {
namespace {

using namespace std::chrono_literals;
using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpReply;
using platform::HttpRequest;
using platform::HttpResponse;
using tessaly::testing::MemoryPlatform;
using tessaly::testing::run_call;
using testing::MemoryFiles;

// Used with regex_match, which must cover the whole string, so 31 or 33 digits or an upper-case
// letter fail.
const std::regex TOKEN("[0-9a-f]{32}");

TEST(Witness, TokensAre32LowercaseHexDigitsDrawnAnew) {
  auto a = token();
  auto b = token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, TOKEN)) << *a;
  // Two honest draws of 32 hex digits practically never coincide, so equality here means a fixed
  // or reused token.
  EXPECT_NE(*a, *b);
}

TEST(Witness, AWitnessHasItsNameItsTokenAndTheNormalisedAddress) {
  auto witness = file_name("/home/u/www/", "Example.ORG:443/");
  ASSERT_TRUE(witness);
  EXPECT_EQ(witness->folder, "/home/u/www/");
  EXPECT_EQ(witness->url, "https://example.org");
  EXPECT_TRUE(std::regex_match(witness->file_name, std::regex("tessaly-[0-9a-f]{32}\\.txt")))
      << witness->file_name;
  EXPECT_TRUE(std::regex_match(witness->token, TOKEN));
  // The name and the token are drawn apart, so the address being asked for does not give the token
  // away.
  EXPECT_EQ(witness->file_name.find(witness->token), std::string::npos);
  EXPECT_EQ(content(*witness), witness->token + "\n");
  // 32 digits and the newline.
  EXPECT_EQ(content(*witness).size(), 33u);
  // The folder already ends in a slash and no second one is added; the next test gives "/w" and
  // gets the slash put in.
  EXPECT_EQ(file_path(*witness), "/home/u/www/" + witness->file_name);

  // An address with a page in it is refused, and the problem carries the text as it was typed.
  EXPECT_EQ(file_name("/w", "https://example.org/page").error(),
            Problem::UrlInvalid{"https://example.org/page"});
}

TEST(Witness, TheRequestAsksForTheFileWithTheLimits) {
  const Witness witness{"/w", "http://example.org:8080", "tessaly-0.txt", "t"};
  EXPECT_EQ(file_path(witness), "/w/tessaly-0.txt");
  // Port 8080 is not the default for http, so it stays in the address.
  EXPECT_EQ(request(witness),
            (HttpRequest{"http://example.org:8080/tessaly-0.txt", 10'000, 4'096, 5}));
}

TEST(Witness, TheHostOfAnAddress) {
  EXPECT_EQ(host_of("https://example.org"), "example.org");
  EXPECT_EQ(host_of("http://example.org:8080"), "example.org");
  EXPECT_EQ(host_of("example.org:1"), "example.org");
  // A scheme with nothing behind it gives an empty host, not a failure.
  EXPECT_EQ(host_of("https://"), "");
}

TEST(Witness, TheAnswerIsReadIntoAReport) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const Witness https{"/w", "https://example.org", "tessaly-x.txt", token};
  const Witness http{"/w", "http://example.org", "tessaly-x.txt", token};
  const Witness port{"/w", "http://example.org:8080", "tessaly-x.txt", token};
  const std::string at = "https://example.org/tessaly-x.txt";
  using R = WitnessReport;
  const struct {
    const char* name;
    // Refers to one of the three witnesses above, which outlive the table.
    const Witness& witness;
    platform::HttpResult result;
    // For failures, the port in Unreachable comes from the witness's address: 443 for https, 80
    // for http, or the written 8080. The message is kept there, but dropped for an unknown host, a
    // time-out and a refused certificate.
    WitnessReport report;
  } cases[] = {
      {"token", https, HttpResponse{200, at, token}, {R::Confirmed{}}},
      {"token and CRLF", https, HttpResponse{200, at, token + "\r\n"}, {R::Confirmed{}}},
      {"token among blanks",
       https,
       HttpResponse{204, at, " \t\f" + token + "\n"},
       {R::Confirmed{}}},
      {"home page", https, HttpResponse{200, at, "<html>"}, {R::OtherContent{200}}},
      {"token and more", https, HttpResponse{200, at, token + "x"}, {R::OtherContent{200}}},
      {"not found", https, HttpResponse{404, at, ""}, {R::OtherContent{404}}},
      {"server error", https, HttpResponse{500, at, token}, {R::OtherContent{500}}},
      {"unauthorised", https, HttpResponse{401, at, ""}, {R::Protected{401}}},
      {"forbidden", https, HttpResponse{403, at, token}, {R::Protected{403}}},
      {"redirected elsewhere",
       https,
       HttpResponse{200, "https://shop.example.org/tessaly-x.txt", token},
       {R::ConfirmedAt{"https://shop.example.org"}}},
      {"redirected to http",
       https,
       HttpResponse{200, "http://example.org/x", token},
       {R::ConfirmedAt{"http://example.org"}}},
      {"default port written",
       http,
       HttpResponse{200, "http://example.org:80/x", token},
       {R::Confirmed{}}},
      {"final address unreadable",
       https,
       HttpResponse{200, "about:blank", token},
       {R::Confirmed{}}},
      {"too many redirections",
       https,
       HttpFailed{HttpFailure::TooManyRedirects, "too many"},
       {R::Unreachable{Problem::Unreachable{"example.org", 443, "too many"}}}},
      {"too many redirections, port",
       port,
       HttpFailed{HttpFailure::TooManyRedirects, "too many"},
       {R::Unreachable{Problem::Unreachable{"example.org", 8080, "too many"}}}},
      {"refused",
       http,
       HttpFailed{HttpFailure::Unreachable, "refused"},
       {R::Unreachable{Problem::Unreachable{"example.org", 80, "refused"}}}},
      {"dropped by the app",
       https,
       HttpFailed{HttpFailure::Other, platform::NO_ANSWER},
       {R::Unreachable{Problem::Unreachable{"example.org", 443, platform::NO_ANSWER}}}},
      {"unknown host",
       https,
       HttpFailed{HttpFailure::HostNotFound, "no such host"},
       {R::Unreachable{Problem::HostNotFound{"example.org"}}}},
      {"time-out",
       https,
       HttpFailed{HttpFailure::TimedOut, "10 s"},
       {R::Unreachable{Problem::TimedOut{}}}},
      {"certificate",
       https,
       HttpFailed{HttpFailure::CertificateRefused, "expired"},
       {R::CertificateRefused{}}},
  };
  // EXPECT lets the loop go on after a failure, so the row's name is needed to tell which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(report(c.witness, c.result), c.report) << c.name;
}

// --- The test over the server's files and the app's HTTP ------------------

class WitnessTest : public ::testing::Test {
 protected:
  WitnessTest() {
    files_ = std::make_shared<MemoryFiles>();
    platform_ = std::make_shared<MemoryPlatform>();
  }

  // The site serves the folder /home/u/www: it answers with the file's bytes.
  void serve_folder() {
    // The handler holds its own shared pointer to the files, so it does not depend on the
    // fixture's member.
    platform_->set_http(
        [files = files_](const HttpRequest& request, std::shared_ptr<HttpReply> reply) {
          const std::string name = request.url.substr(request.url.rfind('/') + 1);
          // Looked up when the request arrives, so the answer is 200 only if the witness was
          // written before asking.
          const auto file = files->file("/home/u/www/" + name);
          reply->give(file ? platform::HttpResult{HttpResponse{200, request.url, file->content}}
                           : platform::HttpResult{HttpResponse{404, request.url, "not found"}});
        });
  }

  // Runs the whole check on the fixed folder and hands back its result. By default there is no
  // cancelling and the connection may write.
  Result<WitnessReport> run(std::string url, signals::Node cancel = nullptr,
                            bool read_only = false) {
    TestServices services{files_, platform_, read_only,
                          [this](const Problem& p) { noted_.push_back(p); }};
    auto outcome =
        run_call<WitnessReport>(rt_, [&]() { return test(services, "/home/u/www", url, cancel); });
    // Two layers: the outcome tells whether the call came to an end, the Result inside it what the
    // call answered. ASSERT cannot be used here, as it returns nothing from a function that must
    // return a value.
    EXPECT_TRUE(outcome.has_value());
    return std::move(*outcome);
  }

  api::Runtime rt_;
  std::shared_ptr<MemoryFiles> files_;
  std::shared_ptr<MemoryPlatform> platform_;
  // Problems the call tells on the side, without changing its result.
  std::vector<Problem> noted_;
};

TEST_F(WitnessTest, AFolderThatServesTheSiteIsConfirmedAndTheWitnessRemoved) {
  serve_folder();
  auto report = run("example.org");
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, WitnessReport{WitnessReport::Confirmed{}});

  const auto requests = platform_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The file name is random, so the test learns it from the request.
  const std::string name = requests[0].url.substr(requests[0].url.rfind('/') + 1);
  EXPECT_EQ(requests[0], (HttpRequest{"https://example.org/" + name, 10'000, 4'096, 5}));
  const Bytes path = "/home/u/www/" + name;
  // The log keeps the order: one write, then one removal of the same path.
  EXPECT_EQ(files_->log(), (std::vector<std::string>{"write " + path, "remove " + path}));
  EXPECT_TRUE(files_->files().empty());
  EXPECT_TRUE(noted_.empty());
}

TEST_F(WitnessTest, TheFileHoldsTheTokenWithPermissions0644) {
  std::optional<MemoryFiles::File> seen;
  platform_->set_http([&](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
    // Copied during the request, because the witness is gone once run() returns. It is the sole
    // file in the store, so begin() finds it.
    seen = files_->files().begin()->second;
    reply->give(HttpResponse{404, "", ""});
  });
  EXPECT_EQ(*run("https://example.org"), WitnessReport{WitnessReport::OtherContent{404}});
  ASSERT_TRUE(seen);
  // Read permission for others lets a web server running as another user serve the file.
  EXPECT_EQ(seen->permissions, 0644u);
  EXPECT_TRUE(std::regex_match(seen->content, std::regex("[0-9a-f]{32}\n")));
}

TEST_F(WitnessTest, AFolderThatRefusesTheFileIsNotWrittenAndNothingIsAsked) {
  serve_folder();
  files_->refuse_writes(Problem::Denied{"/home/u/www"});
  auto report = run("https://example.org");
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, WitnessReport{WitnessReport::NotWritten{Problem::Denied{"/home/u/www"}}});
  EXPECT_TRUE(platform_->requests().empty());
  // The one entry is the attempted write.
  EXPECT_EQ(files_->log().size(), 1u) << "no removal";
}

TEST_F(WitnessTest, CancelledWhileTheSiteIsAskedTheWitnessIsStillRemoved) {
  // Keeping the reply unanswered makes the call wait until it is cancelled.
  std::shared_ptr<HttpReply> held;  // the app is still asking
  std::mutex mutex;
  platform_->set_http([&](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
    std::lock_guard lock(mutex);
    held = std::move(reply);
  });
  auto cancel = signals::CancelNode::make();
  std::thread user([cancel] {
    // Gives the call time to reach the request. Cancelled earlier, it would leave no held reply,
    // and the check at the end would fail.
    std::this_thread::sleep_for(50ms);
    cancel->cancel();
  });
  // The call gets a child node, so this also shows that cancelling the parent reaches it.
  auto report = run("https://example.org", signals::CancelNode::make(cancel));
  // Joined before any ASSERT can leave the test: destroying a thread that is still joinable ends
  // the program.
  user.join();
  ASSERT_TRUE(report);
  // Cancelling at this stage gives a report, not an error.
  EXPECT_EQ(*report, WitnessReport{WitnessReport::Unreachable{Problem::Cancelled{}}});
  // The removal must go ahead although the call's own node is already cancelled.
  EXPECT_TRUE(files_->files().empty());
  std::lock_guard lock(mutex);
  ASSERT_TRUE(held);
  held->give(HttpResponse{200, "", ""});  // too late: dropped
}

TEST_F(WitnessTest, AWitnessThatCannotBeRemovedIsNotedAndTheReportStands) {
  platform_->set_http([&](const HttpRequest& request, std::shared_ptr<HttpReply> reply) {
    const Bytes path = "/home/u/www/" + request.url.substr(request.url.rfind('/') + 1);
    // Refused from within the handler, when the write is already done, so it is the removal that
    // fails.
    files_->refuse(path, Problem::Denied{path});
    reply->give(HttpResponse{403, request.url, ""});
  });
  EXPECT_EQ(*run("https://example.org"), WitnessReport{WitnessReport::Protected{403}});
  ASSERT_EQ(noted_.size(), 1u);
  // The store's Denied reaches the note as Refused, with the path and a message of its own.
  const auto* refused = noted_[0].as<Problem::Refused>();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->path.starts_with("/home/u/www/tessaly-"));
  EXPECT_EQ(refused->message, "the witness could not be removed");
}

TEST_F(WitnessTest, AWitnessRemovedBySomeoneElseIsNotNoted) {
  platform_->set_http([&](const HttpRequest& request, std::shared_ptr<HttpReply> reply) {
    const Bytes path = "/home/u/www/" + request.url.substr(request.url.rfind('/') + 1);
    // The removal then finds nothing, which counts as done.
    files_->erase(path);
    reply->give(HttpResponse{200, request.url, "home"});
  });
  EXPECT_EQ(*run("https://example.org"), WitnessReport{WitnessReport::OtherContent{200}});
  EXPECT_TRUE(noted_.empty());
}

TEST_F(WitnessTest, AReadOnlyConnectionIsRefusedAndNothingIsWrittenOrAsked) {
  serve_folder();
  auto report = run("https://example.org", nullptr, /*read_only=*/true);
  // An error of the call itself, unlike a folder that refuses the file, which gives a NotWritten
  // report.
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Problem::ReadOnly{});
  EXPECT_TRUE(files_->log().empty());
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(WitnessTest, AnInvalidAddressWritesNothing) {
  // The scheme is checked before the folder is touched.
  auto report = run("ftp://example.org");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Problem::UrlInvalid{"ftp://example.org"});
  EXPECT_TRUE(files_->log().empty());
}

}  // namespace
}  // namespace tessaly::domains::witness
