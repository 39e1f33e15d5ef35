// What a line of the transfers panel says by its state and direction, its
// bar, its folded report and its buttons.
#include "models/transfers/transfer_line_look.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

using L = TransferLineState;
using D = TransferDirection;
using Does = LineButtonLook::Does;

// Both text languages are set to English before each test, because the expectations compare with
// literal English sentences. The panel's texts and the texts of problems are set by separate
// calls, and a failed line shows both: its own "Not sent" and then the problem's sentence.
class LineLook : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
  // The one failure that the tests hand out. What it says is taken from text() where it is
  // expected, not spelled out, so a new wording of the problem breaks no test here.
  static ServerProblem denied() { return {"problem.denied", {{"path", "/srv/x"}}, false, std::nullopt, false}; }
  // A line with names and places but no bytes, file counts, rate or report, so that a text about
  // any of those comes only from what a case adds. The last parts of from and to differ, "site"
  // and "Downloads", which lets a text show which of the two it was made from.
  static TransferLine line(D direction, TransferLineState state) {
    TransferLine l;
    l.id = 4;
    l.direction = direction;
    l.state = std::move(state);
    l.name = "site";
    l.from = "/home/me/site";
    l.to = "/home/me/Downloads";
    l.peer = "Other";
    return l;
  }
};

// One line and all the texts it must give, in order. The whole list is compared, so a text too
// many fails a case as surely as one missing.
struct StatusCase {
  const char* name;
  TransferLine line;
  std::vector<std::string> texts;
};

