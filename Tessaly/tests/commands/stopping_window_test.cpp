// Stop pressed on each long command of a server window, over the real core
// and the real sshd: the command's line in the transfers panel, its
// activity in the window or the inspector's stop, while the work still runs
// on the server (held there by the account's own programs, which wait at a
// gate the test opens after the stop, or slowed by the fault proxy). Each
// ends as stopped with what it did before the stop, and the server's disk
// shows that the work did not go on to its end. A change of rights stopped
// part-way says which items got which mode, and Undo puts those back. The
// panel with a stopped line and the alert of the rights are saved as PNGs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "models/commands/rights_commands.h"
#include "models/inspector/inspector_model.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "tests/transfers/panel_lines.h"
#include "windows/common/public_address_link.h"
#include "windows/common/alert_dialog.h"
#include "windows/inspector/inspector_view.h"
#include "windows/inspector/rights_dialog.h"
#include "windows/folders/server_overlays.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using Operation = TransfersPanelModel::Operation;

constexpr const char* STOPPING_TRASH = ".tessaly-trash";
constexpr int STOPPING_WAIT_MS = 30000;
// The programs the account runs first, each able to wait at its gate.
constexpr const char* STOPPING_GATED[] = {"rm", "zip", "tar", "find", "du"};

class StoppingCommands : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() {
    startSuite(true);
    if (!accounts_) return;
    // An account whose ~/bin comes first: each program there runs the
    // system's own at once, unless its gate stands; then it notes that it
    // started and waits (at most a minute) for the gate to go.
    account_ = &accounts_->create({.password = PASSWORD, .bashrc = "export PATH=\"$HOME/bin:$PATH\"\n"});
    const fs::path bin = account_->home / "bin";
    fs::create_directories(bin);
    for (const std::string tool : STOPPING_GATED) {
      const std::string real = fs::exists("/usr/bin/" + tool) ? "/usr/bin/" + tool : "/bin/" + tool;
      std::ofstream(bin / tool) << "#!/bin/sh\n"
                                   "if [ -e \"$HOME/.gate-" << tool << "\" ]; then\n"
                                   "  echo start >> \"$HOME/." << tool << ".log\"\n"
                                   "  n=0\n"
                                   "  while [ -e \"$HOME/.gate-" << tool << "\" ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                                   "  " << real << " \"$@\"; status=$?\n"
                                   "  echo end >> \"$HOME/." << tool << ".log\"\n"
                                   "  exit $status\n"
                                   "fi\n"
                                   "exec " << real << " \"$@\"\n";
      fs::permissions(bin / tool, fs::perms(0755));
    }
  }
  static void TearDownTestSuite() { endSuite(); }

  void TearDown() override {
    if (account_) {
      for (const std::string tool : STOPPING_GATED) fs::remove(account_->home / (".gate-" + tool));
    }
    LiveWindowBed::TearDown();
  }

  // --- The gates ---
  static void closeGate(const std::string& tool) {
    fs::remove(account_->home / ("." + tool + ".log"));
    std::ofstream(account_->home / (".gate-" + tool)) << "closed\n";
  }
  // Opens the gate, then gives what was let through the time to act.
  static void openGate(const std::string& tool) {
    fs::remove(account_->home / (".gate-" + tool));
    testing::runUntil([] { return false; }, 2000);
  }
  static bool logged(const std::string& tool, const std::string& word) {
    std::ifstream in(account_->home / ("." + tool + ".log"));
    for (std::string line; std::getline(in, line);) {
      if (line == word) return true;
    }
    return false;
  }

  // --- The server's disk ---
  static std::size_t entries(const fs::path& folder) {
    std::size_t count = 0;
    if (!fs::exists(folder)) return 0;
    for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++count;
    return count;
  }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static fs::path trash() { return account_->home / STOPPING_TRASH; }
  static std::size_t lotsOnServer() {
    std::size_t lots = 0;
    if (!fs::exists(trash())) return 0;
    for (const auto& entry : fs::directory_iterator(trash())) lots += entry.is_directory() ? 1 : 0;
    return lots;
  }
  // The items of the trash's lots, at any depth.
  static std::size_t trashedItems() {
    std::size_t count = 0;
    if (!fs::exists(trash())) return 0;
    for (const auto& lot : fs::directory_iterator(trash())) {
      if (lot.is_directory()) {
        for (auto it = fs::recursive_directory_iterator(lot.path()); it != fs::recursive_directory_iterator(); ++it) {
          count += it->is_regular_file() ? 1 : 0;
        }
      }
    }
    return count;
  }
  static std::uint32_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }
  static void ownedFiles(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) ownedFile(folder / ("f" + std::to_string(1000 + i) + ".txt"));
  }

  // --- The window ---
  void showFolder(const fs::path& folder, std::size_t rows) {
    window->showFolder(Bytes(folder.string()));
    ASSERT_TRUE(testing::runUntil([&] { return rowCount() >= int(rows); }, STOPPING_WAIT_MS)) << folder;
  }
  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    return model->rowCount(model->index(0, 0));
  }
  void select(const std::vector<std::string>& shown) {
    window->rows()->selectionModel()->clearSelection();
    for (const std::string& name : shown) {
      ASSERT_TRUE(testing::outlineRow(window->rows(), QString::fromStdString(name)).isValid()) << name;
      testing::selectRowNamed(window->rows(), QString::fromStdString(name));
    }
    testing::drain();
  }
  // Every row of the folder shown.
  void selectAll() {
    const QAbstractItemModel* model = window->rows()->model();
    const QModelIndex top = model->index(0, 0);
    const QItemSelection all(model->index(0, 0, top), model->index(model->rowCount(top) - 1, 0, top));
    window->rows()->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    testing::drain();
  }
  static AlertDialog* alertTitled(const std::string& message) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      auto* label = alert->findChild<QLabel*>("alertMessage");
      return label && label->text().toStdString() == message;
    });
  }
  static std::string informativeOf(AlertDialog* alert) {
    auto* label = alert->findChild<QLabel*>("alertInformative");
    return label ? label->text().toStdString() : std::string();
  }
  static bool press(QWidget* dialog, const std::string& title) {
    QPushButton* button = alertButton(dialog, title);
    if (!button) return false;
    QPointer<QWidget> open(dialog);
    QTest::mouseClick(button, Qt::LeftButton);
    return testing::runUntil([&] { return !open || !open->isVisible(); });
  }
  // The newest line of the window's operations in the transfers panel.
  std::optional<Operation> newestLine() const {
    const auto& lines = window->transfersModel().operations.get();
    if (lines.empty()) return std::nullopt;
    return lines.front();
  }
  // Stop on the newest line of the panel, the panel opened for it.
  void stopNewestLine(const std::string& title) {
    if (!window->transfers().popup()) window->transfers().toggle();
    ASSERT_TRUE(window->transfers().popup());
    TransfersPanelView* panel = window->transfers().popup()->panel();
    ASSERT_TRUE(testing::runUntil([&] { return panel->listModel().rowCount() > 0 && panel->listModel().isOperation(0); }));
    ASSERT_EQ(newestLine()->title, title);
    ASSERT_TRUE(newestLine()->running());
    ASSERT_TRUE(testing::clickButton(panel, 0, QString::fromStdString(texts::commonStop())));
  }
  // Stop on the window's activity of that title, once it shows.
  void stopActivity(const std::string& title) {
    QPushButton* stop = nullptr;
    ASSERT_TRUE(testing::runUntil(
        [&] {
          for (QWidget* row : window->overlays()->findChildren<QWidget*>("activity")) {
            if (row->isVisible() && row->accessibleName().toStdString() == title) {
              stop = row->findChild<QPushButton*>();
            }
          }
          return stop != nullptr;
        },
        STOPPING_WAIT_MS))
        << "no activity " << title;
    QTest::mouseClick(stop, Qt::LeftButton);
  }
  // The line's end, once it has one.
  std::optional<Operation::Failed> stoppedLine() {
    if (!testing::runUntil([&] { return newestLine() && !newestLine()->running(); }, STOPPING_WAIT_MS)) return std::nullopt;
    const std::optional<Operation> line = newestLine();
    const auto* failed = std::get_if<Operation::Failed>(&line->state);
    if (!failed) return std::nullopt;
    return *failed;
  }

  ServerWindow* window = nullptr;
};

