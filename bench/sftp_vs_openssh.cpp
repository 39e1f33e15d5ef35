// How fast the core's SFTP client moves files and lists folders, next to
// OpenSSH's own sftp and, for the bulk transfers, the raw channel of ssh,
// all against the same real sshd on 127.0.0.1.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   scripts/build && build/main/bench/bench_sftp_vs_openssh [--rounds=N] [--lines=TEXT]
// Every line runs once per round, the lines of a round in an order that
// turns from round to round, so that a change of the machine's load falls
// on every line alike; a line's figures are the median of its rounds, with
// the smallest and largest beside it. --lines keeps the lines whose name
// holds the text. It needs about 800 MB in /dev/shm and 10 MB under /tmp,
// all removed at the end.
//
// What is timed:
// - ours: from the start of Connector::connect, through sftp::open, until the
//   work is done (the goodbye comes after the clock has stopped); "work"
//   leaves out the connecting and the opening. Transfers run on the client's
//   executor, where its replies arrive, as the core's transfers do; the
//   listing runs on the runtime, as the browser's do;
// - OpenSSH: `sftp -b batch` (or `ssh host command` for the raw channel)
//   from spawning the process until it has exited, so its figure also holds
//   starting two processes and the goodbye; its "work" takes off the median
//   of an empty batch.
// Both sign in with the same Ed25519 key; sftp and ssh are pinned to the key
// exchange, cipher and MAC our side agreed on, and a verbose run checks it.
// sftp keeps its defaults otherwise: with the server's limits@openssh.com it
// asks up to 255 KiB per READ and WRITE, 64 requests at a time; the lines
// "sftp -B 32768" hold it to our request size.
//
// CPU: "client" is ours (the user and system time of this whole process
// during a run) or OpenSSH's (sftp with the ssh it runs, or ssh alone, from
// wait4); "server" is what sshd spent on the run's connection, sftp-server
// included: the listener's reaped children's time from /proc, read once
// every process of the connection has ended.
//
// The lines:
// - download: one 256 MiB file from tmpfs to a local file on tmpfs. Ours
//   is the transfer engine's own fetch (transfer::fetch_file, as the queue
//   runs it: READs in flight as its pacing allows, into a partial file
//   renamed over the target) after a STAT; sftp does `get`; the raw channel
//   is `ssh host head -c SIZE file` into the local file.
// - upload: the engine's own send (transfer::send_file) with WRITEs; sftp
//   does `put`; the raw channel is `ssh host 'cat > file'` from the local
//   file.
// What arrived is checked after every run, untimed: the big file's bytes
// against its source, and for the small files each one's.
// - small files: 2,000 files of 4 KiB, each read from a local file and
//   written with write_whole_file, which goes through a partial file, sets
//   the mode, flushes (fsync@openssh.com) and renames over the target. sftp
//   does `put` (and `put` with -f, flushing each file). Ours runs one file at
//   a time ("serial") and 8 files at once on the one channel. They go once
//   to the account's home on disk, where the flushes wait on the disk, and
//   once to a folder on tmpfs, where what is left is the clients' own cost.
// - listing: a folder of 100,000 empty files with list_folder; sftp does
//   `ls -1f` (names only, unsorted). Checked every round: ours listed every
//   name with its size and sftp printed every name, as the disk holds them
//   (a digest of each).
//
// Memory: before each of our runs freed memory is given back (malloc_trim)
// and the process's peak resident size is reset (5 into
// /proc/self/clear_refs); VmHWM is read after the run. For OpenSSH, the
// VmHWM of its processes is read every 20 ms while they run and added up.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include <thread>
#include <vector>

