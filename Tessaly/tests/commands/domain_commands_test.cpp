// The domain commands and the size command with no display: what a size is
// computed for, the question before untying, tying and untying with the
// alert of a failure, and their undo and redo (each step sent only once the
// previous one ended, a failed one leaving nothing further); the size
// states of the inspector, a second computation dropping the first.
#include <gtest/gtest.h>

#include <deque>

#include "models/bridge/texts.h"
#include "models/commands/domain_commands.h"
#include "models/commands/undo_stack.h"
#include "models/folders/server_format.h"
#include "models/inspector/folder_size_run.h"

namespace tessaly::app {
namespace {

// The one folder that the fixture's commands act on; associate and dissociate both check that they
// receive exactly this path.
const Bytes SITE = "/home/ann/site";

// A server's domains that answer when the test says, in order.
class HeldDomains : public DomainsManaging {
 public:
  // What was sent: "tie <url>" or "untie".
  std::vector<std::string> sent;
  // One callback for each request still unanswered, oldest first. A request is recorded in sent at
  // once, but its outcome stays here until answer() delivers it, which lets a test look at the
  // state in between.
  std::deque<std::function<void(std::optional<Failure>)>> waiting;

  // Ends the oldest waiting request: with no argument it succeeds, with a Failure it fails.
  void answer(std::optional<Failure> problem = std::nullopt) {
    // Calling front() on an empty deque is undefined. The assertion returns from this helper
    // alone, so the calling test carries on after the failure is recorded.
    ASSERT_FALSE(waiting.empty());
    // Taken out of the queue before it runs, because the callback may send the next step and so
    // push onto the same deque, as happens when a redo has been waiting for an undo to end.
    auto next = std::move(waiting.front());
    waiting.pop_front();
    next(std::move(problem));
  }

  std::vector<DomainSummary> domains() const override { return {}; }
  std::optional<DomainTestResult> lastTest(BytesView) const override { return std::nullopt; }
  DomainSummary summaryOf(const Domain&) const override { return {}; }
  void test(Bytes, std::string, std::function<void(DomainTestResult)>) override {}
  void associate(Bytes folder, std::string url, std::function<void(Expected<DomainSummary>)> done) override {
    EXPECT_EQ(folder, SITE);
    sent.push_back("tie " + url);
    // Folder, url and done are captured by copy, since the callback runs long after associate has
    // returned.
    waiting.push_back([done, folder, url](std::optional<Failure> problem) {
      if (problem) return done(tl::unexpected(*problem));
      done(DomainSummary{folder, url, siteName(url)});
    });
  }
  void dissociate(Bytes folder, std::function<void(Expected<void>)> done) override {
    EXPECT_EQ(folder, SITE);
    sent.push_back("untie");
    waiting.push_back([done](std::optional<Failure> problem) {
      if (problem) return done(tl::unexpected(*problem));
      // An empty Expected<void> holds its value, which means success.
      done({});
    });
  }
};

class DomainCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    DomainWindow hooks;
    // The domains are looked up at each call, so a test that sets gone after SetUp still makes the
    // next command find null.
    hooks.domains = [this]() -> std::shared_ptr<DomainsManaging> { return gone ? nullptr : domains; };
    hooks.showProblem = [this](const std::string& title, const ServerProblem& problem) {
      // Only the code is kept, so the tests compare which problem was told and not how it is
      // worded.
      alerts.emplace_back(title, problem.code);
    };
    hooks.registerUndo = [this](UndoStep step) { undo.registerUndo(std::move(step)); };
    window = std::make_shared<const DomainWindow>(std::move(hooks));
  }

  std::shared_ptr<HeldDomains> domains = std::make_shared<HeldDomains>();
  std::shared_ptr<const DomainWindow> window;
  UndoStack undo;
  std::vector<std::pair<std::string, std::string>> alerts;
  bool gone = false;
};

