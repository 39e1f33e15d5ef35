// The gestures on a server window's places. Alone: a right click on a row
// that is not selected builds that row's menu and leaves the selection, an
// item acts on the row it was built for, an edit's menu shows its versions
// (saved as a PNG), a path segment's menu copies that segment's path and a
// template icon stays one when fitted. Over the real core and the real
// sshd of the core's test support, with synthesised drag events: server
// folders dropped on the empty bookmarks section become bookmarks saved in
// the connection, a bookmark dragged above another moves there, a local
// file dropped on a synchronisation point goes up into its folder and one
// dropped on a path segment into that segment's folder, Copy Path puts the
// display path on the clipboard; the path bar with its spinner is saved as
// a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/common/mnemonics.h"
#include "models/folders/server_items.h"
#include "models/server/place_menus.h"
#include "tests/common/live_window_bed.h"
#include "tests/server/recorded_place_actions.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/sidebar_gestures.h"

namespace tessaly::app {
namespace {

using S = SidebarSection;

std::int64_t secondsAgo(std::int64_t seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() - seconds;
}

// A session with two bookmarks, an edit with versions and a file saved
// beside it, showing its home.
class PlacesWindow : public SidebarWindow {
 public:
  std::optional<SidebarSource> sidebarSource() override {
    SidebarSource source;
    source.home = "/home/web";
    source.user = "web";
    source.root = "/";
    source.trashFolder = "/home/web/.tessaly-trash";
    source.bookmarks = {{"/home/web/logs", "logs", ""}, {"/home/web/site", "site", ""}};
    using O = EditSummary::Version::Origin;
    EditSummary edit;
    edit.id = 4;
    edit.path = "/home/web/site/index.html";
    edit.name = "index.html";
    edit.savedAs = {"index copy.html"};
    edit.versions = {{3, secondsAgo(120), 2'480, O::sent},
                     {2, secondsAgo(26 * 3600), 2'310, O::server},
                     {1, secondsAgo(9 * 86'400), 1'984, O::opened}};
    edit.state.value = EditSummary::State::Failed{};
    source.edits = {edit};
    return source;
  }
  bool trashShown() const override { return false; }
  std::optional<Bytes> folderForSelection() const override { return Bytes("/home/web"); }
  std::optional<Bytes> singleSelectedRow() const override { return std::nullopt; }
  std::optional<Bytes> pendingRevealPath() const override { return std::nullopt; }
  std::optional<Bytes> missingPlace() const override { return std::nullopt; }
  void navigate(const Bytes& path, bool, bool) override { navigated.push_back(path); }
  void showHome(const Bytes&) override {}
  void showRoot() override {}
  void showTrash() override {}
  void focusFolderOutline() override {}
  SidebarInvite sidebarInviteMenu(SidebarSection) override { return {}; }
  void applySidebarRailToToolbar(bool) override {}
  std::vector<Bytes> navigated;
};

using RecordedActions = testing::RecordedPlaceActions;

QStringList titlesOf(const QMenu* menu) {
  QStringList titles;
  for (const QAction* action : menu->actions()) {
    titles << (action->isSeparator() ? "-" : QString::fromStdString(withoutMnemonic(action->text().toStdString())));
  }
  return titles;
}

QAction* actionTitled(const QMenu* menu, const std::string& title) {
  for (QAction* action : menu->actions()) {
    if (withoutMnemonic(action->text().toStdString()) == title) return action;
  }
  return nullptr;
}

void rightClick(QWidget* viewport, QPoint at) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
}

// A drag that enters at `at`, moves there and drops; whether the drop was
// taken.
bool dragAndDrop(QWidget* target, QPoint at, const QMimeData& data, Qt::KeyboardModifiers modifiers = {}) {
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// The menu with its open submenu, as the screen shows them.
void screenshotOfMenus(QMenu* menu, QMenu* submenu, const std::string& name) {
  testing::drain();
  QDir().mkpath(TESSALY_SCREENSHOTS);
  const QRect area = menu->frameGeometry().united(submenu->frameGeometry()).adjusted(-8, -8, 8, 8);
  const QPixmap shot = menu->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  EXPECT_TRUE(shot.save(QString(TESSALY_SCREENSHOTS) + "/" + QString::fromStdString(name) + ".png"));
}

class PlaceMenuAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    sidebar.controller().server = &window;
    sidebar.resize(260, 600);
    sidebar.move(40, 40);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.controller().reload();
    testing::drain();
  }
  void TearDown() override { sidebar.controller().server = nullptr; }

  const SidebarItem* child(S section, std::size_t row) {
    return sidebar.controller().model().sections()[std::size_t(section)]->children[row].get();
  }
  QPoint centreOf(const SidebarItem* item) {
    return sidebar.outline()->visualRect(sidebar.controller().model().indexOf(item)).center();
  }

  PlacesWindow window;
  ServerSidebarView sidebar{nullptr};
  std::shared_ptr<RecordedActions> actions = std::make_shared<RecordedActions>();
  bool emptyTrash = false;
  SidebarPlaceMenu* menus = new SidebarPlaceMenu(&sidebar, {[this] { return emptyTrash; }, actions});
};

TEST_F(PlaceMenuAlone, ARightClickBuildsTheMenuOfTheRowClickedNotOfTheSelection) {
  auto& controller = sidebar.controller();
  const SidebarItem* home = child(S::server, 0);
  ASSERT_EQ(controller.selection().selectedIndexes().value(0), controller.model().indexOf(home));
  const SidebarItem* site = child(S::bookmarks, 1);
  rightClick(sidebar.outline()->viewport(), centreOf(site));
  ASSERT_TRUE(menus->shown());
  EXPECT_EQ(titlesOf(menus->shown()), QStringList{QString::fromStdString(texts::serverMenuRemoveBookmark())});
  EXPECT_EQ(controller.selection().selectedIndexes().value(0), controller.model().indexOf(home))
      << "the selection stays";
  EXPECT_TRUE(window.navigated.empty()) << "nothing opens";
  menus->shown()->actions().front()->trigger();
  EXPECT_EQ(actions->asked, std::vector<std::string>{"remove /home/web/site"});
  menus->shown()->close();

  // The trash's item follows the window's rule; the home has no menu.
  rightClick(sidebar.outline()->viewport(), centreOf(child(S::server, 2)));
  ASSERT_TRUE(menus->shown());
  EXPECT_FALSE(menus->shown()->actions().front()->isEnabled());
  rightClick(sidebar.outline()->viewport(), centreOf(home));
  EXPECT_FALSE(menus->shown());
  rightClick(sidebar.outline()->viewport(), centreOf(controller.model().sections()[0].get()));
  EXPECT_FALSE(menus->shown()) << "a header has none";
}

TEST_F(PlaceMenuAlone, AnEditsMenuOffersItsSavedFileItsVersionsAndToStop) {
  const SidebarItem* edit = child(S::edits, 0);
  rightClick(sidebar.outline()->viewport(), centreOf(edit));
  QMenu* menu = menus->shown();
  ASSERT_TRUE(menu);
  const QStringList expected = {QString::fromStdString(texts::serverMenuSendSavedAs("index copy.html")),
                                QString::fromStdString(texts::serverMenuRestoreVersion()), "-",
                                QString::fromStdString(texts::serverMenuStopEditing()),
                                QString::fromStdString(texts::editSendFailedResend())};
  EXPECT_EQ(titlesOf(menu), expected);
  QAction* restore = actionTitled(menu, texts::serverMenuRestoreVersion());
  ASSERT_TRUE(restore && restore->menu());
  QMenu* versions = restore->menu();
  ASSERT_EQ(versions->actions().size(), 3);
  EXPECT_TRUE(versions->actions()[0]->text().startsWith("Sent "));
  EXPECT_TRUE(versions->actions()[1]->text().startsWith("The server's "));
  EXPECT_TRUE(versions->actions()[2]->text().contains(QString::fromStdString(formatBytes(1'984))));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  menu->setActiveAction(restore);
  versions->popup(menu->mapToGlobal(menu->actionGeometry(restore).topRight()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(versions));
  screenshotOfMenus(menu, versions, "sidebar-edit-menu");
  versions->actions()[1]->trigger();
  actionTitled(menu, texts::serverMenuSendSavedAs("index copy.html"))->trigger();
  EXPECT_EQ(actions->asked, (std::vector<std::string>{"restore 4 2", "send 4 index copy.html"}));
  menu->close();
}

TEST(PathBarMenu, ASegmentsMenuCopiesThatSegmentsPathAndATemplateStaysOne) {
  setCurrentTexts(Texts::forLanguage("en"));
  ServerPathBar bar;
  bar.resize(600, ServerPathBar::HEIGHT);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  std::vector<Bytes> copied;
  bar.onCopyPath = [&](const Bytes& path) { copied.push_back(path); };
  EXPECT_FALSE(bar.menuAt(QPoint(2, 2))) << "no segments, no menu";
  bar.setPath({{"web", QIcon(), "/home/web"}, {"site", QIcon(), "/home/web/site"}});
  testing::drain();
  const QToolButton* first = bar.segmentButtons()[0];
  QMenu* menu = bar.menuAt(first->mapTo(&bar, first->rect().center()));
  ASSERT_TRUE(menu);
  EXPECT_EQ(titlesOf(menu), QStringList{QString::fromStdString(texts::serverMenuCopyPath())});
  menu->actions().front()->trigger();
  EXPECT_EQ(copied, std::vector<Bytes>{"/home/web"}) << "the segment's path, not the folder shown";
  delete menu;
  EXPECT_FALSE(bar.menuAt(QPoint(bar.width() - 2, 2))) << "none beside the segments";

  QPixmap tall(8, 20);
  tall.fill(Qt::black);
  QIcon mask(tall);
  mask.setIsMask(true);
  const QIcon fitted = ServerPathBar::segmentImage(mask);
  EXPECT_TRUE(fitted.isMask());
  const QImage drawn = fitted.pixmap(QSize(16, 16)).toImage();
  EXPECT_EQ(drawn.width() / drawn.devicePixelRatio(), 16);
  EXPECT_EQ(drawn.height() / drawn.devicePixelRatio(), 16);
  // Centred across: clear at the sides, drawn in the middle.
  EXPECT_EQ(qAlpha(drawn.pixel(1, drawn.height() / 2)), 0);
  EXPECT_GT(qAlpha(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), 0);
}

// --- Over the real core ------------------------------------------------------------------

class PlacesLive : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(false);
    if (!account_) return;
    for (const char* name : {"site", "logs", "docs"}) ownedFolder(account_->home / name);
  }
  static void TearDownTestSuite() { endSuite(); }

  // The connection as the store keeps it on disk.
  std::string storedConnections() {
    QDirIterator files(folder.path(), {"connections.json"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext()) return {};
    QFile file(files.next());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }
};

TEST_F(PlacesLive, DropsOntoPlacesAndSegmentsGoIntoTheirFolders) {
  ServerWindow* window = openSignedIn("Places");
  ASSERT_TRUE(window);
  const auto live = window->liveSession();
  const Bytes home = window->session()->home();
  const Bytes site = join_path(home, "site");
  const Bytes logs = join_path(home, "logs");
  const Bytes docs = join_path(home, "docs");
  ServerSidebarView* sidebar = window->sidebar();
  auto& model = sidebar->controller().model();
  QWidget* rows = sidebar->outline()->viewport();
  auto child = [&](S section, std::size_t row) { return model.sections()[std::size_t(section)]->children[row].get(); };
  auto rectOf = [&](const SidebarItem* item) { return sidebar->outline()->visualRect(model.indexOf(item)); };
  auto bookmarkPaths = [&] {
    std::vector<Bytes> paths;
    for (const ServerBookmark& each : live->bookmarks()) paths.push_back(each.path);
    return paths;
  };

  // Two folders onto the empty section's invitation: the first bookmarks,
  // in their order, kept in the stored connection.
  ASSERT_TRUE(child(S::bookmarks, 0)->is<SidebarItem::None>());
  QMimeData folders;
  writeServerItems(folders, window->connectionId(), {site, logs});
  EXPECT_TRUE(dragAndDrop(rows, rectOf(child(S::bookmarks, 0)).center(), folders));
  EXPECT_EQ(bookmarkPaths(), (std::vector<Bytes>{site, logs}));
  EXPECT_TRUE(testing::runUntil([&] {
    const std::string stored = storedConnections();
    return stored.find(site) != std::string::npos && stored.find(logs) != std::string::npos;
  }));
  ASSERT_TRUE(testing::runUntil([&] { return child(S::bookmarks, 1)->is<SidebarItem::Bookmark>(); }));
  // Another connection's folders are no bookmarks.
  QMimeData foreign;
  writeServerItems(foreign, "another-connection", {docs});
  EXPECT_FALSE(dragAndDrop(rows, rectOf(child(S::bookmarks, 0)).topLeft() + QPoint(20, 1), foreign));

  // The second bookmark dragged above the first: while it hovers, a line
  // shows where it would go.
  const std::unique_ptr<QMimeData> dragged = window->sidebarDrops()->bookmarkData(1);
  const QPoint aboveFirst = rectOf(child(S::bookmarks, 0)).topLeft() + QPoint(20, 1);
  QDragEnterEvent hover(aboveFirst, Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
  QApplication::sendEvent(rows, &hover);
  EXPECT_TRUE(hover.isAccepted());
  EXPECT_EQ(hover.dropAction(), Qt::MoveAction);
  EXPECT_TRUE(window->sidebarDrops()->indicatorShown());
  screenshot(sidebar, "sidebar-bookmark-drag");
  QDragLeaveEvent leave;
  QApplication::sendEvent(rows, &leave);
  EXPECT_FALSE(window->sidebarDrops()->indicatorShown());
  EXPECT_TRUE(dragAndDrop(rows, aboveFirst, *dragged));
  EXPECT_EQ(bookmarkPaths(), (std::vector<Bytes>{logs, site}));

  // A local file onto a synchronisation point goes up into its folder.
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  SyncPointSummary point;
  point.folder = docs;
  point.local = local.path().toStdString();
  std::optional<Expected<SyncPointSummary>> saved;
  live->sync().savePoint(point, [&](Expected<SyncPointSummary> done) { saved = done; });
  ASSERT_TRUE(testing::runUntil([&] { return saved.has_value(); }, 20000));
  ASSERT_TRUE(*saved);
  window->becameKey();
  ASSERT_TRUE(testing::runUntil([&] { return child(S::sync, 0)->is<SidebarItem::Sync>(); }));
  const std::string report = local.path().toStdString() + "/report.txt";
  std::ofstream(report) << "quarterly\n";
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(report))});
  EXPECT_TRUE(dragAndDrop(rows, rectOf(child(S::sync, 0)).center(), file));
  EXPECT_TRUE(testing::runUntil([&] { return std::filesystem::exists(account_->home / "docs" / "report.txt"); },
                                30000));
  // Nothing goes onto the trash.
  EXPECT_FALSE(dragAndDrop(rows, rectOf(child(S::server, 2)).center(), file));

  // The path bar: the home's segment copies its display path and takes a
  // file into the home.
  ServerPathBar* bar = window->pathBar();
  ASSERT_TRUE(testing::runUntil([&] { return !bar->segmentButtons().empty(); }));
  std::size_t homeSegment = 0;
  while (homeSegment < bar->segments().size() && bar->segments()[homeSegment].path != home) ++homeSegment;
  ASSERT_LT(homeSegment, bar->segmentButtons().size());
  const QToolButton* segment = bar->segmentButtons()[homeSegment];
  const QPoint onSegment = segment->mapTo(bar, segment->rect().center());
  QMenu* menu = bar->menuAt(onSegment);
  ASSERT_TRUE(menu);
  menu->actions().front()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), display_path(home));
  delete menu;
  const std::string notes = local.path().toStdString() + "/notes.txt";
  std::ofstream(notes) << "notes\n";
  QMimeData other;
  other.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes))});
  EXPECT_TRUE(dragAndDrop(bar, onSegment, other));
  EXPECT_TRUE(
      testing::runUntil([&] { return std::filesystem::exists(account_->home / "notes.txt"); }, 30000));

  bar->setCount("3 items");
  bar->spinner()->start();
  screenshot(window->frame(), "path-bar-spinner");
  bar->spinner()->stop();
  window->closeWindow();
}

}  // namespace
}  // namespace tessaly::app
