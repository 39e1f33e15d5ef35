// The transfers panel of a server window with 20,000 lines, over the real
// core and the real sshd: 20,000 chosen files download with the panel open
// in steps of the window's thread that stay short, each file arriving whole;
// a wheel scroll of the panel and a Retry and a Stop on one line are short
// steps too. A
// step is measured between the ticks of a timer of the window's thread: the
// most the thread was on the CPU within one gap between two ticks is its
// longest step of its own, whatever else the machine runs meanwhile.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "models/bridge/live_transfers.h"
#include "models/desktop/quit_question.h"
#include "models/folders/folder_outline_model.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfer_lines_view.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int LINES = 20'000;
constexpr int WAIT_MS = 240'000;
// The longest step of the window's thread a gesture or a snapshot may take.
constexpr double STEP_LIMIT_MS = 40;

std::string lineName(int number) {
  char name[24];
  std::snprintf(name, sizeof name, "line-%05d.txt", number);
  return name;
}

std::string lineText(int number) { return "line " + std::to_string(number) + "\n"; }

double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A timer every 5 ms on the window's thread. Between two of its ticks the
// thread could not answer; of that gap, the time the thread was on the CPU
// is the step's own.
class Steps {
 public:
  Steps() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(5);
    restart();
  }
  void restart() {
    longest_ = 0;
    longestGap_ = 0;
    last_ = Clock::now();
    lastCpu_ = threadCpuMs();
  }
  // The longest step since the restart: the most of one gap the thread
  // spent on the CPU.
  double longestMs() {
    tick();
    return longest_;
  }
  std::string said() {
    std::ostringstream text;
    text << "longest step " << longestMs() << " ms on the CPU, longest gap " << longestGap_ << " ms";
    return text.str();
  }

 private:
  void tick() {
    const auto now = Clock::now();
    const double cpu = threadCpuMs();
    const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
    longest_ = std::max(longest_, std::min(gap, cpu - lastCpu_));
    longestGap_ = std::max(longestGap_, gap);
    last_ = now;
    lastCpu_ = cpu;
  }

  QTimer timer_;
  Clock::time_point last_;
  double lastCpu_ = 0;
  double longest_ = 0;
  double longestGap_ = 0;
};

class ManyLines : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("lines-" + std::to_string(++made_));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(work));
    downloads = fs::path(folder.path().toStdString()) / "downloads";
    fs::create_directories(downloads);
    ASSERT_NO_FATAL_FAILURE(downloadInto(downloads));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  // The folder of files, each the account's own; unreadable ones fail to
  // download.
  void makeFiles(bool readable) {
    for (int number = 0; number < LINES; ++number) {
      ASSERT_NO_FATAL_FAILURE(ownedFile(work / lineName(number), lineText(number)));
      if (!readable) fs::permissions(work / lineName(number), fs::perms::none);
    }
  }
  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount(model->index(0, 0));
  }
  const TransfersSnapshot& panelLines() const { return window->transfersModel().snapshot.get(); }
  bool everyLineEnded() const {
    const auto& items = panelLines().items;
    return items.size() == std::size_t(LINES) &&
           std::all_of(items.begin(), items.end(), [](const TransferLine& line) { return line.state.ended(); });
  }
  // A window on the folder, every file chosen, the transfers panel open.
  void chooseEveryFile() {
    window = openSignedIn("Many lines");
    ASSERT_TRUE(window);
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(900, 600);
    ASSERT_TRUE(testing::runUntil([&] { return rowCount() == LINES; }, WAIT_MS)) << rowCount();
    window->frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
    window->perform(Command::selectAll);
    testing::drain();
    ASSERT_EQ(window->selectedRows().size(), std::size_t(LINES));
    if (!window->transfers().popup()) window->transfers().toggle();
    ASSERT_TRUE(testing::runUntil([&] { return window->transfers().popup() && window->transfers().popup()->isVisible(); }));
  }
  // Every file, readable, chosen and their download given; the window's
  // session in `live`.
  void downloadEveryFile(std::shared_ptr<ServerSession>& live) {
    ASSERT_NO_FATAL_FAILURE(makeFiles(true));
    ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
    live = window->openSession();
    ASSERT_TRUE(live);
    window->perform(Command::downloadItems);
  }
  TransferLinesView* linesView() const { return window->transfers().popup()->findChild<TransferLinesView*>(); }

  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path work;
  fs::path downloads;
};

// What the download folder holds: each name with its text, and whether
// anything else stands there (a partial file, a folder).
struct Arrived {
  std::map<std::string, std::string> files;
  bool others = false;
};

Arrived arrivedIn(const fs::path& folder) {
  Arrived arrived;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      arrived.files.emplace(entry.path().filename().string(), text.str());
    } else {
      arrived.others = true;
    }
  }
  return arrived;
}

