// What the benchmarks share: one run per iteration timed by hand, the medians
// kept for the ratio table, and the start with default flags.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/core.h"
#include "runtime/runtime.h"
#include "platform/platform.h"
#include "ssh/settings.h"
#include "store/store.h"
#include "support/sshd.h"
#include "support/sshd_tools.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly::bench {

// The console's table, and the median of each benchmark (its time in
// milliseconds, and each of its counters) kept for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  std::optional<double> median(const std::string& name) const;
  std::optional<double> median(const std::string& name, const std::string& counter) const;

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

// Figures of one run, shown as counters; the first is the run's time in ms.
using Figures = std::vector<std::pair<std::string, double>>;

// One benchmark whose single iteration is one run of `once`.
void add_run(const std::string& name, std::function<Figures()> once);
// The same when a run gives only its time in milliseconds.
void add_run(const std::string& name, std::function<double()> once);

// Google Benchmark's start: `repetitions` runs of each line, the runs of
// all lines shuffled together (so that a change of the machine's load falls
// on every line alike) and only their aggregates shown, unless the command
// line says otherwise (its flags come after and win; --rounds=N stands for
// --benchmark_repetitions=N). An exit code when the
// program must stop: bad flags, or no test accounts on this machine.
std::optional<int> start(int argc, char** argv, int repetitions, std::string_view program);

// `count` files made straight on disk in `folder` (made too), all given to
// `account`: "item-NNNNNN.dat" in a scrambled order, so that no order is the
// disk's, each a sparse file of a size of its own. Throws when one fails.
void make_sized_files(const testing::TestAccount& account, const std::filesystem::path& folder, int count);

// A connection to `server` as `account` saved in the core's store, its
// password kept and the server's Ed25519 key trusted at 127.0.0.1; its id.
// Throws when a step fails.
std::string save_password_connection(api::Runtime& rt, Core& core, const testing::SshServer& server,
                                     const testing::TestAccount& account, const std::string& password);

// A store in `folder` that trusts the server's Ed25519 host key at
// 127.0.0.1; throws when either step fails.
std::shared_ptr<Store> open_trusting_store(api::Runtime& rt, const std::filesystem::path& folder,
                                           std::shared_ptr<platform::Platform> platform,
                                           const testing::SshServer& server);

// The "-o" settings that pin an OpenSSH client to what our side agreed.
std::vector<std::string> pinned_settings(const ssh::ServerInfo& agreed);

// Checks in the verbose output of a pinned OpenSSH client that it used our
// algorithms (throws otherwise) and gives the lines that say so, prefixed by
// the tool's name; `authentication` adds the "Authenticated to" lines.
std::string pinned_report(const ssh::ServerInfo& agreed, const std::string& verbose,
                          std::string_view tool, bool authentication = false);

// What every benchmark stands on: a throwaway test account with an
// authorized Ed25519 key, an sshd for it, and a known_hosts file in which
// OpenSSH's clients find that server.
class ServerBed {
 protected:
  explicit ServerBed(const testing::AccountOptions& options = {});
  std::filesystem::path known_hosts() const { return dir_ / "known_hosts"; }

  // Accounts before the server, so that the server stops first.
  testing::TestAccounts accounts_;
  testing::TempDir dir_;
  const testing::TestAccount* account_ = nullptr;
  testing::KeyFiles key_;
  std::unique_ptr<testing::SshServer> server_;
};

