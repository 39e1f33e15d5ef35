/*
 * Starts child processes with their output in memory files, reads process entries from /proc, and
 * drives ssh-keygen to make and fingerprint keys. run_tool wraps one ChildProcess: start, wait up
 * to the limit, stop it if late, then copy out both streams; run_tool_or_throw adds an exception
 * for a failed result. make_keys uses ChildProcess directly, so that several ssh-keygen run side
 * by side. Within ChildProcess, status_ decides what may still be done: once it is set the pid may
 * belong to another process, so stop and signal test it first.
 */
#include "support/sshd_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessaly::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The close-on-exec flag belongs to this descriptor alone: the copies that dup2 puts on 0, 1 and 2
// in the child lack it and survive the exec.
int memory_file(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  return fd;
}

// Reads with pread and an offset of its own, because the child's stdout or stderr shares the file
// offset of this descriptor: moving it with read or lseek would change where the child writes
// next. Each call therefore returns everything from the first byte.
std::string read_all(int fd) {
  std::string bytes;
  if (fd < 0) return bytes;
  char buffer[8192];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

// Inherited variables go in first and the caller's changes after them, so a change wins over an
// inherited value. When environ holds a name twice, emplace keeps the first.
std::vector<std::string> environment(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings' own buffers, so the vector must outlive it and stay
// unchanged until execve. The closing nullptr is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// An exit with 3 gives 3, SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
int decode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// The program's file, searched in PATH as a shell would, before the fork:
// the child may then only make plain system calls.
std::string find_program(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  // The PATH searched is the child's, after the caller's changes, and the default list serves only
  // when the child has none.
  for (const auto& e : env)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry, as in "/bin::/usr/bin", stands for the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // With no match the bare name goes to execve, whose failure the constructor then reports.
  return name;
}

}  // namespace

// What needs memory (arguments, environment, program path) is prepared before the fork, and the
// parent then waits until the exec has succeeded or failed. A throwing constructor gets no
// destructor call, so the failure paths below close the descriptors themselves.
ChildProcess::ChildProcess(std::vector<std::string> argv, ProcessOptions options)
    : argv_(std::move(argv)) {
  if (argv_.empty()) throw std::runtime_error("ChildProcess: no program given");

  out_fd_ = memory_file("tessaly-child-out");
  err_fd_ = memory_file("tessaly-child-err");
  // Standard input from a memory file too: the whole input is there before the
  // child starts, so writing it can never wait on the child reading.
  int in_fd = -1;
  int report[2] = {-1, -1};
  auto close_ours = [&] {
    for (int fd : {in_fd, report[0], report[1]})
      if (fd >= 0) ::close(fd);
  };
  try {
    in_fd = options.input.empty() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC)
                                  : memory_file("tessaly-child-in");
    if (in_fd < 0) throw std::runtime_error("cannot open /dev/null");
    // A write may take only part of the input, so the loop goes on from done. Empty input skips
    // it, which leaves /dev/null unwritten.
    for (size_t done = 0; done < options.input.size();) {
      ssize_t n = ::write(in_fd, options.input.data() + done, options.input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write a child's input");
      done += static_cast<size_t>(n);
    }
    ::lseek(in_fd, 0, SEEK_SET);
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  } catch (...) {
    close_ours();
    ::close(out_fd_);
    ::close(err_fd_);
    throw;
  }

  std::vector<std::string> env = environment(options);
  const std::string program = find_program(argv_[0], env);
  std::vector<std::string> args = argv_;
  auto argp = pointers(args);
  auto envp = pointers(env);
  // Taken before the fork so that the child can tell whether its parent is still the same process.
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only plain system calls from here to exec: other threads of the test
    // may have held locks at the fork.
    //
    // A test process that dies (a crash, a ctest time-out) takes its servers
    // and agents with it instead of leaving them running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come; the changed
    // parent pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
    // Its own group, so that stopping it also stops what it started.
    ::setpgid(0, 0);
    // Ignored signals stay ignored across an exec, so each is set back to its default. The calls
    // for SIGKILL and SIGSTOP fail, harmlessly.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    // The signal mask survives an exec too: with SIGTERM blocked, stop would have to wait out its
    // whole grace.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(out_fd_, STDOUT_FILENO);
    ::dup2(err_fd_, STDERR_FILENO);
    // Sockets of the fault proxy or of a client under test must never live
    // on in a child: a cut would then leave the connection open.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program.c_str(), argp.data(), envp.data());
    int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  // The parent's write end has to be closed before the read below, which would otherwise never see
  // the end of the pipe. The -1 keeps close_ours from closing that number a second time.
  report[1] = -1;
  if (pid_ < 0) {
    int e = errno;
    close_ours();
    ::close(out_fd_);
    ::close(err_fd_);
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(e));
  }
  ::setpgid(pid_, pid_);  // also here, so that the group exists when fork returns

  // A successful exec closes the last write end and read returns 0; a failed one delivers the
  // child's errno, a full int.
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  close_ours();
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    ::waitpid(pid_, nullptr, 0);
    ::close(out_fd_);
    ::close(err_fd_);
    throw std::runtime_error("cannot start " + argv_[0] + ": " + std::strerror(exec_error));
  }
}

