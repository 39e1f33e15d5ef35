// Uploads, downloads, duplicates, copies and moves in a server window over
// the real core, against the real sshd of the core's test support: a local
// folder of fifty files dropped on a folder asks first, then every file
// arrives (Cancel sends nothing); the upload panel sends files and folders
// chosen together after the question a drop asks, and Return on a folder's
// typed path opens it; a dropped file that vanished ends as a failed line
// while the rest arrive; a site folder dropped on its domain's folder offers
// its contents; two files downloaded twice arrive the second time under
// kept-both names when the settings keep both, and a name already there is
// asked about as the settings say by default; downloads land in the folder
// the settings name, the XDG download folder made for a new account; with
// the settings asking at each download Download asks for the folder; a
// duplicate lands beside its file; a folder copied into a sibling goes to
// the server trash on undo and comes back on redo; a dropped move asks first
// and moves back on undo, and so do rows cut and pasted; a clipboard held by
// a program that never answers holds no focus move, key or menu, and files
// another program copied are pasted. The folder question, the site
// question, the upload panel, the download question and the download
// setting are saved as PNGs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QGuiApplication>
#include <QFileDialog>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <tuple>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "models/bridge/formats.h"
#include "models/bridge/texts.h"
#include "models/commands/server_clipboard.h"
#include "models/desktop/app_events.h"
#include "models/desktop/app_start.h"
#include "models/folders/server_items.h"
#include "tests/common/lateness.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "tests/transfers/panel_lines.h"
#include "windows/common/plain_text.h"
#include "windows/common/alert_dialog.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"
#include "windows/server/upload_panel.h"
#include "windows/settings/settings_window_controller.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* TRASH_FOLDER = ".tessaly-trash";
constexpr int WAIT_MS = 60000;

// Another program that holds the clipboard, on a connection of its own to
// the display: one that never answers what it holds, as a hung program
// does (`uris` none), or one that offers addresses (text/uri-list), as a
// file manager's copy does. It answers from a thread of its own while it
// stands; gone, the clipboard is nobody's.
class ClipboardHolder {
 public:
  explicit ClipboardHolder(std::optional<QByteArray> uris)
      : uris_(std::move(uris)), x_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(x_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    window_ = xcb_generate_id(x_);
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    uriList_ = atom("text/uri-list");
    xcb_set_selection_owner(x_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, clipboard_), nullptr);
    holds_ = owner && owner->owner == window_;
    std::free(owner);
    answering_ = std::thread([this] { answer(); });
  }
  ~ClipboardHolder() {
    stop_ = true;
    if (answering_.joinable()) answering_.join();
    xcb_disconnect(x_);
  }
  bool holds() const { return holds_; }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x_, xcb_intern_atom(x_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t made = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return made;
  }
  void answer() {
    while (!stop_) {
      pollfd wait{xcb_get_file_descriptor(x_), POLLIN, 0};
      ::poll(&wait, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
        const bool asked = (event->response_type & ~0x80) == XCB_SELECTION_REQUEST;
        if (asked && uris_) give(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        std::free(event);
      }
    }
  }
  void give(const xcb_selection_request_event_t& asked) {
    xcb_atom_t property = asked.property == XCB_ATOM_NONE ? asked.target : asked.property;
    if (asked.target == targets_) {
      const xcb_atom_t offered[] = {targets_, uriList_};
      xcb_change_property(x_, XCB_PROP_MODE_REPLACE, asked.requestor, property, XCB_ATOM_ATOM, 32,
                          2, offered);
    } else if (asked.target == uriList_) {
      xcb_change_property(x_, XCB_PROP_MODE_REPLACE, asked.requestor, property, uriList_, 8,
                          std::uint32_t(uris_->size()), uris_->constData());
    } else {
      property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t told{};
    told.response_type = XCB_SELECTION_NOTIFY;
    told.time = asked.time;
    told.requestor = asked.requestor;
    told.selection = asked.selection;
    told.target = asked.target;
    told.property = property;
    xcb_send_event(x_, 0, asked.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&told));
    xcb_flush(x_);
  }

  const std::optional<QByteArray> uris_;
  xcb_connection_t* const x_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t targets_ = XCB_ATOM_NONE;
  xcb_atom_t uriList_ = XCB_ATOM_NONE;
  bool holds_ = false;
  std::atomic<bool> stop_ = false;
  std::thread answering_;
};

class TransferCommands : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(local.isValid());
    work = account_->home / ("transfers-" + std::to_string(++made_));
    ownedFolder(work);
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!work.empty()) fs::remove_all(work);
  }

  static void localFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // A window on the work folder, its rows listed.
  ServerWindow* openWindow(std::initializer_list<const char*> rows = {}) {
    window = openSignedIn("Transfers");
    if (!window) return nullptr;
    window->showFolder(Bytes(work.string()));
    window->frame()->resize(980, 600);
    for (const char* name : rows) {
      if (!testing::runUntil([&] { return row(name).isValid(); })) return nullptr;
    }
    return window;
  }
  // The same, in front with the keys.
  ServerWindow* openInFront(std::initializer_list<const char*> rows) {
    if (!openWindow(rows)) return nullptr;
    window->frame()->activateWindow();
    if (!testing::runUntil([&] { return window->frame()->isActiveWindow(); })) return nullptr;
    testing::drain();
    return window;
  }
  QModelIndex row(const char* name) const { return testing::outlineRow(window->rows(), name); }
  void select(std::initializer_list<const char*> names) {
    QItemSelectionModel* selection = window->rows()->selectionModel();
    selection->clearSelection();
    for (const char* name : names) testing::selectRowNamed(window->rows(), name);
    selection->setCurrentIndex(row(*names.begin()), QItemSelectionModel::NoUpdate);
  }
  AlertDialog* alertSaying(const std::string& message) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text().toStdString() == message) return true;
      }
      return false;
    });
  }
  // The upload panel's button that sends what it chose.
  static QPushButton* sendButton(UploadPanel* panel) {
    for (QPushButton* shown : panel->findChildren<QPushButton*>()) {
      if (shown->text().toStdString() == texts::serverToolbarUpload()) return shown;
    }
    return nullptr;
  }
  static QPushButton* button(QWidget* alert, const std::string& title) {
    for (QPushButton* shown : alert->findChildren<QPushButton*>()) {
      if (shown->text().toStdString() == title) return shown;
    }
    return nullptr;
  }
  bool press(AlertDialog* alert, const std::string& title) {
    QPushButton* shown = button(alert, title);
    if (!shown) return false;
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(shown, Qt::LeftButton);
    return testing::runUntil([&] { return !open; });
  }
  static std::size_t filesIn(const fs::path& folder) {
    std::size_t files = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    return files;
  }
  // Whether some batch of the server trash holds what was at `path`.
  bool heldByTrash(const fs::path& path) const {
    const fs::path trash = account_->home / TRASH_FOLDER;
    if (!fs::exists(trash)) return false;
    for (const auto& entry : fs::directory_iterator(trash)) {
      if (entry.is_directory() && fs::exists(entry.path() / path.relative_path())) return true;
    }
    return false;
  }
  bool transfersEnded() const {
    const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
    return !snapshot.items.empty() && std::all_of(snapshot.items.begin(), snapshot.items.end(), [](const TransferLine& line) {
      return line.state.ended();
    });
  }
  static std::size_t textFilesIn(const fs::path& folder) {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().extension() == ".txt";
    return files;
  }
  // The settings' rule for a name already there, saved.
  bool setConflictRule(ConflictPreference rule) {
    AppPreferences preferences = delegate->services()->settings().preferences();
    preferences.onConflict = rule;
    std::optional<bool> saved;
    delegate->services()->settings().setPreferences(preferences, [&](auto result) { saved = result.has_value(); });
    return testing::runUntil([&] { return saved.has_value(); }) && *saved;
  }
  bool undoable(const std::string& name) {
    const std::optional<CommandState> state = window->validate(Command::undo);
    return state && state->enabled && state->title == texts::menu::menuEditUndoNamed(name);
  }
  bool redoable(const std::string& name) {
    const std::optional<CommandState> state = window->validate(Command::redo);
    return state && state->enabled && state->title == texts::menu::menuEditRedoNamed(name);
  }

  static inline int made_ = 0;
  QTemporaryDir local;
  fs::path work;
  ServerWindow* window = nullptr;
};

