// The transfers panel and its button: drawn from made lines for the rows'
// states and for bad input, and over the real core against the real sshd,
// where three uploads over a slowed connection are stopped, fail and
// arrive, and Clear takes the ended ones away, and where a download by
// rsync that a full disk stops leaves nothing on that disk once cleared.
// Each main state is saved as a PNG.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QtMath>
#include <QAccessible>
#include <filesystem>
#include <fstream>
#include <map>

#include "models/common/mnemonics.h"
#include "models/bridge/texts.h"
#include "support/tmpfs.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "tests/transfers/panel_lines.h"
#include "windows/common/plain_text.h"
#include "windows/transfers/transfers_button.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

using L = TransferLineState;
using Kind = LinePart::Kind;
using testing::buttonLabels;
using testing::clickButton;
using testing::clickPart;
using testing::partsOf;
using testing::textsOf;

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
  // Downloads numbered from 1, each waiting.
  static std::vector<TransferLine> waitingDownloads(std::uint64_t count) {
    std::vector<TransferLine> lines;
    for (std::uint64_t id = 1; id <= count; ++id) {
      TransferLine each = line(id, TransferDirection::download, {L::Waiting{}});
      each.name = "file-" + std::to_string(id) + ".dat";
      each.to = "/home/me/Downloads";
      lines.push_back(each);
    }
    return lines;
  }
  static bool shown(const TransfersPanelView& panel, int row) { return panel.lines()->shownRect(row).has_value(); }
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
  remarks.report.edit().files = 120;
  remarks.report.edit().folders = 8;
  remarks.report.edit().bytes = 5'300'000;
  remarks.report.edit().skipped = {{"site/current", "releases/7"}};
  remarks.report.edit().failed = {{"site/locked.txt", {"problem.denied", {{"name", "locked.txt"}}}}};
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
  // The operation first, then the lines in the queue's order.
  ASSERT_EQ(panel.listModel().rowCount(), 4);
  EXPECT_EQ(panel.listModel().operationRow(9), 0);
  const int runningRow = 1, failedRow = 2, remarksRow = 3;
  EXPECT_EQ(panel.listModel().lineRow(3), remarksRow);
  EXPECT_EQ(textsOf(&panel, runningRow, Kind::badge), QStringList{"rsync"});
  EXPECT_TRUE(partsOf(&panel, failedRow, Kind::badge).empty());
  EXPECT_EQ(partsOf(&panel, runningRow, Kind::bar).size(), 1u);
  EXPECT_TRUE(partsOf(&panel, failedRow, Kind::bar).empty());
  EXPECT_EQ(textsOf(&panel, runningRow, Kind::text),
            (QStringList{"Uploading: 3.4 MB of 12 MB", "14 of 52 files", "850 KB/s, 10 seconds left"}));
  EXPECT_EQ(buttonLabels(&panel, runningRow), QStringList{"Stop"});
  EXPECT_EQ(buttonLabels(&panel, failedRow), QStringList{"Retry"});
  EXPECT_EQ(buttonLabels(&panel, remarksRow), (QStringList{"Show on the Server", "Retry Those That Failed"}));
  EXPECT_TRUE(partsOf(&panel, failedRow, Kind::reportToggle).empty());
  EXPECT_EQ(textsOf(&panel, remarksRow, Kind::reportToggle), QStringList{qs(texts::transferSomeFailed(1))});
  EXPECT_TRUE(partsOf(&panel, remarksRow, Kind::reportLine).empty());
  screenshot(&panel, "transfers-panel-rows");

  EXPECT_TRUE(clickButton(&panel, runningRow, "Stop"));
  EXPECT_TRUE(clickButton(&panel, remarksRow, "Retry Those That Failed"));
  EXPECT_TRUE(clickButton(&panel, panel.listModel().operationRow(9), "Stop"));
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{1});
  EXPECT_EQ(retried, std::vector<std::uint64_t>{3});
  EXPECT_EQ(stopped, std::vector<std::uint64_t>{9});

  // The unfolded report stays with its row while its line stays.
  ASSERT_TRUE(clickPart(&panel, remarksRow, Kind::reportToggle));
  EXPECT_FALSE(partsOf(&panel, remarksRow, Kind::reportLine).empty());
  running.bytesDone = 6'000'000;
  model.snapshot.set({{running, failed, remarks}});
  EXPECT_EQ(panel.listModel().lineRow(3), remarksRow);
  EXPECT_TRUE(panel.listModel().showsReport(remarksRow));
  EXPECT_FALSE(partsOf(&panel, remarksRow, Kind::reportLine).empty());
  EXPECT_EQ(panel.listModel().look(runningRow).progress, 0.5);
  testing::drain();
  screenshot(&panel, "transfers-panel-report");

  // Those that leave take their rows along.
  model.snapshot.set({{running}});
  testing::drain();
  EXPECT_EQ(panel.listModel().rowCount(), 2);
  EXPECT_EQ(panel.listModel().lineRow(3), -1);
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
  EXPECT_EQ(panel.listModel().look(0).progress, 1.0);
  EXPECT_EQ(textsOf(&panel, 1, Kind::head), QStringList{" to /srv/www/media"});
  EXPECT_GT(panel.lines()->visualRect(panel.listModel().index(1)).height(), 0);
  ASSERT_EQ(buttonLabels(&panel, 1).size(), 1);
  // The buttons of both rows end at the same edge.
  EXPECT_EQ(partsOf(&panel, 0, Kind::button).at(0).rect.right(), partsOf(&panel, 1, Kind::button).at(0).rect.right());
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
  const TransfersPanelView& panel = *popup.panel();
  ASSERT_EQ(panel.listModel().rowCount(), 16);
  EXPECT_TRUE(shown(panel, 15)) << "the newest line is out of sight";
  EXPECT_FALSE(shown(panel, 2));
  EXPECT_EQ(textsOf(&panel, 0, Kind::head), QStringList{"Compressing \u201cbackup\u201d\u2026"});
  EXPECT_EQ(textsOf(&panel, 1, Kind::head), QStringList{"Copying \u201cphotos\u201d"});
  EXPECT_EQ(panel.listModel().index(1).data(Qt::AccessibleTextRole).toString().toStdString(),
            "Copying \u201cphotos\u201d");
  screenshot(&popup, "transfers-popup-newest");
  model.endOperation(9, "backup.zip made", true);
  EXPECT_EQ(textsOf(&panel, 0, Kind::head), QStringList{"Compressing \u201cbackup\u201d"});
  EXPECT_EQ(textsOf(&panel, 0, Kind::text), QStringList{"backup.zip made"});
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
  const TransfersPanelView& panel = *popup.panel();
  ASSERT_EQ(panel.listModel().rowCount(), 16);
  EXPECT_TRUE(shown(panel, 15)) << "the newest line is out of sight";
  EXPECT_FALSE(shown(panel, 0));
  screenshot(&popup, "transfers-popup-followed");
}

