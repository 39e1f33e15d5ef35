// Going anywhere and opening what is there in a server window over the real
// core, against the real sshd of the core's test support: home, down three
// folders, up, back and forward, a folder outside, the root; two files and a folder packed
// into an archive, deleted and unpacked again under the same names (one
// holding a line feed, one beginning with "-"); the question before a large
// archive, which Return answers Cancel; a text file opened in a fake editor
// of a desktop entry of the test's own, and a large one after its question;
// a file no editor can take (a terminal program chosen, an archive nothing
// opens) told with the reason and not left edited. The two questions and
// the alerts of those failures are saved as PNGs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/folders/editors.h"
#include "models/folders/server_format.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/desktop_bed.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/folder_content.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

class OpeningWindowTest : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    work = account_->home / ("opening-" + std::to_string(++made_));
    ownedFolder(work);
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ServerWindow* openWindow() {
    window = openSignedIn("Opening");
    if (!window) return nullptr;
    window->frame()->resize(980, 600);
    return window;
  }
  // A path of the test's folder in the core's form.
  Bytes at(const std::string& relative = {}) const {
    const fs::path path = relative.empty() ? work : work / relative;
    return window->session()->real_path(Bytes(path.string()));
  }
  std::optional<Bytes> selectedPath() const {
    const HeldItems items = window->rows()->selectedItems();
    if (items.size() != 1) return std::nullopt;
    return items.front()->path;
  }
  bool selects(const Bytes& path, const std::optional<Bytes>& top = std::nullopt) const {
    return testing::runUntil([&] {
      return selectedPath() == path && (!top || window->outlineTop() == top);
    });
  }
  bool enabled(Command command) const {
    const std::optional<CommandState> state = window->validate(command);
    return state && state->enabled;
  }
  // The rows of the folder at the top with these names selected, once
  // listed.
  bool selectNamed(const std::vector<std::string>& names) {
    HeldItems items;
    const bool listed = testing::runUntil([&] {
      items.clear();
      const std::shared_ptr<FolderNode>& node = window->content()->tree().root();
      if (!node) return false;
      for (std::uint32_t slot = 0; slot < node->slotCount(); ++slot) {
        RowItem* item = node->filled(slot);
        if (item && std::find(names.begin(), names.end(), item->row.name) != names.end()) items.push_back(node->item(slot));
      }
      return items.size() == names.size();
    });
    if (!listed) return false;
    window->content()->select(items, false);
    return window->rows()->selectedItems().size() == names.size();
  }
  static inline int made_ = 0;
  ServerWindow* window = nullptr;
  fs::path work;
};

TEST_F(OpeningWindowTest, HomeDownThreeFoldersUpBackAndForward) {
  ownedFolder(work / "a" / "b");
  ASSERT_TRUE(openWindow());
  const Bytes home = window->session()->real_path(window->session()->home());

  window->perform(Command::goHome);
  ASSERT_TRUE(selects(home, home)) << "home shows with its own row chosen";

  // Down three folders, each in place under the home and remembered.
  for (const Bytes& folder : {at(), at("a"), at("a/b")}) {
    window->navigate(folder, true, false);
    ASSERT_TRUE(selects(folder, home)) << folder;
  }
  ASSERT_TRUE(testing::runUntil([&] { return window->liveSession()->browser()->current() == at("a/b"); }));

  // Up: the row of the folder that lists it, and no step in the history.
  window->perform(Command::goToParent);
  ASSERT_TRUE(selects(at("a"), home));
  EXPECT_EQ(window->liveSession()->browser()->current(), at("a/b"));

  // Back twice (the second by the mouse's button), forward once.
  window->perform(Command::goBack);
  ASSERT_TRUE(selects(at("a"), home));
  EXPECT_EQ(window->liveSession()->browser()->current(), at("a"));
  QTest::mouseClick(window->rows()->viewport(), Qt::BackButton);
  ASSERT_TRUE(selects(at(), home));
  EXPECT_EQ(window->liveSession()->browser()->current(), at());
  ASSERT_TRUE(enabled(Command::goForward));
  window->perform(Command::goForward);
  ASSERT_TRUE(selects(at("a"), home));

  // A folder outside the one shown is revealed down from the root.
  const Bytes root = window->session()->real_path("/");
  const Bytes outside = window->session()->real_path("/usr/share");
  window->navigate(outside, true, false);
  ASSERT_TRUE(selects(outside, root));
  EXPECT_EQ(window->liveSession()->browser()->current(), outside);
  window->perform(Command::goHome);
  ASSERT_TRUE(selects(home, home));
  window->perform(Command::goRoot);
  ASSERT_TRUE(selects(root, root));
}

