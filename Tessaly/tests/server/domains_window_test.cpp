// Going to a typed path, a folder's size and folders tied to web sites in a
// server window over the real core and the real sshd, the sites served on
// the loopback by small web servers: a folder tied to its site after a
// confirming test, then to a site that shows something else anyway; that
// change undone; untied after the question and tied again by Undo; each
// kind of outcome and an address that does not normalise in the sheet; Go
// to Folder with its problem line and Tab's completion; and the size of one
// file and of two rows' folder in the inspector. The sheets are saved as
// PNGs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "models/bridge/texts.h"
#include "models/inspector/inspector_sections.h"
#include "shell/linux_platform.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/site_server.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/go_to_folder_sheet.h"
#include "windows/inspector/inspector_parts.h"
#include "windows/inspector/inspector_view.h"
#include "windows/server/domain_sheet_dialog.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using testing::SiteServer;
using R = DomainTestResult;

constexpr int WAIT_MS = 30000;

// The keyring in memory, and the application's own GET for the sites'
// tests, counting what the core asks of it.
class WebPlatform : public MemoryPlatform {
 public:
  void http_get(const platform::HttpRequest& request, std::shared_ptr<platform::HttpReply> reply) override {
    ++asked;
    httpGet(request, std::move(reply));
  }
  std::atomic<int> asked{0};
};

// The names of the files made in a folder of this disk (the sshd's are
// ours) since the watch began; a witness is gone again once its test
// ended, so only its making tells of it.
class MadeIn {
 public:
  explicit MadeIn(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~MadeIn() {
    if (fd_ >= 0) ::close(fd_);
  }
  MadeIn(const MadeIn&) = delete;
  MadeIn& operator=(const MadeIn&) = delete;
  bool watching() const { return fd_ >= 0; }
  // The names made that start with `prefix`, in the order made.
  std::vector<std::string> names(std::string_view prefix) {
    alignas(inotify_event) char buffer[4096];
    for (int reads = 0; reads < 1000; ++reads) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) made_.emplace_back(event->name);
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    std::vector<std::string> kept;
    for (const std::string& name : made_) {
      if (name.starts_with(prefix)) kept.push_back(name);
    }
    return kept;
  }

 private:
  int fd_;
  std::vector<std::string> made_;
};

// The witness files' names begin so.
constexpr std::string_view WITNESS_PREFIX = "tessaly-";

class DomainsWindow : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    web = std::make_shared<WebPlatform>();
    platform = web;
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("w-" + std::to_string(++made_));
    ownedFolder(work / "site");
    ownedFolder(work / "elsewhere");
    ownedFile(work / "site" / "index.html", "<p>the site</p>\n");
    ownedFile(work / "notes.txt", "ten bytes\n");
    ownedFile(work / "other.txt", "twenty bytes, twice\n");
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  ServerWindow* openOnWork() {
    window = openSignedIn("Web");
    if (!window) return nullptr;
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(980, 600);
    if (!testing::runUntil([&] { return testing::outlineRow(window->rows(), "site").isValid(); }, WAIT_MS)) {
      return nullptr;
    }
    return window;
  }
  void selectRow(const std::string& name) {
    window->rows()->selectOnly(testing::outlineRow(window->rows(), QString::fromStdString(name)));
  }
  void run(Command command) {
    const std::optional<CommandState> state = window->validate(command);
    ASSERT_TRUE(state && state->enabled) << static_cast<int>(command);
    window->perform(command);
  }
  std::optional<DomainSummary> domainOf(const fs::path& folder) {
    std::optional<DomainSummary> domain = window->liveSession()->browser()->domainOf(folder.string());
    if (domain && domain->folder != folder.string()) return std::nullopt;
    return domain;
  }
  bool tiedTo(const fs::path& folder, const std::string& url) {
    return testing::runUntil(
        [&] {
          auto domain = domainOf(folder);
          return domain && domain->url == url;
        },
        WAIT_MS);
  }
  // The sheet's address replaced by `address` and tested with Return; its
  // outcome once the test ended.
  std::optional<DomainTestResult> tested(DomainSheetDialog* sheet, const std::string& address) {
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), QString::fromStdString(address));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    return ended(sheet);
  }
  std::optional<DomainTestResult> ended(DomainSheetDialog* sheet) {
    if (!testing::runUntil([&] { return !sheet->model().testing() && sheet->model().result(); }, WAIT_MS)) {
      return std::nullopt;
    }
    testing::drain();
    return sheet->model().result();
  }
  static QPushButton* buttonTitled(QWidget* dialog, const std::string& title) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->isVisible() && button->text().remove('&') == QString::fromStdString(title)) return button;
    }
    return nullptr;
  }
  // What the core's answers post to the main thread meanwhile runs.
  static void settle() { testing::runUntil([] { return false; }, 500); }
  bool closes(QWidget* sheet) {
    QPointer<QWidget> held(sheet);
    return testing::runUntil([&] { return !held || !held->isVisible(); }, WAIT_MS);
  }

  static inline int made_ = 0;
  std::shared_ptr<WebPlatform> web;
  fs::path work;
  ServerWindow* window = nullptr;
};

