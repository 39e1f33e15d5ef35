// Rights of many files through a session's set_rights, next to `chmod -R`
// run over OpenSSH's ssh, on one sshd on loopback: a folder of 5,000 empty
// files, each chosen item given its own mode by ours (its looks, real paths
// and modes go in groups over the session's SFTP channel), the whole folder
// changed by one chmod on the server for theirs. ssh is pinned to what the
// session agreed; its figure holds its start and its signing in, ours runs
// on the session already open.
//
// Run by hand, as root (it makes a throwaway account):
//   ninja -C build/rel bench_rights_vs_openssh &&
//   build/rel/bench/bench_rights_vs_openssh [--rounds=N] [--lines=TEXT]
// Each line runs once a round, each round starting one line further on.
// Before each run every file is given a mode neither line gives, and after
// it every file is looked at on the server's disk: each must hold the
// line's mode, and ours must report every file done and none failed. The
// table gives the medians with the smallest and largest beside them, and
// the goal its verdict. Not a timed test.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue_bed.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FILE_COUNT = 5'000;
constexpr int ROUNDS = 5;

class Bed : public QueueBed {
 public:
  Bed() : QueueBed("rights-bench") {
    folder_ = remote() / "many";
    fs::create_directory(folder_);
    char name[16];
    for (int i = 0; i < FILE_COUNT; ++i) {
      std::snprintf(name, sizeof name, "f%05d", i);
      testing::TempDir::write(folder_ / name, "");
      paths_.push_back((folder_ / name).string());
    }
    give_all(folder_);
    open_session("Rights benchmark");
    std::cout << pin_to_session() << std::flush;
  }

  double ours(std::uint32_t mode) {
    RightsChange change;
    change.mode = mode;
    const auto start = Clock::now();
    auto report = testing::completed<OperationReport>(
        [&](api::Completion<OperationReport> done) {
          session_->set_rights(paths_, change, nullptr, std::move(done));
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!report || !*report) throw std::runtime_error("set_rights failed");
    if ((*report)->done.size() != paths_.size() || !(*report)->failed.empty())
      throw std::runtime_error("set_rights did not change every file");
    return ms;
  }

  double theirs(std::uint32_t mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    return child(pinned_client().ssh({"chmod", "-R", octal, folder_.string()}), {});
  }

  // Every file given `mode` on the server's disk, untimed, so that every
  // run changes every file.
  void reset(std::uint32_t mode) const {
    for (const auto& path : paths_) {
      if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error(path + " cannot be given its mode");
    }
  }
  // Every file holds `mode` on the server's disk, and is still the empty
  // file it was; the folder stays open to its owner.
  void check(std::uint32_t mode) const {
    std::size_t wrong = 0;
    std::string first;
    for (const auto& path : paths_) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != mode ||
          st.st_size != 0) {
        if (wrong++ == 0) first = path;
      }
    }
    if (wrong != 0) throw std::runtime_error(std::to_string(wrong) + " files did not take the mode, " + first + " first");
    struct stat folder {};
    if (::stat(folder_.c_str(), &folder) != 0 || (folder.st_mode & 0700) != 0700)
      throw std::runtime_error("the folder lost its owner's rights");
  }

 private:

  fs::path folder_;
  std::vector<Bytes> paths_;
};

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_rights_vs_openssh");
  if (!wanted) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << "bench_rights_vs_openssh needs test accounts: " << *why << "\n";
    return 1;
  }
  Bed bed;
  constexpr std::uint32_t OURS = 0700, THEIRS = 0755, BEFORE = 0640;
  TimedRounds rounds;
  rounds.add({"5,000 files: set_rights", [&] { return bed.ours(OURS); }, [&] { bed.reset(BEFORE); },
              [&] { bed.check(OURS); }});
  rounds.add({"5,000 files: ssh chmod -R", [&] { return bed.theirs(THEIRS); }, [&] { bed.reset(BEFORE); },
              [&] { bed.check(THEIRS); }});
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);
  rounds.print(36, 1);
  std::printf("\ngoals\n");
  Goals goals;
  goals.at_most("5,000 files, set_rights / ssh chmod -R",
                rounds.median("5,000 files: set_rights") / rounds.median("5,000 files: ssh chmod -R"), 1.5);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_rights_vs_openssh", tessaly::bench::run, argc, argv);
}