// Every jump of the sidebar enters the history, the folder the window
// opened at among them: Back returns to the folder shown before it.
TEST_F(OpeningWindowTest, BackAfterASidebarJumpReturnsToTheFolderShownBefore) {
  ownedFolder(work / "a");
  ASSERT_TRUE(openWindow());
  const Bytes home = window->session()->real_path(window->session()->home());
  const Bytes root = window->session()->real_path("/");
  ASSERT_TRUE(testing::runUntil([&] { return window->outlineTop() == home; })) << "the window opens at the home";

  window->showRoot();
  ASSERT_TRUE(selects(root, root));
  ASSERT_TRUE(enabled(Command::goBack)) << "the home the window opened at is in the history";
  window->perform(Command::goBack);
  ASSERT_TRUE(selects(home, home));

  window->navigate(at("a"), true, false);
  ASSERT_TRUE(selects(at("a"), home));
  window->showRoot();
  ASSERT_TRUE(selects(root, root));
  window->perform(Command::goBack);
  ASSERT_TRUE(selects(at("a"))) << "back to the folder gone to before the jump";
  EXPECT_EQ(window->liveSession()->browser()->current(), at("a"));
}

// Going up shows the parent with the folder left chosen in it, and makes no
// step of the history; Back and Forward, by their keys, then show each
// folder as it showed: the folder before at the top of its own list (not in
// place in the parent going up showed), then the parent again. Home from
// there is a step of its own, which Back undoes.
TEST_F(OpeningWindowTest, BackAndForwardAfterGoingUpAndHomeShowEachFolderAsItShowed) {
  ownedFolder(work / "a" / "b");
  ownedFolder(work / "a" / "c");
  ASSERT_TRUE(openWindow());
  const Bytes home = window->session()->real_path(window->session()->home());
  window->showFolder(at("a/c"));
  ASSERT_TRUE(testing::runUntil([&] { return window->outlineTop() == at("a/c"); }));
  window->showFolder(at("a/b"));
  ASSERT_TRUE(testing::runUntil([&] { return window->outlineTop() == at("a/b"); }));
  // The keys reach the menus' commands of the window in front.
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  window->rows()->setFocus();

  QTest::keyClick(window->rows(), Qt::Key_Up, Qt::ControlModifier);
  ASSERT_TRUE(selects(at("a/b"), at("a"))) << "the parent, the folder left chosen in it";
  EXPECT_EQ(window->liveSession()->browser()->current(), at("a/b")) << "going up is no step";
  EXPECT_FALSE(enabled(Command::goForward));

  QTest::keyClick(window->rows(), Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(selects(at("a/c"), at("a/c"))) << "the folder before, at the top as it showed";
  screenshot(window->frame(), "server-back-after-going-up");
  ASSERT_TRUE(enabled(Command::goForward));
  QTest::keyClick(window->rows(), Qt::Key_Right, Qt::AltModifier);
  ASSERT_TRUE(selects(at("a/b"), at("a"))) << "forward: the parent going up showed, the folder left in it";

  QTest::keyClick(window->rows(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(selects(home, home));
  ASSERT_TRUE(enabled(Command::goBack));
  QTest::keyClick(window->rows(), Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(selects(at("a/b"), at("a"))) << "back from the home: the parent shown before it";
  QTest::keyClick(window->rows(), Qt::Key_Right, Qt::AltModifier);
  ASSERT_TRUE(selects(home, home));
  EXPECT_FALSE(enabled(Command::goForward));
}

// F5 lists again the folder the selection designates: a file's folder (a
// folder opened in place, for a row in it), a folder row itself, and the
// folder shown when nothing is selected.
TEST_F(OpeningWindowTest, RefreshListsAgainTheFolderTheSelectionDesignates) {
  ownedFolder(work / "logs");
  ownedFile(work / "logs" / "old.log", "old\n");
  ownedFile(work / "top.txt", "top\n");
  ASSERT_TRUE(openWindow());
  window->showFolder(at());
  FolderOutlineView* rows = window->rows();
  const auto logs = [&] { return testing::outlineRow(rows, "logs"); };
  ASSERT_TRUE(testing::runUntil([&] { return logs().isValid(); }));
  rows->expand(logs());
  const auto under = [&](const QModelIndex& folder) {
    std::set<std::string> found;
    for (int row = 0; folder.isValid() && row < rows->model()->rowCount(folder); ++row) {
      found.insert(rows->model()->index(row, 0, folder).data().toString().toStdString());
    }
    return found;
  };
  const auto top = [&] { return rows->model()->index(0, 0); };
  ASSERT_TRUE(testing::runUntil([&] { return under(logs()) == std::set<std::string>{"old.log"}; }));
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  rows->setFocus();
  const auto press = [&](const QModelIndex& chosen) {
    rows->selectionModel()->clearSelection();
    if (chosen.isValid()) rows->selectionModel()->select(chosen, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(rows, Qt::Key_F5);
  };

  // A row of the folder opened in place: that folder.
  ownedFile(work / "logs" / "new.log", "new\n");
  press(rows->model()->index(0, 0, logs()));
  EXPECT_TRUE(testing::runUntil([&] { return under(logs()) == std::set<std::string>{"new.log", "old.log"}; }))
      << "the open folder of the row chosen was not listed again";
  // The folder row itself.
  ownedFile(work / "logs" / "newer.log", "newer\n");
  press(logs());
  EXPECT_TRUE(testing::runUntil([&] { return under(logs()).count("newer.log") == 1; }));
  // Nothing chosen: the folder shown.
  ownedFile(work / "new-top.txt", "top\n");
  press({});
  EXPECT_TRUE(testing::runUntil([&] { return under(top()).count("new-top.txt") == 1; }))
      << "the folder shown was not listed again";
  EXPECT_EQ(under(logs()), (std::set<std::string>{"new.log", "newer.log", "old.log"}));
}

// Edit › Select All takes every row under the folder's own, as Ctrl+A in
// the rows does; the count under the rows and the inspector say the same.
TEST_F(OpeningWindowTest, SelectAllTakesTheRowsTheFolderHoldsAndNotTheFolder) {
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) ownedFile(work / name, "x\n");
  ownedFolder(work / "inner");
  ASSERT_TRUE(openWindow());
  window->showFolder(at());
  ASSERT_TRUE(testing::runUntil([&] { return window->outlineTop() == at() && window->rows()->model()->rowCount(window->rows()->model()->index(0, 0)) == 4; }));
  ASSERT_TRUE(enabled(Command::selectAll)) << "Edit › Select All in a server window";
  window->perform(Command::selectAll);
  testing::drain();
  std::set<Bytes> chosen;
  for (const auto& item : window->rows()->selectedItems()) chosen.insert(item->path);
  EXPECT_EQ(chosen, (std::set<Bytes>{at("one.txt"), at("two.txt"), at("three.txt"), at("inner")}));
  EXPECT_EQ(window->rows()->selectionModel()->selectedRows().size(), 4);

  window->showTrash();
  testing::drain();
  EXPECT_FALSE(enabled(Command::selectAll)) << "an empty trash has nothing to take";
}

TEST_F(OpeningWindowTest, PackedItemsComeBackUnderTheSameNames) {
  // Names a shell or a tool would take for something else.
  const std::string newline = "two\nlines.txt";
  const std::string dash = "-dash.txt";
  ownedFolder(work / "dir");
  ownedFile(work / newline, "first\n");
  ownedFile(work / dash, "second\n");
  ownedFile(work / "dir" / "inner.txt", "inner\n");
  ASSERT_TRUE(openWindow());
  window->showFolder(at());
  ASSERT_TRUE(selectNamed({newline, dash, "dir"}));
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::compressItems); })) << "the server's tools are probed";
  window->perform(Command::compressItems);

  // The archive is revealed, selected, once made.
  ASSERT_TRUE(testing::runUntil([&] {
    const std::optional<Bytes> chosen = selectedPath();
    return chosen && chosen->starts_with(at("Archive"));
  }, 30000));
  const Bytes archive = *selectedPath();
  EXPECT_TRUE(archive.ends_with(".zip")) << archive << ": the server has zip";
  EXPECT_TRUE(testing::runUntil([&] {
    const auto& lines = window->transfersModel().operations.get();
    return lines.size() == 1 && lines.front().title == texts::archiveCompressing(texts::inspectorMany(3));
  })) << "its line in the transfers panel";

  for (const std::string& name : {newline, dash, std::string("dir")}) fs::remove_all(work / name);
  window->liveSession()->browser()->refresh(at());
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::decompressItem); }));
  window->perform(Command::decompressItem);

  // What the archive gave: the items beside it, or a folder named after it.
  const fs::path made = fs::path(archive).replace_extension();
  const auto cameBack = [&](const fs::path& folder) {
    return read(folder / newline) == "first\n" && read(folder / dash) == "second\n" &&
           read(folder / "dir" / "inner.txt") == "inner\n";
  };
  ASSERT_TRUE(testing::runUntil([&] { return cameBack(work) || cameBack(made); }, 30000));
}

