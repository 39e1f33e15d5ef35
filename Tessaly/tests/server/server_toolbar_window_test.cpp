// The server window's toolbar over the real core, against the real sshd of
// the core's test support: its default items, the search field that
// filters the folder shown, searches the server on Return and clears on
// Escape, the customise dialog whose arrangement every window follows
// after a relaunch too, and the news button. Each main state is saved as
// a PNG.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/folders/folder_outline_model.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "models/server/toolbar_model.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "models/common/bundle.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/desktop/app_delegate.h"
#include "windows/server/news_button.h"
#include "windows/common/plain_text.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/connections_window.h"
#include "windows/connections/tag_view.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_toolbar.h"
#include "windows/server/server_window.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using namespace toolbar;


class ToolbarWindow : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The home: two logs, one of them deeper down, and a note.
    const fs::path home = account_->home;
    fs::create_directories(home / "logs");
    std::ofstream(home / "app.log") << "started\n";
    std::ofstream(home / "notes.txt") << "nothing\n";
    std::ofstream(home / "logs" / "deep.log") << "deeper\n";
    for (const fs::path& path : {home / "logs", home / "app.log", home / "notes.txt", home / "logs" / "deep.log"}) {
      ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
    }
  }

  void launch() {
    delegate = launchApp(folder, platform);
    ASSERT_FALSE(delegate->launchError());
  }

  // A window of the suite's account, its home shown, the server's key and
  // the password answered; the connection is saved once, then reopened.
  ServerWindow* openHome() {
    if (connectionId.empty()) {
      connectionId = saveConnection("Logs", [](ConnectionRecord& record) {
        record.tag.tint = ConnectionTint::blue;
        record.tag.label = "Staging";
      });
      if (connectionId.empty()) return nullptr;
    }
    delegate->services()->open(connectionId, OpenPlacement::front);
    window = shownServerWindow();
    if (!window) return nullptr;
    if (!hostKeyAnswered) {
      if (!confirm(texts::connectHostKeyNewTitle("127.0.0.1"))) return nullptr;
      hostKeyAnswered = true;
    }
    // Asked unless the keyring kept it.
    const QString asked = QString::fromStdString(texts::connectPasswordTitle("Logs"));
    QuestionSheet* sheet = nullptr;
    testing::runUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* shown = dynamic_cast<QuestionSheet*>(top);
        if (shown && shown->isVisible() && shown->windowTitle().contains(asked)) sheet = shown;
      }
      return sheet || window->session();
    }, 20000);
    if (sheet && !confirm(texts::connectPasswordTitle("Logs"), PASSWORD)) return nullptr;
    if (!testing::runUntil([&] { return window->session() && window->folderShown(); })) return nullptr;
    window->showFolder(Bytes(account_->home.string()));
    window->frame()->resize(1120, 600);
    if (!testing::runUntil([&] { return names() == std::set<std::string>{"app.log", "logs", "notes.txt"}; })) {
      return nullptr;
    }
    return window;
  }

  // The names of the rows under the folder's top row, or of a search's
  // rows at the top level.
  std::set<std::string> names() const {
    const QAbstractItemModel* model = window->rows()->model();
    const QModelIndex top = window->searchListing() ? QModelIndex() : model->index(0, 0);
    std::set<std::string> found;
    for (int row = 0; row < model->rowCount(top); ++row) {
      found.insert(model->index(row, 0, top).data().toString().toStdString());
    }
    return found;
  }
  void activate() {
    window->frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  }

  ServerWindow* window = nullptr;
  std::string connectionId;
  bool hostKeyAnswered = false;
};