TEST_F(TransferCommands, ADroppedFolderOfFiftyFilesAsksFirstThenEveryFileArrives) {
  const fs::path pictures = fs::path(local.path().toStdString()) / "pictures";
  for (int i = 0; i < 50; ++i) localFile(pictures / ("picture-" + std::to_string(i) + ".txt"), std::to_string(i));
  ASSERT_TRUE(openWindow());
  const QList<QUrl> dropped{QUrl::fromLocalFile(QString::fromStdString(pictures.string()))};

  // Cancel sends nothing.
  window->uploadDropped(dropped, Bytes(work.string()));
  AlertDialog* question = alertSaying(texts::dropUploadTitleOne("pictures", work.filename().string()));
  ASSERT_TRUE(question);
  ASSERT_TRUE(press(question, texts::commonCancel()));
  testing::runUntil([] { return false; }, 300);
  EXPECT_FALSE(fs::exists(work / "pictures"));
  EXPECT_TRUE(window->liveSession()->transfers()->snapshot().items.empty());

  window->uploadDropped(dropped, Bytes(work.string()));
  question = alertSaying(texts::dropUploadTitleOne("pictures", work.filename().string()));
  ASSERT_TRUE(question);
  screenshot(question->window(), "upload-folder-question");
  ASSERT_TRUE(press(question, texts::dropUploadSend()));
  ASSERT_TRUE(testing::runUntil([&] { return filesIn(work / "pictures") == 50 && transfersEnded(); }, WAIT_MS))
      << filesIn(work / "pictures") << " files arrived";
  std::ifstream last(work / "pictures" / "picture-49.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(last), {}), "49");
  EXPECT_TRUE(window->transfers().popup()) << "the transfers are shown";
}

// Pasted files of this computer are sent at once: a paste asks nothing
// that a drop would (a folder's question), only about names already there.
TEST_F(TransferCommands, PastedLocalFilesAndFoldersUploadAtOnce) {
  const fs::path chosen = fs::path(local.path().toStdString());
  localFile(chosen / "pasted" / "inside.txt", "inside");
  localFile(chosen / "loose.txt", "loose");
  ASSERT_TRUE(openWindow());
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(QString::fromStdString((chosen / "pasted").string())),
                   QUrl::fromLocalFile(QString::fromStdString((chosen / "loose.txt").string()))});
  QGuiApplication::clipboard()->setMimeData(copied);
  window->perform(Command::paste);
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 300)) << "the paste asked a drop's question";
  EXPECT_TRUE(testing::runUntil(
      [&] { return fs::exists(work / "pasted" / "inside.txt") && fs::exists(work / "loose.txt") && transfersEnded(); },
      WAIT_MS));

  // One file of this computer among other addresses is enough to paste; it
  // alone is sent.
  localFile(chosen / "among.txt", "among");
  auto* mixed = new QMimeData;
  mixed->setUrls({QUrl("https://example.org/page"), QUrl::fromLocalFile(QString::fromStdString((chosen / "among.txt").string()))});
  QGuiApplication::clipboard()->setMimeData(mixed);
  ASSERT_TRUE(stateIn({window}, Command::paste).enabled) << "a web address beside a file disabled the paste";
  window->perform(Command::paste);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "among.txt") && transfersEnded(); }, WAIT_MS));
}

// A program that holds the clipboard and never answers (a hung one) holds
// the window once, as the clipboard changes, for as long as the toolkit
// waits for an answer: the focus moving, keys and menus opening afterwards
// ask nothing of it. Files of this computer that another program copies
// then are pasted.
TEST_F(TransferCommands,
       AClipboardHolderThatNeverAnswersHoldsNoFocusMoveKeyOrMenuAndAnotherPastes) {
  const fs::path chosen = fs::path(local.path().toStdString());
  localFile(chosen / "copied.txt", "copied");
  ASSERT_TRUE(openInFront({}));
  window->rows()->setFocus();
  QMenu* edit = nullptr;
  for (QAction* top : window->frame()->menuBar()->actions()) {
    if (top->menu() && top->text() == QString::fromStdString(texts::menu::menuEdit())) edit = top->menu();
  }
  ASSERT_TRUE(edit);
  QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
  {
    ClipboardHolder hung(std::nullopt);
    ASSERT_TRUE(hung.holds());
    ASSERT_TRUE(testing::runUntil([&] { return changes.count() == 1; }, 20000));
    testing::Lateness lateness;
    const auto answered = [&](const char* step) {
      testing::drain();
      ASSERT_LT(lateness.longest(), std::chrono::seconds(1)) << step;
    };
    for (int round = 0; round < 3; ++round) {
      window->sidebar()->setFocus();
      ASSERT_NO_FATAL_FAILURE(answered("the sidebar focused"));
      window->rows()->setFocus();
      ASSERT_NO_FATAL_FAILURE(answered("the rows focused"));
      QTest::keyClick(window->rows(), Qt::Key_Down);
      ASSERT_NO_FATAL_FAILURE(answered("a key"));
      window->frame()->menuBar()->setActiveAction(edit->menuAction());
      ASSERT_TRUE(testing::runUntil([&] { return edit->isVisible(); }));
      ASSERT_NO_FATAL_FAILURE(answered("the Edit menu opened"));
      edit->hide();
      window->frame()->menuBar()->setActiveAction(nullptr);
      ASSERT_NO_FATAL_FAILURE(answered("the Edit menu closed"));
    }
    EXPECT_FALSE(window->validate(Command::paste)->enabled);
  }
  ASSERT_TRUE(testing::runUntil([&] { return changes.count() == 2; }, 20000))
      << "the clipboard was let go";
  const QByteArray address =
      QUrl::fromLocalFile(QString::fromStdString((chosen / "copied.txt").string())).toEncoded();
  ClipboardHolder files(address + "\r\n");
  ASSERT_TRUE(files.holds());
  ASSERT_TRUE(testing::runUntil([&] { return changes.count() == 3; }, 20000));
  window->rows()->setFocus();
  ASSERT_TRUE(window->validate(Command::paste)->enabled);
  window->perform(Command::paste);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "copied.txt") && transfersEnded(); },
                                WAIT_MS));
  EXPECT_EQ(fileText(work / "copied.txt"), "copied");
}