TEST_F(DomainsWindow, AFolderIsTiedToItsSiteThenToAnotherAnywayAndUntyingIsUndone) {
  const fs::path site = work / "site";
  SiteServer served(site);
  SiteServer other(work / "elsewhere");
  ASSERT_NE(served.port(), 0) << "no web server on the loopback";
  ASSERT_NE(other.port(), 0);
  ASSERT_TRUE(openOnWork());

  // The sidebar's sites invite to tie the selected folder; its name reads
  // as no site's: the sheet opens with an empty field and tests nothing.
  selectRow("site");
  const SidebarInvite invite = window->sidebarInviteMenu(SidebarSection::domains);
  EXPECT_EQ(invite.button, texts::serverSidebarInviteDomain("site"));
  ASSERT_TRUE(invite.action);
  invite.action();
  DomainSheetDialog* sheet = shownWindow<DomainSheetDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->width(), 480);
  EXPECT_TRUE(sheet->field()->text().isEmpty());
  EXPECT_FALSE(sheet->model().testing());
  EXPECT_FALSE(sheet->checkButton()->isEnabled());
  const std::optional<DomainTestResult> confirmed = tested(sheet, served.url());
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(*confirmed, DomainTestResult{R::Confirmed{}});
  EXPECT_EQ(sheet->outcomeText().toStdString(), texts::domainTestShown(served.url()));
  EXPECT_EQ(sheet->associateButton()->text().remove('&').toStdString(), texts::domainAssociateAssociate());
  screenshot(sheet, "domain-sheet-confirmed");
  QTest::mouseClick(sheet->associateButton(), Qt::LeftButton);
  ASSERT_TRUE(closes(sheet));
  ASSERT_TRUE(tiedTo(site, served.url()));

  // Check Domain tests the selected domain into the inspector.
  run(Command::checkDomain);
  EXPECT_TRUE(window->inspectorModel().domainChecking.get());
  ASSERT_TRUE(testing::runUntil([&] { return !window->inspectorModel().domainChecking.get(); }, WAIT_MS));
  EXPECT_EQ(window->liveSession()->domains()->lastTest(site.string()), DomainTestResult{R::Confirmed{}});

  // A domain opens with its address, tested at once; the other site
  // answers without the witness, and the folder is tied to it anyway.
  run(Command::associateDomain);
  sheet = shownWindow<DomainSheetDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->field()->text().toStdString(), served.url());
  ASSERT_EQ(ended(sheet), DomainTestResult{R::Confirmed{}});
  const std::optional<DomainTestResult> elsewhere = tested(sheet, other.url());
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(std::holds_alternative<R::OtherContent>(elsewhere->value)) << sheet->outcomeText().toStdString();
  const std::string host = "127.0.0.1:" + std::to_string(other.port());
  EXPECT_EQ(sheet->outcomeText().toStdString(), texts::domainTestNotShown(host));
  EXPECT_TRUE(sheet->findChild<QLabel*>("testLater")->isVisible());
  EXPECT_EQ(sheet->associateButton()->text().remove('&').toStdString(), texts::domainTestAssociateAnyway());
  screenshot(sheet, "domain-sheet-other-content");
  QTest::mouseClick(sheet->associateButton(), Qt::LeftButton);
  ASSERT_TRUE(closes(sheet));
  ASSERT_TRUE(tiedTo(site, other.url()));
  // The session lists the new address a moment before the tie's answer,
  // which files its undo step, comes back.
  settle();

  // Undone: the previous address is back.
  EXPECT_EQ(window->validate(Command::undo)->title, texts::menu::menuEditUndoNamed(texts::domainAssociateAssociate()));
  run(Command::undo);
  ASSERT_TRUE(tiedTo(site, served.url()));

  // Untied after the question (Cancel first), then tied again by Undo.
  run(Command::dissociateDomain);
  AlertDialog* question = shownWindow<AlertDialog>();
  ASSERT_TRUE(question);
  screenshot(question, "domain-dissociate-question");
  QPushButton* untie = buttonTitled(question, texts::domainDissociateDissociate());
  ASSERT_TRUE(untie);
  QTest::mouseClick(untie, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !domainOf(site); }, WAIT_MS));
  settle();
  EXPECT_EQ(window->validate(Command::undo)->title, texts::menu::menuEditUndoNamed(texts::domainDissociateDissociate()));
  run(Command::undo);
  ASSERT_TRUE(tiedTo(site, served.url())) << "tied again to the same address";
  settle();
  run(Command::redo);
  ASSERT_TRUE(testing::runUntil([&] { return !domainOf(site); }, WAIT_MS)) << "untied again";
}

