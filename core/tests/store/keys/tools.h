// What the key tests share: running OpenSSH's ssh-keygen (the maker of the
// fixture keys and the oracle) and a shell, with a time limit, and a few
// file helpers. No private key is ever kept in the tree: each test makes
// its own in its temporary folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tessaly::testing {

inline constexpr std::chrono::seconds KEYGEN_LIMIT{30};

struct ToolRun {
  int status = -1;  // exit status, or -1 when the program did not end by itself
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) with argv, the environment changed by
// env, and standard input from /dev/null. Killed at the limit.
inline ToolRun run_tool(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env = {},
                        std::chrono::milliseconds limit = KEYGEN_LIMIT) {
  ToolRun run;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return run;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return run;
  }
  // Built before the fork: the child only calls what is safe after one.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (!env.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  pollfd ends[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_ends = 2;
  char buffer[4096];
  while (open_ends > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(ends, 2, static_cast<int>(left.count())) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(ends[i].fd);
        ends[i].fd = -1;
        --open_ends;
      }
    }
  }
  for (auto& end : ends) {
    if (end.fd >= 0) ::close(end.fd);
  }
  if (timed_out) ::kill(child, SIGKILL);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  if (!timed_out && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

// Makes a key pair with ssh-keygen; throws when it fails, so that a broken
// fixture never passes for a finding.
inline void keygen(const std::filesystem::path& file, const std::string& type,
                   const std::string& passphrase, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"ssh-keygen", "-q", "-t",      type, "-N",
                                   passphrase,   "-C", "fixture", "-f", file.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const ToolRun run = run_tool(argv);
  if (run.status != 0) throw std::runtime_error("ssh-keygen failed: " + run.err);
}

// The fingerprint that ssh-keygen -l shows for the key file.
inline std::string keygen_fingerprint(const std::filesystem::path& file) {
  const ToolRun run = run_tool({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
  if (run.status != 0) throw std::runtime_error("ssh-keygen -l failed: " + run.err);
  std::istringstream words(run.out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

// The first n space-separated fields of a line.
inline std::string fields(const std::string& line, int n) {
  std::istringstream words(line);
  std::string word, kept;
  for (int i = 0; i < n && words >> word; ++i) kept += (i ? " " : "") + word;
  return kept;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("no " + path.string());
  return status.st_mode & 07777;
}

}  // namespace tessaly::testing
