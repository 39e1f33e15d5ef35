// Drops into the folder outline of a server window over the real core,
// against two real sshd servers of the core's test support, with drag
// events made by the test: a row dragged onto a subfolder moves there on
// the server once its question is answered and, with Ctrl held, is copied;
// the folder hovered is outlined; a local file dropped is uploaded; trash
// items dropped go back into the folder; another server's rows are copied
// between the two servers; a read-only window takes no drop; dropped paths
// the server cannot have end in the window's alert of a problem.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "models/common/text_util.h"
#include "models/folders/server_items.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/folders/outline_drops.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr Qt::DropActions OFFERED = Qt::CopyAction | Qt::MoveAction;

// The suite's account on the suite's sshd, and another account on a
// second one, for the rows that cross between two servers.
class Drops : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(false);
    startOtherServer();
  }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string name = "drops-" + std::to_string(++made_);
    top = account_->home / name;
    ASSERT_NO_FATAL_FAILURE(ownedFolder(top / "sub"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "a.txt", "a\n"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "b.txt", "b\n"));
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!top.empty()) fs::remove_all(top);
  }

  // A window of a new connection to `account` on `server`, showing `shown`.
  ServerWindow* openWindow(const std::string& name, const tessaly::testing::SshServer& server,
                           const tessaly::testing::TestAccount& account, const fs::path& shown, bool readOnly = false) {
    ServerWindow* opened = openSignedIn(name, [&](ConnectionRecord& record) {
      record.port = server.port();
      record.user = account.name;
      record.tag.readOnly = readOnly;
    });
    if (!opened) return nullptr;
    opened->showFolder(Bytes(shown.string()));
    opened->frame()->resize(900, 520);
    if (!testing::runUntil([&] { return rowNamed(opened, "a.txt").isValid() || rowNamed(opened, "c.txt").isValid(); })) {
      return nullptr;
    }
    return opened;
  }

  static QModelIndex rowNamed(ServerWindow* window, const char* name) {
    return testing::outlineRow(window->rows(), QString::fromLatin1(name));
  }
  static QPoint pointOf(ServerWindow* window, const char* name) {
    return window->rows()->visualRect(rowNamed(window, name)).center();
  }
  // The selected rows of `window` as its drag carries them.
  static std::unique_ptr<QMimeData> dragOf(ServerWindow* window, const char* name) {
    window->rows()->selectOnly(rowNamed(window, name));
    return window->dragData();
  }

  // The drag enters `window`'s outline and moves to `at`: the action it
  // shows, none when it is refused there.
  static Qt::DropAction hover(ServerWindow* window, const QMimeData& data, QPoint at,
                              Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QWidget* viewport = window->rows()->viewport();
    QDragEnterEvent enter(at, OFFERED, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at, OFFERED, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &move);
    return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
  }
  static Qt::DropAction drop(ServerWindow* window, const QMimeData& data, QPoint at,
                             Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QDropEvent dropped(at, OFFERED, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(window->rows()->viewport(), &dropped);
    return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
  }
  static Qt::DropAction hoverAndDrop(ServerWindow* window, const QMimeData& data, QPoint at,
                                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const Qt::DropAction shown = hover(window, data, at, keys);
    if (shown == Qt::IgnoreAction) return shown;
    return drop(window, data, at, keys);
  }

  static inline int made_ = 0;
  // The question before a dropped move, answered with Move.
  static bool answerMove(const std::string& message) {
    auto* question = shownWindow<AlertDialog>([&](AlertDialog* alert) {
      auto* label = alert->findChild<QLabel*>("alertMessage");
      return label && label->text().toStdString() == message;
    });
    if (!question) return false;
    QPointer<AlertDialog> open(question);
    question->done(1000);
    return testing::runUntil([&] { return !open || !open->isVisible(); });
  }

  fs::path top;
};

