// The transfers panel and its button: drawn from made lines for the rows'
// states and for bad input, and over the real core against the real sshd,
// where three uploads over a slowed connection are stopped, fail and
// arrive, and Clear takes the ended ones away. Each main state is saved as
// a PNG.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QtMath>
#include <QAccessible>
#include <fstream>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "windows/common/elided_label.h"
#include "windows/common/plain_text.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

using L = TransferLineState;

QStringList buttonLabels(const TransferLineView* row) {
  QStringList labels;
  for (QToolButton* button : row->buttons()) labels << button->accessibleName();
  return labels;
}

// --- Drawn from made lines ----------------------------------------------------

class TransfersPanelLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    model.connectionName.set("Web");
  }
  static TransferLine line(std::uint64_t id, TransferDirection direction, TransferLineState state) {
    TransferLine l;
    l.id = id;
    l.direction = direction;
    l.state = std::move(state);
    l.name = "photos";
    l.from = "/home/me/photos";
    l.to = "/srv/www/media";
    return l;
  }
  // The popup opened under a button at the right of a window, as the
  // toolbar's button opens it.
  static void openUnderAButton(QWidget& host, TransfersPopup& popup) {
    host.resize(600, 80);
    auto* anchor = new QWidget(&host);
    anchor->setGeometry(560, 10, 34, 28);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    popup.showUnder(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    testing::drain();
  }
  TransfersPanelModel model;
};

TEST_F(TransfersPanelLooks, EmptyItSaysSoAndClearIsOff) {
  TransfersPanelView panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_EQ(panel.size(), QSize(440, 380));
  EXPECT_TRUE(panel.noneLabel()->isVisible());
  EXPECT_EQ(panel.noneLabel()->text().toStdString(), texts::transferNone());
  EXPECT_FALSE(panel.clearButton()->isEnabled());
  screenshot(&panel, "transfers-panel-empty");
}

TEST_F(TransfersPanelLooks, RunningFailedAndDoneWithAReportEachShowTheirOwn) {
  TransferLine running = line(1, TransferDirection::upload, {L::Running{}});
  running.byRsync = true;
  running.bytesDone = 3'400'000;
  running.bytesTotal = 12'000'000;
  running.filesDone = 14;
  running.filesTotal = 52;
  running.bytesPerSecond = 850'000;
  running.remainingSeconds = 10;
  TransferLine failed = line(2, TransferDirection::download, {L::Failed{{"problem.denied", {{"name", "private"}}}}});
  failed.name = "private";
  failed.to = "/home/me/Downloads";
  TransferLine remarks = line(3, TransferDirection::upload, {L::DoneWithRemarks{}});
  remarks.name = "site";
  remarks.report = TransferLineReport{};
  remarks.report->files = 120;
  remarks.report->folders = 8;
  remarks.report->bytes = 5'300'000;
  remarks.report->skipped = {{"site/current", "releases/7"}};
  remarks.report->failed = {{"site/locked.txt", {"problem.denied", {{"name", "locked.txt"}}}}};
  model.snapshot.set({{running, failed, remarks}});
  model.startOperation(9, "Compressing \u201cbackup\u201d");
  std::vector<std::uint64_t> stopped, retried, cancelled;
  model.actions.stopOperation = [&](std::uint64_t id) { stopped.push_back(id); };
  model.actions.retry = [&](std::uint64_t id) { retried.push_back(id); };
  model.actions.cancel = [&](std::uint64_t id) { cancelled.push_back(id); };

  TransfersPanelView panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(panel.noneLabel()->isVisible());
  EXPECT_TRUE(panel.clearButton()->isEnabled());
  ASSERT_EQ(panel.operationRows().size(), 1u);
  ASSERT_EQ(panel.lineRows().size(), 3u);
  const auto rows = panel.lineRows();
  EXPECT_TRUE(rows[0]->badge()->isVisible());
  EXPECT_FALSE(rows[1]->badge()->isVisible());
  EXPECT_TRUE(rows[0]->bar()->isVisible());
  EXPECT_FALSE(rows[1]->bar()->isVisible());
  EXPECT_EQ(rows[0]->statusTexts(),
            (QStringList{"Uploading: 3.4 MB of 12 MB", "14 of 52 files", "850 KB/s, 10 seconds left"}));
  EXPECT_EQ(buttonLabels(rows[0]), QStringList{"Stop"});
  EXPECT_EQ(buttonLabels(rows[1]), QStringList{"Retry"});
  EXPECT_EQ(buttonLabels(rows[2]), (QStringList{"Show on the Server", "Retry Those That Failed"}));
  EXPECT_FALSE(rows[1]->reportToggle()->isVisible());
  ASSERT_TRUE(rows[2]->reportToggle()->isVisible());
  EXPECT_EQ(rows[2]->reportToggle()->text().toStdString(), texts::transferSomeFailed(1));
  EXPECT_FALSE(rows[2]->report()->isVisible());
  screenshot(&panel, "transfers-panel-rows");

  QTest::mouseClick(rows[0]->buttons()[0], Qt::LeftButton);
  QTest::mouseClick(rows[2]->buttons()[1], Qt::LeftButton);
  QTest::mouseClick(panel.operationRows()[0]->stopButton(), Qt::LeftButton);
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{1});
  EXPECT_EQ(retried, std::vector<std::uint64_t>{3});
  EXPECT_EQ(stopped, std::vector<std::uint64_t>{9});

  // The unfolded report stays with its row while its line stays.
  rows[2]->reportToggle()->click();
  EXPECT_TRUE(rows[2]->report()->isVisible());
  running.bytesDone = 6'000'000;
  model.snapshot.set({{running, failed, remarks}});
  EXPECT_EQ(panel.lineRow(3), rows[2]);
  EXPECT_TRUE(rows[2]->report()->isVisible());
  EXPECT_EQ(rows[0]->bar()->value(), 500);
  screenshot(&panel, "transfers-panel-report");

  // Those that leave take their rows along.
  model.snapshot.set({{running}});
  testing::drain();
  EXPECT_EQ(panel.lineRows().size(), 1u);
  EXPECT_EQ(panel.lineRow(3), nullptr);
}

