// What the benchmarks of a session's transfer queue share: folders in
// /dev/shm on both sides (no disk's speed takes part), a core with a
// session signed in to the bed's sshd, the queue's lines timed until their
// item ended, and OpenSSH's tools started against the same server.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/core.h"
#include "api/session.h"
#include "api/transfer_queue.h"
#include "bench_support.h"
#include "support/memory_platform.h"

namespace tessaly::bench {

// A fresh folder under /dev/shm named for the benchmark and its use.
std::filesystem::path shm_folder(std::string_view tag, std::string_view name);
// `size` bytes of one fixed pseudo-random sequence: nothing compresses it.
void write_random(const std::filesystem::path& path, std::uint64_t size);
// The middle value (the upper one of an even count).
double median(std::vector<double> values);
// Ends a session and waits until it has, so that the next run starts with
// nothing of it left.
void close_session(std::shared_ptr<Session> session);

class QueueBed : public ServerBed {
 public:
  static constexpr std::chrono::seconds RUN_LIMIT{300};
  // What a user's gesture adds to the queue; the items' ids.
  using Gesture = std::function<std::vector<std::uint64_t>(TransferQueue&)>;

  // The local folder and the server's folder (the account's) in /dev/shm.
  explicit QueueBed(std::string_view tag);
  ~QueueBed();

  // The queue's lines: the gesture added, timed until its item has ended;
  // throws when it did not arrive. Through the session signed in at the
  // start, so the connection is not timed.
  double queue_upload(const std::filesystem::path& what, const std::filesystem::path& into);
  double queue_download(const std::filesystem::path& what, const std::filesystem::path& into);
  // The same with the connection timed, as an OpenSSH tool pays for its
  // own: from the opening of a session of a connection of its own (TCP,
  // handshake, sign-in, SFTP) until the item has ended. The session is
  // closed afterwards, untimed.
  double connected_upload(const std::filesystem::path& what, const std::filesystem::path& into);
  double connected_download(const std::filesystem::path& what, const std::filesystem::path& into);

  const std::filesystem::path& local() const { return local_; }
  const std::filesystem::path& remote() const { return remote_; }
  // The largest growth of the resident size over a queue item's run; NaN
  // before any ran.
  double peak_growth_mb() const { return peak_growth_mb_; }
  // The item of the last queue line, as it ended.
  const TransferItem& last_item() const { return last_item_; }

 protected:
  // Signs a session in to the server by the account's key, the one
  // OpenSSH's tools sign in with.
  void open_session(std::string_view name);
  testing::OpenSshClient client() const;
  // Pins pinned_client() to what the session agreed, checks in a verbose
  // ssh that does nothing that it used it, and gives the lines that say so.
  std::string pin_to_session();
  testing::OpenSshClient pinned_client() const;
  // One OpenSSH tool's run, its milliseconds; throws when it failed.
  double child(const std::vector<std::string>& argv, ChildOptions options);
  void give(const std::filesystem::path& path) const;
  void give_all(const std::filesystem::path& folder) const;

  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
  std::shared_ptr<Session> session_;

 private:
  double through_queue(Session& session, const Gesture& add);
  double connected(const Gesture& add);
  // A connection saved in the store, trusted and signing in by the key;
  // its id.
  std::string save_connection(std::string_view name);
  std::shared_ptr<Session> session_of(const std::string& id);

  std::filesystem::path local_;
  std::filesystem::path remote_;
  double peak_growth_mb_ = NAN;
  TransferItem last_item_;
  std::vector<std::string> pinned_;
  std::string connecting_id_;  // the connection the connected lines open each time
};

}  // namespace tessaly::bench