TEST_F(Drops, ARowDraggedOntoASubfolderMovesThereAndWithCtrlIsCopied) {
  ServerWindow* window = openWindow("Drops", *server_, *account_, top);
  ASSERT_TRUE(window);
  std::unique_ptr<QMimeData> a = dragOf(window, "a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(readServerItems(*a), (ServerItems{window->connectionId(), {Bytes((top / "a.txt").string())}}));

  // Any place that takes drops decides as the outline does.
  const Bytes sub = (top / "sub").string();
  EXPECT_EQ(window->validateDropIntoFolder(*a, false, sub), DropOperation::move);
  EXPECT_EQ(window->validateDropIntoFolder(*a, true, sub), DropOperation::copy);
  EXPECT_EQ(window->validateDropIntoFolder(*a, false, Bytes(top.string())), DropOperation::none);

  // Hovering the subfolder outlines its row.
  EXPECT_EQ(hover(window, *a, pointOf(window, "sub")), Qt::MoveAction);
  ASSERT_TRUE(window->drops()->highlightShown());
  ASSERT_TRUE(window->drops()->highlightedRow());
  EXPECT_EQ(window->drops()->highlightedRow()->path, sub);
  screenshot(window->frame(), "drop-hovering-folder");
  // Over its own folder (the top row, or a file beside it) it has nowhere to go.
  EXPECT_EQ(hover(window, *a, pointOf(window, "b.txt")), Qt::IgnoreAction);
  EXPECT_FALSE(window->drops()->highlightShown());

  EXPECT_EQ(hoverAndDrop(window, *a, pointOf(window, "sub")), Qt::MoveAction);
  // A move asks first.
  ASSERT_TRUE(answerMove(texts::dropMoveTitleOne("a.txt", "sub")));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sub" / "a.txt") && !fs::exists(top / "a.txt"); }));
  EXPECT_FALSE(window->drops()->highlightShown());

  std::unique_ptr<QMimeData> b = dragOf(window, "b.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(hoverAndDrop(window, *b, pointOf(window, "sub"), Qt::ControlModifier), Qt::CopyAction);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sub" / "b.txt"); }));
  EXPECT_TRUE(fs::exists(top / "b.txt"));

  // A folder onto itself shows no drop.
  std::unique_ptr<QMimeData> folderDrag = dragOf(window, "sub");
  ASSERT_TRUE(folderDrag);
  EXPECT_EQ(hover(window, *folderDrag, pointOf(window, "sub")), Qt::IgnoreAction);
}

TEST_F(Drops, ALocalFileDroppedOnAFolderIsUploadedThere) {
  ServerWindow* window = openWindow("Uploads", *server_, *account_, top);
  ASSERT_TRUE(window);
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  const fs::path sent = fs::path(local.path().toStdString()) / "sent.txt";
  std::ofstream(sent) << "from this computer\n";
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sent.string()))});
  EXPECT_EQ(hoverAndDrop(window, data, pointOf(window, "sub")), Qt::CopyAction);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sub" / "sent.txt"); }, 20000));
  testing::drain();
  EXPECT_TRUE(window->transfers().popup());

  // Below the rows, with nothing selected, it goes into the folder shown,
  // the whole outline drawn as the target.
  window->rows()->clearSelection();
  const QPoint below(60, window->rows()->viewport()->height() - 40);
  ASSERT_FALSE(window->rows()->indexAt(below).isValid());
  EXPECT_EQ(hover(window, data, below), Qt::CopyAction);
  EXPECT_TRUE(window->drops()->highlightShown());
  EXPECT_FALSE(window->drops()->highlightedRow());
  EXPECT_EQ(drop(window, data, below), Qt::CopyAction);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sent.txt"); }, 20000));
}

TEST_F(Drops, TrashItemsDroppedOnAFolderGoBackIntoIt) {
  ServerWindow* window = openWindow("Trash", *server_, *account_, top);
  ASSERT_TRUE(window);
  std::optional<Expected<OperationOutcome>> deleted;
  window->liveSession()->operations()->deleteItems({Bytes((top / "a.txt").string())}, nullptr,
                                                   [&](Expected<OperationOutcome> done) { deleted = std::move(done); });
  ASSERT_TRUE(testing::runUntil([&] { return deleted.has_value(); }));
  ASSERT_TRUE(*deleted);
  ASSERT_TRUE((*deleted)->trashed);
  ASSERT_FALSE(fs::exists(top / "a.txt"));
  const std::string payload = R"({"connection":")" + window->connectionId() + R"(","items":[{"lot":")" +
                              *(*deleted)->trashed + R"(","path":")" + encodeBase64((top / "a.txt").string()) +
                              R"("}]})";
  QMimeData data;
  data.setData(TRASH_ITEMS_TYPE, QByteArray::fromStdString(payload));
  ASSERT_TRUE(testing::runUntil([&] { return rowNamed(window, "sub").isValid() && !rowNamed(window, "a.txt").isValid(); }));
  EXPECT_EQ(hoverAndDrop(window, data, pointOf(window, "sub")), Qt::MoveAction);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sub" / "a.txt"); }));
}