ChildProcess::~ChildProcess() {
  // Comes before the closes and returns at once if the status is known; otherwise it can take the
  // grace plus five seconds.
  stop();
  ::close(out_fd_);
  ::close(err_fd_);
}

// A zero limit means a single check without sleeping. If the child has ended, that check also
// reaps it and stores its status.
bool ChildProcess::running() { return !wait_for(0ms).has_value(); }

// Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms, the last one cut short at the deadline. The
// deadline is tested after waitpid, so even a limit of zero looks once.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = 1ms;
  for (;;) {
    int wstatus = 0;
    pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
    if (r == pid_) {
      status_ = decode(wstatus);
      return status_;
    }
    if (r < 0 && errno != EINTR) {
      // Reaped by someone else: nothing more can be learnt about it.
      status_ = -1;
      return status_;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Sends nothing when the status is already known, since the number may have been reused by then.
// The negative pid addresses the whole group.
int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  ::kill(-pid_, SIGTERM);
  if (auto s = wait_for(grace)) {
    ::kill(-pid_, SIGKILL);  // what it left behind in its group
    return *s;
  }
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // Bounded as well, because a process stuck in the kernel may not end promptly even on SIGKILL.
  // The -1 stored after it makes later calls return at once.
  if (auto s = wait_for(5s)) return *s;
  status_ = -1;
  return -1;
}

// Until it is reaped, an ended child keeps its pid as a zombie, so the signal cannot reach a
// stranger.
void ChildProcess::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

std::string ChildProcess::out() const { return read_all(out_fd_); }
std::string ChildProcess::err() const { return read_all(err_fd_); }

std::string ToolResult::describe() const {
  std::ostringstream s;
  for (size_t i = 0; i < argv.size(); ++i) s << (i ? " " : "") << argv[i];
  if (timed_out)
    s << ": did not end in time";
  else
    s << ": exit status " << status;
  if (!out.empty()) s << "\n--- stdout ---\n" << out;
  if (!err.empty()) s << "\n--- stderr ---\n" << err;
  return s.str();
}

ToolResult run_tool(std::vector<std::string> argv, ProcessOptions options,
                    std::chrono::milliseconds limit) {
  ToolResult result;
  // Copied here because the next line moves argv away.
  result.argv = argv;
  ChildProcess child(std::move(argv), std::move(options));
  if (auto s = child.wait_for(limit)) {
    result.status = *s;
  } else {
    result.timed_out = true;
    // With no grace, SIGKILL follows SIGTERM after one check, so a late tool usually ends with 143
    // or 137.
    result.status = child.stop(0ms);
  }
  result.out = child.out();
  result.err = child.err();
  return result;
}

std::string run_tool_or_throw(std::vector<std::string> argv, ProcessOptions options,
                              std::chrono::milliseconds limit) {
  ToolResult r = run_tool(std::move(argv), std::move(options), limit);
  if (!r.ok()) throw std::runtime_error(r.describe());
  return r.out;
}

// The process may vanish between the two reads; whatever is then missing gives nullopt rather than
// a half-filled entry.
std::optional<ProcessEntry> process_entry(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name is in parentheses and may hold spaces or ')': the fields
  // that follow start after its last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "812 (a) b) S 1 ..." this leaves " S 1 ...": state is field 3, the parent field 4 and the
  // start time field 22.
  std::istringstream fields(line.substr(close + 1));
  ProcessEntry e;
  e.pid = pid;
  fields >> e.state >> e.ppid;
  std::string skip;
  for (int i = 0; i < 17 && fields >> skip; ++i) {
  }  // fields 5 to 21
  fields >> e.start_time;
  if (!fields) return std::nullopt;

  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool has_uid = false;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      // The line lists the real, effective, saved and file system ids; stoul skips the tab and
      // stops after the first, so "Uid: 1000 0 0 0" gives 1000.
      e.uid = static_cast<uid_t>(std::stoul(line.substr(4)));
      has_uid = true;
      break;
    }
  }
  if (!has_uid) return std::nullopt;
  return e;
}

