// The transfer queue against OpenSSH's sftp and the raw channel, on one sshd
// on loopback: one large file and many small ones, sent and fetched through
// a session's real queue (its conflict check, walk, permits and engines),
// by `sftp -b` (put -r / get -r; put -f -r where the target is a disk), and
// by `ssh host head -c` and `ssh host 'cat > file'`. Not a timed test.
//
// Run by hand, as root (it makes a throwaway account, as the SSH tests do):
//   build/main/bench/bench_queue_vs_openssh [--rounds=N] [--lines=TEXT]
// Every line runs once a round, each round starting one line further on;
// a line's figure is the median of its rounds, with the smallest and
// largest beside it. After every run what arrived is checked, untimed: each
// file's size and digest against its source, so that a broken transfer
// throws rather than looks fast.
//
// Both sides sign in with the same Ed25519 key, and OpenSSH's tools are
// pinned to the key exchange, cipher and MAC our session agreed on (a
// verbose ssh checks it). Every file is read from and written to /dev/shm on
// both sides, the raw channel's included, so no disk takes part but where a
// line says so.
//
// What is timed, both ways:
// - with the connection: the queue's "+ connect" lines open a session of a
//   connection of their own (TCP, handshake, sign-in, SFTP, the home
//   folder) and time it until the item has ended; OpenSSH's tools from
//   their spawn until they have exited (their process start, handshake and
//   goodbye held in);
// - without it: the queue through a session opened before, from the
//   gesture until the item has ended; OpenSSH's figure less the median of
//   the same tool doing nothing (`sftp -b` of an empty batch, `ssh true`).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "edit/copies.h"
#include "queue_bed.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 2'000;
constexpr std::size_t SMALL_SIZE = 4'096;
constexpr int ROUNDS = 5;

// A file's size and digest, as a source is known and an arrival checked.
struct Print {
  std::uintmax_t size = 0;
  std::string digest;
  bool operator==(const Print&) const = default;
};

Print print_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error(path.string() + " did not arrive");
  auto digest = edit::file_sha1(path);
  if (!digest) throw std::runtime_error(path.string() + " cannot be read");
  return {size, *digest};
}

