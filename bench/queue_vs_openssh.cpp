// The transfer queue against OpenSSH's sftp and the raw channel, on one sshd
// on loopback: one large file and many small ones, sent and fetched through
// a session's real queue (its conflict check, walk, permits and engines),
// by `sftp -b` (put -r / get -r; put -f -r where the target is a disk), and
// by `ssh host cat` both ways. Each line runs ROUNDS times; the medians and
// their ratios are printed. Not a timed test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/core.h"
#include "api/session.h"
#include "api/transfer_queue.h"
#include "bench_support.h"
#include "session/session_observer.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/wait.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t BIG_SIZE = 256ull << 20;
constexpr int SMALL_COUNT = 2'000;
constexpr std::size_t SMALL_SIZE = 4'096;
constexpr int ROUNDS = 1;
constexpr auto RUN_LIMIT = 300s;
constexpr const char* PASSWORD = "s3cret-Pass";

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

fs::path shm_folder(const char* name) {
  std::string path = std::string("/dev/shm/tessaly-queue-bench-") + name + "-XXXXXX";
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a folder in /dev/shm");
  return path;
}

void write_random(const fs::path& path, std::uint64_t size) {
  std::mt19937_64 random(42);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, size - done)));
  }
}

class Bed : public ServerBed {
 public:
  Bed() : ServerBed(testing::AccountOptions{.password = PASSWORD}) {
    local_ = shm_folder("local");
    remote_ = shm_folder("remote");
    give(remote_);
    disk_ = account_->home / "bench";
    write_random(local_ / "big.bin", BIG_SIZE);
    fs::copy_file(local_ / "big.bin", remote_ / "big.bin");
    give(remote_ / "big.bin");
    fs::create_directory(local_ / "small");
    fs::create_directory(remote_ / "small");
    std::string block(SMALL_SIZE, '\0');
    for (int i = 0; i < SMALL_COUNT; ++i) {
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
      char name[16];
      std::snprintf(name, sizeof name, "f%05d", i);
      testing::TempDir::write(local_ / "small" / name, block);
      testing::TempDir::write(remote_ / "small" / name, block);
    }
    give_all(remote_ / "small");
    open_session();
  }
  ~Bed() {
    session_ = nullptr;
    core_ = nullptr;
    std::error_code ec;
    fs::remove_all(local_, ec);
    fs::remove_all(remote_, ec);
  }

  // The queue's lines: the gesture added, timed until its item has ended.
  double queue_upload(const fs::path& what, const fs::path& into) {
    return through_queue([&](TransferQueue& queue) {
      return queue.upload({what.string()}, into.string(), Conflicts::Replace);
    });
  }
  double queue_download(const fs::path& what, const fs::path& into) {
    return through_queue([&](TransferQueue& queue) {
      return queue.download({what.string()}, into.string(), Conflicts::Replace);
    });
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

  const fs::path& local() const { return local_; }
  const fs::path& remote() const { return remote_; }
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
  double peak_growth_mb() const { return peak_growth_mb_; }

 private:
  testing::OpenSshClient client() const {
    auto c = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
    c.identity = key_.private_key;
    c.settings.push_back("PreferredAuthentications=publickey");
    return c;
  }

  double child(const std::vector<std::string>& argv, ChildOptions options) {
    options.err_file = dir_ / "child.err";
    options.limit = std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT);
    return run_child(argv, options).ms;
  }

  void give(const fs::path& path) const {
    if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
      throw std::runtime_error("cannot give " + path.string());
  }
  void give_all(const fs::path& folder) const {
    give(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
  }

  void open_session() {
    auto opened = testing::run_call<std::shared_ptr<Core>>(rt_, [&]() {
      return Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_, ssh::Timings{});
    });
    if (!opened || !*opened) throw std::runtime_error("the core did not open");
    core_ = **opened;
    Connection c;
    c.name = "Queue benchmark";
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account_->name;
    auto stored = testing::run_call<Connection>(rt_, [&] { return core_->store()->save_connection(c); });
    if (!stored || !*stored) throw std::runtime_error("the connection was not saved");
    const std::string id = (*stored)->id;
    (void)testing::run_call<void>(rt_, [&] {
      return core_->store()->set_secret(id, Store::SecretKind::Password, std::string(PASSWORD));
    });
    auto fingerprint = server_->host_key_fingerprint(testing::KeyType::Ed25519);
    if (!fingerprint) throw std::runtime_error("the server has no Ed25519 key");
    (void)testing::run_call<void>(rt_, [&] {
      return core_->store()->trust_host_key("127.0.0.1", server_->port(), "ssh-ed25519",
                                            *fingerprint);
    });
    auto asker = std::make_shared<testing::ScriptedAsker>(
        [](const asker::Question&, std::size_t) { return testing::cancel(); });
    auto window = testing::completed<std::shared_ptr<Session>>([&](auto done) {
      core_->open_session(id, asker, std::make_shared<testing::RecordingObserver>(),
                          std::move(done));
    });
    if (!window || !*window) throw std::runtime_error("the session did not open");
    session_ = **window;
  }

  double through_queue(const std::function<std::vector<std::uint64_t>(TransferQueue&)>& add) {
    auto queue = session_->transfers();
    const long before = status_kib("VmRSS");
    long peak = before;
    const auto start = Clock::now();
    const auto ids = add(*queue);
    if (ids.size() != 1) throw std::runtime_error("the queue took no item");
    std::optional<TransferItem> item;
    while (Clock::now() - start < RUN_LIMIT) {
      for (const auto& it : queue->snapshot().items)
        if (it.id == ids[0] && it.state.ended()) item = it;
      if (item) break;
      peak = std::max(peak, status_kib("VmRSS"));
      std::this_thread::sleep_for(1ms);
    }
    const double ms = millis(Clock::now() - start);
    if (!item || !item->state.is<TransferState::Done>())
      throw std::runtime_error("a queue item did not arrive");
    queue->clear_finished();
    peak_growth_mb_ = std::max(peak_growth_mb_, (peak - before) / 1024.0);
    return ms;
  }

  fs::path local_;
  fs::path remote_;
  fs::path disk_;
  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
  std::shared_ptr<Session> session_;
  double peak_growth_mb_ = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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
