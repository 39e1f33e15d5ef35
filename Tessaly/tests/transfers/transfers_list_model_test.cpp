// The transfers panel's list model: what each snapshot changes of its rows
// (removed and inserted in runs, changed row by row, and nothing for an
// equal one), the looks worked out only when asked for, the unfolded
// report kept by id, and a row's buttons acting on its own line or
// operation.
#include "models/transfers/transfers_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <string>
#include <vector>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using L = TransferLineState;
using Op = TransfersPanelModel::Operation;

// No state is set, and a line left so counts as waiting: the first text of its look is the one for
// waiting. The name is made from the id, so a row's text shows which line it belongs to.
TransferLine waiting(std::uint64_t id) {
  TransferLine line;
  line.id = id;
  line.direction = TransferDirection::download;
  line.name = "file-" + std::to_string(id);
  line.to = "/home/me/Downloads";
  return line;
}

// Both ends are included, so the row of an id in lines(1, n) is the id less one. The expected row
// numbers below rest on that.
std::vector<TransferLine> lines(std::uint64_t first, std::uint64_t last) {
  std::vector<TransferLine> made;
  for (std::uint64_t id = first; id <= last; ++id) made.push_back(waiting(id));
  return made;
}

// What the views heard, one word a change: "+first-last", "-first-last",
// "~first-last", "reset".
class Heard {
 public:
  // The connections capture this, so a Heard must stay at its address, neither copied nor moved,
  // for as long as the model can still change.
  explicit Heard(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      words.push_back("+" + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      words.push_back("-" + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& top, const QModelIndex& bottom) {
      words.push_back("~" + std::to_string(top.row()) + "-" + std::to_string(bottom.row()));
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { words.push_back("reset"); });
  }
  // Hands the words over and leaves the list empty, so each expectation sees only what happened
  // since the last call.
  std::vector<std::string> take() { return std::exchange(words, {}); }
  std::vector<std::string> words;
};

class TransfersList : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  // Read through the model in the order of its rows, operations included: their ids come before
  // those of the lines.
  std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> shown;
    for (int row = 0; row < list.rowCount(); ++row) shown.push_back(list.idAt(row));
    return shown;
  }
  // The order of these three matters. The list is built over the panel and the listener over the
  // list, and they are destroyed the other way round.
  TransfersPanelModel panel;
  TransfersListModel list{panel};
  Heard heard{list};
};

TEST_F(TransfersList, FiveThousandLinesArriveAsOneInsertionAndNoneIsWorkedOutUntilAsked) {
  panel.snapshot.set({lines(1, 5000)});
  EXPECT_EQ(heard.take(), std::vector<std::string>{"+0-4999"});
  EXPECT_EQ(list.rowCount(), 5000);
  // Looks are worked out on demand, and looksMade() counts them. An insertion that made them at
  // once would give 5,000 here.
  EXPECT_EQ(list.looksMade(), 0u);
  // Its name alone is read without the rest, as a search by the keyboard
  // reads every row's.
  EXPECT_EQ(list.index(4999).data().toString().toStdString(), "file-5000 to /home/me/Downloads");
  EXPECT_EQ(list.looksMade(), 0u);
  // Asking for one row's look makes that one and no other.
  EXPECT_EQ(list.look(4999).texts.at(0).text.toStdString(), texts::transferWaiting());
  EXPECT_EQ(list.looksMade(), 1u);
  // lineRow takes an id and not a row: the line with id 4999 stands in row 4998.
  EXPECT_EQ(list.lineRow(4999), 4998);
}

// The words in heard are in the order in which the views must be told, as each word's row numbers
// hold only after the changes before it.
struct SnapshotCase {
  const char* name;
  std::vector<TransferLine> before;
  std::vector<TransferLine> after;
  std::vector<std::string> heard;
};

// Gives the lines with these ids a state and bytes that differ from a waiting line's. An id that
// no line has is passed over.
std::vector<TransferLine> with(std::vector<TransferLine> all, std::initializer_list<std::uint64_t> running) {
  for (TransferLine& line : all) {
    for (std::uint64_t id : running) {
      if (line.id == id) {
        line.state = {L::Running{}};
        line.bytesDone = 10;
        line.bytesTotal = 100;
      }
    }
  }
  return all;
}