#include "bench_support.h"
#include "connect/connect.h"
#include "local/descriptors.h"
#include "runtime/runtime.h"
#include "sftp/sftp.h"
#include "signals/signals.h"
#include "transfer/transfer.h"
#include "ssh/connection.h"
#include "store/connection.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Rounds unless the command line says otherwise.
constexpr int ROUNDS = 7;
// One run of either side may take this long before it counts as hung.
constexpr auto RUN_LIMIT = 180s;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 2'000;
constexpr std::size_t SMALL_SIZE = 4'096;
constexpr int SMALL_AT_ONCE = 8;
constexpr int LISTED_COUNT = 100'000;
constexpr std::uint32_t FILE_MODE = 0644;

// How often the peaks of OpenSSH's processes are read while they run.
constexpr auto PEAK_SAMPLING = 20ms;
// How long sshd is given to reap a connection's processes after a run.
constexpr auto REAPING_LIMIT = 10s;

// What one run measured.
struct Sample {
  double ms = 0;                    // the whole run
  std::optional<double> work_ms;    // ours: without connecting and opening
  double client_cpu_ms = 0;         // ours, or OpenSSH's processes
  double server_cpu_ms = 0;         // sshd's processes for the run's connection
  double peak_mb = 0;               // ours: VmHWM; OpenSSH: its processes' added
  // Ours: how far the peak rose above the resident size the run started
  // from (memory that the allocator's per-thread arenas keep after an
  // earlier line stays resident, so the peaks of later lines start higher).
  double growth_mb = NAN;
};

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

double cpu_ms_of(const rusage& usage) {
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double process_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_ms_of(usage);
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

using local::Fd;

// What sshd's processes spend on a run's connection, sftp-server included:
// every process under the listener is read every 2 ms from the start of the
// run until they have all ended, and each one's time on the CPU as last
// read (its scheduler statistics, in ns) is added up. Reaped children's
// times are not read from the listener: a session that ends does not
// always wait for what it ran.
class ServerCpu {
 public:
  explicit ServerCpu(pid_t listener) : listener_(listener), thread_([this] { sample_until_stopped(); }) {}
  ~ServerCpu() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ServerCpu(const ServerCpu&) = delete;
  ServerCpu& operator=(const ServerCpu&) = delete;

  // Once the connection's processes have all ended: the time, in ms.
  // Afterwards own_cpu_ms() tells what the sampling cost this process.
  double stop() {
    const auto deadline = Clock::now() + REAPING_LIMIT;
    while (!children_of(listener_).empty()) {
      if (Clock::now() >= deadline) throw std::runtime_error("sshd kept a connection's processes");
      std::this_thread::sleep_for(1ms);
    }
    stopping_ = true;
    thread_.join();
    double ns = 0;
    for (const auto& [pid, on_cpu] : seen_) ns += on_cpu;
    return ns / 1e6;
  }
  double own_cpu_ms() const { return own_cpu_ms_; }

 private:
  static std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
  }

  void sample_until_stopped() {
    while (!stopping_) {
      std::vector<pid_t> todo = children_of(listener_);
      while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
        double on_cpu = 0;
        if (schedstat >> on_cpu) seen_[pid] = std::max(seen_[pid], on_cpu);
        for (pid_t child : children_of(pid)) todo.push_back(child);
      }
      std::this_thread::sleep_for(2ms);
    }
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    own_cpu_ms_ = cpu_ms_of(usage);
  }

  const pid_t listener_;
  std::atomic<bool> stopping_{false};
  std::map<pid_t, double> seen_;  // ns on the CPU, by process; the sampler's own
  double own_cpu_ms_ = 0;         // the sampler's, once it has stopped
  std::thread thread_;
};

// The download: the transfer engine's own fetch (a pipeline of READs as
// its pacing allows, into a partial file renamed over the target), after
// the STAT that the queue's walk makes.
asio::awaitable<Result<void>> download(sftp::SftpClient& client, Bytes remote, fs::path local) {
  auto attrs = co_await client.stat(remote);
  if (!attrs) co_return fail(attrs.error());
  auto fetched = co_await transfer::fetch_file(client, std::move(remote), std::move(*attrs),
                                               local.string(), true, signals::CancelNode::make());
  if (!fetched) co_return fail(fetched.error());
  co_return Result<void>{};
}

