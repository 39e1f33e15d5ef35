// The transfer queue against OpenSSH's sftp and the raw channel, on one sshd
// on loopback: one large file and many small ones, sent and fetched through
// a session's real queue (its conflict check, walk, permits and engines),
// by `sftp -b` (put -r / get -r; put -f -r where the target is a disk), and
// by `ssh host cat` both ways. Each line runs ROUNDS times; the medians and
// their ratios are printed. Not a timed test.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "queue_bed.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 2'000;
constexpr std::size_t SMALL_SIZE = 4'096;
constexpr int ROUNDS = 1;

class Bed : public QueueBed {
 public:
  Bed() : QueueBed("queue-bench") {
    disk_ = account_->home / "bench";
    write_random(local() / "big.bin", BIG_SIZE);
    fs::copy_file(local() / "big.bin", remote() / "big.bin");
    give(remote() / "big.bin");
    fs::create_directory(local() / "small");
    fs::create_directory(remote() / "small");
    std::string block(SMALL_SIZE, '\0');
    for (int i = 0; i < SMALL_COUNT; ++i) {
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
      char name[16];
      std::snprintf(name, sizeof name, "f%05d", i);
      testing::TempDir::write(local() / "small" / name, block);
      testing::TempDir::write(remote() / "small" / name, block);
    }
    give_all(remote() / "small");
    open_session("Queue benchmark");
  }

  // sftp -b with one line; -f where asked.
  double sftp(const std::string& line, bool flush) {
    testing::TempDir::write(dir_ / "batch", line + "\n");
    auto argv = client().sftp(dir_ / "batch");
    if (flush) argv.insert(argv.begin() + 1, "-f");
    return child(argv, {});
  }
  double raw(const std::string& command, const fs::path& in, const fs::path& out) {
    ChildOptions options;
    options.in_file = in;
    options.out_file = out;
    return child(client().ssh({command}), options);
  }

  const fs::path& disk() const { return disk_; }
  // An empty place for the next run; untimed.
  void clear(const fs::path& path, bool remote) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (remote && path == disk_) {
      fs::create_directory(path);
      give(path);
    }
  }

 private:
  fs::path disk_;
};

int run(int, char**) {
  Bed bed;
  const fs::path up_big = bed.remote() / "up";
  const fs::path down = bed.local() / "down";
  struct Line {
    std::string name;
    std::function<void()> before;
    std::function<double()> run;
    std::vector<double> ms;
  };
  const std::string big_remote = (bed.remote() / "big.bin").string();
  const std::string big_local = (bed.local() / "big.bin").string();
  const std::string small_local = (bed.local() / "small").string();
  const std::string small_remote = (bed.remote() / "small").string();
  auto fresh = [&](const fs::path& path, bool remote) {
    return [&bed, path, remote] {
      bed.clear(path, remote);
      fs::create_directories(path);
      if (remote) ::chmod(path.c_str(), 0777);
    };
  };
  std::vector<Line> lines = {
      {"big upload: queue", fresh(up_big, true), [&] { return bed.queue_upload(big_local, up_big); }},
      {"big upload: sftp put", fresh(up_big, true),
       [&] { return bed.sftp("put " + big_local + " " + up_big.string() + "/", false); }},
      {"big upload: raw cat", nullptr,
       [&] { return bed.raw("cat > /dev/null", big_local, "/dev/null"); }},
      {"big download: queue", fresh(down, false),
       [&] { return bed.queue_download(big_remote, down); }},
      {"big download: sftp get", fresh(down, false),
       [&] { return bed.sftp("get " + big_remote + " " + down.string() + "/", false); }},
      {"big download: raw head -c", nullptr,
       [&] {
         return bed.raw("head -c " + std::to_string(BIG_SIZE) + " " + big_remote, "/dev/null",
                        "/dev/null");
       }},
      {"small upload tmpfs: queue", fresh(up_big, true),
       [&] { return bed.queue_upload(small_local, up_big); }},
      {"small upload tmpfs: sftp put -r", fresh(up_big, true),
       [&] { return bed.sftp("put -r " + small_local + " " + up_big.string() + "/", false); }},
      {"small upload disk: queue", fresh(bed.disk(), true),
       [&] { return bed.queue_upload(small_local, bed.disk()); }},
      {"small upload disk: sftp put -f -r", fresh(bed.disk(), true),
       [&] { return bed.sftp("put -f -r " + small_local + " " + bed.disk().string() + "/", false); }},
      {"small download: queue", fresh(down, false),
       [&] { return bed.queue_download(small_remote, down); }},
      {"small download: sftp get -r", fresh(down, false),
       [&] { return bed.sftp("get -r " + small_remote + " " + down.string() + "/", false); }},
  };
  for (int round = 0; round < ROUNDS; ++round)
    for (auto& line : lines) {
      if (line.before) line.before();
      line.ms.push_back(line.run());
    }
  std::map<std::string, double> medians;
  std::printf("%-36s %12s\n", "line", "median ms");
  for (const auto& line : lines) {
    medians[line.name] = median(line.ms);
    std::printf("%-36s %12.1f\n", line.name.c_str(), medians[line.name]);
  }
  auto ratio = [&](const char* label, const std::string& ours, const std::string& theirs,
                   double goal) {
    const double r = medians[ours] / medians[theirs];
    std::printf("%-52s %6.2f  (goal <= %.2f)\n", label, r, goal);
  };
  std::printf("\n");
  ratio("big upload, queue / sftp put", "big upload: queue", "big upload: sftp put", 0.85);
  ratio("big upload, queue / raw channel", "big upload: queue", "big upload: raw cat", 1.05);
  ratio("big download, queue / sftp get", "big download: queue", "big download: sftp get", 0.85);
  ratio("big download, queue / raw channel", "big download: queue", "big download: raw head -c",
        1.05);
  ratio("2,000 small up (tmpfs), queue / sftp put -r", "small upload tmpfs: queue",
        "small upload tmpfs: sftp put -r", 0.5);
  ratio("2,000 small up (disk), queue / sftp put -f -r", "small upload disk: queue",
        "small upload disk: sftp put -f -r", 0.6);
  ratio("2,000 small down, queue / sftp get -r", "small download: queue",
        "small download: sftp get -r", 0.5);
  std::printf("queue's peak memory over rest: %.1f MB (goal <= 64)\n", bed.peak_growth_mb());
  return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_queue_vs_openssh", tessaly::bench::run, argc, argv);
}
