// How fast a window browses a folder of 100,000 files through a real server
// session, next to OpenSSH's sftp listing the same folder, both against the
// same real sshd on 127.0.0.1.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   cmake -S . -B build/bench -G Ninja -DTESSALY_BENCH=ON &&
//   ninja -C build/bench bench_browse && build/bench/bench/bench_browse [--rounds=N]
// Google Benchmark's flags apply; --rounds=N is its --benchmark_repetitions.
// Each repetition is one run of each side, the runs of both sides shuffled
// together; the table gives the medians and Google Benchmark's spread
// (standard deviation and coefficient of variation) beside them.
//
// The bed: a test account whose home holds "many", a folder of 100,000
// files made directly on disk (sparse, of sizes that differ, so that sorting
// by size has work to do).
//
// Ours, each run in a session of its own, so that its browser cache is
// empty (the signing in is not timed):
// - first page: from Browser::folder until the first take_changes after a
//   doorbell that gives rows (count > 0), and the first 100 of them read;
// - whole listing: from Browser::folder until a take_changes gives Ready.
//   The bench plays the window: it waits for each doorbell and takes the
//   changes at once, so the takes during the listing are counted as well,
//   and the doorbell of the take that gave Ready is timed too (what is
//   left after it is that take and the take it waited behind);
// - take: one more take_changes once Ready, with nothing changed;
// - take after one change: one row grown in the cache (as a refresh of its
//   path puts it there), then take_changes, which finds it changed in place;
// - re-sort: set_order by size, then take_changes (the doorbell's trip
//   through the observers thread left out); then the same back to names;
// - memory, by the process: before Browser::folder freed memory is given
//   back (malloc_trim) and the peak resident size reset (5 into
//   /proc/self/clear_refs). Peak per row is VmHWM once Ready less VmRSS
//   before, over the rows; kept per row is VmRSS once Ready, after
//   malloc_trim, less VmRSS before. Both hold the connection's buffers and
//   every thread's arena, so they are upper bounds;
// - memory, by the cache's own count (browse::row_memory) once Ready, with
//   the view's list beside it: kept bytes per row.
// Then, without a server, the cache's own count at 100,000 and 1,000,000
// rows of the same names: a first listing merged page by page (100 entries
// a page, entry by entry, the view taking its changes every 50 pages),
// then complete. Kept
// is the count once Ready; peak the most it reached, the names the
// listing holds for its complete merge counted in (its pages took every
// entry).
// OpenSSH: `sftp -b` with the batch "pwd", "ls -1f many", "pwd", signed in
// with a key and pinned to the key exchange, cipher and MAC our session
// agreed on (a verbose run checks it). Its clock starts at the first
// "Remote working directory" line, when it is signed in and its SFTP is
// open. sftp reads the whole folder before it prints a name, so its first
// page is its first name line; its whole listing ends at the second pwd's
// line, after it has printed every name (one write per line).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "queue_bed.h"
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "api/core.h"
#include "api/session.h"
#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_view.h"
#include "session/shared.h"
#include "store/connection.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

extern char** environ;

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Runs of each line unless the command line says otherwise.
constexpr int REPETITIONS = 7;
constexpr int FILE_COUNT = 100'000;
constexpr const char* FOLDER = "many";
// The rows a window reads for its first screen.
constexpr std::uint32_t PAGE = 100;
// One run of either side may take this long before it counts as hung.
constexpr auto RUN_LIMIT = 120s;
constexpr auto OPEN_LIMIT = 20s;
constexpr const char* PASSWORD = "bench-Pass-1";

