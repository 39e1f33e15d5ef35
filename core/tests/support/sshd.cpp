/*
 * Runs an OpenSSH sshd of its own for a test, with host keys, config and authorized keys in a
 * temporary folder, and builds the ssh and sftp command lines that reach it. The constructor makes
 * the keys once, then tries ports until start_once() sees sshd report that it listens.
 * drop_connections() and stop() share end_processes(), which freezes the process tree before
 * killing it; restart() comes back on the same port with the same keys. Output of ended sshd
 * processes gathers in earlier_logs_, so log() spans restarts.
 */
#include "support/sshd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/sftp_streams.h"
#include "support/test_accounts.h"

namespace tessaly::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* SSHD = "/usr/sbin/sshd";
// sshd as root refuses to start without its privilege separation folder.
constexpr const char* PRIVSEP_FOLDER = "/run/sshd";
// A port found free can be taken by someone else before sshd binds it.
constexpr int PORT_ATTEMPTS = 5;
constexpr auto SSHD_START_LIMIT = 10s;
// Rounds of freezing a server's process tree before it is ended.
constexpr int FREEZE_ROUNDS = 50;
// Rounds of 1 ms of waiting for its ended processes to be gone.
constexpr int GONE_ROUNDS = 5000;

// Mode 0644: everyone may read, only the owner may write.
const fs::perms READABLE =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
// Mode 0755: everyone may enter and list, only the owner may change.
const fs::perms PASSABLE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

// Expects a numeric address: IPv6 ones such as "::1" contain a colon, dotted IPv4 ones do not.
bool is_ipv6(const std::string& address) { return address.find(':') != std::string::npos; }

// A port on address that nobody listens on right now.
std::uint16_t free_port(const std::string& address) {
  int family = is_ipv6(address) ? AF_INET6 : AF_INET;
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() for a free port failed");
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    length = sizeof *a;
  }
  std::uint16_t port = 0;
  // The zeroed storage asks for port 0, which lets the kernel pick a free port; getsockname then
  // reads back which one it was. If either call fails, port stays 0 and the function throws below.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ::close(fd);
  if (port == 0) throw std::runtime_error("no free port on " + address);
  return port;
}

std::string host_for_ssh(const std::string& address, std::uint16_t port) {
  return "[" + address + "]:" + std::to_string(port);
}

// Every process under root (children, their children, ...), by parent links.
std::set<pid_t> descendants(pid_t root) {
  // One snapshot of the process table is indexed by parent and walked from root. With 11 and 12
  // under 10, and 13 under 11, root 10 gives {11, 12, 13}; root itself is left out. A process
  // whose parent has died hangs under another parent and is not found this way.
  std::multimap<pid_t, pid_t> children;
  for (const auto& p : process_table()) children.emplace(p.ppid, p.pid);
  std::set<pid_t> found;
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    pid_t parent = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it)
      if (found.insert(it->second).second) todo.push_back(it->second);
  }
  return found;
}

// A zombie (Z) counts as dead: it has let go of its open files and only waits to be reaped. A
// frozen listener cannot reap its children, so waiting for them to vanish entirely would use up
// every round.
bool dead_or_gone(pid_t pid) {
  auto e = process_entry(pid);
  return !e || e->state == 'Z' || e->state == 'X';
}

// T is stopped by a signal, t by a tracer. Dead processes count as well, since they cannot fork
// either.
bool stopped_or_gone(pid_t pid) {
  auto e = process_entry(pid);
  return !e || e->state == 'T' || e->state == 't' || e->state == 'Z' || e->state == 'X';
}

// The one account AllowUsers names when the tests do not run as root. A user id without a passwd
// entry is given as its number.
std::string current_user() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : std::to_string(::geteuid());
}

}  // namespace

