// The views over a server window's folder list, on a host of the test's own
// (a plain list with them around and over it): every banner and every
// centre case with its texts and buttons, the scope row, the toast above
// the activities and transparent to clicks, the list's menu through the
// centre, and the waiting animation; then the state fed from a real session
// against the suite's sshd behind the fault proxy: connecting, a cut and its
// mending, a password refused on reconnection. Each case is saved as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "models/bridge/live_connector.h"
#include "models/bridge/texts.h"
#include "models/common/bundle.h"
#include "models/server/server_windows.h"
#include "models/server/session_overlays.h"
#include "models/folders/server_format.h"
#include "tests/common/fake_clock.h"
#include "tests/common/live_window_bed.h"
#include "windows/common/elided_label.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/public_address_link.h"
#include "windows/common/waiting_octopus.h"
#include "windows/folders/server_overlays.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;
using Banner = ServerViewState::Banner;
using Center = ServerViewState::Center;

// Buttons are told apart by object name, which unlike the caption carries no folder name or
// translated text. The order is kept, so comparing with an expected list also checks the order of
// the buttons.
std::vector<std::string> namesOf(const std::vector<QPushButton*>& buttons) {
  std::vector<std::string> names;
  for (QPushButton* button : buttons) names.push_back(button->objectName().toStdString());
  return names;
}

// The darkest grey a widget draws.
int darkestOf(QWidget* widget) {
  // grab() renders the widget into a pixmap, so the result shows the colours really painted,
  // whatever the palette or style sheet says.
  const QImage image = widget->grab().toImage();
  // Starts at white and can only go down; an empty image therefore gives 255.
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

// text() gives back the string as it was set, markup included, so a comparison of these says
// nothing about how it is drawn; the text format has to be checked apart.
std::vector<std::string> textsOf(const std::vector<QLabel*>& labels) {
  std::vector<std::string> texts;
  for (QLabel* label : labels) texts.push_back(label->text().toStdString());
  return texts;
}

// A window with a folder list and the overlays over it; every action says
// that it ran.
class Overlaid : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    // motionAllowed() hands out a function shared by the whole process. Standing still, the
    // octopus looks the same in every picture; TearDown has to put the hook back for the tests
    // that follow.
    WaitingOctopus::motionAllowed() = [] { return false; };
    auto& a = state->actions;
    // Makes an action that only writes its name down. The name is captured by value because the
    // closure outlives this call; `this` is captured too, so the actions may run only while the
    // fixture lives.
    const auto note = [this](std::string what) { return [this, what] { ran.push_back(what); }; };
    a.retryConnection = note("retryConnection");
    a.askPublicAddress = note("askPublicAddress");
    a.editConnection = note("editConnection");
    a.reconnectNow = note("reconnectNow");
    a.showHidden = note("showHidden");
    a.clearFilter = note("clearFilter");
    a.goToParent = note("goToParent");
    a.stopConnecting = note("stopConnecting");
    a.stopSearch = note("stopSearch");
    a.setSearchInHome = [this](bool home) { ran.push_back(home ? "searchInHome" : "searchInFolder"); };
    // The argument goes into the note, so a test sees not just that the action ran but for what:
    // id 4 gives "resendEdit 4".
    a.resendEdit = [this](std::uint64_t id) { ran.push_back("resendEdit " + std::to_string(id)); };
    a.openSite = [this](const std::string& url) { ran.push_back("openSite " + url); };
    a.dismissBanner = note("dismissBanner");

    list = new QListWidget;
    list->setObjectName("folderList");
    // Qt emits customContextMenuRequested only under this policy; with the default one the counter
    // below would stay at 0.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, [this] { ++listMenus; });
    window.resize(720, 460);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new ServerOverlayFrame(state, list, &window);
    layout->addWidget(frame);
    window.show();
    // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a window
    // that never came up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    WaitingOctopus::motionAllowed() = [] { return true; };
    // Undoes the bundle that the public address test replaces; it is set for the whole process, so
    // it would otherwise reach later tests.
    setBundle(readBundledInfo());
  }

  // Clicks each button and gives what ran.
  std::vector<std::string> clickEach(const std::vector<QPushButton*>& buttons) {
    // Forgets what ran earlier, so the result holds just these clicks, in the order of the
    // buttons. The actions only take notes and leave the state alone, so a click does not change
    // the view while the loop still holds pointers to its buttons.
    ran.clear();
    for (QPushButton* button : buttons) {
      QTest::mouseClick(button, Qt::LeftButton);
      testing::drain();
    }
    return ran;
  }

  // The key goes to the window and not to a button, so whatever runs was chosen by the overlays
  // and not by the test. An ASSERT that fails here leaves this helper only; the calling test goes
  // on.
  void pressReturn() {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    testing::drain();
  }

  // The order of these members matters: the state is built from the clock, and the window, being
  // declared after the state and the notes, is destroyed before them together with the widgets in
  // it.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<ServerViewState> state = std::make_shared<ServerViewState>(clock);
  std::vector<std::string> ran;
  QWidget window;
  QListWidget* list = nullptr;
  ServerOverlayFrame* frame = nullptr;
  int listMenus = 0;
};

