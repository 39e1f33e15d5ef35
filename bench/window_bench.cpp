// Whether a server window keeps answering under large work, as a user has
// it: the program's own window over the real core, against the real sshd on
// 127.0.0.1, with a 5 ms timer on the window's thread: the longest gap
// between two of its ticks is the longest time the event loop could not
// answer.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   ninja -C build/rel bench_window && taskset -c 0-7 build/rel/bench/bench_window [--rounds=N] [--lines=TEXT]
// On the offscreen platform unless QT_QPA_PLATFORM names another, where
// every window line runs with the accessibility bridge off. As a screen
// reader's user runs it, on a display with the accessibility bus:
//   QT_QPA_PLATFORM=xcb xvfb-run -a Tessaly/tests/accessibility_bus_session.sh build/rel/bench/bench_window
// (the script sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), where each window
// line runs three times a round: the bridge off, on with nobody listening
// (Qt's bridge then sends no event), and on with a listener registered for
// every event, as a screen reader registers (bench/accessibility_listener.py,
// started for those lines and stopped after; the count of events it heard
// is printed).
//
// Lines, each once a round, each round starting one line further on; a
// window line's name ends with its reader ("[off]", "[on]", "[listened]"):
// - "window/5,000 downloads": a window showing a folder of 5,000 small
//   files, every one chosen, the transfers panel open; from Download (the
//   command, as its menu item or its keys run it) until the panel's model
//   holds every line ended. Also kept: when the last file arrived whole in
//   the download folder (its rename into place, seen by inotify), and the
//   longest stall from the command to the last line.
//   Checked: every file arrived with the server's bytes, each once, and
//   the panel still shows.
// - "sftp -b/5,000 gets": `sftp -b` with one "get" line a file, signed in
//   with a key, pinned to what our session agreed on; from its start to its
//   end, its connection included. Checked: the same files arrived.
// - "window/50,000 downloads" and "sftp -b/50,000 gets": the same with a
//   folder of 50,000 files. Also kept: when the first file arrived after
//   the command, and the program's peak memory from the command to the
//   last line, beside what was resident at the command.
// - "window/300,000 listed": a window just signed in, showing the home,
//   whose row of a folder of 300,000 files is expanded; from the expansion
//   until the outline holds every file under it and its last row has been
//   drawn. Kept: the timer's longest lateness meanwhile. Checked: the last
//   row is the folder's last name.
// - "gestures/…": a window showing the folder of 300,000 files itself,
//   every row listed, sorted by name, no filter. Each line one gesture,
//   from its event until the rows show what it asked for and the events it
//   queued have run: "select all" (Edit › Select All, the first file
//   chosen before), "end after select all" (the End key with every row
//   chosen: the last row alone chosen), the same two on the home with the
//   folder open in place in it, "sort by size" and "sort back by name" (a
//   click on that column's header, until the rows stand in that order),
//   "filter typed" (three characters typed into the search field, one at a
//   time as a person types them, each seen in the field before the next,
//   until the rows are the matching ones) and "filter cleared" (the field
//   emptied, until every row is back). Kept: the longest stall meanwhile.
//   Checked: the rows chosen, the order and the filtered rows are those
//   asked for.
// Beside each longest stall: the window's thread's own time on the CPU
// within it, its time waiting, ready to run, for a CPU, and what is left
// (the thread waiting on something: a lock, another process), with its
// longest time on the CPU between two ticks anywhere; they tell its own
// work from a loaded machine's holding it off the CPU.
// Goals, each checked on the rounds' medians for each reader: no stall over
// 50 ms in any; the panel's last line within 1 s of the last file's arrival;
// each download, from the command to its last line, within 1.5 times
// sftp -b's; of the 50,000, the first file within 1 s of the command and
// the program's peak memory at most 250 MB; no gesture's stall over 50 ms.
#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "api/core.h"
#include "bench_support.h"
#include "window_bed.h"
#include "models/bridge/texts.h"
#include "support/wait.h"
#include "models/folders/folder_outline_model.h"
#include "windows/folders/folder_outline_view.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int ROUNDS = 3;
constexpr int CHOSEN_FILES = 5000;
constexpr int MANY_FILES = 50'000;
constexpr int LISTED_FILES = 300'000;
constexpr const char* CHOSEN = "chosen";
constexpr const char* MANY = "many";
constexpr const char* LISTED = "listed";
constexpr const char* PASSWORD = "bench-Pass-1";
constexpr auto RUN_LIMIT = 600s;
constexpr auto TICK = 5ms;