TEST_F(TransferCommands, TheUploadPanelSendsTheFilesAndFoldersChosenTogether) {
  const fs::path chosen = fs::path(local.path().toStdString());
  localFile(chosen / "loose.txt", "loose");
  localFile(chosen / "bundle" / "inner.txt", "inner");
  localFile(chosen / "left.txt", "left");
  ASSERT_TRUE(openWindow());
  ASSERT_TRUE(window->validate(Command::uploadItems)->enabled);
  window->perform(Command::uploadItems);
  auto* panel = shownWindow<UploadPanel>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->directory().absolutePath().toStdString(), QDir::homePath().toStdString()) << "opened at the home";
  panel->setDirectory(local.path());
  QAbstractItemView* view = nullptr;
  QFileSystemModel* model = nullptr;
  for (QAbstractItemView* shown : panel->findChildren<QAbstractItemView*>()) {
    auto* files = qobject_cast<QFileSystemModel*>(shown->model());
    if (files && shown->isVisible()) std::tie(view, model) = std::pair(shown, files);
  }
  ASSERT_TRUE(view && model);
  const auto index = [&](const char* name) { return model->index(QString::fromStdString((chosen / name).string())); };
  ASSERT_TRUE(testing::runUntil([&] { return index("bundle").isValid() && index("loose.txt").isValid(); }));
  view->selectionModel()->select(index("bundle"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(index("loose.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  screenshot(panel, "upload-panel");
  QPointer<UploadPanel> open(panel);
  panel->accept();
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  // A folder among them is asked about first, as when it is dropped.
  AlertDialog* question = alertSaying(texts::dropUploadTitleMany(work.filename().string(), 2));
  ASSERT_TRUE(question);
  EXPECT_FALSE(fs::exists(work / "loose.txt")) << "nothing goes before the answer";
  ASSERT_TRUE(press(question, texts::dropUploadSend()));
  ASSERT_TRUE(testing::runUntil(
      [&] { return fs::exists(work / "bundle" / "inner.txt") && fs::exists(work / "loose.txt") && transfersEnded(); },
      WAIT_MS));
  EXPECT_FALSE(fs::exists(work / "left.txt"));
}

// Return on a folder's path typed in the name field opens the folder, as
// in every file dialog; the folder chosen there and sent is asked about.
TEST_F(TransferCommands, ReturnOnAFoldersTypedPathOpensItAndSendingItAsksFirst) {
  const fs::path chosen = fs::path(local.path().toStdString());
  localFile(chosen / "bundle" / "inner.txt", "inner");
  localFile(chosen / "bundle" / "deeper" / "deep.txt", "deep");
  ASSERT_TRUE(openWindow());
  window->perform(Command::uploadItems);
  auto* panel = shownWindow<UploadPanel>();
  ASSERT_TRUE(panel);
  panel->setDirectory(local.path());
  auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(name);
  QPointer<UploadPanel> open(panel);
  struct Typed {
    std::string text;
    fs::path opens;
    Qt::Key key = Qt::Key_Return;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  };
  // By its name in the folder shown, then by its whole path, then with the
  // keypad's Enter.
  const Typed typings[] = {{"bundle", chosen / "bundle"},
                           {(chosen / "bundle" / "deeper").string(), chosen / "bundle" / "deeper"},
                           {chosen.string(), chosen, Qt::Key_Enter, Qt::KeypadModifier}};
  for (const Typed& typed : typings) {
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(typed.text));
    testing::drain();
    QTest::keyClick(name, typed.key, typed.modifiers);
    ASSERT_TRUE(testing::runUntil([&] {
      return open && fs::path(open->directory().absolutePath().toStdString()) == typed.opens;
    })) << typed.text << " did not open";
    EXPECT_TRUE(name->text().isEmpty());
  }

  // Typed whole while the completer's list shows it: the list hands Return
  // on to the field, which opens the folder all the same.
  panel->setDirectory(QString::fromStdString(chosen.string()));
  name->setFocus();
  QTest::keyClicks(name, "bundle");
  QCompleter* completer = name->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(testing::runUntil([&] { return completer->popup()->isVisible(); })) << "no completions showed";
  screenshot(panel, "upload-panel-completions");
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] {
    return open && fs::path(open->directory().absolutePath().toStdString()) == chosen / "bundle";
  })) << "Return in the completions did not open the folder";
  EXPECT_TRUE(name->text().isEmpty());
  screenshot(panel, "upload-panel-typed-folder-opened");
  testing::drain();
  EXPECT_TRUE(open && open->isVisible()) << "the panel stays open";
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 300)) << "nothing is asked";
  EXPECT_TRUE(window->liveSession()->transfers()->snapshot().items.empty()) << "nothing is sent";

  // The folder itself chosen and sent: asked about, as when it is dropped.
  panel->setDirectory(QString::fromStdString(chosen.string()));
  name->setFocus();
  name->clear();
  QTest::keyClicks(name, "bundle");
  testing::drain();
  QPushButton* send = sendButton(panel);
  ASSERT_TRUE(send);
  QTest::mouseClick(send, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  AlertDialog* question = alertSaying(texts::dropUploadTitleOne("bundle", work.filename().string()));
  ASSERT_TRUE(question);
  EXPECT_FALSE(fs::exists(work / "bundle"));
  ASSERT_TRUE(press(question, texts::dropUploadSend()));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "bundle" / "deeper" / "deep.txt") && transfersEnded(); },
                                WAIT_MS));
}

