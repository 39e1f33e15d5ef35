// How fast a window browses a large folder through a real server session,
// next to OpenSSH's sftp listing the same folder, both against the same real
// sshd on 127.0.0.1; how long the window's thread spends in its takes as the
// folder grows; and what the cache keeps per row.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
//   ninja -C build/rel bench_browse && build/rel/bench/bench_browse [--files=N,...] [--rounds=N] [--lines=TEXT]
// --files gives the folder sizes (1,000, 10,000, 100,000 and 300,000 unless
// given); each size has two lines, "N/ours" and "N/sftp", each run once a
// round, each round starting one line further on; the table gives the
// medians with the smallest and largest beside them.
//
// The bed: a test account whose home holds "many-N" for each size N, a
// folder of N files made directly on disk (sparse, of sizes that differ, so
// that sorting by size has work to do).
//
// Ours, each run in a session of its own, so that its browser cache is
// empty (the signing in is not timed):
// - first rows: from Browser::folder until the first take_changes after a
//   doorbell that gives rows (count > 0), and the first 100 of them read;
// - whole listing: from Browser::folder until a take_changes gives Ready.
//   The bench plays the window: it waits for each doorbell and takes the
//   changes at once on its own thread, as the window's thread does. The
//   session's sftp-server's own time on the CPU meanwhile (the scheduler's
//   count in /proc) is the floor a large listing is held to;
// - the doorbell's wait: from the listing's end in the cache (seen by a
//   watcher that asks the view every half millisecond) until the doorbell
//   that brings Ready rang, which the spacing of the doorbells may hold up
//   to one interval after the one before;
// - takes: every take_changes until Ready, their time together (per name
//   listed: total / N) and the longest of them;
// - take once Ready with nothing changed; after one row grew in the cache
//   (as a refresh of its path puts it there); a re-sort by size and back;
// - bytes per row: the cache's own count (browse::row_memory) once Ready,
//   with the view's list; and the process's peak and kept resident size
//   per row (upper bounds: they hold the connection's buffers and every
//   thread's arena).
// Checked every round: the view holds every file once, in the order of the
// names, each name with its size as on disk (a digest of both), and the
// takes after Ready give what changed and nothing else.
// OpenSSH: `sftp -b` with the batch "pwd", "ls -1f many-N", "pwd", signed
// in with a key and pinned to the key exchange, cipher and MAC our session
// agreed on (a verbose run checks it). Its clock starts at the first
// "Remote working directory" line, when it is signed in and its SFTP is
// open; its first rows are its first name line (it reads the whole folder
// before it prints a name); its whole listing ends at the second pwd's
// line. Checked every round: it printed every name of the folder once (a
// digest of them).
// A client that shows names as they come: the core's SFTP client over the
// standard input and output of `ssh -s ... sftp` (OpenSSH's transport,
// pinned and signed in as sftp is), its clock started once its SFTP is
// open; its first name is the first NAME reply of READDIR, its whole
// listing the last. Checked every round as sftp is. Our first rows are
// held to its first name, a frame later at most: sftp's own first name
// comes only once it has read the whole folder.
// Then, without a server, the cache's own count at 100,000 and 1,000,000
// rows of the same names: a first listing merged page by page (100 entries
// a page, entry by entry, the view taking its changes every 50 pages),
// then complete.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sys/stat.h>
#include "queue_bed.h"
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <span>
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
#include "sftp/client.h"
#include "store/connection.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/sftp_streams.h"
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

