/*
 * Shared groundwork for the benchmark programs, which can measure in two ways. One goes through
 * Google Benchmark: start() sets it up, add_run() registers work that times itself, and
 * MedianReporter keeps the medians for later questions. The other is TimedRounds, which runs its
 * lines in rotating rounds with arguments read by rounds_wanted(). Around both stand helpers that
 * prepare accounts, stores and files, run and time child processes, compare file trees and judge
 * figures against goals. Failures mostly travel as exceptions: add_run() turns them into a skipped
 * run, guarded_main() into exit code 1.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "support/wait.h"

#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly::bench {

// Keeps one time and one set of counters per benchmark, then lets the console print as usual. The
// key is the bare function name, without suffixes such as the iteration count, so median() takes
// the same name as add_run(). A failed run is left out, so a benchmark whose runs all fail has no
// median.
void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const auto& r : runs) {
    if (r.error_occurred) continue;
    const std::string& name = r.run_name.function_name;
    const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
    // A single repetition has no aggregate: its run stands for the median.
    const bool single = r.run_type == Run::RT_Iteration && !times_.count(name);
    // If single runs are reported before their aggregate, the first one is stored and the median
    // then replaces it.
    if (!median && !single) continue;
    times_[name] = r.GetAdjustedRealTime();
    auto& kept = counters_[name];
    for (const auto& [counter, value] : r.counters) kept[counter] = value.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

// Empty when no usable run of that name was reported; the overload below is also empty when the
// run had no such counter.
std::optional<double> MedianReporter::median(const std::string& name) const {
  auto it = times_.find(name);
  if (it == times_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> MedianReporter::median(const std::string& name,
                                             const std::string& counter) const {
  auto it = counters_.find(name);
  if (it == counters_.end()) return std::nullopt;
  auto at = it->second.find(counter);
  if (at == it->second.end()) return std::nullopt;
  return at->second;
}

// Each repetition calls `once` a single time, and the time reported is the one it returns, not the
// wall time around it. The first figure must therefore exist and be the duration in milliseconds;
// every figure, the first included, also becomes a counter.
void add_run(const std::string& name, std::function<Figures()> once) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [once](benchmark::State& state) {
                                 for (auto _ : state) {
                                   try {
                                     auto figures = once();
                                     // The library takes seconds: 250 ms is passed as 0.25.
                                     state.SetIterationTime(figures.front().second / 1000.0);
                                     for (const auto& [counter, value] : figures)
                                       state.counters[counter] = value;
                                   } catch (const std::exception& e) {
                                     // The library does not leave the loop by itself after an
                                     // error, so the break is needed.
                                     state.SkipWithError(e.what());
                                     break;
                                   }
                                 }
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// The single duration is also kept as the counter "ms".
void add_run(const std::string& name, std::function<double()> once) {
  add_run(name, std::function<Figures()>([once] { return Figures{{"ms", once()}}; }));
}

// Returns an exit code when the program should stop, 2 for arguments nobody knows and 1 without
// test accounts, or nothing when it may go on. The vectors are static because args holds pointers
// into their strings, which thus stay valid after the return.
std::optional<int> start(int argc, char** argv, int repetitions, std::string_view program) {
  static std::vector<std::string> defaults;
  defaults = {"--benchmark_repetitions=" + std::to_string(repetitions),
              "--benchmark_enable_random_interleaving=true",
              "--benchmark_report_aggregates_only=true"};
  static std::vector<char*> args;
  args = {argv[0]};
  // The defaults go before the caller's arguments, so the same flag given on the command line is
  // read later and wins.
  for (auto& flag : defaults) args.push_back(flag.data());
  // --rounds=N, as the benchmarks run in rounds take it, is the number of
  // repetitions.
  static std::vector<std::string> rounds;
  rounds.clear();
  // Reserved for the most that can come, since growing the vector would move the strings that args
  // already points into.
  rounds.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "--rounds=7" leaves "7" after its nine characters and is passed on as
    // "--benchmark_repetitions=7".
    if (arg.rfind("--rounds=", 0) == 0) {
      rounds.push_back("--benchmark_repetitions=" + std::string(arg.substr(9)));
      args.push_back(rounds.back().data());
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Initialize() has taken out the flags it knows and lowered count, so whatever remains beyond
  // the program name is an error.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << program << " needs test accounts: " << *why << "\n";
    return 1;
  }
  return std::nullopt;
}

std::shared_ptr<Store> open_trusting_store(api::Runtime& rt, const std::filesystem::path& folder,
                                           std::shared_ptr<platform::Platform> platform,
                                           const testing::SshServer& server) {
  auto opened = testing::run_call<std::shared_ptr<Store>>(
      rt, [&]() -> asio::awaitable<Result<std::shared_ptr<Store>>> {
        co_return co_await Store::open(rt, folder / "app", folder / "Downloads", folder / ".ssh",
                                       platform);
      });
  // Two layers can fail: the outer result is that of running the call, the inner one the store's
  // own answer. Both are checked before the double dereference below.
  if (!opened || !*opened)
    throw std::runtime_error("the store did not open: " +
                             (opened ? opened->error().fmt() : opened.error().message));
  std::shared_ptr<Store> store = **opened;
  auto fingerprint = *server.host_key_fingerprint(testing::KeyType::Ed25519);
  // Trusting the key beforehand lets later connections to this server find it already known.
  auto trusted = testing::run_call<void>(rt, [&]() -> asio::awaitable<Result<void>> {
    co_return co_await store->trust_host_key("127.0.0.1", server.port(), "ssh-ed25519",
                                             fingerprint);
  });
  if (!trusted || !*trusted) throw std::runtime_error("the server key could not be trusted");
  return store;
}

// Options in the Name=value form of OpenSSH, which hold another client to what our connection
// agreed on, so that both are timed with the same cryptography. A MAC of "hmac-sha2-256" adds a
// fourth entry; with an AEAD cipher there are three.
std::vector<std::string> pinned_settings(const ssh::ServerInfo& agreed) {
  std::vector<std::string> pinned = {"KexAlgorithms=" + agreed.kex, "Ciphers=" + agreed.cipher,
                                     "HostKeyAlgorithms=" + agreed.host_key_algorithm};
  // An AEAD cipher carries its own MAC, which libssh names "aead-...".
  if (agreed.mac.rfind("hmac-", 0) == 0) pinned.push_back("MACs=" + agreed.mac);
  return pinned;
}

// Proves from a tool's verbose output that it used the agreed key exchange and cipher, and returns
// the lines that show it. Either one missing throws with the whole output. The authentication line
// is only added to the report; its absence is no failure.
std::string pinned_report(const ssh::ServerInfo& agreed, const std::string& verbose,
                          std::string_view tool, bool authentication) {
  std::istringstream lines(verbose);
  std::string line, report;
  bool kex = false, cipher = false;
  while (std::getline(lines, line)) {
    if (line.find("kex: algorithm: " + agreed.kex) != std::string::npos) kex = true;
    if (line.find("cipher: " + agreed.cipher) != std::string::npos) cipher = true;
    if (line.find("kex: algorithm:") != std::string::npos ||
        line.find("server->client cipher:") != std::string::npos ||
        (authentication && line.find("Authenticated to") != std::string::npos))
      report += "  " + std::string(tool) + ": " + line + "\n";
  }
  if (!kex || !cipher)
    throw std::runtime_error(std::string(tool) + " did not use our algorithms:\n" + verbose);
  return report;
}

// The account comes first because the key is authorized under its name. The server's key is
// written to the known hosts file last, once the server exists to give it.
ServerBed::ServerBed(const testing::AccountOptions& options) {
  account_ = &accounts_.create(options);
  key_ = testing::make_key(dir_ / "ed25519_key", testing::KeyType::Ed25519);
  server_ = std::make_unique<testing::SshServer>();
  server_->authorize(account_->name, key_);
  testing::TempDir::write(known_hosts(), server_->known_hosts());
}

// Runs a program found along PATH to its end or to the time limit, and returns its time, processor
// time and error output. Anything but exit code 0 in time throws, with the command and that output
// in the message.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  using Clock = std::chrono::steady_clock;
  // posix_spawn wants writable char pointers ending in a null, so the words are copied; the copies
  // must live until the spawn call.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& a : words) args.push_back(a.data());
  args.push_back(nullptr);
  // No environment given means the child inherits ours, while a given but empty one means it
  // starts with none.
  std::vector<std::string> env_words = options.env.value_or(std::vector<std::string>{});
  std::vector<char*> env;
  for (auto& e : env_words) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, options.out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, options.err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The benchmarks ignore SIGPIPE; the child gets the usual disposition.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // An ignored signal stays ignored across exec, so without this the child would see write errors
  // on a closed pipe instead of ending.
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Taken before the spawn, so the time includes starting the program.
  const auto start = Clock::now();
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                                     options.env ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error(argv.front() + " could not be started");

  // Not reaped yet, so the pid is still this child's even if it has ended.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  if (pidfd >= 0) {
    const auto deadline = start + options.limit;
    while (!ended && Clock::now() < deadline) {
      // Called once before the first wait and again about every `every`; the time it takes counts
      // towards the limit and the measured time.
      if (options.while_running) options.while_running(pid);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Waits no longer than the deadline allows: with 30 ms left and an interval of 100 ms, it
      // waits 30 ms. The floor of 0 below matters because poll() takes a negative timeout as no
      // limit at all.
      const auto wait = options.while_running ? std::min(left, options.every) : left;
      pollfd p{pidfd, POLLIN, 0};
      ended = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count()))) == 1;
    }
    ::close(pidfd);
  }
  const auto end = Clock::now();
  // The kill comes before wait4(), which would otherwise block on a child that is still running.
  // wait4() then reaps it and gives the usage of this child alone, not the sum over all children.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ChildRun run;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.err = testing::TempDir::read(options.err_file);
  // The message holds the raw wait status, so an exit code of 1 reads as 256.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& a : argv) command += a + " ";
    throw std::runtime_error(argv.front() + " failed (" + std::string(ended ? "status " : "hung, ") +
                             std::to_string(status) + "): " + command + "\n" + run.err);
  }
  run.ms = std::chrono::duration<double, std::milli>(end - start).count();
  return run;
}

// NaN marks a missing figure and is dropped first, as it would break the ordering std::sort relies
// on. An even count averages the middle two: 4, 1, 3, 2 gives a median of 2.5, low 1 and high 4.
Spread spread_of(std::vector<double> values) {
  Spread s;
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

// With one decimal, a median of 2.5 between 1 and 4 becomes "2.5 (1.0-4.0)".
std::string shown(const Spread& s, int decimals) {
  if (std::isnan(s.median)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s.median, decimals, s.low,
                decimals, s.high);
  return text;
}

// Reads the arguments of a program that runs in rounds. An unknown argument prints the usage to
// the error stream and returns nothing, while --help prints it and ends the program here with 0.
std::optional<RoundsWanted> rounds_wanted(int argc, char** argv, int rounds,
                                          std::string_view program,
                                          const std::vector<std::string>& own,
                                          std::string_view usage) {
  RoundsWanted wanted{rounds, {}, {}};
  const auto say = [&](std::ostream& out) {
    out << "usage: " << program << " [--rounds=N] [--lines=TEXT]";
    for (const auto& name : own) out << " [--" << name << "=...]";
    out << "\n  --rounds=N     every line N times (" << rounds << " unless given), each round"
        << " starting one line further on\n  --lines=TEXT   only the lines whose name holds TEXT,"
        << " or one of the texts it joins with \"|\"\n";
    if (!usage.empty()) out << usage;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto flag = std::find_if(own.begin(), own.end(), [&](const std::string& name) {
      return arg.rfind("--" + name + "=", 0) == 0;
    });
    if (arg == "--help" || arg == "-h") {
      say(std::cout);
      std::exit(0);
    } else if (arg.rfind("--rounds=", 0) == 0) {
      // Text that is no number counts as 0 and is raised to 1, so at least one round runs.
      wanted.rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (arg.rfind("--lines=", 0) == 0) {
      wanted.only = std::string(arg.substr(8));
    } else if (flag != own.end()) {
      // The 3 covers the two dashes and the equals sign: for a flag named "size", "--size=10" is
      // cut after seven characters and leaves "10".
      wanted.own[*flag] = std::string(arg.substr(flag->size() + 3));
    } else {
      say(std::cerr);
      return std::nullopt;
    }
  }
  return wanted;
}

// True when the name holds one of the texts between the bars. Empty pieces are passed over, so "|"
// alone matches nothing, while an empty filter matches everything.
bool line_wanted(std::string_view name, std::string_view only) {
  if (only.empty()) return true;
  for (std::size_t from = 0; from <= only.size();) {
    // Without a further bar the piece runs to the end, and `from` then lands one past the size,
    // which ends the loop. For "a|b" the pieces start at 0 and 2, and 4 stops it.
    const std::size_t bar = std::min(only.find('|', from), only.size());
    const std::string_view one = only.substr(from, bar - from);
    if (!one.empty() && name.find(one) != std::string_view::npos) return true;
    from = bar + 1;
  }
  return false;
}

void TimedRounds::keep_only(const std::string& text) {
  std::erase_if(lines_, [&](const Line& l) { return !line_wanted(l.name, text); });
}

// Each round starts one line further on, so that no line always has the same place: three lines
// run as 0 1 2, then 1 2 0, then 2 0 1. Preparation and check are separate from the time run()
// returns, and a check that throws keeps its figure from being recorded. Progress goes to the
// error stream, apart from the table.
void TimedRounds::run(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line& line = lines_[(i + static_cast<std::size_t>(round)) % lines_.size()];
      if (line.before) line.before();
      const double ms = line.run();
      if (line.check) line.check();
      line.ms.push_back(ms);
    }
    std::cerr << "round " << round + 1 << " of " << rounds << " done\n";
  }
}

void TimedRounds::print(int name_width, int decimals) const {
  std::printf("\n%-*s %26s\n", name_width, "line", "ms: median (smallest-largest)");
  for (const auto& line : lines_)
    std::printf("%-*s %26s\n", name_width, line.name.c_str(), shown(spread_of(line.ms), decimals).c_str());
}

// An unknown name gives a default Spread, the same as a line without figures.
Spread TimedRounds::of(const std::string& name) const {
  for (const auto& l : lines_)
    if (l.name == name) return spread_of(l.ms);
  return {};
}

namespace {

constexpr std::uint64_t FNV_START = 1469598103934665603ull;
// Carries the hash on from call to call, so the result does not depend on how the bytes are cut
// into pieces. The unsigned type keeps bytes from 128 up from being sign-extended into the upper
// bits.
void fnv(std::uint64_t& hash, std::string_view bytes) {
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
}

}  // namespace

// Sorted first, so two listings of the same files agree whatever their order. Tab and newline mark
// where name and size end: "a" with size 12 is hashed as "a", tab, "12", newline, and without a
// size as "a", newline.
std::uint64_t names_digest(NamedSizes files) {
  std::sort(files.begin(), files.end());
  std::uint64_t hash = FNV_START;
  for (const auto& [name, size] : files) {
    fnv(hash, name);
    fnv(hash, size ? "\t" + std::to_string(*size) + "\n" : std::string("\n"));
  }
  return hash;
}

// Maps each regular file, by its path relative to the root, to its size and digest. Directories
// are not recorded, so an empty one leaves no trace.
std::map<std::string, FileFacts> tree_files(const std::filesystem::path& root) {
  std::map<std::string, FileFacts> files;
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    FileFacts facts;
    facts.digest = FNV_START;
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last read usually comes up short and sets the stream's fail state, yet its bytes still
      // count; the loop tests the stream only after they are hashed. A file of 1.5 MiB gives
      // 1048576 bytes, then 524288.
      const auto got = static_cast<std::size_t>(in.gcount());
      facts.size += got;
      fnv(facts.digest, std::string_view(buffer.data(), got));
    }
    files[entry.path().lexically_relative(root).string()] = facts;
  }
  return files;
}

void expect_tree(const std::filesystem::path& root, const std::map<std::string, FileFacts>& want,
                 std::string_view what) {
  const auto got = tree_files(root);
  for (const auto& [name, facts] : want) {
    const auto there = got.find(name);
    if (there == got.end()) throw std::runtime_error(std::string(what) + ": " + name + " did not arrive");
    if (there->second != facts)
      throw std::runtime_error(std::string(what) + ": " + name + " arrived with other bytes (" +
                               std::to_string(there->second.size) + " of " + std::to_string(facts.size) + ")");
  }
  // All wanted names were found by now, so the tree can only hold more files, and the unsigned
  // difference cannot wrap.
  if (got.size() != want.size())
    throw std::runtime_error(std::string(what) + ": " + std::to_string(got.size() - want.size()) +
                             " files more than were sent");
}

void Goals::at_most(std::string_view label, double figure, double at_most) {
  const int width = static_cast<int>(label.size());
  // Tested first, because any comparison with NaN is false and a figure never measured would count
  // as not met.
  if (std::isnan(figure)) {
    ++not_run_;
    std::printf("%-52.*s %6s  at most %.2f  NOT RUN\n", width, label.data(), "-", at_most);
    return;
  }
  // A figure equal to the limit meets the goal.
  const bool met = figure <= at_most;
  ++(met ? met_ : not_met_);
  std::printf("%-52.*s %6.2f  at most %.2f  %s\n", width, label.data(), figure, at_most, met ? "met" : "NOT MET");
}

// Gives 0 only when every goal was measured and met; one that was not run fails the verdict too.
int Goals::verdict() const {
  std::printf("\ngoals: %d met, %d not met, %d not run\n", met_, not_met_, not_run_);
  std::fflush(stdout);
  return not_met_ + not_run_ == 0 ? 0 : MISSED;
}

// Processor time in milliseconds for each process of this user with this name. A process that ends
// during the walk fails one of the reads and is left out.
ProcessesCpu processes_cpu_ms(uid_t uid, std::string_view name) {
  ProcessesCpu each;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != uid) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string called;
    // The kernel cuts this name to 15 characters, so a longer one passed in would never match.
    if (!std::getline(comm, called) || called != name) continue;
    std::ifstream schedstat(entry.path() / "schedstat");
    unsigned long long ns = 0;
    // The first number is the time spent on the processor in nanoseconds: 5000000 becomes 5 ms.
    if (schedstat >> ns) each[static_cast<pid_t>(std::stol(pid))] = static_cast<double>(ns) / 1e6;
  }
  return each;
}

// A process new since `before` counts in full, and one that has ended since is not counted. With 5
// ms before for one process, then 8 ms for it and 2 ms for a new one, the sum is 5.
double cpu_since(const ProcessesCpu& before, const ProcessesCpu& after) {
  double total = 0;
  for (const auto& [pid, ms] : after) {
    const auto was = before.find(pid);
    total += was == before.end() ? ms : ms - was->second;
  }
  return total;
}

int guarded_main(std::string_view program, int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
}

// Makes `count` files owned by the account, with names and sizes that are the same on every run.
// Changing the owner needs the privilege to do so.
void make_sized_files(const testing::TestAccount& account, const std::filesystem::path& folder, int count) {
  std::filesystem::create_directory(folder);
  if (::chown(folder.c_str(), account.uid, account.gid) != 0) {
    throw std::runtime_error("cannot give the folder to the account");
  }
  char name[32];
  for (int i = 0; i < count; ++i) {
    // Stepping by a prime makes the files in another order than their names: for a count of 10 the
    // numbers go 0, 9, 8, 7. Each number comes once as long as the count is no multiple of 7919; a
    // repeated name would fail on O_EXCL.
    const unsigned n = static_cast<unsigned>((i * 7919L) % count);
    std::snprintf(name, sizeof name, "item-%06u.dat", n);
    const std::filesystem::path file = folder / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + file.string());
    // The size follows from the number in the name: 2 gives 74 bytes, 30000 gives 109997.
    // ftruncate() sets the length without writing any data.
    const bool made = ::ftruncate(fd, static_cast<off_t>((n * 37L) % 1'000'003)) == 0 &&
                      ::fchown(fd, account.uid, account.gid) == 0;
    ::close(fd);
    if (!made) throw std::runtime_error("cannot size " + file.string());
  }
}

namespace {

// One call of the store on the runtime; throws with its failure.
template <class T, class F>
T stored(api::Runtime& rt, F body) {
  // Allows the call 20 seconds. As in open_trusting_store(), the run and the store's answer can
  // fail separately, and either one throws.
  auto outcome = testing::run_call<T>(
      rt, [&]() -> asio::awaitable<Result<T>> { co_return co_await body(); }, std::chrono::seconds(20));
  if (!outcome) throw std::runtime_error(outcome.error().message);
  if (!*outcome) throw std::runtime_error(outcome->error().fmt());
  if constexpr (!std::is_void_v<T>) return std::move(**outcome);
}

}  // namespace

std::string save_password_connection(api::Runtime& rt, Core& core, const testing::SshServer& server,
                                     const testing::TestAccount& account, const std::string& password) {
  Connection c;
  c.name = "Benchmark server";
  c.host = "127.0.0.1";
  c.port = server.port();
  c.user = account.name;
  // Saved first, because the secret is filed under the id that saving returns.
  const std::string id = stored<Connection>(rt, [&] { return core.store()->save_connection(c); }).id;
  stored<void>(rt, [&] { return core.store()->set_secret(id, Store::SecretKind::Password, password); });
  const std::string fingerprint = *server.host_key_fingerprint(testing::KeyType::Ed25519);
  stored<void>(rt, [&] {
    return core.store()->trust_host_key("127.0.0.1", server.port(), "ssh-ed25519", fingerprint);
  });
  return id;
}

}  // namespace tessaly::bench