TEST_F(TransfersPanelLooks, TooManyBytesGiveAFullBarAndAnEmptyNameKeepsTheLayout) {
  TransferLine over = line(1, TransferDirection::download, {L::Running{}});
  over.bytesDone = 150;
  over.bytesTotal = 100;
  TransferLine nameless = line(2, TransferDirection::upload, {L::Waiting{}});
  nameless.name = "";
  model.snapshot.set({{over, nameless}});
  TransfersPanelView panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const auto rows = panel.lineRows();
  EXPECT_EQ(rows[0]->bar()->value(), rows[0]->bar()->maximum());
  EXPECT_EQ(rows[1]->head()->wholeText().toStdString(), " to /srv/www/media");
  EXPECT_GT(rows[1]->height(), 0);
  EXPECT_EQ(rows[1]->buttons().size(), 1u);
  // The buttons of both rows end at the same edge.
  const auto rightEdge = [&](QWidget* w) { return w->mapTo(&panel, QPoint(w->width(), 0)).x(); };
  EXPECT_EQ(rightEdge(rows[0]->buttons()[0]), rightEdge(rows[1]->buttons()[0]));
  screenshot(&panel, "transfers-panel-bad-input");
}

// Opened, the panel shows the newest lines, at the end of the queue; an
// ended command's title no longer says that it is going on.
TEST_F(TransfersPanelLooks, OpenedItShowsTheNewestLinesAndEndedTitlesLoseTheirEllipsis) {
  std::vector<TransferLine> lines;
  for (std::uint64_t id = 1; id <= 14; ++id) {
    TransferLine done = line(id, TransferDirection::upload, {L::Done{}});
    done.name = "photo-" + std::to_string(id) + ".jpg";
    lines.push_back(done);
  }
  model.snapshot.set({lines});
  model.startOperation(8, "Copying \u201cphotos\u201d\u2026");
  model.startOperation(9, "Compressing \u201cbackup\u201d\u2026");
  model.endOperation(8, "3 items copied", false);
  QWidget host;
  TransfersPopup popup(model, &host);
  ASSERT_NO_FATAL_FAILURE(openUnderAButton(host, popup));
  const auto rows = popup.panel()->lineRows();
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_FALSE(rows.back()->visibleRegion().isEmpty()) << "the newest line is out of sight";
  EXPECT_TRUE(rows.front()->visibleRegion().isEmpty());
  const auto operations = popup.panel()->operationRows();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]->title()->wholeText().toStdString(), "Compressing \u201cbackup\u201d\u2026");
  EXPECT_EQ(operations[1]->title()->wholeText().toStdString(), "Copying \u201cphotos\u201d");
  EXPECT_EQ(operations[1]->accessibleName().toStdString(), "Copying \u201cphotos\u201d");
  screenshot(&popup, "transfers-popup-newest");
  model.endOperation(9, "backup.zip made", true);
  EXPECT_EQ(operations[0]->title()->wholeText().toStdString(), "Compressing \u201cbackup\u201d");
}