// One row of the banner table. No subtitle means that the subtitle label must be hidden, not just
// empty; `actions` lists what clicking the buttons from first to last must note.
struct BannerCase {
  const char* name;
  Banner banner;
  std::string title;
  std::optional<std::string> subtitle;
  std::vector<std::string> buttons;
  std::vector<std::string> actions;
};

// One view goes through all the cases in turn, so what an earlier case leaves behind is caught as
// well: "lost" follows "lost-seconds" and must hide the subtitle which that one showed.
TEST_F(Overlaid, EveryBannerWithItsTitleSubtitleAndButtons) {
  const std::vector<BannerCase> cases = {
      {"lost-seconds", Banner{Banner::Lost{3, "The server did not answer within 15 seconds."}},
       texts::connectLostRetry(3), "The server did not answer within 15 seconds.", {"connect.retryNow"},
       {"reconnectNow"}},
      {"lost", Banner{Banner::Lost{std::nullopt, std::nullopt}}, texts::connectLost(), std::nullopt,
       {"connect.retryNow"}, {"reconnectNow"}},
      {"needs-user", Banner{Banner::NeedsUser{"The server refused the password of ann."}},
       texts::serverBannerNeedsUser(), "The server refused the password of ann.",
       {"server.banner.reconnect"}, {"reconnectNow"}},
      {"edit-failed", Banner{Banner::EditFailed{4, texts::editSendFailedTitle("index.html"), "No space is left."}},
       texts::editSendFailedTitle("index.html"), "No space is left.", {"edit.sendFailed.resend"},
       {"resendEdit 4"}},
      {"site-failed",
       Banner{Banner::SiteFailed{Bytes("/srv/www"), "https://web.example/",
                                 texts::siteFailedTitle("500", "index.php"),
                                 texts::siteFailedText("https://web.example/")}},
       texts::siteFailedTitle("500", "index.php"), texts::siteFailedText("https://web.example/"),
       {"site.failed.open", "common.close"}, {"openSite https://web.example/", "dismissBanner"}},
      {"restored", Banner{Banner::Restored{}}, texts::connectRestored(), std::nullopt, {}, {}},
      {"site-recovered", Banner{Banner::SiteRecovered{}}, texts::siteRecovered(), std::nullopt, {}, {}},
  };
  ServerBannerView* view = frame->banner();
  EXPECT_FALSE(view->isVisible());
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    state->banner.set(c.banner);
    testing::drain();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->title()->text().toStdString(), c.title);
    EXPECT_EQ(view->subtitle()->isVisible(), c.subtitle.has_value());
    if (c.subtitle) {
      EXPECT_EQ(view->subtitle()->text().toStdString(), *c.subtitle);
    }
    EXPECT_FALSE(view->icon()->pixmap().isNull());
    EXPECT_EQ(namesOf(view->buttons()), c.buttons);
    for (QPushButton* button : view->buttons()) EXPECT_TRUE(button->isVisible());
    // No text is cut: the banner gives each line the height it needs.
    EXPECT_GE(view->title()->height(), view->title()->heightForWidth(view->title()->width()));
    screenshot(&window, std::string("overlay-banner-") + c.name);
    EXPECT_EQ(clickEach(view->buttons()), c.actions);
  }
  state->banner.set(std::nullopt);
  testing::drain();
  EXPECT_FALSE(view->isVisible());
}