std::string chosenName(int number) {
  char name[24];
  std::snprintf(name, sizeof name, "file-%05d.dat", number);
  return name;
}
// The number a chosen file's name holds; none for any other name.
std::optional<int> chosenNumber(std::string_view name) {
  constexpr std::string_view before = "file-", after = ".dat";
  if (!name.starts_with(before) || !name.ends_with(after)) return std::nullopt;
  const std::string_view digits = name.substr(before.size(), name.size() - before.size() - after.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// What a line's name says of its reader.
std::string readerTag(Reader reader) {
  switch (reader) {
    case Reader::off: return " [off]";
    case Reader::on: return " [on]";
    case Reader::listening: return " [listened]";
  }
  return {};
}

// Runs the main thread's events until `done`; throws after the limit.
void runUntil(const std::function<bool()>& done, const char* what, std::chrono::seconds limit = RUN_LIMIT) {
  run_until(done, what, limit);
}

// A timer every 5 ms on the window's thread: the gap between two of its
// ticks is a time the event loop could not answer (the whole gap, not less
// the tick: a step that began right after a tick held the loop through
// it). Of the longest gap, the window's thread's own time on the CPU tells
// its work from the machine's other work that held it off the CPU, and its
// time waiting, runnable, for a CPU tells a loaded machine from a wait of
// the thread itself (a lock, a call to another process): what is left.
class StallMeter {
 public:
  struct Stall {
    double ms = 0;
    double cpu_ms = 0;     // the window's thread on the CPU meanwhile
    double queued_ms = 0;  // and waiting for a CPU, ready to run
    // The most the window's thread was on the CPU between two ticks, in
    // whichever gap: its own longest step, whatever the machine's load.
    double longest_cpu_ms = 0;
  };
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(TICK);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = {};
    last_ = Clock::now();
    lastCpu_ = thread_cpu_ms();
    lastQueued_ = thread_queued_ms();
    timer_.start();
  }
  // The longest gap since the start, up to now.
  Stall stop() {
    tick();
    timer_.stop();
    return longest_;
  }

 private:
  void tick() {
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    const double queued = thread_queued_ms();
    const double gap = Millis(now - last_).count();
    if (gap > longest_.ms) {
      longest_.ms = gap;
      longest_.cpu_ms = cpu - lastCpu_;
      longest_.queued_ms = queued - lastQueued_;
    }
    longest_.longest_cpu_ms = std::max(longest_.longest_cpu_ms, cpu - lastCpu_);
    last_ = now;
    lastCpu_ = cpu;
    lastQueued_ = queued;
  }

  QTimer timer_;
  Clock::time_point last_;
  double lastCpu_ = 0;
  double lastQueued_ = 0;
  Stall longest_;
};

// When each chosen file last arrived in a folder whole (renamed into place
// or closed after writing), seen from a thread of its own. It holds a time
// for each of the files, made before the download it watches: a record
// that grew with the arrivals would stand in the memory the download is
// measured by.
class Arrivals {
 public:
  explicit Arrivals(const fs::path& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      throw std::runtime_error("cannot watch " + folder.string());
    }
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { watch(); });
  }
  ~Arrivals() {
    const char byte = 0;
    (void)!::write(stop_[1], &byte, 1);
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  // Ready for the chosen files numbered below `count`.
  void clear(int count) {
    std::lock_guard lock(mutex_);
    last_.assign(std::size_t(count), std::nullopt);
    first_.reset();
  }
  // The first arrival since the last clearing; none before one came.
  std::optional<Clock::time_point> first() const {
    std::lock_guard lock(mutex_);
    return first_;
  }
  // The last arrival of the last of the files; none while one has not come.
  std::optional<Clock::time_point> lastOfAll() const {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> latest;
    for (const auto& arrived : last_) {
      if (!arrived) return std::nullopt;
      if (!latest || *arrived > *latest) latest = arrived;
    }
    return latest;
  }

 private:
  void watch() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) continue;
      if (waits[1].revents) return;
      const auto now = Clock::now();
      for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        for (char* at = buffer; at < buffer + got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          // A file under its own name, not the partial one it is written as.
          const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
          if (const auto number = chosenNumber(name); number && std::size_t(*number) < last_.size()) {
            last_[std::size_t(*number)] = now;
            if (!first_) first_ = now;
          }
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::optional<Clock::time_point>> last_;
  std::optional<Clock::time_point> first_;
  std::thread thread_;
};

struct Downloaded {
  double click_to_last_line_ms = 0;
  double last_line_after_arrival_ms = 0;
  double first_arrival_ms = 0;  // after the command
  double peak_memory_mb = 0;
  double resident_at_command_mb = 0;  // what the command found resident
  StallMeter::Stall longest_stall;
};

struct Listed {
  double ms = 0;
  StallMeter::Stall longest_stall;
};

// How long `work` took and the longest stall meanwhile, the meter stopped
// whatever it throws; `Run` holds the two.
template <typename Run>
Run metered(StallMeter& meter, const std::function<void()>& work) {
  meter.start();
  const auto start = Clock::now();
  try {
    work();
  } catch (...) {
    meter.stop();
    throw;
  }
  Run run;
  run.ms = Millis(Clock::now() - start).count();
  run.longest_stall = meter.stop();
  return run;
}

// A folder of small files on the server, all of them chosen and
// downloaded, and the batch of `sftp -b` that gets the same. What a
// download must bring is read from the server's folder when it is
// checked: kept, 55,000 files' facts would stand in the memory the
// download is measured by.
struct Chosen {
  std::string folder;
  int count = 0;
  fs::path source;  // the folder on the server's disk
};

class Bed : public WindowBed {
 public:
  Bed() : WindowBed(PASSWORD) {
    few_ = makeChosenFiles(CHOSEN, CHOSEN_FILES);
    many_ = makeChosenFiles(MANY, MANY_FILES);
    make_sized_files(*account_, account_->home / LISTED, LISTED_FILES);
  }
  ~Bed() { arrivals_.reset(); }