TEST_F(LineLook, StatusTextsByStateAndDirection) {
  // Worked out here, after SetUp has chosen the language, and not in a static value that could be
  // made before it.
  const std::string problem = denied().text();
  // Takes its line by value and gives the changed copy back, so each case of the table can be
  // written as one expression and none alters another's line.
  const auto with = [](TransferLine l, auto change) {
    change(l);
    return l;
  };
  // Units are decimal: 2,500,000 bytes read as 2.5 MB. Without file counts and a rate the line
  // gives this one text alone, which the cases below build on.
  const auto running = [&](D d) {
    return with(line(d, {L::Running{}}), [](TransferLine& l) {
      l.bytesDone = 2'500'000;
      l.bytesTotal = 8'000'000;
    });
  };
  // Differs from a plain line only in its file counts. Those alone turn "Upload stopped" into
  // "Stopped after 12 files sent", so the counts decide whether a stopped line speaks of a file or
  // a folder.
  const auto folder = [&](D d, TransferLineState state) {
    return with(line(d, std::move(state)), [](TransferLine& l) {
      l.filesDone = 12;
      l.filesTotal = 40;
    });
  };
  // The name that ends a done line has three sources. An upload takes the connection's name given
  // to the call, "Web"; a copy takes the peer; a download takes a folder's last part. With the
  // result /home/me/site/index.html that is "site", the folder around it, and without a result it
  // is "Downloads", the last part of to.
  const StatusCase cases[] = {
      {"waiting for the connection", line(D::upload, {L::WaitingForConnection{3}}), {"Waiting for the connection"}},
      {"waiting", line(D::download, {L::Waiting{}}), {"Waiting"}},
      {"preparing", with(line(D::download, {L::Preparing{}}), [](auto& l) { l.filesTotal = 1500; }),
       {"Preparing 1,500 items…"}},
      {"asking", line(D::upload, {L::Asking{}}), {"Waiting for your answer"}},
      {"a copy asking as an upload asks", line(D::fromOtherServer, {L::Asking{}}), {"Waiting for your answer"}},
      {"an upload failed", line(D::upload, {L::Failed{denied()}}), {"Not sent", problem}},
      {"a download failed", line(D::download, {L::Failed{denied()}}), {"Not downloaded", problem}},
      {"a copy failed", line(D::toOtherServer, {L::Failed{denied()}}), {"Not copied", problem}},
      {"one file uploading, its time left not known yet", running(D::upload), {"Uploading: 2.5 MB of 8 MB"}},
      {"a folder downloading with its time left",
       with(running(D::download),
            [](auto& l) {
              // The file counts make a text of their own, between the bytes and the rate, with
              // thousands separated.
              l.filesDone = 3;
              l.filesTotal = 1200;
              l.bytesPerSecond = 1'500'000;
              // The time is said as given, not worked out from the bytes: 5.5 MB left at 1.5 MB/s
              // would take under 4 seconds, yet the text says 2 minutes, which is 90 seconds
              // rounded up from one and a half.
              l.remainingSeconds = 90;
            }),
       {"Downloading: 2.5 MB of 8 MB", "3 of 1,200 files", "1.5 MB/s, 2 minutes left"}},
      {"a time left with no rate is not said",
       with(running(D::upload), [](auto& l) { l.remainingSeconds = 5; }), {"Uploading: 2.5 MB of 8 MB"}},
      {"copying from another server", running(D::fromOtherServer), {"Copying from Other: 2.5 MB of 8 MB"}},
      {"copying to another server without its name",
       with(running(D::toOtherServer), [](auto& l) { l.peer.reset(); }), {"Copying to : 2.5 MB of 8 MB"}},
      {"an upload done", line(D::upload, {L::Done{}}), {"Sent to Web"}},
      {"a download done into the folder of its result",
       with(line(D::download, {L::Done{}}), [](auto& l) { l.result = "/home/me/site/index.html"; }),
       {"Downloaded to site"}},
      {"a download done without a result: the folder it went to",
       line(D::download, {L::Done{}}), {"Downloaded to Downloads"}},
      {"a synchronisation sent, kept both and resumed",
       with(line(D::upload, {L::DoneWithRemarks{}}),
            [](auto& l) {
              // Each of these remarks adds a text in a fixed order after the main one: the
              // synchronisation's counts, the name it arrived under, and last that it was resumed.
              l.resumed = true;
              l.report = TransferLineReport{};
              // The first three numbers are those sent, replaced and deleted, in the order in
              // which the text says them.
              l.report.edit().sync = SyncDone{1200, 2, 3, true};
              l.report.edit().arrivedAs = "site 2";
            }),
       {"Sent to Web", "1,200 sent, 2 replaced, 3 deleted", "Kept both: site 2", "Went on after the connection came back"}},
      {"a copy done says no synchronisation",
       with(line(D::fromOtherServer, {L::Done{}}),
            [](auto& l) {
              l.report = TransferLineReport{};
              // The same kind of result that an upload spells out. On a copy it must add no text,
              // so the direction is looked at as well as the report.
              l.report.edit().sync = SyncDone{1, 0, 0, true};
            }),
       {"Copied from Other"}},
      {"a copy to another server done", line(D::toOtherServer, {L::Done{}}), {"Copied to Other"}},
      {"an upload skipped, what was there kept",
       with(line(D::upload, {L::Done{}}),
            [](auto& l) {
              l.report = TransferLineReport{};
              // The state is still Done, but the one item kept at the target turns the main text
              // from "Sent to Web" into "Not sent". A change that reads the state alone would
              // claim a transfer that never took place.
              l.report.edit().keptThere = 1;
            }),
       {"Not sent", "Already there: kept as it was"}},
      {"a download skipped", with(line(D::download, {L::Done{}}), [](auto& l) {
         l.report = TransferLineReport{};
         l.report.edit().keptThere = 1;
       }),
       {"Not downloaded", "Already there: kept as it was"}},
      {"a file upload stopped", line(D::upload, {L::Cancelled{}}), {"Upload stopped"}},
      {"a folder upload stopped", folder(D::upload, {L::Cancelled{}}), {"Stopped after 12 files sent"}},
      {"a file download stopped", line(D::download, {L::Cancelled{}}), {"Download stopped"}},
      {"a folder download of 12 of 40 files stopped", folder(D::download, {L::Cancelled{}}),
       {texts::transferStoppedDownloadFolder(12)}},
      {"a copy stopped", line(D::fromOtherServer, {L::Cancelled{}}), {"Copy stopped"}},
      {"a folder copy stopped", folder(D::toOtherServer, {L::Cancelled{}}), {"Stopped after 12 files copied"}},
      {"a download stopped for a drop whose receiver stopped waiting",
       with(line(D::download, {L::Cancelled{}}), [](auto& l) { l.stoppedWaiting = DropWaitEnd::receiver; }),
       {"Download stopped", "The application it was dropped on stopped waiting"}},
      {"a download stopped for a drop at the longest wait",
       with(line(D::download, {L::Cancelled{}}), [](auto& l) { l.stoppedWaiting = DropWaitEnd::limit; }),
       {"Download stopped", "Tessaly stopped waiting for the application it was dropped on"}},
      {"a download of a drop that ran on once retried says nothing of the drop",
       with(running(D::download), [](auto& l) { l.stoppedWaiting = DropWaitEnd::receiver; }), {"Downloading: 2.5 MB of 8 MB"}},
  };
  // EXPECT and not ASSERT, so one wrong case does not hide those after it; the case's name says
  // which one failed.
  for (const StatusCase& c : cases) EXPECT_EQ(lineStatusTexts(c.line, "Web"), c.texts) << c.name;
}