// Rounds unless the command line says otherwise.
constexpr int ROUNDS = 5;
// The folder sizes unless --files names others.
constexpr std::uint32_t SIZES[] = {1'000, 10'000, 100'000, 300'000};
// The size whose take time per name the others are held to.
constexpr std::uint32_t TAKES_BASE = 10'000;
// The rows a window reads for its first screen.
constexpr std::uint32_t PAGE = 100;
// One run of either side may take this long before it counts as hung.
constexpr auto RUN_LIMIT = 120s;
constexpr auto OPEN_LIMIT = 20s;
constexpr const char* PASSWORD = "bench-Pass-1";
// The window shows its first rows with the server's first reply: at most a
// frame after a client that shows the names as they come.
constexpr double FRAME_MS = 16;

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
  double take_ms = 0;    // once Ready, nothing changed
  double take_one_ms = 0;  // once Ready, after one row grew
  double resort_ms = 0;  // set_order by size and take_changes
  double resort_name_ms = 0;  // the same back to names
  int takes = 0;         // take_changes until Ready
  double takes_ms = 0;   // their time together
  double longest_take_ms = 0;
  double takes_cpu_ms = 0;  // the window thread's time on the CPU in them
  double peak_bytes_per_row = 0;
  double kept_bytes_per_row = 0;
  double counted_bytes_per_row = 0;  // by the cache's own count, with the view's list
  double server_cpu_ms = 0;  // the session's sftp-server on the CPU, from the start to Ready
  double doorbell_wait_ms = 0;  // the listing's end in the cache until the ring that brought Ready
  std::uint64_t digest = 0;  // of the names and sizes the view holds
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
  std::uint64_t digest = 0;  // of the names it printed
};

std::string folder_of(std::uint32_t files) { return "many-" + std::to_string(files); }

class Bed : public ServerBed {
 public:
  explicit Bed(const std::vector<std::uint32_t>& sizes) : ServerBed({.password = PASSWORD}) {
    for (const std::uint32_t files : sizes) {
      const fs::path folder = account_->home / folder_of(files);
      make_sized_files(*account_, folder, static_cast<int>(files));
      NamedSizes named, sized;
      for (const auto& entry : fs::directory_iterator(folder)) {
        named.emplace_back(entry.path().filename().string(), std::nullopt);
        sized.emplace_back(entry.path().filename().string(), entry.file_size());
      }
      names_[files] = names_digest(std::move(named));
      sized_[files] = names_digest(std::move(sized));
      testing::TempDir::write(batch(files), "pwd\nls -1f " + folder_of(files) + "\npwd\n");
    }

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

  // The digests of a folder's files as on disk: of its names, and of its
  // names with their sizes.
  std::uint64_t names(std::uint32_t files) const { return names_.at(files); }
  std::uint64_t sized(std::uint32_t files) const { return sized_.at(files); }

  // One run of ours over the folder of `files` in a new session. `agreed`
  // gets what the session agreed on.
  OurRun ours(std::uint32_t files, ssh::ServerInfo* agreed = nullptr) {
    auto window = std::make_shared<Window>();
    auto session = open_session(window);
    if (agreed) *agreed = session->server();
    OurRun run;
    {
      browse::Browser& browser = session->browser();
      const Bytes path = session->home() + "/" + folder_of(files);
      reset_peak();
      const long before_kib = status_kib("VmRSS");
      const bench::ProcessesCpu server_before = bench::processes_cpu_ms(account_->uid, "sftp-server");
      const auto start = Clock::now();
      const auto deadline = start + RUN_LIMIT;
      auto view = browser.folder(path);
      // When the cache had the whole listing: the view reads it from the
      // cache, not from what the window took.
      std::atomic<bool> watching{true};
      std::optional<Clock::time_point> listed;
      std::thread watcher([&] {
        while (watching.load()) {
          if (view->listed_at()) {
            listed = Clock::now();
            return;
          }
          std::this_thread::sleep_for(500us);
        }
      });
      bool ready = false;
      bool paged = false;
      Clock::time_point last_ring;
      while (!ready) {
        auto rang = window->wait_doorbell(deadline);
        if (!rang) {
          watching = false;
          watcher.join();
          throw std::runtime_error("no doorbell within the limit; state " +
                                   std::to_string(view->state().value().index()));
        }
        last_ring = *rang;
        const auto take_start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        browse::FolderChanges changes = view->take_changes();
        const double took = Millis(Clock::now() - take_start).count();
        run.takes_cpu_ms += thread_cpu_ms() - cpu_start;
        ++run.takes;
        run.takes_ms += took;
        run.longest_take_ms = std::max(run.longest_take_ms, took);
        if (!paged && changes.count > 0) {
          auto rows = view->rows(0, PAGE);
          benchmark::DoNotOptimize(rows);
          run.first_page_ms = Millis(Clock::now() - start).count();
          paged = true;
        }
        if (const auto* failed = changes.state.as<browse::FolderState::Failed>()) {
          watching = false;
          watcher.join();
          throw std::runtime_error("the listing failed: " + failed->problem.fmt());
        }
        ready = changes.state.is<browse::FolderState::Ready>();
        if (ready) run.ready_ms = Millis(Clock::now() - start).count();
      }
      watching = false;
      watcher.join();
      // Not seen before the watcher stopped: it ended within its last half
      // millisecond, after the ring.
      if (listed && *listed < last_ring)
        run.doorbell_wait_ms = Millis(last_ring - *listed).count();
      run.server_cpu_ms =
          bench::cpu_since(server_before, bench::processes_cpu_ms(account_->uid, "sftp-server"));
      const long peak_kib = status_kib("VmHWM");
      ::malloc_trim(0);
      const long kept_kib = status_kib("VmRSS");
      if (view->count() != files)
        throw std::runtime_error("the view holds " + std::to_string(view->count()) + " rows");
      run.peak_bytes_per_row = (peak_kib - before_kib) * 1024.0 / files;
      run.kept_bytes_per_row = (kept_kib - before_kib) * 1024.0 / files;
      run.counted_bytes_per_row =
          static_cast<double>(counted_bytes(session->shared()->cache(), *view)) / files;
      {
        NamedSizes shown;
        const auto rows = view->rows(0, files);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (i > 0 && !(rows[i - 1].name < rows[i].name))
            throw std::runtime_error("the rows are not in the order of their names");
          shown.emplace_back(std::string(rows[i].name), rows[i].size);
        }
        run.digest = names_digest(std::move(shown));
      }

      auto take_start = Clock::now();
      browse::FolderChanges same = view->take_changes();
      run.take_ms = Millis(Clock::now() - take_start).count();
      if (same.reset || !same.removed.empty() || !same.inserted.empty() || !same.changed.empty())
        throw std::runtime_error("a take with nothing changed gave changes");

      // A row in the middle grows: by name it keeps its place.
      const browse::CacheRef& cache = session->shared()->cache();
      const std::uint32_t middle = files / 2;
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
      if (!sorted.reset || sorted.count != files)
        throw std::runtime_error("the re-sort gave no reset of every row");
      auto first = view->rows(0, 1);
      auto last = view->rows(files - 1, 1);
      if (first.empty() || last.empty() || first[0].size > last[0].size)
        throw std::runtime_error("the rows are not by size after the re-sort");

      // Back to the names, whose natural comparison is the costly one.
      take_start = Clock::now();
      browser.set_order(browse::Order{});
      sorted = view->take_changes();
      run.resort_name_ms = Millis(Clock::now() - take_start).count();
      first = view->rows(0, 1);
      last = view->rows(files - 1, 1);
      char last_name[32];
      std::snprintf(last_name, sizeof last_name, "item-%06u.dat", files - 1);
      if (!sorted.reset || first.empty() || last.empty() || first[0].name != "item-000000.dat" ||
          last[0].name != last_name)
        throw std::runtime_error("the rows are not by name after the second re-sort");
    }
    close_session(std::move(session));
    return run;
  }