std::vector<TransferLine> without(std::vector<TransferLine> all, std::uint64_t first, std::uint64_t last) {
  std::erase_if(all, [&](const TransferLine& line) { return line.id >= first && line.id <= last; });
  return all;
}

// Takes the first list by value, so the base that the cases share stays as it was.
std::vector<TransferLine> joined(std::vector<TransferLine> a, const std::vector<TransferLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TransfersList, ASnapshotChangesOnlyTheRowsItChanges) {
  // Every change also checked against what a view expects of a model.
  QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::vector<TransferLine> base = lines(1, 1000);
  // Runs are removed from the end, so that the rows of the earlier run keep their numbers: ids 501
  // to 600 go as "-500-599" before "-0-99". In the mixed case ids 10 to 19 leave rows 9 to 18, 990
  // lines remain, id 1001 comes in at row 990, and id 20, now in row 9, is told last as "~9-9".
  // Lines in another order give a reset instead.
  const SnapshotCase cases[] = {
      {"an equal snapshot", base, base, {}},
      {"three lines start, two of them neighbours", base, with(base, {5, 6, 900}), {"~4-4", "~5-5", "~899-899"}},
      {"lines added at the end", base, joined(base, lines(1001, 1200)), {"+1000-1199"}},
      {"ended lines cleared in two runs", base, without(without(base, 1, 100), 501, 600), {"-500-599", "-0-99"}},
      {"some leave, some come, one changes", base, joined(with(without(base, 10, 19), {20}), lines(1001, 1001)),
       {"-9-18", "+990-990", "~9-9"}},
      {"the order changes", base, joined(lines(500, 1000), lines(1, 499)), {"reset"}},
  };
  for (const SnapshotCase& c : cases) {
    panel.snapshot.set({c.before});
    // The change from the last case's lines to this one's start is heard as well; it is dropped so
    // that only the tested step counts.
    heard.take();
    panel.snapshot.set({c.after});
    EXPECT_EQ(heard.take(), c.heard) << c.name;
    std::vector<std::uint64_t> expected;
    for (const TransferLine& line : c.after) expected.push_back(line.id);
    EXPECT_EQ(ids(), expected) << c.name;
    for (int row = 0; row < list.rowCount(); ++row) {
      // Each row's look is compared with one made afresh from its line. This finds a kept look
      // that went stale or stayed with its old row number when rows moved.
      ASSERT_EQ(list.look(row), lineLook(c.after[std::size_t(row)], "")) << c.name << ", row " << row;
    }
  }
}

TEST_F(TransfersList, OperationsStandFirstAndAnEndedTitleLosesItsEllipsis) {
  panel.snapshot.set({lines(1, 3)});
  panel.startOperation(7, "Copying \u201cphotos\u201d\u2026");
  // The operation is inserted at row 0, above the three lines already there, and the lines
  // themselves are not told as changed.
  EXPECT_EQ(heard.take(), (std::vector<std::string>{"+0-2", "+0-0"}));
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{7, 1, 2, 3}));
  EXPECT_TRUE(list.isOperation(0));
  EXPECT_EQ(list.look(0).bar, PanelRowLook::Bar::busy);
  // The last argument says whether the operation failed. Ending it changes its row in place: one
  // change is heard, with no removal and no insertion.
  panel.endOperation(7, "3 items copied", false);
  EXPECT_EQ(heard.take(), std::vector<std::string>{"~0-0"});
  EXPECT_EQ(list.look(0).head.toStdString(), "Copying \u201cphotos\u201d");
  EXPECT_EQ(list.look(0).bar, PanelRowLook::Bar::none);
  EXPECT_TRUE(list.look(0).buttons.empty());
  EXPECT_EQ(list.operationRow(7), 0);
  // One operation stands above the lines, so the line with id 3 is in row 3 and no longer in row
  // 2.
  EXPECT_EQ(list.lineRow(3), 3);
}