TEST_F(DomainCommands, UntyingIsUndoneAndRedoneEachStepAfterThePreviousEnded) {
  // The address is passed although untying does not send it: the undo needs it to tie the folder
  // again.
  dissociateDomain(window, SITE, "https://example.org");
  EXPECT_EQ(domains->sent, std::vector<std::string>{"untie"});
  EXPECT_FALSE(undo.undoName()) << "no step before the untying is done";
  domains->answer();
  EXPECT_EQ(undo.undoName(), texts::domainDissociateDissociate());

  undo.undo();
  EXPECT_EQ(domains->sent.back(), "tie https://example.org") << "tied again to the same address";
  // The redo is offered as soon as the undo is sent, before its answer; that is what makes the
  // redo below possible while the undo is still running.
  EXPECT_EQ(undo.redoName(), texts::domainDissociateDissociate());
  // Redo while the undo still runs: nothing is sent until it ended.
  undo.redo();
  EXPECT_EQ(domains->sent.size(), 2u);
  // Ending the tie releases the held redo, so a third request, the untie, goes out from inside
  // this call.
  domains->answer();
  EXPECT_EQ(domains->sent.back(), "untie");
  domains->answer();
  EXPECT_EQ(undo.undoName(), texts::domainDissociateDissociate());
  undo.undo();
  EXPECT_EQ(domains->sent.back(), "tie https://example.org");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(DomainCommands, TyingAFolderThatWasNoDomainIsUndoneByUntyingIt) {
  // The last argument is the address the folder had before. With nullopt there is none to restore,
  // so the undo unties the folder.
  associateFromSheet(window, SITE, "https://new.example.org", std::nullopt);
  EXPECT_EQ(domains->sent, std::vector<std::string>{"tie https://new.example.org"});
  domains->answer();
  EXPECT_EQ(undo.undoName(), texts::domainAssociateAssociate());
  undo.undo();
  EXPECT_EQ(domains->sent.back(), "untie");
  domains->answer();
  undo.redo();
  EXPECT_EQ(domains->sent.back(), "tie https://new.example.org") << "redone with the new address";
  domains->answer();
  EXPECT_EQ(undo.undoName(), texts::domainAssociateAssociate());
}

TEST_F(DomainCommands, ChangingAnAddressIsUndoneBySettingThePreviousOneBack) {
  // With a previous address the undo is another tie, to the old address, and no untie is sent.
  associateFromSheet(window, SITE, "https://new.example.org", "https://old.example.org");
  domains->answer();
  undo.undo();
  EXPECT_EQ(domains->sent.back(), "tie https://old.example.org");
  domains->answer();
  undo.redo();
  EXPECT_EQ(domains->sent.back(), "tie https://new.example.org");
}

TEST_F(DomainCommands, AFailureIsToldAndLeavesNoStep) {
  associateFromSheet(window, SITE, "https://example.org", std::nullopt);
  domains->answer(Failure{ServerProblem{"problem.permissionDenied"}});
  EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                        {texts::domainAssociateFailedTitle(), "problem.permissionDenied"}}));
  EXPECT_FALSE(undo.undoName());

  // An undo that fails leaves nothing to redo.
  dissociateDomain(window, SITE, "https://example.org");
  domains->answer();
  undo.undo();
  domains->answer(Failure{ServerProblem{"problem.permissionDenied"}});
  // The title is the one for tying, although the command undone was an untying: the step that
  // failed is the tie sent by the undo.
  EXPECT_EQ(alerts.back().first, texts::domainAssociateFailedTitle());
  const std::size_t sent = domains->sent.size();
  undo.redo();
  EXPECT_EQ(domains->sent.size(), sent) << "the failed undo's redo sends nothing";

  // Untying that fails, and a cancellation that says nothing.
  dissociateDomain(window, SITE, "https://example.org");
  domains->answer(Failure{ServerProblem{"problem.missing"}});
  EXPECT_EQ(alerts.back().first, texts::domainDissociateFailedTitle());
  dissociateDomain(window, SITE, "https://example.org");
  domains->answer(Failure{TaskCancelled{}});
  // Three alerts: the tie that failed, the undo's tie that failed and the untie that failed. The
  // cancellation adds none.
  EXPECT_EQ(alerts.size(), 3u);
}

TEST_F(DomainCommands, AWindowGoneSendsNothing) {
  gone = true;
  associateFromSheet(window, SITE, "https://example.org", std::nullopt);
  dissociateDomain(window, SITE, "https://example.org");
  EXPECT_TRUE(domains->sent.empty());
  EXPECT_FALSE(undo.undoName());
}

TEST(DomainQuestion, CancelComesFirstAndIsTheDefault) {
  setCurrentTexts(Texts::forLanguage("en"));
  const AlertSpec alert = dissociateAlert("site", "example.org");
  EXPECT_EQ(alert.message, texts::domainDissociateTitle("site", "example.org"));
  EXPECT_EQ(alert.informative, texts::domainDissociateText());
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::domainDissociateDissociate()}));
  // The escape value is an index into the buttons, here Cancel at 0, and DISSOCIATE_CONFIRM is the
  // index of the other one. Reordering the buttons means changing both.
  EXPECT_EQ(alert.escape, 0);
  EXPECT_EQ(DISSOCIATE_CONFIRM, 1);
}

TEST(SizeFolder, OneRowItselfElseTheFolderTheSelectionDesignates) {
  // A single selected row wins over the folder given as second argument; with no row or several,
  // that folder is the answer, even when it is nullopt.
  EXPECT_EQ(sizeFolder({"/w/notes.txt"}, Bytes("/w")), Bytes("/w/notes.txt")) << "one file: its own path";
  EXPECT_EQ(sizeFolder({"/w/a.txt", "/w/b.txt"}, Bytes("/w")), Bytes("/w")) << "two rows: their folder";
  EXPECT_EQ(sizeFolder({}, Bytes("/w")), Bytes("/w")) << "none: the folder shown";
  EXPECT_EQ(sizeFolder({"/w/a.txt", "/x/b.txt"}, std::nullopt), std::nullopt) << "search results";
}