  // One sftp run over the folder of `files`; throws with its stderr when it
  // fails or hangs.
  TheirRun openssh(std::uint32_t files, bool verbose = false, std::string* err = nullptr) const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    auto argv = client.sftp(batch(files));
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
    NamedSizes printed;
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
        } else if (opened && !done && line.rfind("sftp>", 0) != 0 && !line.empty()) {
          if (!first_name) first_name = now;
          ++names;
          const auto slash = line.rfind('/');
          printed.emplace_back(std::string(slash == std::string_view::npos ? line : line.substr(slash + 1)),
                               std::nullopt);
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
        !done || names != static_cast<int>(files)) {
      std::string command;
      for (const auto& a : argv) command += a + " ";
      throw std::runtime_error("sftp failed (status " + std::to_string(status) + ", " +
                               std::to_string(names) + " names): " + command + "\n" + errors +
                               text_head);
    }
    return {Millis(*first_name - *opened).count(), Millis(*done - *opened).count(),
            names_digest(std::move(printed))};
  }

  // One run of the core's SFTP client over `ssh -s ... sftp` over the
  // folder of `files`: its first NAME reply and its last, from its SFTP's
  // opening; throws when it fails or hangs.
  TheirRun streamed(std::uint32_t files) {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    testing::SftpServerOptions options;
    options.program = client.ssh({"-s", "sftp"});
    const Bytes folder = (account_->home / folder_of(files)).string();
    auto outcome = testing::run_call<TheirRun>(
        rt_,
        [&]() -> asio::awaitable<Result<TheirRun>> {
          auto stream = testing::sftp_server_stream(rt_.executor(), options);
          auto opened = co_await sftp::open_over(stream);
          if (!opened) co_return fail(std::move(opened.error()));
          std::shared_ptr<sftp::SftpClient> sftp = std::move(*opened);
          std::optional<Clock::time_point> first;
          NamedSizes printed;
          const auto start = Clock::now();
          auto names = co_await sftp->read_dir(folder, [&](std::span<const sftp::NameEntry> page) {
            if (!first && !page.empty()) first = Clock::now();
          });
          const auto done = Clock::now();
          if (!names) co_return fail(std::move(names.error()));
          for (const auto& entry : *names) printed.emplace_back(std::string(entry.name), std::nullopt);
          if (!first || printed.size() != files)
            co_return fail(Problem::lost("the client listed " + std::to_string(printed.size()) + " names"));
          co_return TheirRun{Millis(*first - start).count(), Millis(done - start).count(),
                             names_digest(std::move(printed))};
        },
        RUN_LIMIT);
    if (!outcome) throw std::runtime_error("the SFTP client by ssh did not finish: " + outcome.error().message);
    if (!*outcome) throw std::runtime_error("the SFTP client by ssh failed: " + outcome->error().fmt());
    return **outcome;
  }

  // Pins sftp's ssh to what our session agreed on, then checks in a verbose
  // run that it really used it. Returns the lines that say so.
  std::string pin(const ssh::ServerInfo& agreed, std::uint32_t files) {
    pinned_ = bench::pinned_settings(agreed);
    std::string err;
    openssh(files, true, &err);
    return bench::pinned_report(agreed, err, "sftp");
  }

 private:
  fs::path batch(std::uint32_t files) const { return dir_ / ("batch-" + std::to_string(files)); }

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
  std::map<std::uint32_t, std::uint64_t> names_, sized_;
};