  const Chosen& few() const { return few_; }
  const Chosen& many() const { return many_; }

  // --- The chosen files downloaded by the window.
  // A window showing the folder of files, every one chosen, the download
  // folder empty and the panel open and empty.
  void readyDownload(const Chosen& chosen) {
    app::ServerWindow& window = openWindow();
    const Bytes folder = window.session()->real_path(window.session()->home() + "/" + chosen.folder);
    if (window.outlineTop() != folder) {
      window.showFolder(folder);
      runUntil([&] { return window.outlineTop() == folder && topRows(window) == chosen.count; }, "the folder of files");
    }
    window.liveSession()->transfers()->clearFinished();
    runUntil([&] { return window.transfersModel().snapshot.get().items.empty(); }, "the panel to empty");
    downloads_ = window.liveSession()->downloadFolder();
    empty(downloads_);
    if (!arrivals_ || arrivalsOf_ != downloads_) {
      arrivals_.reset();
      arrivals_ = std::make_unique<Arrivals>(downloads_);
      arrivalsOf_ = downloads_;
    }
    arrivals_->clear(chosen.count);
    window.perform(app::Command::selectAll);
    drain_events();
    // Counted where they lie: a list of them made here would stand in the
    // memory the download is measured by.
    if (window.selectedRowCount() != std::size_t(chosen.count)) throw std::runtime_error("not every file is chosen");
    if (!window.transfers().popup()) window.transfers().toggle();
    drain_events();
    if (!window.transfers().popup()) throw std::runtime_error("the transfers panel did not open");
  }

  Downloaded download(const Chosen& chosen, StallMeter& meter) {
    app::ServerWindow& window = *serverWindow_;
    app::TransfersPanelModel& panel = window.transfersModel();
    std::optional<Clock::time_point> lastLine;
    const auto allEnded = [&] {
      const auto& items = panel.snapshot.get().items;
      return items.size() == std::size_t(chosen.count) &&
             std::all_of(items.begin(), items.end(), [](const app::TransferLine& line) { return line.state.ended(); });
    };
    // The moment the panel's model is given the snapshot in which the last
    // line ended.
    const app::Observers::Token watch = panel.snapshot.observers().observe([&] {
      if (!lastLine && allEnded()) lastLine = Clock::now();
    });
    reset_peak_memory();
    const double resident = resident_memory_mb();
    meter.start();
    const auto click = Clock::now();
    window.perform(app::Command::downloadItems);
    try {
      runUntil([&] { return lastLine.has_value(); }, "the panel's last line to end");
    } catch (...) {
      panel.snapshot.observers().forget(watch);
      meter.stop();
      throw;
    }
    Downloaded run;
    run.longest_stall = meter.stop();
    run.peak_memory_mb = peak_memory_mb();
    run.resident_at_command_mb = resident;
    panel.snapshot.observers().forget(watch);
    run.click_to_last_line_ms = Millis(*lastLine - click).count();
    std::optional<Clock::time_point> arrived;
    runUntil([&] { return (arrived = arrivals_->lastOfAll()).has_value(); }, "the arrivals seen", 10s);
    run.last_line_after_arrival_ms = Millis(*lastLine - *arrived).count();
    run.first_arrival_ms = Millis(*arrivals_->first() - click).count();
    return run;
  }

  void checkDownload(const Chosen& chosen) {
    for (const app::TransferLine& line : serverWindow_->transfersModel().snapshot.get().items) {
      if (!std::holds_alternative<app::TransferLineState::Done>(line.state.value)) {
        throw std::runtime_error("the line of " + line.name.str() + " did not end done");
      }
    }
    expect_tree(downloads_, tree_files(chosen.source), "the window's download");
    if (!serverWindow_->transfers().popup()) throw std::runtime_error("the transfers panel closed");
  }