// A file named in the upload panel and sent with Return while the
// completions show gives the window back active, its keys on the outline.
TEST_F(TransferCommands, AnUploadSentWithReturnFromTheCompletionsGivesTheWindowBackActive) {
  const fs::path chosen = fs::path(local.path().toStdString());
  localFile(chosen / "report.txt", "report");
  ASSERT_TRUE(openInFront({}));
  FolderOutlineView* rows = window->rows();
  rows->setFocus(Qt::TabFocusReason);
  window->perform(Command::uploadItems);
  auto* panel = shownWindow<UploadPanel>();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
  panel->setDirectory(local.path());
  auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(name);
  // Once the folder is listed, the completions know its names.
  auto* files = panel->findChild<QFileSystemModel*>();
  ASSERT_TRUE(files);
  ASSERT_TRUE(testing::runUntil([&] { return files->rowCount(files->index(local.path())) == 1; }));
  name->setFocus();
  QTest::keyClicks(name, "report.txt");
  QCompleter* completer = name->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(testing::runUntil([&] { return completer->popup()->isVisible(); })) << "no completions showed";
  QPointer<UploadPanel> open(panel);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  if (open && open->isVisible()) QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  EXPECT_TRUE(testing::runUntil([&] { return window->frame()->isActiveWindow(); })) << "the window came back inactive";
  EXPECT_EQ(QApplication::focusWidget(), rows);
  EXPECT_TRUE(testing::runUntil([&] { return fileText(work / "report.txt") == "report" && transfersEnded(); }, WAIT_MS));
  screenshotOfScreen(window->frame(), "upload-return-window-active");
}

// A folder opened by its typed path, and its files chosen there: those
// files go, and nothing more, the folder itself least of all.
TEST_F(TransferCommands, TheFilesChosenInAFolderOpenedByItsPathGoWithoutTheFolder) {
  const fs::path chosen = fs::path(local.path().toStdString());
  for (int n = 1; n <= 8; ++n) localFile(chosen / "photos" / ("photo-" + std::to_string(n) + ".jpg"), "p" + std::to_string(n));
  ASSERT_TRUE(openInFront({}));
  window->perform(Command::uploadItems);
  auto* panel = shownWindow<UploadPanel>();
  ASSERT_TRUE(panel);
  auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(name);
  name->setFocus();
  QTest::keyClicks(name, QString::fromStdString((chosen / "photos").string()));
  testing::drain();
  QTest::keyClick(name, Qt::Key_Return);
  QPointer<UploadPanel> open(panel);
  ASSERT_TRUE(testing::runUntil([&] {
    return open && fs::path(open->directory().absolutePath().toStdString()) == chosen / "photos";
  }));
  QAbstractItemView* view = nullptr;
  for (QAbstractItemView* shown : panel->findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QFileSystemModel*>(shown->model()) && shown->isVisible()) view = shown;
  }
  ASSERT_TRUE(view);
  ASSERT_TRUE(testing::runUntil([&] { return view->model()->rowCount(view->rootIndex()) == 8; }));
  // Each added to the choice, as Ctrl and a click add them.
  for (int at = 0; at < 8; ++at) {
    view->selectionModel()->select(view->model()->index(at, 0, view->rootIndex()),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  testing::drain();
  screenshot(panel, "upload-panel-typed-folder-files-chosen");
  QPushButton* send = sendButton(panel);
  ASSERT_TRUE(send);
  QTest::mouseClick(send, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  EXPECT_EQ(window->liveSession()->transfers()->snapshot().items.size(), 8u);
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 300)) << "files alone are not asked about";
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded() && filesIn(work) == 8; }, WAIT_MS));
  EXPECT_FALSE(fs::exists(work / "photos")) << "the folder itself went too";
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(fileText(work / ("photo-" + std::to_string(n) + ".jpg")), "p" + std::to_string(n));
  }
}

TEST_F(TransferCommands, ADroppedFileThatVanishedFailsAndTheRestArrive) {
  const fs::path kept = fs::path(local.path().toStdString()) / "kept.txt";
  localFile(kept, "kept");
  const fs::path gone = fs::path(local.path().toStdString()) / "gone.txt";
  ASSERT_TRUE(openWindow());
  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(gone.string())),
                         QUrl::fromLocalFile(QString::fromStdString(kept.string()))},
                        Bytes(work.string()));
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 300)) << "files alone go without a question";
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  EXPECT_TRUE(fs::exists(work / "kept.txt"));
  EXPECT_FALSE(fs::exists(work / "gone.txt"));
  const TransfersSnapshot snapshot = window->liveSession()->transfers()->snapshot();
  const auto failed = std::count_if(snapshot.items.begin(), snapshot.items.end(), [](const TransferLine& line) {
    return std::holds_alternative<TransferLineState::Failed>(line.state.value);
  });
  EXPECT_EQ(failed, 1);
}

TEST_F(TransferCommands, ASiteFolderOnItsDomainsFolderOffersToSendItsContents) {
  const fs::path site = fs::path(local.path().toStdString()) / "new-site";
  localFile(site / "index.html", "<h1>hello</h1>");
  localFile(site / "about.html", "about");
  localFile(site / "index.html~", "old");
  ASSERT_TRUE(openWindow());
  std::optional<Expected<DomainSummary>> tied;
  window->liveSession()->domains()->associate(Bytes(work.string()), "https://www.example.test",
                                              [&](Expected<DomainSummary> done) { tied = done; });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }));
  ASSERT_TRUE(*tied);
  ASSERT_TRUE(testing::runUntil([&] { return window->liveSession()->browser()->domainOf(Bytes(work.string())).has_value(); }));

  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(site.string()))}, Bytes(work.string()));
  AlertDialog* question = alertSaying(texts::dropSiteTitle("new-site", work.filename().string()));
  ASSERT_TRUE(question);
  screenshot(question->window(), "upload-site-question");
  ASSERT_TRUE(press(question, texts::dropSiteContents()));
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "about.html") && transfersEnded(); }, WAIT_MS));
  EXPECT_TRUE(fs::exists(work / "index.html")) << "the home page lands at the domain's address";
  EXPECT_FALSE(fs::exists(work / "index.html~")) << "kept here";
  EXPECT_FALSE(fs::exists(work / "new-site"));

  // The folder itself lands one level down.
  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(site.string()))}, Bytes(work.string()));
  question = alertSaying(texts::dropSiteTitle("new-site", work.filename().string()));
  ASSERT_TRUE(question);
  ASSERT_TRUE(press(question, texts::dropSiteFolder()));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "new-site" / "about.html"); }, WAIT_MS));
}