TEST_F(ToolbarWindow, TheDefaultItemsStandInOrderEachEnabledByTheWindowsValidation) {
  ASSERT_TRUE(openHome());
  ServerToolbar* bar = window->toolbar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->items(), ToolbarModel::defaultItems());
  EXPECT_TRUE(bar->isVisible());
  // The transfers button left its strip for the toolbar.
  EXPECT_EQ(window->transfers().button()->parentWidget(), bar);
  EXPECT_TRUE(window->transfers().button()->isEnabled());
  // Labels and tips are the keys' texts; the commands not built yet stay
  // disabled, as their validation answers.
  QAction* newFolder = bar->itemAction(NEW_FOLDER);
  ASSERT_TRUE(newFolder);
  EXPECT_EQ(newFolder->text().toStdString(), texts::serverMenuNewFolder());
  EXPECT_EQ(newFolder->toolTip(), plainToolTip(texts::serverMenuNewFolder()));
  EXPECT_FALSE(newFolder->icon().isNull());
  EXPECT_EQ(newFolder->isEnabled(), stateIn({window}, Command::newFolder).enabled);
  ASSERT_TRUE(bar->itemAction(CONNECTIONS));
  EXPECT_TRUE(bar->itemAction(CONNECTIONS)->isEnabled());
  EXPECT_TRUE(bar->itemAction(TOGGLE_SIDEBAR)->isEnabled());
  EXPECT_FALSE(bar->itemAction(REFRESH));
  EXPECT_TRUE(window->searchField()->isEnabled());
  EXPECT_EQ(window->searchField()->placeholderText().toStdString(), texts::serverSearchPlaceholder());
  EXPECT_TRUE(window->findChild<QWidget*>("toolbarTagView"));
  // The connections item goes to the application.
  bar->itemAction(CONNECTIONS)->trigger();
  EXPECT_TRUE(testing::runUntil([&] { return delegate->connectionsWindow() && delegate->connectionsWindow()->isVisible(); }));
  if (delegate->connectionsWindow()) delegate->connectionsWindow()->hide();
  activate();
  screenshot(window->frame(), "server-toolbar-default");
  screenshot(bar, "server-toolbar-default-bar");
}

// The chip follows the connection's record: a colour, a label and the
// read-only flag edited in the Connections window's editor while the window
// is open show in its toolbar at once; a click on the chip brings up the
// Connections window.
TEST_F(ToolbarWindow, TheChipFollowsAnEditOfItsConnectionAndAClickOnItShowsTheConnections) {
  ASSERT_TRUE(openHome());
  TagChip* chip = window->toolbar()->tagChip();
  ASSERT_TRUE(chip);
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->tag(), (ConnectionTag{ConnectionTint::blue, "Staging", false}));
  EXPECT_FALSE(chip->findChild<QLabel*>("tagLock"));

  delegate->presentConnectionsWindow(false);
  ConnectionsWindow* connections = delegate->connectionsWindow();
  ASSERT_TRUE(connections && QTest::qWaitForWindowExposed(connections));
  connections->model().edit(connectionId);
  auto* editor = shownWindow<ConnectionEditSheet>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  for (QToolButton* colour : editor->findChildren<QToolButton*>()) {
    if (colour->accessibleName().toStdString() == texts::connectionColorRed()) {
      QTest::mouseClick(colour, Qt::LeftButton);
    }
  }
  auto* label = editor->findChild<QLineEdit*>("label");
  ASSERT_TRUE(label);
  label->selectAll();
  QTest::keyClicks(label, "Prod");
  for (QCheckBox* box : editor->findChildren<QCheckBox*>()) {
    if (box->text().toStdString() == texts::connectionEditReadOnly()) box->click();
  }
  QPointer<ConnectionEditSheet> open(editor);
  QTest::mouseClick(editor->findChild<QPushButton*>("save"), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));

  const ConnectionTag edited{ConnectionTint::red, "Prod", true};
  ASSERT_EQ(delegate->services()->connections().connection(connectionId)->tag, edited);
  ASSERT_TRUE(testing::runUntil([&] { return chip->tag() == edited; }))
      << chip->tag().label << " " << chip->tag().readOnly << " " << chip->tag().tint.has_value();
  auto* lock = chip->findChild<QLabel*>("tagLock");
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->pixmap().isNull());
  EXPECT_EQ(chip->findChild<QLabel*>("tagLabel")->text().toStdString(), "Prod");
  EXPECT_EQ(chip->toolTip(), plainToolTip("Prod"));
  EXPECT_EQ(chip->accessibleDescription().toStdString(), texts::serverToolbarConnections());

  connections->hide();
  activate();
  testing::drain();
  screenshot(window->toolbar(), "server-toolbar-chip-red-read-only");
  screenshot(chip, "server-toolbar-chip-red-read-only-alone");

  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return connections->isVisible(); }));
}

// The toolbar's items follow the one rule on every change the menus
// follow: the trash view shown and left, the connection lost and back.
// The same window behind the fault proxy, so that a connection can be lost.
class ToolbarWindowBehindProxy : public ToolbarWindow {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
};