  // --- The same files by sftp -b.
  void readySftp(const Chosen& chosen) { empty(sftpFolder(chosen)); }
  double sftp(const Chosen& chosen) const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    ChildOptions options;
    options.err_file = dir_ / "sftp.err";
    options.limit = RUN_LIMIT;
    return run_child(client.sftp(batchFile(chosen)), options).ms;
  }
  void checkSftp(const Chosen& chosen) const { expect_tree(sftpFolder(chosen), tree_files(chosen.source), "sftp's download"); }
  std::string pin() {
    pinned_ = pinned_settings(openWindow().session()->server());
    return "sftp pinned to " + serverWindow_->session()->server().kex + ", " + serverWindow_->session()->server().cipher + ", " +
           serverWindow_->session()->server().mac + "\n";
  }

  fs::path listedFolder() const { return account_->home / LISTED; }

  // --- The folder of 300,000 files opened in the outline.
  // A window just signed in, its cache empty, showing the home.
  void readyListing() {
    closeWindow();
    app::ServerWindow& window = openWindow();
    runUntil([&] { return listedRow(window).isValid(); }, "the home's row of the large folder");
    drain_events();
  }

  Listed list(StallMeter& meter) {
    app::ServerWindow& window = *serverWindow_;
    app::FolderOutlineView* rows = window.rows();
    const QModelIndex folder = listedRow(window);
    const QAbstractItemModel* model = rows->model();
    return metered<Listed>(meter, [&] {
      rows->expand(folder);
      runUntil([&] {
        const QModelIndex now = listedRow(window);
        return now.isValid() && model->rowCount(now) == LISTED_FILES && !window.folderStatus.get().spinning;
      }, "every row of the large folder");
      // Its last row drawn.
      const QModelIndex under = listedRow(window);
      rows->scrollTo(model->index(LISTED_FILES - 1, 0, under));
      rows->viewport()->repaint();
      drain_events();
    });
  }

  void checkListing() {
    const QAbstractItemModel* model = serverWindow_->rows()->model();
    const QModelIndex under = listedRow(*serverWindow_);
    char last[32];
    std::snprintf(last, sizeof last, "item-%06d.dat", LISTED_FILES - 1);
    const QString shown = model->index(LISTED_FILES - 1, 0, under).data().toString();
    if (shown != last) throw std::runtime_error("the last row is " + shown.toStdString() + ", not " + last);
  }

 private:
  fs::path batchFile(const Chosen& chosen) const { return dir_ / ("gets-" + chosen.folder); }
  fs::path sftpFolder(const Chosen& chosen) const { return dir_ / ("sftp-" + chosen.folder); }

  Chosen makeChosenFiles(const std::string& name, int count) {
    Chosen chosen;
    chosen.folder = name;
    chosen.count = count;
    const fs::path folder = account_->home / name;
    fs::create_directory(folder);
    if (::chown(folder.c_str(), account_->uid, account_->gid) != 0) throw std::runtime_error("cannot give the folder away");
    std::uint64_t seed = 88172645463325252ull;
    std::string batch = "lcd " + sftpFolder(chosen).string() + "\n";
    for (int number = 0; number < count; ++number) {
      // Small files of sizes of their own, as a site's pages are.
      std::string bytes(1000 + (number * 37) % 4000, '\0');
      for (char& c : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = static_cast<char>(seed);
      }
      const fs::path file = folder / chosenName(number);
      testing::TempDir::write(file, bytes);
      if (::chown(file.c_str(), account_->uid, account_->gid) != 0) throw std::runtime_error("cannot give a file away");
      batch += "get " + name + "/" + chosenName(number) + "\n";
    }
    chosen.source = folder;
    testing::TempDir::write(batchFile(chosen), batch);
    fs::create_directories(sftpFolder(chosen));
    return chosen;
  }

  static void empty(const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  }

  // The shown folder's row of the large folder.
  static QModelIndex listedRow(const app::ServerWindow& window) {
    const QAbstractItemModel* model = window.rows()->model();
    if (model->rowCount() == 0) return {};
    const QModelIndex top = model->index(0, 0);
    for (int row = 0; row < model->rowCount(top); ++row) {
      const QModelIndex each = model->index(row, 0, top);
      if (each.data().toString() == LISTED) return each;
    }
    return {};
  }

  std::vector<std::string> pinned_;
  Chosen few_;
  Chosen many_;
  fs::path downloads_;
  fs::path arrivalsOf_;
  std::unique_ptr<Arrivals> arrivals_;
};

// The figures of one kind of run, by reader.
template <class Run>
using ByReader = std::map<Reader, std::vector<Run>>;

template <class Run, class Figure>
Spread spreadOf(const std::vector<Run>& runs, Figure figure) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(figure(run));
  return spread_of(std::move(values));
}

void printFigure(const std::string& label, const Spread& spread) {
  std::printf("%-64s %26s\n", label.c_str(), shown(spread, 1).c_str());
}

// The stall of a run and what the window's thread did within it.
template <class Run>
void printStall(const std::string& what, const std::vector<Run>& runs) {
  printFigure(what + ": longest stall (ms)", spreadOf(runs, [](const Run& r) { return r.longest_stall.ms; }));
  printFigure("  of it the window's thread on the CPU (ms)", spreadOf(runs, [](const Run& r) { return r.longest_stall.cpu_ms; }));
  printFigure("  of it waiting, ready, for a CPU (ms)",
              spreadOf(runs, [](const Run& r) { return r.longest_stall.queued_ms; }));
  printFigure("  of it waiting on something else (ms)", spreadOf(runs, [](const Run& r) {
                return std::max(0.0, r.longest_stall.ms - r.longest_stall.cpu_ms - r.longest_stall.queued_ms);
              }));
  printFigure("  its longest time on the CPU between ticks (ms)",
              spreadOf(runs, [](const Run& r) { return r.longest_stall.longest_cpu_ms; }));
}

// --- Gestures on the 300,000 rows of the folder shown.
struct Gesture {
  double ms = 0;
  StallMeter::Stall longest_stall;
};

// The name of the large folder's file numbered `n`, and its size.
std::string listedName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "item-%06d.dat", n);
  return name;
}
std::uint64_t listedSize(int n) { return std::uint64_t((n * 37L) % 1'000'003); }