TEST_F(TransfersList, AnUnfoldedReportStaysWithItsLineAndGoesWithIt) {
  std::vector<TransferLine> all = lines(1, 3);
  all[1].state = {L::DoneWithRemarks{}};
  all[1].report = TransferLineReport{};
  all[1].report.edit().failed = {{"a/locked.txt", {"problem.denied", {{"name", "locked.txt"}}}}};
  panel.snapshot.set({all});
  ASSERT_TRUE(list.look(1).report);
  // Set by row, here the row of id 2, but kept by the line's id. The checks below therefore look
  // the row up again each time.
  list.setShowsReport(1, true);
  heard.take();
  // Another line ends before it, and the order changes once: both keep it.
  panel.snapshot.set({without(all, 1, 1)});
  EXPECT_TRUE(list.showsReport(list.lineRow(2)));
  // The lines with ids 2 and 3 in turned order, which makes the model reset. An unfolded state
  // kept by row would now belong to the wrong line.
  std::vector<TransferLine> turned{all[2], all[1]};
  panel.snapshot.set({turned});
  EXPECT_TRUE(list.showsReport(list.lineRow(2)));
  EXPECT_FALSE(list.showsReport(list.lineRow(3)));
  // Gone and back, it is a new line, folded.
  panel.snapshot.set({});
  // The empty snapshot before this one must have dropped the id from the unfolded ones; otherwise
  // the same id coming back would show its report open.
  panel.snapshot.set({all});
  EXPECT_FALSE(list.showsReport(list.lineRow(2)));
}

TEST_F(TransfersList, ARowsButtonsActOnItsOwnLineOrOperation) {
  std::vector<TransferLine> all = lines(1, 3);
  all[0].state = {L::Running{}};
  all[1].state = {L::Failed{}};
  all[2].state = {L::Done{}};
  // The recorder for reveal below reads the result, so this line needs one.
  all[2].result = "/home/me/Downloads/file-3";
  panel.snapshot.set({all});
  // Started after the lines were set, yet it takes row 0 and moves each line one row down, which
  // the order of the expected actions shows.
  panel.startOperation(9, "Compressing");
  std::vector<std::string> done;
  panel.actions.cancel = [&](std::uint64_t id) { done.push_back("cancel " + std::to_string(id)); };
  panel.actions.retry = [&](std::uint64_t id) { done.push_back("retry " + std::to_string(id)); };
  panel.actions.reveal = [&](const TransferLine& line) { done.push_back("reveal " + line.result->str()); };
  panel.actions.stopOperation = [&](std::uint64_t id) { done.push_back("stop " + std::to_string(id)); };
  // Presses the first button of each row. The same index means stop, cancel, retry and reveal in
  // turn, as the action is chosen by the row's own state.
  for (int row = 0; row < list.rowCount(); ++row) list.press(row, 0);
  list.press(3, 1);  // none there
  EXPECT_EQ(done, (std::vector<std::string>{"stop 9", "cancel 1", "retry 2", "reveal /home/me/Downloads/file-3"}));
}

TEST_F(TransfersList, ARenamedConnectionSaysItAgainOnTheUploadsThatArrived) {
  TransferLine sent = waiting(1);
  sent.direction = TransferDirection::upload;
  sent.state = {L::Done{}};
  // Set before the snapshot, so that the look read first already holds the old name and has to be
  // replaced later.
  panel.connectionName.set("Web");
  panel.snapshot.set({{sent}});
  EXPECT_EQ(list.look(0).texts.at(0).text.toStdString(), texts::transferUploaded("Web"));
  heard.take();
  panel.connectionName.set("Web 2");
  // The snapshot did not change, only the name. Without this word a view would go on showing the
  // text with "Web".
  EXPECT_EQ(heard.take(), std::vector<std::string>{"~0-0"});
  EXPECT_EQ(list.look(0).texts.at(0).text.toStdString(), texts::transferUploaded("Web 2"));
}

}  // namespace
}  // namespace tessaly::app