TEST_F(DomainsWindow, EachOutcomeShowsInTheSheetAndABadAddressTestsNothing) {
  const fs::path site = work / "site";
  const fs::path locked = work / "locked";
  ownedFolder(locked);
  SiteServer asksPassword(SiteServer::Mode::status, "127.0.0.1", "401");
  // Found on another host after a redirection: the site is there.
  SiteServer servedThere(SiteServer::Mode::folder, "127.0.0.2", site.string());
  SiteServer redirecting(SiteServer::Mode::redirect, "127.0.0.1", servedThere.url());
  SiteServer lockedSite(locked);
  ASSERT_TRUE(asksPassword.port() && servedThere.port() && redirecting.port() && lockedSite.port());
  // An address where nothing answers.
  int closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  ASSERT_TRUE(openOnWork());

  window->domains().showSheet(site.string());
  DomainSheetDialog* sheet = shownWindow<DomainSheetDialog>();
  ASSERT_TRUE(sheet);

  // An address that does not normalise: the core's reason, nothing tested.
  for (const char* bad : {"ftp://x", "http://"}) {
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), bad);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    testing::drain();
    EXPECT_FALSE(sheet->model().testing()) << bad;
    EXPECT_TRUE(sheet->problemLine()->isVisible()) << bad;
    EXPECT_FALSE(sheet->problemLine()->text().isEmpty()) << bad;
    EXPECT_FALSE(sheet->checkButton()->isEnabled());
    EXPECT_FALSE(sheet->associateButton()->isEnabled());
  }
  screenshot(sheet, "domain-sheet-bad-address");

  const std::optional<DomainTestResult> protectedSite = tested(sheet, asksPassword.url());
  ASSERT_TRUE(protectedSite);
  EXPECT_FALSE(sheet->problemLine()->isVisible()) << "the problem goes with a good address";
  EXPECT_TRUE(std::holds_alternative<R::Protected>(protectedSite->value)) << sheet->outcomeText().toStdString();
  screenshot(sheet, "domain-sheet-protected");

  const std::optional<DomainTestResult> noAnswer = tested(sheet, "http://127.0.0.1:" + std::to_string(closedPort));
  ASSERT_TRUE(noAnswer);
  EXPECT_TRUE(std::holds_alternative<R::Unreachable>(noAnswer->value)) << sheet->outcomeText().toStdString();
  screenshot(sheet, "domain-sheet-unreachable");

  const std::optional<DomainTestResult> redirected = tested(sheet, redirecting.url());
  ASSERT_TRUE(redirected);
  const auto* at = std::get_if<R::ConfirmedAt>(&redirected->value);
  ASSERT_TRUE(at) << sheet->outcomeText().toStdString();
  ASSERT_TRUE(sheet->useButton()->isVisible());
  screenshot(sheet, "domain-sheet-redirected");
  QTest::mouseClick(sheet->useButton(), Qt::LeftButton);
  EXPECT_EQ(sheet->field()->text().toStdString(), at->url);
  EXPECT_EQ(sheet->model().result(), DomainTestResult{R::Confirmed{}});
  EXPECT_EQ(sheet->associateButton()->text().remove('&').toStdString(), texts::domainAssociateAssociate());

  // Escape gives the sheet up; a folder the witness cannot be written into.
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(closes(sheet));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  window->domains().showSheet(locked.string());
  sheet = shownWindow<DomainSheetDialog>();
  ASSERT_TRUE(sheet);
  const std::optional<DomainTestResult> unwritten = tested(sheet, lockedSite.url());
  ASSERT_TRUE(unwritten);
  EXPECT_TRUE(std::holds_alternative<R::NotWritten>(unwritten->value)) << sheet->outcomeText().toStdString();
  EXPECT_TRUE(sheet->outcomeText().startsWith(QString::fromStdString(texts::domainTestNotWritten())));
  screenshot(sheet, "domain-sheet-not-written");
  // Tied anyway, once the folder takes the site's marker.
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
  EXPECT_EQ(sheet->associateButton()->text().remove('&').toStdString(), texts::domainTestAssociateAnyway());
  QTest::mouseClick(sheet->associateButton(), Qt::LeftButton);
  ASSERT_TRUE(closes(sheet));
  EXPECT_TRUE(tiedTo(locked, lockedSite.url()));
}