// A window showing the folder of 300,000 files itself (its top row, then
// its files), and the gestures a user makes on its rows, each measured from
// its event until the rows show what it asked for and what it queued has
// run.
class Gestures {
 public:
  static constexpr const char* TYPED = "123";

  explicit Gestures(WindowBed& bed, fs::path folder) : bed_(bed), folder_(std::move(folder)) {
    std::vector<int> bySize(LISTED_FILES);
    for (int n = 0; n < LISTED_FILES; ++n) bySize[std::size_t(n)] = n;
    // The sizes are all different: no tie leaves the order to the names.
    std::sort(bySize.begin(), bySize.end(), [](int a, int b) { return listedSize(a) < listedSize(b); });
    secondBySize_ = listedName(bySize[1]);
    lastBySize_ = listedName(bySize.back());
    for (int n = 0; n < LISTED_FILES; ++n) {
      if (listedName(n).find(TYPED) != std::string::npos) matching_.push_back(listedName(n));
    }
  }

  // The window shows the folder, every row listed, sorted by name, no
  // filter, its first file alone chosen.
  app::ServerWindow& ready() {
    app::ServerWindow& window = bed_.openWindow();
    if (!window.searchField()->text().isEmpty()) clearFilter(window);
    const Bytes folder = window.session()->real_path(Bytes(folder_.string()));
    if (window.outlineTop() != folder) {
      window.showFolder(folder);
      run_until([&] { return window.outlineTop() == folder && rowsShown(window) == LISTED_FILES; }, "the large folder",
                RUN_LIMIT);
    }
    const browse::Order order = window.liveSession()->browser()->order();
    if (order.key != browse::OrderKey::Name || !order.ascending) {
      clickHeader(window, app::FolderColumn::name);
      if (window.liveSession()->browser()->order().key == browse::OrderKey::Name &&
          !window.liveSession()->browser()->order().ascending) {
        clickHeader(window, app::FolderColumn::name);
      }
      run_until([&] { return inNameOrder(window); }, "the rows by name", RUN_LIMIT);
    }
    // The first file chosen, as a click leaves it.
    const QAbstractItemModel* model = window.rows()->model();
    window.rows()->selectOnly(model->index(0, 0, model->index(0, 0)));
    window.rows()->setFocus();
    window.rows()->scrollToTop();
    drain_events();
    return window;
  }
  // The window shows the home, the large folder open in place in it, every
  // row listed; the home's first row alone chosen.
  app::ServerWindow& readyInPlace() {
    app::ServerWindow& window = bed_.openWindow();
    if (!window.searchField()->text().isEmpty()) clearFilter(window);
    const Bytes home = window.session()->home();
    if (window.outlineTop() != home) {
      window.showFolder(home);
      run_until([&] { return window.outlineTop() == home && inPlaceRow(window).isValid(); }, "the home", RUN_LIMIT);
    }
    if (!window.rows()->isExpanded(inPlaceRow(window))) window.rows()->expand(inPlaceRow(window));
    run_until([&] { return window.rows()->model()->rowCount(inPlaceRow(window)) == LISTED_FILES; }, "the large folder open in place",
              RUN_LIMIT);
    const QAbstractItemModel* model = window.rows()->model();
    window.rows()->selectOnly(model->index(0, 0, model->index(0, 0)));
    window.rows()->setFocus();
    window.rows()->scrollToTop();
    drain_events();
    return window;
  }
  // Every row chosen, as the gesture "select all" leaves them.
  void readyAllChosen() {
    app::ServerWindow& window = ready();
    window.perform(app::Command::selectAll);
    run_until([&] { return allChosen(window); }, "every row chosen", RUN_LIMIT);
    drain_events();
  }
  void readyAllChosenInPlace() {
    app::ServerWindow& window = readyInPlace();
    window.perform(app::Command::selectAll);
    run_until([&] { return allChosen(window); }, "every row chosen", RUN_LIMIT);
    drain_events();
  }
  void readySortedBySize() {
    app::ServerWindow& window = ready();
    clickHeader(window, app::FolderColumn::size);
    run_until([&] { return inSizeOrder(window); }, "the rows by size", RUN_LIMIT);
    drain_events();
  }
  void readyFiltered() {
    app::ServerWindow& window = ready();
    typeFilter(window);
    run_until([&] { return filtered(window); }, "the rows filtered", RUN_LIMIT);
    drain_events();
  }