// From the keyboard, a line's menu holds its buttons and Copy, and Right
// and Left unfold and fold its report.
TEST_F(TransfersPanelLooks, ALinesMenuHoldsItsButtonsAndCopyAndArrowsFoldItsReport) {
  TransferLine remarks = line(3, TransferDirection::upload, {L::DoneWithRemarks{}});
  remarks.name = "site";
  remarks.report = TransferLineReport{};
  remarks.report.edit().files = 2;
  remarks.report.edit().failed = {{"site/locked.txt", {"problem.denied", {{"name", "locked.txt"}}}}};
  model.snapshot.set({{remarks}});
  std::vector<std::uint64_t> retried;
  model.actions.retry = [&](std::uint64_t id) { retried.push_back(id); };
  TransfersPanelView panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  TransferLinesView* list = panel.lines();
  list->setFocus();
  list->setCurrentIndex(panel.listModel().index(0));

  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_TRUE(panel.listModel().showsReport(0));
  EXPECT_FALSE(partsOf(&panel, 0, Kind::reportLine).empty());
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_FALSE(panel.listModel().showsReport(0));

  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = nullptr;
  ASSERT_TRUE(testing::runUntil([&] {
    menu = list->findChild<QMenu*>("transferLineMenu");
    return menu && menu->isVisible();
  }));
  QStringList items;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) items << QString::fromStdString(withoutMnemonic(action->text().toStdString()));
  }
  EXPECT_EQ(items, (QStringList{"Show on the Server", "Retry Those That Failed", "Copy"}));
  screenshot(menu, "transfers-line-menu");
  menu->actions().at(1)->trigger();
  EXPECT_EQ(retried, std::vector<std::uint64_t>{3});
  menu->close();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "site to /srv/www/media\nSent to Web");
}