// The upload: the transfer engine's own send (through a partial file,
// renamed over the target), as the queue sends a new file.
asio::awaitable<Result<void>> upload(sftp::SftpClient& client, fs::path local, Bytes remote) {
  queue::SendOptions options;
  auto sent = co_await transfer::send_file(client, std::move(remote), local.string(),
                                           std::move(options), signals::CancelNode::make());
  if (!sent) co_return fail(sent.error());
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

// Every entry of the folder, each name with its size as the disk holds it
// (`expected`, their digest).
asio::awaitable<Result<void>> listing(sftp::SftpClient& client, Bytes folder, std::uint64_t expected) {
  auto entries = co_await client.list_folder(std::move(folder));
  if (!entries) co_return fail(entries.error());
  if (entries->size() != static_cast<std::size_t>(LISTED_COUNT))
    co_return fail(Problem::lost("listed " + std::to_string(entries->size()) + " entries"));
  NamedSizes listed;
  for (const auto& entry : *entries) listed.emplace_back(std::string(entry.name), entry.size);
  if (names_digest(std::move(listed)) != expected)
    co_return fail(Problem::lost("the names and sizes listed are not the folder's"));
  co_return Result<void>{};
}

// Removed with what is in it.
struct Removed {
  fs::path path;
  ~Removed() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

fs::path make_shm_folder() {
  std::string shm = "/dev/shm/tessaly-bench-XXXXXX";
  if (!::mkdtemp(shm.data())) throw std::runtime_error("cannot make a folder in /dev/shm");
  return shm;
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

  // The remote side's paths, as the server names them (the server is
  // local, so they are also where the files lie). The bulk files are on
  // tmpfs on both sides, so that no disk takes part.
  fs::path home() const { return account_->home; }
  fs::path big() const { return remote_shm_.path / "big.bin"; }
  fs::path uploaded() const { return remote_shm_.path / "up.bin"; }
  // On disk in the home, where the flushes reach the disk; or on tmpfs,
  // where they cost nothing and the clients' own costs show.
  fs::path small_remote(bool tmpfs) const {
    return tmpfs ? remote_shm_.path / "small" : home() / "small";
  }
  fs::path listed() const { return home() / "many"; }
  // The local side's.
  fs::path downloaded() const { return local_shm_.path / "down.bin"; }
  fs::path small_local() const { return dir_ / "small"; }

  // An empty folder for the small files, owned by the account; untimed.
  void clear_small_remote(bool tmpfs) const {
    fs::remove_all(small_remote(tmpfs));
    fs::create_directory(small_remote(tmpfs));
    give(small_remote(tmpfs));
  }

  // Where our work runs: a transfer on the client's executor, as the
  // core's transfers do; a listing on the runtime, as the browser lists.
  enum class Where { ClientExecutor, Runtime };

  // One run of ours: connect, open SFTP, the work; the connection is closed
  // after the clock has stopped.
  Sample ours(const Work& work, Where where = Where::ClientExecutor,
              ssh::ServerInfo* agreed = nullptr) {
    connect::Connector connector(store_, timings_, record());
    Sample run;
    reset_peak();
    const long resident_before = status_kib("VmRSS");
    const double cpu_before = process_cpu_ms();
    ServerCpu server(*server_->pid());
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
          Result<void> done;
          if (where == Where::ClientExecutor) {
            done = co_await asio::co_spawn((*client)->executor(), work(**client),
                                           asio::use_awaitable);
          } else {
            done = co_await work(**client);
          }
          const auto end = Clock::now();
          run.ms = Millis(end - start).count();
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
    run.peak_mb = status_kib("VmHWM") / 1024.0;
    run.growth_mb = run.peak_mb - resident_before / 1024.0;
    if (!outcome) throw std::runtime_error(outcome.error().message);
    if (!*outcome) throw std::runtime_error(outcome->error().fmt() + "\n" + server_->log());
    run.server_cpu_ms = server.stop();
    run.client_cpu_ms = process_cpu_ms() - cpu_before;
    // The sampler of the server runs in this process: its time is not ours.
    run.client_cpu_ms -= server.own_cpu_ms();
    return run;
  }

  // `sftp [-f] [-B buffer] -b batch` with the bed's key, timed from spawning
  // it until it has exited. Throws with sftp's stderr when it fails or hangs.
  Sample sftp(const fs::path& batch, bool flush = false, std::optional<std::uint32_t> buffer = {},
              std::string* verbose = nullptr, std::optional<fs::path> out = std::nullopt) {
    auto argv = openssh_client().sftp(batch);
    if (flush) argv.insert(argv.begin() + 1, "-f");
    if (verbose) argv.insert(argv.begin() + 1, "-v");
    if (buffer) {
      argv.insert(argv.begin() + 1, std::to_string(*buffer));
      argv.insert(argv.begin() + 1, "-B");
    }
    ChildOptions options;
    if (out) options.out_file = *out;
    return openssh(argv, options, verbose);
  }
  // The folder listed, as its disk holds it: the digest of its names, and
  // of its names with their sizes.
  std::uint64_t listed_names(bool sized) const {
    NamedSizes files;
    for (const auto& entry : fs::directory_iterator(listed())) {
      files.emplace_back(entry.path().filename().string(),
                         sized ? std::optional<std::uint64_t>(entry.file_size()) : std::nullopt);
    }
    return names_digest(std::move(files));
  }
  // The digest of the names an `ls -1f` of sftp printed to `out`.
  static std::uint64_t printed_names(const fs::path& out) {
    std::ifstream in(out);
    NamedSizes names;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.rfind("sftp>", 0) == 0) continue;
      const auto slash = line.rfind('/');
      names.emplace_back(slash == std::string::npos ? line : line.substr(slash + 1), std::nullopt);
    }
    return names_digest(std::move(names));
  }

  // The raw channel: `ssh host command`, its standard input and output the
  // files given.
  Sample ssh(const std::string& command, ChildOptions options) {
    return openssh(openssh_client().ssh({command}), std::move(options));
  }

  // Pins OpenSSH's tools to what our side agreed on, then checks in a
  // verbose run that sftp really used it. Returns the lines that say so.
  std::string pin(const ssh::ServerInfo& agreed) {
    pinned_ = bench::pinned_settings(agreed);
    std::string err;
    sftp(batch("empty"), false, {}, &err);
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

  testing::OpenSshClient openssh_client() const {
    auto client = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    client.identity = key_.private_key;
    client.settings = pinned_;
    client.settings.push_back("PreferredAuthentications=publickey");
    return client;
  }

  Sample openssh(const std::vector<std::string>& argv, ChildOptions options,
                 std::string* err = nullptr) {
    // The peaks are read while it runs (see sample_peaks).
    std::map<pid_t, long> peaks;
    options.err_file = dir_ / "openssh.err";
    options.limit = std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT);
    options.while_running = [&peaks](pid_t pid) { sample_peaks(pid, peaks); };
    options.every = std::chrono::duration_cast<std::chrono::milliseconds>(PEAK_SAMPLING);
    ServerCpu server(*server_->pid());
    ChildRun child = run_child(argv, options);
    if (err) *err = std::move(child.err);
    Sample run;
    run.ms = child.ms;
    run.client_cpu_ms = child.cpu_ms;
    run.server_cpu_ms = server.stop();
    // sftp and ssh run side by side: their peaks add up.
    long peak_kib = 0;
    for (const auto& [p, kib] : peaks) peak_kib += std::max(0L, kib);
    run.peak_mb = peak_kib / 1024.0;
    return run;
  }

  void give(const fs::path& path) const {
    if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
      throw std::runtime_error("cannot give " + path.string() + " to the test account");
  }

  // The files both sides work on, and the batches of sftp. The server is
  // local, so the account's files are made here and handed to it.
  void make_files() {
    remote_shm_.path = make_shm_folder();
    give(remote_shm_.path);
    local_shm_.path = make_shm_folder();
    write_random_file(big(), BIG_SIZE);
    give(big());

    fs::create_directory(small_local());
    std::string block(SMALL_SIZE, '\0');
    for (int i = 0; i < SMALL_COUNT; ++i) {
      for (std::size_t j = 0; j < block.size(); ++j)
        block[j] = static_cast<char>('a' + (i * 31 + j) % 26);
      testing::TempDir::write(small_local() / small_name(i), block);
    }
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

  Removed remote_shm_;
  Removed local_shm_;
  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Store> store_;
  ssh::Timings timings_;
  std::vector<std::string> pinned_;
  std::string limits_;
};

// A line of the bench and the samples of its rounds.
struct Line {
  std::string name;
  std::function<Sample()> run;
  std::function<void()> check;  // throws when what arrived is not whole
  std::vector<Sample> samples;
};

class Rounds {
 public:
  void add(std::string name, std::function<Sample()> run, std::function<void()> check = nullptr) {
    lines_.push_back({std::move(name), std::move(run), std::move(check), {}});
  }
  // Keeps the lines that --lines asked for.
  void keep_only(const std::string& text) {
    std::erase_if(lines_, [&](const Line& l) { return !line_wanted(l.name, text); });
  }

  // Each round runs every line once, starting one line further on than the
  // round before, so that no line always follows the same other.
  void run(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[(i + static_cast<std::size_t>(round)) % lines_.size()];
        line.samples.push_back(line.run());
        if (line.check) line.check();
      }
      std::cerr << "round " << round + 1 << " of " << rounds << " done\n";
    }
  }

  const Line* find(const std::string& name) const {
    for (const auto& l : lines_)
      if (l.name == name) return &l;
    return nullptr;
  }
  // The median of one figure of a line's rounds; NaN when the line did not run.
  double median(const std::string& name, double Sample::*figure) const {
    return figure_of(name, figure).median;
  }
  Spread figure_of(const std::string& name, double Sample::*figure) const {
    const Line* line = find(name);
    if (!line) return {};
    std::vector<double> values;
    for (const auto& s : line->samples) values.push_back(s.*figure);
    return spread_of(std::move(values));
  }
  Spread work_of(const std::string& name) const {
    const Line* line = find(name);
    if (!line) return {};
    std::vector<double> values;
    for (const auto& s : line->samples)
      if (s.work_ms) values.push_back(*s.work_ms);
    return spread_of(std::move(values));
  }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