// Cancel and the associate button take the focus from the address field
// when clicked; neither starts the test that leaving the field would: no
// witness is made in the folder and the site is not asked. The sheet of the
// domain so made then tests at once, which shows that the watch sees a test
// when there is one.
TEST_F(DomainsWindow, CancelAndAssociateAfterAnEditTestNothing) {
  const fs::path site = work / "site";
  SiteServer served(site);
  ASSERT_NE(served.port(), 0) << "no web server on the loopback";
  ASSERT_TRUE(openOnWork());
  MadeIn made(site);
  ASSERT_TRUE(made.watching());

  enum class Click { cancel, associate };
  const struct {
    const char* name;
    Click click;
  } cases[] = {{"cancel", Click::cancel}, {"associate", Click::associate}};
  for (const auto& c : cases) {
    window->domains().showSheet(site.string());
    DomainSheetDialog* sheet = shownWindow<DomainSheetDialog>();
    ASSERT_TRUE(sheet) << c.name;
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet)) << c.name;
    // On a busy machine the focus reaches the field a turn after the sheet
    // is active.
    ASSERT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == sheet->field(); }))
        << c.name;
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), QString::fromStdString(served.url()));
    QPushButton* button = c.click == Click::cancel ? sheet->cancelButton() : sheet->associateButton();
    // The press takes the focus, as a real click does; the release acts.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), button) << c.name;
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(closes(sheet)) << c.name;
    settle();
    settle();
    EXPECT_EQ(web->asked.load(), 0) << c.name;
    EXPECT_EQ(made.names(WITNESS_PREFIX), std::vector<std::string>{}) << c.name;
  }
  EXPECT_TRUE(tiedTo(site, served.url())) << "associated without a test";

  // Its domain now, the sheet opens with its address and tests it at once.
  window->domains().showSheet(site.string());
  DomainSheetDialog* sheet = shownWindow<DomainSheetDialog>();
  ASSERT_TRUE(sheet);
  ASSERT_EQ(ended(sheet), DomainTestResult{R::Confirmed{}});
  EXPECT_EQ(web->asked.load(), 1);
  EXPECT_FALSE(made.names(WITNESS_PREFIX).empty()) << "the witness, through its partial file";
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(closes(sheet));
}