// The rows' marks of the folder shown are the outline's to apply: the window
// shows the folder above once the command ran, so that the steps measured
// are the queue's, its snapshots' and the panel's.
TEST_F(ManyLines, TwentyThousandChosenFilesDownloadInShortStepsEachArrivingWhole) {
  ASSERT_NO_FATAL_FAILURE(makeFiles(true));
  ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
  Steps steps;
  window->perform(Command::downloadItems);
  const double queuing = steps.longestMs();
  window->showFolder(Bytes(work.parent_path().string()));
  ASSERT_TRUE(testing::runUntil([&] { return everyLineEnded(); }, WAIT_MS)) << panelLines().items.size() << " lines";
  const double longest = steps.longestMs();
  screenshot(window->transfers().popup(), "many-lines-downloaded");
  EXPECT_LE(longest, STEP_LIMIT_MS) << steps.said() << "; the command's own step " << queuing << " ms";
  for (const TransferLine& line : panelLines().items) {
    EXPECT_TRUE(std::holds_alternative<TransferLineState::Done>(line.state.value)) << line.name;
  }
  int whole = 0;
  for (int number = 0; number < LINES; ++number) whole += fileText(downloads / lineName(number)) == lineText(number);
  EXPECT_EQ(whole, LINES) << "files arrived whole";
}

// The folder stays shown: the outline takes the marks of its 20,000 rows in
// steps that stay short, its rows marked as the queue takes them, and no row
// marked once every file arrived.
TEST_F(ManyLines, TwentyThousandChosenFilesMarkTheirRowsInTheFolderShownInShortSteps) {
  ASSERT_NO_FATAL_FAILURE(makeFiles(true));
  ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
  const auto* model = static_cast<const FolderOutlineModel*>(window->rows()->model());
  const auto markOf = [&](int row) {
    const RowItem* item = model->itemAt(model->index(row, 0, model->index(0, 0)));
    return item ? item->row.transfer : std::nullopt;
  };
  Steps steps;
  window->perform(Command::downloadItems);
  // The first files may have arrived before the last is queued.
  bool middle = false, last = false;
  ASSERT_TRUE(testing::runUntil([&] {
    middle = middle || markOf(LINES / 2);
    last = last || markOf(LINES - 1);
    return middle && last;
  }, WAIT_MS)) << "the rows are marked as the queue takes them";
  ASSERT_TRUE(testing::runUntil([&] { return everyLineEnded(); }, WAIT_MS)) << panelLines().items.size() << " lines";
  ASSERT_TRUE(testing::runUntil([&] { return !markOf(LINES / 2) && !markOf(LINES - 1); }, WAIT_MS));
  const double longest = steps.longestMs();
  screenshot(window->frame(), "many-lines-marked-rows-done");
  EXPECT_LE(longest, STEP_LIMIT_MS) << steps.said();
  std::size_t marked = 0;
  window->rows()->readSelectedRows([&](const FolderRow& row, const Bytes&, bool) { marked += row.transfer.has_value(); });
  EXPECT_EQ(marked, 0u) << "rows still marked after every file arrived";
  int whole = 0;
  for (int number = 0; number < LINES; ++number) whole += fileText(downloads / lineName(number)) == lineText(number);
  EXPECT_EQ(whole, LINES) << "files arrived whole";
}

// Every item of the gesture is the queue's from the command on, its lines
// still being made: the quit question counts them all at once, and a stop
// of every transfer given at once (as closing the window with them does)
// stops each of them; nothing arrives after it, half or whole.
TEST_F(ManyLines, StopAllRightAfterTwentyThousandChosenFilesStopsEveryOne) {
  std::shared_ptr<ServerSession> live;
  ASSERT_NO_FATAL_FAILURE(downloadEveryFile(live));
  const std::size_t counted = countForQuit().transfers;
  live->transfers()->cancelAll();
  const Arrived atStop = arrivedIn(downloads);
  EXPECT_EQ(counted, std::size_t(LINES)) << "the quit question counts every file chosen";
  ASSERT_TRUE(testing::runUntil([&] { return everyLineEnded(); }, WAIT_MS)) << panelLines().items.size() << " lines";
  EXPECT_EQ(live->transfers()->snapshot().active, 0u);
  EXPECT_EQ(countForQuit().transfers, 0u);
  screenshot(window->transfers().popup(), "many-lines-stopped");
  const Arrived after = arrivedIn(downloads);
  EXPECT_FALSE(after.others) << "nothing half-written stands in the download folder";
  std::size_t stopped = 0;
  for (const TransferLine& line : panelLines().items) {
    if (std::holds_alternative<TransferLineState::Cancelled>(line.state.value)) {
      ++stopped;
      EXPECT_FALSE(after.files.contains(line.name)) << line.name << " arrived after the stop";
    } else {
      // Only a file that had arrived when the stop was given.
      EXPECT_TRUE(atStop.files.contains(line.name)) << line.name << " ended otherwise than stopped";
    }
  }
  EXPECT_GE(stopped, std::size_t(LINES) - atStop.files.size());
  EXPECT_EQ(after.files.size(), atStop.files.size()) << "files arrived after the stop";
  for (const auto& [name, text] : after.files) {
    const int number = std::stoi(name.substr(5, 5));
    EXPECT_EQ(text, lineText(number)) << name << " arrived whole";
  }
}