void print_lines(const Rounds& rounds, double empty_batch_ms) {
  std::printf("\n%-34s %24s %10s %20s %20s %8s %9s\n", "line (medians, smallest-largest)",
              "whole ms", "work ms", "client CPU ms", "server CPU ms", "peak MB", "growth MB");
  for (const auto& line : rounds.lines()) {
    const Spread whole = rounds.figure_of(line.name, &Sample::ms);
    Spread work = rounds.work_of(line.name);
    // OpenSSH's work: its whole time less an empty batch's.
    if (std::isnan(work.median) && line.name.find("/sftp") != std::string::npos &&
        !std::isnan(empty_batch_ms))
      work.median = whole.median - empty_batch_ms;
    char work_text[32] = "-";
    if (!std::isnan(work.median)) std::snprintf(work_text, sizeof work_text, "%.0f", work.median);
    const double growth = rounds.median(line.name, &Sample::growth_mb);
    char growth_text[32] = "-";
    if (!std::isnan(growth)) std::snprintf(growth_text, sizeof growth_text, "%.1f", growth);
    std::printf("%-34s %24s %10s %20s %20s %8.1f %9s\n", line.name.c_str(), shown(whole).c_str(),
                work_text, shown(rounds.figure_of(line.name, &Sample::client_cpu_ms)).c_str(),
                shown(rounds.figure_of(line.name, &Sample::server_cpu_ms)).c_str(),
                rounds.median(line.name, &Sample::peak_mb), growth_text);
  }
}

