// Copy and paste of server items in server windows over the real core,
// against two real sshd servers of the core's test support (the source
// behind the fault proxy): a folder of 30 files and a link copied in one
// window and pasted into the other opens the copy sheet, whose preview
// counts the files and lists the link; Copy queues the copy, which leaves
// the link behind, and both windows' panels show its line. A name already
// there is told and replaced when the choice is left as it is; Copy while
// the previews still run copies at once; Cancel queues nothing. Local files
// on the clipboard are uploaded; this connection's items are copied on the
// server or moved by Move Here, the clipboard kept; garbage on the
// clipboard pastes nothing and says nothing. The sheet is saved with its
// previews done, with one line computing, and with a name already there.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/folders/server_items.h"
#include "tests/common/live_window_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/commands/copy_sheet_dialog.h"
#include "windows/common/alert_dialog.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr int FILES = 30;

class CopyServers : public testing::LiveWindowBed {
 protected:
  // The source behind the proxy, the arrival on the second server.
  static void SetUpTestSuite() {
    startSuite(true);
    startOtherServer();
  }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string n = std::to_string(++made_);
    source = account_->home / ("copy-" + n);
    arrival = thereAccount_->home / ("arrival-" + n);
    ownedFolder(source);
    ownedFolder(source / "site");
    ownedFolder(source / "sub");
    ownedFolder(source / "sub2");
    for (int i = 0; i < FILES; ++i) ownedFile(source / "site" / fileName(i), "file " + std::to_string(i) + "\n");
    fs::create_symlink(fileName(0), source / "site" / "link");
    ASSERT_EQ(::lchown((source / "site" / "link").c_str(), account_->uid, account_->gid), 0);
    ownedFile(source / "notes.txt", "new\n");
    ownedFolder(arrival, *thereAccount_);
  }
  void TearDown() override {
    QGuiApplication::clipboard()->clear();
    LiveWindowBed::TearDown();
    if (!source.empty()) fs::remove_all(source);
    if (!arrival.empty()) fs::remove_all(arrival);
  }

  static std::string fileName(int i) { return (i < 10 ? "f0" : "f") + std::to_string(i); }

  // A signed-in window of a new connection showing `shown`: to the suite's
  // account through the proxy, or to the other server's account.
  ServerWindow* openOn(const std::string& name, bool otherServer, const fs::path& shown) {
    ServerWindow* window = otherServer ? openSignedIn(name, toOtherServer) : openSignedIn(name);
    if (!window) return nullptr;
    window->showFolder(Bytes(shown.string()));
    window->frame()->resize(900, 520);
    if (!testing::runUntil([&] { return window->folderShown() == Bytes(shown.string()); })) return nullptr;
    return window;
  }
  bool openBoth() {
    from = openOn("Alpha", false, source);
    if (!from || !testing::runUntil([&] { return rowNamed(from, "notes.txt").isValid(); })) return false;
    to = openOn("Beta", true, arrival);
    return to != nullptr;
  }

  static QModelIndex rowNamed(ServerWindow* window, const char* name) {
    return testing::outlineRow(window->rows(), QString::fromLatin1(name));
  }
  static void select(ServerWindow* window, std::initializer_list<const char*> names) {
    window->rows()->clearSelection();
    for (const char* name : names) testing::selectRowNamed(window->rows(), QString::fromLatin1(name));
  }
  // Performs the command when its validation allows it; false otherwise.
  static bool run(ServerWindow* window, Command command) {
    const std::optional<CommandState> state = window->validate(command);
    if (!state || !state->enabled) return false;
    window->perform(command);
    return true;
  }
  static CopySheetDialog* copySheet(int ms = 20000) { return shownWindow<CopySheetDialog>({}, ms); }
  static bool sheetShown() {
    testing::drain();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && (dynamic_cast<CopySheetDialog*>(top) || dynamic_cast<AlertDialog*>(top))) return true;
    }
    return false;
  }
  static bool hasLine(ServerWindow* window, TransferDirection direction, bool ended = false) {
    const auto& items = window->transfersModel().snapshot.get().items;
    return std::any_of(items.begin(), items.end(), [&](const TransferLine& line) {
      return line.direction == direction && (!ended || line.state.ended());
    });
  }
  std::size_t filesArrived() const {
    if (!fs::exists(arrival / "site")) return 0;
    std::size_t files = 0;
    // A file still under way stands under its partial name.
    for (const auto& entry : fs::directory_iterator(arrival / "site")) {
      files += entry.is_regular_file() && !entry.path().string().ends_with(".tsy-partial") ? 1 : 0;
    }
    return files;
  }

  static inline int made_ = 0;
  fs::path source;
  fs::path arrival;
  ServerWindow* from = nullptr;
  ServerWindow* to = nullptr;
};