TEST_F(LineLook, TheTimeLeftInItsLargestUnit) {
  // Pairs on both sides of each change of unit. 3569 seconds are 59.48 minutes and round down to
  // 59, while 3590 are 59.83 and would round to 60 minutes, which must read "1 hour". Hours are
  // the largest unit, so three days stay "72 hours".
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0 seconds"},     {1, "1 second"},     {59, "59 seconds"}, {60, "1 minute"},  {90, "2 minutes"},
      {3569, "59 minutes"}, {3590, "1 hour"},    {3600, "1 hour"},   {5400, "2 hours"}, {86400 * 3, "72 hours"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatRemainingTime(seconds), text) << seconds;
}

TEST_F(LineLook, TheBarShowsWhilePreparingOrRunningAndNeverBeyondFull) {
  auto l = line(D::upload, {L::Running{}});
  l.bytesDone = 150;
  l.bytesTotal = 100;
  // 150 of 100 bytes would be 1.5; the fraction is held at 1.0.
  EXPECT_EQ(lineProgress(l), 1.0);
  l.bytesDone = 25;
  EXPECT_EQ(lineProgress(l), 0.25);
  // A total of zero with 25 bytes done must give an empty bar, neither a division by zero nor a
  // full one.
  l.bytesTotal = 0;
  EXPECT_EQ(lineProgress(l), 0.0);
  l.state = {L::Preparing{}};
  EXPECT_EQ(lineProgress(l), 0.0);
  // No bar at all is nullopt, which is not the same as the empty bar's 0.0 above. The line still
  // holds its 25 bytes done, so it is the state that takes the bar away.
  for (TransferLineState other : {TransferLineState{L::Waiting{}}, TransferLineState{L::Done{}},
                                  TransferLineState{L::Asking{}}, TransferLineState{L::Cancelled{}}}) {
    l.state = other;
    EXPECT_EQ(lineProgress(l), std::nullopt) << l.state.value.index();
  }
}

