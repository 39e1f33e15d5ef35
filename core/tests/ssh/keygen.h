// Keys and known_hosts files made by OpenSSH's own ssh-keygen at test time, so
// that what the core computes is compared with what OpenSSH says.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tessaly::testing {

struct CommandOutput {
  int status = -1;
  std::string out;
};

// Runs a shell command (its words already quoted) and gives its standard
// output; its standard error goes to the test's.
inline CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string quoted(const std::filesystem::path& path) {
  std::string word = "'";
  for (char c : path.string()) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

inline bool have_ssh_keygen() {
  return run_command("command -v ssh-keygen >/dev/null").status == 0;
}

// A new key pair named `name` in dir; gives the public file's path.
inline std::filesystem::path make_key(const TempDir& dir, const std::string& name,
                                      const std::string& type, int bits = 0) {
  const std::filesystem::path file = dir / name;
  std::string command = "ssh-keygen -q -N '' -C test -t " + type;
  if (bits != 0) command += " -b " + std::to_string(bits);
  command += " -f " + quoted(file) + " </dev/null >/dev/null";
  EXPECT_EQ(run_command(command).status, 0) << command;
  return std::filesystem::path(file.string() + ".pub");
}

// The public key's "type base64" part, without its comment.
inline std::string key_words(const std::filesystem::path& public_file) {
  const std::string line = TempDir::read(public_file);
  const std::size_t second_space = line.find(' ', line.find(' ') + 1);
  return line.substr(0, second_space);
}

// "SHA256:..." as ssh-keygen prints it for a public key file.
inline std::string keygen_fingerprint(const std::filesystem::path& public_file) {
  const CommandOutput printed = run_command("ssh-keygen -l -E sha256 -f " + quoted(public_file));
  EXPECT_EQ(printed.status, 0);
  const std::size_t start = printed.out.find("SHA256:");
  if (start == std::string::npos) return {};
  return printed.out.substr(start, printed.out.find(' ', start) - start);
}

}  // namespace tessaly::testing