TEST_F(TransferCommands, TwoFilesDownloadedTwiceArriveTheSecondTimeKeepingBoth) {
  ownedFile(work / "a.txt", "alpha");
  ownedFile(work / "b.txt", "beta");
  ASSERT_TRUE(setConflictRule(ConflictPreference::keepBoth));
  ASSERT_TRUE(openWindow({"a.txt", "b.txt"}));
  // The settings name no folder: the system's downloads.
  const fs::path downloads = window->liveSession()->downloadFolder();
  EXPECT_TRUE(fs::equivalent(downloads, fs::path(folder.path().toStdString()))) << downloads;
  select({"a.txt", "b.txt"});
  ASSERT_TRUE(window->validate(Command::downloadItems)->enabled);
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return textFilesIn(downloads) == 2 && transfersEnded(); }, WAIT_MS));
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return textFilesIn(downloads) == 4 && transfersEnded(); }, WAIT_MS))
      << textFilesIn(downloads) << " files";
  EXPECT_FALSE(shownWindow<AlertDialog>({}, 200)) << "nothing asked";
  std::ifstream first(downloads / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "alpha");
}

// Return on the question of a name already there never replaces the copy
// that the question calls the newer: when the server's is, it keeps both;
// when what arrives is, it replaces.
TEST_F(TransferCommands, ReturnOnAnUploadsNameQuestionKeepsBothWhenTheServersCopyIsNewer) {
  ownedFile(work / "a.txt", "server's, newer");
  const fs::path mine = fs::path(local.path().toStdString()) / "a.txt";
  localFile(mine, "mine, older");
  fs::last_write_time(mine, fs::last_write_time(mine) - std::chrono::hours(48));
  ASSERT_TRUE(openWindow({"a.txt"}));
  const auto defaultTitle = [](AlertDialog* alert) {
    for (QPushButton* shown : alert->findChildren<QPushButton*>()) {
      if (shown->isDefault()) return shown->text().toStdString();
    }
    return std::string();
  };
  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(mine.string()))}, Bytes(work.string()));
  AlertDialog* question = alertSaying(texts::replaceFileTitle("a.txt", work.string()));
  ASSERT_TRUE(question) << "the upload did not ask";
  screenshot(question->window(), "upload-name-taken-server-newer");
  EXPECT_EQ(defaultTitle(question), texts::replaceKeepBoth());
  QPointer<AlertDialog> open(question);
  QTest::keyClick(question, Qt::Key_Return);
  ASSERT_TRUE(testing::runUntil([&] { return !open && transfersEnded(); }, WAIT_MS));
  EXPECT_EQ(fileText(work / "a.txt"), "server's, newer");
  EXPECT_EQ(filesIn(work), 2u) << "both kept";

  // Now what arrives is the newer one.
  std::ofstream(mine) << "mine, newest";
  fs::last_write_time(mine, fs::last_write_time(work / "a.txt") + std::chrono::hours(48));
  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(mine.string()))}, Bytes(work.string()));
  question = alertSaying(texts::replaceFileTitle("a.txt", work.string()));
  ASSERT_TRUE(question);
  EXPECT_EQ(defaultTitle(question), texts::replaceFileReplace());
  ASSERT_TRUE(press(question, texts::replaceSkip()));
  // Skipped, its line says nothing went and what was there stays.
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  EXPECT_EQ(fileText(work / "a.txt"), "server's, newer");
  const auto items = window->liveSession()->transfers()->snapshot().items;
  ASSERT_FALSE(items.empty());
  WindowTransfers& transfers = window->transfers();
  transfers.toggle();
  ASSERT_TRUE(transfers.popup());
  TransfersPanelView* panel = transfers.popup()->panel();
  const QStringList skipped{qs(texts::transferNotSent()), qs(texts::transferKeptThere())};
  const auto line = [&] { return testing::lineStatusTexts(panel, items.back().id); };
  EXPECT_TRUE(testing::runUntil([&] { return line() == skipped; }, WAIT_MS))
      << (line() ? line()->join(" / ").toStdString() : "no line");
  screenshot(transfers.popup(), "transfers-upload-skipped");
  transfers.toggle();
}

// The panel that a download opens closes at the next click elsewhere and
// lets that click do its work: a row of the file list is chosen at once.
// A click on the transfers button only closes it.
TEST_F(TransferCommands, ThePanelADownloadOpensLetsTheNextClickChooseARow) {
  ownedFile(work / "a.txt", "alpha");
  ownedFile(work / "b.txt", "beta");
  ASSERT_TRUE(openInFront({"a.txt", "b.txt"}));
  select({"a.txt"});
  window->perform(Command::downloadItems);
  WindowTransfers& transfers = window->transfers();
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() != nullptr; }));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  testing::drain();
  screenshotOfScreen(window->frame()->frameGeometry().united(transfers.popup()->frameGeometry()), window->screen(),
                     "transfers-opened-by-a-download");

  // Through the window system, as a user's click comes.
  QWindow* handle = window->frame()->windowHandle();
  const auto inFrame = [&](QWidget* widget, QPoint at) { return widget->mapTo(window->frame(), at); };
  const QRect b = window->rows()->visualRect(row("b.txt"));
  // At the row's start, which the panel under the toolbar leaves free.
  const QPoint onB = inFrame(window->rows()->viewport(), QPoint(6, b.center().y()));
  ASSERT_FALSE(transfers.popup()->frameGeometry().contains(window->frame()->mapToGlobal(onB)))
      << "popup " << transfers.popup()->frameGeometry().x() << "," << transfers.popup()->frameGeometry().y() << " "
      << transfers.popup()->width() << "x" << transfers.popup()->height() << "; frame "
      << window->frame()->frameGeometry().x() << "," << window->frame()->frameGeometry().y() << " "
      << window->frame()->width() << "; click " << onB.x() << "," << onB.y();
  QTest::mouseClick(handle, Qt::LeftButton, {}, onB);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; }));
  testing::drain();
  const QModelIndexList chosen = window->rows()->selectionModel()->selectedRows();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.front().data().toString(), "b.txt") << "the click that closed the panel chose nothing";

  transfers.toggle();
  ASSERT_TRUE(transfers.popup());
  QTest::mouseClick(handle, Qt::LeftButton, {}, inFrame(transfers.button(), transfers.button()->rect().center()));
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; }));
  testing::drain();
  EXPECT_EQ(transfers.popup(), nullptr) << "the button's click opened it again";
}

