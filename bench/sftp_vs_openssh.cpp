// How fast the core's SFTP client moves files and lists folders, next to
// OpenSSH's own sftp, both against the same real sshd on 127.0.0.1.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   cmake -S . -B build/bench -G Ninja -DTESSALY_BENCH=ON &&
//   ninja -C build/bench bench_sftp_vs_openssh && build/bench/bench/bench_sftp_vs_openssh
// Google Benchmark's flags apply, such as --benchmark_repetitions=11 or
// --benchmark_filter=download; each repetition is one run, and the table at
// the end gives the medians. It needs about 800 MB under /tmp and 10 MB in
// /dev/shm, all removed at the end.
//
// What is timed:
// - ours: from the start of Connector::connect, through sftp::open, until the
//   work is done (the goodbye comes after the clock has stopped); the "work"
//   column leaves out the connecting and the opening;
// - OpenSSH: `sftp -b batch` from spawning the process until it has exited,
//   so its figure also holds starting two processes and the goodbye. The
//   "work" column takes off the median of an empty batch.
// Both sign in with the same Ed25519 key; sftp is pinned to the key
// exchange, cipher and MAC our side agreed on, and a verbose run checks it.
// sftp keeps its defaults otherwise: with the server's limits@openssh.com it
// asks up to 255 KiB per READ and WRITE, 64 requests at a time.
//
// The lines:
// - download: one 256 MiB file to a local file. Ours is a plain loop that
//   keeps READs in flight as Throughput allows, of the size it gives, and
//   writes each reply at its offset; sftp does `get`.
// - upload: the same with WRITEs; sftp does `put`.
// - small files: 2,000 files of 4 KiB, each read from a local file and
//   written with write_whole_file, which goes through a partial file, sets
//   the mode, flushes (fsync@openssh.com) and renames over the target. The
//   like-for-like figure is sftp -f (`put` flushing each file); plain `put`
//   is shown too. Ours runs one file at a time ("serial") and, as a figure
//   sftp has no counterpart for, 8 files at once on the one channel. They go
//   once to the account's home on disk, where the flushes wait on the disk
//   (and on whatever else uses it), and once to a folder on tmpfs, where
//   flushing costs nothing and what is left is the clients' own cost.
// - listing: a folder of 100,000 empty files with list_folder; sftp does
//   `ls -1f` (names only, unsorted).
//
// "our CPU" is the user and system time of this whole process during a run.
// Memory: before each of our runs freed memory is given back (malloc_trim)
// and the process's peak resident size is reset (5 into
// /proc/self/clear_refs); VmHWM is read after the run. "our peak" is that
// peak, bed and runtime included, and "growth" how far it rose above the
// resident size the run started from (memory that the allocator's
// per-thread arenas keep after an earlier line stays resident, so the peaks
// of later lines start higher). For OpenSSH, the VmHWM of sftp and of the
// ssh it runs are read every 20 ms while they run and added up. Like the
// times, every figure in the last table is the median of a line's runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "bench_support.h"
#include "sftp/sftp.h"
#include "sftp/throughput.h"
#include "connect/connect.h"
#include "ssh/connection.h"
#include "store/connection.h"
#include "store/store.h"
#include "support/memory_platform.h"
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
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Runs of each line unless the command line says otherwise.
constexpr int REPETITIONS = 7;
// One run of either side may take this long before it counts as hung.
constexpr auto RUN_LIMIT = 180s;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 2'000;
constexpr std::size_t SMALL_SIZE = 4'096;
constexpr int SMALL_AT_ONCE = 8;
constexpr int LISTED_COUNT = 100'000;
constexpr std::uint32_t FILE_MODE = 0644;

// How often the peaks of sftp and its ssh are read while they run.
constexpr auto PEAK_SAMPLING = 20ms;

// What one of our runs measured.
struct OurRun {
  double total_ms = 0;  // connecting, opening SFTP and the work
  double work_ms = 0;
  double cpu_ms = 0;    // user and system time of the whole process
  long peak_kib = 0;    // VmHWM after the run, reset before it
  long growth_kib = 0;  // the peak less the resident size before the run
};

// What one run of sftp measured.
struct TheirRun {
  double ms = 0;
  long peak_kib = 0;  // sftp's and its ssh's, added up
};