// A resident size, in KiB, from /proc/self/status; -1 without the field.
long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Gives freed memory back, then lets VmHWM start again from the resident
// size, so that an earlier run's heap does not count for this one.
void reset_peak() {
  ::malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The window's observer: it records as the tests' does, and lets the bench
// wait for the next doorbell.
class Window : public testing::RecordingObserver {
 public:
  void folder_changed(std::uint64_t view) override {
    RecordingObserver::folder_changed(view);
    std::lock_guard lock(mutex_);
    if (pending_++ == 0) first_ring_ = Clock::now();
    rung_.notify_all();
  }
  // When the first doorbell since the last call rang, waiting until `until`
  // for one; none when none came.
  std::optional<Clock::time_point> wait_doorbell(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!rung_.wait_until(lock, until, [this] { return pending_ > 0; })) return std::nullopt;
    pending_ = 0;
    return first_ring_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_;
  int pending_ = 0;
  Clock::time_point first_ring_;
};

// What one of our runs measured.
struct OurRun {
  double first_page_ms = 0;
  double ready_ms = 0;
  double listed_ms = 0;  // until the doorbell of the take that gave Ready
  double take_ms = 0;    // once Ready, nothing changed
  double take_one_ms = 0;  // once Ready, after one row grew
  double resort_ms = 0;  // set_order by size and take_changes
  double resort_name_ms = 0;  // the same back to names
  int takes = 0;         // take_changes until Ready
  double takes_ms = 0;   // their time together
  double takes_cpu_ms = 0;  // the window thread's time on the CPU in them
  double peak_bytes_per_row = 0;
  double kept_bytes_per_row = 0;
  double counted_bytes_per_row = 0;  // by the cache's own count, with the view's list
};

// The calling thread's time on the CPU so far.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What the cache counts for its rows, with the view's list.
std::size_t counted_bytes(const browse::CacheRef& cache, const browse::FolderView& view) {
  return browse::row_memory(cache).total() + view.count() * sizeof(browse::ShownRow);
}

// The bytes the allocator gives a text held outside its string.
std::size_t text_bytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? browse::allocated_bytes(text.capacity() + 1)
                                                    : 0;
}

class QuietNotifier : public browse::CacheNotifier {
 public:
  void ring(std::uint64_t, std::uint64_t) override {}
  void connection_failed(Problem, std::uint64_t) override {}
};

struct CountedMemory {
  double kept = 0, peak = 0;  // bytes per row
  double records = 0, indexes = 0, view = 0, changes = 0;  // of kept
};

// A first listing of `rows` names, as the bench's folder holds them,
// merged into a cache of its own as a listing merges it.
CountedMemory counted_listing(std::size_t rows) {
  api::Runtime rt;
  browse::CacheSettings settings;
  settings.row_limit = rows * 2;
  auto cache = browse::BrowserCache::make(rt, std::make_shared<QuietNotifier>(), settings);
  browse::Browser browser(cache, 1);
  const Bytes key = "/home/bench/many";
  auto view = browser.folder(key);
  sftp::TakenListing listing;  // what the listing holds for its complete merge
  std::size_t held = 0;
  std::size_t peak = 0;
  constexpr std::size_t PAGE_ENTRIES = 100;
  constexpr std::size_t PAGES_A_TAKE = 50;
  std::vector<sftp::Entry> page;
  char name[32];
  auto count = [&] { peak = std::max(peak, counted_bytes(cache, *view) + held); };
  for (std::size_t i = 0; i < rows; ++i) {
    const unsigned n = static_cast<unsigned>((i * 7919) % rows);
    std::snprintf(name, sizeof name, "item-%06u.dat", n);
    sftp::Entry e;
    e.name = name;
    e.type = sftp::ItemType::File;
    e.size = (n * 37ull) % 1'000'003;
    e.mode = 0644;
    e.modified = 1'700'000'000;
    e.uid = e.gid = 1001;
    e.owner_group = std::pair{std::string("tsybench"), std::string("tsybench")};
    // The pages take every entry, so the listing holds its name alone.
    held += sizeof(Bytes) + text_bytes(e.name);
    listing.names.push_back(e.name);
    page.push_back(std::move(e));
    if (page.size() == PAGE_ENTRIES || i + 1 == rows) {
      // As a page merges: each entry a new row (no listing task runs here
      // to take pages, so they go in as the app's own entries do).
      for (auto& entry : std::exchange(page, {})) browse::cache_put_entry(cache, key, std::move(entry));
      if ((i / PAGE_ENTRIES) % PAGES_A_TAKE == 0) {
        view->take_changes();
        count();
      }
    }
  }
  // The listing's vector as it grew, doubling.
  held += (listing.names.capacity() - listing.names.size()) * sizeof(Bytes);
  count();
  browse::merge_taken_listing(cache, key, std::move(listing), false, 0);
  held = 0;
  view->take_changes();
  count();
  if (view->count() != rows) throw std::runtime_error("the counted listing lost rows");
  const browse::RowMemory m = browse::row_memory(cache);
  const double n = static_cast<double>(rows);
  CountedMemory out;
  out.kept = static_cast<double>(counted_bytes(cache, *view)) / n;
  out.peak = static_cast<double>(peak) / n;
  out.records = static_cast<double>(m.records) / n;
  out.indexes = static_cast<double>(m.indexes) / n;
  out.changes = static_cast<double>(m.changes) / n;
  out.view = static_cast<double>(view->count() * sizeof(browse::ShownRow)) / n;
  return out;
}

// What one sftp run measured, from its "Remote working directory" line.
struct TheirRun {
  double first_name_ms = 0;
  double done_ms = 0;
};

