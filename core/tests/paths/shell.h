// Runs one command line through a real shell, in a chosen folder, with a
// time limit, and gives back its exit status and standard output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tessaly::test {

struct ShellRun {
  int status = -1;  // exit status, or -1 when the shell did not end by itself
  std::string out;
};

inline ShellRun run_shell(const char* shell, const std::string& command,
                          const std::string& folder = ".",
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  ShellRun run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return run;
  }
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execl(shell, shell, "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait_for{pipe_ends[0], POLLIN, 0};
    int ready = ::poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  if (!timed_out && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

}  // namespace tessaly::test