// One case: the items it works on (in its own folder, which the window
// shows), the command started as the user starts it, what shows the work
// under way on the server, the stop, and how it ended.
struct StopCase {
  const char* name;
  // The gate held while the command runs; none: the proxy slows it.
  const char* gate = nullptr;
  // The program the gate held is ended by the stop; else it goes on to its
  // own end, and only what came after it never starts.
  bool endsHeld = true;
  std::function<void(const fs::path& at)> make;
  // The rows the folder shows once made.
  std::size_t rows = 0;
  std::function<void(const fs::path& at)> start;
  // Without a gate: the work has begun on the server.
  std::function<bool(const fs::path& at)> underWay;
  enum class Stop { line, activity, inspector } stop = Stop::line;
  // The title of the line or the activity.
  std::function<std::string()> title;
  // After the stop: its line, its alert, or the inspector, and the disk.
  std::function<void(const fs::path& at)> ended;
  // The PNG of the window with its panel once stopped, when one is saved.
  const char* shot = nullptr;
};

TEST_F(StoppingCommands, StopEndsEachLongCommandAsStoppedAndTheServerKeepsWhatWasNotDone) {
  window = openSignedIn("Stopping");
  ASSERT_TRUE(window);
  window->frame()->resize(1000, 620);
  window->frame()->activateWindow();
  const auto w = [](const fs::path& at, const std::string& name) { return Bytes((at / name).string()); };
  // The lots the trash holds before a case, each a folder of the test's
  // own put there by a gesture of its own.
  auto trashFolders = [&](const fs::path& at, const std::vector<std::string>& folders, bool oneGesture) {
    std::vector<Bytes> paths;
    for (const std::string& folder : folders) {
      ownedFolder(at / folder);
      ownedFiles(at / folder, 3);
      paths.push_back(w(at, folder));
    }
    auto trashed = [&](std::vector<Bytes> gesture) {
      std::optional<bool> went;
      window->liveSession()->operations()->deleteItems(std::move(gesture), nullptr, [&](Expected<OperationOutcome> done) {
        went = done && done->failed.empty() && done->trashed;
      });
      ASSERT_TRUE(testing::runUntil([&] { return went.has_value(); }, STOPPING_WAIT_MS));
      ASSERT_TRUE(*went);
    };
    if (oneGesture) return trashed(paths);
    for (const Bytes& path : paths) trashed({path});
  };
  // A stop is said with the text of the core's cancellation.
  const std::string stopped = ServerProblem{ServerProblem::cancelledCode(), {}, false, std::nullopt, false}.text();
  const auto stoppedAfter = [&](const std::string& done) { return stopped + texts::serverVoiceSeparator() + done; };
  std::size_t lotsBefore = 0;
  const std::vector<std::pair<std::string, std::uint32_t>> threeModes = {
      {"a.txt", 0644}, {"b.txt", 0664}, {"c.txt", 0666}};

  const StopCase cases[] = {
      {"emptying the server trash", "rm", false,
       [&](const fs::path& at) {
         trashFolders(at, {"old1", "old2", "old3"}, false);
         lotsBefore = lotsOnServer();
         ASSERT_TRUE(testing::runUntil([&] {
           const std::optional<TrashSummary> known = window->liveSession()->operations()->trashSummary();
           return known && known->lots.size() >= 3;
         }, STOPPING_WAIT_MS));
       },
       0,
       [&](const fs::path&) {
         window->perform(Command::emptyTrash);
         AlertDialog* question = alertTitled(texts::trashEmptyTitle());
         ASSERT_TRUE(question && press(question, texts::trashEmptyButton()));
       },
       {}, StopCase::Stop::line, [] { return texts::serverOperationEmptyingTrash(); },
       [&](const fs::path&) {
         EXPECT_EQ(stoppedLine(), Operation::Failed{stopped});
         EXPECT_GE(lotsBefore, 3u);
         EXPECT_GE(lotsOnServer() + 1, lotsBefore) << "no lot went after the one under way";
       }},
      {"deleting folders for good", "rm", false,
       [&](const fs::path& at) {
         for (const char* folder : {"a", "b", "c"}) {
           ownedFolder(at / folder);
           ownedFiles(at / folder, 2);
         }
       },
       3,
       [&](const fs::path&) {
         select({"a", "b", "c"});
         window->perform(Command::deleteNow);
         AlertDialog* question = alertTitled(texts::deleteManyTitle(3));
         ASSERT_TRUE(question && press(question, texts::deleteDelete()));
       },
       {}, StopCase::Stop::line, [] { return texts::serverOperationDeleting(texts::inspectorMany(3)); },
       [&](const fs::path& at) {
         EXPECT_EQ(stoppedLine(), Operation::Failed{stopped});
         EXPECT_GE(entries(at), 2u) << "no folder went after the one under way";
       }},
      {"moving items to the server trash", nullptr, true,
       [&](const fs::path& at) {
         ownedFiles(at, 150);
         ownedFolder(at / "sub");
         proxy_->delay(std::chrono::milliseconds(150));
       },
       151,
       [&](const fs::path&) {
         selectAll();
         ASSERT_EQ(window->selectedRows().size(), 151u);
         std::vector<Bytes> paths;
         for (const InspectedRow& row : window->selectedRows()) paths.push_back(row.path);
         const bool asks = window->liveSession()->operations()->planDelete(paths).asks;
         window->perform(Command::deleteItems);
         if (asks) {
           AlertDialog* question = alertTitled(texts::trashManyTitle(151));
           ASSERT_TRUE(question && press(question, texts::trashButton()));
         }
       },
       [&](const fs::path& at) { return entries(at) < 151; }, StopCase::Stop::line,
       [] { return texts::serverOperationTrashing(texts::inspectorMany(151)); },
       [&](const fs::path& at) {
         const std::optional<Operation::Failed> line = stoppedLine();
         proxy_->delay(std::chrono::milliseconds(0));
         const std::size_t left = entries(at);
         EXPECT_GT(left, 0u) << "not everything went";
         EXPECT_EQ(line, Operation::Failed{stoppedAfter(
                             texts::serverOperationTrashed(std::int64_t(151 - left)))});
       },
       "stopped-operation-line"},
      {"emptying a folder", nullptr, true,
       [&](const fs::path& at) {
         ownedFolder(at / "box");
         ownedFiles(at / "box", 150);
         proxy_->delay(std::chrono::milliseconds(150));
       },
       1,
       [&](const fs::path&) {
         select({"box"});
         window->perform(Command::emptyFolder);
         AlertDialog* question = alertTitled(texts::deleteContentTitle("box"));
         ASSERT_TRUE(question && press(question, texts::deleteContentEmpty()));
       },
       [&](const fs::path& at) { return entries(at / "box") < 150; }, StopCase::Stop::line,
       [] { return texts::serverOperationEmptying("box"); },
       [&](const fs::path& at) {
         const std::optional<Operation::Failed> line = stoppedLine();
         proxy_->delay(std::chrono::milliseconds(0));
         const std::size_t left = entries(at / "box");
         EXPECT_GT(left, 0u) << "the folder was not emptied";
         EXPECT_EQ(line, Operation::Failed{stoppedAfter(
                             texts::serverOperationTrashed(std::int64_t(150 - left)))});
       }},
      {"deleting trash items for good", "rm", false,
       [&](const fs::path& at) {
         trashFolders(at, {"x", "y", "z"}, true);
         window->showTrash();
         ASSERT_TRUE(testing::runUntil([&] { return !window->trashModel().rows().empty(); }, STOPPING_WAIT_MS));
         // This case's lot.
         for (const TrashViewModel::Row& lot : window->trashModel().rows()) {
           if (!lot.refs.empty() && lot.refs.front().path.starts_with(at.string() + "/")) {
             window->trashModel().selection.set({lot.id});
           }
         }
         lotsBefore = trashedItems();
       },
       0,
       [&](const fs::path&) {
         ASSERT_EQ(window->trashModel().selectedRefs().size(), 3u);
         window->perform(Command::deleteNow);
         AlertDialog* question = alertTitled(texts::deleteManyTitle(3));
         ASSERT_TRUE(question && press(question, texts::deleteDelete()));
         // The window's activities show over its folders, not over the trash.
         window->showFolder(Bytes(account_->home.string()));
       },
       {}, StopCase::Stop::activity, [] { return texts::serverOperationDeleting(texts::inspectorMany(3)); },
       [&](const fs::path&) {
         // With no line, its alert says it stopped.
         // Titled after the first item's name, not their number.
         AlertDialog* told = alertSaying(stopped);
         ASSERT_TRUE(told);
         const QString title = told->findChild<QLabel*>("alertMessage")->text();
         EXPECT_TRUE(title.endsWith(" could not be deleted") && !title.contains("3 items")) << title.toStdString();
         EXPECT_EQ(informativeOf(told), stopped);
         EXPECT_TRUE(press(told, texts::commonClose()));
         EXPECT_GE(trashedItems() + 3, lotsBefore) << "no folder went after the one under way";
       }},
      {"packing an archive", "zip", true,
       [&](const fs::path& at) { ownedFile(at / "notes.txt", "notes\n"); },
       1,
       [&](const fs::path&) {
         select({"notes.txt"});
         window->perform(Command::compressItems);
       },
       {}, StopCase::Stop::line, [] { return texts::archiveCompressing("notes.txt"); },
       [&](const fs::path& at) {
         EXPECT_EQ(stoppedLine(), Operation::Failed{stopped});
         EXPECT_EQ(names(at), std::vector<std::string>{"notes.txt"}) << "no archive, no partial file";
       }},
      {"opening an archive", "tar", true,
       [&](const fs::path& at) {
         ownedFolder(at / "site");
         ownedFile(at / "site" / "index.html", "<p>\n");
         const std::string made = "tar -czf '" + (at / "site.tar.gz").string() + "' -C '" + at.string() + "' site";
         ASSERT_EQ(std::system(made.c_str()), 0);
         fs::remove_all(at / "site");
         ownedFile(at / "site.tar.gz", fileText(at / "site.tar.gz"));
       },
       1,
       [&](const fs::path&) {
         select({"site.tar.gz"});
         window->perform(Command::decompressItem);
       },
       {}, StopCase::Stop::line, [] { return texts::archiveDecompressing("site.tar.gz"); },
       [&](const fs::path& at) {
         EXPECT_EQ(stoppedLine(), Operation::Failed{stopped});
         EXPECT_EQ(names(at), std::vector<std::string>{"site.tar.gz"}) << "nothing came out";
       }},
      {"computing a folder's size", "du", true,
       [&](const fs::path& at) {
         ownedFolder(at / "big");
         ownedFiles(at / "big", 3);
       },
       1,
       [&](const fs::path&) {
         select({"big"});
         if (!window->inspector()->isVisible()) window->perform(Command::toggleInspector);
         window->perform(Command::computeSize);
         ASSERT_TRUE(std::holds_alternative<InspectorModel::SizeState::Computing>(
             window->inspectorModel().size.get().value));
       },
       {}, StopCase::Stop::inspector, {},
       [&](const fs::path&) {
         EXPECT_TRUE(testing::runUntil([&] {
           return std::holds_alternative<InspectorModel::SizeState::Idle>(window->inspectorModel().size.get().value);
         })) << "the size goes back to its button";
         EXPECT_TRUE(window->inspector()->findChild<QPushButton*>("computeSize"));
       }},
      {"changing the rights of what a folder holds", "find", true,
       [&](const fs::path& at) {
         ownedFolder(at / "pages");
         ownedFiles(at / "pages", 3);
         for (const auto& entry : fs::directory_iterator(at / "pages")) fs::permissions(entry.path(), fs::perms(0644));
       },
       1,
       [&](const fs::path&) {
         select({"pages"});
         window->perform(Command::applyRightsInside);
         RightsDialog* sheet = shownWindow<RightsDialog>();
         ASSERT_TRUE(sheet);
         auto* files = sheet->findChild<QLineEdit*>("filesMode");
         ASSERT_TRUE(files);
         files->setFocus();
         files->selectAll();
         QTest::keyClicks(files, "600");
         auto* folders = sheet->findChild<QCheckBox*>("folders");
         ASSERT_TRUE(folders);
         if (folders->isChecked()) QTest::mouseClick(folders, Qt::LeftButton);
         QPointer<RightsDialog> open(sheet);
         QTest::mouseClick(sheet->findChild<QPushButton*>("confirm"), Qt::LeftButton);
         ASSERT_TRUE(testing::runUntil([&] { return !open; }));
       },
       {}, StopCase::Stop::line, [] { return texts::serverOperationRights("pages"); },
       [&](const fs::path& at) {
         EXPECT_EQ(stoppedLine(), Operation::Failed{stopped});
         for (const auto& entry : fs::directory_iterator(at / "pages")) {
           EXPECT_EQ(modeOf(entry.path()), 0644u) << entry.path();
         }
       }},
      {"changing the rights of three items, one mode after the other", nullptr, true,
       [&](const fs::path& at) {
         for (const auto& [name, mode] : threeModes) {
           ownedFile(at / name);
           fs::permissions(at / name, fs::perms(mode));
         }
       },
       3,
       [&](const fs::path&) {
         select({"a.txt", "b.txt", "c.txt"});
         window->perform(Command::editRights);
         RightsDialog* sheet = shownWindow<RightsDialog>();
         ASSERT_TRUE(sheet);
         // The others may no longer read: 640, 660 and 662, three modes,
         // each one call after the other.
         auto* othersRead = sheet->findChild<QCheckBox*>("rightsBox6");
         ASSERT_TRUE(othersRead);
         ASSERT_EQ(othersRead->checkState(), Qt::Checked);
         QTest::mouseClick(othersRead, Qt::LeftButton);
         proxy_->delay(std::chrono::milliseconds(150));
         QPointer<RightsDialog> open(sheet);
         QTest::mouseClick(sheet->findChild<QPushButton*>("confirm"), Qt::LeftButton);
         ASSERT_TRUE(testing::runUntil([&] { return !open; }));
       },
       // Stopped once the first mode is on the server, before its answer.
       [&](const fs::path& at) { return modeOf(at / "a.txt") == 0640; }, StopCase::Stop::activity,
       [] { return texts::serverOperationRightsChanging(texts::inspectorMany(3)); },
       [&](const fs::path& at) {
         AlertDialog* told = alertTitled("The change of the rights of 3 items was stopped");
         proxy_->delay(std::chrono::milliseconds(0));
         ASSERT_TRUE(told);
         EXPECT_EQ(informativeOf(told), texts::rightsStoppedChanged("640", "a.txt") + "\n" + texts::rightsStoppedUndo());
         screenshot(told, "rights-stopped-part-way");
         EXPECT_TRUE(press(told, texts::commonClose()));
         testing::runUntil([] { return false; }, 1000);
         EXPECT_EQ(modeOf(at / "a.txt"), 0640u);
         EXPECT_EQ(modeOf(at / "b.txt"), 0664u) << "no mode was sent after the stop";
         EXPECT_EQ(modeOf(at / "c.txt"), 0666u);
         // Undo puts back what changed, and only that.
         const std::optional<CommandState> undo = window->validate(Command::undo);
         ASSERT_TRUE(undo && undo->enabled);
         EXPECT_EQ(undo->title, texts::menu::menuEditUndoNamed(texts::serverUndoRights()));
         window->perform(Command::undo);
         ASSERT_TRUE(testing::runUntil([&] { return modeOf(at / "a.txt") == 0644; }, STOPPING_WAIT_MS));
         testing::runUntil([] { return false; }, 1000);
         for (const auto& [name, mode] : threeModes) EXPECT_EQ(modeOf(at / name), mode) << name;
       }},
  };

  int made = 0;
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = account_->home / ("case-" + std::to_string(++made));
    ownedFolder(at);
    c.make(at);
    if (HasFatalFailure()) return;
    if (!window->trashShown()) showFolder(at, c.rows);
    if (HasFatalFailure()) return;
    if (c.gate) closeGate(c.gate);
    c.start(at);
    if (HasFatalFailure()) return;
    if (c.gate) {
      ASSERT_TRUE(testing::runUntil([&] { return logged(c.gate, "start"); }, STOPPING_WAIT_MS)) << "the program never ran";
    } else {
      ASSERT_TRUE(testing::runUntil([&] { return c.underWay(at); }, STOPPING_WAIT_MS)) << "the work never began";
    }
    switch (c.stop) {
      case StopCase::Stop::line: stopNewestLine(c.title()); break;
      case StopCase::Stop::activity: stopActivity(c.title()); break;
      case StopCase::Stop::inspector: {
        QPushButton* stop = nullptr;
        ASSERT_TRUE(testing::runUntil([&] {
          for (QPushButton* button : window->inspector()->findChildren<QPushButton*>("stopSize")) {
            if (button->isVisible()) stop = button;
          }
          return stop != nullptr;
        }));
        QTest::mouseClick(stop, Qt::LeftButton);
        break;
      }
    }
    if (HasFatalFailure()) return;
    // What the gate held goes on now if the stop left it running.
    if (c.gate) {
      openGate(c.gate);
      if (c.endsHeld) {
        EXPECT_FALSE(logged(c.gate, "end")) << "the program went on after the stop";
      }
    }
    c.ended(at);
    if (HasFatalFailure()) return;
    if (window->transfers().popup()) {
      if (c.shot) screenshotOfScreen(window->frame(), c.shot);
      window->transfers().toggle();
    }
  }
}

}  // namespace
}  // namespace tessaly::app