// One row of the centre table. `onReturn` is kept apart from `actions` because a button on show
// does not mean that Return presses it; an empty list demands that the key does nothing.
struct CenterCase {
  const char* name;
  Center center;
  std::vector<std::string> labels;
  std::vector<std::string> buttons;
  std::vector<std::string> actions;
  std::vector<std::string> onReturn;
};

TEST_F(Overlaid, EveryCentreWithItsTextsAndButtonsAndWhatReturnDoes) {
  // The name holds markup on purpose: it must come out as typed, tags and all, and not as bold
  // text.
  const std::string failedTitle = texts::connectFailedTitle("Web <b>shop</b>");
  const std::string failedText = "The server web.example did not answer within 15 seconds.";
  const std::vector<CenterCase> cases = {
      {"connecting", Center{Center::Connecting{"Web"}}, {texts::connectConnecting("Web")}, {"common.stop"},
       {"stopConnecting"}, {}},
      {"failed", Center{Center::Failed{failedTitle, failedText, true, false}}, {failedTitle, failedText},
       {"common.retry", "common.editConnection"}, {"retryConnection", "editConnection"}, {"retryConnection"}},
      {"failed-no-retry", Center{Center::Failed{failedTitle, failedText, false, false}},
       {failedTitle, failedText}, {"common.editConnection"}, {"editConnection"}, {}},
      {"reading", Center{Center::Reading{0}}, {texts::browseReading(0)}, {}, {}, {}},
      {"only-hidden", Center{Center::OnlyHidden{1200}},
       {texts::browseOnlyHiddenTitle(), texts::browseOnlyHiddenText(1200)}, {"browse.onlyHidden.showHidden"},
       {"showHidden"}, {}},
      {"filter-none", Center{Center::FilterNone{"*.log"}},
       {texts::browseFilterNone("*.log"), texts::serverFilterEnterHint()}, {"browse.filterNone.clear"},
       {"clearFilter"}, {}},
      {"search-none", Center{Center::SearchNone{"report", "www"}},
       {texts::searchNoneTitle(), texts::searchNoneText("report", "www")}, {}, {}, {}},
      {"folder-failed", Center{Center::FolderFailed{"You may not read /root."}},
       {texts::browseDeniedTitle(), "You may not read /root."}, {}, {}, {}},
      {"gone", Center{Center::Gone{"/srv"}}, {texts::browseMissingTitle(), texts::browseMissingText()},
       {"browse.missing.goTo"}, {"goToParent"}, {}},
      {"disconnected", Center{Center::Disconnected{}}, {}, {"common.connect", "common.editConnection"},
       {"retryConnection", "editConnection"}, {"retryConnection"}},
      {"empty", Center{Center::Empty{}}, {texts::browseEmptyTitle(), texts::browseEmptyText()}, {}, {}, {}},
  };
  // The host of the centre is hidden as long as the state holds no centre, which leaves the list
  // beneath uncovered.
  EXPECT_FALSE(frame->centerHost()->isVisible());
  for (const CenterCase& c : cases) {
    SCOPED_TRACE(c.name);
    state->center.set(c.center);
    testing::drain();
    ASSERT_TRUE(frame->centerHost()->isVisible());
    // Asked for again in each round, after the drain, so the checks look at what stands there for
    // this case and not at a view remembered from the one before.
    ServerCenterView* view = frame->center();
    ASSERT_TRUE(view->message());
    EXPECT_EQ(textsOf(view->labels()), c.labels);
    // Comparing the texts would not notice markup being rendered, since text() returns the raw
    // string either way. With the label's automatic format Qt would take "<b>" for rich text.
    for (QLabel* label : view->labels()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(namesOf(view->buttons()), c.buttons);
    // The message may be narrower than this but not wider: the text column plus the padding on its
    // left and right.
    EXPECT_LE(view->message()->width(), ServerCenterView::MESSAGE_WIDTH + 2 * ServerCenterView::PADDING);
    // Both Failed rows in the table have false as their last field, so no line offering the public
    // address may appear in any case.
    EXPECT_EQ(view->addressLine(), nullptr);
    screenshot(&window, std::string("overlay-center-") + c.name);
    // pressReturn() does not clear the notes as clickEach() does. For "failed" the key must note
    // "retryConnection"; for "failed-no-retry" nothing, though a button for editing is there.
    ran.clear();
    pressReturn();
    EXPECT_EQ(ran, c.onReturn);
    EXPECT_EQ(clickEach(view->buttons()), c.actions);
  }
  // Secondary texts are drawn lighter than the body's.
  state->center.set(Center{Center::Empty{}});
  testing::drain();
  // Label 1 is the second text, under the title. Text in black would bring the darkest pixel near
  // 0; edge smoothing alone could not hide that, so a value above 64 means a lighter colour was
  // used.
  EXPECT_GT(darkestOf(frame->center()->labels().at(1)), 64);
  state->center.set(Center{Center::Gone{"/srv"}});
  testing::drain();
  // The table compares object names only, so the caption, which carries the folder's name, is
  // checked here.
  EXPECT_EQ(frame->center()->buttons().at(0)->text().toStdString(), texts::browseMissingGoTo("/srv"));
  state->center.set(Center{Center::Connecting{"Web"}});
  testing::drain();
  // Found by its type anywhere below the message, so the test does not depend on how the layout
  // nests it.
  auto* waiting = frame->center()->message()->findChild<WaitingOctopus*>();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->side(), 88);
  state->center.set(std::nullopt);
  testing::drain();
  EXPECT_FALSE(frame->centerHost()->isVisible());
}