TEST_F(CopyServers, AFolderOfThirtyFilesAndALinkIsPreviewedThenCopiedThroughThisComputer) {
  ASSERT_TRUE(openBoth());
  select(from, {"site"});
  ASSERT_TRUE(run(from, Command::copy));
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied);
  EXPECT_EQ(readServerItems(*copied), (ServerItems{from->connectionId(), {Bytes((source / "site").string())}}));
  EXPECT_EQ(copied->text(), "site");

  to->rows()->clearSelection();
  ASSERT_TRUE(run(to, Command::paste));
  CopySheetDialog* sheet = copySheet();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(testing::runUntil([&] { return !sheet->model().computing(); }, 30000));
  const CopySheetLook look = sheet->shown();
  EXPECT_EQ(look.title, texts::copyServersTitleOne("site", "Beta"));
  ASSERT_EQ(sheet->model().previews().size(), 1u);
  const CopyPreview preview = sheet->model().previews().front();
  EXPECT_EQ(preview.kind, CopyPreview::Kind::folder);
  EXPECT_EQ(preview.files, std::uint64_t(FILES));
  ASSERT_EQ(preview.skipped.size(), 1u);
  EXPECT_NE(preview.skipped.front().name.find("link"), std::string::npos);
  EXPECT_EQ(preview.skipped.front().target, "f00");
  EXPECT_EQ(look.skipped, texts::copyServersSkipped(1));
  EXPECT_FALSE(look.existing);
  EXPECT_EQ(sheet->model().source.folder, source.string());
  EXPECT_EQ(sheet->model().arrival.folder, arrival.string());
  EXPECT_TRUE(sheet->shownTexts().contains(QString::fromStdString(look.throughDevice)));
  screenshot(sheet, "copy-servers-previewed");

  QPointer<CopySheetDialog> open(sheet);
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  EXPECT_TRUE(testing::runUntil([&] { return filesArrived() == std::size_t(FILES); }, 60000));
  EXPECT_FALSE(fs::exists(fs::symlink_status(arrival / "site" / "link")));
  EXPECT_TRUE(testing::runUntil([&] { return fileText(arrival / "site" / "f29") == "file 29\n"; }));
  // The arriving line here, the leaving line in the window it came from.
  EXPECT_TRUE(testing::runUntil([&] { return hasLine(to, TransferDirection::fromOtherServer, true); }, 20000));
  EXPECT_TRUE(testing::runUntil([&] { return hasLine(from, TransferDirection::toOtherServer); }));
  ASSERT_TRUE(to->transfers().popup());
  screenshot(to->transfers().popup(), "copy-servers-arrived-panel");
}

TEST_F(CopyServers, ANameAlreadyThereIsToldAndReplacedWhenTheChoiceIsLeftAsItIs) {
  ownedFile(arrival / "notes.txt", "old\n", *thereAccount_);
  ASSERT_TRUE(openBoth());
  select(from, {"site", "notes.txt"});
  ASSERT_TRUE(run(from, Command::copy));
  ASSERT_TRUE(run(to, Command::paste));
  CopySheetDialog* sheet = copySheet();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(testing::runUntil([&] { return !sheet->model().computing(); }, 30000));
  EXPECT_EQ(sheet->shown().title, texts::copyServersTitleMany("Beta", 2));
  EXPECT_EQ(sheet->shown().existing, texts::copyServersExisting("Beta", "notes.txt"));
  EXPECT_TRUE(sheet->choiceBox()->isVisibleTo(sheet));
  EXPECT_EQ(sheet->model().copyRule(), ConflictRule::replace);
  screenshot(sheet, "copy-servers-existing");
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return fileText(arrival / "notes.txt") == "new\n"; }, 30000));
  EXPECT_TRUE(testing::runUntil([&] { return filesArrived() == std::size_t(FILES); }, 60000));
}

TEST_F(CopyServers, CopyWhileThePreviewsRunCopiesAtOnceAndCancelQueuesNothing) {
  ASSERT_TRUE(openBoth());
  select(from, {"site"});
  ASSERT_TRUE(run(from, Command::copy));

  // The source's server answers nothing: the preview keeps computing.
  proxy_->stall();
  ASSERT_TRUE(run(to, Command::paste));
  CopySheetDialog* sheet = copySheet();
  ASSERT_TRUE(sheet);
  QTest::qWait(300);
  EXPECT_TRUE(sheet->model().computing());
  QPointer<CopySheetDialog> open(sheet);
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  testing::drain();
  EXPECT_TRUE(to->liveSession()->transfers()->snapshot().items.empty());

  ASSERT_TRUE(run(to, Command::paste));
  sheet = copySheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->model().computing());
  open = sheet;
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  EXPECT_EQ(to->liveSession()->transfers()->snapshot().items.size(), 1u);
  proxy_->resume();
  EXPECT_TRUE(testing::runUntil([&] { return filesArrived() == std::size_t(FILES); }, 60000));
}

