// What the tests of searches, rights, archives and previews share: the
// trash tests' live session on an unprivileged account, an operation's body
// run with the session's work context, and files crafted by python3 on the
// server's disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "session/runner.h"
#include "support/temp_dir.h"
#include "support/trash_bed.h"

namespace tessaly::testing {

class OperationBed : public TrashBed {
 protected:
  // Runs body(context), an awaitable of Result<T>, on the session's live
  // connection and waits for it.
  template <class T, class F>
  Result<T> with_context(F body) {
    return run<T>([&]() -> asio::awaitable<Result<T>> {
      auto context = session::work_context(shared());
      if (!context) co_return fail(context.error());
      co_return co_await body(*context);
    });
  }

  // Runs the python3 program with the test's folder as its working folder,
  // then gives what it made to the account; false when it failed.
  bool python(const std::string& program) const {
    const fs::path script = top_ / ".craft.py";
    TempDir::write(script, program);
    const std::string line = "cd '" + top_.string() + "' && python3 .craft.py";
    const bool ran = std::system(line.c_str()) == 0;
    fs::remove(script);
    own(top_);
    return ran;
  }

  // What a local command printed on its standard output.
  static std::string output_of(const std::string& line) {
    std::string out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }

  // The names in the test's folder, sorted.
  std::vector<std::string> names_in(const std::string& rest = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(top_ / rest)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace tessaly::testing