// Differs from the table's "failed" row in the last field of Failed, which is true here, and in a
// bundle that names an address to ask.
TEST_F(Overlaid, AFailureTheHostsFilterMayCauseOffersThePublicAddress) {
  BundleInfo info = readBundledInfo();
  // The bundle is replaced before the centre is set, so the address is already known when the line
  // is built.
  info.texts["TYPublicAddressURL"] = "https://echo.example/";
  setBundle(info);
  state->center.set(Center{Center::Failed{texts::connectFailedTitle("Web"),
                                          "The server web.example did not answer within 15 seconds.", true,
                                          true}});
  testing::drain();
  PublicAddressLink* line = frame->center()->addressLine();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->askButton()->isVisible());
  screenshot(&window, "overlay-center-failed-filtered");
  QTest::mouseClick(line->askButton(), Qt::LeftButton);
  EXPECT_EQ(ran, std::vector<std::string>{"askPublicAddress"});
  // The test plays the window and puts the answer into the state. `line` is used again afterwards
  // without being fetched, so the line has to change in place; building a new one would leave the
  // pointer dangling.
  state->publicAddress.set({PublicAddressState::Shown{"203.0.113.7"}});
  testing::drain();
  EXPECT_FALSE(line->askButton()->isVisible());
  EXPECT_TRUE(line->note()->isVisible());
  EXPECT_EQ(line->note()->text()->text().toStdString(), texts::connectionEditPublicAddressIs("203.0.113.7"));
  screenshot(&window, "overlay-center-failed-address");
}