TEST_F(Drops, AnotherServersRowsAreCopiedBetweenTheTwoServers) {
  const fs::path theirs = thereAccount_->home / ("theirs-" + std::to_string(made_));
  ASSERT_NO_FATAL_FAILURE(ownedFolder(theirs, *thereAccount_));
  ASSERT_NO_FATAL_FAILURE(ownedFile(theirs / "c.txt", "from there\n", *thereAccount_));
  ServerWindow* window = openWindow("Here", *server_, *account_, top);
  ASSERT_TRUE(window);
  ServerWindow* other = openWindow("There", *there_, *thereAccount_, theirs);
  ASSERT_TRUE(other);
  std::unique_ptr<QMimeData> c = dragOf(other, "c.txt");
  ASSERT_TRUE(c);
  EXPECT_EQ(hoverAndDrop(window, *c, pointOf(window, "sub")), Qt::CopyAction);
  // The copy sheet previews the item first; Copy queues it.
  auto* sheet = shownWindow<CopySheetDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->model().lines().size(), 1u);
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(top / "sub" / "c.txt"); }, 20000));
  EXPECT_TRUE(fs::exists(theirs / "c.txt"));

  // Once the other window is gone, its items have nowhere to come from.
  other->closeWindow();
  testing::drain();
  EXPECT_EQ(hover(window, *c, pointOf(window, "sub")), Qt::IgnoreAction);
  fs::remove_all(theirs);
}

TEST_F(Drops, AReadOnlyWindowTakesNoDropAtAll) {
  ServerWindow* window = openWindow("Looked at", *server_, *account_, top, true);
  ASSERT_TRUE(window);
  QMimeData local;
  local.setUrls({QUrl::fromLocalFile(folder.path() + "/anything.txt")});
  EXPECT_EQ(hover(window, local, pointOf(window, "sub")), Qt::IgnoreAction);
  EXPECT_EQ(window->validateDropIntoFolder(local, false, Bytes(top.string())), DropOperation::none);
  std::unique_ptr<QMimeData> a = dragOf(window, "a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(hover(window, *a, pointOf(window, "sub")), Qt::IgnoreAction);
  EXPECT_FALSE(window->acceptDropIntoFolder(*a, false, Bytes((top / "sub").string())));
  testing::drain();
  EXPECT_TRUE(fs::exists(top / "a.txt"));
}

TEST_F(Drops, DroppedPathsNoServerHoldsEndInAProblemShown) {
  ServerWindow* window = openWindow("Odd paths", *server_, *account_, top);
  ASSERT_TRUE(window);
  const Bytes holdingNul = top.string() + std::string("/a.txt\0b", 8);
  // A name too long for a title keeps its two ends.
  const std::vector<std::pair<Bytes, std::string>> odd = {
      {(top / std::string(100'000, 'x')).string(), std::string(40, 'x') + "\u2026" + std::string(40, 'x')},
      {holdingNul, lastPathComponent(display_path(holdingNul))}};
  for (const auto& [path, shown] : odd) {
    QMimeData data;
    writeServerItems(data, window->connectionId(), {path});
    EXPECT_EQ(hoverAndDrop(window, data, pointOf(window, "sub")), Qt::MoveAction);
    ASSERT_TRUE(answerMove(texts::dropMoveTitleOne(shown, "sub")));
    auto* alert = shownWindow<AlertDialog>();
    ASSERT_TRUE(alert) << path.size();
    EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text().toStdString(), texts::opMoveFailedTitle(shown));
    screenshot(alert, "drop-odd-path-problem-" + std::to_string(path.size()));
    QPointer<AlertDialog> open(alert);
    alert->done(1000);
    ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  }
  // What the paths hid is left where it was.
  EXPECT_TRUE(fs::exists(top / "a.txt"));
  EXPECT_FALSE(fs::exists(top / "sub" / "a.txt"));
}

}  // namespace
}  // namespace tessaly::app