// The counters of a run, shown in the console's table and kept as medians.
constexpr const char* WORK_MS = "work_ms";
constexpr const char* CPU_MS = "cpu_ms";
constexpr const char* PEAK_MB = "peak_MB";
constexpr const char* GROWTH_MB = "growth_MB";

Figures figures(const OurRun& run) {
  return {{"ms", run.total_ms},
          {WORK_MS, run.work_ms},
          {CPU_MS, run.cpu_ms},
          {PEAK_MB, run.peak_kib / 1024.0},
          {GROWTH_MB, run.growth_kib / 1024.0}};
}
Figures figures(const TheirRun& run) { return {{"ms", run.ms}, {PEAK_MB, run.peak_kib / 1024.0}}; }

// A resident size, in KiB, from a process's status ("self" or a pid); -1
// when the process or the field is gone.
long status_kib(const std::string& process, std::string_view field) {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}
long status_kib(std::string_view field) { return status_kib("self", field); }

// Gives freed memory back, then lets VmHWM start again from the resident
// size: otherwise the heap an earlier line grew would count for every later
// one.
void reset_peak() {
  ::malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double process_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The peaks of a process and of its children, by pid, kept up to date while
// it runs. Peaks are not read from wait4: a child made by posix_spawn starts
// in this process's memory, and its ru_maxrss keeps this process's peak.
void sample_peaks(pid_t pid, std::map<pid_t, long>& peaks) {
  std::vector<pid_t> pids = {pid};
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  for (pid_t child; children >> child;) pids.push_back(child);
  for (pid_t p : pids) peaks[p] = std::max(peaks[p], status_kib(std::to_string(p), "VmHWM"));
}

// Fills a file with pseudo-random bytes (xorshift), so that nothing on the
// way can make it smaller.
void write_random_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0; written < size;) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    const auto n = std::min<std::uint64_t>(size - written, block.size() * sizeof(block[0]));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
    if (x.gcount() == 0) return true;
  }
}

Bytes read_local(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes.str();
}