// The menu belongs to the list: a right click on the centre must arrive as the list's own menu
// request, which the fixture counts in listMenus.
TEST_F(Overlaid, ARightClickOnTheCentreOpensTheListsMenuAndNoneOnceItIsGone) {
  state->center.set(Center{Center::Empty{}});
  testing::drain();
  QLabel* words = frame->center()->labels().at(0);
  const auto rightClick = [&] {
    // The event carries the same point twice, in the label's coordinates and in the screen's. It
    // may live on the stack because sendEvent() delivers it before returning and does not take
    // ownership.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), words->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(words, &event);
    testing::drain();
  };
  rightClick();
  EXPECT_EQ(listMenus, 1);
  // Deleting the list takes it out of its parent, while the centre stays on show. The fixture's
  // pointer is cleared so that nothing uses it afterwards.
  delete list;
  list = nullptr;
  rightClick();
  // Still 1 from the first click: the second one neither reached a list nor crashed on the deleted
  // one.
  EXPECT_EQ(listMenus, 1);
  // No menu may open in its place either, such as one that the label would offer by itself.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(Overlaid, TheScopeRowShowsOnlyWhileSearchingAndItsSegmentsSearchAgain) {
  SearchScopeView* scope = frame->scope();
  // A running search alone does not bring up the row; `searching` does. The two are separate,
  // since a finished search still shows its results, as the last part of this test has it.
  state->searchRunning.set(true);
  testing::drain();
  EXPECT_FALSE(scope->isVisible());
  state->searchFolder.set("www");
  state->searchStatus.set(texts::searchRunning("www", 12));
  state->searching.set(true);
  testing::drain();
  ASSERT_TRUE(scope->isVisible());
  EXPECT_EQ(scope->folderSegment()->text().toStdString(), texts::serverSearchScopeFolder("www"));
  EXPECT_EQ(scope->homeSegment()->text().toStdString(), texts::serverSearchScopeHome());
  // Nothing has set searchInHome yet, so the folder's segment is the chosen one.
  EXPECT_TRUE(scope->folderSegment()->isChecked());
  EXPECT_TRUE(scope->spinner()->isVisible());
  EXPECT_TRUE(scope->stop()->isVisible());
  screenshot(&window, "overlay-scope-running");
  // The status shows whole where it has room.
  EXPECT_EQ(scope->status()->text(), scope->status()->wholeText());
  QTest::mouseClick(scope->stop(), Qt::LeftButton);
  // The scope it has already searches again; the other one asks the window,
  // which decides what stays chosen.
  QTest::mouseClick(scope->folderSegment(), Qt::LeftButton);
  // The action only takes a note, so searchInHome stays as it was. A checkable button would check
  // itself when clicked, hence the check below that the folder's segment is still the chosen one.
  QTest::mouseClick(scope->homeSegment(), Qt::LeftButton);
  EXPECT_EQ(ran, (std::vector<std::string>{"stopSearch", "searchInFolder", "searchInHome"}));
  EXPECT_TRUE(scope->folderSegment()->isChecked());
  // Now the test answers as the window would: the choice moves because the state changed, not
  // because of the click.
  state->searchInHome.set(true);
  // `searching` stays true, so the row remains with its status while the spinner and the stop
  // button go.
  state->searchRunning.set(false);
  state->searchStatus.set(texts::searchFound(3));
  testing::drain();
  EXPECT_TRUE(scope->homeSegment()->isChecked());
  EXPECT_FALSE(scope->spinner()->isVisible());
  EXPECT_FALSE(scope->stop()->isVisible());
  // wholeText() is compared because the label may shorten what it draws when room is short.
  EXPECT_EQ(scope->status()->wholeText().toStdString(), texts::searchFound(3));
  screenshot(&window, "overlay-scope-found");
}

TEST_F(Overlaid, TheToastStandsAboveTwoActivitiesAndClicksGoThroughIt) {
  for (int i = 0; i < 30; ++i) list->addItem(QString("item %1.txt").arg(i));
  int stopped = 0;
  // Held here so that each task can be finished later, one by one. Their order is that of the
  // rows: tasks[0] belongs to rows()[0].
  std::vector<std::shared_ptr<RunningTask>> tasks;
  const std::string longTitle =
      "Copying the-quarterly-report-of-the-northern-region-with-all-its-appendices-final.pdf…";
  for (const std::string& title : {texts::serverOperationCopying("site"), longTitle}) {
    tasks.push_back(std::make_shared<RunningTask>([&] { ++stopped; }));
    state->beginActivity(title, tasks.back());
  }
  state->showToast("The path was copied.");
  // The state measures time on the fake clock, which moves only when told to, so half a second
  // passes for it without any waiting.
  clock->advance(500ms);
  testing::drain();
  ServerToastView* toast = frame->toast();
  ASSERT_TRUE(toast->toast()->isVisible());
  // bottom() is the last row of pixels inside the toast, hence the extra 1: in a view 400 high a
  // toast whose bottom() is 309 leaves 90 free below. The three distances in this test, 90, 52 and
  // 14, differ by 38 for each activity.
  EXPECT_EQ(toast->height() - toast->toast()->geometry().bottom() - 1, 90);
  ASSERT_EQ(frame->activities()->rows().size(), 2u);
  for (QWidget* row : frame->activities()->rows()) EXPECT_EQ(row->height(), ServerActivityView::ROW_HEIGHT);
  EXPECT_LE(frame->activities()->width(), ServerActivityView::WIDTH);
  // The long title keeps its start and its end.
  auto* title = frame->activities()->rows()[1]->findChild<ElidedLabel*>("activityTitle");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->text().contains(QChar(0x2026)));
  EXPECT_TRUE(title->text().startsWith("Copying the-"));
  EXPECT_TRUE(title->text().endsWith("final.pdf…"));
  // Over the toast, the click reaches the list.
  int pressed = 0;
  // Counts presses and returns false, so the event still goes on to the list. Being local, the
  // filter is destroyed before the fixture's list, and Qt then removes it by itself.
  struct Counter : QObject {
    int& count;
    explicit Counter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress) ++count;
      return false;
    }
  } counter(pressed);
  // A scroll area receives its mouse events on the viewport; a filter on the list itself would not
  // see the press.
  list->viewport()->installEventFilter(&counter);
  const QPoint middle = toast->toast()->geometry().center();
  // childAt() passes over widgets that are transparent for the mouse, so finding the viewport
  // under the middle of the toast shows that neither the toast nor the view holding it is in the
  // way.
  EXPECT_EQ(frame->area()->childAt(middle), list->viewport());
  // Sent to the native window, so that Qt itself looks for the widget under the point. Clicking on
  // a widget directly would deliver the event there and prove nothing about what lies above it.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, toast->mapTo(&window, middle));
  testing::drain();
  EXPECT_EQ(pressed, 1);
  // Faded in, for the picture.
  const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(toast->toast()->graphicsEffect());
  ASSERT_TRUE(fade);
  EXPECT_TRUE(testing::runUntil([&] { return fade->opacity() >= 1.0; }));
  screenshot(&window, "overlay-toast-activities");

  // Row 0 is the copying of "site". Stopping only calls the task's callback; the row is there
  // until finish() is called on the task.
  QTest::mouseClick(frame->activities()->rows()[0]->findChild<QPushButton*>("common.stop"), Qt::LeftButton);
  EXPECT_EQ(stopped, 1);
  tasks[0]->finish();
  testing::drain();
  EXPECT_EQ(frame->activities()->rows().size(), 1u);
  // One activity fewer: 90 - 38 = 52. Without any the toast comes down to 14.
  EXPECT_EQ(toast->height() - toast->toast()->geometry().bottom() - 1, 52);
  tasks[1]->finish();
  testing::drain();
  EXPECT_EQ(toast->height() - toast->toast()->geometry().bottom() - 1, 14);
}