// The folder typed lies outside the one shown: the window re-roots at "/",
// and the account's home lies under folders it may pass but not list.
TEST_F(DomainsWindow, GoToFolderCompletesWithTabAndSaysWhenNothingIsThere) {
  ownedFolder(account_->home / "a" / "b");
  ASSERT_TRUE(openOnWork());
  run(Command::goToFolder);
  GoToFolderSheet* sheet = shownWindow<GoToFolderSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->width(), 440);
  EXPECT_TRUE(sheet->field()->text().isEmpty());
  EXPECT_FALSE(sheet->goButton()->isEnabled());

  QTest::keyClicks(sheet->field(), "~/nowhere/at/all");
  QTest::keyClick(sheet->field(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return sheet->problemLine()->isVisible(); }, WAIT_MS));
  EXPECT_EQ(sheet->problemLine()->text().toStdString(), texts::serverGoToMissing());
  screenshot(sheet, "go-to-folder-missing");

  // Editing clears the line; Tab completes "a" to the folder, kept in the
  // field.
  sheet->field()->selectAll();
  QTest::keyClicks(sheet->field(), "~/a");
  EXPECT_FALSE(sheet->problemLine()->isVisible());
  QTest::keyClick(sheet->field(), Qt::Key_Tab);
  ASSERT_TRUE(testing::runUntil([&] { return sheet->field()->text() == "~/a/"; }, WAIT_MS))
      << sheet->field()->text().toStdString();
  QTest::keyClicks(sheet->field(), "b");
  QTest::keyClick(sheet->field(), Qt::Key_Return);
  ASSERT_TRUE(closes(sheet));
  // Arrived: shown, or opened in place and selected.
  const Bytes there = (account_->home / "a" / "b").string();
  ASSERT_TRUE(testing::runUntil(
      [&] {
        const HeldItems selected = window->rows()->selectedItems();
        return window->folderShown() == there || (selected.size() == 1 && selected.front()->path == there);
      },
      WAIT_MS))
      << "shown " << window->folderShown().value_or("none") << ", selected "
      << window->rows()->selectedItems().size() << " top " << window->outlineTop().value_or("none");
  EXPECT_EQ(window->liveSession()->browser()->current(), there) << "in the history";
  screenshot(window->frame(), "go-to-folder-arrived");

  // The home, whose own folder cannot be listed either: it shows at the top.
  run(Command::goToFolder);
  sheet = shownWindow<GoToFolderSheet>();
  ASSERT_TRUE(sheet);
  QTest::keyClicks(sheet->field(), "~");
  QTest::keyClick(sheet->field(), Qt::Key_Return);
  ASSERT_TRUE(closes(sheet));
  const Bytes home = account_->home.string();
  ASSERT_TRUE(testing::runUntil([&] { return window->folderShown() == home; }, WAIT_MS))
      << "shown " << window->folderShown().value_or("none");
  EXPECT_EQ(window->liveSession()->browser()->current(), home);
  fs::remove_all(account_->home / "a");
}