// A queue of 5,000 lines shows at its end, draws its symbols once, and its
// lines act through the list: Stop on one, Retry once it stopped, by the
// mouse, the keyboard and a screen reader alike.
TEST_F(TransfersPanelLooks, FiveThousandLinesShowAndOneIsStoppedAndRetriedThroughTheList) {
  constexpr std::uint64_t COUNT = 5000;
  std::vector<TransferLine> lines = waitingDownloads(COUNT);
  model.snapshot.set({lines});
  std::vector<std::uint64_t> cancelled, retried;
  model.actions.cancel = [&](std::uint64_t id) { cancelled.push_back(id); };
  model.actions.retry = [&](std::uint64_t id) { retried.push_back(id); };
  QWidget host;
  TransfersPopup popup(model, &host);
  ASSERT_NO_FATAL_FAILURE(openUnderAButton(host, popup));
  TransfersPanelView* panel = popup.panel();
  ASSERT_EQ(panel->listModel().rowCount(), int(COUNT));
  EXPECT_TRUE(shown(*panel, int(COUNT) - 1)) << "the newest line is out of sight";
  // Only what is on screen was worked out.
  EXPECT_LT(panel->listModel().looksMade(), 100u);
  screenshot(&popup, "transfers-popup-5000");

  // Stop, by a click where the line draws it.
  const int row = int(COUNT) - 3;
  EXPECT_EQ(buttonLabels(panel, row), QStringList{"Stop"});
  ASSERT_TRUE(clickButton(panel, row, "Stop"));
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{COUNT - 2});
  // The queue's next snapshot says it stopped: Retry instead.
  lines[std::size_t(row)].state = {L::Cancelled{}};
  model.snapshot.set({lines});
  EXPECT_EQ(testing::lineStatusTexts(panel, COUNT - 2), QStringList{"Download stopped"});
  EXPECT_EQ(buttonLabels(panel, row), QStringList{"Retry"});
  ASSERT_TRUE(clickButton(panel, row, "Retry"));
  EXPECT_EQ(retried, std::vector<std::uint64_t>{COUNT - 2});

  // From the keyboard: the list takes the focus, and Return presses the
  // current line's button.
  TransferLinesView* list = panel->lines();
  list->setFocus();
  list->setCurrentIndex(panel->listModel().index(row));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(retried, (std::vector<std::uint64_t>{COUNT - 2, COUNT - 2}));
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{COUNT - 2, COUNT - 3}));

  // A screen reader reads each line by name, its texts and buttons inside.
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(list);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->role(), QAccessible::List);
  ASSERT_EQ(read->childCount(), int(COUNT));
  QAccessibleInterface* stopped = read->child(row);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->role(), QAccessible::ListItem);
  EXPECT_EQ(stopped->text(QAccessible::Name).toStdString(), "file-4998.dat to /home/me/Downloads");
  EXPECT_EQ(stopped->text(QAccessible::Description).toStdString(), "Download stopped");
  EXPECT_EQ(read->indexOfChild(stopped), row);
  // As Qt's own lists, a table of one column, so that a reader keeps no
  // copy of lines that come and go.
  ASSERT_TRUE(read->tableInterface());
  EXPECT_EQ(read->tableInterface()->rowCount(), int(COUNT));
  EXPECT_EQ(read->tableInterface()->cellAt(row, 0), stopped);
  ASSERT_TRUE(stopped->tableCellInterface());
  EXPECT_EQ(stopped->tableCellInterface()->rowIndex(), row);
  std::map<QString, QAccessibleInterface*> inside;
  for (int at = 0; at < stopped->childCount(); ++at) {
    QAccessibleInterface* part = stopped->child(at);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->parent(), stopped);
    EXPECT_EQ(stopped->indexOfChild(part), at);
    inside[part->text(QAccessible::Name)] = part;
  }
  ASSERT_TRUE(inside.count("Download stopped"));
  EXPECT_EQ(inside["Download stopped"]->role(), QAccessible::StaticText);
  ASSERT_TRUE(inside.count("Retry"));
  QAccessibleInterface* retry = inside["Retry"];
  EXPECT_EQ(retry->role(), QAccessible::Button);
  EXPECT_FALSE(retry->rect().isEmpty());
  ASSERT_TRUE(retry->actionInterface());
  retry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(retried.size(), 3u);
  EXPECT_EQ(retried.back(), COUNT - 2);
  // A line far out of sight is read all the same, and says it is not shown.
  QAccessibleInterface* first = read->child(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "file-1.dat to /home/me/Downloads");
  EXPECT_TRUE(first->state().offscreen);

  // Scrolled through, the list drew its few symbols once each.
  list->scrollToTop();
  testing::drain();
  list->scrollToBottom();
  testing::drain();
  EXPECT_LE(list->picturesDrawn(), 4u);
}

