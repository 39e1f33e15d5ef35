// Runs a piece of a test where the rights of files apply, which they do
// not for root: the tests that need a refusal run their bodies this way.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::testing {

// Permission checks do not bind root; an account with no rights of its own
// stands in for the user then.
inline constexpr uid_t UNPRIVILEGED = 65534;

// Runs body where the rights of files apply and gives what it returned:
// in this process when it is not root's, else in a child that has become
// UNPRIVILEGED, after the folder has been given to that account. None when
// the child could not drop its rights.
inline std::optional<std::string> as_unprivileged(const std::filesystem::path& folder,
                                                  const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  ::lchown(folder.c_str(), UNPRIVILEGED, UNPRIVILEGED);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    ::lchown(entry.path().c_str(), UNPRIVILEGED, UNPRIVILEGED);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string report = "\x01";  // could not drop
    if (::setgroups(0, nullptr) == 0 && ::setgid(UNPRIVILEGED) == 0 && ::setuid(UNPRIVILEGED) == 0)
      report = body();
    std::string_view left = report;
    while (!left.empty()) {
      ssize_t n = ::write(pipe_fds[1], left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    pollfd ready{pipe_fds[0], POLLIN, 0};
    if (ms <= 0 || ::poll(&ready, 1, static_cast<int>(ms)) <= 0) {
      ::kill(child, SIGKILL);
      report = "the unprivileged part did not finish in time";
      break;
    }
    char chunk[4096];
    ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    report.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  if (report == "\x01") return std::nullopt;
  return report;
}

}  // namespace tessaly::testing
