// What the store file tests share: a folder of their own, a tiny body to
// store, problems in a form that reads well in expectations, and a way to
// run a piece of a test where permission checks apply.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/json.h"
#include "problem/problem.h"
#include "store/document.h"
#include "support/temp_dir.h"

namespace tessaly::store::testing {

namespace fs = std::filesystem;

using ::tessaly::testing::TempDir;

inline std::string contents(const fs::path& path) { return TempDir::read(path); }
inline void put_file(const fs::path& path, std::string_view bytes) { TempDir::write(path, bytes); }

// The body the tests store: one text, "" when the key is missing.
struct Note {
  std::string text;
  bool operator==(const Note&) const = default;
};

inline Note read_note(const json::Value& document, json::Errors& errors) {
  json::Fields fields(document, {"text"}, errors);
  return Note{fields.string("text")};
}

inline std::string write_note(const Note& note) {
  return write_document(FORMAT, {{"text", json::Value::string(note.text)}});
}

// "none", "Local Denied /path", "StoreDamaged notes.json", ...
inline std::string describe(const std::optional<Problem>& problem) {
  if (!problem) return "none";
  if (auto local = problem->as<Problem::Local>())
    return "Local " + std::string(case_name(local->kind)) + " " + local->path;
  if (auto damaged = problem->as<Problem::StoreDamaged>()) return "StoreDamaged " + damaged->file;
  if (auto newer = problem->as<Problem::StoreNewer>()) return "StoreNewer " + newer->file;
  return std::string(problem->case_name());
}

template <class T>
std::string describe(const Result<T>& result) {
  return result ? "ok" : describe(std::optional<Problem>(result.error()));
}

// Permission checks do not bind root; an account with no rights of its own
// stands in for the user then.
inline constexpr uid_t UNPRIVILEGED = 65534;

// Runs body where the rights of files apply and gives what it returned:
// in this process when it is not root's, else in a child that has become
// UNPRIVILEGED, after the folder has been given to that account. None when
// the child could not drop its rights.
inline std::optional<std::string> as_unprivileged(const fs::path& folder,
                                                  const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  ::lchown(folder.c_str(), UNPRIVILEGED, UNPRIVILEGED);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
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

}  // namespace tessaly::store::testing