SshServer::SshServer(SshServerOptions options) : options_(std::move(options)) {
  // The way to authorized_keys leads through this folder, so other accounts must be able to pass
  // it too.
  fs::permissions(folder_.path(), PASSABLE);
  if (::geteuid() == 0) {
    std::error_code ec;
    if (!fs::exists(PRIVSEP_FOLDER, ec)) {
      fs::create_directories(PRIVSEP_FOLDER);
      fs::permissions(PRIVSEP_FOLDER, PASSABLE);
    }
  }

  // Accounts read their authorized_keys as themselves: the folder must be
  // passable, the files readable.
  fs::create_directory(folder_ / "authorized_keys");
  fs::permissions(folder_ / "authorized_keys", PASSABLE);
  fs::create_directory(folder_ / "host_keys");
  // Private host keys lie here, so only the owner may enter.
  fs::permissions(folder_ / "host_keys", fs::perms::owner_all);

  std::vector<KeyType> types =
      options_.rsa_host_key_only
          ? std::vector<KeyType>{KeyType::Rsa}
          : std::vector<KeyType>{KeyType::Ed25519, KeyType::Ecdsa, KeyType::Rsa};
  std::vector<std::pair<fs::path, KeyType>> wanted;
  for (KeyType t : types)
    wanted.emplace_back(folder_ / "host_keys" / ("ssh_host_" + std::string(key_type_name(t))), t);
  auto made = make_keys(wanted);
  // made[i] is taken as the key for types[i]: wanted was filled in the order of types, and this
  // pairing relies on make_keys returning its results in that order.
  for (size_t i = 0; i < types.size(); ++i)
    host_keys_.push_back({types[i], made[i], fingerprint(made[i].public_key())});

  // Only a port taken by someone else leads to another round, with a new port; any other failure
  // throws out of start_once() and ends the loop.
  for (int attempt = 0; attempt < PORT_ATTEMPTS; ++attempt) {
    port_ = free_port(options_.address);
    if (start_once()) return;
  }
  throw std::runtime_error("sshd found no free port in " + std::to_string(PORT_ATTEMPTS) +
                           " attempts:\n" + log());
}

SshServer::~SshServer() { stop(); }

fs::path SshServer::config_path() const { return folder_ / "sshd_config"; }

// Written anew before each start, because port_ may have changed since the last attempt.
void SshServer::write_config() const {
  const SshServerOptions& o = options_;
  auto yes_no = [](bool b) { return b ? "yes" : "no"; };
  std::ostringstream c;
  c << "# One test server's own config; nothing of the machine's sshd config is read.\n";
  c << "ListenAddress " << host_for_ssh(o.address, port_) << "\n";
  c << "AddressFamily " << (is_ipv6(o.address) ? "inet6" : "inet") << "\n";
  for (const auto& key : host_keys_) c << "HostKey " << key.files.private_key.string() << "\n";
  c << "PidFile " << (folder_ / "sshd.pid").string() << "\n";
  // sshd replaces %u with the account's name, which gives the same path as authorized_keys(user).
  c << "AuthorizedKeysFile " << (folder_ / "authorized_keys").string() << "/%u\n";
  c << "StrictModes " << yes_no(o.strict_modes) << "\n";
  c << "UsePAM " << yes_no(o.keyboard_interactive_only) << "\n";
  c << "PubkeyAuthentication " << yes_no(o.pubkey_authentication) << "\n";
  // keyboard_interactive_only wins over password_authentication: with both set, the plain password
  // method stays off and a password can only go through the keyboard-interactive prompts that PAM
  // drives.
  c << "PasswordAuthentication "
    << yes_no(o.password_authentication && !o.keyboard_interactive_only) << "\n";
  c << "KbdInteractiveAuthentication " << yes_no(o.keyboard_interactive_only) << "\n";
  c << "PermitRootLogin no\n";
  // Only the test accounts may sign in, never an account of the machine.
  c << "AllowUsers " << (::geteuid() == 0 ? std::string(TEST_ACCOUNT_PREFIX) + "*" : current_user())
    << "\n";
  c << "PrintMotd no\n";
  c << "LogLevel " << o.log_level << "\n";
  switch (o.sftp) {
    case SshServerOptions::Sftp::Server:
      c << "Subsystem sftp " << SFTP_SERVER << "\n";
      break;
    case SshServerOptions::Sftp::Internal:
      c << "Subsystem sftp internal-sftp\n";
      break;
    // Without a Subsystem line sshd refuses a client's request for sftp.
    case SshServerOptions::Sftp::None:
      break;
  }
  if (o.max_sessions) c << "MaxSessions " << *o.max_sessions << "\n";
  if (o.trusted_user_ca_keys) c << "TrustedUserCAKeys " << o.trusted_user_ca_keys->string() << "\n";
  if (o.force_internal_sftp) c << "ForceCommand internal-sftp\n";
  // For most keywords sshd keeps the first value it reads, so these lines add settings but do not
  // replace those above. Standing last, they can also hold a Match block, which reaches to the
  // next Match or the end of the file.
  for (const auto& line : o.extra_config) c << line << "\n";

  TempDir::write(config_path(), c.str());
  // sshd as root wants its config owned by root and written by nobody else.
  fs::permissions(config_path(), READABLE);
}

