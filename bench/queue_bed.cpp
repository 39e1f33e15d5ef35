/*
 * Times single transfers through a session's queue, and runs command-line SSH tools against the
 * same server for comparison. The four public timing methods wrap their paths in a gesture and end
 * in through_queue(), which adds it, polls until the item ends and records memory growth and the
 * final item. The queue_ pair reuses session_, while the connected_ pair opens and closes a
 * session per run. open_session() has to come before either, since it fills core_, session_ and
 * connecting_id_; pinning also needs that live session.
 */
#include "queue_bed.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "session/session_observer.h"
#include "session/shared.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/wait.h"
#include "work/work.h"

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Matches the name together with its colon at the start of a line, so a longer field name sharing
// the prefix is not taken. For "VmRSS:   2048 kB" the number parse skips the blanks, stops at the
// unit and gives 2048. A field that is absent gives 0.
long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// The paths are captured by value, so the gesture stays valid after the caller's arguments are
// gone.
QueueBed::Gesture upload_of(const fs::path& what, const fs::path& into) {
  return [what, into](TransferQueue& queue) {
    return queue.upload({what.string()}, into.string(), Conflicts::Replace);
  };
}

QueueBed::Gesture download_of(const fs::path& what, const fs::path& into) {
  return [what, into](TransferQueue& queue) {
    return queue.download({what.string()}, into.string(), Conflicts::Replace);
  };
}

}  // namespace

void close_session(std::shared_ptr<Session> session) {
  // Kept apart from the session handle, so the state can still be read once that handle is dropped
  // below.
  auto shared = session->shared();
  session->close();
  session = nullptr;
  // Up to 1000 waits of 10 ms, so about ten seconds before giving up.
  for (int i = 0; i < 1000 && !shared->state().is<SessionState::Closed>(); ++i)
    std::this_thread::sleep_for(10ms);
  if (!shared->state().is<SessionState::Closed>())
    throw std::runtime_error("the session did not close");
}

fs::path shm_folder(std::string_view tag, std::string_view name) {
  std::string path = "/dev/shm/tessaly-" + std::string(tag) + "-" + std::string(name) + "-XXXXXX";
  // mkdtemp writes the chosen suffix over the X's in place, so path holds the real folder name
  // afterwards.
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a folder in /dev/shm");
  return path;
}

void write_random(const fs::path& path, std::uint64_t size) {
  // The fixed seed makes files of equal size identical from run to run.
  std::mt19937_64 random(42);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 16);
  // A block is 65536 words of 8 bytes, 524288 bytes, and the last write is cut to what remains: a
  // size of 600000 writes 524288 and then 75712. Size 0 leaves an empty file.
  for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, size - done)));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

QueueBed::QueueBed(std::string_view tag)
    : ServerBed() {
  local_ = shm_folder(tag, "local");
  remote_ = shm_folder(tag, "remote");
  // The server side acts as the account, so that account must own the folder it writes into.
  give(remote_);
}

QueueBed::~QueueBed() {
  // The session goes before the core it came from, and both before the folders they may still be
  // using. The error_code overloads keep a failed removal from throwing out of the destructor.
  session_ = nullptr;
  core_ = nullptr;
  std::error_code ec;
  fs::remove_all(local_, ec);
  fs::remove_all(remote_, ec);
}

double QueueBed::queue_upload(const fs::path& what, const fs::path& into) {
  return through_queue(*session_, upload_of(what, into));
}

double QueueBed::queue_download(const fs::path& what, const fs::path& into) {
  return through_queue(*session_, download_of(what, into));
}

double QueueBed::connected_upload(const fs::path& what, const fs::path& into) {
  return connected(upload_of(what, into));
}

double QueueBed::connected_download(const fs::path& what, const fs::path& into) {
  return connected(download_of(what, into));
}

testing::OpenSshClient QueueBed::client() const {
  auto c = testing::OpenSshClient::for_server(*server_, account_->name, known_hosts());
  c.identity = key_.private_key;
  c.settings.push_back("PreferredAuthentications=publickey");
  return c;
}

std::string QueueBed::pin_to_session() {
  auto live = session_->shared()->live();
  if (!live) throw std::runtime_error("the session has no connection");
  const ssh::ServerInfo& agreed = live->ssh->server();
  // Must be set before pinned_client() is called, which copies these settings into the client it
  // returns.
  pinned_ = pinned_settings(agreed);
  auto argv = pinned_client().ssh({"true"});
  // Goes in right after the program name, ahead of the host and the command; the verbose log lands
  // in pin.err, which the report is built from.
  argv.insert(argv.begin() + 1, "-v");
  ChildOptions options;
  options.err_file = dir_ / "pin.err";
  run_child(argv, options);
  return "ours: kex " + agreed.kex + ", cipher " + agreed.cipher + ", mac " + agreed.mac + "\n" +
         pinned_report(agreed, testing::TempDir::read(dir_ / "pin.err"), "ssh");
}

testing::OpenSshClient QueueBed::pinned_client() const {
  auto c = client();
  c.settings.insert(c.settings.end(), pinned_.begin(), pinned_.end());
  return c;
}