// Every line of 5,000 ending at once is measured again, and only the lines
// drawn keep their look: a long queue's ended lines hold no texts worked
// out for a screen that never showed them.
TEST_F(TransfersPanelLooks, FiveThousandLinesEndingAtOnceKeepTheLooksOfTheLinesShownOnly) {
  constexpr std::uint64_t COUNT = 5000;
  std::vector<TransferLine> lines = waitingDownloads(COUNT);
  model.snapshot.set({lines});
  QWidget host;
  TransfersPopup popup(model, &host);
  ASSERT_NO_FATAL_FAILURE(openUnderAButton(host, popup));
  TransfersPanelView* panel = popup.panel();
  ASSERT_EQ(panel->listModel().rowCount(), int(COUNT));

  for (TransferLine& each : lines) each.state = {L::Cancelled{}};
  model.snapshot.set({lines});
  testing::drain();
  EXPECT_TRUE(shown(*panel, int(COUNT) - 1)) << "the newest line is out of sight";
  EXPECT_EQ(testing::lineStatusTexts(panel, COUNT), QStringList{"Download stopped"});
  EXPECT_LT(panel->listModel().looksKept(), 100u);
  screenshot(&popup, "transfers-popup-5000-stopped");
  // A line out of sight says the same once drawn.
  panel->lines()->scrollTo(panel->listModel().index(0));
  testing::drain();
  EXPECT_EQ(testing::lineStatusTexts(panel, 1), QStringList{"Download stopped"});
  EXPECT_LT(panel->listModel().looksKept(), 200u);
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
  const auto rowOf = [&](std::uint64_t id) { return testing::lineRowOf(panel, id); };
  ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 3; }));
  EXPECT_EQ(buttonLabels(panel, rowOf(bigId)), QStringList{"Stop"});
  EXPECT_EQ(partsOf(panel, rowOf(bigId), Kind::bar).size(), 1u);
  EXPECT_TRUE(button->state().fraction.has_value());
  EXPECT_TRUE(button->state().hasError);
  EXPECT_EQ(testing::lineStatusTexts(panel, refusedId).value().value(0).toStdString(), texts::transferNotSent());
  EXPECT_EQ(buttonLabels(panel, rowOf(refusedId)), QStringList{"Retry"});
  EXPECT_EQ(testing::lineStatusTexts(panel, smallId), QStringList{"Sent to Uploads"});
  EXPECT_EQ(buttonLabels(panel, rowOf(smallId)), QStringList{"Show on the Server"});
  EXPECT_TRUE(panel->clearButton()->isEnabled());
  QRect shown = window->frame()->frameGeometry().united(transfers.popup()->frameGeometry());
  screenshotOfScreen(shown, window->screen(), "transfers-running");

  ASSERT_TRUE(clickButton(panel, rowOf(bigId), "Stop"));
  ASSERT_TRUE(testing::runUntil([&] { return lineIs<L::Cancelled>(window, bigId); }, 30000));
  proxy_->delay(std::chrono::milliseconds(0));
  testing::drain();
  EXPECT_EQ(testing::lineStatusTexts(panel, bigId), QStringList{"Upload stopped"});
  EXPECT_EQ(buttonLabels(panel, rowOf(bigId)), QStringList{"Retry"});
  EXPECT_TRUE(partsOf(panel, rowOf(bigId), Kind::bar).empty());
  EXPECT_EQ(button->state(), (TransfersButtonState{std::nullopt, true}));
  screenshotOfScreen(shown, window->screen(), "transfers-ended");

  // Revealing the upload shows it in the window's folder.
  ASSERT_TRUE(clickButton(panel, rowOf(smallId), "Show on the Server"));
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

// --- A download by rsync into a small disk -----------------------------------