// Needs no fixture, but changes the same process-wide hooks. The window is hidden and shown again
// between the two halves, so that the new answer about motion is in force when the octopus
// appears.
TEST(WaitingOctopusView, TurnsByTheClockWhileShownAndStandsStillForLessMotion) {
  QWidget window;
  auto* octopus = new WaitingOctopus(88, &window);
  WaitingOctopus::motionAllowed() = [] { return false; };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(octopus->animating());
  EXPECT_EQ(octopus->turn(), 0);
  window.hide();
  WaitingOctopus::motionAllowed() = [] { return true; };
  // A copy of the present clock, put back at the end; the one set below stands still and would
  // freeze each later octopus.
  auto saved = WaitingOctopus::clock();
  // With the time fixed at 350 ms the angle is exact and does not depend on how fast the test
  // runs: a quarter turn, 90 degrees.
  WaitingOctopus::clock() = [] { return std::chrono::steady_clock::duration(350ms); };
  window.show();
  EXPECT_TRUE(octopus->animating());
  EXPECT_NEAR(octopus->turn(), 90, 1e-9);
  screenshot(&window, "waiting-octopus");
  window.hide();
  // Hidden, it must stop, so that an octopus nobody sees does not keep the event loop busy.
  EXPECT_FALSE(octopus->animating());
  WaitingOctopus::clock() = saved;
}

// ---- Fed from a real session ----

// A window of the test's own: the session's asker and observer, its states
// put into the overlays as a server window puts them.
class SessionHost : public ServerAsking, public ServerSessionObserver {
 public:
  explicit SessionHost(std::string password) : password_(std::move(password)) {
    window.resize(720, 420);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new ServerOverlayFrame(state, new QListWidget, &window);
    layout->addWidget(frame);
    // The banner's button thus reaches the real session. Until connect() has brought one, the
    // action does nothing.
    state->actions.reconnectNow = [this] {
      if (session) session->retry();
    };
  }

  // Answers questions without a person. The reply for a host key is put aside, which holds the
  // connection at that point; a password is given at once, and any other kind of question is
  // cancelled.
  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override {
    if (std::holds_alternative<ServerQuestion::HostKey>(question.value)) {
      keyReply = std::move(reply);  // the test answers, once it has looked
    } else if (std::holds_alternative<ServerQuestion::Secret>(question.value)) {
      reply({ServerAnswer::Secret{password_, false}});
    } else {
      reply({ServerAnswer::Cancel{}});
    }
  }
  void sessionStateChanged(ServerSessionState news) override { overlays.sessionStateChanged(news); }
  void folderViewChanged(std::uint64_t) override {}