// The panel a download shows takes no keys: they stay on the folder
// outline, which Down moves on, and no popup holds them; Ctrl+J gives the
// panel the keys, and Escape hands them back to the outline.
TEST_F(TransferCommands, ThePanelADownloadShowsTakesNoKeys) {
  ownedFile(work / "a.txt", "alpha");
  ownedFile(work / "b.txt", "beta");
  ASSERT_TRUE(openInFront({"a.txt", "b.txt"}));
  FolderOutlineView* rows = window->rows();
  rows->setFocus(Qt::TabFocusReason);
  select({"a.txt"});
  window->perform(Command::downloadItems);
  WindowTransfers& transfers = window->transfers();
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() != nullptr; }));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  testing::drain();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the panel holds the keys";
  EXPECT_TRUE(window->frame()->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), rows);
  QWindow* handle = window->frame()->windowHandle();
  QTest::keyClick(handle, Qt::Key_Down);
  testing::drain();
  EXPECT_EQ(rows->currentIndex().data().toString(), "b.txt") << "Down did not reach the outline";
  ASSERT_TRUE(transfers.popup()) << "a key in the outline closed the panel";

  QTest::keyClick(handle, Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() && QApplication::activePopupWidget() == transfers.popup(); }))
      << "Ctrl+J did not give the panel the keys";
  QTest::keyClick(transfers.popup(), Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; }));
  EXPECT_TRUE(testing::runUntil([&] { return QApplication::focusWidget() == rows; }));
}

// With the settings as they come, a name already in the download folder is
// asked about, as it is for uploads; Replace takes the server's file.
// The panel a download shows closes at Escape pressed in its window, the
// keys staying on the outline; it goes when another window comes to the
// front, and shows over none.
TEST_F(TransferCommands, ThePanelADownloadShowsClosesAtEscapeAndStandsOverNoOtherWindow) {
  ownedFile(work / "a.txt", "alpha");
  ownedFile(work / "b.txt", "beta");
  ASSERT_TRUE(setConflictRule(ConflictPreference::keepBoth));
  ASSERT_TRUE(openInFront({"a.txt", "b.txt"}));
  FolderOutlineView* rows = window->rows();
  rows->setFocus(Qt::TabFocusReason);
  select({"a.txt"});
  WindowTransfers& transfers = window->transfers();
  QWindow* handle = window->frame()->windowHandle();
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() != nullptr; }));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  screenshotOfScreen(window->frame(), "transfers-shown-by-a-download");
  QTest::keyClick(handle, Qt::Key_Escape);
  EXPECT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; })) << "Escape left the panel open";
  EXPECT_EQ(QApplication::focusWidget(), rows);
  EXPECT_TRUE(window->frame()->isActiveWindow());

  // Settings in front: the panel goes with it.
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return transfers.popup() != nullptr; }));
  delegate->perform(Command::showSettings);
  QWidget* settings = delegate->settingsWindow();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  EXPECT_TRUE(testing::runUntil([&] { return transfers.popup() == nullptr; })) << "the panel stands over Settings";
  screenshotOfScreen(settings->frameGeometry().united(window->frame()->frameGeometry()), settings->screen(),
                     "transfers-gone-under-settings");
  // A download queued while Settings stays in front shows no panel.
  window->perform(Command::downloadItems);
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  testing::drain();
  EXPECT_EQ(transfers.popup(), nullptr) << "the panel showed over Settings";
  EXPECT_TRUE(settings->isActiveWindow());
  settings->close();
}

TEST_F(TransferCommands, ANameAlreadyInTheDownloadFolderIsAskedAboutAsTheSettingsSay) {
  ownedFile(work / "a.txt", "alpha");
  ASSERT_EQ(delegate->services()->settings().preferences().onConflict, ConflictPreference::ask);
  ASSERT_TRUE(openWindow({"a.txt"}));
  const fs::path downloads = window->liveSession()->downloadFolder();
  std::ofstream(downloads / "a.txt") << "older";
  select({"a.txt"});
  window->perform(Command::downloadItems);
  AlertDialog* question = alertSaying(texts::replaceFileTitle("a.txt", downloads.string()));
  ASSERT_TRUE(question) << "the download did not ask";
  screenshot(question->window(), "download-name-taken-question");
  // The copy already here is this computer's, not one arriving.
  QStringList labels;
  for (QLabel* label : question->findChildren<QLabel*>()) labels << label->text();
  const QString said = labels.join('\n');
  EXPECT_TRUE(said.contains("On this computer: ")) << said.toStdString();
  EXPECT_TRUE(said.contains("On the server: ")) << said.toStdString();
  EXPECT_FALSE(said.contains("Arriving")) << said.toStdString();
  EXPECT_EQ(textFilesIn(downloads), 1u) << "nothing lands before the answer";
  ASSERT_TRUE(press(question, texts::replaceFileReplace()));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded(); }, WAIT_MS));
  EXPECT_EQ(textFilesIn(downloads), 1u) << "replaced, not kept beside";
  EXPECT_EQ(fileText(downloads / "a.txt"), "alpha");
}

// With no folder chosen, the folder that the settings name is the folder
// that Download fills, started as the program starts: the XDG download
// folder, made when a new account has none yet; the home folder when it
// cannot be made.
TEST_F(TransferCommands, DownloadsLandInTheFolderTheSettingsNameWithNoneChosen) {
  ownedFile(work / "a.txt", "alpha");
  struct Case {
    const char* what;
    std::string userDirs;  // the user's user-dirs.dirs, when there is one
    fs::path lands;        // from the home folder
    bool namesHome;
  };
  const Case cases[] = {
      {"no download folder yet", "", "Downloads", false},
      {"one that cannot be made", "XDG_DOWNLOAD_DIR=\"$HOME/blocked/Downloads\"\n", "", true},
  };
  // The test's own home, emptied for each case as a new account's.
  const fs::path homePath = QDir::homePath().toStdString();
  for (const Case& c : cases) {
    // The application as the program starts it.
    for (const auto& open : std::vector(ServerWindows::registry())) {
      if (auto* shown = dynamic_cast<ServerWindow*>(open.get())) shown->closeWindow();
    }
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
    for (const auto& entry : fs::directory_iterator(homePath)) fs::remove_all(entry.path());
    fs::create_directories(homePath / ".config");
    std::ofstream(homePath / "blocked") << "a file, where a folder would be made";
    if (!c.userDirs.empty()) std::ofstream(homePath / ".config" / "user-dirs.dirs") << c.userDirs;
    QTemporaryDir run;
    delegate = launchAppIn(run.path(), platform, [](AppDelegate::Options& options) {
      options.downloads = downloadsFolder();
    });
    ASSERT_FALSE(delegate->launchError()) << c.what;

    delegate->perform(Command::showSettings);
    SettingsWindowController* settings = delegate->settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings)) << c.what;
    settings->tabAction(SettingsTab::transfers)->trigger();
    testing::drain();
    auto* picker = settings->findChild<QComboBox*>("downloadPicker");
    ASSERT_TRUE(picker) << c.what;
    const std::string shown = picker->currentText().toStdString();
    const fs::path lands = homePath / c.lands;
    EXPECT_EQ(shown, c.namesHome ? homePath.filename().string() : lands.filename().string()) << c.what;
    screenshot(settings, std::string("settings-downloads-") + (c.namesHome ? "home" : "made"));
    settings->close();

    ASSERT_TRUE(openWindow({"a.txt"})) << c.what;
    select({"a.txt"});
    window->perform(Command::downloadItems);
    EXPECT_TRUE(testing::runUntil([&] { return fs::exists(lands / "a.txt") && transfersEnded(); }, WAIT_MS))
        << c.what << ": nothing came to " << lands;
    EXPECT_EQ(fileText(lands / "a.txt"), "alpha") << c.what;
    window->closeWindow();
    window = nullptr;
  }
}

