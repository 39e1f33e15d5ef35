#include "support/test_accounts.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/sshd_tools.h"
#include "uuid/uuid.h"

namespace tessaly::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Full paths: PATH often lacks /usr/sbin.
constexpr const char* USERADD = "/usr/sbin/useradd";
constexpr const char* USERDEL = "/usr/sbin/userdel";
constexpr const char* CHPASSWD = "/usr/sbin/chpasswd";
// The comment of every test account names the process that made it, so that
// a later run can tell a crashed run's leftovers from a running neighbour's.
constexpr std::string_view MARKER = "tessaly-test pid ";
// useradd and userdel lock the account files; neighbours running at the same
// time make them fail with "cannot lock", so such failures are tried again.
constexpr int LOCK_ATTEMPTS = 40;
constexpr auto LOCK_PAUSE = 50ms;
constexpr int NAME_ATTEMPTS = 20;
// One lock for every test process of the machine; the tests that make
// accounts run as root, and /run/lock is where such locks live.
constexpr const char* SWEEP_LOCK = "/run/lock/tessaly-test-accounts-sweep";
constexpr auto SWEEP_WAIT = 30s;

// An open description of the sweep lock, locked; -1 where another process
// holds it and `wait` is false, or still holds it after SWEEP_WAIT. Throws
// where the lock cannot be opened or taken at all.
int lock_sweeps(bool wait) {
  int fd = ::open(SWEEP_LOCK, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + SWEEP_LOCK);
  const auto until = std::chrono::steady_clock::now() + SWEEP_WAIT;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    if (error != EWOULDBLOCK || !wait || std::chrono::steady_clock::now() > until) {
      ::close(fd);
      if (error != EWOULDBLOCK) throw std::runtime_error(std::string("cannot lock ") + SWEEP_LOCK);
      return -1;
    }
    std::this_thread::sleep_for(LOCK_PAUSE);
  }
  return fd;
}

std::string marker_of_this_process() {
  auto self = process_entry(::getpid());
  return std::string(MARKER) + std::to_string(::getpid()) + " start " +
         std::to_string(self ? self->start_time : 0);
}

bool maker_is_alive(std::string_view gecos) {
  std::istringstream words{std::string(gecos.substr(MARKER.size()))};
  long pid = 0;
  std::string start_word;
  unsigned long long start = 0;
  if (!(words >> pid >> start_word >> start) || pid <= 0) return false;
  auto e = process_entry(static_cast<pid_t>(pid));
  return e && e->start_time == start && e->state != 'Z';
}

ToolResult run_account_tool(std::vector<std::string> argv, ProcessOptions options = {}) {
  ToolResult r;
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    r = run_tool(argv, options);
    if (r.ok() || r.err.find("lock") == std::string::npos) return r;
    std::this_thread::sleep_for(LOCK_PAUSE);
  }
  return r;
}

// Ends every process of the account, so that userdel finds none.
void end_processes_of(uid_t uid) {
  if (uid == 0) return;  // never root's processes, whatever the files say
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    for (const auto& p : process_table()) {
      if (p.uid != uid || p.state == 'Z') continue;
      ::kill(p.pid, SIGKILL);
      any = true;
    }
    if (!any) return;
    std::this_thread::sleep_for(10ms);
  }
}

void remove_account(const std::string& name, uid_t uid) {
  end_processes_of(uid);
  ToolResult r = run_account_tool({USERDEL, "-r", name});
  // 6: the account is gone already (a neighbour's sweep took it).
  if (!r.ok() && r.status != 6) {
    // Zombies of the account can make userdel call it busy; -f removes it anyway.
    r = run_account_tool({USERDEL, "-r", "-f", name});
  }
}

struct Candidate {
  std::string name;
  uid_t uid;
  std::string gecos;
  fs::path home;
};

std::vector<Candidate> test_accounts_in_passwd() {
  std::vector<Candidate> found;
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    // name:password:uid:gid:gecos:home:shell
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ':')) fields.push_back(field);
    if (fields.size() < 6 || fields[0].rfind(TEST_ACCOUNT_PREFIX, 0) != 0) continue;
    if (fields[4].rfind(MARKER, 0) != 0) continue;
    found.push_back({fields[0], static_cast<uid_t>(std::stoul(fields[2])), fields[4], fields[5]});
  }
  return found;
}

std::string random_text(int groups) {
  std::string s;
  for (int i = 0; i < groups; ++i) s += uuid::random_name();
  return s;
}

void write_owned(const fs::path& file, std::string_view text, const TestAccount& owner) {
  TempDir::write(file, text);
  if (::chown(file.c_str(), owner.uid, owner.gid) != 0)
    throw std::runtime_error("cannot give " + file.string() + " to " + owner.name);
}

std::string noisy_bashrc() {
  std::ostringstream s;
  s << "# Noise before the non-interactive return, as many servers' start files print.\n"
    << "printf '%s' '" << NOISY_BASHRC_STDOUT << "'\n"
    << "printf '%s' '" << NOISY_BASHRC_STDERR << "' >&2\n"
    << "case $- in\n  *i*) ;;\n  *) return ;;\nesac\n";
  return s.str();
}