// A file descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Problem local_problem(const fs::path& path, const char* what) {
  return Problem::lost(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// One READ or WRITE on its way.
struct Outstanding {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  sftp::InFlight sent;
};

// The oldest request's reply, awaited; its bytes leave the window. A
// failed wait gives nothing and sets the problem.
struct Answered {
  Outstanding request;
  Clock::time_point sent_at;
  sftp::SftpReply reply;
};

asio::awaitable<std::optional<Answered>> await_oldest(sftp::SftpClient& client,
                                                      std::deque<Outstanding>& queue,
                                                      std::uint64_t& in_flight,
                                                      std::optional<Problem>& problem) {
  Outstanding oldest = std::move(queue.front());
  queue.pop_front();
  const auto sent_at = oldest.sent.sent;
  auto reply = co_await client.await_reply(std::move(oldest.sent));
  in_flight -= oldest.length;
  if (!reply) {
    problem = reply.error();
    co_return std::nullopt;
  }
  co_return Answered{std::move(oldest), sent_at, std::move(*reply)};
}

// The download loop: READs are sent while the pacing allows, each of the
// size it gives; the oldest reply is awaited, its round trip recorded and
// its data written at its offset. A short reply asks again for the rest.
asio::awaitable<Result<void>> download(sftp::SftpClient& client, Bytes remote, fs::path local) {
  auto attrs = co_await client.stat(remote);
  if (!attrs) co_return fail(attrs.error());
  if (!attrs->size) co_return fail(Problem::lost("the server gave no size"));
  const std::uint64_t size = *attrs->size;
  Fd out(::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) co_return fail(local_problem(local, "cannot open"));
  sftp::Attrs none;
  auto handle = co_await client.open(remote, sftp::fxf::READ, std::move(none));
  if (!handle) co_return fail(handle.error());

  auto pacing = sftp::Throughput::for_client(client, client.max_read_length());
  std::deque<Outstanding> queue;
  std::uint64_t next = 0, in_flight = 0;
  std::optional<Problem> problem;
  auto send = [&](std::uint64_t offset, std::uint32_t length) -> asio::awaitable<bool> {
    auto sent = co_await client.read(*handle, offset, length);
    if (!sent) {
      problem = sent.error();
      co_return false;
    }
    queue.push_back({offset, length, std::move(*sent)});
    in_flight += length;
    co_return true;
  };
  while (!problem && (next < size || !queue.empty())) {
    while (next < size && pacing.can_send(in_flight)) {
      const auto length =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(pacing.chunk(), size - next));
      if (!co_await send(next, length)) break;
      next += length;
    }
    if (problem || queue.empty()) break;
    auto answered = co_await await_oldest(client, queue, in_flight, problem);
    if (!answered) break;
    const Outstanding& oldest = answered->request;
    auto data = sftp::expect_data(std::move(answered->reply), remote);
    if (!data) {
      problem = data.error();
      break;
    }
    if (!*data || (*data)->empty()) {
      problem = Problem::lost("the file ended early");
      break;
    }
    const Bytes& bytes = **data;
    pacing.record(Clock::now() - answered->sent_at, bytes.size());
    if (::pwrite(out.get(), bytes.data(), bytes.size(), static_cast<off_t>(oldest.offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      problem = local_problem(local, "cannot write");
      break;
    }
    if (bytes.size() < oldest.length)
      (void)co_await send(oldest.offset + bytes.size(),
                          oldest.length - static_cast<std::uint32_t>(bytes.size()));
  }
  queue.clear();
  auto closed = co_await client.close(std::move(*handle));
  if (problem) co_return fail(std::move(*problem));
  if (!closed) co_return fail(closed.error());
  co_return Result<void>{};
}

// The upload loop: WRITEs of the size the pacing gives, read from the local
// file as they are sent; the oldest reply is awaited and recorded.
asio::awaitable<Result<void>> upload(sftp::SftpClient& client, fs::path local, Bytes remote) {
  Fd in(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) co_return fail(local_problem(local, "cannot open"));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) co_return fail(local_problem(local, "cannot stat"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  sftp::Attrs rights;
  rights.permissions = FILE_MODE;
  auto handle = co_await client.open(remote, sftp::fxf::WRITE | sftp::fxf::CREAT | sftp::fxf::TRUNC,
                                     std::move(rights));
  if (!handle) co_return fail(handle.error());

  auto pacing = sftp::Throughput::for_client(client, client.max_write_length());
  std::deque<Outstanding> queue;
  std::uint64_t next = 0, in_flight = 0;
  std::optional<Problem> problem;
  while (!problem && (next < size || !queue.empty())) {
    while (next < size && pacing.can_send(in_flight)) {
      const auto length =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(pacing.chunk(), size - next));
      Bytes data(length, '\0');
      if (::pread(in.get(), data.data(), length, static_cast<off_t>(next)) !=
          static_cast<ssize_t>(length)) {
        problem = local_problem(local, "cannot read");
        break;
      }
      auto sent = co_await client.write(*handle, next, std::move(data));
      if (!sent) {
        problem = sent.error();
        break;
      }
      queue.push_back({next, length, std::move(*sent)});
      in_flight += length;
      next += length;
    }
    if (problem || queue.empty()) break;
    auto answered = co_await await_oldest(client, queue, in_flight, problem);
    if (!answered) break;
    if (auto ok = sftp::expect_ok(answered->reply, remote); !ok) {
      problem = ok.error();
      break;
    }
    pacing.record(Clock::now() - answered->sent_at, answered->request.length);
  }
  queue.clear();
  auto closed = co_await client.close(std::move(*handle));
  if (problem) co_return fail(std::move(*problem));
  if (!closed) co_return fail(closed.error());
  co_return Result<void>{};
}

// The small files of one run, handed out by index to whoever writes next.
struct SmallFiles {
  fs::path local;  // holding "f0000" ...
  Bytes remote;    // the folder they go to
  std::atomic<int> next{0};
  std::mutex mutex;
  std::optional<Problem> problem;
};

std::string small_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d", i);
  return name;
}

asio::awaitable<void> write_small_files(sftp::SftpClient& client, SmallFiles& job) {
  for (;;) {
    const int i = job.next.fetch_add(1);
    if (i >= SMALL_COUNT) co_return;
    {
      std::lock_guard lock(job.mutex);
      if (job.problem) co_return;
    }
    const std::string name = small_name(i);
    Bytes bytes = read_local(job.local / name);
    Bytes path = job.remote + "/" + name;
    auto written =
        co_await sftp::write_whole_file(client, std::move(path), std::move(bytes), FILE_MODE);
    if (!written) {
      std::lock_guard lock(job.mutex);
      if (!job.problem) job.problem = written.error();
      co_return;
    }
  }
}

asio::awaitable<Result<void>> small_files(sftp::SftpClient& client, SmallFiles& job, bool at_once) {
  if (at_once) {
    static_assert(SMALL_AT_ONCE == 8, "the writers below are spelt out");
    co_await (write_small_files(client, job) && write_small_files(client, job) &&
              write_small_files(client, job) && write_small_files(client, job) &&
              write_small_files(client, job) && write_small_files(client, job) &&
              write_small_files(client, job) && write_small_files(client, job));
  } else {
    co_await write_small_files(client, job);
  }
  if (job.problem) co_return fail(*job.problem);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> listing(sftp::SftpClient& client, Bytes folder) {
  auto entries = co_await client.list_folder(std::move(folder));
  if (!entries) co_return fail(entries.error());
  if (entries->size() != static_cast<std::size_t>(LISTED_COUNT))
    co_return fail(Problem::lost("listed " + std::to_string(entries->size()) + " entries"));
  co_return Result<void>{};
}

// The bed: a test account with an authorized Ed25519 key and its files, an
// sshd for it, a store whose only trusted key is that server's, and the
// local side's files.
class Bed : public ServerBed {
 public:
  using Work = std::function<asio::awaitable<Result<void>>(sftp::SftpClient&)>;

  Bed() {

    store_ = bench::open_trusting_store(rt_, dir_.path(), platform_, *server_);
    make_files();
  }

  // The remote side's paths, as the server names them (the account's home
  // is local, so they are also where the files lie on disk).
  fs::path home() const { return account_->home; }
  fs::path big() const { return home() / "big.bin"; }
  fs::path uploaded() const { return home() / "up.bin"; }
  // On disk in the home, where the flushes reach the disk; or on tmpfs,
  // where they cost nothing and the clients' own costs show.
  fs::path small_remote(bool tmpfs) const { return tmpfs ? shm_.path / "small" : home() / "small"; }
  fs::path listed() const { return home() / "many"; }
  // The local side's.
  fs::path downloaded() const { return dir_ / "down.bin"; }
  fs::path small_local() const { return dir_ / "small"; }

  // An empty folder for the small files, owned by the account; untimed.
  void clear_small_remote(bool tmpfs) const {
    fs::remove_all(small_remote(tmpfs));
    fs::create_directory(small_remote(tmpfs));
    give(small_remote(tmpfs));
  }

  // One run of ours: connect, open SFTP, the work; the connection is closed
  // after the clock has stopped.
  OurRun ours(const Work& work, ssh::ServerInfo* agreed = nullptr) {
    connect::Connector connector(store_, timings_, record());
    OurRun run;
    reset_peak();
    const long resident_before = status_kib("VmRSS");
    const double cpu_before = process_cpu_ms();
    auto outcome = testing::run_call<void>(
        rt_,
        [&]() -> asio::awaitable<Result<void>> {
          const auto start = Clock::now();
          auto connected = co_await connector.connect(nullptr);
          if (!connected) co_return fail(connected.error());
          auto connection = *connected;
          auto client = co_await sftp::open(*connection);
          if (!client) co_return fail(client.error());
          const auto opened = Clock::now();
          auto done = co_await work(**client);
          const auto end = Clock::now();
          run.total_ms = Millis(end - start).count();
          run.work_ms = Millis(end - opened).count();
          if (agreed) *agreed = connection->server();
          limits_ = "ours: READ up to " + std::to_string((*client)->max_read_length()) +
                    " bytes, WRITE up to " + std::to_string((*client)->max_write_length()) +
                    ", in-flight factor " + std::to_string((*client)->in_flight_factor()) +
                    ", READDIR depth " + std::to_string((*client)->readdir_depth());
          client->reset();
          co_await connection->disconnect();
          co_return done;
        },
        RUN_LIMIT);
    run.peak_kib = status_kib("VmHWM");
    run.cpu_ms = process_cpu_ms() - cpu_before;
    run.growth_kib = run.peak_kib - resident_before;
    if (!outcome) throw std::runtime_error(outcome.error().message);
    if (!*outcome) throw std::runtime_error(outcome->error().fmt() + "\n" + server_->log());
    return run;
  }

  // `sftp [-f] -b batch` with the bed's key, timed from spawning it until it
  // has exited. Throws with sftp's stderr when it fails or hangs.
  // With `buffer`, sftp moves that many bytes a request, as ours does,
  // instead of the most the server's limits allow.
  TheirRun openssh(const fs::path& batch, bool flush = false, bool verbose = false,
                   std::string* err = nullptr, std::optional<std::uint32_t> buffer = {}) {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    auto argv = client.sftp(batch);
    if (flush) argv.insert(argv.begin() + 1, "-f");
    if (verbose) argv.insert(argv.begin() + 1, "-v");
    if (buffer) {
      argv.insert(argv.begin() + 1, std::to_string(*buffer));
      argv.insert(argv.begin() + 1, "-B");
    }
    // The peaks are read while it runs (see sample_peaks).
    std::map<pid_t, long> peaks;
    ChildOptions options;
    options.err_file = dir_ / "sftp.err";
    options.limit = std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT);
    options.while_running = [&peaks](pid_t pid) { sample_peaks(pid, peaks); };
    options.every = std::chrono::duration_cast<std::chrono::milliseconds>(PEAK_SAMPLING);
    ChildRun child = run_child(argv, options);
    if (err) *err = std::move(child.err);
    // sftp and ssh run side by side: their peaks add up.
    TheirRun run;
    run.ms = child.ms;
    for (const auto& [p, kib] : peaks) run.peak_kib += std::max(0L, kib);
    return run;
  }

  // Pins sftp to what our side agreed on, then checks in a verbose run that
  // it really used it. Returns the lines that say so.
  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = bench::pinned_settings(agreed);
    std::string err;
    openssh(batch("empty"), false, true, &err);
    return bench::pinned_report(agreed, err, "sftp");
  }

  fs::path batch(const std::string& name) const { return dir_ / ("batch-" + name); }
  // What the client settled on with this server, as of the last run.
  const std::string& limits() const { return limits_; }

 private:
  Connection record() const {
    Connection c;
    c.name = "Benchmark server";
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account_->name;
    c.auth = Auth{Auth::KeyFile{key_.private_key.string()}};
    return c;
  }

  void give(const fs::path& path) const {
    if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
      throw std::runtime_error("cannot give " + path.string() + " to the test account");
  }

  // The files both sides work on, and the batches of sftp. The server is
  // local, so the account's files are made on disk and handed to it.
  void make_files() {
    write_random_file(big(), BIG_SIZE);
    give(big());

    fs::create_directory(small_local());
    std::string block(SMALL_SIZE, '\0');
    for (int i = 0; i < SMALL_COUNT; ++i) {
      for (std::size_t j = 0; j < block.size(); ++j)
        block[j] = static_cast<char>('a' + (i * 31 + j) % 26);
      testing::TempDir::write(small_local() / small_name(i), block);
    }
    std::string shm = "/dev/shm/tessaly-bench-XXXXXX";
    if (!::mkdtemp(shm.data())) throw std::runtime_error("cannot make a folder in /dev/shm");
    shm_.path = shm;
    give(shm_.path);
    clear_small_remote(false);
    clear_small_remote(true);

    fs::create_directory(listed());
    give(listed());
    for (int i = 0; i < LISTED_COUNT; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "e%06d", i);
      const fs::path path = listed() / name;
      Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FILE_MODE));
      if (fd.get() < 0 || ::fchown(fd.get(), account_->uid, account_->gid) != 0)
        throw std::runtime_error("cannot make " + path.string());
    }

    testing::TempDir::write(batch("empty"), "");
    testing::TempDir::write(batch("download"),
                            "get " + big().string() + " " + downloaded().string() + "\n");
    testing::TempDir::write(batch("upload"),
                            "put " + big().string() + " " + uploaded().string() + "\n");
    for (bool tmpfs : {false, true}) {
      std::string puts;
      for (int i = 0; i < SMALL_COUNT; ++i)
        puts += "put " + (small_local() / small_name(i)).string() + " " +
                (small_remote(tmpfs) / small_name(i)).string() + "\n";
      testing::TempDir::write(batch(tmpfs ? "small-tmpfs" : "small-disk"), puts);
    }
    testing::TempDir::write(batch("listing"), "ls -1f " + listed().string() + "\n");
  }

  // Removed with what is in it.
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
  };

  Removed shm_;
  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  ssh::Timings timings_;
  std::vector<std::string> pinned_;
  std::string limits_;
};

