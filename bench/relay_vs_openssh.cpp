// rsync through the session's own connection against rsync over OpenSSH's
// ssh, on one sshd on loopback: a tree of 1,000 small files and one
// 256 MiB file, sent and fetched by the session's queue (its walk, then the
// system's rsync with the relay program as its remote shell) and by
// `rsync -a -e ssh`. A third line runs rsync with the app's own options
// over ssh, which tells what the options cost from what the relay costs.
// ssh is pinned to what the session agreed.
//
// rsync over ssh starts ssh and signs in on each run, so the goals compare
// like with like, both ways: the queue's "+ connect" lines open a session
// of a connection of their own (TCP, handshake, sign-in, SFTP, the home
// folder) and time it until the item has ended, against rsync's whole run;
// and the queue through the session opened at the start, against rsync's
// run less the median of ssh doing nothing (`ssh true`). Each line runs once a round
// (ROUNDS unless --rounds=N says otherwise; --lines=TEXT keeps only the
// lines whose name holds it), each round starting one line further on;
// the medians, their spread and their ratios are printed, each goal with
// its verdict. After every run the tree that arrived is checked against
// the one sent: every file there, of the same size and bytes (a digest of
// each, read from both sides' disks), and nothing more; a relayed line must
// also have carried the tree through the relay. Not a timed test.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "queue_bed.h"
#include "rsync/command.h"
#include "rsync/relay.h"
#include "session/relay.h"
#include "session/shared.h"
#include "support/temp_dir.h"
#include "work/work.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 1'000;
// Rounds unless the command line says otherwise.
constexpr int ROUNDS = 9;
constexpr double GOAL = 1.1;

class Bed : public QueueBed {
 public:
  Bed() : QueueBed("relay-bench") {
    make_tree(local() / "tree");
    make_tree(remote() / "tree");
    give_all(remote() / "tree");
    open_session("Relay benchmark");
    core_->set_programs("rsync", TSY_RELAY_PROGRAM);
    std::cout << pin_to_session() << std::flush;
  }