TEST_F(TransferCommands, DownloadAsksForAFolderWhenTheSettingsAskAtEachDownload) {
  ownedFile(work / "a.txt", "alpha");
  AppPreferences preferences = delegate->services()->settings().preferences();
  preferences.askDownloadFolder = true;
  std::optional<bool> saved;
  delegate->services()->settings().setPreferences(preferences, [&](auto result) { saved = result.has_value(); });
  ASSERT_TRUE(testing::runUntil([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  ASSERT_TRUE(openWindow({"a.txt"}));
  select({"a.txt"});
  window->perform(Command::downloadItems);
  auto* panel = shownWindow<QFileDialog>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
  // A title that says what is chosen, with no ellipsis, from the home.
  EXPECT_EQ(panel->windowTitle().toStdString(), texts::serverDownloadToTitle());
  EXPECT_FALSE(panel->windowTitle().contains(QChar(0x2026)));
  EXPECT_EQ(panel->directory().absolutePath().toStdString(), QDir::homePath().toStdString());
  screenshot(panel, "download-to-panel");
  const fs::path chosen = fs::path(local.path().toStdString()) / "chosen";
  fs::create_directories(chosen);
  panel->setDirectory(QString::fromStdString(chosen.string()));
  QPointer<QFileDialog> open(panel);
  static_cast<QDialog*>(panel)->accept();
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(chosen / "a.txt"); }, WAIT_MS));
}

TEST_F(TransferCommands, ADuplicateLandsBesideItsFile) {
  ownedFile(work / "notes.txt", "notes");
  ASSERT_TRUE(openWindow({"notes.txt"}));
  select({"notes.txt"});
  window->perform(Command::duplicateItems);
  ASSERT_TRUE(testing::runUntil([&] { return filesIn(work) == 2; }, WAIT_MS));
  ASSERT_TRUE(testing::runUntil([&] { return undoable(texts::serverMenuDuplicate()); }));
}

TEST_F(TransferCommands, ADuplicatesCopiesAreChosenInPlaceOfTheirOriginals) {
  struct Case {
    const char* name;
    std::vector<const char*> originals;
  } cases[] = {
      {"one", {"notes.txt"}},
      {"two", {"a.md", "b.md"}},
  };
  for (const Case& c : cases) {
    for (const char* name : c.originals) ownedFile(work / name, name);
  }
  ASSERT_TRUE(openWindow({"notes.txt", "a.md", "b.md"}));
  for (const Case& c : cases) {
    const std::size_t before = filesIn(work);
    QItemSelectionModel* selection = window->rows()->selectionModel();
    selection->clearSelection();
    for (const char* name : c.originals) testing::selectRowNamed(window->rows(), name);
    window->perform(Command::duplicateItems);
    ASSERT_TRUE(testing::runUntil([&] { return filesIn(work) == before + c.originals.size(); }, WAIT_MS)) << c.name;
    auto chosenNames = [&] {
      std::set<std::string> names;
      for (const auto& item : window->rows()->selectedItems()) names.insert(item->row.display);
      return names;
    };
    // The copies, listed, take the selection; none of the originals keeps it.
    std::set<std::string> originals(c.originals.begin(), c.originals.end());
    EXPECT_TRUE(testing::runUntil(
        [&] {
          const std::set<std::string> names = chosenNames();
          if (names.size() != c.originals.size()) return false;
          for (const std::string& name : names) {
            if (originals.contains(name) || !fs::exists(work / name)) return false;
          }
          return true;
        },
        WAIT_MS))
        << c.name;
    screenshot(window->frame(), std::string("duplicate-chosen-") + c.name);
  }
}

TEST_F(TransferCommands, AFolderCopiedIntoASiblingGoesToTheTrashOnUndoAndComesBackOnRedo) {
  ownedFolder(work / "drafts");
  ownedFile(work / "drafts" / "one.txt", "one");
  ownedFolder(work / "archive");
  ASSERT_TRUE(openWindow({"drafts", "archive"}));
  QMimeData dragged;
  writeServerItems(dragged, window->connectionId(), {Bytes((work / "drafts").string())});
  ASSERT_TRUE(window->acceptDropIntoFolder(dragged, true, Bytes((work / "archive").string())));
  const fs::path copy = work / "archive" / "drafts";
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(copy / "one.txt"); }, WAIT_MS));
  ASSERT_TRUE(testing::runUntil([&] { return undoable(texts::serverMenuPaste()); }));
  EXPECT_TRUE(window->transfersModel().operations.get().empty()) << "a copy adds no line";

  window->perform(Command::undo);
  ASSERT_TRUE(testing::runUntil([&] { return !fs::exists(copy); }, WAIT_MS));
  EXPECT_TRUE(testing::runUntil([&] { return heldByTrash(copy / "one.txt"); }));
  EXPECT_TRUE(fs::exists(work / "drafts" / "one.txt")) << "the original stays";
  ASSERT_TRUE(testing::runUntil([&] { return redoable(texts::serverMenuPaste()); }));

  window->perform(Command::redo);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(copy / "one.txt"); }, WAIT_MS));
  EXPECT_FALSE(heldByTrash(copy / "one.txt"));
}

