/*
 * Runs a local rsync as a child process, feeds it the file list, hands its output to a line reader
 * and turns its exit into an outcome or a problem. A run is registered with the listener first,
 * then rsync is spawned with the run's token line in its environment, and three tasks on one
 * strand serve its pipes. The run sleeps until these end or a cancellation comes, and then polls
 * for the exit. Killing and reaping go through one mutex per child, so a process number is not
 * signalled after it was reaped. The totals are differences of the listener's shared counters.
 */
#include "rsync/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "names/names.h"
#include "rsync/errors.h"
#include "rsync/output.h"

extern char** environ;

namespace tessaly::rsync {
namespace {

// Errors come back as values, since the end of a pipe is the normal way out of the read loops
// here.
constexpr auto AS_TUPLE = asio::experimental::as_tuple(asio::use_awaitable);

using Descriptor = asio::posix::stream_descriptor;
using namespace std::chrono_literals;

constexpr std::size_t READ_PIECE = 4'096;
// An exit is noticed by asking again, so up to about this much late; the wait for the relay
// connections uses the same step.
constexpr auto EXIT_POLL = 10ms;

// Owns the ends that have not been taken, with -1 for none, so an early return closes whatever is
// still here.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps the ends out of other programs started meanwhile; a stray copy of a
    // write end would hold back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  // The caller owns the descriptor from here on; the -1 left behind keeps the destructor from
  // closing it a second time.
  int take_read() { return std::exchange(read, -1); }
  int take_write() { return std::exchange(write, -1); }
};

// A spawned rsync until it is reaped.
struct ChildEntry {
  pid_t pid = -1;
  std::mutex mutex;
  // Once this is set the system may give the process number to another process, so nothing may
  // signal it any more.
  std::optional<int> status;  // once reaped, under mutex
  signals::Node wake;         // the run's wait

  // Kills and reaps it unless it was reaped.
  void end() {
    // The lock is held through the blocking wait, which SIGKILL keeps short, so that poll() and
    // kill() cannot act on the number in between.
    std::lock_guard lock(mutex);
    if (status) return;
    ::kill(pid, SIGKILL);
    int got = 0;
    while (::waitpid(pid, &got, 0) < 0 && errno == EINTR) {
    }
    status = got;
  }
};

// The runs' children of one execution context. A run's task that waits on
// a cancellation is held by it, not by the context, and would outlive the
// context with its child still going: when the context goes (the core's
// runtime stops), every child still running is killed and reaped, and its
// run is woken, so that the task goes with the context.
class RunningChildren final : public asio::execution_context::service {
 public:
  using key_type = RunningChildren;
  // asio finds the service by this id; use_service makes one per context at its first use.
  static inline asio::execution_context::id id;
  explicit RunningChildren(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<ChildEntry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.insert(entry);
  }
  void remove(const std::shared_ptr<ChildEntry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(entry);
  }

 private:
  // The set is swapped out so that the lock is free during the slow part: end() blocks, and a
  // woken run's Child calls remove(), which takes the same mutex. Each child is reaped before its
  // run is woken, so the run finds the status already there.
  void shutdown() override {
    std::set<std::shared_ptr<ChildEntry>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(entries_);
    }
    for (const auto& entry : taken) {
      entry->end();
      if (entry->wake) entry->wake->cancel();
    }
  }

  std::mutex mutex_;
  std::set<std::shared_ptr<ChildEntry>> entries_;
};