double QueueBed::child(const std::vector<std::string>& argv, ChildOptions options) {
  // Replaces whatever error file and time limit the caller put in options; the other fields pass
  // through.
  options.err_file = dir_ / "child.err";
  options.limit = std::chrono::duration_cast<std::chrono::milliseconds>(RUN_LIMIT);
  return run_child(argv, options).ms;
}

void QueueBed::give(const fs::path& path) const {
  // lchown changes a symbolic link itself, not the file it points to.
  if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
    throw std::runtime_error("cannot give " + path.string());
}

void QueueBed::give_all(const fs::path& folder) const {
  give(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
}

// Opens the core, trusts the server's host key, and only then opens a session. The order matters
// because session_of() answers any question with a cancel, so a prompt about an unknown host could
// not be accepted.
void QueueBed::open_session(std::string_view name) {
  auto opened = testing::run_call<std::shared_ptr<Core>>(rt_, [&]() {
    return Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_, ssh::Timings{});
  });
  if (!opened || !*opened) throw std::runtime_error("the core did not open");
  core_ = **opened;
  auto fingerprint = server_->host_key_fingerprint(testing::KeyType::Ed25519);
  if (!fingerprint) throw std::runtime_error("the server has no Ed25519 key");
  (void)testing::run_call<void>(rt_, [&] {
    return core_->store()->trust_host_key("127.0.0.1", server_->port(), "ssh-ed25519",
                                          *fingerprint);
  });
  session_ = session_of(save_connection(name));
  // Only saved here; connected() opens it anew on each run.
  connecting_id_ = save_connection(std::string(name) + " (connecting each time)");
}

std::string QueueBed::save_connection(std::string_view name) {
  Connection c;
  c.name = std::string(name);
  c.host = "127.0.0.1";
  c.port = server_->port();
  c.user = account_->name;
  c.auth = Auth{Auth::KeyFile{key_.private_key.string()}};
  auto stored = testing::run_call<Connection>(rt_, [&] { return core_->store()->save_connection(c); });
  if (!stored || !*stored) throw std::runtime_error("the connection was not saved");
  return (*stored)->id;
}

std::shared_ptr<Session> QueueBed::session_of(const std::string& id) {
  // Nobody is there to answer during a benchmark, so a question cancels instead of waiting for
  // input.
  auto asker = std::make_shared<testing::ScriptedAsker>(
      [](const asker::Question&, std::size_t) { return testing::cancel(); });
  auto window = testing::completed<std::shared_ptr<Session>>([&](auto done) {
    core_->open_session(id, asker, std::make_shared<testing::RecordingObserver>(),
                        std::move(done));
  });
  if (!window || !*window) throw std::runtime_error("the session did not open");
  return **window;
}

double QueueBed::connected(const Gesture& add) {
  const auto start = Clock::now();
  auto session = session_of(connecting_id_);
  through_queue(*session, add);
  // Read before close_session(), whose polling would otherwise count. The time through_queue()
  // returns is dropped, as it leaves out the connecting.
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close_session(std::move(session));
  return ms;
}

double QueueBed::through_queue(Session& session, const Gesture& add) {
  auto queue = session.transfers();
  // Taken before the clock starts, so reading /proc is not part of the time.
  const long before = status_kib("VmRSS");
  long peak = before;
  const auto start = Clock::now();
  const auto ids = add(*queue);
  // A gesture names one path and must yield one item, because the loop below follows ids[0] alone.
  if (ids.size() != 1) throw std::runtime_error("the queue took no item");
  std::optional<TransferItem> item;
  while (Clock::now() - start < RUN_LIMIT) {
    for (const auto& it : queue->snapshot().items)
      if (it.id == ids[0] && it.state.ended()) item = it;
    if (item) break;
    // Memory is sampled once per poll, so a peak between two samples goes unseen, and an item
    // already ended at the first snapshot counts as no growth.
    peak = std::max(peak, status_kib("VmRSS"));
    std::this_thread::sleep_for(1ms);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Remarks (an old file that could not go to the trash, say) still bring
  // the bytes; what arrived is checked by the lines.
  if (!item || !(item->state.is<TransferState::Done>() ||
                 item->state.is<TransferState::DoneWithRemarks>())) {
    std::string why =
        item ? "its state is " + std::to_string(item->state.value().index()) : "it did not end";
    if (item)
      if (const auto* failed = item->state.as<TransferState::Failed>()) why = failed->problem.fmt();
    throw std::runtime_error("a queue item did not arrive: " + why);
  }
  // Copied before the finished items are cleared from the queue. A run that threw above leaves the
  // previous item and growth in place.
  last_item_ = *item;
  queue->clear_finished();
  // From KiB to MiB: 100000 before and a peak of 151200 give 50.0. It is never negative, since
  // peak starts at before.
  const double grown = (peak - before) / 1024.0;
  // The first run replaces the NaN outright, because std::max with NaN as its first argument would
  // return NaN for good.
  peak_growth_mb_ = std::isnan(peak_growth_mb_) ? grown : std::max(peak_growth_mb_, grown);
  return ms;
}

}  // namespace tessaly::bench
