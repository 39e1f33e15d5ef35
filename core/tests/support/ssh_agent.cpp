/*
 * Runs ssh-agent as a child process and talks to it through ssh-add, which finds the socket by the
 * variable that environment() sets. The constructor returns once a connection to the socket
 * succeeds, so the other methods can count on an agent that listens. Two free functions stand
 * apart from the class: one signs user certificates with ssh-keygen, the other leaves behind a
 * socket file that refuses connections.
 */
#include "support/ssh_agent.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tessaly::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto START_LIMIT = 10s;

// A Unix socket address for path; throws when the path is too long for one.
sockaddr_un unix_address(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // throw.
  if (p.size() >= sizeof a.sun_path)
    throw std::runtime_error("socket path too long for a Unix socket: " + p);
  std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
  return a;
}

// Connects instead of looking for the file, because bind creates the file before the agent
// listens. A failed socket() also counts as "not yet", so the constructor goes on polling.
bool accepts(const fs::path& path) {
  sockaddr_un a = unix_address(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

SshAgent::SshAgent() : socket_(folder_ / "agent.sock") {
  agent_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"ssh-agent", "-D", "-a", socket_.string()});
  auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
  while (!accepts(socket_)) {
    // The wait is both the pause between probes and the check for an early end, so an agent that
    // fails at start is reported with its own error output and not as a timeout.
    if (auto status = agent_->wait_for(5ms))
      throw std::runtime_error("ssh-agent ended at start with status " + std::to_string(*status) +
                               ":\n" + agent_->err());
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("ssh-agent did not answer in time:\n" + agent_->err());
  }
}

// The agent ends here while folder_ still exists; members are destroyed only after this body.
SshAgent::~SshAgent() { agent_->stop(); }

ProcessOptions SshAgent::environment() const {
  ProcessOptions o;
  o.env["SSH_AUTH_SOCK"] = socket_.string();
  return o;
}

void SshAgent::add(const fs::path& private_key) {
  run_tool_or_throw({"ssh-add", "-q", private_key.string()}, environment());
}

std::vector<std::string> SshAgent::listing() const {
  ToolResult r = run_tool({"ssh-add", "-l", "-E", "sha256"}, environment());
  // 1: the agent answered and holds no key.
  if (r.status == 1) return {};
  // Other failures, such as ssh-add not reaching the agent, must throw, or they would look like an
  // agent without keys.
  if (!r.ok()) throw std::runtime_error(r.describe());
  return lines_of(r.out);
}

std::vector<std::string> SshAgent::fingerprints() const {
  std::vector<std::string> found;
  for (const auto& line : listing()) {
    std::istringstream words(line);
    std::string bits, digest;
    // "256 SHA256:abc me (ED25519)" gives bits "256" and digest "SHA256:abc"; the rest is not
    // read. A line of fewer than two words is skipped.
    if (words >> bits >> digest) found.push_back(digest);
  }
  return found;
}

void SshAgent::remove_all() { run_tool_or_throw({"ssh-add", "-q", "-D"}, environment()); }

fs::path certify_key(const KeyFiles& ca, const KeyFiles& key, std::string_view identity,
                     const std::vector<std::string>& principals, std::string_view validity) {
  std::string names;
  // {"ann", "bob"} becomes "ann,bob", the form -n takes; an empty list leaves -n out.
  for (const auto& p : principals) names += (names.empty() ? "" : ",") + p;
  std::vector<std::string> args = {"ssh-keygen",         "-q", "-s", ca.private_key.string(), "-I",
                                   std::string(identity)};
  if (!names.empty()) args.insert(args.end(), {"-n", names});
  if (!validity.empty()) args.insert(args.end(), {"-V", std::string(validity)});
  args.push_back(key.public_key().string());
  run_tool_or_throw(args);
  if (!fs::exists(key.certificate()))
    throw std::runtime_error("ssh-keygen wrote no certificate at " + key.certificate().string());
  return key.certificate();
}

// bind creates the file and fails when something is already at path, so path must be unused and
// its folder must exist.
fs::path make_dead_agent_socket(const fs::path& path) {
  sockaddr_un a = unix_address(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() for a dead agent failed");
  // Bound but never listening, then closed: the file stays, and connecting
  // to it is refused, as with an agent that died.
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
  if (rc != 0)
    throw std::runtime_error("cannot bind " + path.string() + ": " + std::strerror(errno));
  return path;
}

}  // namespace tessaly::testing
