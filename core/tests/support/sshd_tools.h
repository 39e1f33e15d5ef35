// Child processes for the SSH test bed (OpenSSH's tools, the account tools),
// each bounded in time, and the key files that ssh-keygen makes for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::testing {

// How long one tool may run before the test bed gives up on it.
inline constexpr std::chrono::seconds TOOL_LIMIT{20};
// How long a stopped process gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::seconds STOP_GRACE{2};

struct ProcessOptions {
  // Given to the child as its standard input; empty means /dev/null.
  std::string input;
  // Changes to the environment the child inherits; nullopt removes a name.
  std::map<std::string, std::optional<std::string>> env;
};

// A child process in its own process group, its standard output and error
// kept in memory files: nothing can block on a full pipe, and what it wrote
// can be read at any time. The destructor stops it. It gets SIGTERM when the
// thread that started it ends (PR_SET_PDEATHSIG), so a crashed test leaves
// no server running: start children from the test's own thread.
class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit ChildProcess(std::vector<std::string> argv, ProcessOptions options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::vector<std::string>& argv() const { return argv_; }
  bool running();
  // The exit status once it has ended (128 + the signal when a signal ended
  // it); nullopt while it still runs after limit.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // SIGTERM to its process group, SIGKILL after grace; returns its status.
  int stop(std::chrono::milliseconds grace = STOP_GRACE);
  // Sends sig to the child alone.
  void signal(int sig);

  std::string out() const;
  std::string err() const;

 private:
  std::vector<std::string> argv_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

struct ToolResult {
  std::vector<std::string> argv;
  int status = -1;
  bool timed_out = false;
  std::string out;
  std::string err;

  bool ok() const { return status == 0 && !timed_out; }
  // The command, how it ended and what it wrote: for failure messages.
  std::string describe() const;
};

// Runs a tool to its end, killing it after limit.
ToolResult run_tool(std::vector<std::string> argv, ProcessOptions options = {},
                    std::chrono::milliseconds limit = TOOL_LIMIT);
// Runs a tool that must succeed; throws std::runtime_error with describe()
// otherwise. Returns its standard output.
std::string run_tool_or_throw(std::vector<std::string> argv, ProcessOptions options = {},
                              std::chrono::milliseconds limit = TOOL_LIMIT);

// One line of the process table, read from /proc.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  uid_t uid = 0;                      // the real user
  char state = '?';                   // 'Z' for a zombie
  unsigned long long start_time = 0;  // clock ticks after boot
};
std::vector<ProcessEntry> process_table();
// The entry of one process, or nullopt once it has gone.
std::optional<ProcessEntry> process_entry(pid_t pid);

enum class KeyType { Ed25519, Ecdsa, Rsa };

// The name ssh-keygen's -t takes: "ed25519", "ecdsa", "rsa".
std::string_view key_type_name(KeyType type);

// A key pair as ssh-keygen writes it: the private key, "<key>.pub" and, once
// certified, "<key>-cert.pub" beside them (where ssh and ssh-add look).
struct KeyFiles {
  std::filesystem::path private_key;

  std::filesystem::path public_key() const;
  std::filesystem::path certificate() const;
  // The public key file's line ("ssh-ed25519 AAAA... comment") without its newline.
  std::string public_line() const;
};

// Makes a new key pair at private_key (which must not exist yet). RSA keys
// have 2048 bits: enough for tests, and quicker to make.
KeyFiles make_key(const std::filesystem::path& private_key, KeyType type,
                  std::string_view passphrase = {}, std::string_view comment = "tessaly-test");
// Makes several key pairs at once, each ssh-keygen in parallel.
std::vector<KeyFiles> make_keys(const std::vector<std::pair<std::filesystem::path, KeyType>>& keys);

// The SHA256 fingerprints ("SHA256:...") of every key in a file of public
// keys, known-hosts lines or certificates, as `ssh-keygen -l -E sha256` gives
// them, in the file's order.
std::vector<std::string> fingerprints(const std::filesystem::path& key_file);
// The fingerprint of a file that holds one key.
std::string fingerprint(const std::filesystem::path& key_file);

}  // namespace tessaly::testing