TEST_F(ToolbarWindowBehindProxy, ItsItemsFollowTheRuleWhileTheTrashShowsAndWhileTheConnectionIsLost) {
  ASSERT_TRUE(openHome());
  ServerToolbar* bar = window->toolbar();
  ASSERT_TRUE(bar);
  // Every item with a command enabled exactly when its command is, asked
  // of the window and then the application, as the toolbar asks.
  auto agree = [&] {
    for (const std::string& id : bar->items()) {
      const std::optional<ToolbarItemLook> look = ToolbarModel::look(id);
      QAction* action = bar->itemAction(id);
      if (!look || !look->command || !action) continue;
      if (action->isEnabled() != stateIn({window, delegate.get()}, *look->command).enabled) {
        ADD_FAILURE() << id << " enabled: " << action->isEnabled();
        return false;
      }
    }
    // The news button is the news command's.
    return window->newsButton()->isEnabled() == stateIn({window, delegate.get()}, Command::showNews).enabled;
  };
  QAction* newFolder = bar->itemAction(NEW_FOLDER);
  ASSERT_TRUE(newFolder);
  ASSERT_TRUE(newFolder->isEnabled());

  window->showTrash();
  testing::drain();
  EXPECT_FALSE(newFolder->isEnabled()) << "no new folder in the trash view";
  EXPECT_TRUE(agree());
  window->leaveTrashShown();
  testing::drain();
  EXPECT_TRUE(newFolder->isEnabled());
  EXPECT_TRUE(agree());

  proxy_->refuse(true);
  proxy_->cut();
  ASSERT_TRUE(testing::runUntil([&] { return !window->session()->state().is<SessionState::Ready>(); }, 20000));
  // The window hears of the state on its own turn of the loop.
  EXPECT_TRUE(testing::runUntil([&] { return !newFolder->isEnabled(); }, 5000)) << "the connection is lost";
  EXPECT_TRUE(agree());
  screenshot(window->frame(), "server-toolbar-connection-lost");
  restoreProxy();
  window->session()->retry();
  ASSERT_TRUE(testing::runUntil([&] { return window->session()->state().is<SessionState::Ready>(); }, 30000));
  EXPECT_TRUE(testing::runUntil([&] { return newFolder->isEnabled(); }, 5000));
  EXPECT_TRUE(agree());
}

// A filter that no row of the folder shown matches says so in the centre,
// with the folder's own row at the top chosen, as a window opens.
TEST_F(ToolbarWindow, AFilterWithNoMatchShowsItsCentre) {
  ASSERT_TRUE(openHome());
  activate();
  QLineEdit* field = window->searchField();
  field->setFocus();
  QTest::keyClicks(field, "zzz");
  ASSERT_TRUE(testing::runUntil([&] { return names().empty(); }));
  EXPECT_TRUE(testing::runUntil([&] {
    const auto& center = window->viewState()->center.get();
    return center && center->is<ServerViewState::Center::FilterNone>();
  })) << "no centre says that nothing matches";
  screenshot(window->frame(), "server-toolbar-filter-none");
}

