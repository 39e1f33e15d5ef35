// Closing server windows over the real core, against the real sshd of the
// core's test support behind the fault proxy: a running command and an
// upload over a slowed connection are asked about in turn, waiting asks
// again, and closing anyway cancels the upload and ends the server
// session; the second window of a connection closes without a question
// while the first browses on and refreshes with F5; a window closed while
// its server's key is asked about closes quietly. The questions are saved
// as PNGs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using L = TransferLineState;

// A frame closed is deleted once the event loop turns, which these tests
// turn by hand; its sheets go with it.
bool gone(const QPointer<ServerFrame>& frame) {
  return testing::runUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !frame;
  });
}

class ClosingLive : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
  static void TearDownTestSuite() { endSuite(); }

  // Starts an upload over the slowed connection and waits until it runs.
  std::uint64_t slowUpload(ServerWindow* window, const std::string& name) {
    const std::string big = localFile(name, 48u << 20);
    proxy_->delay(std::chrono::milliseconds(150));
    auto queue = window->liveSession()->transfers();
    const std::uint64_t id =
        queue->upload(QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(big))}, *window->folderShown(), Conflicts::Replace).at(0);
    EXPECT_TRUE(testing::runUntil(
        [&] {
          for (const TransferLine& line : queue->snapshot().items) {
            if (line.id == id) return std::holds_alternative<L::Running>(line.state.value) && line.bytesDone > 0;
          }
          return false;
        },
        60000));
    return id;
  }
  // The close question shown on `frame`, once it is there.
  AlertDialog* question(ServerFrame* frame) {
    return shownWindow<AlertDialog>([frame](AlertDialog* alert) { return alert->parentWidget() == frame; }, 10000);
  }
  static std::string textOf(AlertDialog* alert, const char* name) {
    auto* label = alert->findChild<QLabel*>(name);
    return label ? label->text().toStdString() : std::string();
  }
  static void press(AlertDialog* alert, int button) {
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(alert->findChild<QPushButton*>(QString("alertButton%1").arg(button)), Qt::LeftButton);
    testing::runUntil([&] { return !open; });
  }

};

TEST_F(ClosingLive, ACommandThenTheUploadsAreAskedAboutAndClosingAnywayEndsTheSession) {
  ServerWindow* window = openSignedIn("Uploads");
  ASSERT_TRUE(window);
  QPointer<ServerFrame> frame = window->frame();
  // A command that runs until the test ends it.
  Answered<WindowOperation::Done> held;
  WindowOperation operation;
  operation.title = "Compressing “big.bin”";
  operation.failureTitle = "Not compressed";
  operation.work = [&](const std::shared_ptr<Task>&, Answered<WindowOperation::Done> done) { held = std::move(done); };
  window->runOperation(std::move(operation));
  slowUpload(window, "big.bin");
  auto queue = window->liveSession()->transfers();
  const std::size_t connections = proxy_->open_connections();
  ASSERT_GE(connections, 1u);

  window->perform(Command::closeWindow);
  AlertDialog* asked = question(frame);
  ASSERT_TRUE(asked);
  EXPECT_EQ(textOf(asked, "alertMessage"), texts::operationCloseTitle());
  EXPECT_EQ(textOf(asked, "alertInformative"), texts::operationCloseText(1) + "\n\nCompressing “big.bin”");
  EXPECT_TRUE(asked->isModal());
  EXPECT_EQ(asked->windowModality(), Qt::WindowModal);
  screenshot(asked, "close-operations-question");
  // Waiting changes nothing, and the next close asks again.
  press(asked, CLOSE_WAIT);
  EXPECT_TRUE(frame && frame->isVisible());
  EXPECT_EQ(ServerWindows::registry().size(), 1u);
  window->perform(Command::closeWindow);
  asked = question(frame);
  ASSERT_TRUE(asked);
  EXPECT_EQ(textOf(asked, "alertMessage"), texts::operationCloseTitle());
  press(asked, CLOSE_ANYWAY);

  // The last window of the connection: the uploads next.
  asked = question(frame);
  ASSERT_TRUE(asked);
  EXPECT_EQ(textOf(asked, "alertMessage"), texts::transferCloseConnectionTitle("Uploads"));
  EXPECT_EQ(textOf(asked, "alertInformative"), texts::transferCloseConnectionText(1));
  // It says what closing does to the transfer, not only that it runs.
  EXPECT_NE(textOf(asked, "alertInformative").find("Closing the window stops it before it finishes"),
            std::string::npos);
  screenshot(asked, "close-transfers-question");
  press(asked, CLOSE_ANYWAY);
  // The queue goes with the session it ended: the upload is cancelled and
  // never arrives.
  for (const TransferLine& line : queue->snapshot().items) std::cerr << "LINE " << line.id << " " << line.state.value.index() << "\n";
  EXPECT_TRUE(ServerWindows::registry().empty());
  ASSERT_TRUE(gone(frame));
  EXPECT_TRUE(queue->snapshot().items.empty());
  EXPECT_FALSE(fs::exists(account_->home / "big.bin"));
  // The server sees the connection close.
  proxy_->delay(std::chrono::milliseconds(0));
  EXPECT_TRUE(testing::runUntil([&] { return proxy_->open_connections() == 0; }, 30000));
  // The command's end comes after its window went: nobody is told.
  ASSERT_TRUE(held);
  held(tl::unexpected(Failure{TaskCancelled{}}));
  testing::drain();
  EXPECT_EQ(shownWindow<AlertDialog>({}, 500), nullptr);
}