  // The caller passes the host's own shared pointer, since the class cannot make one from `this`.
  // Asker, observer and callback get weak pointers only, so a connection under way does not keep
  // the host alive, and an answer that comes after its end is dropped.
  void connect(std::shared_ptr<SessionHost> self, const ConnectionRecord& record) {
    // Comes before the connector is called, so the centre already says "connecting" when the first
    // question or result arrives.
    overlays.attemptStarted(record.name);
    std::weak_ptr<SessionHost> weak = self;
    ServerWindows::serverConnector->connect(record.id, weak, weak, [weak, name = record.name](Expected<std::shared_ptr<ServerSession>> opened) {
      auto host = weak.lock();
      if (!host) return;
      if (!opened) {
        // Only a ServerProblem is shown as a failure; any other kind of error counts as an attempt
        // that was stopped.
        if (auto problem = std::get_if<ServerProblem>(&opened.error().value))
          return host->overlays.attemptFailed(name, *problem);
        return host->overlays.attemptStopped();
      }
      host->live = *opened;
      host->session = host->live->session();
      // Comes last, so the session is already in place when the overlays learn of the success.
      host->overlays.attemptSucceeded();
    });
  }

  const std::optional<Banner>& banner() const { return state->banner.get(); }

  // Built without the fake clock that the other fixture passes in; the tests on this host wait in
  // real time. It must be declared before `overlays`, which is bound to it, and before the window
  // whose frame shows it.
  std::shared_ptr<ServerViewState> state = std::make_shared<ServerViewState>();
  SessionOverlays overlays{*state};
  QWidget window;
  ServerOverlayFrame* frame = nullptr;
  std::shared_ptr<ServerSession> live;
  std::shared_ptr<Session> session;
  // Empty until the server's key is asked about; open() takes that as the sign that the connection
  // is waiting.
  std::function<void(ServerAnswer)> keyReply;

 private:
  std::string password_;
};

// Each test makes an account of its own, whose password it may change.
class OverlaidSession : public testing::LiveWindowBed {
 protected:
  // Runs once for all tests of this class, so they share what it starts.
  static void SetUpTestSuite() { startSuite(true); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    // Unlike the fixture above, motion is allowed: open() checks that the octopus turns while
    // connecting.
    WaitingOctopus::motionAllowed() = [] { return true; };
    LiveWindowBed::SetUp();
  }
  void TearDown() override {
    // The session is closed while the host still exists, then the host goes, and the bed's own
    // TearDown comes last. The callback captures nothing, so it may run after the host is gone.
    if (host && host->session) host->session->close([](api::Outcome<CloseReport>) {});
    host.reset();
    LiveWindowBed::TearDown();
  }

  // A connection to `account` through the proxy.
  ConnectionRecord saved(const std::string& name, const tessaly::testing::TestAccount& account) {
    const std::optional<ConnectionRecord> record =
        savedConnection(name, [&](ConnectionRecord& made) { made.user = account.name; });
    EXPECT_TRUE(record.has_value());
    // gtest's ASSERT cannot be used in a function that returns a value, so a missing record is
    // noted as a failure and the test goes on with an empty one.
    return record.value_or(ConnectionRecord{});
  }

  // Opens the connection in a new host, looking at it while it connects.
  void open(const ConnectionRecord& record) {
    host = std::make_shared<SessionHost>(PASSWORD);
    host->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host->window));
    host->connect(host, record);
    // The unanswered key question keeps the connection from going further, so the checks of the
    // connecting centre below do not race against a quick success.
    ASSERT_TRUE(testing::runUntil([&] { return bool(host->keyReply); }, 20000));
    ASSERT_TRUE(testing::runUntil([&] { return host->state->center.get().has_value(); }));
    EXPECT_EQ(host->state->center.get(), (Center{Center::Connecting{record.name}}));
    auto* waiting = host->frame->center()->message()->findChild<WaitingOctopus*>();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_TRUE(waiting->animating());
    screenshot(&host->window, "overlay-session-connecting");
    // Empties keyReply before calling it, so the reply is given once and a later question could
    // not be confused with this one.
    std::exchange(host->keyReply, {})({ServerAnswer::TrustKey{}});
    // Waits for both: the session stored by the callback and the centre taken away by the
    // overlays.
    ASSERT_TRUE(testing::runUntil([&] { return host->session && !host->state->center.get(); }, 20000))
        << (host->state->center.get() ? "a centre is shown" : "no session");
    EXPECT_FALSE(host->frame->centerHost()->isVisible());
    EXPECT_EQ(host->banner(), std::nullopt);
  }

  std::shared_ptr<SessionHost> host;
};