TEST_F(DomainsWindow, TheSizeOfOneRowIsItsOwnAndOfTwoRowsTheirFolders) {
  ASSERT_TRUE(openOnWork());
  using State = InspectorModel::SizeState;
  auto done = [&]() -> std::optional<FolderSizeSummary> {
    if (!testing::runUntil([&] { return std::holds_alternative<State::Done>(window->inspectorModel().size.get().value); },
                           WAIT_MS)) {
      return std::nullopt;
    }
    return std::get<State::Done>(window->inspectorModel().size.get().value).size;
  };
  // One row: its own size (the menus offer it for a folder; for a file the
  // core is asked the file's own path, as the model's tests show).
  selectRow("site");
  run(Command::computeSize);
  const std::optional<FolderSizeSummary> own = done();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->files, 1u);
  EXPECT_EQ(own->folders, 0u);

  // Two rows of one folder: that folder's size.
  selectRow("notes.txt");
  testing::selectRowNamed(window->rows(), "other.txt");
  ASSERT_EQ(window->rows()->selectedItems().size(), 2u);
  window->computeSelectionSize();
  const std::optional<FolderSizeSummary> folder = done();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->files, 3u) << "the two files and the site's page";
  EXPECT_EQ(folder->folders, 2u);
}

TEST_F(DomainsWindow, ALinkToAFolderIsSizedFromTheInspector) {
  ASSERT_EQ(::symlink((work / "site").c_str(), (work / "pages").c_str()), 0);
  ASSERT_EQ(::lchown((work / "pages").c_str(), account_->uid, account_->gid), 0);
  ASSERT_TRUE(openOnWork());
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "pages").isValid(); }, WAIT_MS));
  selectRow("pages");
  testing::drain();
  ASSERT_EQ(window->rows()->selectedItems().front()->row.kind, FolderRowKind::linkToFolder);
  QPushButton* compute = window->inspector()->findChild<QPushButton*>("computeSize");
  ASSERT_TRUE(compute && compute->isVisible());
  EXPECT_TRUE(compute->isEnabled()) << "the link's size line offers its button";
  QTest::mouseClick(compute, Qt::LeftButton);
  using State = InspectorModel::SizeState;
  ASSERT_TRUE(testing::runUntil(
      [&] { return std::holds_alternative<State::Done>(window->inspectorModel().size.get().value); }, WAIT_MS));
  const FolderSizeSummary size = std::get<State::Done>(window->inspectorModel().size.get().value).size;
  EXPECT_EQ(size.files, 1u) << "the folder behind the link: its page";
  testing::drain();
  screenshot(window->frame(), "inspector-link-sized");
}

TEST_F(DomainsWindow, TheFolderShownIsSizedAndItsSiteTestedIntoTheInspector) {
  const fs::path site = work / "site";
  SiteServer served(site);
  ASSERT_NE(served.port(), 0) << "no web server on the loopback";
  ASSERT_TRUE(openOnWork());
  std::optional<bool> tied;
  window->liveSession()->domains()->associate(site.string(), served.url(),
                                              [&](Expected<DomainSummary> done) { tied = done.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  window->showFolder(Bytes(site.string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "index.html").isValid(); }, WAIT_MS));
  window->rows()->clearSelection();
  testing::drain();
  InspectorView* pane = window->inspector();
  auto shown = [&](const char* name) -> QLabel* {
    QLabel* label = pane->findChild<QLabel*>(name);
    return label && label->isVisible() ? label : nullptr;
  };
  EXPECT_FALSE(shown("sizeText")) << "no size before it is asked";
  auto sizeDone = [&] {
    const auto* done = std::get_if<InspectorModel::SizeState::Done>(&window->inspectorModel().size.get().value);
    return done ? done->size : FolderSizeSummary{};
  };
  EXPECT_FALSE(pane->findChild<SymbolLabel*>("domainTest")) << "no test before it ran";

  // Nothing selected: the test of the folder's own site shows its result.
  run(Command::checkDomain);
  auto testLine = [&]() -> SymbolLabel* {
    SymbolLabel* line = pane->findChild<SymbolLabel*>("domainTest");
    return line && line->isVisible() ? line : nullptr;
  };
  ASSERT_TRUE(testing::runUntil([&] { return !window->inspectorModel().domainChecking.get() && testLine(); }, WAIT_MS));
  EXPECT_EQ(testLine()->text()->text().toStdString(), texts::domainTestShown(served.url()));

  // Its size shows there once computed.
  run(Command::computeSize);
  ASSERT_TRUE(testing::runUntil([&] { return shown("sizeText") != nullptr; }, WAIT_MS));
  EXPECT_EQ(shown("sizeText")->text().toStdString(), sizeSummaryText(sizeDone()));
  // The site's page and what the domain's marker holds.
  const FolderSizeSummary siteSize = sizeDone();
  EXPECT_GE(siteSize.files, 1u);
  screenshot(window->frame(), "inspector-folder-shown-sized-and-tested");

  // Another folder shown does not take that size.
  window->showFolder(Bytes(work.string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "notes.txt").isValid(); }, WAIT_MS));
  window->rows()->clearSelection();
  testing::drain();
  EXPECT_FALSE(shown("sizeText"));

  // The top row stands for the folder shown: its size shows the same way.
  window->rows()->selectOnly(window->rows()->model()->index(0, 0));
  ASSERT_EQ(window->rows()->selectedItems().size(), 1u);
  ASSERT_TRUE(window->rows()->selectedItems().front()->isRoot);
  run(Command::computeSize);
  ASSERT_TRUE(testing::runUntil([&] { return shown("sizeText") != nullptr; }, WAIT_MS));
  EXPECT_EQ(shown("sizeText")->text().toStdString(), sizeSummaryText(sizeDone()));
  EXPECT_EQ(sizeDone().files, siteSize.files + 2) << "the site's and the two files beside it";
  EXPECT_EQ(sizeDone().folders, siteSize.folders + 2) << "the site and the folder beside it";
}

