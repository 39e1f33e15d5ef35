// The sidebar's widgets: a label's badge turning white on the selected row
// of the active window (a pixel probe), invitation rows growing as the pane
// narrows, Return in a text popover; and a server window over the real core
// and the real sshd of the core's test support with two bookmarks (one
// labelled), a site, an open edit and a lot in the server trash: its rows,
// their heights, and clicks that show the places' folders. The sidebar with
// its labels and warnings, the rail and an invitation's popover are saved
// as PNGs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <filesystem>

#include "models/bridge/texts.h"
#include "tests/common/live_window_bed.h"
#include "windows/common/text_popover.h"
#include "windows/server/server_sidebar.h"

namespace tessaly::app {
namespace {

// A window of a session with no domains, points, bookmarks or edits.
class PlainWindow : public SidebarWindow {
 public:
  // No lists are filled in, so the sections for domains, points, bookmarks and edits each show
  // their invitation.
  std::optional<SidebarSource> sidebarSource() override {
    SidebarSource source;
    source.home = "/home/web";
    source.user = "web";
    source.root = "/";
    source.trashFolder = "/home/web/.trash";
    return source;
  }
  bool trashShown() const override { return false; }
  std::optional<Bytes> folderForSelection() const override { return Bytes("/home/web"); }
  std::optional<Bytes> singleSelectedRow() const override { return std::nullopt; }
  std::optional<Bytes> pendingRevealPath() const override { return std::nullopt; }
  std::optional<Bytes> missingPlace() const override { return std::nullopt; }
  // Going anywhere does nothing, so the sidebar can be driven without a session or folder views
  // behind it.
  void navigate(const Bytes&, bool, bool) override {}
  void showHome(const Bytes&) override {}
  void showRoot() override {}
  void showTrash() override {}
  void focusFolderOutline() override {}
  SidebarInvite sidebarInviteMenu(SidebarSection) override { return {}; }
  void applySidebarRailToToolbar(bool) override {}
};

TEST(SidebarWidgets, ALabelsBadgeTurnsWhiteOnTheSelectedRowOfTheActiveWindow) {
  QWidget host;
  PlaceLook look;
  look.title = "Live";
  look.badge = "Live";
  look.symbol = "star";
  QStyleOptionViewItem option;
  option.initFrom(&host);
  option.rect = QRect(0, 0, 200, 24);
  option.font = host.font();
  option.widget = &host;
  // The active highlight colour is the expected badge colour in both states that are not selected
  // and active together, including a selected row in an inactive window.
  const QColor accent = option.palette.color(QPalette::Active, QPalette::Highlight);
  // Paints the row on a fresh black image and reads one pixel, so white or accent can only come
  // from the painting itself. The state is replaced rather than added to, which keeps flags from
  // the host or an earlier probe out.
  auto probe = [&](QStyle::State state) {
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    option.state = state;
    PlaceRowDelegate::paintLook(&painter, option, look);
    // The painter must be done with the image before its pixels are read.
    painter.end();
    const QRect badge = PlaceRowDelegate::badgeRect(option, look);
    // Inside the capsule, clear of its rounded ends and its text.
    return image.pixelColor(badge.left() + badge.height() / 2, badge.top() + 1);
  };
  // White needs both flags; the next two checks take away one each.
  EXPECT_EQ(probe(QStyle::State_Selected | QStyle::State_Active), QColor(Qt::white));
  EXPECT_EQ(probe(QStyle::State_Selected), accent);
  EXPECT_EQ(probe(QStyle::State_Active), accent);
}

TEST(SidebarWidgets, InvitationRowsWrapToANarrowerPaneAndNeverDropBelowARow) {
  setCurrentTexts(Texts::forLanguage("en"));
  // Declared before the sidebar so that it is destroyed after it, because the controller is given
  // a pointer to this window.
  PlainWindow window;
  ServerSidebarView sidebar(nullptr);
  // Set before reload, so that the sections are built from this window's source.
  sidebar.controller().server = &window;
  sidebar.resize(320, 600);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  sidebar.controller().reload();
  // Lets pending work run, so the rows are laid out before their heights are read.
  testing::drain();
  auto& model = sidebar.controller().model();
  // The first row of the first section, which is an invitation because the source is empty.
  const QModelIndex invite = model.index(0, 0, model.index(0, 0));
  ASSERT_TRUE(model.itemAt(invite)->is<SidebarItem::None>());
  const int wide = sidebar.outline()->visualRect(invite).height();
  EXPECT_GE(wide, sidebar.rowHeight());
  // The same text in 150 instead of 320 pixels needs more lines, so the row must become strictly
  // taller. The wide height was only required not to fall below a normal row.
  sidebar.resize(150, 600);
  testing::drain();
  const int narrow = sidebar.outline()->visualRect(invite).height();
  EXPECT_GT(narrow, wide);
  screenshot(&sidebar, "sidebar-narrow-invitations");
  // The headers carry their help.
  SectionHeader* header = sidebar.header(SidebarSection::domains);
  ASSERT_TRUE(header);
  QTest::mouseClick(header->help(), Qt::LeftButton);
  // The popover may come up after the click returns, so the test waits for it to be visible before
  // reading its text.
  ASSERT_TRUE(testing::runUntil([&] { return sidebar.explanation() && sidebar.explanation()->isVisible(); }));
  EXPECT_EQ(sidebar.explanation()->textLabel()->text(), QString::fromStdString(texts::serverSidebarDomainsHelp()));
  sidebar.explanation()->close();
  // Detached before the locals go away, so the sidebar no longer refers to the window during its
  // own destruction.
  sidebar.controller().server = nullptr;
}

TEST(SidebarWidgets, ReturnInAPopoverClosesItThenRunsItsButton) {
  QWidget anchor;
  anchor.resize(200, 100);
  anchor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
  // Long enough that neither the text nor the button's title fits within TEXT_WIDTH on one line.
  const std::string text(400, 'x');
  // A QPointer turns null when the popover is deleted, so the callback and the last check can ask
  // about it at any time.
  QPointer<TextPopover> popover;
  bool closedFirst = false;
  int runs = 0;
  // The callback holds the variable by reference, and it is assigned before the key is pressed. By
  // the time the button's action runs it shows whether the popover is already hidden or gone.
  popover = showTextPopover("A long text " + text, std::string("quieter"), std::string("Bookmark “" + text + "”"),
                            QRect(0, 0, 20, 20), [&] {
                              closedFirst = !popover || !popover->isVisible();
                              ++runs;
                            },
                            &anchor, Qt::RightEdge);
  ASSERT_TRUE(popover);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  EXPECT_LE(popover->textLabel()->width(), TextPopover::TEXT_WIDTH);
  EXPECT_LE(popover->button()->width(), TextPopover::TEXT_WIDTH);
  // The popover is exactly as wide as its label plus the inset and the frame on both sides; the
  // long button must not stretch it.
  EXPECT_EQ(popover->width(), popover->textLabel()->width() + 2 * TextPopover::INSET_X + 2 * popover->frameWidth());
  // The character is the ellipsis, which shows that the title was shortened. The accessible name
  // below still holds the whole text.
  EXPECT_TRUE(popover->button()->text().contains(QChar(0x2026)));
  EXPECT_EQ(popover->accessibleName(), QString::fromStdString("A long text " + text));
  EXPECT_TRUE(popover->accessibleDescription().endsWith("”"));
  // The key goes to the popover itself, not to its button. The run is counted straight afterwards
  // without waiting, so the action has to run within the key press, while the deletion may come
  // later.
  QTest::keyClick(popover, Qt::Key_Return);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(closedFirst);
  EXPECT_TRUE(testing::runUntil([&] { return !popover; }));
}

class SidebarLive : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(false);
    // Without an account there is no home to put files in, so nothing is prepared.
    if (!account_) return;
    // The folders come first because the files below are placed inside them.
    for (const char* name : {"site", "logs", "docs"}) ownedFolder(account_->home / name);
    for (const char* name : {"site/index.html", "docs/old.txt"}) ownedFile(account_->home / name, "hello\n");
  }
  static void TearDownTestSuite() { endSuite(); }
};