TEST_F(LineLook, TheSymbolIsTheDirectionsOrTheWarning) {
  // The second value of a LineSymbol is set only together with the warning symbol in these
  // expectations.
  EXPECT_EQ(lineSymbol(line(D::upload, {L::Running{}})), (LineSymbol{SYMBOL_UPLOAD, false}));
  EXPECT_EQ(lineSymbol(line(D::download, {L::Done{}})), (LineSymbol{SYMBOL_DOWNLOAD, false}));
  EXPECT_EQ(lineSymbol(line(D::toOtherServer, {L::Done{}})), (LineSymbol{SYMBOL_COPY, false}));
  EXPECT_EQ(lineSymbol(line(D::download, {L::Failed{denied()}})), (LineSymbol{SYMBOL_FAILED, true}));
  // A folder that came with one of its files failed is no plain success,
  // one that only left a link behind is.
  TransferLine remarks = line(D::download, {L::DoneWithRemarks{}});
  remarks.report = TransferLineReport{};
  remarks.report.edit().skipped = {{"link", "target"}};
  EXPECT_EQ(lineSymbol(remarks), (LineSymbol{SYMBOL_DOWNLOAD, false}));
  remarks.report.edit().failed = {{"site/a", denied()}};
  EXPECT_EQ(lineSymbol(remarks), (LineSymbol{SYMBOL_FAILED, true}));
  // The head gives the target's whole path, where the status text of the same line gives the
  // folder's name alone.
  EXPECT_EQ(lineHead(line(D::download, {L::Done{}})), "site to /home/me/Downloads");
}

TEST_F(LineLook, ButtonsByState) {
  // Buttons are compared whole, by symbol, label and what they do, so a right label on a wrong
  // action fails too.
  const LineButtonLook stop{SYMBOL_STOP, "Stop", Does::stop};
  const LineButtonLook retry{SYMBOL_RETRY, "Retry", Does::retry};
  // The two reveal buttons share symbol and action and differ in the label alone: an upload, or a
  // copy to this server, is shown on the server, a download in a local folder.
  const LineButtonLook onServer{SYMBOL_REVEAL, "Show on the Server", Does::reveal};
  const LineButtonLook local{SYMBOL_REVEAL, "Show in Folder", Does::reveal};
  // The same action as the plain Retry under another label; what a press asks for does not tell
  // them apart.
  const LineButtonLook retryThose{SYMBOL_RETRY, "Retry Those That Failed", Does::retry};
  TransferLine remarks = line(D::download, {L::DoneWithRemarks{}});
  remarks.report = TransferLineReport{};
  // Copied before the failure is added. The table needs both lines, so editing the copy's report
  // must leave the first one without a failure: it expects only the reveal button there.
  TransferLine someFailed = remarks;
  someFailed.report.edit().failed = {{"site/a", denied()}};
  // A line that has not ended offers Stop, a failed or stopped one Retry. A finished copy to
  // another server offers nothing, and a download with failed files keeps its reveal button first
  // and gets the second Retry after it.
  const std::pair<TransferLine, std::vector<LineButtonLook>> cases[] = {
      {line(D::upload, {L::WaitingForConnection{1}}), {stop}},
      {line(D::upload, {L::Waiting{}}), {stop}},
      {line(D::upload, {L::Preparing{}}), {stop}},
      {line(D::download, {L::Running{}}), {stop}},
      {line(D::download, {L::Asking{}}), {stop}},
      {line(D::upload, {L::Failed{denied()}}), {retry}},
      {line(D::download, {L::Cancelled{}}), {retry}},
      {line(D::upload, {L::Done{}}), {onServer}},
      {line(D::fromOtherServer, {L::Done{}}), {onServer}},
      {line(D::toOtherServer, {L::Done{}}), {}},
      {line(D::download, {L::Done{}}), {local}},
      {remarks, {local}},
      {someFailed, {local, retryThose}},
  };
  for (const auto& [l, buttons] : cases) {
    EXPECT_EQ(lineButtons(l), buttons) << l.state.value.index() << " " << int(l.direction);
  }
}