int run(int argc, char** argv) {
  // Output piped into `head` must not end the process before the bed has
  // removed its big files and its account.
  ::signal(SIGPIPE, SIG_IGN);
  if (auto exit_code = start(argc, argv, REPETITIONS, "bench_sftp_vs_openssh")) return *exit_code;

  const long rss_at_start = status_kib("VmRSS");
  Bed bed;
  const long rss_with_bed = status_kib("VmRSS");

  Bed::Work nothing = [](sftp::SftpClient&) -> asio::awaitable<Result<void>> {
    co_return Result<void>{};
  };
  Bed::Work get = [&](sftp::SftpClient& client) {
    return download(client, bed.big().string(), bed.downloaded());
  };
  Bed::Work put = [&](sftp::SftpClient& client) {
    return upload(client, bed.big(), bed.uploaded().string());
  };
  Bed::Work list = [&](sftp::SftpClient& client) { return listing(client, bed.listed().string()); };
  // The small files' job lives for one run; the folder is emptied first.
  std::unique_ptr<SmallFiles> job;
  auto small_ours = [&](bool tmpfs, bool at_once) {
    bed.clear_small_remote(tmpfs);
    job = std::make_unique<SmallFiles>();
    job->local = bed.small_local();
    job->remote = bed.small_remote(tmpfs).string();
    Bed::Work work = [&job, at_once](sftp::SftpClient& client) {
      return small_files(client, *job, at_once);
    };
    return bed.ours(work);
  };
  auto small_openssh = [&](bool tmpfs, bool flush) {
    bed.clear_small_remote(tmpfs);
    return bed.openssh(bed.batch(tmpfs ? "small-tmpfs" : "small-disk"), flush);
  };

  // A first run of each kind, untimed: it proves the bed works and both
  // sides move the bytes whole, warms the caches and tells which
  // algorithms to pin sftp to.
  ssh::ServerInfo agreed;
  bed.ours(nothing, &agreed);
  std::cout << "ours: kex " << agreed.kex << ", cipher " << agreed.cipher << ", mac " << agreed.mac
            << ", host key " << agreed.host_key_algorithm << "\n"
            << bed.limits() << "\n"
            << bed.pin(agreed) << std::flush;
  bed.ours(get);
  if (!same_content(bed.big(), bed.downloaded())) throw std::runtime_error("ours: bad download");
  bed.openssh(bed.batch("download"));
  if (!same_content(bed.big(), bed.downloaded())) throw std::runtime_error("sftp: bad download");
  bed.ours(put);
  if (!same_content(bed.big(), bed.uploaded())) throw std::runtime_error("ours: bad upload");
  bed.openssh(bed.batch("upload"));
  if (!same_content(bed.big(), bed.uploaded())) throw std::runtime_error("sftp: bad upload");
  const fs::path last_small = bed.small_local() / small_name(SMALL_COUNT - 1);
  const fs::path last_small_remote = bed.small_remote(true) / small_name(SMALL_COUNT - 1);
  small_ours(true, true);
  if (!same_content(last_small, last_small_remote))
    throw std::runtime_error("ours: bad small file");
  small_openssh(true, true);
  if (!same_content(last_small, last_small_remote))
    throw std::runtime_error("sftp: bad small file");
  bed.ours(list);
  bed.openssh(bed.batch("listing"));

  add_run("session/ours", [&] { return figures(bed.ours(nothing)); });
  add_run("session/openssh", [&] { return figures(bed.openssh(bed.batch("empty"))); });
  add_run("download/ours", [&] { return figures(bed.ours(get)); });
  add_run("download/openssh", [&] { return figures(bed.openssh(bed.batch("download"))); });
  add_run("upload/ours", [&] { return figures(bed.ours(put)); });
  add_run("upload/openssh", [&] { return figures(bed.openssh(bed.batch("upload"))); });
  // Ours asks for at most 32 KiB a request whatever the server allows;
  // sftp held to the same size shows the cost of each request alone.
  const std::uint32_t ours_io = sftp::DEFAULT_IO_LENGTH;
  add_run("download/openssh_same_size", [&] {
    return figures(bed.openssh(bed.batch("download"), false, false, nullptr, ours_io));
  });
  add_run("upload/openssh_same_size", [&] {
    return figures(bed.openssh(bed.batch("upload"), false, false, nullptr, ours_io));
  });
  for (bool tmpfs : {false, true}) {
    const std::string where = tmpfs ? "small_tmpfs/" : "small_disk/";
    add_run(where + "ours_serial", [=] { return figures(small_ours(tmpfs, false)); });
    add_run(where + "ours_x8", [=] { return figures(small_ours(tmpfs, true)); });
    add_run(where + "openssh_put_f", [=] { return figures(small_openssh(tmpfs, true)); });
    add_run(where + "openssh_put", [=] { return figures(small_openssh(tmpfs, false)); });
  }
  add_run("listing/ours", [&] { return figures(bed.ours(list)); });
  add_run("listing/openssh", [&] { return figures(bed.openssh(bed.batch("listing"))); });

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // sftp's work: its whole time less that of an empty batch.
  const double theirs_session = reporter.median("session/openssh").value_or(0);
  std::printf("\n%-37s %8s %8s %6s | %8s %8s %6s | %7s | %8s %8s %8s\n", "medians (ms)", "ours",
              "OpenSSH", "ratio", "ours", "OpenSSH", "ratio", "our CPU", "our peak", "growth",
              "OSSH");
  std::printf("%-37s %8s %8s %6s | %8s %8s %6s | %7s | %8s %8s %8s\n", "", "whole", "whole", "",
              "work", "work", "", "(ms)", "(MB)", "(MB)", "(MB)");
  struct Line {
    const char* label;
    const char* ours;
    const char* theirs;
  };
  const Line lines[] = {
      {"download 256 MiB", "download/ours", "download/openssh"},
      {"upload 256 MiB", "upload/ours", "upload/openssh"},
      {"download 256 MiB, sftp -B 32768", "download/ours", "download/openssh_same_size"},
      {"upload 256 MiB, sftp -B 32768", "upload/ours", "upload/openssh_same_size"},
      {"2000 x 4 KiB disk, serial/put -f", "small_disk/ours_serial", "small_disk/openssh_put_f"},
      {"2000 x 4 KiB disk, serial/put", "small_disk/ours_serial", "small_disk/openssh_put"},
      {"2000 x 4 KiB disk, 8 at once/put -f", "small_disk/ours_x8", "small_disk/openssh_put_f"},
      {"2000 x 4 KiB tmpfs, serial/put -f", "small_tmpfs/ours_serial", "small_tmpfs/openssh_put_f"},
      {"2000 x 4 KiB tmpfs, serial/put", "small_tmpfs/ours_serial", "small_tmpfs/openssh_put"},
      {"2000 x 4 KiB tmpfs, 8 at once/put -f", "small_tmpfs/ours_x8", "small_tmpfs/openssh_put_f"},
      {"listing 100,000", "listing/ours", "listing/openssh"},
      {"session only (empty batch)", "session/ours", "session/openssh"},
  };
  for (const auto& line : lines) {
    auto ours = reporter.median(line.ours);
    auto theirs = reporter.median(line.theirs);
    if (!ours || !theirs) continue;
    std::printf("%-37s %8.1f %8.1f %6.2f |", line.label, *ours, *theirs, *ours / *theirs);
    auto ours_work = reporter.median(line.ours, WORK_MS);
    const double theirs_work = *theirs - theirs_session;
    if (ours_work && std::string_view(line.ours) != "session/ours")
      std::printf(" %8.1f %8.1f %6.2f |", *ours_work, theirs_work, *ours_work / theirs_work);
    else
      std::printf(" %8s %8s %6s |", "", "", "");
    std::printf(" %7.0f | %8.1f %8.1f %8.1f\n", reporter.median(line.ours, CPU_MS).value_or(0),
                reporter.median(line.ours, PEAK_MB).value_or(0),
                reporter.median(line.ours, GROWTH_MB).value_or(0),
                reporter.median(line.theirs, PEAK_MB).value_or(0));
  }
  std::printf("our resident size: %.1f MB at start, %.1f MB with the bed made\n",
              rss_at_start / 1024.0, rss_with_bed / 1024.0);
  return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_sftp_vs_openssh", tessaly::bench::run, argc, argv);
}