// A filter that leaves the folder shown no row says that nothing matches
// (its own top row selected); one that leaves a folder opened in place and
// chosen no row empties that folder alone, and the rows of the folder shown
// stand with no word over them.
TEST_F(ToolbarWindow, AFilterSaysNothingMatchesOnlyWhereNoRowIsLeft) {
  struct Case {
    const char* name;
    const char* selected;  // none: nothing; "": the top row
    bool openIt;
  };
  const Case cases[] = {{"top row", "", false}, {"opened folder", "logs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(openHome());
    activate();
    const QAbstractItemModel* model = window->rows()->model();
    const QModelIndex top = model->index(0, 0);
    QModelIndex chosen = top;
    if (*c.selected) {
      for (int row = 0; row < model->rowCount(top); ++row) {
        if (model->index(row, 0, top).data().toString() == c.selected) chosen = model->index(row, 0, top);
      }
      ASSERT_NE(chosen, top);
    }
    if (c.openIt) {
      window->rows()->expand(chosen);
      ASSERT_TRUE(testing::runUntil([&] { return model->rowCount(chosen) == 1; }));
    }
    window->rows()->setCurrentIndex(chosen);
    window->rows()->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QLineEdit* field = window->searchField();
    field->setFocus();
    QTest::keyClicks(field, "zzz");
    const auto saysNone = [&] {
      const auto& center = window->viewState()->center.get();
      return center && center->is<ServerViewState::Center::FilterNone>();
    };
    if (c.openIt) {
      ASSERT_TRUE(testing::runUntil([&] { return model->rowCount(chosen) == 0; })) << "the folder chosen is filtered";
      testing::drain();
      EXPECT_EQ(model->rowCount(top), 3) << "the folder shown keeps its rows";
      EXPECT_FALSE(saysNone()) << "no match said over the rows of the folder shown";
    } else {
      EXPECT_TRUE(testing::runUntil(saysNone)) << "no centre says that nothing matches";
    }
    screenshot(window->frame(), std::string("server-toolbar-filter-none-") + (c.openIt ? "opened" : "top"));
    field->clear();
    EXPECT_TRUE(testing::runUntil([&] { return !window->viewState()->center.get(); }))
        << "the centre stayed over the rows the cleared filter gave back";
    window->closeWindow();
    ASSERT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
  }
}

TEST_F(ToolbarWindow, TheSearchFieldFiltersSearchesOnReturnAndClearsOnEscape) {
  ASSERT_TRUE(openHome());
  activate();
  QLineEdit* field = window->searchField();
  // Ctrl+F puts the keyboard in it.
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return field->hasFocus(); }));

  QTest::keyClicks(field, "log");
  EXPECT_EQ(window->filterText(), "log");
  ASSERT_TRUE(testing::runUntil([&] { return names() == std::set<std::string>{"app.log", "logs"}; }));
  screenshot(window->frame(), "server-toolbar-filtered");

  // Down: the keyboard goes to the rows; the filter stays.
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_TRUE(window->rows()->hasFocus());
  EXPECT_EQ(field->text(), "log");

  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(window->searchListing());
  ASSERT_TRUE(testing::runUntil([&] { return names().count("deep.log") == 1; }, 20000));
  EXPECT_TRUE(names().count("app.log"));
  EXPECT_FALSE(names().count("notes.txt"));
  EXPECT_FALSE(window->rows()->header()->isSectionHidden(int(FolderColumn::location)));
  EXPECT_TRUE(window->viewState()->searching.get());
  testing::runUntil([&] { return !std::holds_alternative<FolderLoadState::Loading>(window->searchListing()->state().value); }, 20000);
  screenshot(window->frame(), "server-toolbar-search");
  {
    // In a narrow window each row's folder still shows beside its name.
    const QSize before = window->frame()->size();
    window->frame()->resize(800, before.height());
    testing::runUntil([&] { return window->frame()->width() == 800; });
    testing::drain();
    QHeaderView* header = window->rows()->header();
    const int shown = window->rows()->viewport()->width();
    const int at = header->sectionViewportPosition(int(FolderColumn::location));
    EXPECT_GE(at, 0);
    EXPECT_LE(at + 120, shown) << "the folder is out of sight: it starts at " << at << " of " << shown;
    screenshot(window->frame(), "server-toolbar-search-narrow");
    window->frame()->resize(before);
    testing::drain();
  }
  // The scope chosen under the field runs the search again, in the home.
  const std::shared_ptr<FolderListing> first = window->searchListing();
  window->viewState()->actions.setSearchInHome(true);
  ASSERT_TRUE(window->searchListing());
  EXPECT_NE(window->searchListing(), first);
  EXPECT_TRUE(window->viewState()->searchInHome.get());
  ASSERT_TRUE(testing::runUntil([&] { return names().count("deep.log") == 1; }, 20000));

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(window->searchListing());
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(field->hasFocus());
  EXPECT_FALSE(window->viewState()->searching.get());
  EXPECT_TRUE(window->rows()->header()->isSectionHidden(int(FolderColumn::location)));
  EXPECT_TRUE(testing::runUntil([&] { return names() == std::set<std::string>{"app.log", "logs", "notes.txt"}; }));

  // The centre's clear button of a filter that finds nothing clears it.
  QTest::keyClicks(field, "zzz");
  ASSERT_TRUE(testing::runUntil([&] { return names().empty(); }));
  window->viewState()->actions.clearFilter();
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(testing::runUntil([&] { return names().size() == 3; }));

  // Another folder shown ends the filter.
  QTest::keyClicks(field, "deep");
  ASSERT_TRUE(testing::runUntil([&] { return names().empty(); }));
  window->showFolder(Bytes((account_->home / "logs").string()));
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(window->filterText().empty());
  EXPECT_TRUE(testing::runUntil([&] { return names() == std::set<std::string>{"deep.log"}; }));

  // Return with an empty field searches nothing.
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(window->searchListing());
}