  // rsync's standard input and output stay on /dev/null; `options` go
  // before "-e".
  double rsync_over_ssh(const std::vector<std::string>& options, const std::string& source,
                        const std::string& destination) {
    std::vector<std::string> argv = {"rsync"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-e");
    argv.push_back(remote_shell());
    argv.push_back(source);
    argv.push_back(destination);
    return child(argv, {});
  }
  std::string server(const fs::path& path) const {
    return account_->name + "@127.0.0.1:" + path.string();
  }

  // ssh doing nothing, as rsync starts it: its start, sign-in and goodbye.
  double ssh_true() { return child(pinned_client().ssh({"true"}), {}); }

  // What the session's relay carried so far, both ways.
  std::uint64_t relayed() const {
    auto listener = session_->shared()->relay_slot().listener([] { return nullptr; });
    if (!listener) return 0;
    return listener->shared()->sent_bytes.load() + listener->shared()->received_bytes.load();
  }

  // An empty folder for the next run; untimed.
  void fresh(const fs::path& path, bool remote) {
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(path);
    if (remote) give(path);
  }

 private:
  static void make_tree(const fs::path& root) {
    fs::create_directories(root);
    write_random(root / "big.bin", BIG_SIZE);
    std::string block;
    for (int i = 0; i < SMALL_COUNT; ++i) {
      block.assign(1'024 + (i * 37) % 7'168, '\0');
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
      char name[16];
      std::snprintf(name, sizeof name, "f%04d.txt", i);
      testing::TempDir::write(root / name, block);
    }
  }

  // ssh as rsync's remote shell, without its user and host (rsync adds
  // them), each word quoted the way rsync splits the option.
  std::string remote_shell() const {
    auto argv = pinned_client().ssh({});
    argv.pop_back();  // user@host
    std::string shell;
    for (const auto& word : argv) shell += (shell.empty() ? "" : " ") + rsync::shell_word(word);
    return shell;
  }
};

std::vector<std::string> app_options() {
  std::vector<std::string> options = {"--archive"};
  for (std::string_view option : rsync::BASE_OPTIONS) options.emplace_back(option);
  options.emplace_back(rsync::PROTECT_ARGS);
  return options;
}

int run(int argc, char** argv) {
  auto wanted = rounds_wanted(argc, argv, ROUNDS, "bench_relay_vs_openssh");
  if (!wanted) return 2;
  Bed bed;
  const fs::path up = bed.remote() / "up";
  const fs::path down = bed.local() / "down";
  const std::string tree_local = (bed.local() / "tree").string();
  const std::string tree_remote = (bed.remote() / "tree").string();

  // What was sent, as the sending side's disk holds it.
  const auto sent_up = tree_files(tree_local);
  const auto sent_down = tree_files(tree_remote);
  auto arrived = [](const fs::path& root, const std::map<std::string, FileFacts>& sent, std::string name) {
    return [root, &sent, name] { expect_tree(root, sent, name); };
  };
  // A relayed line must have carried the tree through the relay: a run
  // that took another way would look fast for nothing.
  std::uint64_t relayed_before = 0;
  auto fresh = [&](const fs::path& path, bool remote) {
    return [&bed, &relayed_before, path, remote] {
      bed.fresh(path, remote);
      relayed_before = bed.relayed();
    };
  };
  auto carried = [&](const std::string& name, const fs::path& root, const std::map<std::string, FileFacts>& sent) {
    return [&bed, &relayed_before, name, root, &sent] {
      if (bed.relayed() - relayed_before < BIG_SIZE)
        throw std::runtime_error(name + ": the relay did not carry the tree");
      expect_tree(root, sent, name);
    };
  };
  // A session of its own carried it, closed since: its item says rsync
  // took it, through that session's relay.
  auto carried_apart = [&](const std::string& name, const fs::path& root,
                           const std::map<std::string, FileFacts>& sent) {
    return [&bed, name, root, &sent] {
      if (!bed.last_item().by_rsync) throw std::runtime_error(name + ": rsync did not carry the tree");
      expect_tree(root, sent, name);
    };
  };
  TimedRounds rounds;
  using Line = TimedRounds::Line;
  for (Line line : std::vector<Line>{
           {"upload: queue, rsync by relay", [&] { return bed.queue_upload(tree_local, up); },
            fresh(up, true), carried("upload by relay", up / "tree", sent_up)},
           {"upload: queue + connect, by relay", [&] { return bed.connected_upload(tree_local, up); },
            fresh(up, true), carried_apart("upload by relay with its connection", up / "tree", sent_up)},
           {"upload: rsync -a -e ssh",
            [&] { return bed.rsync_over_ssh({"-a"}, tree_local, bed.server(up) + "/"); },
            fresh(up, true), arrived(up / "tree", sent_up, "upload by rsync -a -e ssh")},
           {"upload: app's options -e ssh",
            [&] { return bed.rsync_over_ssh(app_options(), tree_local, bed.server(up) + "/"); },
            fresh(up, true), arrived(up / "tree", sent_up, "upload by the app's options over ssh")},
           {"download: queue, rsync by relay",
            [&] { return bed.queue_download(tree_remote, down); }, fresh(down, false),
            carried("download by relay", down / "tree", sent_down)},
           {"download: queue + connect, by relay", [&] { return bed.connected_download(tree_remote, down); },
            fresh(down, false), carried_apart("download by relay with its connection", down / "tree", sent_down)},
           {"download: rsync -a -e ssh",
            [&] { return bed.rsync_over_ssh({"-a"}, bed.server(tree_remote), down.string() + "/"); },
            fresh(down, false), arrived(down / "tree", sent_down, "download by rsync -a -e ssh")},
           {"download: app's options -e ssh",
            [&] {
              return bed.rsync_over_ssh(app_options(), bed.server(tree_remote),
                                        down.string() + "/");
            },
            fresh(down, false), arrived(down / "tree", sent_down, "download by the app's options over ssh")},
           {"nothing: ssh true", [&] { return bed.ssh_true(); }, nullptr, nullptr},
       })
    rounds.add(std::move(line));
  rounds.keep_only(wanted->only);
  rounds.run(wanted->rounds);

  rounds.print(36, 1);
  auto ratio = [&](const std::string& ours, const std::string& theirs) {
    return rounds.median(ours) / rounds.median(theirs);
  };
  const double ssh_true = rounds.median("nothing: ssh true");
  Goals goals;
  std::printf("\nratios with the connection timed on both sides\n");
  goals.at_most("upload, relay + connect / rsync -a -e ssh",
             ratio("upload: queue + connect, by relay", "upload: rsync -a -e ssh"), GOAL);
  goals.at_most("download, relay + connect / rsync -a -e ssh",
             ratio("download: queue + connect, by relay", "download: rsync -a -e ssh"), GOAL);
  std::printf("\nratios without the connection (rsync less ssh doing nothing)\n");
  for (const char* way : {"upload", "download"}) {
    goals.at_most(std::string(way) + ", relay / (rsync -a -e ssh - ssh true)",
                  rounds.median(std::string(way) + ": queue, rsync by relay") /
                      (rounds.median(std::string(way) + ": rsync -a -e ssh") - ssh_true),
                  GOAL);
  }
  std::printf("\n");
  for (const char* way : {"upload", "download"}) {
    const double r = ratio(std::string(way) + ": queue + connect, by relay",
                           std::string(way) + ": app's options -e ssh");
    if (!std::isnan(r))
      std::printf("%-52s %6.2f\n", (std::string(way) + ", relay + connect / app's options over ssh").c_str(),
                  r);
  }
  std::printf("queue's peak memory over rest: %.1f MB\n", bed.peak_growth_mb());
  return goals.verdict();
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
  return tessaly::bench::guarded_main("bench_relay_vs_openssh", tessaly::bench::run, argc, argv);
}
