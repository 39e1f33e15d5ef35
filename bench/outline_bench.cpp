// How fast a server window's folder outline shows a folder of 100,000
// files through the real core, next to OpenSSH's sftp listing the same
// folder over its own connection, both against the same real sshd on
// 127.0.0.1; how long the window's thread is held by a Select All of that
// folder and by the click that then chooses one row; and what the outline
// itself costs in memory.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   ninja -C build/rel bench_outline && build/rel/bench/bench_outline [--rounds=N] [--lines=TEXT]
// On the offscreen platform unless QT_QPA_PLATFORM names another. As a
// screen reader's user runs it, on a display with the accessibility bus:
//   QT_QPA_PLATFORM=xcb xvfb-run -a Tessaly/tests/accessibility_bus_session.sh build/rel/bench/bench_outline
// (the script sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; the bench says
// whether the bridge is active).
//
// Lines, each once a round, each round starting one line further on:
// - "outline/first rows": the window's opening of the connection (the live
//   connector, its password kept in the keyring), the folder's listing
//   rooted in a real outline (the window's model and view, shown), its
//   doorbells pulled and applied as the window applies them, until the
//   model holds 64 rows and the view has drawn them. Then, once the listing
//   is ready, a scroll from the top to the end, one viewport at a time,
//   each step drawn at once: the longest and the median step are kept.
//   Checked: the outline holds every file, its names those of the folder
//   on disk (a digest of the sorted names), the last row drawn.
// - "outline/sftp ls": `sftp -b` with the batch "ls -1f many", signed in
//   with a key, pinned to the key exchange, cipher and MAC our session
//   agreed on; from its start to its end, its connection included.
//   Checked: the names it printed are the folder's (the same digest).
// - "window/select all" and "window/click deselects": a server window (the
//   program's own, over the same core) showing the folder, every file
//   listed; Edit › Select All, then a click on one row. Each is timed on
//   the window's thread from the command (the click's press) until the
//   events it queued have run, the rows drawn again. Checked: the count
//   under the rows says every file is chosen (then one), and the rows the
//   commands act on are every file once (then the clicked one).
// Memory, once, after the rounds: the resident size with the listing ready
// in the core and no outline over it, then with the outline showing its
// first screen, then after the scroll to the end (freed memory given back
// each time); the outline's bytes per row are the differences.
#include <malloc.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>

#include "api/core.h"
#include "bench_support.h"
#include "window_bed.h"
#include "models/bridge/live_connector.h"
#include "models/bridge/texts.h"
#include "models/folders/folder_outline_model.h"
#include "models/server/server_windows.h"
#include "support/memory_platform.h"
#include "support/wait.h"
#include "windows/folders/folder_outline_view.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int ROUNDS = 5;
constexpr int FILE_COUNT = 100'000;
constexpr const char* FOLDER = "many";
constexpr int FIRST_ROWS = 64;
constexpr auto RUN_LIMIT = 120s;
constexpr auto OPEN_LIMIT = 20s;
constexpr const char* PASSWORD = "bench-Pass-1";

long residentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long trimmedKib() {
  ::malloc_trim(0);
  return residentKib();
}

// Runs the main thread's events until `done` or the limit; throws then.
void runUntil(const std::function<bool()>& done, const char* what, std::chrono::seconds limit = RUN_LIMIT) {
  run_until(done, what, limit);
}

// A digest of names, sorted, one a line.
QByteArray namesDigest(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const auto& name : names) {
    hash.addData(QByteArrayView(name.data(), qsizetype(name.size())));
    hash.addData(QByteArrayView("\n", 1));
  }
  return hash.result().toHex();
}

// The window as far as the outline's lines play it: it declines every
// question and notes the doorbells of its folders.
class Window : public app::ServerAsking, public app::ServerSessionObserver {
 public:
  void ask(app::ServerQuestion, std::function<void(app::ServerAnswer)> reply) override {
    reply({app::ServerAnswer::Cancel{}});
  }
  void sessionStateChanged(app::ServerSessionState) override {}
  void folderViewChanged(std::uint64_t) override { ++doorbells; }
  int doorbells = 0;
};

// One outline over one listing, as a window shows it.
struct Shown {
  explicit Shown(std::shared_ptr<app::FolderListing> listing, const Bytes& folder) {
    node = app::FolderNode::make(std::move(listing), {},
                                 [folder](BytesView name, std::optional<BytesView>) { return folder + "/" + Bytes(name); });
    model.setTop(node);
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.resize(900, 600);
    view.show();
  }
  // Takes what changed and applies it; true when the listing is ready.
  bool pull() {
    const app::FolderChangeSet changes = node->listing()->takeChanges();
    model.apply(*node, changes);
    if (const auto* failed = std::get_if<app::FolderLoadState::Failed>(&changes.state.value)) {
      throw std::runtime_error("the listing failed: " + failed->problem.code);
    }
    return std::holds_alternative<app::FolderLoadState::Ready>(changes.state.value);
  }
  void draw() { view.viewport()->repaint(); }