// The filter lies on the listing the selection designates: with a folder
// opened in place chosen, or a row in it, the filter reaches that folder's
// rows, and the folder shown keeps its own (the open folder's row among
// them); with a row of the folder shown chosen, the filter moves there and
// the open folder shows all its rows again. The centre says nothing matches
// only when no row shows.
TEST_F(ToolbarWindow, TheFilterReachesTheRowsOfTheFolderOpenedInPlaceThatIsChosen) {
  const fs::path other = account_->home / "logs" / "other.txt";
  std::ofstream(other) << "other\n";
  ASSERT_EQ(::chown(other.c_str(), account_->uid, account_->gid), 0);
  ASSERT_TRUE(openHome());
  FolderOutlineView* rows = window->rows();
  const QModelIndex logs = testing::outlineRow(rows, "logs");
  ASSERT_TRUE(logs.isValid());
  rows->expand(logs);
  auto under = [&] {
    std::set<std::string> found;
    const QModelIndex folder = testing::outlineRow(rows, "logs");
    for (int row = 0; folder.isValid() && row < rows->model()->rowCount(folder); ++row) {
      found.insert(rows->model()->index(row, 0, folder).data().toString().toStdString());
    }
    return found;
  };
  const std::set<std::string> allOfHome{"app.log", "logs", "notes.txt"};
  ASSERT_TRUE(testing::runUntil([&] { return under() == std::set<std::string>{"deep.log", "other.txt"}; }));
  // The folder opened is the row chosen, as a click on it leaves it.
  rows->selectionModel()->clearSelection();
  testing::selectRowNamed(rows, "logs");
  QLineEdit* field = window->searchField();
  QTest::keyClicks(field, "other");
  ASSERT_TRUE(testing::runUntil([&] {
    return names() == allOfHome && under() == std::set<std::string>{"other.txt"};
  })) << "the filter reached more than the open folder chosen";
  screenshot(window->frame(), "server-filter-opened-folder");
  testing::drain();
  const auto& center = window->viewState()->center.get();
  EXPECT_FALSE(center && center->is<ServerViewState::Center::FilterNone>()) << "no match said over a match";

  // A row of the folder shown chosen: the filter moves to the folder shown.
  rows->selectionModel()->clearSelection();
  testing::selectRowNamed(rows, "notes.txt");
  field->clear();
  QTest::keyClicks(field, "log");
  ASSERT_TRUE(testing::runUntil([&] {
    return names() == std::set<std::string>{"app.log", "logs"} && under() == std::set<std::string>{"deep.log", "other.txt"};
  })) << "the open folder's filter stayed";
  window->viewState()->actions.clearFilter();
  EXPECT_TRUE(testing::runUntil([&] { return names() == allOfHome; }));
  fs::remove(other);
}

TEST_F(ToolbarWindow, ACustomisedToolbarIsEveryWindowsAndOutlivesARelaunch) {
  ASSERT_TRUE(openHome());
  activate();
  customizeServerToolbar(window->frame());
  auto* dialog = shownWindow<QDialog>([](QDialog* shown) { return shown->objectName() == "toolbarCustomize"; });
  ASSERT_TRUE(dialog);
  auto* allowed = dialog->findChild<QListWidget*>("toolbarAllowed");
  auto* current = dialog->findChild<QListWidget*>("toolbarCurrent");
  ASSERT_TRUE(allowed && current);
  EXPECT_EQ(current->count(), int(ToolbarModel::defaultItems().size()));
  const auto refresh = allowed->findItems(qs(texts::serverMenuRefresh()), Qt::MatchExactly);
  ASSERT_EQ(refresh.size(), 1);
  allowed->setCurrentItem(refresh.front());
  auto* add = dialog->findChild<QPushButton*>("toolbarAdd");
  ASSERT_TRUE(add->isEnabled());
  QTest::mouseClick(add, Qt::LeftButton);
  // At the end, and the window's toolbar has it at once.
  EXPECT_EQ(current->item(current->count() - 1)->text().toStdString(), texts::serverMenuRefresh());
  EXPECT_TRUE(window->toolbar()->itemAction(REFRESH));
  // Twice is refused; a space may come again.
  allowed->setCurrentItem(refresh.front());
  EXPECT_FALSE(add->isEnabled());
  screenshot(dialog, "server-toolbar-customise");

  // Taking the news item out and moving the search up.
  const auto news = current->findItems(qs(texts::newsTitle()), Qt::MatchExactly);
  ASSERT_EQ(news.size(), 1);
  current->setCurrentItem(news.front());
  QTest::mouseClick(dialog->findChild<QPushButton*>("toolbarRemove"), Qt::LeftButton);
  EXPECT_FALSE(window->toolbar()->itemAction(NEWS));
  EXPECT_FALSE(window->newsItemVisible());
  QTest::mouseClick(dialog->findChild<QPushButton*>("toolbarClose"), Qt::LeftButton);

  std::vector<std::string> expected = ToolbarModel::defaultItems();
  expected.erase(std::find(expected.begin(), expected.end(), NEWS));
  expected.push_back(REFRESH);
  EXPECT_EQ(window->toolbar()->items(), expected);

  // Relaunched, a new window has the same.
  window->closeWindow();
  window = nullptr;
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  launch();
  ASSERT_TRUE(openHome());
  EXPECT_EQ(window->toolbar()->items(), expected);
  EXPECT_TRUE(window->toolbar()->itemAction(REFRESH));

  // Restore Defaults brings the defaults back.
  customizeServerToolbar(window->frame());
  dialog = shownWindow<QDialog>([](QDialog* shown) { return shown->objectName() == "toolbarCustomize"; });
  ASSERT_TRUE(dialog);
  QTest::mouseClick(dialog->findChild<QPushButton*>("toolbarDefaults"), Qt::LeftButton);
  EXPECT_EQ(window->toolbar()->items(), ToolbarModel::defaultItems());
  dialog->close();
}