// The prints of a folder's files by their names.
std::map<std::string, Print> prints_of(const fs::path& folder) {
  std::map<std::string, Print> prints;
  for (const auto& entry : fs::directory_iterator(folder))
    prints[entry.path().filename().string()] = print_of(entry.path());
  return prints;
}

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
    big_ = print_of(local() / "big.bin");
    small_ = prints_of(local() / "small");
    open_session("Queue benchmark");
    std::cout << pin_to_session() << std::flush;
  }

  // sftp -b with one line (none for an empty batch); -f where asked.
  double sftp(const std::string& line, bool flush = false) {
    testing::TempDir::write(dir_ / "batch", line.empty() ? std::string() : line + "\n");
    auto argv = pinned_client().sftp(dir_ / "batch");
    if (flush) argv.insert(argv.begin() + 1, "-f");
    return child(argv, {});
  }
  double ssh(const std::string& command, const fs::path& in = "/dev/null",
             const fs::path& out = "/dev/null") {
    ChildOptions options;
    options.in_file = in;
    options.out_file = out;
    return child(pinned_client().ssh({command}), options);
  }

  const fs::path& disk() const { return disk_; }
  // An empty folder for the next run; untimed.
  void fresh(const fs::path& path, bool remote) {
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(path);
    if (remote) give(path);
  }
  // What a run brought: the big file, or the small files' folder.
  void check_big(const fs::path& path) const {
    if (print_of(path) != big_) throw std::runtime_error(path.string() + " arrived damaged");
  }
  void check_small(const fs::path& folder) const {
    if (prints_of(folder) != small_)
      throw std::runtime_error("the small files in " + folder.string() + " arrived damaged");
  }

 private:
  fs::path disk_;
  Print big_;
  std::map<std::string, Print> small_;
};

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_queue_vs_openssh");
  if (!wanted) return 2;
  Bed bed;
  const fs::path up = bed.remote() / "up";
  const fs::path down = bed.local() / "down";
  const std::string big_remote = (bed.remote() / "big.bin").string();
  const std::string big_local = (bed.local() / "big.bin").string();
  const std::string small_local = (bed.local() / "small").string();
  const std::string small_remote = (bed.remote() / "small").string();
  const std::string size_text = std::to_string(BIG_SIZE);

  auto fresh = [&](const fs::path& path, bool remote) {
    return [&bed, path, remote] { bed.fresh(path, remote); };
  };
  auto big_at = [&](const fs::path& folder) {
    return [&bed, folder] { bed.check_big(folder / "big.bin"); };
  };
  auto small_at = [&](const fs::path& folder) {
    return [&bed, folder] { bed.check_small(folder / "small"); };
  };
  TimedRounds rounds;
  using Line = TimedRounds::Line;
  for (Line line : std::vector<Line>{
           {"big up: queue", [&] { return bed.queue_upload(big_local, up); }, fresh(up, true),
            big_at(up)},
           {"big up: queue + connect", [&] { return bed.connected_upload(big_local, up); },
            fresh(up, true), big_at(up)},
           {"big up: sftp put", [&] { return bed.sftp("put " + big_local + " " + up.string() + "/"); },
            fresh(up, true), big_at(up)},
           {"big up: ssh cat >",
            [&] { return bed.ssh("cat > " + (up / "big.bin").string(), big_local); },
            fresh(up, true), big_at(up)},
           {"big down: queue", [&] { return bed.queue_download(big_remote, down); },
            fresh(down, false), big_at(down)},
           {"big down: queue + connect", [&] { return bed.connected_download(big_remote, down); },
            fresh(down, false), big_at(down)},
           {"big down: sftp get",
            [&] { return bed.sftp("get " + big_remote + " " + down.string() + "/"); },
            fresh(down, false), big_at(down)},
           {"big down: ssh head -c",
            [&] {
              return bed.ssh("head -c " + size_text + " " + big_remote, "/dev/null",
                             down / "big.bin");
            },
            fresh(down, false), big_at(down)},
           {"small up tmpfs: queue", [&] { return bed.queue_upload(small_local, up); },
            fresh(up, true), small_at(up)},
           {"small up tmpfs: queue + connect", [&] { return bed.connected_upload(small_local, up); },
            fresh(up, true), small_at(up)},
           {"small up tmpfs: sftp put -r",
            [&] { return bed.sftp("put -r " + small_local + " " + up.string() + "/"); },
            fresh(up, true), small_at(up)},
           {"small up disk: queue", [&] { return bed.queue_upload(small_local, bed.disk()); },
            fresh(bed.disk(), true), small_at(bed.disk())},
           {"small up disk: sftp put -f -r",
            [&] { return bed.sftp("put -r " + small_local + " " + bed.disk().string() + "/", true); },
            fresh(bed.disk(), true), small_at(bed.disk())},
           {"small down: queue", [&] { return bed.queue_download(small_remote, down); },
            fresh(down, false), small_at(down)},
           {"small down: queue + connect",
            [&] { return bed.connected_download(small_remote, down); }, fresh(down, false),
            small_at(down)},
           {"small down: sftp get -r",
            [&] { return bed.sftp("get -r " + small_remote + " " + down.string() + "/"); },
            fresh(down, false), small_at(down)},
           {"nothing: sftp empty batch", [&] { return bed.sftp(""); }, nullptr, nullptr},
           {"nothing: ssh true", [&] { return bed.ssh("true"); }, nullptr, nullptr},
       })
    rounds.add(std::move(line));
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);

  rounds.print(36, 1);

  const double empty_batch = rounds.median("nothing: sftp empty batch");
  const double ssh_true = rounds.median("nothing: ssh true");
  // Ours with the connection against OpenSSH's whole run, and ours without
  // it against OpenSSH's run less its doing nothing.
  auto with = [&](const std::string& ours, const std::string& theirs) {
    return rounds.median(ours + " + connect") / rounds.median(theirs);
  };
  auto without = [&](const std::string& ours, const std::string& theirs, double nothing) {
    return rounds.median(ours) / (rounds.median(theirs) - nothing);
  };
  Goals goals;
  std::printf("\nratios with the connection timed on both sides\n");
  goals.at_most("big up, queue / sftp put", with("big up: queue", "big up: sftp put"), 0.90);
  goals.at_most("big up, queue / ssh cat >", with("big up: queue", "big up: ssh cat >"), 1.00);
  goals.at_most("big down, queue / sftp get", with("big down: queue", "big down: sftp get"), 0.90);
  goals.at_most("big down, queue / ssh head -c", with("big down: queue", "big down: ssh head -c"),
             1.00);
  goals.at_most("2,000 small up (tmpfs), queue / sftp put -r",
             with("small up tmpfs: queue", "small up tmpfs: sftp put -r"), 0.5);
  goals.at_most("2,000 small down, queue / sftp get -r",
             with("small down: queue", "small down: sftp get -r"), 0.5);
  std::printf("\nratios without the connection (OpenSSH less its tool doing nothing)\n");
  goals.at_most("big up, queue / sftp put",
             without("big up: queue", "big up: sftp put", empty_batch), 0.90);
  goals.at_most("big up, queue / ssh cat >",
             without("big up: queue", "big up: ssh cat >", ssh_true), 1.00);
  goals.at_most("big down, queue / sftp get",
             without("big down: queue", "big down: sftp get", empty_batch), 0.90);
  goals.at_most("big down, queue / ssh head -c",
             without("big down: queue", "big down: ssh head -c", ssh_true), 1.00);
  goals.at_most("2,000 small up (tmpfs), queue / sftp put -r",
             without("small up tmpfs: queue", "small up tmpfs: sftp put -r", empty_batch), 0.5);
  goals.at_most("2,000 small up (disk), queue / sftp put -f -r",
             without("small up disk: queue", "small up disk: sftp put -f -r", empty_batch), 0.6);
  goals.at_most("2,000 small down, queue / sftp get -r",
             without("small down: queue", "small down: sftp get -r", empty_batch), 0.5);
  std::printf("\n");
  goals.at_most("queue's peak memory over rest, MB", bed.peak_growth_mb(), 64);
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_queue_vs_openssh", tessaly::bench::run, argc, argv);
}