// Lines that arrive while the panel is open, as a gesture's lines come from
// the queue after the panel opened for them, are followed to the end.
TEST_F(TransfersPanelLooks, LinesArrivingWhileItIsOpenAreScrolledTo) {
  std::vector<TransferLine> lines;
  auto add = [&](std::uint64_t id) {
    TransferLine waiting = line(id, TransferDirection::upload, {L::Waiting{}});
    waiting.name = "photo-" + std::to_string(id) + ".jpg";
    lines.push_back(waiting);
  };
  for (std::uint64_t id = 1; id <= 3; ++id) add(id);
  model.snapshot.set({lines});
  QWidget host;
  TransfersPopup popup(model, &host);
  ASSERT_NO_FATAL_FAILURE(openUnderAButton(host, popup));
  for (std::uint64_t id = 4; id <= 16; ++id) add(id);
  model.snapshot.set({lines});
  testing::drain();
  const auto rows = popup.panel()->lineRows();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_FALSE(rows.back()->visibleRegion().isEmpty()) << "the newest line is out of sight";
  EXPECT_TRUE(rows.front()->visibleRegion().isEmpty());
  screenshot(&popup, "transfers-popup-followed");
}

// The colour drawn most near a point of the image, in a 3 by 3 square.
bool drawnNear(const QImage& image, QPointF at, const std::function<bool(QColor)>& is) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const QPoint p(int(at.x()) + dx, int(at.y()) + dy);
      if (image.valid(p) && is(image.pixelColor(p))) return true;
    }
  }
  return false;
}

TEST(TransfersButtonDrawing, AQuarterRingFromTwelveToThreeAndTheRedMark) {
  QWidget host;
  TransfersButton button(&host);
  host.resize(60, 40);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(button.size(), QSize(34, 28));
  EXPECT_EQ(transfersRingSquare(QSizeF(34, 28)), QRectF(6, 3, 22, 22));
  EXPECT_EQ(transfersMarkSquare(QSizeF(34, 28)), QRectF(25, 2, 7, 7));
  EXPECT_FALSE(button.setState({}));
  EXPECT_TRUE(button.setState({0.25, true}));
  EXPECT_FALSE(button.setState({0.25, true}));
  const QImage image = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QColor accent = button.palette().color(QPalette::Highlight);
  const auto isAccent = [&](QColor c) {
    return std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
           std::abs(c.blue() - accent.blue()) < 40;
  };
  const auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; };
  const qreal ratio = image.devicePixelRatio();
  // On the ring, radius 10 around (17, 14): half past one is drawn, half
  // past seven is not.
  const QPointF centre(17, 14);
  const auto onRing = [&](double degreesFromTwelve) {
    const double a = qDegreesToRadians(degreesFromTwelve);
    return QPointF(centre.x() + 10 * std::sin(a), centre.y() - 10 * std::cos(a)) * ratio;
  };
  EXPECT_TRUE(drawnNear(image, onRing(45), isAccent));
  EXPECT_FALSE(drawnNear(image, onRing(225), isAccent));
  EXPECT_FALSE(drawnNear(image, onRing(135), isAccent));
  EXPECT_TRUE(drawnNear(image, QPointF(28.5, 5.5) * ratio, isRed));
  // Read aloud as its percent; none without a ring.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&button);
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->text(QAccessible::Value), "25%");
  ASSERT_TRUE(spoken->valueInterface());
  EXPECT_EQ(spoken->valueInterface()->currentValue().toDouble(), 25.0);
  QDir().mkpath(TESSALY_SCREENSHOTS);
  // Large enough to look at.
  EXPECT_TRUE(button.grab().scaled(136, 112, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .save(QString(TESSALY_SCREENSHOTS) + "/transfers-button-25-error.png"));
  button.setState({std::nullopt, true});
  EXPECT_EQ(spoken->text(QAccessible::Value), "");
  const QImage markOnly = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(drawnNear(markOnly, QPointF(28.5, 5.5) * ratio, isRed));
  EXPECT_FALSE(drawnNear(markOnly, onRing(45), isAccent));
}

// --- Over the real core -------------------------------------------------------

class TransfersLive : public testing::LiveWindowBed {
 protected:
  // Uploads go through the proxy, which slows them.
  static void SetUpTestSuite() {
    startSuite(true);
    if (!account_) return;
    // The suite's own, not the account's: nothing can be written there.
    std::filesystem::create_directories(account_->home / "locked");
  }
  static void TearDownTestSuite() { endSuite(); }

  static const TransferLine* lineOf(ServerWindow* window, std::uint64_t id) {
    for (const TransferLine& line : window->transfersModel().snapshot.get().items) {
      if (line.id == id) return &line;
    }
    return nullptr;
  }
  template <class S>
  static bool lineIs(ServerWindow* window, std::uint64_t id) {
    const TransferLine* line = lineOf(window, id);
    return line && std::holds_alternative<S>(line->state.value);
  }
};