// Stopped and cleared before its lines were made, the gesture leaves
// nothing: no line comes into the panel later, no file arrives, and the
// quit question has nothing to count.
TEST_F(ManyLines, AClearAfterTheStopOfTwentyThousandChosenFilesLeavesNoLineOfThem) {
  std::shared_ptr<ServerSession> live;
  ASSERT_NO_FATAL_FAILURE(downloadEveryFile(live));
  live->transfers()->cancelAll();
  window->transfersModel().actions.clearFinished();
  const Arrived atClear = arrivedIn(downloads);
  // The gesture's own thread has nothing left to make once it ends.
  LiveTransfers::finishGestures();
  EXPECT_TRUE(live->transfers()->snapshot().items.empty()) << live->transfers()->snapshot().items.size() << " lines";
  EXPECT_EQ(countForQuit().transfers, 0u);
  ASSERT_TRUE(testing::runUntil([&] { return panelLines().items.empty(); }, 10'000))
      << panelLines().items.size() << " lines";
  screenshot(window->transfers().popup(), "many-lines-cleared");
  EXPECT_TRUE(live->transfers()->snapshot().items.empty());
  EXPECT_EQ(countForQuit().transfers, 0u);
  const Arrived after = arrivedIn(downloads);
  EXPECT_FALSE(after.others) << "nothing half-written stands in the download folder";
  EXPECT_EQ(after.files.size(), atClear.files.size()) << "files arrived after the stop";
}

TEST_F(ManyLines, AWheelScrollAndAPressOnOneOfTwentyThousandLinesAreShortSteps) {
  ASSERT_NO_FATAL_FAILURE(makeFiles(false));
  ASSERT_NO_FATAL_FAILURE(chooseEveryFile());
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return everyLineEnded(); }, WAIT_MS)) << panelLines().items.size() << " lines";
  TransferLinesView* view = linesView();
  ASSERT_TRUE(view);
  testing::drain();

  // Thirteen notches of the wheel at once, as a quick turn gives them.
  Steps steps;
  const int before = view->verticalScrollBar()->value();
  const QPoint at = view->viewport()->rect().center();
  for (int notch = 0; notch < 13; ++notch) {
    auto* wheel = new QWheelEvent(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::postEvent(view->viewport(), wheel);
  }
  testing::drain();
  const double scrolled = steps.longestMs();
  screenshot(window->transfers().popup(), "many-lines-scrolled");
  EXPECT_NE(view->verticalScrollBar()->value(), before) << "the list scrolled";
  EXPECT_LE(scrolled, STEP_LIMIT_MS) << "the scroll: " << steps.said();

  // Retry on the first line shown, then Stop on it.
  const int row = view->verticalScrollBar()->value();
  const std::uint64_t id = view->lines().idAt(row);
  // The line's first button: Retry while it failed, Stop while it runs.
  const auto pressButton = [&](const std::string& says) {
    for (const LinePart& part : view->parts(row)) {
      if (part.kind == LinePart::Kind::button && part.index == 0 && part.text.contains(QString::fromStdString(says))) {
        // As a click on it releases it.
        view->press(row, 0);
        return true;
      }
    }
    return false;
  };
  const auto lineState = [&] {
    for (const TransferLine& line : panelLines().items)
      if (line.id == id) return line.state;
    return TransferLineState{};
  };
  // Readable now, and large enough to be running when Stop is pressed.
  std::string name;
  for (const TransferLine& line : panelLines().items)
    if (line.id == id) name = line.name;
  ASSERT_FALSE(name.empty());
  fs::permissions(work / name, fs::perms::owner_read | fs::perms::owner_write);
  fs::resize_file(work / name, std::uintmax_t(1) << 30);
  steps.restart();
  ASSERT_TRUE(pressButton(texts::commonRetry())) << "a failed line offers Retry";
  ASSERT_TRUE(testing::runUntil([&] { return lineState().active(); })) << "the line runs again";
  const double retried = steps.longestMs();
  EXPECT_LE(retried, STEP_LIMIT_MS) << "Retry: " << steps.said();
  steps.restart();
  ASSERT_TRUE(pressButton(texts::commonStop())) << "a line that runs offers Stop";
  ASSERT_TRUE(testing::runUntil([&] { return std::holds_alternative<TransferLineState::Cancelled>(lineState().value); }))
      << "the line stopped";
  const double stopped = steps.longestMs();
  screenshot(window->transfers().popup(), "many-lines-pressed");
  EXPECT_LE(stopped, STEP_LIMIT_MS) << "Stop: " << steps.said();
}

}  // namespace
}  // namespace tessaly::app