TEST_F(OpeningWindowTest, ALargeArchiveIsAskedAboutAndReturnCancels) {
  // Zeros that take 600,000,000 bytes once opened: the plan asks.
  const fs::path big = work / "big.tar.gz";
  ASSERT_EQ(std::system(("head -c 600000000 /dev/zero | gzip -1 > '" + big.string() + "'").c_str()), 0);
  ASSERT_EQ(::chown(big.c_str(), account_->uid, account_->gid), 0);
  ASSERT_TRUE(openWindow());
  window->showFolder(at());
  ASSERT_TRUE(selectNamed({"big.tar.gz"}));
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::decompressItem); }));
  window->perform(Command::decompressItem);

  AlertDialog* alert = alertSaying(texts::archiveLargeTitle("big.tar.gz"));
  ASSERT_TRUE(alert);
  screenshot(alert, "large-archive-question");
  QPointer<AlertDialog> shown(alert);
  QTest::keyClick(alert, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !shown; }));
  testing::drain();
  EXPECT_TRUE(window->transfersModel().operations.get().empty()) << "nothing is unpacked";
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(work), fs::directory_iterator()), std::vector<fs::path>{big});
}

TEST_F(OpeningWindowTest, AFileOpensInTheEditorAndALargeOneAfterItsQuestion) {
  ownedFile(work / "notes.txt", "some notes\n");
  ownedFile(work / "huge.log", std::string(11'000'000, 'x'));
  testing::FakeDesktop desktop;
  desktop.entry("fake.editor.desktop", "Fake Editor", desktop.recorder("editor") + " %f");
  desktop.mimeapps("[Default Applications]\ntext/plain=fake.editor.desktop;\n");
  ASSERT_TRUE(openWindow());
  window->showFolder(at());

  ASSERT_TRUE(selectNamed({"notes.txt"}));
  ASSERT_TRUE(enabled(Command::openItems));
  window->perform(Command::openItems);
  const auto arguments = desktop.recorded("editor", 20000);
  ASSERT_TRUE(arguments) << "the editor was not started";
  ASSERT_EQ(arguments->size(), 1u);
  EXPECT_EQ(fs::path(arguments->front()).filename(), "notes.txt");
  EXPECT_EQ(read(arguments->front()), "some notes\n") << "the working copy's path arrives";

  fs::remove(desktop.root_ / "calls" / "editor");
  ASSERT_TRUE(selectNamed({"huge.log"}));
  window->perform(Command::openItems);
  AlertDialog* alert = alertSaying(texts::editBigTitle("huge.log"));
  ASSERT_TRUE(alert);
  screenshot(alert, "large-file-question");
  QPushButton* open = alertButton(alert, texts::editBigOpen());
  ASSERT_TRUE(open);
  QTest::mouseClick(open, Qt::LeftButton);
  const auto large = desktop.recorded("editor", 30000);
  ASSERT_TRUE(large) << "the large file was not opened";
  EXPECT_EQ(fs::path(large->front()).filename(), "huge.log");
}