  Gesture selectAll(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { window.perform(app::Command::selectAll); }, [&] { return allChosen(window); }, "every row chosen");
  }
  Gesture endAfterSelectAll(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { QTest::keyClick(window.rows(), Qt::Key_End); }, [&] { return lastAloneChosen(window); },
                    "the last row alone chosen");
  }
  Gesture sortBySize(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { clickHeader(window, app::FolderColumn::size); }, [&] { return inSizeOrder(window); },
                    "the rows by size");
  }
  Gesture sortBackByName(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { clickHeader(window, app::FolderColumn::name); }, [&] { return inNameOrder(window); },
                    "the rows by name");
  }
  Gesture filterTyped(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { typeFilter(window); }, [&] { return filtered(window); }, "the rows filtered");
  }
  Gesture filterCleared(StallMeter& meter) {
    app::ServerWindow& window = bed_.openWindow();
    return measured(meter, [&] { clearFilter(window); }, [&] { return rowsShown(window) == LISTED_FILES && inNameOrder(window); },
                    "every row back");
  }

  // What each gesture left: checked after it, untimed.
  void checkAllChosen() {
    app::ServerWindow& window = bed_.openWindow();
    if (!allChosen(window)) throw std::runtime_error("not every row is chosen");
    if (window.selectedRows().size() != std::size_t(LISTED_FILES)) throw std::runtime_error("the commands do not see every file");
  }
  void checkAllChosenInPlace() {
    if (!allChosen(bed_.openWindow())) throw std::runtime_error("not every row is chosen");
  }
  void checkLastAlone() {
    if (!lastAloneChosen(bed_.openWindow())) throw std::runtime_error("not the last row alone chosen");
  }
  void checkBySize() {
    app::ServerWindow& window = bed_.openWindow();
    if (!inSizeOrder(window) || rowsShown(window) != LISTED_FILES) throw std::runtime_error("the rows are not by size");
  }
  void checkByName() {
    app::ServerWindow& window = bed_.openWindow();
    if (!inNameOrder(window) || rowsShown(window) != LISTED_FILES) throw std::runtime_error("the rows are not by name");
  }
  void checkFiltered() {
    app::ServerWindow& window = bed_.openWindow();
    if (!filtered(window)) throw std::runtime_error("the rows are not those filtered");
    const QAbstractItemModel* model = window.rows()->model();
    const QModelIndex top = model->index(0, 0);
    for (int row = 0; row < int(matching_.size()); ++row) {
      if (model->index(row, 0, top).data().toString().toStdString() != matching_[std::size_t(row)]) {
        throw std::runtime_error("the filtered row " + std::to_string(row) + " is not " + matching_[std::size_t(row)]);
      }
    }
  }

 private:
  Gesture measured(StallMeter& meter, const std::function<void()>& gesture, const std::function<bool()>& done,
                   const char* what) {
    return metered<Gesture>(meter, [&] {
      gesture();
      run_until(done, what, RUN_LIMIT);
      drain_events();
    });
  }

  static int rowsShown(const app::ServerWindow& window) { return WindowBed::topRows(window); }
  static std::string shownAt(const app::ServerWindow& window, int row) {
    const QAbstractItemModel* model = window.rows()->model();
    return model->index(row, 0, model->index(0, 0)).data().toString().toStdString();
  }
  // Every row under the top row, those of the folder open in place too.
  static bool allChosen(const app::ServerWindow& window) {
    const QModelIndex inPlace = inPlaceRow(window);
    const std::size_t opened = inPlace.isValid() && window.rows()->isExpanded(inPlace) ? LISTED_FILES : 0;
    return window.rows()->selectedRowCount() == std::size_t(rowsShown(window)) + opened;
  }
  // The last row drawn, alone chosen.
  static bool lastAloneChosen(const app::ServerWindow& window) {
    const QAbstractItemModel* model = window.rows()->model();
    QModelIndex last = model->index(0, 0);
    while (window.rows()->isExpanded(last) && model->rowCount(last) > 0) last = model->index(model->rowCount(last) - 1, 0, last);
    // From the selection's ranges: a list of every row chosen would cost
    // the check the length of the selection.
    return window.rows()->selectedRowCount() == 1 && window.rows()->selectionModel()->isRowSelected(last.row(), last.parent());
  }
  // The home's row of the large folder, when the home is shown.
  static QModelIndex inPlaceRow(const app::ServerWindow& window) {
    const QAbstractItemModel* model = window.rows()->model();
    if (model->rowCount() == 0 || window.outlineTop() != window.session()->home()) return {};
    const QModelIndex top = model->index(0, 0);
    for (int row = 0; row < model->rowCount(top); ++row) {
      if (model->index(row, 0, top).data().toString() == LISTED) return model->index(row, 0, top);
    }
    return {};
  }
  bool inSizeOrder(const app::ServerWindow& window) const {
    return rowsShown(window) == LISTED_FILES && shownAt(window, 1) == secondBySize_ && shownAt(window, LISTED_FILES - 1) == lastBySize_;
  }
  static bool inNameOrder(const app::ServerWindow& window) {
    return rowsShown(window) == LISTED_FILES && shownAt(window, 1) == listedName(1) &&
           shownAt(window, LISTED_FILES - 1) == listedName(LISTED_FILES - 1);
  }
  bool filtered(const app::ServerWindow& window) const {
    return rowsShown(window) == int(matching_.size()) && shownAt(window, 0) == matching_.front() &&
           shownAt(window, int(matching_.size()) - 1) == matching_.back();
  }

  // A click in the middle of the column's header.
  static void clickHeader(app::ServerWindow& window, app::FolderColumn column) {
    QHeaderView* header = window.rows()->header();
    const int section = int(column);
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
  }
  // Typed one character at a time, each seen in the field before the
  // next, as a person types (a screen reader's bridge may hold a key back
  // until the reader let it through).
  static void typeFilter(app::ServerWindow& window) {
    QLineEdit* field = window.searchField();
    field->setFocus();
    QString typed;
    for (const char* at = TYPED; *at; ++at) {
      QTest::keyClick(field, *at);
      typed += QLatin1Char(*at);
      run_until([&] { return field->text() == typed; }, "the key in the search field", KEY_LIMIT);
      const auto next = Clock::now() + TYPING_GAP;
      run_until([&] { return Clock::now() >= next; }, "the next key", RUN_LIMIT);
    }
  }
  // Its text chosen, then Backspace.
  static void clearFilter(app::ServerWindow& window) {
    QLineEdit* field = window.searchField();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    run_until([&] { return field->text().isEmpty(); }, "the search field emptied", KEY_LIMIT);
  }

  static constexpr auto TYPING_GAP = 80ms;
  static constexpr auto KEY_LIMIT = 10s;
  WindowBed& bed_;
  const fs::path folder_;
  std::string secondBySize_;
  std::string lastBySize_;
  std::vector<std::string> matching_;  // by name
};

