// Whether a server window keeps answering under large work, as a user has
// it: the program's own window over the real core, against the real sshd on
// 127.0.0.1, with a 5 ms timer on the window's thread whose lateness says
// the longest time the event loop could not answer.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   ninja -C build/rel bench_window && taskset -c 0-7 build/rel/bench/bench_window [--rounds=N] [--lines=TEXT]
// On the offscreen platform unless QT_QPA_PLATFORM names another. As a
// screen reader's user runs it, on a display with the accessibility bus:
//   QT_QPA_PLATFORM=xcb xvfb-run -a Tessaly/tests/accessibility_bus_session.sh build/rel/bench/bench_window
// (the script sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; the bench says
// whether the bridge is active).
//
// Lines, each once a round, each round starting one line further on:
// - "window/5,000 downloads": a window showing a folder of 5,000 small
//   files, every one chosen, the transfers panel open; from Download (the
//   command, as its menu item or its keys run it) until the panel's model
//   holds every line ended. Also kept: when the last file arrived whole in
//   the download folder (its rename into place, seen by inotify), and the
//   longest lateness of the timer from the command to the last line.
//   Checked: every file arrived with the server's bytes, each once, and
//   the panel still shows.
// - "sftp -b/5,000 gets": `sftp -b` with one "get" line a file, signed in
//   with a key, pinned to what our session agreed on; from its start to its
//   end, its connection included. Checked: the same files arrived.
// - "window/300,000 listed": a window just signed in, showing the home,
//   whose row of a folder of 300,000 files is expanded; from the expansion
//   until the outline holds every file under it and its last row has been
//   drawn. Kept: the timer's longest lateness meanwhile. Checked: the last
//   row is the folder's last name.
// Beside each longest lateness: the window's thread's own time on the CPU
// within it, and its longest time on the CPU between two ticks anywhere,
// which tell its own work from a loaded machine's holding it off the CPU.
// Goals, each checked on the rounds' medians: no lateness over 50 ms in
// either; the panel's last line within 1 s of the last file's arrival; the
// download, from the command to its last line, within 1.5 times sftp -b's.
#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <thread>

#include "api/core.h"
#include "bench_support.h"
#include "window_bed.h"
#include "models/bridge/texts.h"
#include "support/wait.h"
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
constexpr int LISTED_FILES = 300'000;
constexpr const char* CHOSEN = "chosen";
constexpr const char* LISTED = "listed";
constexpr const char* PASSWORD = "bench-Pass-1";
constexpr auto RUN_LIMIT = 180s;
constexpr auto TICK = 5ms;

std::string chosenName(int number) {
  char name[24];
  std::snprintf(name, sizeof name, "file-%04d.dat", number);
  return name;
}

// Runs the main thread's events until `done`; throws after the limit.
void runUntil(const std::function<bool()>& done, const char* what, std::chrono::seconds limit = RUN_LIMIT) {
  run_until(done, what, limit);
}

// A timer every 5 ms on the window's thread: how late it fires is how long
// the event loop could not answer. Of the longest lateness, the window's
// thread's own time on the CPU tells its work from the machine's other
// work that held it off the CPU.
class StallMeter {
 public:
  struct Stall {
    double ms = 0;
    double cpu_ms = 0;  // the window's thread on the CPU meanwhile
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
    timer_.start();
  }
  // The longest lateness since the start, up to now.
  Stall stop() {
    tick();
    timer_.stop();
    return longest_;
  }

 private:
  void tick() {
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    const double late = Millis(now - last_ - TICK).count();
    if (late > longest_.ms) {
      longest_.ms = late;
      longest_.cpu_ms = cpu - lastCpu_;
    }
    longest_.longest_cpu_ms = std::max(longest_.longest_cpu_ms, cpu - lastCpu_);
    last_ = now;
    lastCpu_ = cpu;
  }

  QTimer timer_;
  Clock::time_point last_;
  double lastCpu_ = 0;
  Stall longest_;
};