TEST_F(OverlaidSession, ACutShowsTheLostBannerWithItsSecondsThenRestoredForThreeSeconds) {
  const auto& account = accounts_->create({PASSWORD});
  open(saved("Cut", account));
  // Refusing comes before the cut; the other way round the first attempt to reconnect could get
  // through and no waiting time would ever be shown.
  proxy_->refuse(true);
  proxy_->cut();
  // The first attempt goes at once and is refused; the next ones wait.
  ASSERT_TRUE(testing::runUntil(
      [&] {
        // A Lost banner without seconds is not enough: the condition holds only once it says how
        // long until the next attempt.
        auto banner = host->banner();
        return banner && banner->is<Banner::Lost>() && std::get<Banner::Lost>(banner->value).seconds;
      },
      30000));
  // A copy, taken without letting events run before the title is read, so the seconds compared are
  // those the title was made with.
  const auto lost = std::get<Banner::Lost>(host->banner()->value);
  ServerBannerView* view = host->frame->banner();
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->title()->text().toStdString(), texts::connectLostRetry(*lost.seconds));
  // The loss is said once: beside the title stands only what else went
  // wrong, as a screen reader hears the banner too.
  const QString heard = view->accessibleName();
  EXPECT_EQ(heard.count("lost"), 1) << heard.toStdString();
  ASSERT_EQ(namesOf(view->buttons()), std::vector<std::string>{"connect.retryNow"});
  screenshot(&host->window, "overlay-session-lost");

  // The proxy lets connections through again before the click, so the attempt that the click
  // starts can succeed.
  proxy_->refuse(false);
  QTest::mouseClick(view->buttons()[0], Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil(
      [&] { return host->banner() && host->banner()->is<Banner::Restored>(); }, 30000));
  EXPECT_EQ(view->title()->text().toStdString(), texts::connectRestored());
  screenshot(&host->window, "overlay-session-restored");
  // Here false is the wanted result: the condition did not come true within 1.5 seconds, so the
  // banner was still up. The next line gives it up to 10 more to go; the margins are wide because
  // this runs in real time.
  EXPECT_FALSE(testing::runUntil([&] { return !host->banner(); }, 1500)) << "gone too soon";
  EXPECT_TRUE(testing::runUntil([&] { return !host->banner(); }, 10000));
  EXPECT_FALSE(view->isVisible());
}

TEST_F(OverlaidSession, APasswordRefusedOnReconnectionShowsThatTheSessionNeedsTheUser) {
  const auto& account = accounts_->create({PASSWORD});
  open(saved("Changed", account));
  // The proxy stays shut until the password has been changed and the session is seen reconnecting.
  // Otherwise it might sign in again with the old password, and no refusal would come.
  proxy_->refuse(true);
  proxy_->cut();
  accounts_->set_password(account, "the-new-one");
  ASSERT_TRUE(testing::runUntil([&] { return host->session->state().is<SessionState::Reconnecting>(); }));
  // Now the server is reached and refuses: the host knows only the password it was made with and
  // would give that same one if asked again.
  proxy_->refuse(false);
  ASSERT_TRUE(testing::runUntil(
      [&] { return host->banner() && host->banner()->is<Banner::NeedsUser>(); }, 30000));
  ServerBannerView* view = host->frame->banner();
  EXPECT_EQ(view->title()->text().toStdString(), texts::serverBannerNeedsUser());
  // The wording comes from the session, so the test demands only that there is some and that the
  // subtitle repeats it exactly.
  const std::string text = std::get<Banner::NeedsUser>(host->banner()->value).text;
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(view->subtitle()->text().toStdString(), text);
  EXPECT_EQ(namesOf(view->buttons()), std::vector<std::string>{"server.banner.reconnect"});
  screenshot(&host->window, "overlay-session-needs-user");
}

}  // namespace
}  // namespace tessaly::app