TEST_F(LineLook, TheReportShowsOnlyWithSomethingListed) {
  TransferLine l = line(D::upload, {L::DoneWithRemarks{}});
  // A line without a report has none to unfold, even when it is done with remarks.
  EXPECT_EQ(reportLook(l), std::nullopt);
  l.report = TransferLineReport{};
  l.report.edit().files = 2;
  l.report.edit().arrivedAs = "site 2";
  l.report.edit().sync = SyncDone{1, 0, 0, true};
  // Totals, the new name and the synchronisation are not lists, so they open no report by
  // themselves.
  EXPECT_EQ(reportLook(l), std::nullopt);

  // Only the number of these names is shown. The expected texts hold a headline and its
  // explanation but neither of the two names.
  l.report.edit().oldNames = {"caf\xc3\xa9", "na\xc3\xafve"};
  using S = ReportText::Style;
  EXPECT_EQ(reportLook(l), (ReportLook{"2 names that are not UTF-8",
                                       {{"2 files, 0 folders, 0 bytes", S::plain},
                                        {"2 names that are not UTF-8", S::headline},
                                        {texts::transferOldNamesWhy(), S::explanation}}}));
}

// The lists are filled from the last in rank to the first, and the label is read after each one.
// Every new list must take the label over from those already there.
TEST_F(LineLook, TheReportsLabelIsItsFirstListAndItsTextsFollowInTheirOrder) {
  using S = ReportText::Style;
  TransferLine l = line(D::upload, {L::DoneWithRemarks{}});
  l.report = TransferLineReport{};
  // A reference into the line's own report, so what is written through it is seen by the next
  // reportLook(l) without setting the report again.
  TransferLineReport& r = l.report.edit();
  r.files = 1200;
  r.folders = 3;
  r.bytes = 4'500'000;
  // The second link has no known target. It is still listed, and its row ends after the arrow and
  // a space.
  r.skipped = {{"site/current", "releases/7"}, {"site/fifo", std::nullopt}};
  EXPECT_EQ(reportLook(l)->label, "2 links skipped");
  r.keptPrivate = {"site/.git"};
  EXPECT_EQ(reportLook(l)->label, "1 private file kept private");
  r.untrashed = {"/srv/site/big.iso"};
  EXPECT_EQ(reportLook(l)->label, texts::transferUntrashed(1));
  r.secrets = {"/home/me/site/wp-config.php"};
  EXPECT_EQ(reportLook(l)->label, texts::transferSecrets(1));
  r.renamed = {{"/srv/site/a:b", "a_b"}};
  EXPECT_EQ(reportLook(l)->label, texts::transferRenamed(1));
  r.failed = {{"site/locked", denied()}};
  const ReportLook look = *reportLook(l);
  EXPECT_EQ(look.label, "1 item failed");
  // The totals come first, then each list as headline, explanation and its items. The failed items
  // differ: they give the label, but their rows stand last, without headline or explanation, each
  // with its problem's text after the path.
  const std::vector<ReportText> expected = {
      {"1,200 files, 3 folders, " + formatBytes(4'500'000), S::plain},
      {texts::transferRenamed(1), S::headline},
      {texts::transferRenamedWhy(), S::explanation},
      {"/srv/site/a:b became a_b", S::plain},
      {texts::transferSecrets(1), S::headline},
      {texts::transferSecretsWhy(), S::explanation},
      {"/home/me/site/wp-config.php", S::plain},
      {texts::transferUntrashed(1), S::headline},
      {texts::transferUntrashedWhy(), S::explanation},
      {"/srv/site/big.iso", S::plain},
      {texts::transferKeptPrivate(1), S::headline},
      {texts::transferKeptPrivateWhy(), S::explanation},
      {"site/.git", S::plain},
      {"2 links skipped", S::headline},
      {texts::transferSkippedLinksWhy(), S::explanation},
      {"site/current \u2192 releases/7", S::plain},
      {"site/fifo \u2192 ", S::plain},
      {"site/locked, " + denied().text(), S::plain},
  };
  EXPECT_EQ(look.texts, expected);
}

TEST_F(LineLook, AnEmptyNameStillHasItsHead) {
  TransferLine l = line(D::upload, {L::Running{}});
  l.name = "";
  // The space before "to" stays when the name is empty; the head is neither trimmed nor left out.
  EXPECT_EQ(lineHead(l), " to /home/me/Downloads");
}

}  // namespace
}  // namespace tessaly::app