// True once sshd listens, false when the port was already in use, and an exception for every other
// failure. On false or a throw after the launch, sshd_ is empty again and its output is kept in
// earlier_logs_.
bool SshServer::start_once() {
  write_config();
  // sshd re-executes itself for each connection, so it needs its full path.
  sshd_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{SSHD, "-D", "-e", "-f", config_path().string()});
  // The closing dot is part of the match: without it, waiting for port 4000 would also accept a
  // line about port 40001. sshd logs this line at INFO, so with a quieter log_level the wait would
  // run to its limit.
  const std::string ready =
      "Server listening on " + options_.address + " port " + std::to_string(port_) + ".";
  auto deadline = std::chrono::steady_clock::now() + SSHD_START_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string err = sshd_->err();
    if (err.find(ready) != std::string::npos) return true;
    if (auto status = sshd_->wait_for(10ms)) {
      // Read again after the end: the reason for it may have been written after the first read.
      err = sshd_->err();
      earlier_logs_ += err;
      // Dropped once its output is saved, so that log() does not show the same text twice.
      sshd_.reset();
      if (err.find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("sshd ended at start with status " + std::to_string(*status) +
                               ":\n" + earlier_logs_);
    }
  }
  std::string err = sshd_->err();
  sshd_.reset();
  earlier_logs_ += err;
  throw std::runtime_error("sshd did not listen within the start limit:\n" + earlier_logs_);
}

std::optional<pid_t> SshServer::pid() const {
  if (!sshd_) return std::nullopt;
  return sshd_->pid();
}

std::string SshServer::log() const { return earlier_logs_ + (sshd_ ? sshd_->err() : ""); }

std::vector<KeyType> SshServer::host_key_types() const {
  std::vector<KeyType> types;
  for (const auto& k : host_keys_) types.push_back(k.type);
  return types;
}

// Gives nullopt for a type this server has no key of, such as Ed25519 under rsa_host_key_only.
std::optional<std::string> SshServer::host_key_fingerprint(KeyType type) const {
  for (const auto& k : host_keys_)
    if (k.type == type) return k.fingerprint;
  return std::nullopt;
}

std::map<KeyType, std::string> SshServer::host_key_fingerprints() const {
  std::map<KeyType, std::string> all;
  for (const auto& k : host_keys_) all.emplace(k.type, k.fingerprint);
  return all;
}

std::optional<std::string> SshServer::host_public_key(KeyType type) const {
  for (const auto& k : host_keys_)
    if (k.type == type) return k.files.public_line();
  return std::nullopt;
}

// One line per host key, under the bracketed address and port. The lines stay valid across
// restart(), which keeps both port and keys.
std::string SshServer::known_hosts() const {
  std::string lines;
  for (const auto& k : host_keys_) {
    // Only "type base64": the comment has no place in a known-hosts line.
    std::istringstream words(k.files.public_line());
    std::string type, blob;
    words >> type >> blob;
    lines += host_for_ssh(options_.address, port_) + " " + type + " " + blob + "\n";
  }
  return lines;
}

fs::path SshServer::authorized_keys(const std::string& user) const {
  return folder_ / "authorized_keys" / user;
}