// Not a snapshot: a process that ends between the listing and its own read is left out. If /proc
// cannot be opened the table is empty.
std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto e = process_entry(static_cast<pid_t>(std::stol(name)))) table.push_back(*e);
  }
  return table;
}

std::string_view key_type_name(KeyType type) {
  switch (type) {
    case KeyType::Ed25519:
      return "ed25519";
    case KeyType::Ecdsa:
      return "ecdsa";
    case KeyType::Rsa:
      return "rsa";
  }
  return "ed25519";
}

// Appends to the whole name instead of replacing an extension: "id.test" becomes "id.test.pub".
fs::path KeyFiles::public_key() const { return fs::path(private_key.string() + ".pub"); }
fs::path KeyFiles::certificate() const { return fs::path(private_key.string() + "-cert.pub"); }

std::string KeyFiles::public_line() const {
  std::ifstream in(public_key());
  std::string line;
  std::getline(in, line);
  // A file that cannot be opened leaves line empty too, so both cases end here.
  if (line.empty()) throw std::runtime_error("no public key in " + public_key().string());
  return line;
}

namespace {
std::vector<std::string> keygen_args(const fs::path& private_key, KeyType type,
                                     std::string_view passphrase, std::string_view comment) {
  std::vector<std::string> args = {"ssh-keygen", "-q", "-t", std::string(key_type_name(type))};
  if (type == KeyType::Rsa) args.insert(args.end(), {"-b", "2048"});
  // -N is passed even for an empty passphrase, as ssh-keygen would otherwise ask for one.
  args.insert(args.end(), {"-N", std::string(passphrase), "-C", std::string(comment), "-f",
                           private_key.string()});
  return args;
}
}  // namespace

KeyFiles make_key(const fs::path& private_key, KeyType type, std::string_view passphrase,
                  std::string_view comment) {
  run_tool_or_throw(keygen_args(private_key, type, passphrase, comment));
  return KeyFiles{private_key};
}

// All children start before the first wait. The limit applies to each wait in turn, so three keys
// could take up to three limits. On a throw, the vector's destruction stops those still running.
std::vector<KeyFiles> make_keys(const std::vector<std::pair<fs::path, KeyType>>& keys) {
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto& [path, type] : keys)
    children.push_back(std::make_unique<ChildProcess>(keygen_args(path, type, "", "tessaly-test")));
  std::vector<KeyFiles> made;
  for (auto& child : children) {
    auto status = child->wait_for(TOOL_LIMIT);
    // An empty optional differs from 0, so a time-out lands here as well as a failed exit.
    if (status != 0) {
      ToolResult r{child->argv(), status.value_or(-1), !status, child->out(), child->err()};
      throw std::runtime_error(r.describe());
    }
  }
  for (const auto& [path, type] : keys) made.push_back(KeyFiles{path});
  return made;
}

std::vector<std::string> fingerprints(const fs::path& key_file) {
  std::string listing =
      run_tool_or_throw({"ssh-keygen", "-l", "-E", "sha256", "-f", key_file.string()});
  // Each line reads "<bits> SHA256:<digest> <comment> (<TYPE>)".
  std::vector<std::string> found;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string bits, digest;
    // Lines without a SHA256 digest as their second word are skipped, so the result may be empty.
    if (words >> bits >> digest && digest.rfind("SHA256:", 0) == 0) found.push_back(digest);
  }
  return found;
}

std::string fingerprint(const fs::path& key_file) {
  auto all = fingerprints(key_file);
  // Neither an empty list nor several keys will do: front() needs one entry, and picking among
  // several would hide a wrong file.
  if (all.size() != 1)
    throw std::runtime_error("expected one key in " + key_file.string() + ", found " +
                             std::to_string(all.size()));
  return all.front();
}

}  // namespace tessaly::testing