  app::FolderOutlineModel model;
  std::shared_ptr<app::FolderNode> node;
  app::FolderOutlineView view;
};

struct OurRun {
  double first_rows_ms = 0;
  double page_step_ms = 0;  // the longest
  double median_step_ms = 0;
  QByteArray names;  // their digest
};

// What a window's line measured: the window thread's time from the action
// until its queue ran dry, and its time on the CPU meanwhile.
struct Held {
  double ms = 0;
  double cpu_ms = 0;
};

class Bed : public WindowBed {
 public:
  Bed() : WindowBed(PASSWORD) {
    make_sized_files(*account_, account_->home / FOLDER, FILE_COUNT);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(account_->home / FOLDER)) names.push_back(entry.path().filename());
    folderNames_ = namesDigest(std::move(names));
    testing::TempDir::write(batch(), std::string("ls -1f ") + FOLDER + "\n");
  }

  const QByteArray& folderNames() const { return folderNames_; }

  OurRun ours(ssh::ServerInfo* agreed = nullptr) {
    OurRun run;
    const auto start = Clock::now();
    auto live = connect();
    const Bytes folder = live->session()->home() + "/" + FOLDER;
    {
      Shown shown(live->browser()->folder(folder), folder);
      bool ready = false;
      runUntil([&] {
        if (window_->doorbells > 0) {
          window_->doorbells = 0;
          ready = shown.pull();
        }
        return shown.model.rowCount() >= FIRST_ROWS;
      }, "the first rows");
      shown.draw();
      run.first_rows_ms = Millis(Clock::now() - start).count();
      if (!shown.node->filled(0)) throw std::runtime_error("the first rows were not drawn");
      runUntil([&] {
        if (window_->doorbells > 0) {
          window_->doorbells = 0;
          ready = shown.pull();
        }
        return ready;
      }, "the whole listing");
      if (shown.model.rowCount() != FILE_COUNT) throw std::runtime_error("the outline holds " + std::to_string(shown.model.rowCount()) + " rows");
      scroll(shown, run);
      std::vector<std::string> names;
      names.reserve(FILE_COUNT);
      for (const app::FolderRow& row : shown.node->listing()->rows(0, FILE_COUNT)) names.push_back(row.name);
      run.names = namesDigest(std::move(names));
    }
    if (agreed) *agreed = live->session()->server();
    close(std::move(live));
    return run;
  }

  double openssh() const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    ChildOptions options;
    options.err_file = dir_ / "sftp.err";
    options.out_file = sftpOut();
    return run_child(client.sftp(batch()), options).ms;
  }
  // The names of sftp's last run: the lines after its echo of the command.
  QByteArray sftpNames() const {
    std::ifstream in(sftpOut());
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("sftp>", 0) == 0 || line.empty()) continue;
      const auto slash = line.rfind('/');
      names.push_back(slash == std::string::npos ? line : line.substr(slash + 1));
    }
    std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
    return namesDigest(std::move(names));
  }

  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = pinned_settings(agreed);
    return "sftp pinned to " + agreed.kex + ", " + agreed.cipher + ", " + agreed.mac + "\n";
  }

  // --- A server window of the program's own, kept open across the rounds.
  // Open, connected and showing the folder, every file listed, nothing
  // chosen.
  app::ServerWindow& shownWindow() {
    if (!serverWindow_) {
      app::ServerWindow& window = openWindow();
      const Bytes folder = window.session()->real_path(window.session()->home() + "/" + FOLDER);
      window.showFolder(folder);
      runUntil([&] { return window.outlineTop() == folder && topRows(window) == FILE_COUNT && !window.folderStatus.get().spinning &&
                            window.folderStatus.get().count == app::texts::browseCount(FILE_COUNT); },
               "the window's listing");
      drain_events();
    }
    return *serverWindow_;
  }
  // The window's thread from `action` until what it queued has run.
  static Held hold(const std::function<void()>& action) {
    const double cpu = thread_cpu_ms();
    const auto start = Clock::now();
    action();
    drain_events();
    return {Millis(Clock::now() - start).count(), thread_cpu_ms() - cpu};
  }
  // Throws unless the count under the rows says `chosen` of every file, and
  // the commands act on `targets`, each once.
  static void checkChosen(app::ServerWindow& window, std::size_t chosen, const std::set<Bytes>& targets) {
    const std::string count = window.folderStatus.get().count;
    const std::string expected = app::texts::browseCountChosen(FILE_COUNT, app::countText(std::int64_t(chosen)));
    if (count != expected) throw std::runtime_error("the count says \"" + count + "\", not \"" + expected + "\"");
    const auto paths = window.selectedRows();
    std::set<Bytes> acted;
    for (const auto& row : paths) acted.insert(row.path);
    if (paths.size() != targets.size() || acted != targets) {
      throw std::runtime_error("the commands act on " + std::to_string(paths.size()) + " rows (" +
                               std::to_string(acted.size()) + " paths), not the " + std::to_string(targets.size()) + " chosen");
    }
  }
  std::set<Bytes> everyFile(app::ServerWindow& window) const {
    std::set<Bytes> paths;
    const Bytes folder = *window.outlineTop();
    for (const auto& entry : fs::directory_iterator(account_->home / FOLDER)) {
      paths.insert(folder + "/" + Bytes(entry.path().filename().string()));
    }
    return paths;
  }

  // The outline's own resident bytes per row, at its first screen and after
  // the scroll to the end.
  std::pair<double, double> memory() {
    auto live = connect();
    const Bytes folder = live->session()->home() + "/" + FOLDER;
    std::shared_ptr<app::FolderListing> listing = live->browser()->folder(folder);
    runUntil([&] {
      return std::holds_alternative<app::FolderLoadState::Ready>(listing->takeChanges().state.value);
    }, "the listing");
    const long before = trimmedKib();
    std::pair<double, double> perRow;
    {
      Shown shown(listing, folder);
      QCoreApplication::processEvents();
      shown.draw();
      perRow.first = (trimmedKib() - before) * 1024.0 / FILE_COUNT;
      OurRun ignored;
      scroll(shown, ignored);
      perRow.second = (trimmedKib() - before) * 1024.0 / FILE_COUNT;
    }
    listing.reset();
    close(std::move(live));
    return perRow;
  }

 private:
  fs::path batch() const { return dir_ / "batch"; }
  fs::path sftpOut() const { return dir_ / "sftp.out"; }

  // From the top to the end, one viewport at a time, each drawn at once.
  static void scroll(Shown& shown, OurRun& run) {
    QScrollBar* bar = shown.view.verticalScrollBar();
    shown.view.scrollToTop();
    shown.draw();
    std::vector<double> steps;
    while (bar->value() < bar->maximum()) {
      const auto step = Clock::now();
      bar->setValue(bar->value() + bar->pageStep());
      shown.draw();
      steps.push_back(Millis(Clock::now() - step).count());
    }
    std::sort(steps.begin(), steps.end());
    run.page_step_ms = steps.empty() ? 0 : steps.back();
    run.median_step_ms = steps.empty() ? 0 : steps[steps.size() / 2];
    if (!shown.node->filled(FILE_COUNT - 1)) throw std::runtime_error("the last row was never drawn");
  }

  std::shared_ptr<app::ServerSession> connect() {
    window_ = std::make_shared<Window>();
    app::LiveConnector connector(core_);
    std::optional<app::Expected<std::shared_ptr<app::ServerSession>>> opened;
    connector.connect(connectionId_, window_, window_, [&](auto result) { opened = std::move(result); });
    runUntil([&] { return opened.has_value(); }, "the connection", std::chrono::duration_cast<std::chrono::seconds>(OPEN_LIMIT));
    if (!*opened) throw std::runtime_error("the window's session did not open");
    return std::move(**opened);
  }

  // Ends the session and waits until it has, so that the next run starts
  // with an empty cache.
  static void close(std::shared_ptr<app::ServerSession> live) {
    std::shared_ptr<Session> session = live->session();
    bool closed = false;
    live->close([&] { closed = true; });
    live.reset();
    runUntil([&] { return closed && session->state().is<SessionState::Closed>(); }, "the session's end", 20s);
  }

  std::shared_ptr<Window> window_;
  std::vector<std::string> pinned_;
  QByteArray folderNames_;
};

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_outline");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_outline needs test accounts: " << *why << "\n";
    return 1;
  }
  WindowProgram program(argc, argv);
  Bed bed;
  std::vector<double> pageSteps, medianSteps, selectCpu, deselectCpu;
  TimedRounds rounds;
  OurRun last;
  rounds.add({"outline/first rows", [&] {
                last = bed.ours();
                pageSteps.push_back(last.page_step_ms);
                medianSteps.push_back(last.median_step_ms);
                return last.first_rows_ms;
              },
              // Its session of its own, its cache empty: not the window's.
              [&] { bed.closeWindow(); }, [&] {
                if (last.names != bed.folderNames()) throw std::runtime_error("the outline's names are not the folder's");
              }});
  rounds.add({"outline/sftp ls", [&] { return bed.openssh(); }, {}, [&] {
                if (bed.sftpNames() != bed.folderNames()) throw std::runtime_error("sftp's names are not the folder's");
              }});
  std::set<Bytes> everyFile;
  rounds.add({"window/select all", [&] {
                app::ServerWindow& window = bed.shownWindow();
                const Held held = Bed::hold([&] { window.perform(app::Command::selectAll); });
                selectCpu.push_back(held.cpu_ms);
                return held.ms;
              },
              [&] {
                app::ServerWindow& window = bed.shownWindow();
                window.rows()->clearSelection();
                drain_events();
                if (everyFile.empty()) everyFile = bed.everyFile(window);
              },
              [&] { Bed::checkChosen(bed.shownWindow(), FILE_COUNT, everyFile); }});
  Bytes clicked;
  rounds.add({"window/click deselects", [&] {
                app::ServerWindow& window = bed.shownWindow();
                app::FolderOutlineView* rows = window.rows();
                const QModelIndex row = rows->model()->index(2, 0, rows->model()->index(0, 0));
                clicked = rows->outlineModel()->itemAt(row)->path;
                const QPoint at = rows->visualRect(row).center();
                const Held held = Bed::hold([&] { QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at); });
                deselectCpu.push_back(held.cpu_ms);
                return held.ms;
              },
              [&] {
                app::ServerWindow& window = bed.shownWindow();
                if (everyFile.empty()) everyFile = bed.everyFile(window);
                window.rows()->scrollToTop();
                window.perform(app::Command::selectAll);
                drain_events();
                Bed::checkChosen(window, FILE_COUNT, everyFile);
              },
              [&] { Bed::checkChosen(bed.shownWindow(), 1, {clicked}); }});
  rounds.keep_only(wanted->only);

  // A first run of each side, untimed: it proves the bed and warms both.
  bool outlineLines = false;
  for (const auto& line : rounds.lines()) outlineLines |= line.name.rfind("outline/", 0) == 0;
  if (outlineLines) {
    ssh::ServerInfo agreed;
    bed.ours(&agreed);
    std::cout << bed.pin(agreed) << std::flush;
    bed.openssh();
  }
  rounds.run(wanted->rounds);
  // The bridge to the accessibility bus wakes once a window shows.
  const bool accessible = QAccessible::isActive();
  std::printf("accessibility %s\n", accessible ? "on (the bridge is active)" : "off");
  bed.closeWindow();

  rounds.print(26, 1);
  const double first = rounds.median("outline/first rows");
  const double sftp = rounds.median("outline/sftp ls");
  std::printf("\n%-40s %26s\n", "figures", "median (smallest-largest)");
  if (!pageSteps.empty()) {
    std::printf("%-40s %26s\n", "longest page step (ms)", shown(spread_of(pageSteps), 2).c_str());
    std::printf("%-40s %26s\n", "median page step (ms)", shown(spread_of(medianSteps), 2).c_str());
  }
  if (!selectCpu.empty()) std::printf("%-40s %26s\n", "select all, on the CPU (ms)", shown(spread_of(selectCpu), 1).c_str());
  if (!deselectCpu.empty()) std::printf("%-40s %26s\n", "click deselects, on the CPU (ms)", shown(spread_of(deselectCpu), 1).c_str());

  std::printf("\ngoals\n");
  Goals goals;
  goals.at_most("opening to the first 64 rows / sftp ls -1f", first / sftp, 0.80);
  goals.at_most("longest page step, ms", spread_of(pageSteps).median, 16);
  const std::string reader = accessible ? ", accessibility on" : ", accessibility off";
  goals.at_most("select all of 100,000 rows, window thread ms" + reader, rounds.median("window/select all"), 100);
  goals.at_most("click that deselects them, window thread ms" + reader, rounds.median("window/click deselects"), 100);
  // Measured once the outline's lines ran, which open the folder the
  // memory is measured on.
  const auto [firstScreen, scrolled] = outlineLines ? bed.memory() : std::pair<double, double>{NAN, NAN};
  goals.at_most("outline, first screen, bytes per row", firstScreen, 200);
  goals.at_most("outline, scrolled to the end, bytes per row", scrolled, 200);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) { return tessaly::bench::guarded_main("bench_outline", tessaly::bench::run, argc, argv); }