int run(int argc, char** argv) {
  auto wanted = bench::rounds_wanted(
      argc, argv, ROUNDS, "bench_browse", {"files"},
      "  --files=N,...  the folder sizes (1000,10000,100000,300000 unless given)\n");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_browse needs test accounts: " << *why << "\n";
    return 1;
  }
  std::vector<std::uint32_t> sizes(std::begin(SIZES), std::end(SIZES));
  if (auto files = wanted->own.find("files"); files != wanted->own.end()) {
    sizes.clear();
    std::stringstream list(files->second);
    for (std::string one; std::getline(list, one, ',');) {
      const long n = std::atol(one.c_str());
      if (n < 1 || n > 999'999) {
        std::cerr << "bench_browse: --files takes sizes from 1 to 999,999\n";
        return 2;
      }
      sizes.push_back(static_cast<std::uint32_t>(n));
    }
  }

  bench::TimedRounds rounds;
  for (const std::uint32_t files : sizes) {
    rounds.add({std::to_string(files) + "/ours", {}});
    rounds.add({std::to_string(files) + "/sftp", {}});
    rounds.add({std::to_string(files) + "/sftp-server by ssh", {}});
  }
  rounds.keep_only(wanted->only);
  std::vector<std::uint32_t> used;
  for (const auto& line : rounds.lines()) {
    const auto files = static_cast<std::uint32_t>(std::stoul(line.name));
    if (std::find(used.begin(), used.end(), files) == used.end()) used.push_back(files);
  }

  Bed bed(used);
  std::map<std::uint32_t, std::vector<OurRun>> ours;
  std::map<std::uint32_t, std::vector<TheirRun>> theirs;
  std::map<std::uint32_t, std::vector<TheirRun>> streamed;
  bench::TimedRounds timed;
  // A line's run, kept for the figures, then checked: what it listed must
  // be the folder's.
  auto add = [&timed](const std::string& name, auto& runs, std::uint32_t files, auto run_once, auto figure,
                      std::function<std::uint64_t()> want, std::string wrong) {
    timed.add({name,
               [&runs, files, run_once, figure] {
                 runs[files].push_back(run_once());
                 return figure(runs[files].back());
               },
               {},
               [&runs, files, want, wrong] {
                 if (runs[files].back().digest != want()) throw std::runtime_error(wrong);
               }});
  };
  const auto done = [](const TheirRun& r) { return r.done_ms; };
  for (const auto& line : rounds.lines()) {
    const auto files = static_cast<std::uint32_t>(std::stoul(line.name));
    const auto names = [&bed, files] { return bed.names(files); };
    if (line.name.ends_with("/ours")) {
      add(line.name, ours, files, [&bed, files] { return bed.ours(files); },
          [](const OurRun& r) { return r.ready_ms; }, [&bed, files] { return bed.sized(files); },
          "our view's names and sizes are not the folder's");
    } else if (line.name.ends_with("/sftp-server by ssh")) {
      add(line.name, streamed, files, [&bed, files] { return bed.streamed(files); }, done, names,
          "the SFTP client's names are not the folder's");
    } else {
      add(line.name, theirs, files, [&bed, files] { return bed.openssh(files); }, done, names,
          "sftp's names are not the folder's");
    }
  }

  // A first run of each side, untimed: it proves the bed works, warms the
  // caches on both sides and tells which algorithms to pin sftp to.
  if (!used.empty()) {
    ssh::ServerInfo agreed;
    bed.ours(used.front(), &agreed);
    std::cout << "ours: kex " << agreed.kex << ", cipher " << agreed.cipher << ", mac " << agreed.mac
              << ", host key " << agreed.host_key_algorithm << "\n"
              << bed.pin(agreed, used.front()) << std::flush;
  }
  timed.run(wanted->rounds);
  timed.print(26, 1);

  auto of = [](const auto& runs, auto figure) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(figure(run));
    return bench::spread_of(std::move(values));
  };
  std::printf("\n%-10s %-34s %24s\n", "files", "figure", "median (smallest-largest)");
  for (const std::uint32_t files : used) {
    const auto& mine = ours[files];
    const auto& sftp = theirs[files];
    const auto& client = streamed[files];
    const auto line = [&](const char* label, bench::Spread spread, int decimals) {
      if (!std::isnan(spread.median))
        std::printf("%-10u %-34s %24s\n", files, label, bench::shown(spread, decimals).c_str());
    };
    line("ours, first rows (ms)", of(mine, [](const OurRun& r) { return r.first_page_ms; }), 1);
    line("ours, whole listing (ms)", of(mine, [](const OurRun& r) { return r.ready_ms; }), 1);
    line("sftp-server for ours, CPU (ms)", of(mine, [](const OurRun& r) { return r.server_cpu_ms; }), 1);
    line("sftp, first name (ms)", of(sftp, [](const TheirRun& r) { return r.first_name_ms; }), 1);
    line("sftp, whole listing (ms)", of(sftp, [](const TheirRun& r) { return r.done_ms; }), 1);
    line("client by ssh, first name (ms)", of(client, [](const TheirRun& r) { return r.first_name_ms; }), 1);
    line("client by ssh, whole listing (ms)", of(client, [](const TheirRun& r) { return r.done_ms; }), 1);
    line("doorbell's wait before Ready (ms)", of(mine, [](const OurRun& r) { return r.doorbell_wait_ms; }), 1);
    line("takes while listing", of(mine, [](const OurRun& r) { return double(r.takes); }), 0);
    line("takes, total (ms)", of(mine, [](const OurRun& r) { return r.takes_ms; }), 2);
    line("takes, total per name (us)", of(mine, [files](const OurRun& r) { return r.takes_ms * 1000 / files; }), 3);
    line("takes, longest (ms)", of(mine, [](const OurRun& r) { return r.longest_take_ms; }), 2);
    line("takes, on the CPU (ms)", of(mine, [](const OurRun& r) { return r.takes_cpu_ms; }), 2);
    line("take once Ready, no change (ms)", of(mine, [](const OurRun& r) { return r.take_ms; }), 3);
    line("take after one row grew (ms)", of(mine, [](const OurRun& r) { return r.take_one_ms; }), 3);
    line("re-sort by size (ms)", of(mine, [](const OurRun& r) { return r.resort_ms; }), 1);
    line("re-sort by name (ms)", of(mine, [](const OurRun& r) { return r.resort_name_ms; }), 1);
    line("bytes per row, cache's count", of(mine, [](const OurRun& r) { return r.counted_bytes_per_row; }), 0);
    line("bytes per row, process peak", of(mine, [](const OurRun& r) { return r.peak_bytes_per_row; }), 0);
    line("bytes per row, process kept", of(mine, [](const OurRun& r) { return r.kept_bytes_per_row; }), 0);
  }

  std::vector<std::pair<std::size_t, CountedMemory>> counted;
  if (wanted->only.empty() || bench::line_wanted("counted", wanted->only)) {
    std::printf("\nthe cache's own count, bytes per row (no server)\n");
    for (const std::size_t rows : {std::size_t{100'000}, std::size_t{1'000'000}}) {
      const CountedMemory m = counted_listing(rows);
      counted.emplace_back(rows, m);
      std::printf("%9zu rows: kept %6.0f, peak %6.0f; kept: records %.0f, indexes %.0f, view %.0f, "
                  "changes %.0f\n",
                  rows, m.kept, m.peak, m.records, m.indexes, m.view, m.changes);
    }
  }

  // A first listing is seen Ready up to one doorbell's spacing after the
  // one before it: below 100,000 files the goal leaves it one.
  constexpr double DOORBELL_MS = 100;
  std::printf("\ngoals\n");
  bench::Goals goals;
  const auto per_name = [&](std::uint32_t files) {
    return of(ours[files], [files](const OurRun& r) { return r.takes_ms * 1000 / files; }).median;
  };
  // Every size asked for, its lines run or not.
  for (const std::uint32_t files : sizes) {
    const std::string n = std::to_string(files) + " files: ";
    const auto& mine = ours[files];
    const auto& sftp = theirs[files];
    const double ready = of(mine, [](const OurRun& r) { return r.ready_ms; }).median;
    const double unheld = of(mine, [](const OurRun& r) { return r.ready_ms - r.doorbell_wait_ms; }).median;
    const double server = of(mine, [](const OurRun& r) { return r.server_cpu_ms; }).median;
    const double done = of(sftp, [](const TheirRun& r) { return r.done_ms; }).median;
    const double first = of(mine, [](const OurRun& r) { return r.first_page_ms; }).median;
    const double first_name =
        of(streamed[files], [](const TheirRun& r) { return r.first_name_ms; }).median;
    // A large listing is held to the server's own time for it: what
    // sftp-server spends reading the folder and writing its pages is the
    // floor that no client can go below. The view's last ring, which says
    // Ready, may wait up to one doorbell's spacing after the ring before it
    // once the last page came: the wait it did is the doorbell's, not the
    // listing's, and comes off.
    if (files >= 100'000) {
      goals.at_most(n + "whole listing less the doorbell's wait / sftp-server's CPU", unheld / server, 1.1);
    } else {
      goals.at_most(n + "whole listing - sftp ls -1f, ms", ready - done, DOORBELL_MS);
    }
    goals.at_most(n + "first rows - the client by ssh's first name, ms", first - first_name, FRAME_MS);
    if (files != TAKES_BASE && std::find(sizes.begin(), sizes.end(), TAKES_BASE) != sizes.end())
      goals.at_most(n + "take time per name / at 10,000", per_name(files) / per_name(TAKES_BASE), 1.5);
    goals.at_most(n + "longest take, ms", of(mine, [](const OurRun& r) { return r.longest_take_ms; }).median, 16);
    goals.at_most(n + "take after one changed row, ms", of(mine, [](const OurRun& r) { return r.take_one_ms; }).median, 1.0);
    goals.at_most(n + "bytes per row, cache's count", of(mine, [](const OurRun& r) { return r.counted_bytes_per_row; }).median, 300);
  }
  for (const std::size_t rows : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    const std::string n = rows == 100'000 ? "100,000" : "1,000,000";
    const auto m = std::find_if(counted.begin(), counted.end(), [&](const auto& each) { return each.first == rows; });
    goals.at_most("bytes per cached row at " + n + ", kept", m == counted.end() ? NAN : m->second.kept, 300);
    goals.at_most("bytes per cached row at " + n + ", peak", m == counted.end() ? NAN : m->second.peak, 450);
  }
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_browse", tessaly::bench::run, argc, argv);
}