TEST_F(TransfersLive, ThreeUploadsStoppedFailedAndArrivedThenClearedWithTheRingFollowing) {
  ServerWindow* window = openSignedIn("Uploads");
  ASSERT_TRUE(window);
  WindowTransfers& transfers = window->transfers();
  TransfersButton* button = transfers.button();
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->state(), TransfersButtonState{});

  // Ctrl+J opens the empty panel and closes it again.
  window->frame()->activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return window->frame()->isActiveWindow(); }));
  window->rows()->setFocus();
  QTest::keyClick(window->frame(), Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() != nullptr; }));
  TransfersPanelView* panel = transfers.popup()->panel();
  EXPECT_TRUE(panel->noneLabel()->isVisible());
  EXPECT_FALSE(panel->clearButton()->isEnabled());
  screenshot(transfers.popup(), "transfers-empty");
  QTest::keyClick(panel, Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; }));

  const std::string big = localFile("big.bin", 48u << 20);
  const std::string refused = localFile("refused.txt", 2000);
  const std::string small = localFile("small.txt", 3000);
  const Bytes home = *window->folderShown();
  auto queue = window->liveSession()->transfers();
  proxy_->delay(std::chrono::milliseconds(150));
  const std::uint64_t bigId = queue->upload(QList<QUrl>{QUrl::fromLocalFile(qs(big))}, home, Conflicts::Ask).at(0);
  const std::uint64_t refusedId =
      queue->upload(QList<QUrl>{QUrl::fromLocalFile(qs(refused))}, join_path(home, Bytes("locked")), Conflicts::Ask).at(0);
  const std::uint64_t smallId = queue->upload(QList<QUrl>{QUrl::fromLocalFile(qs(small))}, home, Conflicts::Ask).at(0);

  transfers.toggle();
  ASSERT_TRUE(transfers.popup());
  panel = transfers.popup()->panel();
  ASSERT_TRUE(testing::runUntil(
      [&] {
        const TransferLine* moving = lineOf(window, bigId);
        return moving && std::holds_alternative<L::Running>(moving->state.value) && moving->bytesDone > 0 &&
               lineIs<L::Failed>(window, refusedId) && lineIs<L::Done>(window, smallId);
      },
      60000));
  ASSERT_EQ(panel->lineRows().size(), 3u);
  TransferLineView* bigRow = panel->lineRow(bigId);
  EXPECT_EQ(buttonLabels(bigRow), QStringList{"Stop"});
  EXPECT_TRUE(bigRow->bar()->isVisible());
  EXPECT_TRUE(button->state().fraction.has_value());
  EXPECT_TRUE(button->state().hasError);
  EXPECT_EQ(panel->lineRow(refusedId)->statusTexts().value(0).toStdString(), texts::transferNotSent());
  EXPECT_EQ(buttonLabels(panel->lineRow(refusedId)), QStringList{"Retry"});
  EXPECT_EQ(panel->lineRow(smallId)->statusTexts(), QStringList{"Sent to Uploads"});
  EXPECT_EQ(buttonLabels(panel->lineRow(smallId)), QStringList{"Show on the Server"});
  EXPECT_TRUE(panel->clearButton()->isEnabled());
  QRect shown = window->frame()->frameGeometry().united(transfers.popup()->frameGeometry());
  screenshotOfScreen(shown, window->screen(), "transfers-running");

  QTest::mouseClick(bigRow->buttons().at(0), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return lineIs<L::Cancelled>(window, bigId); }, 30000));
  proxy_->delay(std::chrono::milliseconds(0));
  testing::drain();
  EXPECT_EQ(panel->lineRow(bigId)->statusTexts(), QStringList{"Upload stopped"});
  EXPECT_EQ(buttonLabels(panel->lineRow(bigId)), QStringList{"Retry"});
  EXPECT_FALSE(panel->lineRow(bigId)->bar()->isVisible());
  EXPECT_EQ(button->state(), (TransfersButtonState{std::nullopt, true}));
  screenshotOfScreen(shown, window->screen(), "transfers-ended");

  // Revealing the upload shows it in the window's folder.
  QTest::mouseClick(panel->lineRow(smallId)->buttons().at(0), Qt::LeftButton);
  EXPECT_EQ(window->folderShown(), home);

  QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return window->transfersModel().snapshot.get().items.empty(); }));
  testing::drain();
  EXPECT_TRUE(panel->noneLabel()->isVisible());
  EXPECT_FALSE(panel->clearButton()->isEnabled());
  EXPECT_EQ(button->state(), TransfersButtonState{});
  EXPECT_TRUE(std::filesystem::exists(account_->home / "small.txt"));
  EXPECT_FALSE(std::filesystem::exists(account_->home / "locked" / "refused.txt"));
}

}  // namespace
}  // namespace tessaly::app
