// What the local rsync prints and how it exits, as the runner reads its two
// output streams together: a stub in rsync's place prints the input's
// standard output and standard error (either may be larger than a pipe
// holds) and exits with the input's code. The lines handed over are the
// output cut at every carriage return and line feed, the last piece
// included; the outcome follows the exit table (0 succeeds, 23 and 24 with
// only warnings succeed with them, any other code fails with the error
// output whole, as text).
#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"
#include "rsync/command.h"
#include "rsync/output.h"
#include "rsync/relay.h"
#include "rsync/runner.h"
#include "signals/signals.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "rsync_run_output: %s\n", what);
    std::abort();
  }
}

class NoLink final : public rsync::RelayLink {
 public:
  asio::awaitable<Result<std::shared_ptr<rsync::ExecChannel>>> open_exec(Bytes) override {
    co_return fail(Problem::reconnecting());
  }
  asio::awaitable<void> probe() override { co_return; }
};

void spill(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "a stub's file cannot be written");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "a stub's file cannot be written");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The stub rsync, its files and the relay's listener, for the whole run.
struct Bench {
  Bench() {
    char name[] = "/tmp/fuzz_rsync_run.XXXXXX";
    require(::mkdtemp(name) != nullptr, "no folder");
    folder = name;
    out = folder + "/out";
    err = folder + "/err";
    code = folder + "/code";
    programs.rsync = folder + "/rsync";
    programs.relay = "/bin/false";
    std::ofstream(programs.rsync) << "#!/bin/sh\ncat '" << out << "'\ncat '" << err
                                  << "' >&2\nexit $(cat '" << code << "')\n";
    std::filesystem::permissions(programs.rsync, std::filesystem::perms::owner_all);
    auto made = rsync::open_listener(io.get_executor(), std::make_shared<NoLink>(),
                                     rsync::RelayPlace{folder, false});
    require(bool(made), "no relay listener");
    listener = *made;
  }
  ~Bench() {
    listener.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  asio::io_context io;
  std::string folder, out, err, code;
  rsync::Programs programs;
  std::shared_ptr<rsync::RelayListener> listener;
};

std::vector<Bytes> lines_of(std::string_view out) {
  std::vector<Bytes> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < out.size(); ++at)
    if (out[at] == '\r' || out[at] == '\n') {
      lines.emplace_back(out.substr(start, at - start));
      start = at + 1;
    }
  lines.emplace_back(out.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static Bench bench;
  constexpr std::uint32_t codes[] = {0, 1, 23, 24, 12, 255};
  const std::uint32_t code = codes[data[0] % 6];
  // The second byte tells where the output ends; a third, when odd, makes
  // both streams larger than a pipe holds.
  std::string body(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (data[2] & 1) {
    std::string grown;
    while (grown.size() < 140'000) grown += body + "\n";
    body = std::move(grown);
  }
  const std::size_t cut = body.empty() ? 0 : (data[1] * body.size()) / 255;
  const std::string_view out = std::string_view(body).substr(0, cut);
  const std::string_view err = std::string_view(body).substr(cut);
  spill(bench.out, out);
  spill(bench.err, err);
  spill(bench.code, std::to_string(code));

  std::vector<Bytes> lines;
  std::optional<Result<rsync::RunOutcome>> outcome;
  rsync::RsyncJob job{{}, std::nullopt, "src/", "server:/dst/"};
  auto running = [&]() -> asio::awaitable<void> {
    rsync::LineReader reader = [&lines](BytesView line) { lines.emplace_back(line); };
    outcome = co_await rsync::run(bench.programs, bench.listener, job, std::move(reader),
                                  signals::CancelNode::make());
  };
  asio::co_spawn(bench.io, running(), asio::detached);
  // Bounded by the stub, which ends once it has printed what it was given.
  while (!outcome) bench.io.run_one();

  require(lines == lines_of(out), "lines other than the output's");
  // The error output is kept as text, invalid UTF-8 replaced.
  const std::string said = names::utf8_lossy(err);
  const bool warned = (code == 23 || code == 24) && rsync::only_warnings(said);
  if (code == 0 || warned) {
    require(bool(*outcome), "a run that ended well failed");
    const auto& ok = **outcome;
    if (code == 0) {
      require(!ok.code && !ok.warnings && !ok.vanished, "a clean run with warnings");
    } else {
      require(ok.code == code && ok.warnings == said && ok.vanished == (code == 24),
              "warnings other than the error output");
    }
  } else {
    require(!*outcome, "a failed run taken for success");
    const auto* failed = outcome->error().as<Problem::CommandFailed>();
    require(failed != nullptr, "a failed run not a command's failure");
    require(failed->code == code, "a failure with another code");
    require(failed->message == said, "a failure without the error output whole");
  }
  return 0;
}