// One comparison: a ratio of medians of two lines.
struct Ratio {
  const char* label;
  const char* ours;
  const char* theirs;
  double Sample::*figure;
};

double ratio_of(const Rounds& rounds, const Ratio& r) {
  return rounds.median(r.ours, r.figure) / rounds.median(r.theirs, r.figure);
}

// The ratios, then the goals with their verdicts; the exit code from them.
int print_ratios(const Rounds& rounds) {
  const Ratio ratios[] = {
      {"download: ours / sftp", "download/ours", "download/sftp", &Sample::ms},
      {"download: ours / ssh raw channel", "download/ours", "download/ssh", &Sample::ms},
      {"download: sftp / ssh raw channel", "download/sftp", "download/ssh", &Sample::ms},
      {"download: ours / sftp -B 32768", "download/ours", "download/sftp_B32768", &Sample::ms},
      {"upload: ours / sftp", "upload/ours", "upload/sftp", &Sample::ms},
      {"upload: ours / ssh raw channel", "upload/ours", "upload/ssh", &Sample::ms},
      {"upload: sftp / ssh raw channel", "upload/sftp", "upload/ssh", &Sample::ms},
      {"upload: ours / sftp -B 32768", "upload/ours", "upload/sftp_B32768", &Sample::ms},
      {"download client CPU: ours / sftp", "download/ours", "download/sftp", &Sample::client_cpu_ms},
      {"download client CPU: ours / ssh raw", "download/ours", "download/ssh",
       &Sample::client_cpu_ms},
      {"download server CPU: ours / sftp", "download/ours", "download/sftp", &Sample::server_cpu_ms},
      {"upload client CPU: ours / sftp", "upload/ours", "upload/sftp", &Sample::client_cpu_ms},
      {"upload client CPU: ours / ssh raw", "upload/ours", "upload/ssh", &Sample::client_cpu_ms},
      {"upload server CPU: ours / sftp", "upload/ours", "upload/sftp", &Sample::server_cpu_ms},
      {"2000 x 4 KiB tmpfs: serial / put", "small_tmpfs/ours_serial", "small_tmpfs/sftp_put",
       &Sample::ms},
      {"2000 x 4 KiB tmpfs: 8 at once / put", "small_tmpfs/ours_x8", "small_tmpfs/sftp_put",
       &Sample::ms},
      {"2000 x 4 KiB tmpfs: serial / put -f", "small_tmpfs/ours_serial", "small_tmpfs/sftp_put_f",
       &Sample::ms},
      {"2000 x 4 KiB disk: serial / put -f", "small_disk/ours_serial", "small_disk/sftp_put_f",
       &Sample::ms},
      {"2000 x 4 KiB disk: 8 at once / put -f", "small_disk/ours_x8", "small_disk/sftp_put_f",
       &Sample::ms},
      {"listing 100,000: ours / sftp ls", "listing/ours", "listing/sftp", &Sample::ms},
      {"session only: ours / sftp", "session/ours", "session/sftp", &Sample::ms},
  };
  std::printf("\n%-40s %8s\n", "ratios of medians", "");
  for (const auto& r : ratios) {
    const double value = ratio_of(rounds, r);
    if (!std::isnan(value)) std::printf("%-40s %8.2f\n", r.label, value);
  }

  struct Goal {
    Ratio ratio;
    double at_most;
  };
  const Goal goals[] = {
      {{"download 256 MiB, whole time / sftp", "download/ours", "download/sftp", &Sample::ms}, 0.90},
      {{"  stretch", "download/ours", "download/sftp", &Sample::ms}, 0.80},
      {{"upload 256 MiB, whole time / sftp", "upload/ours", "upload/sftp", &Sample::ms}, 0.90},
      {{"download client CPU / sftp's", "download/ours", "download/sftp", &Sample::client_cpu_ms},
       1.3},
      {{"upload client CPU / sftp's", "upload/ours", "upload/sftp", &Sample::client_cpu_ms}, 1.3},
      {{"2000 x 4 KiB tmpfs, 8 at once / put", "small_tmpfs/ours_x8", "small_tmpfs/sftp_put",
        &Sample::ms},
       0.5},
      {{"2000 x 4 KiB tmpfs, serial / put", "small_tmpfs/ours_serial", "small_tmpfs/sftp_put",
        &Sample::ms},
       1.0},
      {{"listing 100,000 / sftp ls", "listing/ours", "listing/sftp", &Sample::ms}, 0.6},
  };
  std::printf("\ngoals\n");
  Goals verdicts;
  for (const auto& g : goals) verdicts.at_most(g.ratio.label, ratio_of(rounds, g.ratio), g.at_most);
  return verdicts.verdict();
}