// The question of a name already there says where each side is: a copy on
// the server has both there, none on this computer; a folder uploaded onto
// one says that the files it replaces go to the server trash, which they do.
TEST_F(TransferCommands, ACopyOnTheServerAndAnUploadedFolderAskInTheirOwnWords) {
  ownedFile(work / "a.txt", "copied");
  ownedFolder(work / "archive");
  ownedFile(work / "archive" / "a.txt", "there");
  // The copy arriving is a day newer than the file there.
  const std::int64_t thereAt = 1'700'000'000;
  const std::int64_t copiedAt = thereAt + 86'400;
  for (const auto& [path, at] : {std::pair{work / "archive" / "a.txt", thereAt}, std::pair{work / "a.txt", copiedAt}}) {
    const timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  const fs::path upload = fs::path(local.path().toStdString()) / "archive";
  localFile(upload / "a.txt", "uploaded");
  ASSERT_TRUE(openWindow({"a.txt", "archive"}));
  const auto informative = [](AlertDialog* alert) {
    const auto* label = alert->findChild<QLabel*>("alertInformative");
    return label ? label->text().toStdString() : std::string();
  };

  QMimeData dragged;
  writeServerItems(dragged, window->connectionId(), {Bytes((work / "a.txt").string())});
  ASSERT_TRUE(window->acceptDropIntoFolder(dragged, true, Bytes((work / "archive").string())));
  AlertDialog* question = alertSaying(texts::replaceFileTitle("a.txt", (work / "archive").string()));
  ASSERT_TRUE(question) << "the copy did not ask";
  const auto when = [](std::int64_t at) { return relativeDateTime(dateOfSeconds(at)); };
  EXPECT_EQ(informative(question),
            texts::replaceFileCopy() + "\n" + texts::replaceHereSide(formatBytes(5), when(thereAt)) + "\n" +
                texts::replaceArrivingSide(formatBytes(6), when(copiedAt)) + texts::serverVoiceSeparator() +
                texts::replaceNewer())
      << "both on the server, none on this computer";
  screenshot(question->window(), "copy-on-the-server-name-taken");
  ASSERT_TRUE(press(question, texts::replaceSkip()));
  ASSERT_TRUE(testing::runUntil([&] { return !shownWindow<AlertDialog>({}, 50); }));
  EXPECT_EQ(fileText(work / "archive" / "a.txt"), "there");

  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(upload.string()))}, Bytes(work.string()));
  question = alertSaying(texts::dropUploadTitleOne("archive", work.filename().string()));
  ASSERT_TRUE(question);
  ASSERT_TRUE(press(question, texts::dropUploadSend()));
  question = alertSaying(texts::replaceFolderTitle("archive", work.string()));
  ASSERT_TRUE(question) << "the upload did not ask about the folder there";
  EXPECT_EQ(informative(question), texts::replaceFolderServerTrash());
  screenshot(question->window(), "upload-folder-name-taken");
  ASSERT_TRUE(press(question, texts::replaceFolderMerge()));
  ASSERT_TRUE(testing::runUntil([&] { return fileText(work / "archive" / "a.txt") == "uploaded" && transfersEnded(); },
                                WAIT_MS));
  EXPECT_TRUE(testing::runUntil([&] { return heldByTrash(work / "archive" / "a.txt"); }))
      << "what the upload replaced is in the server trash";
}

// The notice of an upload that ended while the application was elsewhere:
// a click on it brings the server window that sent it to the front, not the
// Connections window standing there.
TEST_F(TransferCommands, AClickOnAnEndedUploadsNoticeBringsItsServerWindowToTheFront) {
  class Poster : public NotificationPoster {
   public:
    std::vector<Clicked> clicks;
    void post(const std::string&, const std::string&, bool, Clicked clicked) override {
      clicks.push_back(std::move(clicked));
    }
  };
  const auto poster = std::make_shared<Poster>();
  struct Kept {
    DesktopNotices before = desktopNotices();
    ~Kept() { desktopNotices() = before; }
  } kept;
  desktopNotices().poster = poster;
  desktopNotices().applicationActive = [] { return false; };
  const fs::path mine = fs::path(local.path().toStdString()) / "told.txt";
  localFile(mine, "told");
  ASSERT_TRUE(openWindow());
  window->uploadDropped({QUrl::fromLocalFile(QString::fromStdString(mine.string()))}, Bytes(work.string()));
  ASSERT_TRUE(testing::runUntil([&] { return transfersEnded() && !poster->clicks.empty(); }, WAIT_MS));
  EXPECT_EQ(fileText(work / "told.txt"), "told");

  delegate->presentConnectionsWindow(false);
  QWidget* connections = delegate->connectionsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(connections));
  // As the desktop's notifications take a click: the notice's own, else
  // the application's.
  const NotificationPoster::Clicked& clicked = poster->clicks.front();
  if (!clicked || !clicked()) delegate->comeToFront();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  EXPECT_EQ(QApplication::activeWindow(), window->frame());
  screenshotOfScreen(window->frame(), "notice-click-server-window-in-front");
}

TEST_F(TransferCommands, ADroppedMoveAsksFirstAndUndoMovesItBack) {
  ownedFile(work / "report.txt", "report");
  ownedFolder(work / "archive");
  ASSERT_TRUE(openWindow({"report.txt", "archive"}));
  QMimeData dragged;
  writeServerItems(dragged, window->connectionId(), {Bytes((work / "report.txt").string())});
  ASSERT_TRUE(window->acceptDropIntoFolder(dragged, false, Bytes((work / "archive").string())));
  AlertDialog* question = alertSaying(texts::dropMoveTitleOne("report.txt", "archive"));
  ASSERT_TRUE(question);
  ASSERT_TRUE(press(question, texts::dropMoveMove()));
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "archive" / "report.txt"); }, WAIT_MS));
  ASSERT_TRUE(testing::runUntil([&] { return undoable(texts::serverUndoMove()); }));
  window->perform(Command::undo);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "report.txt"); }, WAIT_MS));
  EXPECT_FALSE(fs::exists(work / "archive" / "report.txt"));
}

// Ctrl+X then Ctrl+V, as in the desktop's file managers: the cut rows move
// into the folder chosen, as Move Here would move them, and undo brings
// them back; the clipboard no longer names them.
TEST_F(TransferCommands, CutThenPasteMovesTheRowsAndUndoMovesThemBack) {
  ownedFile(work / "report.txt", "report");
  ownedFolder(work / "archive");
  ASSERT_TRUE(openWindow({"report.txt", "archive"}));
  select({"report.txt"});
  ASSERT_TRUE(stateIn({window}, Command::cut).enabled) << "Cut stays disabled on a row";
  window->frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  window->rows()->setFocus();
  QTest::keyClick(window->rows(), Qt::Key_X, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return readClipboardContent(QGuiApplication::clipboard()->mimeData()).cut; }));
  EXPECT_TRUE(fs::exists(work / "report.txt")) << "a cut alone moves nothing";
  select({"archive"});
  QTest::keyClick(window->rows(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(work / "archive" / "report.txt"); }, WAIT_MS));
  EXPECT_FALSE(fs::exists(work / "report.txt")) << "the paste copied";
  EXPECT_EQ(fileText(work / "archive" / "report.txt"), "report");
  EXPECT_FALSE(readClipboardContent(QGuiApplication::clipboard()->mimeData()).server);
  ASSERT_TRUE(testing::runUntil([&] { return undoable(texts::serverUndoMove()); }));
  screenshot(window->frame(), "cut-then-paste-moved");
  window->perform(Command::undo);
  EXPECT_TRUE(testing::runUntil([&] { return fs::exists(work / "report.txt"); }, WAIT_MS));
  EXPECT_FALSE(fs::exists(work / "archive" / "report.txt"));
}

}  // namespace
}  // namespace tessaly::app