std::vector<std::string> sweep_dead_makers() {
  std::vector<std::string> removed;
  for (const auto& c : test_accounts_in_passwd()) {
    if (maker_is_alive(c.gecos)) continue;
    remove_account(c.name, c.uid);
    removed.push_back(c.name);
    // The crashed process's folder of homes, if nothing else is left in it;
    // fs::remove never removes a folder that is not empty.
    std::error_code ec;
    if (c.home.has_parent_path() && fs::remove(c.home.parent_path(), ec))
      fs::remove(c.home.parent_path().parent_path(), ec);
  }
  return removed;
}

}  // namespace

std::optional<std::string> TestAccounts::unavailable() {
  if (::geteuid() != 0)
    return "the server tests make their own unprivileged accounts with useradd and need root "
           "for that; run them as root to include them";
  for (const char* tool : {USERADD, USERDEL, CHPASSWD})
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing (package passwd)";
  return std::nullopt;
}

TestAccounts::SweepsHeld::SweepsHeld() : fd_(lock_sweeps(true)) {
  if (fd_ < 0)
    throw std::runtime_error(std::string("the sweeps stay held elsewhere: ") + SWEEP_LOCK);
}

TestAccounts::SweepsHeld::~SweepsHeld() { ::close(fd_); }

std::vector<std::string> TestAccounts::remove_stale() {
  const int fd = lock_sweeps(false);
  if (fd < 0) return {};
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{fd};
  return sweep_dead_makers();
}

std::vector<std::string> TestAccounts::remove_stale(const SweepsHeld&) {
  return sweep_dead_makers();
}

TestAccounts::TestAccounts() {
  if (auto why = unavailable()) throw std::runtime_error(*why);
  static std::once_flag swept;
  std::call_once(swept, [] { remove_stale(); });
  // The accounts must pass through to their homes; nobody may list them.
  fs::permissions(folder_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(folder_ / "home");
  fs::permissions(folder_ / "home",
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

TestAccounts::~TestAccounts() {
  for (const auto& a : accounts_) remove_account(a.name, a.uid);
}

const TestAccount& TestAccounts::create(const AccountOptions& options) {
  TestAccount a;
  a.shell = options.shell;
  // -M: the home is made here, not from /etc/skel, so its files are only ours.
  // No subordinate ids: the machine's /etc/subuid stays as it was.
  std::optional<ToolResult> r;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    a.name = std::string(TEST_ACCOUNT_PREFIX) + random_text(1);
    a.home = folder_ / "home" / a.name;
    if (::getpwnam(a.name.c_str())) continue;
    r = run_account_tool({USERADD, "-M", "-d", a.home.string(), "-s", a.shell, "-c",
                          marker_of_this_process(), "-K", "SUB_UID_COUNT=0", "-K",
                          "SUB_GID_COUNT=0", a.name});
    // 9: a neighbour took the name since it was looked up.
    if (r->status != 9) break;
  }
  if (!r) throw std::runtime_error("no free test account name");
  if (!r->ok()) throw std::runtime_error(r->describe());
  a.password = options.password.empty() ? "Pw-" + random_text(4) : options.password;
  const passwd* pw = ::getpwnam(a.name.c_str());
  if (!pw) {
    run_account_tool({USERDEL, "-r", a.name});
    throw std::runtime_error("useradd made no account " + a.name);
  }
  a.uid = pw->pw_uid;
  a.gid = pw->pw_gid;
  accounts_.push_back(a);  // from here on, the destructor removes it
  const TestAccount& made = accounts_.back();

  ToolResult set = run_account_tool({CHPASSWD}, {made.name + ":" + made.password + "\n", {}});
  if (!set.ok()) throw std::runtime_error(set.describe());

  TestAccount& stored = accounts_.back();
  stored.real_home = made.home;
  if (options.linked_home) {
    fs::create_directories(folder_ / "data");
    stored.real_home = folder_ / "data" / made.name;
  }
  fs::create_directory(made.real_home);
  if (::chown(made.real_home.c_str(), made.uid, made.gid) != 0)
    throw std::runtime_error("cannot give " + made.real_home.string() + " to " + made.name);
  fs::permissions(made.real_home, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  if (options.linked_home) fs::create_directory_symlink(made.real_home, made.home);
  std::string bashrc = options.noisy_bashrc ? noisy_bashrc() : std::string();
  bashrc += options.bashrc;
  if (!bashrc.empty()) write_owned(made.real_home / ".bashrc", bashrc, made);
  return made;
}

void TestAccounts::set_password(const TestAccount& account, const std::string& password) {
  ToolResult set = run_account_tool({CHPASSWD}, {account.name + ":" + password + "\n", {}});
  if (!set.ok()) throw std::runtime_error(set.describe());
}

}  // namespace tessaly::testing