// Each gesture's line, with its reader, and its runs, in the order of the
// lines.
struct GestureLine {
  std::string gesture;
  Reader reader = Reader::off;
  std::vector<Gesture> runs;
};
using GestureRuns = std::vector<GestureLine>;
using Wrapped = std::function<std::function<void()>(Reader, std::function<void()>)>;

// The gestures' lines for each reader, each with what it readies and
// checks, wrapped as every window line is.
void addGestureLines(TimedRounds& rounds, Gestures& gestures, StallMeter& meter, GestureRuns& runs,
                     const std::vector<Reader>& readers, const Wrapped& readied, const Wrapped& checked) {
  const auto add = [&](const std::string& gesture, Reader reader, Gesture (Gestures::*run)(StallMeter&),
                       std::function<void()> before, std::function<void()> check) {
    runs.push_back({gesture, reader, {}});
    rounds.add({"gestures/" + gesture + readerTag(reader), [&, at = runs.size() - 1, run] {
                  runs[at].runs.push_back((gestures.*run)(meter));
                  return runs[at].runs.back().ms;
                },
                readied(reader, std::move(before)), checked(reader, std::move(check))});
  };
  for (const Reader reader : readers) {
    add("select all", reader, &Gestures::selectAll, [&] { gestures.ready(); }, [&] { gestures.checkAllChosen(); });
    add("end after select all", reader, &Gestures::endAfterSelectAll, [&] { gestures.readyAllChosen(); },
        [&] { gestures.checkLastAlone(); });
    add("select all, folder open in place", reader, &Gestures::selectAll, [&] { gestures.readyInPlace(); },
        [&] { gestures.checkAllChosenInPlace(); });
    add("end after select all, folder open in place", reader, &Gestures::endAfterSelectAll,
        [&] { gestures.readyAllChosenInPlace(); }, [&] { gestures.checkLastAlone(); });
    add("sort by size", reader, &Gestures::sortBySize, [&] { gestures.ready(); }, [&] { gestures.checkBySize(); });
    add("sort back by name", reader, &Gestures::sortBackByName, [&] { gestures.readySortedBySize(); },
        [&] { gestures.checkByName(); });
    add("filter typed", reader, &Gestures::filterTyped, [&] { gestures.ready(); }, [&] { gestures.checkFiltered(); });
    add("filter cleared", reader, &Gestures::filterCleared, [&] { gestures.readyFiltered(); },
        [&] { gestures.checkByName(); });
  }
}

void printGestures(const GestureRuns& runs) {
  for (const GestureLine& line : runs) {
    if (!line.runs.empty()) printStall("300,000 rows, " + line.gesture + readerTag(line.reader), line.runs);
  }
}