class TransfersOnASmallDisk : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(local.isValid());
    downloads = std::filesystem::path(local.path().toStdString()) / "small";
    std::filesystem::create_directories(downloads);
    disk = std::make_unique<tessaly::testing::Tmpfs>(downloads, "12m", ::getuid(), ::getgid());
    if (!disk->mounted()) GTEST_SKIP() << disk->why();
    // The application as the program starts it, downloading into the
    // small disk.
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
    delegate = launchAppIn(folder.path(), platform,
                           [&](AppDelegate::Options& options) { options.downloads = downloads.string(); });
    ASSERT_FALSE(delegate->launchError());
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    disk.reset();
  }

  QTemporaryDir local;
  std::filesystem::path downloads;
  std::unique_ptr<tessaly::testing::Tmpfs> disk;
};

// A large file of the server replacing a small one of this computer goes
// by rsync, which the full disk stops, as it stops the SFTP passes after
// it: the line says the disk of this computer is full, the file here is as
// it was, and once the line is cleared nothing of the run stays on the
// disk (no ".tsy-partial" folder, no partial file).
TEST_F(TransfersOnASmallDisk, ADownloadStoppedByAFullDiskLeavesNothingOnItOnceCleared) {
  std::string theirs(20u << 20, '\0');
  std::mt19937_64 random(11);
  for (char& c : theirs) c = char(random());
  serverFile("big.bin", theirs);
  const std::string ours = "the small file this computer had\n";
  std::ofstream(downloads / "big.bin", std::ios::binary) << ours;

  ServerWindow* window = openSignedIn("Downloads on a small disk");
  ASSERT_TRUE(window);
  window->frame()->resize(980, 600);
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "big.bin").isValid(); }));
  testing::selectRowNamed(window->rows(), "big.bin");
  window->perform(Command::downloadItems);
  AlertDialog* question = alertSaying(texts::replaceFileTitle("big.bin", downloads.string()));
  ASSERT_TRUE(question) << "the download did not ask about the name";
  QPushButton* replace = alertButton(question, texts::replaceFileReplace());
  ASSERT_TRUE(replace);
  QPointer<AlertDialog> open(question);
  QTest::mouseClick(replace, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));

  WindowTransfers& transfers = window->transfers();
  const auto line = [&]() -> std::optional<TransferLine> {
    const TransfersSnapshot snapshot = window->transfersModel().snapshot.get();
    if (snapshot.items.size() != 1) return std::nullopt;
    return snapshot.items[0];
  };
  ASSERT_TRUE(testing::runUntil([&] { return line() && line()->state.ended(); }, 60000));
  ASSERT_TRUE(std::holds_alternative<L::Failed>(line()->state.value)) << "the download did not fail";
  transfers.toggle();
  ASSERT_TRUE(transfers.popup());
  TransfersPanelView* panel = transfers.popup()->panel();
  ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 1; }));
  const QStringList status = testing::lineStatusTexts(panel, line()->id).value_or(QStringList{});
  EXPECT_TRUE(status.join(' ').contains(QString::fromStdString(downloads.string()))) << status.join(" | ").toStdString();
  EXPECT_FALSE(status.join(' ').contains(".tsy-partial")) << status.join(" | ").toStdString();
  screenshotOfScreen(window->frame()->frameGeometry().united(transfers.popup()->frameGeometry()),
                     window->screen(), "transfers-download-disk-full");

  QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return window->transfersModel().snapshot.get().items.empty(); }));
  const auto onDisk = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(downloads))
      names.push_back(entry.path().lexically_relative(downloads).string());
    return names;
  };
  EXPECT_TRUE(testing::runUntil([&] { return onDisk() == std::vector<std::string>{"big.bin"}; }))
      << "on the disk: " << ::testing::PrintToString(onDisk());
  EXPECT_EQ(fileText(downloads / "big.bin"), ours);
  EXPECT_TRUE(fileText(account_->home / "big.bin") == theirs) << "the server's file changed";
  screenshotOfScreen(window->frame()->frameGeometry().united(transfers.popup()->frameGeometry()),
                     window->screen(), "transfers-download-disk-full-cleared");
}