// One run of an OpenSSH tool as a child process: standard input and output
// on /dev/null unless files are given, standard error kept in `err_file`,
// SIGPIPE back to its usual disposition. Its end is seen on a pidfd when it
// happens.
struct ChildRun {
  double ms = 0;      // from the spawn to the exit
  double cpu_ms = 0;  // its user and system time, with its children's (ssh under sftp)
  std::string err;    // what it wrote on standard error
};
struct ChildOptions {
  std::filesystem::path err_file;
  std::filesystem::path in_file = "/dev/null";
  std::filesystem::path out_file = "/dev/null";
  std::chrono::milliseconds limit{60'000};  // a child still running then is killed
  // Replaces the environment when given.
  std::optional<std::vector<std::string>> env;
  // Called with the child's pid every `every` while it runs.
  std::function<void(pid_t)> while_running;
  std::chrono::milliseconds every{10};
};
// Throws, with the child's standard error, when it cannot be started, exits
// with a failure or outlives the limit.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options);

// What a line's rounds give for one figure: the median, and the smallest
// and largest beside it (NaN when it has none).
struct Spread {
  double median = NAN, low = NAN, high = NAN;
};
Spread spread_of(std::vector<double> values);
// "median (smallest-largest)", or "-".
std::string shown(const Spread& spread, int decimals = 0);

// The command line of a benchmark run in rounds: --rounds=N and
// --lines=TEXT (only the lines whose name holds the text, or one of the
// texts it joins with "|"), and the program's own flags, each
// "--name=value" of a name `own` lists. --help prints the usage (with
// `usage`, the program's own part) and ends the program. None, after a
// word of usage, when it holds anything else.
struct RoundsWanted {
  int rounds = 1;
  std::string only;
  std::map<std::string, std::string> own;  // by name, without the dashes
};
std::optional<RoundsWanted> rounds_wanted(int argc, char** argv, int rounds,
                                          std::string_view program,
                                          const std::vector<std::string>& own = {},
                                          std::string_view usage = {});
// Whether a line of that name is among those --lines asked for (all of them
// when it asked for none).
bool line_wanted(std::string_view name, std::string_view only);

// Lines timed in rounds: every line once a round, each round starting one
// line further on than the one before, so that no line always follows the
// same other and a change of the machine's load falls on every line alike.
// A line's `before` readies its run and its `check` proves what arrived,
// both untimed, every round: a broken run throws rather than looks fast.
class TimedRounds {
 public:
  struct Line {
    std::string name;
    std::function<double()> run;  // its milliseconds
    std::function<void()> before;
    std::function<void()> check;
    std::vector<double> ms;
  };
  void add(Line line) { lines_.push_back(std::move(line)); }
  void keep_only(const std::string& text);
  void run(int rounds);
  Spread of(const std::string& name) const;
  double median(const std::string& name) const { return of(name).median; }
  // The table of every line's milliseconds: median (smallest-largest).
  void print(int name_width, int decimals) const;
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

// A digest of names, each with its size when given, in the order of the
// names: the same set of files gives the same digest.
using NamedSizes = std::vector<std::pair<std::string, std::optional<std::uint64_t>>>;
std::uint64_t names_digest(NamedSizes files);

// Every regular file under `root`, by its path below it: its size and a
// digest of its bytes.
struct FileFacts {
  std::uintmax_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const FileFacts&) const = default;
};
std::map<std::string, FileFacts> tree_files(const std::filesystem::path& root);
// Throws, naming `what` and the first file that differs, unless `root`
// holds those files and no other.
void expect_tree(const std::filesystem::path& root, const std::map<std::string, FileFacts>& want,
                 std::string_view what);

// The goals a benchmark prints, each beside its figure with its verdict:
// "met", "NOT MET", or "NOT RUN" when its figure is missing (NaN: a line it
// needs did not run); and the program's exit code from them.
class Goals {
 public:
  // The exit code when a goal printed was not met or did not run; 1 stays
  // a bed that failed, 2 a command line that was wrong.
  static constexpr int MISSED = 3;

  // "label  figure  at most X  verdict".
  void at_most(std::string_view label, double figure, double at_most);
  // The count of each verdict, and 0 when every goal was met, else MISSED.
  int verdict() const;

 private:
  int met_ = 0;
  int not_met_ = 0;
  int not_run_ = 0;
};

// The time on the CPU so far of each process of `uid` named `name` (as
// /proc/<pid>/comm gives it), in ms by process id, from the scheduler's own
// count of each process's main thread (the servers measured run one thread).
using ProcessesCpu = std::map<pid_t, double>;
ProcessesCpu processes_cpu_ms(uid_t uid, std::string_view name);
// What the processes of `after` spent on the CPU since `before`: a process
// new since then counts whole, and one that ended meanwhile (another
// session's, going) counts nothing.
double cpu_since(const ProcessesCpu& before, const ProcessesCpu& after);

// A benchmark program's main: run's exit code, or 1 with what it threw.
int guarded_main(std::string_view program, int (*run)(int, char**), int argc, char** argv);

}  // namespace tessaly::bench