TEST_F(CopyServers, LocalFilesOnTheClipboardAreUploaded) {
  to = openOn("Beta", true, arrival);
  ASSERT_TRUE(to);
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  const fs::path sent = fs::path(local.path().toStdString()) / "from here.txt";
  std::ofstream(sent) << "from this computer\n";
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(sent.string()))});
  QGuiApplication::clipboard()->setMimeData(data);
  to->rows()->clearSelection();
  ASSERT_TRUE(run(to, Command::paste));
  EXPECT_TRUE(testing::runUntil([&] { return fileText(arrival / "from here.txt") == "from this computer\n"; }, 30000));
}

TEST_F(CopyServers, ThisConnectionsItemsArePastedOnTheServerOrMovedHereAndTheClipboardStays) {
  from = openOn("Alpha", false, source);
  ASSERT_TRUE(from);
  ASSERT_TRUE(testing::runUntil([&] { return rowNamed(from, "notes.txt").isValid(); }));
  select(from, {"notes.txt"});
  ASSERT_TRUE(run(from, Command::copy));
  const ServerItems items{from->connectionId(), {Bytes((source / "notes.txt").string())}};

  select(from, {"sub"});
  ASSERT_TRUE(run(from, Command::paste));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(source / "sub" / "notes.txt"); }, 20000));
  EXPECT_TRUE(fs::exists(source / "notes.txt"));
  EXPECT_FALSE(sheetShown());

  select(from, {"sub2"});
  ASSERT_TRUE(run(from, Command::moveItemsHere));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(source / "sub2" / "notes.txt") && !fs::exists(source / "notes.txt"); },
                                20000));
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
  EXPECT_EQ(readServerItems(*QGuiApplication::clipboard()->mimeData()), items);

  // Nothing chosen: Copy is refused and the clipboard keeps its items.
  from->rows()->clearSelection();
  EXPECT_FALSE(run(from, Command::copy));
  EXPECT_EQ(readServerItems(*QGuiApplication::clipboard()->mimeData()), items);
}

TEST_F(CopyServers, GarbageOrItemsOfAConnectionGonePasteNothingAndSayNothing) {
  to = openOn("Beta", true, arrival);
  ASSERT_TRUE(to);
  to->rows()->clearSelection();
  const QByteArray payloads[] = {
      "[{\"connection\":\"x\",\"path\":\"%%%\"}]",
      "{]",
      encodeServerItems("2F5C0C0A-0000-4000-8000-000000000000", {"/etc/motd"}),
  };
  for (const QByteArray& payload : payloads) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(SERVER_ITEMS_TYPE), payload);
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_FALSE(run(to, Command::paste)) << payload.toStdString();
    to->perform(Command::paste);
    to->perform(Command::moveItemsHere);
    EXPECT_FALSE(sheetShown()) << payload.toStdString();
    EXPECT_TRUE(to->liveSession()->transfers()->snapshot().items.empty());
  }
  EXPECT_TRUE(fs::is_empty(arrival));
}

// The sheet alone over a model filled by hand: one line still computing,
// one folder and one file done, one failed, links left.
TEST(CopySheetLooks, OneLineComputingBesideLinesDoneAndFailed) {
  setCurrentTexts(Texts::forLanguage("en"));
  setProblemTextsLanguage("en");
  QWidget parent;
  parent.resize(700, 500);
  parent.show();
  ConnectionTag tag;
  tag.tint = ConnectionTint::green;
  tag.label = "prod";
  auto model = std::make_shared<CopySheetModel>(
      CopySheetModel::Place{"Alpha", "deploy@alpha.example", "/var/www/a very long folder name/that goes on/site", {}},
      CopySheetModel::Place{"Beta", "deploy@beta.example:2222", "/srv/in", tag},
      copyLines({"/var/www/site", "/var/www/big.iso", "/var/www/readme.md", "/var/www/gone"}));
  CopyPreview folder{"site", CopyPreview::Kind::folder, 30, 2, 1'250'000, {{"site/link", "f00"}}, std::nullopt};
  CopyPreview file{"readme.md", CopyPreview::Kind::file, 1, 0, 2048, {}, std::nullopt};
  model->setLineState(0, CopySheetModel::Ready{folder});
  model->setLineState(2, CopySheetModel::Ready{file});
  model->setLineState(3, CopySheetModel::Failed{ServerProblem{"problem.missing", {{"name", "gone"}, {"folder", "/var/www"}}, false,
                                                              std::nullopt, false}});
  auto* sheet = new CopySheetDialog(model, &parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->show();
  testing::drain();
  EXPECT_TRUE(sheet->shown().lines[1].state == CopySheetLook::Line::State::computing);
  EXPECT_EQ(sheet->shown().totals, "So far 31 files and 2 folders, " + formatBytes(1'252'048));
  EXPECT_FALSE(sheet->choiceBox()->isVisibleTo(sheet));
  screenshot(sheet, "copy-servers-computing");
  bool cancelled = false;
  model->cancel = [&] { cancelled = true; };
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(cancelled);
  sheet->close();
}

}  // namespace
}  // namespace tessaly::app