// An editor that cannot start (its interpreter is gone) leaves the working
// copy to the desktop's opener, and the window says so, naming the editor.
TEST_F(OpeningWindowTest, AnEditorThatCannotStartIsNamedWhenTheDesktopsOpenerTakesTheFile) {
  ownedFile(work / "notes.txt", "some notes\n");
  testing::FakeDesktop desktop;
  const fs::path broken = desktop.root_ / "bin" / "broken-editor";
  std::ofstream(broken) << "#!/no/such/interpreter\n";
  fs::permissions(broken, fs::perms(0755));
  desktop.entry("broken.desktop", "Broken Editor", broken.string() + " %f", "MimeType=text/plain;\n");
  desktop.mimeapps("[Default Applications]\ntext/plain=broken.desktop;\n");
  ASSERT_TRUE(openWindow());
  const std::function<bool(const QUrl&)> kept = openWithDesktop;
  std::vector<std::string> handed;
  openWithDesktop = [&](const QUrl& file) {
    handed.push_back(file.toLocalFile().toStdString());
    return true;
  };
  window->showFolder(at());
  ASSERT_TRUE(selectNamed({"notes.txt"}));
  window->perform(Command::openItems);
  const bool told = testing::runUntil(
      [&] { return window->viewState()->toast() == texts::editEditorFellBack("Broken Editor"); }, 20000);
  screenshot(window->frame(), "editor-fell-back-to-the-desktop");
  openWithDesktop = kept;
  EXPECT_TRUE(told) << "the window said: " << window->viewState()->toast().value_or("nothing");
  ASSERT_EQ(handed.size(), 1u) << "the desktop's opener did not get the copy";
  EXPECT_EQ(fs::path(handed.front()).filename(), "notes.txt");
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 200)) << "the copy opened: nothing failed";
}