// Each gesture's longest stall at most 50 ms, for each reader.
void gestureGoals(const GestureRuns& runs, Goals& goals) {
  for (const GestureLine& line : runs) {
    goals.at_most("300,000 rows, " + line.gesture + ", longest stall, ms, " + reader_label(line.reader),
                  spreadOf(line.runs, [](const Gesture& r) { return r.longest_stall.ms; }).median, 50);
  }
}

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_window");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_window needs test accounts: " << *why << "\n";
    return 1;
  }
  WindowProgram program(argc, argv);
  Bed bed;
  std::cout << bed.pin() << std::flush;
  // The bridge to the accessibility bus wakes once a window shows.
  drain_events();
  const std::vector<Reader> readers = ReaderBridge::available();
  std::printf("accessibility %s\n", ReaderBridge::active() ? "on (the bridge is active): each window line runs off, on and listened to"
                                                           : "off (no bridge): each window line runs off");
  ReaderBridge bridge;
  std::map<Reader, std::uint64_t> heard;
  // A line's reader is set before it runs; the events a listener heard are
  // summed once the line has run.
  const auto readied = [&](Reader reader, std::function<void()> ready) {
    return [&bridge, reader, ready = std::move(ready)] {
      ready();
      bridge.set(reader);
    };
  };
  const auto checked = [&](Reader reader, std::function<void()> check) {
    return [&bridge, &heard, reader, check = std::move(check)] {
      if (reader == Reader::listening) heard[reader] += bridge.stop_listening();
      bridge.set(Reader::off);
      check();
    };
  };

  StallMeter meter;
  ByReader<Downloaded> few;
  ByReader<Downloaded> many;
  ByReader<Listed> listings;
  TimedRounds rounds;
  for (const Reader reader : readers) {
    const std::string tag = readerTag(reader);
    rounds.add({"window/5,000 downloads" + tag, [&, reader] {
                  few[reader].push_back(bed.download(bed.few(), meter));
                  return few[reader].back().click_to_last_line_ms;
                },
                readied(reader, [&] { bed.readyDownload(bed.few()); }), checked(reader, [&] { bed.checkDownload(bed.few()); })});
    rounds.add({"window/50,000 downloads" + tag, [&, reader] {
                  many[reader].push_back(bed.download(bed.many(), meter));
                  return many[reader].back().click_to_last_line_ms;
                },
                readied(reader, [&] { bed.readyDownload(bed.many()); }), checked(reader, [&] { bed.checkDownload(bed.many()); })});
    rounds.add({"window/300,000 listed" + tag, [&, reader] {
                  listings[reader].push_back(bed.list(meter));
                  return listings[reader].back().ms;
                },
                readied(reader, [&] { bed.readyListing(); }), checked(reader, [&] { bed.checkListing(); })});
  }
  Gestures gestures(bed, bed.listedFolder());
  GestureRuns gestureRuns;
  addGestureLines(rounds, gestures, meter, gestureRuns, readers, readied, checked);
  rounds.add({"sftp -b/5,000 gets", [&] { return bed.sftp(bed.few()); }, [&] { bed.readySftp(bed.few()); },
              [&] { bed.checkSftp(bed.few()); }});
  rounds.add({"sftp -b/50,000 gets", [&] { return bed.sftp(bed.many()); }, [&] { bed.readySftp(bed.many()); },
              [&] { bed.checkSftp(bed.many()); }});
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);
  bed.closeWindow();

  rounds.print(40, 1);
  std::printf("\n%-64s %26s\n", "figures", "median (smallest-largest)");
  for (const Reader reader : readers) {
    const std::string tag = readerTag(reader);
    if (!few[reader].empty()) {
      printStall("5,000 downloads" + tag, few[reader]);
      printFigure("5,000 downloads" + tag + ": last line after last arrival (ms)",
                  spreadOf(few[reader], [](const Downloaded& r) { return r.last_line_after_arrival_ms; }));
    }
    if (!many[reader].empty()) {
      printStall("50,000 downloads" + tag, many[reader]);
      printFigure("50,000 downloads" + tag + ": first file after the command (ms)",
                  spreadOf(many[reader], [](const Downloaded& r) { return r.first_arrival_ms; }));
      printFigure("50,000 downloads" + tag + ": peak memory (MB)",
                  spreadOf(many[reader], [](const Downloaded& r) { return r.peak_memory_mb; }));
      printFigure("  of it resident at the command (MB)",
                  spreadOf(many[reader], [](const Downloaded& r) { return r.resident_at_command_mb; }));
    }
    if (!listings[reader].empty()) printStall("300,000 listed" + tag, listings[reader]);
  }
  printGestures(gestureRuns);
  for (const auto& [reader, events] : heard) {
    std::printf("%-64s %26llu\n", "events the listener heard in all", static_cast<unsigned long long>(events));
  }

  std::printf("\ngoals\n");
  Goals goals;
  for (const Reader reader : readers) {
    const std::string tag = readerTag(reader);
    const std::string label = ", " + reader_label(reader);
    const auto median = [](const Spread& spread) { return spread.median; };
    goals.at_most("5,000 downloads, longest stall, ms" + label,
                  median(spreadOf(few[reader], [](const Downloaded& r) { return r.longest_stall.ms; })), 50);
    goals.at_most("5,000 downloads, last line after last arrival, ms" + label,
                  median(spreadOf(few[reader], [](const Downloaded& r) { return r.last_line_after_arrival_ms; })), 1000);
    goals.at_most("5,000 downloads, click to last line / sftp -b" + label,
                  rounds.median("window/5,000 downloads" + tag) / rounds.median("sftp -b/5,000 gets"), 1.5);
    goals.at_most("50,000 downloads, longest stall, ms" + label,
                  median(spreadOf(many[reader], [](const Downloaded& r) { return r.longest_stall.ms; })), 50);
    goals.at_most("50,000 downloads, click to last line / sftp -b" + label,
                  rounds.median("window/50,000 downloads" + tag) / rounds.median("sftp -b/50,000 gets"), 1.5);
    goals.at_most("50,000 downloads, first file after the command, ms" + label,
                  median(spreadOf(many[reader], [](const Downloaded& r) { return r.first_arrival_ms; })), 1000);
    goals.at_most("50,000 downloads, peak memory, MB" + label,
                  median(spreadOf(many[reader], [](const Downloaded& r) { return r.peak_memory_mb; })), 250);
    goals.at_most("300,000 listed, longest stall, ms" + label,
                  median(spreadOf(listings[reader], [](const Listed& r) { return r.longest_stall.ms; })), 50);
  }
  gestureGoals(gestureRuns, goals);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) { return tessaly::bench::guarded_main("bench_window", tessaly::bench::run, argc, argv); }
