// Rights of many files through a session's set_rights, next to `chmod -R`
// run over OpenSSH's ssh, on one sshd on loopback: a folder of 5,000 empty
// files, each chosen item given its own mode by ours (its looks, real paths
// and modes go in groups over the session's SFTP channel), the whole folder
// changed by one chmod on the server for theirs. ssh is pinned to what the
// session agreed; its figure holds its start and its signing in, ours runs
// on the session already open. The two lines give different modes (both
// leave the folder open to its owner), so every run changes every file.
// Each line runs ROUNDS times, in turn; the medians and their ratio are
// printed. Not a timed test.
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
    check(mode);
    return ms;
  }

  double theirs(std::uint32_t mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    const double ms = child(pinned_client().ssh({"chmod", "-R", octal, folder_.string()}), {});
    check(mode);
    return ms;
  }

 private:
  // The first and the last file took the mode; untimed.
  void check(std::uint32_t mode) const {
    for (const auto& path : {paths_.front(), paths_.back()}) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != mode)
        throw std::runtime_error(path + " did not take its mode");
    }
  }

  fs::path folder_;
  std::vector<Bytes> paths_;
};

int run(int, char**) {
  Bed bed;
  struct Line {
    std::string name;
    std::function<double()> run;
    std::vector<double> ms;
  };
  std::vector<Line> lines = {
      {"5,000 files: set_rights", [&] { return bed.ours(0700); }},
      {"5,000 files: ssh chmod -R", [&] { return bed.theirs(0755); }},
  };
  for (int round = 0; round < ROUNDS; ++round)
    for (auto& line : lines) line.ms.push_back(line.run());
  std::map<std::string, double> medians;
  std::printf("%-36s %12s\n", "line", "median ms");
  for (const auto& line : lines) {
    medians[line.name] = median(line.ms);
    std::printf("%-36s %12.1f\n", line.name.c_str(), medians[line.name]);
  }
  std::printf("\n%-52s %6.2f\n", "5,000 files, set_rights / ssh chmod -R",
              medians[lines[0].name] / medians[lines[1].name]);
  return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_rights_vs_openssh", tessaly::bench::run, argc, argv);
}