// Appends, so an account can collect several keys. Options go before the key on its line, as in:
// no-pty ssh-ed25519 AAAA... sshd reads the file at each login, so a running server needs no
// restart.
void SshServer::authorize(const std::string& user, const std::string& public_line,
                          std::string_view options) {
  const fs::path file = authorized_keys(user);
  {
    std::ofstream out(file, std::ios::app);
    if (!options.empty()) out << options << " ";
    out << public_line << "\n";
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  // Set explicitly because the umask may have left a new file unreadable for the account that
  // signs in.
  fs::permissions(file, READABLE);
}

void SshServer::authorize(const std::string& user, const KeyFiles& key, std::string_view options) {
  authorize(user, key.public_line(), options);
}

void SshServer::end_processes(bool listener_too) {
  if (!sshd_ || !sshd_->running()) return;
  const pid_t root = sshd_->pid();
  // Connection processes start their own sessions, so no process group
  // holds them; they are found by parent links instead. Freeze the listener
  // and then every process under it, round by round, so that nothing forks
  // away while the tree is read; then end the whole tree at once.
  ::kill(root, SIGSTOP);
  // Holds the processes already sent SIGSTOP, without the listener, which descendants() leaves
  // out.
  std::set<pid_t> frozen;
  for (int round = 0; round < FREEZE_ROUNDS; ++round) {
    // SIGSTOP takes effect some time after kill() returns, and until then a process can still
    // fork. A round therefore settles only if it finds no new process and sees the listener and
    // all frozen ones stopped. With one connection process, round 0 finds and stops it, and round
    // 1 can settle at the earliest. After FREEZE_ROUNDS the killing goes ahead with what was
    // found.
    bool settled = stopped_or_gone(root);
    for (pid_t p : descendants(root)) {
      if (frozen.insert(p).second) {
        ::kill(p, SIGSTOP);
        settled = false;
      }
    }
    for (pid_t p : frozen) settled = settled && stopped_or_gone(p);
    if (settled) break;
    std::this_thread::sleep_for(1ms);
  }
  // SIGKILL also ends a stopped process, so none has to be woken first.
  for (pid_t p : frozen) ::kill(p, SIGKILL);
  if (listener_too) {
    // Not SIGTERM: woken to handle it, sshd may first accept a connection
    // that was waiting and hand it to a child that outlives the server.
    // Killed while frozen, it accepts nothing more.
    ::kill(root, SIGKILL);
    // Added so that the wait below covers the listener as well.
    frozen.insert(root);
  }
  // A process dies some time after its SIGKILL; until then it holds what it
  // had open, a fresh child even the listening socket.
  for (int round = 0; round < GONE_ROUNDS; ++round) {
    if (std::all_of(frozen.begin(), frozen.end(), dead_or_gone)) break;
    std::this_thread::sleep_for(1ms);
  }
  // The listener wakes only after the wait for its connection processes. It then reaps them and
  // accepts new clients on the same port.
  if (!listener_too) ::kill(root, SIGCONT);
}

void SshServer::drop_connections() { end_processes(false); }

void SshServer::stop() {
  // Makes a second stop() do nothing, as when the destructor runs after an explicit one.
  if (!sshd_) return;
  // Must come before the listener is reaped, because the connection processes are found through
  // its pid.
  end_processes(true);
  sshd_->stop(STOP_GRACE);  // reaps it; SIGTERM, then SIGKILL, should it still run
  earlier_logs_ += sshd_->err();
  sshd_.reset();
  std::error_code ec;
  // A killed sshd does not remove its pid file. With the error code, a file that is already
  // missing does not throw.
  fs::remove(folder_ / "sshd.pid", ec);
}

// Makes a single attempt on the old port_ and throws if that is taken: moving to another port
// would break clients and known-hosts lines that already name this one.
void SshServer::restart() {
  stop();
  if (!start_once())
    throw std::runtime_error("port " + std::to_string(port_) + " was taken meanwhile:\n" + log());
}

bool SshServer::running() { return sshd_ && sshd_->running(); }

OpenSshClient OpenSshClient::for_server(const SshServer& server, std::string user,
                                        fs::path known_hosts) {
  OpenSshClient c;
  c.address = server.address();
  c.port = server.port();
  c.user = std::move(user);
  c.known_hosts = std::move(known_hosts);
  return c;
}

// Shuts out the machine's own ssh setup: no config files, no global known hosts, and no prompts
// that could hang a test. With accept-new, an unknown host key is recorded in known_hosts, while a
// changed one is refused.
std::vector<std::string> OpenSshClient::common_settings() const {
  std::vector<std::string> args = {"-F", "/dev/null",
                                   "-o", "BatchMode=yes",
                                   "-o", "UserKnownHostsFile=" + known_hosts.string(),
                                   "-o", "GlobalKnownHostsFile=/dev/null",
                                   "-o", "StrictHostKeyChecking=accept-new",
                                   "-o", "ConnectTimeout=10",
                                   "-o", "LogLevel=ERROR"};
  // Without IdentitiesOnly, ssh could also offer other keys that the agent holds.
  if (identity) args.insert(args.end(), {"-o", "IdentitiesOnly=yes", "-i", identity->string()});
  // "none" keeps ssh from using an agent that SSH_AUTH_SOCK in the environment may name.
  args.insert(args.end(),
              {"-o", "IdentityAgent=" + (agent_socket ? agent_socket->string() : "none")});
  // ssh keeps the first value given for most options, so settings can add to those above but
  // mostly not replace them.
  for (const auto& s : settings) args.insert(args.end(), {"-o", s});
  return args;
}

std::vector<std::string> OpenSshClient::ssh(const std::vector<std::string>& command) const {
  std::vector<std::string> args = {"ssh"};
  auto common = common_settings();
  args.insert(args.end(), common.begin(), common.end());
  args.insert(args.end(), {"-p", std::to_string(port), user + "@" + address});
  // ssh joins these words with spaces and the remote shell parses the result, so an argument that
  // contains spaces needs its own quoting.
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::vector<std::string> OpenSshClient::sftp(const fs::path& batch) const {
  std::vector<std::string> args = {"sftp"};
  auto common = common_settings();
  args.insert(args.end(), common.begin(), common.end());
  // sftp reads a colon after the host as the start of a path, so an IPv6 address needs brackets:
  // user@[::1]. Its port option is -P, where ssh has -p.
  std::string host = is_ipv6(address) ? "[" + address + "]" : address;
  args.insert(args.end(), {"-P", std::to_string(port), "-b", batch.string(), user + "@" + host});
  return args;
}

}  // namespace tessaly::testing