class Bed : public ServerBed {
 public:
  Bed() : ServerBed({.password = PASSWORD}) {
    make_sized_files(*account_, account_->home / FOLDER, FILE_COUNT);
    testing::TempDir::write(batch(), std::string("pwd\nls -1f ") + FOLDER + "\npwd\n");

    auto opened = testing::run_call<std::shared_ptr<Core>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
          // Named, not defaulted: g++ 12 miscompiles a defaulted aggregate
          // argument of a coroutine call inside co_await.
          ssh::Timings timings;
          co_return co_await Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_,
                                        std::move(timings));
        });
    if (!opened || !*opened)
      throw std::runtime_error("the core did not open: " +
                               (opened ? opened->error().fmt() : opened.error().message));
    core_ = **opened;
    connection_id_ = save_password_connection(rt_, *core_, *server_, *account_, PASSWORD);
  }

  ~Bed() { core_ = nullptr; }

  // One run of ours in a new session. `agreed` gets what the session agreed on.
  OurRun ours(ssh::ServerInfo* agreed = nullptr) {
    auto window = std::make_shared<Window>();
    auto session = open_session(window);
    if (agreed) *agreed = session->server();
    OurRun run;
    {
      browse::Browser& browser = session->browser();
      const Bytes path = session->home() + "/" + FOLDER;
      reset_peak();
      const long before_kib = status_kib("VmRSS");
      const auto start = Clock::now();
      const auto deadline = start + RUN_LIMIT;
      auto view = browser.folder(path);
      bool ready = false;
      bool paged = false;
      while (!ready) {
        auto rang = window->wait_doorbell(deadline);
        if (!rang)
          throw std::runtime_error("no doorbell within the limit; state " +
                                   std::to_string(view->state().value().index()));
        const auto take_start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        browse::FolderChanges changes = view->take_changes();
        const auto take_end = Clock::now();
        run.takes_cpu_ms += thread_cpu_ms() - cpu_start;
        ++run.takes;
        run.takes_ms += Millis(take_end - take_start).count();
        if (!paged && changes.count > 0) {
          auto rows = view->rows(0, PAGE);
          benchmark::DoNotOptimize(rows);
          run.first_page_ms = Millis(Clock::now() - start).count();
          paged = true;
        }
        if (const auto* failed = changes.state.as<browse::FolderState::Failed>())
          throw std::runtime_error("the listing failed: " + failed->problem.fmt());
        ready = changes.state.is<browse::FolderState::Ready>();
        if (ready) {
          run.ready_ms = Millis(Clock::now() - start).count();
          run.listed_ms = Millis(*rang - start).count();
        }
      }
      const long peak_kib = status_kib("VmHWM");
      ::malloc_trim(0);
      const long kept_kib = status_kib("VmRSS");
      if (view->count() != FILE_COUNT)
        throw std::runtime_error("the view holds " + std::to_string(view->count()) + " rows");
      run.peak_bytes_per_row = (peak_kib - before_kib) * 1024.0 / FILE_COUNT;
      run.kept_bytes_per_row = (kept_kib - before_kib) * 1024.0 / FILE_COUNT;
      run.counted_bytes_per_row =
          static_cast<double>(counted_bytes(session->shared()->cache(), *view)) / FILE_COUNT;

      auto take_start = Clock::now();
      browse::FolderChanges same = view->take_changes();
      run.take_ms = Millis(Clock::now() - take_start).count();
      if (same.reset || !same.removed.empty() || !same.inserted.empty() || !same.changed.empty())
        throw std::runtime_error("a take with nothing changed gave changes");

      // A row in the middle grows: by name it keeps its place.
      const browse::CacheRef& cache = session->shared()->cache();
      const std::uint32_t middle = FILE_COUNT / 2;
      const Bytes name = view->rows(middle, 1).at(0).name;
      auto grown = browse::cached_entry(cache, path, name);
      if (!grown) throw std::runtime_error("the middle row is not cached");
      grown->size += 1;
      browse::cache_put_entry(cache, path, std::move(*grown));
      take_start = Clock::now();
      browse::FolderChanges one = view->take_changes();
      run.take_one_ms = Millis(Clock::now() - take_start).count();
      if (one.reset || !one.removed.empty() || !one.inserted.empty() ||
          one.changed != std::vector<std::uint32_t>{middle})
        throw std::runtime_error("a take after one row grew did not give that row changed");

      browse::Order by_size{.key = browse::OrderKey::Size};
      take_start = Clock::now();
      browser.set_order(by_size);
      browse::FolderChanges sorted = view->take_changes();
      run.resort_ms = Millis(Clock::now() - take_start).count();
      if (!sorted.reset || sorted.count != FILE_COUNT)
        throw std::runtime_error("the re-sort gave no reset of every row");
      auto first = view->rows(0, 1);
      auto last = view->rows(FILE_COUNT - 1, 1);
      if (first.empty() || last.empty() || first[0].size > last[0].size)
        throw std::runtime_error("the rows are not by size after the re-sort");

      // Back to the names, whose natural comparison is the costly one.
      take_start = Clock::now();
      browser.set_order(browse::Order{});
      sorted = view->take_changes();
      run.resort_name_ms = Millis(Clock::now() - take_start).count();
      first = view->rows(0, 1);
      last = view->rows(FILE_COUNT - 1, 1);
      if (!sorted.reset || first.empty() || last.empty() || first[0].name != "item-000000.dat" ||
          last[0].name != "item-099999.dat")
        throw std::runtime_error("the rows are not by name after the second re-sort");
    }
    close_session(std::move(session));
    return run;
  }

  // One sftp run; throws with its stderr when it fails or hangs.
  TheirRun openssh(bool verbose = false, std::string* err = nullptr) const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    auto argv = client.sftp(batch());
    if (verbose) argv.insert(argv.begin() + 1, "-v");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const fs::path err_file = dir_ / "sftp.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("sftp could not be started");
    }

    // Reads its output as it comes, noting when each marker line arrives.
    std::optional<Clock::time_point> opened, first_name, done;
    int names = 0;
    std::string partial;
    std::string text_head;  // the first lines, for a failure message
    const auto deadline = Clock::now() + RUN_LIMIT;
    bool eof = false;
    while (!eof && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) {
        eof = true;
        break;
      }
      const auto now = Clock::now();
      partial.append(buffer, static_cast<std::size_t>(got));
      std::size_t begin = 0;
      for (std::size_t end; (end = partial.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string_view line(partial.data() + begin, end - begin);
        if (text_head.size() < 2000) text_head.append(line).append("\n");
        if (line.rfind("Remote working directory:", 0) == 0) {
          if (!opened) opened = now;
          else if (!done) done = now;
        } else if (opened && line.find("item-") != std::string_view::npos) {
          if (!first_name) first_name = now;
          ++names;
        }
      }
      partial.erase(0, begin);
    }
    ::close(out[0]);
    if (!eof) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string errors = testing::TempDir::read(err_file);
    if (err) *err = errors;
    if (!eof || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !opened || !first_name ||
        !done || names != FILE_COUNT) {
      std::string command;
      for (const auto& a : argv) command += a + " ";
      throw std::runtime_error("sftp failed (status " + std::to_string(status) + ", " +
                               std::to_string(names) + " names): " + command + "\n" + errors +
                               text_head);
    }
    return {Millis(*first_name - *opened).count(), Millis(*done - *opened).count()};
  }

  // Pins sftp's ssh to what our session agreed on, then checks in a verbose
  // run that it really used it. Returns the lines that say so.
  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = bench::pinned_settings(agreed);
    std::string err;
    openssh(true, &err);
    return bench::pinned_report(agreed, err, "sftp");
  }

 private:
  fs::path batch() const { return dir_ / "batch"; }

  std::shared_ptr<Session> open_session(const std::shared_ptr<Window>& window) {
    auto asker = std::make_shared<testing::ScriptedAsker>(
        [](const asker::Question&, std::size_t) { return testing::cancel(); });
    auto promise = std::make_shared<std::promise<api::Outcome<std::shared_ptr<Session>>>>();
    auto future = promise->get_future();
    core_->open_session(connection_id_, asker, window,
                        [promise](auto outcome) { promise->set_value(std::move(outcome)); });
    if (future.wait_for(OPEN_LIMIT) != std::future_status::ready)
      throw std::runtime_error("the session did not open in time");
    auto outcome = future.get();
    if (!outcome) throw std::runtime_error(outcome.error().message);
    if (!*outcome) throw std::runtime_error(outcome->error().fmt() + "\n" + server_->log());
    if (!window->wait_for<SessionState::Ready>(OPEN_LIMIT))
      throw std::runtime_error("the session did not become ready");
    return **outcome;
  }

  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
  std::string connection_id_;
  std::vector<std::string> pinned_;
};