// The child until it is reaped; a run dropped before that kills it.
class Child {
 public:
  Child(pid_t pid, const asio::any_io_executor& executor, signals::Node wake)
      : children_(
            asio::use_service<RunningChildren>(asio::query(executor, asio::execution::context))),
        entry_(std::make_shared<ChildEntry>()) {
    // The number is set before the entry is added: shutdown() could otherwise meet the -1, which
    // kill() takes to mean every process it may signal.
    entry_->pid = pid;
    entry_->wake = std::move(wake);
    children_.add(entry_);
  }
  ~Child() {
    // If shutdown() has taken the entry already, removing it does nothing, and whichever end()
    // comes second finds the status set and returns.
    children_.remove(entry_);
    entry_->end();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The wait status once it ended, else none; the error of the wait.
  std::optional<int> poll(int& error) {
    std::lock_guard lock(entry_->mutex);
    // Also answers for a child that end() has reaped, where another waitpid would fail.
    if (entry_->status) return entry_->status;
    int status = 0;
    const pid_t got = ::waitpid(entry_->pid, &status, WNOHANG);
    if (got == entry_->pid) {
      entry_->status = status;
      return status;
    }
    // A result of 0 means that it still runs. An interrupted call is no error either; the next
    // poll asks again.
    if (got < 0 && errno != EINTR) error = errno;
    return std::nullopt;
  }
  // Does not reap: the caller goes on with wait_exit() to collect the status.
  void kill() {
    std::lock_guard lock(entry_->mutex);
    if (!entry_->status) ::kill(entry_->pid, SIGKILL);
  }

 private:
  RunningChildren& children_;
  std::shared_ptr<ChildEntry> entry_;
};

// The exit, polled; none when the time ran out or the wait failed (error set).
asio::awaitable<std::optional<int>> wait_exit(Child& child,
                                              std::optional<std::chrono::milliseconds> limit,
                                              int& error) {
  // Without a limit this time is not looked at and the wait has no end of its own. `error` must be
  // 0 on entry, or the first poll that finds the child running ends the wait.
  const auto until = std::chrono::steady_clock::now() + limit.value_or(0ms);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (auto status = child.poll(error)) co_return status;
    if (error != 0) co_return std::nullopt;
    // Checked after the poll, so even a limit of 0 looks once. With 25 ms the polls come at about
    // 0, 10, 20 and 30 ms, and the last one gives up.
    if (limit && std::chrono::steady_clock::now() >= until) co_return std::nullopt;
    timer.expires_after(EXIT_POLL);
    co_await timer.async_wait(AS_TUPLE);
  }
}

// The three streams, owned on the run's strand.
struct Streams {
  // `input` stays empty when the job has no file list; rsync then reads from /dev/null.
  std::optional<Descriptor> input, output, error;
  Bytes errors;
  void close_all() {
    std::error_code ignored;
    for (auto* d : {&input, &output, &error})
      if (*d && (*d)->is_open()) (*d)->close(ignored);
  }
};

asio::awaitable<void> write_list(std::shared_ptr<Streams> streams, Bytes list) {
  if (!streams->input) co_return;
  (void)co_await asio::async_write(*streams->input, asio::buffer(list),
                                   AS_TUPLE);
  std::error_code ignored;
  // Closing the pipe is what tells rsync that the list is complete. A failed write is not reported
  // here, as rsync's own exit tells the result.
  streams->input->close(ignored);
}

asio::awaitable<void> read_output(std::shared_ptr<Streams> streams, LineReader reader) {
  LineSplitter lines;
  char piece[READ_PIECE];
  for (;;) {
    auto [error, n] = co_await streams->output->async_read_some(
        asio::buffer(piece), AS_TUPLE);
    // Bytes are handed on before the error is looked at; the end of the pipe arrives as an error
    // too.
    if (n > 0) lines.feed(BytesView(piece, n), reader);
    if (error) break;
  }
  lines.finish(reader);
}

asio::awaitable<void> read_errors(std::shared_ptr<Streams> streams) {
  char piece[READ_PIECE];
  for (;;) {
    auto [error, n] = co_await streams->error->async_read_some(
        asio::buffer(piece), AS_TUPLE);
    streams->errors.append(piece, n);
    if (error) break;
  }
}

asio::awaitable<void> activities(std::shared_ptr<Streams> streams, Bytes list,
                                 LineReader reader) {
  using namespace asio::experimental::awaitable_operators;
  // The three have to run side by side: if one pipe filled up unread, rsync would block on it and
  // the others would wait for rsync. The whole completes when all three have.
  co_await (write_list(streams, std::move(list)) && read_output(streams, std::move(reader)) &&
            read_errors(streams));
}