TEST_F(ToolbarWindow, TheWebAddressItemOpensOnAClickAndCopiesFromItsMenu) {
  ASSERT_TRUE(openHome());
  std::vector<std::string> items = ToolbarModel::defaultItems();
  items.insert(items.begin() + 1, WEB_ADDRESS);
  ToolbarModel::setArrangement(items);
  QToolButton* button = window->toolbar()->itemButton(WEB_ADDRESS);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->toolTip(), plainToolTip(texts::serverMenuOpenWebAddress()));
  ASSERT_TRUE(button->menu());
  ASSERT_EQ(button->menu()->actions().size(), 1);
  EXPECT_EQ(button->menu()->actions().front()->text().toStdString(), texts::menu::serverMenuCopyWebAddress());
  // No web address here: both commands answer disabled until they exist.
  EXPECT_EQ(button->isEnabled(), stateIn({window}, Command::openWebAddress).enabled);
}

TEST_F(ToolbarWindow, TheNewsButtonShowsItsDotAndOpensThePopup) {
  // A build that names its news addresses (nothing listens there: the
  // reading fails, as offline).
  BundleInfo withNews = readBundledInfo();
  withNews.texts["TYNewsIndexURL"] = "http://127.0.0.1:9/index.json";
  withNews.texts["TYNewsFeedURL"] = "http://127.0.0.1:9/{lang}/feed.xml";
  setBundle(withNews);
  const std::shared_ptr<void> shipped(nullptr, [](void*) { setBundle(readBundledInfo()); });
  ASSERT_TRUE(openHome());
  activate();
  NewsButton* button = window->newsButton();
  EXPECT_TRUE(button->isEnabled());
  ASSERT_TRUE(window->newsItemVisible());
  EXPECT_EQ(button->size(), QSize(NewsButton::WIDTH, NewsButton::HEIGHT));
  // The application's news model reaches the window: each change follows.
  const std::shared_ptr<NewsModel> model = delegate->newsModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(model->onChange);
  EXPECT_EQ(button->pulsesShown(), model->pulseRequests());
  button->setUnseen(true);
  screenshot(window->toolbar(), "server-toolbar-news-dot");
  button->setUnseen(false);

  // A click opens the popup under the button; no post is pending, and a
  // dialog on the window keeps one from opening by itself.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return window->newsPopover() && window->newsPopover()->isVisible(); }));
  EXPECT_FALSE(window->presentPendingNews());
  window->newsPopover()->close();
  ASSERT_TRUE(testing::runUntil([&] { return !window->newsPopover(); }));

  // A build without them greys the button.
  setBundle(readBundledInfo());
  window->refreshControls();
  EXPECT_FALSE(button->isEnabled());

  // Without the news item, the news command opens nothing in the window.
  std::vector<std::string> items = ToolbarModel::defaultItems();
  items.erase(std::find(items.begin(), items.end(), NEWS));
  ToolbarModel::setArrangement(items);
  EXPECT_FALSE(window->newsItemVisible());
  window->showNewsPopover();
  testing::drain();
  EXPECT_FALSE(window->newsPopover());
  EXPECT_FALSE(window->presentPendingNews());
}

}  // namespace
}  // namespace tessaly::app
