// How fast a server window's folder outline shows a folder of 100,000
// files through the real core, next to OpenSSH's sftp listing the same
// folder over its own connection, both against the same real sshd on
// 127.0.0.1; and what the outline itself costs in memory.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   ninja -C build/main bench_outline && build/main/bench/bench_outline
// Google Benchmark's flags apply, such as --benchmark_repetitions=9; each
// repetition is one run, and the table at the end gives the medians.
//
// Ours, on the offscreen platform, each run in a session of its own so
// that its cache is empty: the window's opening of the connection (the
// live connector, its password kept in the keyring), the folder's listing
// rooted in a real outline (the window's model and view, shown), its
// doorbells pulled and applied as the window applies them, until the model
// holds 64 rows and the view has drawn them: "first rows". Then, once the
// listing is ready, a scroll from the top to the end, one viewport at a
// time, each step drawn at once: "page step" is the longest step.
// OpenSSH: `sftp -b` with the batch "ls -1f many", signed in with a key,
// pinned to the key exchange, cipher and MAC our session agreed on; from
// its start to its end, its connection included.
// Memory, once, after the timed runs: the resident size with the listing
// ready in the core and no outline over it, then with the outline showing
// its first screen, then after the scroll to the end (freed memory given
// back each time); the outline's bytes per row are the differences.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "api/core.h"
#include "bench_support.h"
#include "models/bridge/live_connector.h"
#include "models/folders/folder_outline_model.h"
#include "support/memory_platform.h"
#include "support/wait.h"
#include "windows/folders/folder_outline_view.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int REPETITIONS = 5;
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
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("timed out: ") + what);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// The window as far as the bench plays it: it declines every question and
// notes the doorbells of its folders.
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
                                 [folder](const app::FolderRow& row) { return folder + "/" + row.name; });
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
  double steps = 0;
};

class Bed : public ServerBed {
 public:
  Bed() : ServerBed({.password = PASSWORD}) {
    make_sized_files(*account_, account_->home / FOLDER, FILE_COUNT);
    testing::TempDir::write(batch(), std::string("ls -1f ") + FOLDER + "\n");
    auto opened = testing::run_call<std::shared_ptr<Core>>(rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
      ssh::Timings timings;
      co_return co_await Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_, std::move(timings));
    });
    if (!opened || !*opened) throw std::runtime_error("the core did not open");
    core_ = **opened;
    connectionId_ = save_password_connection(rt_, *core_, *server_, *account_, PASSWORD);
  }
  ~Bed() { core_ = nullptr; }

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
    options.out_file = dir_ / "sftp.out";
    return run_child(client.sftp(batch()), options).ms;
  }

  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = pinned_settings(agreed);
    return "sftp pinned to " + agreed.kex + ", " + agreed.cipher + ", " + agreed.mac + "\n";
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
    run.steps = double(steps.size());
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

  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
  std::string connectionId_;
  std::shared_ptr<Window> window_;
  std::vector<std::string> pinned_;
};

int run(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir defaults;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults.path());
  if (auto stop = start(argc, argv, REPETITIONS, "bench_outline")) return *stop;

  Bed bed;
  // A first run of each side, untimed: it proves the bed and warms both.
  ssh::ServerInfo agreed;
  bed.ours(&agreed);
  std::cout << bed.pin(agreed) << std::flush;
  bed.openssh();

  add_run("ours", [&] {
    const OurRun r = bed.ours();
    return Figures{{"first_rows_ms", r.first_rows_ms}, {"page_step_ms", r.page_step_ms},
                   {"median_step_ms", r.median_step_ms}, {"steps", r.steps}};
  });
  add_run("openssh", std::function<double()>([&] { return bed.openssh(); }));

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto first = reporter.median("ours", "first_rows_ms");
  const auto step = reporter.median("ours", "page_step_ms");
  const auto sftp = reporter.median("openssh");
  std::printf("\n%-34s %9s %9s %8s %6s\n", "medians (ms)", "ours", "sftp", "ratio", "goal");
  if (first && sftp) std::printf("%-34s %9.1f %9.1f %8.2f %6s\n", "opening to the first 64 rows", *first, *sftp, *first / *sftp, "0.80");
  if (step) std::printf("%-34s %9.2f %9s %8s %6s\n", "longest page step", *step, "", "", "16 ms");
  if (const auto median = reporter.median("ours", "median_step_ms")) {
    std::printf("%-34s %9.2f\n", "median page step", *median);
  }
  const auto [firstScreen, scrolled] = bed.memory();
  std::printf("%-34s %9.0f %9s %8s %6s\n", "outline, first screen (B/row)", firstScreen, "", "", "200");
  std::printf("%-34s %9.0f %9s %8s %6s\n", "outline, scrolled to the end (B/row)", scrolled, "", "", "200");
  return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) { return tessaly::bench::guarded_main("bench_outline", tessaly::bench::run, argc, argv); }