// A test of a site whose web server is down says why it did not confirm
// the folder: nothing answers at its address.
TEST_F(DomainsWindow, TheInspectorSaysWhyATestOfASiteWhoseServerIsDownFailed) {
  const fs::path site = work / "site";
  auto served = std::make_unique<SiteServer>(site);
  ASSERT_NE(served->port(), 0) << "no web server on the loopback";
  const std::string url = served->url();
  ASSERT_TRUE(openOnWork());
  std::optional<bool> tied;
  window->liveSession()->domains()->associate(site.string(), url,
                                              [&](Expected<DomainSummary> done) { tied = done.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  served.reset();
  window->showFolder(Bytes(site.string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "index.html").isValid(); }, WAIT_MS));
  window->rows()->clearSelection();
  testing::drain();
  InspectorView* pane = window->inspector();
  run(Command::checkDomain);
  auto testLine = [&]() -> SymbolLabel* {
    SymbolLabel* line = pane->findChild<SymbolLabel*>("domainTest");
    return line && line->isVisible() ? line : nullptr;
  };
  ASSERT_TRUE(testing::runUntil([&] { return !window->inspectorModel().domainChecking.get() && testLine(); }, WAIT_MS));
  EXPECT_EQ(testLine()->text()->text().toStdString(),
            texts::domainUnverified() + " " + texts::domainTestNoAnswer(siteName(url)));
  screenshot(window->frame(), "inspector-site-test-server-down");
}

TEST_F(DomainsWindow, TheInspectorsCopyOfAWebAddressSaysTheAddressWasCopied) {
  const fs::path site = work / "site";
  ASSERT_TRUE(openOnWork());
  std::optional<bool> tied;
  window->liveSession()->domains()->associate(site.string(), "https://example.test",
                                              [&](Expected<DomainSummary> done) { tied = done.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  window->showFolder(Bytes(site.string()));
  ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "index.html").isValid(); }, WAIT_MS));
  selectRow("index.html");
  testing::drain();
  QApplication::clipboard()->clear();
  QToolButton* copy = nullptr;
  for (QToolButton* button : window->inspector()->findChildren<QToolButton*>()) {
    if (button->isVisible() && button->accessibleName().toStdString() == texts::serverMenuCopyWebAddress()) copy = button;
  }
  ASSERT_TRUE(copy) << "the web address's copy button";
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "https://example.test/index.html");
  EXPECT_EQ(window->viewState()->toast(), texts::domainCopied());
}

}  // namespace
}  // namespace tessaly::app