// `pid` means something only when `error` is 0.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

Spawned spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
              int input, int output, int error_output) {
  std::vector<char*> argv, envp;
  // The arrays point into the strings of `args` and `env`, which therefore stay unchanged until
  // the spawn has returned.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_output, STDERR_FILENO);
  // rsync gets its three streams and nothing else of the core: a socket or
  // a listener it held would outlive the core in rsync and in its relay.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with the default signal dispositions, whatever the
  // core ignores (a broken pipe, say).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal stays blocked across exec, so the child gets an empty mask rather than that
  // of the calling thread.
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two sets above count only with their flags given here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  Spawned spawned;
  // The error is the return value, not errno. A program name without a slash is looked up in PATH.
  spawned.error = ::posix_spawnp(&spawned.pid, argv[0], &actions, &attributes, argv.data(),
                                 envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

Result<RunOutcome> judge(const RsyncJob& job, int status, std::string errors, bool cut,
                         RunOutcome outcome) {
  // A cut connection comes before rsync's own code, which would only describe what followed from
  // the cut.
  const auto failed = [&](std::optional<std::uint32_t> code) -> Result<RunOutcome> {
    if (cut) return fail(Problem::lost(std::string(names::trim_white(errors))));
    return fail(failure_problem(job, code, std::move(errors)));
  };
  // Killed or crashed without our own cancellation: a failure like any
  // other, so that the item does not end as cancelled by the user.
  if (WIFSIGNALED(status)) {
    if (errors.empty()) errors = "rsync ended by signal " + std::to_string(WTERMSIG(status));
    return failed(std::nullopt);
  }
  const auto code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  // Success stands whatever rsync wrote to its error stream and whatever the cut counter says.
  if (code == 0) return outcome;
  // rsync exits with 23 after a partial transfer and with 24 when source files vanished. With
  // nothing but warnings, 23 is an outcome with `vanished` false; with a real error among them it
  // goes to failed(23).
  if ((code == 23 || code == 24) && only_warnings(errors)) {
    outcome.code = code;
    outcome.warnings = std::move(errors);
    outcome.vanished = code == 24;
    return outcome;
  }
  return failed(code);
}

}  // namespace

// An unfinished line is held until its end arrives: "ab\rc" gives "ab" and keeps "c", then "d\n"
// gives "cd". Either character ends a line, so "\r\n" gives an extra empty one. The reader's view
// is valid only during the call.
void LineSplitter::feed(BytesView bytes, const LineReader& reader) {
  held_.append(bytes);
  std::size_t start = 0;
  for (std::size_t at = 0; at < held_.size(); ++at) {
    if (held_[at] != '\r' && held_[at] != '\n') continue;
    reader(BytesView(held_).substr(start, at - start));
    start = at + 1;
  }
  held_.erase(0, start);
}

void LineSplitter::finish(const LineReader& reader) {
  // Called even when nothing is held, so after a final newline the reader gets an empty line.
  reader(held_);
  held_.clear();
}

// `job` is held by reference and read again after rsync has ended, so the caller keeps it alive
// until the run completes.
asio::awaitable<Result<RunOutcome>> run(Programs programs, std::shared_ptr<RelayListener> listener,
                                        const RsyncJob& job, LineReader reader,
                                        signals::Node cancel, RunTimings timings) {
  auto guard = listener->register_run();
  const auto& shared = listener->shared();
  // The counters grow over the listener's whole life, so the values at the start are kept to be
  // subtracted at the end.
  const std::uint64_t sent_before = shared->sent_bytes.load();
  const std::uint64_t received_before = shared->received_bytes.load();
  const std::uint64_t cuts_before = shared->ended_without_status.load();

  Pipe input, output, errors;
  if ((job.files && !input.open()) || !output.open() || !errors.open())
    co_return fail(local_problem(programs.rsync, errno));
  const auto args = command_line(programs, job);
  const auto env =
      child_environment(inherited_environment(), listener->socket_path(), guard->token_line());
  const Spawned spawned = spawn(args, env, job.files ? input.read : -1, output.write, errors.write);
  if (spawned.error == ENOENT) co_return fail(Problem::ToolMissing{"rsync"});
  if (spawned.error != 0) co_return fail(local_problem(programs.rsync, spawned.error));
  // Either the streams end or the cancellation fires; `finished` wakes on
  // both, `ended` on the streams alone.
  auto ended = signals::CancelNode::make();
  auto finished = signals::CancelNode::make(cancel);
  // From here on, every way out of the run, its being dropped included, kills and reaps rsync if
  // it still runs.
  Child child(spawned.pid, co_await asio::this_coro::executor, finished);
  ::close(input.take_read());
  ::close(output.take_write());
  ::close(errors.take_write());

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto streams = std::make_shared<Streams>();
  // The descriptors own these ends now, while the child's ends were closed above; without that,
  // the output would not end when rsync does.
  if (job.files) streams->input.emplace(strand, input.take_write());
  streams->output.emplace(strand, output.take_read());
  streams->error.emplace(strand, errors.take_read());

  // The handler also runs when a stream task threw, so the run wakes in that case as well.
  asio::co_spawn(strand, activities(streams, job.files.value_or(Bytes{}), std::move(reader)),
                 [ended, finished](std::exception_ptr) {
                   ended->cancel();
                   finished->cancel();
                 });
  co_await signals::until_cancelled(finished);

  // Looked at first, so a cancellation counts even when the streams ended at the same moment.
  if (cancel->is_cancelled()) {
    // The reads run on the strand, so the close is posted there; it makes them fail, which brings
    // `ended`.
    asio::post(strand, [streams] { streams->close_all(); });
    guard->run()->stop->cancel();
    int error = 0;
    // rsync gets `exit_wait` to go by itself and is killed after that. `error` is cleared so that
    // the second wait does not stop at once.
    if (!co_await wait_exit(child, timings.exit_wait, error)) {
      child.kill();
      error = 0;
      (void)co_await wait_exit(child, std::nullopt, error);
    }
    // The line reader is the caller's: nothing calls it after the run.
    co_await signals::cancelled(ended);
    const auto& run = guard->run();
    const auto until = std::chrono::steady_clock::now() + timings.relay_wait;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Gives the relay connections served for this run time to wind down, but no longer than
    // `relay_wait`.
    while (run->done.load() < run->connections.load() && std::chrono::steady_clock::now() < until) {
      timer.expires_after(EXIT_POLL);
      co_await timer.async_wait(AS_TUPLE);
    }
    co_return fail(Problem::Cancelled{});
  }

  int error = 0;
  auto status = co_await wait_exit(child, std::nullopt, error);
  if (!status) co_return fail(local_problem(programs.rsync, error));
  RunOutcome outcome;
  outcome.sent = shared->sent_bytes.load() - sent_before;
  outcome.received = shared->received_bytes.load() - received_before;
  // Any rise since the start marks the run as cut, which matters to judge() only when rsync
  // failed.
  const bool cut = shared->ended_without_status.load() > cuts_before;
  co_return judge(job, *status, names::utf8_lossy(streams->errors), cut, outcome);
}

// Blocks the calling thread until the program has closed its output and ended. Both of its output
// streams share one pipe.
bool local_rsync_usable(const std::string& rsync) {
  Pipe output;
  if (!output.open()) return false;
  const Spawned spawned =
      spawn({rsync, "--version"}, inherited_environment(), -1, output.write, output.write);
  ::close(output.take_write());
  if (spawned.error != 0) return false;
  Bytes said;
  char piece[READ_PIECE];
  for (;;) {
    const ssize_t n = ::read(output.read, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on past the limit and drops the rest, as a full pipe would stall the child. A
    // last piece added at 65,535 bytes makes 69,631 at most.
    if (said.size() < 65'536) said.append(piece, static_cast<std::size_t>(n));
  }
  int status = 0;
  // Reaped whatever it printed, so that no zombie process is left.
  while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && version_usable(said);
}

}  // namespace tessaly::rsync