TEST_F(SidebarLive, PlacesOfTheSessionShowAsRowsAndOpenTheirFolders) {
  ServerWindow* window = openSignedIn("Web");
  ASSERT_TRUE(window);
  const auto live = window->liveSession();
  const Bytes home = window->session()->home();
  const Bytes site = join_path(home, "site");
  const Bytes logs = join_path(home, "logs");
  const Bytes docs = join_path(home, "docs");
  ServerSidebarView* sidebar = window->sidebar();
  ServerSidebarController& controller = sidebar->controller();
  auto& model = controller.model();
  // Looks the section up again on each call, since a reload makes new items. The index is not
  // checked, so waits must test the number of sections before calling it.
  auto section = [&](SidebarSection which) { return model.sections()[std::size_t(which)].get(); };

  // The order matters: without an index a bookmark goes to the end, so logs is row 0 and site row
  // 1 in the checks below.
  live->addBookmark(logs, std::nullopt);
  live->addBookmark(site, std::nullopt);
  live->labelBookmark(site, "Live");
  // The outer optional tells that the answer has come, the Expected inside it whether the call
  // succeeded. The same pair is waited for and then checked for each request that follows.
  std::optional<Expected<DomainSummary>> tied;
  live->domains()->associate(site, "https://www.example.test", [&](Expected<DomainSummary> done) { tied = done; });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, 20000));
  ASSERT_TRUE(*tied) << std::get<ServerProblem>(tied->error().value).text();
  // A point whose folder on this computer is gone warns.
  SyncPointSummary point;
  point.folder = docs;
  // This path is under the test's temporary folder and is not created here, which is what brings
  // up the warning.
  point.local = folder.path().toStdString() + "/gone";
  std::optional<Expected<SyncPointSummary>> saved;
  live->sync().savePoint(point, [&](Expected<SyncPointSummary> done) { saved = done; });
  ASSERT_TRUE(testing::runUntil([&] { return saved.has_value(); }, 20000));
  ASSERT_TRUE(*saved);
  std::optional<Expected<QUrl>> opened;
  live->operations()->edit(join_path(site, "index.html"), false, [&](Expected<QUrl> done) { opened = done; });
  ASSERT_TRUE(testing::runUntil([&] { return opened.has_value(); }, 20000));
  ASSERT_TRUE(*opened);
  std::optional<Expected<OperationOutcome>> trashed;
  // Deleting a file puts something in the server trash, so that its row has a size to show.
  live->operations()->deleteItems({join_path(docs, "old.txt")}, nullptr, [&](Expected<OperationOutcome> done) { trashed = done; });
  ASSERT_TRUE(testing::runUntil([&] { return trashed.has_value(); }, 20000));
  ASSERT_TRUE(*trashed);
  // The summary is kept because the trash row's detail is compared with its byte count further
  // down.
  std::optional<Expected<TrashSummary>> read;
  live->operations()->loadTrash([&](Expected<TrashSummary> done) { read = done; });
  ASSERT_TRUE(testing::runUntil([&] { return read.has_value(); }, 20000));
  ASSERT_TRUE(*read);
  // Called directly, so the test does not depend on the platform activating the window.
  window->becameKey();
  // The number of sections is tested first, as the lookups after it would run past the end of an
  // empty list. The type checks are needed because an empty section also has a first row, its
  // invitation.
  ASSERT_TRUE(testing::runUntil([&] {
    return model.sections().size() == 5 && section(SidebarSection::bookmarks)->children.size() == 2 &&
           section(SidebarSection::domains)->children[0]->is<SidebarItem::Domain>() &&
           section(SidebarSection::sync)->children[0]->is<SidebarItem::Sync>() &&
           section(SidebarSection::edits)->children[0]->is<SidebarItem::Edit>();
  }, 20000));

  // The rows: the site, the bookmarks (the labelled one two lines high),
  // home, root and the trash with its size, the edited file.
  const int h = sidebar->rowHeight();
  // The rectangle is asked for afresh each time and is in the viewport's coordinates, which is why
  // the clicks below go to the viewport.
  auto rowOf = [&](const SidebarItem& item) { return sidebar->outline()->visualRect(model.indexOf(&item)); };
  const SidebarItem& domain = *section(SidebarSection::domains)->children[0];
  EXPECT_EQ(controller.placeLook(domain).title, "www.example.test");
  const SidebarItem& plain = *section(SidebarSection::bookmarks)->children[0];
  const SidebarItem& labelled = *section(SidebarSection::bookmarks)->children[1];
  // Without a label the path is the title, with the home written as a tilde. With one, the label
  // is the badge and the path moves to the detail line, which makes the row taller.
  EXPECT_EQ(controller.placeLook(plain).title, "~/logs");
  EXPECT_EQ(controller.placeLook(labelled).badge, "Live");
  EXPECT_EQ(controller.placeLook(labelled).detail, "~/site");
  EXPECT_EQ(rowOf(plain).height(), h);
  EXPECT_EQ(rowOf(labelled).height(), h + TWO_LINE_EXTRA);
  const SidebarItem& synced = *section(SidebarSection::sync)->children[0];
  EXPECT_TRUE(controller.placeLook(synced).warning);
  // The missing local folder takes the detail line as well as setting the warning.
  EXPECT_EQ(controller.placeLook(synced).detail, texts::syncStateLocalMissing());
  const SidebarItem& trash = *section(SidebarSection::server)->children[2];
  EXPECT_EQ(controller.placeLook(trash).detail, formatBytes(read->value().bytes));
  EXPECT_EQ(rowOf(trash).height(), h + TWO_LINE_EXTRA);
  const SidebarItem& edit = *section(SidebarSection::edits)->children[0];
  EXPECT_EQ(controller.placeLook(edit).title, "index.html");
  EXPECT_EQ(rowOf(edit).height(), h + TWO_LINE_EXTRA);
  ServerFrame* frame = window->frame();
  screenshot(frame, "sidebar-places");

  // A click on a place shows its folder (one under the folder shown
  // selected in place) and leaves the keyboard in the rows.
  auto click = [&](const SidebarItem& item) {
    QTest::mouseClick(sidebar->outline()->viewport(), Qt::LeftButton, {}, rowOf(item).center());
  };
  click(plain);
  // The logs folder lies directly in the home, so the window stays at the home and selects it
  // there instead of going into it.
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown() == home && window->singleSelectedRow() == logs; }));
  // Focus is only demanded when the frame is the active window, as a widget in an inactive one
  // does not have it.
  EXPECT_TRUE(window->rows()->hasFocus() || !frame->isActiveWindow());
  click(domain);
  ASSERT_TRUE(testing::runUntil([&] { return window->singleSelectedRow() == site; }));
  // The site's folder is also the labelled bookmark's; the site stays chosen.
  EXPECT_EQ(controller.selection().selectedIndexes().value(0), model.indexOf(&domain));
  click(edit);
  ASSERT_TRUE(testing::runUntil([&] {
    return window->singleSelectedRow() == join_path(site, "index.html");
  }));
  EXPECT_EQ(controller.selection().selectedIndexes().value(0), model.indexOf(&edit));
  // Going to the root first means the wait for the home after it cannot be met by the folder
  // already shown.
  click(*section(SidebarSection::server)->children[1]);
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown() == Bytes("/"); }));
  click(*section(SidebarSection::server)->children[0]);
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown() == home; }));
  click(trash);
  // The trash shows in its own view, in place of the folder.
  ASSERT_TRUE(testing::runUntil([&] { return window->trashShown(); }));
  // value(0) gives an invalid index when nothing is selected, so an empty selection fails the
  // comparison instead of reading past the end.
  EXPECT_EQ(controller.selection().selectedIndexes().value(0), model.indexOf(&trash));

  // An empty section's invitation explains it in a popover.
  live->removeBookmark(logs);
  live->removeBookmark(site);
  ASSERT_TRUE(testing::runUntil([&] { return section(SidebarSection::bookmarks)->children[0]->is<SidebarItem::None>(); }));
  click(*section(SidebarSection::bookmarks)->children[0]);
  ASSERT_TRUE(testing::runUntil([&] { return sidebar->invitation() && sidebar->invitation()->isVisible(); }));
  // The row of what the window shows stays selected (the items are new).
  EXPECT_EQ(controller.selection().selectedIndexes().value(0),
            model.indexOf(section(SidebarSection::server)->children[2].get()));
  EXPECT_EQ(sidebar->invitation()->textLabel()->text(), QString::fromStdString(texts::serverSidebarBookmarksHelp()));
  EXPECT_EQ(sidebar->invitation()->secondaryLabel()->text(), QString::fromStdString(texts::serverSidebarInviteChoose()));
  screenshotOfScreen(frame, "sidebar-invitation");
  // A second click must replace the popover: the first one has to be deleted and another be there,
  // not the same one shown again.
  QPointer<TextPopover> first = sidebar->invitation();
  click(*section(SidebarSection::bookmarks)->children[0]);
  ASSERT_TRUE(testing::runUntil([&] { return !first && sidebar->invitation(); }));
  sidebar->invitation()->close();

  // Narrowed, the rail with its counts.
  window->toggleSidebarKeepingWidth();
  ASSERT_TRUE(testing::runUntil([&] { return sidebar->railShown(); }));
  ASSERT_EQ(sidebar->rail()->buttons().size(), 5u);
  // The buttons follow the order of the sections: the one domain gives the first its count, and
  // the sync point's warning gives the second its dot.
  EXPECT_EQ(sidebar->rail()->buttons()[0]->badge()->text(), "1");
  // The rail may still be on its way to being shown, so visibility is waited for. The streamed
  // values tell, on failure, whether the rail or the button was the hidden part.
  EXPECT_TRUE(testing::runUntil([&] {
    return sidebar->rail()->buttons()[0]->badge()->isVisible() && sidebar->rail()->buttons()[1]->dot()->isVisible();
  })) << sidebar->rail()->isVisible() << sidebar->rail()->buttons()[0]->isVisible();
  // The bookmarks are gone, so their count is zero and the badge hides; the server section has no
  // count to show.
  EXPECT_FALSE(sidebar->rail()->buttons()[2]->badge()->isVisible());
  EXPECT_FALSE(sidebar->rail()->buttons()[3]->badge()->isVisible());
  // The trash is still the view shown, and it belongs to the server section.
  EXPECT_EQ(controller.railEntries()[3].current, true);
  screenshot(frame, "sidebar-rail");
  window->toggleSidebarKeepingWidth();
  ASSERT_TRUE(testing::runUntil([&] { return !sidebar->railShown(); }));
  window->closeWindow();
  // Closing finishes later, so the test waits until the window has left the registry before the
  // suite can end.
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }, 20000));
}

}  // namespace
}  // namespace tessaly::app