TEST_F(ClosingLive, TheOtherWindowOfAConnectionClosesUnaskedAndTheFirstBrowsesOnWithF5) {
  ServerWindow* first = openSignedIn("Twice");
  ASSERT_TRUE(first);
  slowUpload(first, "twice.bin");
  // A second window of the same connection joins its session.
  auto second = ServerWindows::makeController(first->connectionId(), first->connectionName(), std::nullopt);
  ServerWindows::registry().push_back(second);
  second->showWindow(first);
  second->connect(false);
  auto* other = dynamic_cast<ServerWindow*>(second.get());
  ASSERT_TRUE(other);
  ASSERT_TRUE(testing::runUntil([&] { return other->session() && other->folderShown(); }, 30000));
  ASSERT_EQ(ServerWindows::serverWindowsForConnection(first->connectionId()).size(), 2u);
  QPointer<ServerFrame> otherFrame = other->frame();
  other->perform(Command::closeWindow);
  EXPECT_TRUE(gone(otherFrame));
  EXPECT_EQ(shownWindow<AlertDialog>({}, 500), nullptr);
  EXPECT_EQ(ServerWindows::registry().size(), 1u);
  second.reset();

  // The first one goes on: F5 lists its folder again.
  proxy_->delay(std::chrono::milliseconds(0));
  first->liveSession()->transfers()->cancelAll();
  EXPECT_TRUE(first->session()->state().is<SessionState::Ready>());
  std::ofstream(account_->home / "made-meanwhile.txt") << "new\n";
  first->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(first->frame()));
  first->rows()->setFocus();
  QTest::keyClick(first->rows(), Qt::Key_F5);
  EXPECT_TRUE(testing::runUntil([&] { return testing::outlineRow(first->rows(), "made-meanwhile.txt").isValid(); },
                                30000));
  fs::remove(account_->home / "made-meanwhile.txt");
}

TEST_F(ClosingLive, ClosedWhileItsServerKeyIsAskedAboutItClosesQuietly) {
  const std::string id = saveConnection("Asked");
  ASSERT_FALSE(id.empty());
  delegate->services()->open(id, OpenPlacement::front);
  auto* frame = shownWindow<ServerFrame>();
  ASSERT_TRUE(frame);
  QPointer<QuestionSheet> sheet = sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1"));
  ASSERT_TRUE(sheet);
  QPointer<ServerFrame> shown(frame);
  frame->current()->perform(Command::closeWindow);
  EXPECT_TRUE(gone(shown));
  EXPECT_FALSE(sheet);
  EXPECT_TRUE(ServerWindows::registry().empty());
  // No password is asked later, and no alert.
  EXPECT_EQ(shownWindow<QuestionSheet>({}, 1500), nullptr);
  EXPECT_EQ(shownWindow<AlertDialog>({}, 100), nullptr);
}

}  // namespace
}  // namespace tessaly::app