// A press on a line's button acts on that line and that button alone: a
// snapshot that lands between the press and the release, and moves lines or
// changes the button, never makes the click act on another transfer.
TEST_F(TransfersLive, APressActsOnTheLineAndTheButtonItWasMadeOnWhateverLandsBeforeTheRelease) {
  ServerWindow* window = openSignedIn("Presses");
  ASSERT_TRUE(window);
  WindowTransfers& transfers = window->transfers();
  TransfersPanelModel& model = window->transfersModel();
  auto queue = window->liveSession()->transfers();
  // What the panel's buttons ask of the queue, passed on to it.
  std::vector<std::pair<std::string, std::uint64_t>> asked;
  const auto cancel = model.actions.cancel;
  const auto retry = model.actions.retry;
  model.actions.cancel = [&, cancel](std::uint64_t id) {
    asked.emplace_back("cancel", id);
    cancel(id);
  };
  model.actions.retry = [&, retry](std::uint64_t id) {
    asked.emplace_back("retry", id);
    retry(id);
  };
  const std::string into = folder.filePath("downloads").toStdString();
  std::filesystem::create_directories(into);
  for (int n = 1; n <= 6; ++n) ownedFile(account_->home / ("part-" + std::to_string(n) + ".bin"), "x", 64u << 20);
  const Bytes home = *window->folderShown();
  // Slowed, so that every line still waits or runs when the case is done.
  proxy_->delay(std::chrono::milliseconds(150));
  transfers.toggle();
  ASSERT_TRUE(transfers.popup());
  TransfersPanelView* panel = transfers.popup()->panel();
  TransferLinesView* list = panel->lines();

  struct Case {
    const char* name;
    const char* shot;
    // Makes a snapshot land while the button is held down on the fourth line.
    std::function<void(const std::vector<std::uint64_t>& ids)> between;
    // What the release asks: the fourth line stopped, or nothing.
    bool stopsTheFourth;
  };
  const std::vector<Case> cases{
      {"the first line leaves", "transfers-press-held-a-line-left",
       [&](const std::vector<std::uint64_t>& ids) {
         queue->cancel(ids[0]);
         ASSERT_TRUE(testing::runUntil([&] { return lineIs<L::Cancelled>(window, ids[0]); }, 30000));
         queue->clearFinished();
         ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 5; }, 30000));
       },
       true},
      {"an operation comes on top", "transfers-press-held-an-operation-on-top",
       [&](const std::vector<std::uint64_t>&) {
         model.startOperation(77, "Compressing \u201cparts\u201d\u2026");
         ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 7; }));
       },
       true},
      {"its Stop turns into Retry", "transfers-press-held-stop-became-retry",
       [&](const std::vector<std::uint64_t>& ids) {
         queue->cancel(ids[3]);
         ASSERT_TRUE(testing::runUntil(
             [&] { return buttonLabels(panel, testing::lineRowOf(panel, ids[3])) == QStringList{"Retry"}; }, 30000));
       },
       false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    asked.clear();
    std::vector<std::uint64_t> ids;
    for (int n = 1; n <= 6; ++n) {
      const Bytes item = join_path(home, Bytes("part-" + std::to_string(n) + ".bin"));
      ids.push_back(queue->download({item}, into, Conflicts::KeepBoth).at(0));
    }
    ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 6; }, 30000));
    const int fourth = testing::lineRowOf(panel, ids[3]);
    ASSERT_EQ(buttonLabels(panel, fourth), QStringList{"Stop"});
    list->scrollTo(panel->listModel().index(fourth));
    testing::drain();
    const QPoint at = partsOf(panel, fourth, Kind::button).at(0).rect.center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_NO_FATAL_FAILURE(each.between(ids));
    screenshotOfScreen(window->frame()->frameGeometry().united(transfers.popup()->frameGeometry()), window->screen(),
                       each.shot);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    using Asked = std::vector<std::pair<std::string, std::uint64_t>>;
    const Asked expected = each.stopsTheFourth ? Asked{{"cancel", ids[3]}} : Asked{};
    EXPECT_EQ(asked, expected);
    if (each.stopsTheFourth) {
      EXPECT_TRUE(testing::runUntil([&] { return lineIs<L::Cancelled>(window, ids[3]); }, 30000));
    }
    // The next case starts from an empty panel.
    model.removeOperation(77);
    queue->cancelAll();
    ASSERT_TRUE(testing::runUntil(
        [&] {
          for (const TransferLine& line : model.snapshot.get().items) {
            if (!std::holds_alternative<L::Cancelled>(line.state.value)) return false;
          }
          return true;
        },
        30000));
    queue->clearFinished();
    ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() == 0; }, 30000));
  }
}

}  // namespace
}  // namespace tessaly::app
