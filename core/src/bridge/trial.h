// The trial objects of the interface boundary: a minimal server session
// and a few free functions that measure what crossing the boundary costs
// (an awaited call, calls back into the interface layer, a listing as
// records, as pages and as one run of bytes). They use the core's runtime,
// SSH connection and SFTP client, but nothing of the Core: no store, no
// keychain, no known hosts, no questions, no journal. Tests and benchmarks
// stand on them; no window does.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace tessaly {

namespace ssh {
class SshConnection;
}
namespace sftp {
class SftpClient;
struct Entry;
}  // namespace sftp

// The values are the kinds' bytes in the packed form.
enum class TrialKind : std::uint8_t { File = 0, Folder = 1, Link = 2, Other = 3 };

struct TrialEntry {
  Bytes name;           // as the server gave it: what every operation uses
  std::string display;  // the name as UTF-8, each bad sequence one U+FFFD
  TrialKind kind = TrialKind::Other;
  std::uint64_t size = 0;      // 0 when the server gave none
  std::uint32_t mode = 0;      // the rights only; 0 when the server gave none
  std::int64_t modified = 0;   // seconds since 1970; 0 when the server gave none
  bool operator==(const TrialEntry&) const = default;
};

// The one error of the trial objects: the display text of the problem that
// stopped the operation, and nothing else.
struct TrialError {
  std::string message;
  bool operator==(const TrialError&) const = default;
};

template <class T>
using TrialResult = tl::expected<T, TrialError>;
// As every asynchronous call of the core: the result, or the internal
// failure of a runtime that has gone.
template <class T>
using TrialOutcome = tl::expected<TrialResult<T>, api::InternalFailure>;
template <class T>
using TrialCompletion = std::function<void(TrialOutcome<T>)>;

// Told how far a transfer is; called on a core thread, and the transfer
// waits until it returns.
class ProgressWatcher {
 public:
  virtual ~ProgressWatcher() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
};

// One server reached with a password and a server key known beforehand.
// Its operations may be called in any order and may overlap: listings go
// over one SFTP channel, transfers over another, commands each over their
// own exec channel.
class TrialSession {
 public:
  // Signs in only when the server's key has exactly `fingerprint` ("SHA256:"
  // and the unpadded base64 digest); HostKeyChanged otherwise, before
  // anything is sent to sign in.
  static void connect(std::string host, std::uint16_t port, std::string user,
                      std::string password, std::string fingerprint,
                      TrialCompletion<std::shared_ptr<TrialSession>> done);
  static asio::awaitable<Result<std::shared_ptr<TrialSession>>> open(std::string host,
                                                                    std::uint16_t port,
                                                                    std::string user,
                                                                    std::string password,
                                                                    std::string fingerprint);

  // The folder's entries in the server's order.
  void list(Bytes path, TrialCompletion<std::vector<TrialEntry>> done);
  // The command's standard output; a status other than 0 is no failure.
  void run(std::string command, TrialCompletion<std::string> done);
  // The local file's size as it was when opened for sending. The watcher
  // hears (bytes sent, size) after each chunk the server took.
  void upload(std::string local, Bytes remote, std::shared_ptr<ProgressWatcher> watcher,
              TrialCompletion<std::uint64_t> done);
  // The bytes written into `local`.
  void download(Bytes remote, std::string local, TrialCompletion<std::uint64_t> done);
  // Says goodbye to the server; the operations then fail as on a lost
  // connection. Never fails.
  void close(TrialCompletion<void> done);

  TrialSession(std::shared_ptr<ssh::SshConnection> connection,
               std::shared_ptr<sftp::SftpClient> listing, std::shared_ptr<sftp::SftpClient> transfer);
  ~TrialSession();
  TrialSession(const TrialSession&) = delete;
  TrialSession& operator=(const TrialSession&) = delete;

 private:
  std::shared_ptr<ssh::SshConnection> connection_;
  std::shared_ptr<sftp::SftpClient> listing_;
  std::shared_ptr<sftp::SftpClient> transfer_;
};

// The value, after one round trip through the runtime.
void trial_echo(std::uint32_t value, TrialCompletion<std::uint32_t> done);
// One task calls watcher.progress(i, calls) for i from 0 to calls - 1, back
// to back, then lets the watcher go.
void trial_progress(std::shared_ptr<ProgressWatcher> watcher, std::uint32_t calls,
                    TrialCompletion<void> done);

// The synthetic folder: entry i is "page-" and i in at least five digits,
// then " été.html"; a folder when i is a multiple of 10, else a file of
// i × 37 bytes; rights 0644; dated 1,700,000,000 + i in 32 bits. Built as a
// listing's entries are and converted as a listing is. A folder too large
// for this computer's memory is refused before anything is built.
TrialResult<std::vector<TrialEntry>> trial_folder(std::uint32_t count);
// The entries from min(start, count) up to min(start + length, count), the
// sum stopping at 2^32 - 1.
TrialResult<std::vector<TrialEntry>> trial_folder_page(std::uint32_t count, std::uint32_t start,
                                                       std::uint32_t length);
// Entries 0 to count - 1 one after the other, each: the name's length (2
// bytes), the name, the kind (1), the size (8), the rights (4), the date
// (8, signed); every number little-endian.
TrialResult<Bytes> trial_folder_packed(std::uint32_t count);

namespace bridge {

// A listing entry as the trial objects show it.
TrialEntry trial_entry(const sftp::Entry& entry);
// Synthetic entry `index`, as a listing would hold it.
sftp::Entry synthetic_entry(std::uint32_t index);
// The bytes trial_folder_packed gives for `count` entries.
std::uint64_t packed_size(std::uint32_t count);
// The most bytes one synthetic folder may take: half of this computer's
// memory, so that building one never pushes the process out of it.
std::uint64_t memory_bound();

}  // namespace bridge
}  // namespace tessaly