// A file that no editor can take says why under the title of a file that
// could not be opened for editing, and is not left marked as edited: the
// terminal program chosen in the settings (no terminal is opened for it),
// an archive opened from the menu that no application opens.
TEST_F(OpeningWindowTest, AFileNoEditorTakesSaysWhyAndIsNotLeftEdited) {
  ownedFile(work / "notes.txt", "some notes\n");
  ownedFile(work / "bundle.tar.gz", std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
  testing::FakeDesktop desktop;
  desktop.entry("vim.desktop", "Vim", desktop.recorder("vim") + " %f", "Terminal=true\nMimeType=text/plain;\n");
  ASSERT_TRUE(openWindow());
  window->showFolder(at());
  struct Case {
    const char* name;
    EditorPreference editor;  // of the settings, for every file
    std::string why;
  };
  const std::string archiveKind = QMimeDatabase().mimeTypeForFile("bundle.tar.gz").comment().toStdString();
  const Case cases[] = {{"notes.txt", EditorPreference::app("vim.desktop"), texts::editEditorTerminal("Vim")},
                        {"bundle.tar.gz", EditorPreference::system(), texts::editEditorNone(archiveKind)}};
  for (const Case& c : cases) {
    AppPreferences preferences = delegate->services()->settings().preferences();
    preferences.editor = c.editor;
    std::optional<bool> saved;
    delegate->services()->settings().setPreferences(preferences, [&](auto result) { saved = result.has_value(); });
    ASSERT_TRUE(testing::runUntil([&] { return saved.has_value(); }) && *saved);
    ASSERT_TRUE(selectNamed({c.name}));
    window->perform(Command::openItems);
    AlertDialog* alert = alertSaying(texts::editOpenFailedTitle(c.name));
    ASSERT_TRUE(alert) << c.name << ": nothing was said";
    std::vector<std::string> said;
    for (QLabel* label : alert->findChildren<QLabel*>()) said.push_back(label->text().toStdString());
    EXPECT_NE(std::find(said.begin(), said.end(), c.why), said.end())
        << c.name << ": the reason is not told: " << ::testing::PrintToString(said);
    screenshot(alert, std::string("editor-failed-") + c.name);
    QPointer<AlertDialog> open(alert);
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(testing::runUntil([&] { return !open; }));
    // The edit ended with the failure: the session holds none, and the
    // row is no longer marked.
    EXPECT_TRUE(testing::runUntil([&] {
      const HeldItems items = window->rows()->selectedItems();
      return window->liveSession()->edits().empty() && items.size() == 1 && !items.front()->row.edited;
    }, 10000)) << c.name << " stays marked as edited";
  }
  testing::drain();
  EXPECT_FALSE(desktop.calledAtAll()) << "the terminal program ran without a terminal";
}

TEST_F(OpeningWindowTest, AReadOnlyWindowEditsNothingOnADoubleClick) {
  ownedFile(work / "notes.txt", "some notes\n");
  testing::FakeDesktop desktop;
  desktop.entry("fake.editor.desktop", "Fake Editor", desktop.recorder("editor") + " %f");
  desktop.mimeapps("[Default Applications]\ntext/plain=fake.editor.desktop;\n");
  window = openSignedIn("Read only", [](ConnectionRecord& record) { record.tag.readOnly = true; });
  ASSERT_TRUE(window);
  window->showFolder(at());
  ASSERT_TRUE(selectNamed({"notes.txt"}));
  EXPECT_FALSE(enabled(Command::openItems));
  const QModelIndex row = window->outlineModel().indexOfItem(*window->rows()->selectedItems().front());
  Q_EMIT window->rows()->doubleClicked(row);
  EXPECT_FALSE(desktop.recorded("editor", 1500)) << "the edit was refused";
}

}  // namespace
}  // namespace tessaly::app