int run(int argc, char** argv) {
  // Output piped into `head` must not end the process before the bed has
  // removed its big files and its account.
  ::signal(SIGPIPE, SIG_IGN);
  const auto wanted = bench::rounds_wanted(argc, argv, ROUNDS, "bench_sftp_vs_openssh");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_sftp_vs_openssh needs test accounts: " << *why << "\n";
    return 1;
  }

  Bed bed;
  Bed::Work nothing = [](sftp::SftpClient&) -> asio::awaitable<Result<void>> {
    co_return Result<void>{};
  };
  Bed::Work get = [&](sftp::SftpClient& client) {
    return download(client, bed.big().string(), bed.downloaded());
  };
  Bed::Work put = [&](sftp::SftpClient& client) {
    return upload(client, bed.big(), bed.uploaded().string());
  };
  const std::uint64_t listed_sized = bed.listed_names(true);
  const std::uint64_t listed_names = bed.listed_names(false);
  Bed::Work list = [&](sftp::SftpClient& client) { return listing(client, bed.listed().string(), listed_sized); };
  const fs::path listing_out = bed.batch("listing").string() + ".out";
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
  auto small_sftp = [&](bool tmpfs, bool flush) {
    bed.clear_small_remote(tmpfs);
    return bed.sftp(bed.batch(tmpfs ? "small-tmpfs" : "small-disk"), flush);
  };
  const std::string size_text = std::to_string(BIG_SIZE);
  auto raw_download = [&] {
    ChildOptions options;
    options.out_file = bed.downloaded();
    return bed.ssh("head -c " + size_text + " " + bed.big().string(), options);
  };
  auto raw_upload = [&] {
    ChildOptions options;
    options.in_file = bed.big();
    return bed.ssh("cat > " + bed.uploaded().string(), options);
  };

  // A first run of each kind, unmeasured: it proves the bed works and every
  // side moves the bytes whole, warms the caches and tells which algorithms
  // to pin OpenSSH's tools to.
  ssh::ServerInfo agreed;
  bed.ours(nothing, Bed::Where::ClientExecutor, &agreed);
  std::cout << "ours: kex " << agreed.kex << ", cipher " << agreed.cipher << ", mac " << agreed.mac
            << ", host key " << agreed.host_key_algorithm << "\n"
            << bed.limits() << "\n"
            << bed.pin(agreed) << std::flush;
  auto check = [](bool same, const char* what) {
    if (!same) throw std::runtime_error(std::string("bad ") + what);
  };
  auto printed_every_name = [&] {
    check(Bed::printed_names(listing_out) == listed_names, "the names sftp listed");
  };
  bed.ours(get);
  check(same_content(bed.big(), bed.downloaded()), "download of ours");
  bed.sftp(bed.batch("download"));
  check(same_content(bed.big(), bed.downloaded()), "download of sftp");
  raw_download();
  check(same_content(bed.big(), bed.downloaded()), "download of ssh");
  bed.ours(put);
  check(same_content(bed.big(), bed.uploaded()), "upload of ours");
  bed.sftp(bed.batch("upload"));
  check(same_content(bed.big(), bed.uploaded()), "upload of sftp");
  raw_upload();
  check(same_content(bed.big(), bed.uploaded()), "upload of ssh");
  const fs::path last_small = bed.small_local() / small_name(SMALL_COUNT - 1);
  const fs::path last_small_remote = bed.small_remote(true) / small_name(SMALL_COUNT - 1);
  small_ours(true, true);
  check(same_content(last_small, last_small_remote), "small file of ours");
  small_sftp(true, true);
  check(same_content(last_small, last_small_remote), "small file of sftp");
  bed.ours(list, Bed::Where::Runtime);
  bed.sftp(bed.batch("listing"), false, {}, nullptr, listing_out);
  printed_every_name();

  auto downloaded = [&] { check(same_content(bed.big(), bed.downloaded()), "download"); };
  auto uploaded = [&] { check(same_content(bed.big(), bed.uploaded()), "upload"); };
  auto small_arrived = [&](bool tmpfs) {
    return [&bed, &check, tmpfs] {
      for (int i = 0; i < SMALL_COUNT; ++i)
        check(same_content(bed.small_local() / small_name(i), bed.small_remote(tmpfs) / small_name(i)),
              "small file");
    };
  };
  Rounds rounds;
  rounds.add("session/ours", [&] { return bed.ours(nothing); });
  rounds.add("session/sftp", [&] { return bed.sftp(bed.batch("empty")); });
  rounds.add("download/ours", [&] { return bed.ours(get); }, downloaded);
  rounds.add("download/sftp", [&] { return bed.sftp(bed.batch("download")); }, downloaded);
  rounds.add("download/sftp_B32768", [&] {
    return bed.sftp(bed.batch("download"), false, sftp::DEFAULT_IO_LENGTH);
  }, downloaded);
  rounds.add("download/ssh", raw_download, downloaded);
  rounds.add("upload/ours", [&] { return bed.ours(put); }, uploaded);
  rounds.add("upload/sftp", [&] { return bed.sftp(bed.batch("upload")); }, uploaded);
  rounds.add("upload/sftp_B32768", [&] {
    return bed.sftp(bed.batch("upload"), false, sftp::DEFAULT_IO_LENGTH);
  }, uploaded);
  rounds.add("upload/ssh", raw_upload, uploaded);
  for (bool tmpfs : {false, true}) {
    const std::string where = tmpfs ? "small_tmpfs/" : "small_disk/";
    rounds.add(where + "ours_serial", [=] { return small_ours(tmpfs, false); }, small_arrived(tmpfs));
    rounds.add(where + "ours_x8", [=] { return small_ours(tmpfs, true); }, small_arrived(tmpfs));
    rounds.add(where + "sftp_put", [=] { return small_sftp(tmpfs, false); }, small_arrived(tmpfs));
    rounds.add(where + "sftp_put_f", [=] { return small_sftp(tmpfs, true); }, small_arrived(tmpfs));
  }
  rounds.add("listing/ours", [&] { return bed.ours(list, Bed::Where::Runtime); });
  rounds.add("listing/sftp", [&] { return bed.sftp(bed.batch("listing"), false, {}, nullptr, listing_out); },
             printed_every_name);
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);

  print_lines(rounds, rounds.median("session/sftp", &Sample::ms));
  return print_ratios(rounds);
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_sftp_vs_openssh", tessaly::bench::run, argc, argv);
}