// When each file of a folder last arrived in it whole (renamed into place
// or closed after writing), seen from a thread of its own.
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
  void clear() {
    std::lock_guard lock(mutex_);
    last_.clear();
  }
  // The last arrival of the last of `names`; none while one has not come.
  std::optional<Clock::time_point> lastOf(const std::set<std::string>& names) const {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> latest;
    for (const std::string& name : names) {
      const auto found = last_.find(name);
      if (found == last_.end()) return std::nullopt;
      if (!latest || found->second > *latest) latest = found->second;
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
          if (event->len > 0) last_[event->name] = now;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> last_;
  std::thread thread_;
};

struct Downloaded {
  double click_to_last_line_ms = 0;
  double last_line_after_arrival_ms = 0;
  StallMeter::Stall longest_stall;
};

struct Listed {
  double ms = 0;
  StallMeter::Stall longest_stall;
};

class Bed : public WindowBed {
 public:
  Bed() : WindowBed(PASSWORD) {
    makeChosenFiles();
    make_sized_files(*account_, account_->home / LISTED, LISTED_FILES);
    std::string batch = "lcd " + sftpFolder().string() + "\n";
    for (int number = 0; number < CHOSEN_FILES; ++number) batch += "get " + std::string(CHOSEN) + "/" + chosenName(number) + "\n";
    testing::TempDir::write(batchFile(), batch);
    fs::create_directories(sftpFolder());
  }
  ~Bed() { arrivals_.reset(); }

  // --- The 5,000 files downloaded by the window.
  // A window showing the folder of files, every one chosen, the download
  // folder empty and the panel open and empty.
  void readyDownload() {
    app::ServerWindow& window = openWindow();
    const Bytes folder = window.session()->real_path(window.session()->home() + "/" + CHOSEN);
    if (window.outlineTop() != folder) {
      window.showFolder(folder);
      runUntil([&] { return window.outlineTop() == folder && topRows(window) == CHOSEN_FILES; }, "the folder of files");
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
    arrivals_->clear();
    window.perform(app::Command::selectAll);
    drain_events();
    if (window.selectedRows().size() != std::size_t(CHOSEN_FILES)) throw std::runtime_error("not every file is chosen");
    if (!window.transfers().popup()) window.transfers().toggle();
    drain_events();
    if (!window.transfers().popup()) throw std::runtime_error("the transfers panel did not open");
  }

  Downloaded download(StallMeter& meter) {
    app::ServerWindow& window = *serverWindow_;
    app::TransfersPanelModel& panel = window.transfersModel();
    std::optional<Clock::time_point> lastLine;
    const auto allEnded = [&] {
      const auto& items = panel.snapshot.get().items;
      return items.size() == std::size_t(CHOSEN_FILES) &&
             std::all_of(items.begin(), items.end(), [](const app::TransferLine& line) { return line.state.ended(); });
    };
    // The moment the panel's model is given the snapshot in which the last
    // line ended.
    const app::Observers::Token watch = panel.snapshot.observers().observe([&] {
      if (!lastLine && allEnded()) lastLine = Clock::now();
    });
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
    panel.snapshot.observers().forget(watch);
    run.click_to_last_line_ms = Millis(*lastLine - click).count();
    std::optional<Clock::time_point> arrived;
    runUntil([&] { return (arrived = arrivals_->lastOf(chosenNames())).has_value(); }, "the arrivals seen", 10s);
    run.last_line_after_arrival_ms = Millis(*lastLine - *arrived).count();
    return run;
  }

  void checkDownload() {
    for (const app::TransferLine& line : serverWindow_->transfersModel().snapshot.get().items) {
      if (!std::holds_alternative<app::TransferLineState::Done>(line.state.value)) {
        throw std::runtime_error("the line of " + line.name + " did not end done");
      }
    }
    expect_tree(downloads_, chosenFiles(), "the window's download");
    if (!serverWindow_->transfers().popup()) throw std::runtime_error("the transfers panel closed");
  }

  // --- The same files by sftp -b.
  void readySftp() { empty(sftpFolder()); }
  double sftp() const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    ChildOptions options;
    options.err_file = dir_ / "sftp.err";
    options.limit = RUN_LIMIT;
    return run_child(client.sftp(batchFile()), options).ms;
  }
  void checkSftp() const { expect_tree(sftpFolder(), chosenFiles(), "sftp's download"); }
  std::string pin() {
    pinned_ = pinned_settings(openWindow().session()->server());
    return "sftp pinned to " + serverWindow_->session()->server().kex + ", " + serverWindow_->session()->server().cipher + ", " +
           serverWindow_->session()->server().mac + "\n";
  }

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
    meter.start();
    const auto start = Clock::now();
    rows->expand(folder);
    const QAbstractItemModel* model = rows->model();
    try {
      runUntil([&] {
        const QModelIndex now = listedRow(window);
        return now.isValid() && model->rowCount(now) == LISTED_FILES && !window.folderStatus.get().spinning;
      }, "every row of the large folder");
      // Its last row drawn.
      const QModelIndex under = listedRow(window);
      rows->scrollTo(model->index(LISTED_FILES - 1, 0, under));
      rows->viewport()->repaint();
      drain_events();
    } catch (...) {
      meter.stop();
      throw;
    }
    Listed run;
    run.ms = Millis(Clock::now() - start).count();
    run.longest_stall = meter.stop();
    return run;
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
  fs::path batchFile() const { return dir_ / "gets"; }
  fs::path sftpFolder() const { return dir_ / "sftp-gets"; }

  void makeChosenFiles() {
    const fs::path folder = account_->home / CHOSEN;
    fs::create_directory(folder);
    if (::chown(folder.c_str(), account_->uid, account_->gid) != 0) throw std::runtime_error("cannot give the folder away");
    std::uint64_t seed = 88172645463325252ull;
    for (int number = 0; number < CHOSEN_FILES; ++number) {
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
    }
    chosen_ = tree_files(folder);
  }
  const std::map<std::string, FileFacts>& chosenFiles() const { return chosen_; }
  std::set<std::string> chosenNames() const {
    std::set<std::string> names;
    for (const auto& [name, facts] : chosen_) names.insert(name);
    return names;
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
  std::map<std::string, FileFacts> chosen_;
  fs::path downloads_;
  fs::path arrivalsOf_;
  std::unique_ptr<Arrivals> arrivals_;
};

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_window");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_window needs test accounts: " << *why << "\n";
    return 1;
  }
  WindowProgram program(argc, argv);
  Bed bed;
  StallMeter meter;
  std::vector<Downloaded> downloads;
  std::vector<Listed> listings;
  TimedRounds rounds;
  rounds.add({"window/5,000 downloads", [&] {
                downloads.push_back(bed.download(meter));
                return downloads.back().click_to_last_line_ms;
              },
              [&] { bed.readyDownload(); }, [&] { bed.checkDownload(); }});
  rounds.add({"sftp -b/5,000 gets", [&] { return bed.sftp(); }, [&] { bed.readySftp(); }, [&] { bed.checkSftp(); }});
  rounds.add({"window/300,000 listed", [&] {
                listings.push_back(bed.list(meter));
                return listings.back().ms;
              },
              [&] { bed.readyListing(); }, [&] { bed.checkListing(); }});
  rounds.keep_only(wanted->only);
  std::cout << bed.pin() << std::flush;
  rounds.run(wanted->rounds);
  // The bridge to the accessibility bus wakes once a window shows.
  const bool accessible = QAccessible::isActive();
  std::printf("accessibility %s\n", accessible ? "on (the bridge is active)" : "off");
  bed.closeWindow();

  rounds.print(26, 1);
  const auto spreadOf = [](const auto& runs, auto figure) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(figure(run));
    return spread_of(std::move(values));
  };
  const Spread downloadStall = spreadOf(downloads, [](const Downloaded& r) { return r.longest_stall.ms; });
  const Spread downloadStallCpu = spreadOf(downloads, [](const Downloaded& r) { return r.longest_stall.cpu_ms; });
  const Spread afterArrival = spreadOf(downloads, [](const Downloaded& r) { return r.last_line_after_arrival_ms; });
  const Spread listingStall = spreadOf(listings, [](const Listed& r) { return r.longest_stall.ms; });
  const Spread listingStallCpu = spreadOf(listings, [](const Listed& r) { return r.longest_stall.cpu_ms; });
  const Spread downloadStep = spreadOf(downloads, [](const Downloaded& r) { return r.longest_stall.longest_cpu_ms; });
  const Spread listingStep = spreadOf(listings, [](const Listed& r) { return r.longest_stall.longest_cpu_ms; });
  std::printf("\n%-52s %26s\n", "figures", "median (smallest-largest)");
  std::printf("%-52s %26s\n", "5,000 downloads: longest stall (ms)", shown(downloadStall, 1).c_str());
  std::printf("%-52s %26s\n", "  of it the window's thread on the CPU (ms)", shown(downloadStallCpu, 1).c_str());
  std::printf("%-52s %26s\n", "  its longest time on the CPU between ticks (ms)", shown(downloadStep, 1).c_str());
  std::printf("%-52s %26s\n", "5,000 downloads: last line after last arrival (ms)", shown(afterArrival, 1).c_str());
  std::printf("%-52s %26s\n", "300,000 listed: longest stall (ms)", shown(listingStall, 1).c_str());
  std::printf("%-52s %26s\n", "  of it the window's thread on the CPU (ms)", shown(listingStallCpu, 1).c_str());
  std::printf("%-52s %26s\n", "  its longest time on the CPU between ticks (ms)", shown(listingStep, 1).c_str());

  std::printf("\ngoals\n");
  Goals goals;
  const std::string reader = accessible ? ", accessibility on" : ", accessibility off";
  goals.at_most("5,000 downloads, longest stall, ms" + reader, downloadStall.median, 50);
  goals.at_most("5,000 downloads, last line after last arrival, ms" + reader, afterArrival.median, 1000);
  goals.at_most("5,000 downloads, click to last line / sftp -b" + reader,
                rounds.median("window/5,000 downloads") / rounds.median("sftp -b/5,000 gets"), 1.5);
  goals.at_most("300,000 listed, longest stall, ms" + reader, listingStall.median, 50);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) { return tessaly::bench::guarded_main("bench_window", tessaly::bench::run, argc, argv); }