// The sizes asked, answered when the test says.
struct HeldSizes {
  // The three vectors grow together, so one index means the same request in each: the third start
  // is asked[2], answers[2] and stoppings[2].
  std::vector<Bytes> asked;
  std::vector<Answered<FolderSizeSummary>> answers;
  std::vector<std::shared_ptr<Task>> stoppings;
  FolderSizeRun::Compute compute() {
    // The returned function holds a pointer to this object, so the HeldSizes must outlive the
    // calls made through it.
    return [this](Bytes path, std::shared_ptr<Task> stopping, Answered<FolderSizeSummary> done) {
      asked.push_back(std::move(path));
      // Sharing the task keeps it alive here, so a test can still ask whether it was cancelled
      // once the run itself is destroyed.
      stoppings.push_back(std::move(stopping));
      answers.push_back(std::move(done));
    };
  }
};

using State = InspectorModel::SizeState;

TEST(FolderSize, ASecondRequestDropsTheFirstAndReadsComputingAgain) {
  Observable<State> size;
  HeldSizes sizes;
  FolderSizeRun run(size);
  run.start("/w/one", sizes.compute());
  EXPECT_EQ(size.get(), State{State::Computing{}});
  // The first answer of a run that a second replaced never shows.
  int told = 0;
  // Observing begins after the first start, so told counts just what the second start notifies.
  size.observers().observe([&] { ++told; });
  run.start("/w/two", sizes.compute());
  EXPECT_EQ(size.get(), State{State::Computing{}});
  EXPECT_EQ(told, 0) << "computing again tells nobody";
  EXPECT_EQ(sizes.asked, (std::vector<Bytes>{"/w/one", "/w/two"}));
  // The late answer of the replaced request: its 100 must neither show nor end the run, which
  // still waits for the second.
  sizes.answers[0](FolderSizeSummary{100, false, 1, 0});
  EXPECT_EQ(size.get(), State{State::Computing{}});
  EXPECT_TRUE(run.running());
  sizes.answers[1](FolderSizeSummary{4000, false, 3, 1});
  EXPECT_EQ(size.get(), (State{State::Done{FolderSizeSummary{4000, false, 3, 1}}}));
  EXPECT_FALSE(run.running());
}

TEST(FolderSize, AProblemShowsItsTextACancellationAndAStopGoBackToIdle) {
  // The expected text comes from missing.text(), so the language is set before anything is
  // computed.
  setProblemTextsLanguage("en");
  Observable<State> size;
  HeldSizes sizes;
  FolderSizeRun run(size);
  run.start("/w", sizes.compute());
  const ServerProblem missing{"problem.missing"};
  sizes.answers[0](tl::unexpected(Failure{missing}));
  EXPECT_EQ(size.get(), (State{State::Failed{missing.text()}}));

  run.start("/w", sizes.compute());
  sizes.answers[1](tl::unexpected(Failure{TaskCancelled{}}));
  EXPECT_EQ(size.get(), State{});

  run.start("/w", sizes.compute());
  run.stop();
  EXPECT_EQ(size.get(), State{});
  sizes.answers[2](FolderSizeSummary{1, false, 1, 0});
  EXPECT_EQ(size.get(), State{}) << "a stopped computation lands nowhere";

  // The run gone: its answer does nothing.
  auto gone = std::make_unique<FolderSizeRun>(size);
  gone->start("/w", sizes.compute());
  gone.reset();
  sizes.answers[3](FolderSizeSummary{1, false, 1, 0});
  // Destroying the run does not put the state back to idle as stop() does: the last value,
  // Computing, stays.
  EXPECT_EQ(size.get(), State{State::Computing{}});
}

TEST(FolderSize, AStopAStartAfterItAndTheRunGoneStopTheComputationUnderWay) {
  Observable<State> size;
  HeldSizes sizes;
  auto run = std::make_unique<FolderSizeRun>(size);
  run->start("/w/one", sizes.compute());
  run->start("/w/two", sizes.compute());
  EXPECT_TRUE(sizes.stoppings[0]->isCancelled()) << "the one replaced";
  EXPECT_FALSE(sizes.stoppings[1]->isCancelled());
  run->stop();
  EXPECT_TRUE(sizes.stoppings[1]->isCancelled());
  run->start("/w/three", sizes.compute());
  // Answered before the next start, so that start finds nothing under way and leaves this task
  // uncancelled, unlike the first one.
  sizes.answers[2](FolderSizeSummary{1, false, 1, 0});
  run->start("/w/four", sizes.compute());
  EXPECT_FALSE(sizes.stoppings[2]->isCancelled()) << "one that answered has nothing to stop";
  run.reset();
  EXPECT_TRUE(sizes.stoppings[3]->isCancelled()) << "nobody waits for it any more";
}

}  // namespace
}  // namespace tessaly::app