int run(int argc, char** argv) {
  if (auto stop = bench::start(argc, argv, REPETITIONS, "bench_browse")) return *stop;

  Bed bed;
  // A first run of each side, untimed: it proves the bed works, warms the
  // caches on both sides and tells which algorithms to pin sftp to.
  ssh::ServerInfo agreed;
  bed.ours(&agreed);
  std::cout << "ours: kex " << agreed.kex << ", cipher " << agreed.cipher << ", mac " << agreed.mac
            << ", host key " << agreed.host_key_algorithm << "\n"
            << bed.pin(agreed) << std::flush;
  bed.openssh();

  bench::add_run("ours", [&] {
    OurRun r = bed.ours();
    return std::vector<std::pair<std::string, double>>{
        {"ready_ms", r.ready_ms},       {"first_page_ms", r.first_page_ms},
        {"listed_ms", r.listed_ms},
        {"take_ms", r.take_ms},         {"take_one_ms", r.take_one_ms},
        {"resort_ms", r.resort_ms},     {"resort_name_ms", r.resort_name_ms},
        {"takes", static_cast<double>(r.takes)},             {"takes_ms", r.takes_ms},
        {"takes_cpu_ms", r.takes_cpu_ms},
        {"peak_B/row", r.peak_bytes_per_row}, {"kept_B/row", r.kept_bytes_per_row},
        {"counted_B/row", r.counted_bytes_per_row}};
  });
  bench::add_run("openssh", [&] {
    TheirRun r = bed.openssh();
    return std::vector<std::pair<std::string, double>>{{"done_ms", r.done_ms},
                                                       {"first_name_ms", r.first_name_ms}};
  });

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ours = [&](const char* c) { return reporter.median("ours", c); };
  auto theirs = [&](const char* c) { return reporter.median("openssh", c); };
  std::printf("\n%-26s %9s %9s %13s\n", "medians (ms)", "ours", "OpenSSH", "ours/OpenSSH");
  const std::pair<const char*, const char*> lines[][2] = {
      {{"first page", "first_page_ms"}, {"", "first_name_ms"}},
      {{"whole listing", "ready_ms"}, {"", "done_ms"}}};
  for (const auto& line : lines) {
    auto a = ours(line[0].second);
    auto b = theirs(line[1].second);
    if (!a || !b) continue;
    std::printf("%-26s %9.1f %9.1f %13.2f\n", line[0].first, *a, *b, *a / *b);
  }
  for (const auto& [label, counter] :
       {std::pair{"last doorbell (of Ready)", "listed_ms"},
        std::pair{"take_changes, no change", "take_ms"},
        std::pair{"take_changes, one changed", "take_one_ms"},
        std::pair{"re-sort by size", "resort_ms"},
        std::pair{"re-sort by name", "resort_name_ms"},
        std::pair{"takes while listing (all)", "takes_ms"},
        std::pair{"  of them on the CPU", "takes_cpu_ms"}})
    if (auto a = ours(counter)) std::printf("%-26s %9.3f\n", label, *a);
  if (auto takes = ours("takes")) std::printf("%-26s %9.0f\n", "takes while listing", *takes);
  if (auto peak = ours("peak_B/row"))
    std::printf("%-26s %9.0f  (the process's, an upper bound)\n", "peak bytes per row", *peak);
  if (auto kept = ours("kept_B/row"))
    std::printf("%-26s %9.0f  (the process's, an upper bound)\n", "kept bytes per row", *kept);
  if (auto counted = ours("counted_B/row"))
    std::printf("%-26s %9.0f  (the cache's count, goal <= 300)\n", "kept bytes per row", *counted);

  std::printf("\nthe cache's own count, bytes per row (no server)\n");
  std::vector<std::pair<std::size_t, CountedMemory>> counted;
  for (const std::size_t rows : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const CountedMemory m = counted_listing(rows);
    counted.emplace_back(rows, m);
    std::printf("%9zu rows: kept %6.0f, peak %6.0f; kept: records %.0f, indexes %.0f, view %.0f, "
                "changes %.0f\n",
                rows, m.kept, m.peak, m.records, m.indexes, m.view, m.changes);
  }

  std::printf("\ngoals\n");
  if (auto a = ours("ready_ms"), b = theirs("done_ms"); a && b)
    print_goal("whole listing of 100,000 / sftp ls -1f", *a / *b, 0.50);
  if (auto a = ours("take_one_ms")) print_goal("take_changes after one changed row, ms", *a, 1.0);
  for (const auto& [rows, m] : counted) {
    const std::string n = rows == 100'000 ? "100,000" : "1,000,000";
    print_goal("bytes per cached row at " + n + ", kept", m.kept, 300);
    print_goal("bytes per cached row at " + n + ", peak", m.peak, 450);
  }
  return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_browse", tessaly::bench::run, argc, argv);
}
