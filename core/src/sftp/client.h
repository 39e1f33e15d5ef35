// One SFTP channel's client: the version-3 opening past login noise, the
// dispatch of replies by request id, and the family of requests the core
// sends, with listings, tree removal and replacing renames built on them.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/constants.h"
#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/deadlines.h"
#include "sftp/replies.h"
#include "sftp/stream.h"
#include "sftp/wire.h"
#include "signals/signals.h"

namespace tessaly::ssh {
class SshConnection;
}

namespace tessaly::sftp {

using Clock = std::chrono::steady_clock;

// How long a request's sending, and then its reply, is waited for.
inline constexpr std::chrono::milliseconds REPLY_TIMEOUT = std::chrono::seconds(ssh::REQUEST);
// The largest READ asked and WRITE sent, unless the server's limits lower it.
inline constexpr std::uint32_t DEFAULT_IO_LENGTH = 32'768;
// The largest pacing window of a transfer, in chunks.
inline constexpr std::uint64_t IN_FLIGHT_FACTOR = 128;
// READDIRs a listing keeps outstanding.
inline constexpr std::uint64_t READDIR_DEPTH = 16;
// Links a listing resolves at once, and REMOVEs a tree removal sends at once.
inline constexpr std::size_t LINK_BATCH = 64;
inline constexpr std::size_t REMOVE_CHUNK = 64;
// LSTATs a batched look-up keeps outstanding.
inline constexpr std::size_t LOOKUP_BATCH = 64;
// Login noise kept before the VERSION packet is given up on.
inline constexpr std::size_t MAX_NOISE = 65'536;
// The end reason of a channel that closed.
inline constexpr std::string_view CHANNEL_CLOSED = "the SFTP channel closed";

// The OpenSSH extensions the core uses.
inline constexpr std::string_view LIMITS_EXTENSION = "limits@openssh.com";
inline constexpr std::string_view POSIX_RENAME_EXTENSION = "posix-rename@openssh.com";
inline constexpr std::string_view FSYNC_EXTENSION = "fsync@openssh.com";
inline constexpr std::string_view HARDLINK_EXTENSION = "hardlink@openssh.com";
inline constexpr std::string_view USERS_GROUPS_EXTENSION = "users-groups-by-id@openssh.com";

namespace detail {
struct Pending;
struct Sender;
}  // namespace detail

// A packet being built, with the id it carries.
struct Request {
  std::uint32_t id = 0;
  Bytes packet;
};

// Requests built back to back in one buffer and handed to the channel's
// writer together: a window's worth of READs or WRITEs costs one hand-over
// and one wait for the writer, and goes out in few channel writes.
class RequestBatch {
 public:
  bool empty() const { return ids_.empty(); }
  std::size_t size() const { return ids_.size(); }
  // The batch's bytes: the fields of the request started last go at the end.
  Bytes& packet() { return wire_; }

 private:
  friend class SftpClient;
  // Writes the length of the request started last.
  void finish_last();

  Bytes wire_;
  std::vector<std::uint32_t> ids_;
  std::size_t last_ = 0;  // where the request started last begins
};

// A request whose packet went out: its reply is awaited later.
struct InFlight {
  std::uint32_t id = 0;
  std::shared_ptr<detail::OneShot<SftpReply>> slot;
  Clock::time_point sent;
  // Whether its reply has come (or the channel ended): awaiting it then
  // does not wait.
  bool answered() const;
};

struct RemovalCounts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  bool operator==(const RemovalCounts&) const = default;
};

// The outcome of a rename over an existing target. Without the server's
// one-step rename the old target is first moved aside; when the new item
// cannot take its place and the old one cannot be put back either, the old
// one is left under `kept_aside`.
struct Replacement {
  Result<void> result;
  std::optional<Bytes> kept_aside;
};

// A link as STAT and READLINK tell it, both asked at once: what it leads
// to, and what it says it leads to as written in it.
struct LinkFacts {
  Result<Attrs> target;
  Result<Bytes> written;
};

class SftpClient;

// The check of an awaited reply (expect_ok, expect_attrs, ...), naming
// `path`; the problem of a request that got no reply passes through.
template <class Check>
auto check_reply(Result<SftpReply> reply, Check check, BytesView path)
    -> decltype(check(std::move(*reply), path)) {
  if (!reply) return fail(std::move(reply.error()));
  return check(std::move(*reply), path);
}

// Opens a session channel on the connection, starts its "sftp" subsystem
// and the client over it; keeps the login noise as the connection's shell
// talk.
asio::awaitable<Result<std::shared_ptr<SftpClient>>> open(
    ssh::SshConnection& connection, std::chrono::milliseconds reply_timeout = REPLY_TIMEOUT);
// The client over a stream whose far end is an SFTP server that has not yet
// been sent INIT. The INIT and the VERSION must be done by the deadline.
// Its requests' time-outs read the time from `alarm` when one is given
// (tests drive their own), else from the steady clock.
asio::awaitable<Result<std::shared_ptr<SftpClient>>> open_over(
    std::shared_ptr<Stream> stream, std::chrono::milliseconds reply_timeout,
    Clock::time_point deadline, std::shared_ptr<Alarm> alarm = nullptr);
asio::awaitable<Result<std::shared_ptr<SftpClient>>> open_over(
    std::shared_ptr<Stream> stream, std::chrono::milliseconds reply_timeout = REPLY_TIMEOUT);

class SftpClient {
 public:
  // Closes the channel: the reader ends and replies still due are dropped.
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // What the server's VERSION said, and what came before it.
  const std::vector<Extension>& extensions() const { return extensions_; }
  bool has_extension(std::string_view name) const;
  // fsync@openssh.com announced with the data "1".
  bool offers_fsync() const;
  const Bytes& login_noise() const { return login_noise_; }

  std::chrono::milliseconds reply_timeout() const { return reply_timeout_; }
  std::uint32_t max_read_length() const { return max_read_; }
  std::uint32_t max_write_length() const { return max_write_; }
  std::uint64_t in_flight_factor() const { return in_flight_factor_; }
  std::uint64_t readdir_depth() const { return readdir_depth_; }
  // The shortest round trip of a request seen so far; the largest duration
  // until a reply has come.
  std::chrono::microseconds fastest_reply() const;
  // Why the channel ended, or CHANNEL_CLOSED when it has no reason (yet).
  std::string end_reason() const;
  // Where the client reads and writes its channel (an SSH connection's
  // strand). A task that runs here has its replies delivered without a
  // hand-over between threads: transfers belong here.
  asio::any_io_executor executor() const;

  // Dispatch. A packet starts with a fresh id, is sent whole (one at a time
  // on the channel), and its reply is awaited now or later; sending and
  // waiting are each bounded by the reply time-out. A time-out fails that
  // request only; the end of the channel fails every waiting and later
  // request with Lost.
  Request start_request(std::uint8_t type, std::size_t size_hint = 0);
  asio::awaitable<Result<InFlight>> request(Request request);
  asio::awaitable<Result<SftpReply>> await_reply(InFlight in_flight);
  // The reply to a request on its way: the problem its sending met, else
  // what awaiting its reply gives. Every request awaited at once goes
  // through it.
  asio::awaitable<Result<SftpReply>> reply_to(Result<InFlight> sent);
  // Drops the id's slot: its late reply will be dropped.
  void forget(std::uint32_t id);

  // Batches. A request starts with a fresh id at the end of the batch; its
  // fields follow in batch.packet() (or through the helpers below). send
  // registers every request before anything is written and hands the
  // batch over whole; sending is bounded by the reply time-out, and when it
  // fails every request of the batch fails with that problem, none left
  // waiting. The replies are awaited one by one, in any order.
  void start_request(RequestBatch& batch, std::uint8_t type, std::size_t size_hint = 0);
  void add_read(RequestBatch& batch, BytesView handle, std::uint64_t offset,
                std::uint32_t length);
  // A WRITE of `length` bytes, which the caller puts where the pointer
  // given points, before the next request is started.
  char* add_write(RequestBatch& batch, BytesView handle, std::uint64_t offset,
                  std::uint32_t length);
  void add_path_request(RequestBatch& batch, std::uint8_t type, BytesView path);
  void add_handle_request(RequestBatch& batch, std::uint8_t type, BytesView handle);
  void add_fsetstat(RequestBatch& batch, BytesView handle, const Attrs& attrs);
  void add_fsync(RequestBatch& batch, BytesView handle);
  asio::awaitable<Result<std::vector<InFlight>>> send(RequestBatch batch);

  // Requests that await their reply. Paths are the server's bytes; a
  // problem names the request's path.
  asio::awaitable<Result<SftpReply>> path_request(std::uint8_t type, Bytes path);
  asio::awaitable<Result<Attrs>> stat(Bytes path);
  asio::awaitable<Result<Attrs>> lstat(Bytes path);
  asio::awaitable<Result<Bytes>> realpath(Bytes path);
  asio::awaitable<Result<Bytes>> readlink(Bytes path);
  asio::awaitable<LinkFacts> link_facts(Bytes path);
  asio::awaitable<Result<void>> remove(Bytes path);
  asio::awaitable<Result<void>> rmdir(Bytes path);
  // STATUS 4 for an existing item gives Exists, and so does STATUS 11.
  asio::awaitable<Result<void>> mkdir(Bytes path, std::optional<std::uint32_t> mode = std::nullopt);
  // Never replaces an existing item: that gives Exists naming `to`.
  asio::awaitable<Result<void>> rename(Bytes from, Bytes to);
  // Replaces what is at `to`: in one step with posix-rename@openssh.com,
  // else by moving the old item aside, renaming, and removing the old one
  // (putting it back when the rename fails). Never replaces a folder.
  asio::awaitable<Result<void>> rename_over(Bytes from, Bytes to);
  asio::awaitable<Replacement> replace(Bytes from, Bytes to);
  // A second name `link` for the file at `target`, by hardlink@openssh.com;
  // sent whether or not the server offers it: callers look first.
  asio::awaitable<Result<void>> hardlink(Bytes target, Bytes link);
  asio::awaitable<Result<Bytes>> open(Bytes path, std::uint32_t pflags, Attrs attrs);
  asio::awaitable<Result<void>> close(Bytes handle);
  asio::awaitable<Result<void>> setstat(Bytes path, Attrs attrs);
  // SETSTAT of the rights (mode AND 07777) with the type bits STAT reports.
  asio::awaitable<Result<void>> set_mode(Bytes path, std::uint32_t mode);
  // The reply as it came: STATUS or EXTENDED_REPLY is the caller's to read.
  // The data goes after the name as raw bytes.
  asio::awaitable<Result<SftpReply>> extended(Bytes name, Bytes data);
  // A folder goes to remove_tree; anything else (links included) is removed.
  asio::awaitable<Result<RemovalCounts>> remove_file(Bytes path, signals::Node cancel);

  // Requests whose reply the caller awaits and checks.
  asio::awaitable<Result<InFlight>> handle_request(std::uint8_t type, Bytes handle);
  asio::awaitable<Result<InFlight>> read(Bytes handle, std::uint64_t offset, std::uint32_t length);
  asio::awaitable<Result<InFlight>> write(Bytes handle, std::uint64_t offset, Bytes data);
  asio::awaitable<Result<InFlight>> fsetstat(Bytes handle, Attrs attrs);
  // Sent whether or not the server offers it: callers look first.
  asio::awaitable<Result<InFlight>> fsync(Bytes handle);

  // The names of a folder without ".", ".." and names holding '/' or NUL,
  // in the server's order; `pages` gets each reply's names as they come.
  asio::awaitable<Result<std::vector<NameEntry>>> read_dir(Bytes folder, NamePage pages);
  // The folder's entries, links resolved (what they lead to, and their
  // target as stored).
  asio::awaitable<Result<std::vector<Entry>>> list_folder(Bytes folder, EntryPage pages);
  asio::awaitable<Result<std::vector<Entry>>> list_folder(Bytes folder);
  // The same listing, each page offered to `take` as it comes (links
  // resolved only at the end, so they come unresolved).
  asio::awaitable<Result<TakenListing>> list_folder_taking(Bytes folder, EntryTaker take);
  // The LSTAT of every path, LOOKUP_BATCH of them outstanding at a time: per
  // path its attributes, or its problem naming the path. A time-out or the
  // channel's end fails the whole call.
  asio::awaitable<Result<std::vector<Result<Attrs>>>> lstat_all(std::vector<Bytes> paths);
  // What each path is, a link not followed, with what a link leads to and
  // its target as stored, as a listing gives its entries.
  asio::awaitable<Result<std::vector<Result<Entry>>>> entries_of(std::vector<Bytes> paths);
  // The REMOVE of every path, and the plain RENAME of every pair (never
  // replacing a target), LOOKUP_BATCH outstanding at a time, each group
  // answered whole before the next is sent: per request nothing or its
  // problem, as remove() and rename() answer. A time-out or the channel's
  // end fails the whole call.
  asio::awaitable<Result<std::vector<Result<void>>>> remove_all(std::vector<Bytes> paths);
  asio::awaitable<Result<std::vector<Result<void>>>> rename_all(
      std::vector<std::pair<Bytes, Bytes>> moves);
  // The REALPATH of every path, and set_mode of every pair (its STATs, then
  // its SETSTATs), each kind LOOKUP_BATCH outstanding at a time, as the
  // calls above: per path its answer or its problem; a time-out or the
  // channel's end fails the whole call. A path whose type bits `types`
  // gives (the caller looked at it, and it is no link) is not looked at
  // again.
  asio::awaitable<Result<std::vector<Result<Bytes>>>> realpath_all(std::vector<Bytes> paths);
  asio::awaitable<Result<std::vector<Result<void>>>> set_mode_all(
      std::vector<std::pair<Bytes, std::uint32_t>> modes,
      std::vector<std::optional<std::uint32_t>> types = {});
  // Everything in the folder, depth first, then the folder itself.
  asio::awaitable<Result<RemovalCounts>> remove_tree(Bytes folder, signals::Node cancel);

 private:
  friend asio::awaitable<Result<std::shared_ptr<SftpClient>>> open_over(std::shared_ptr<Stream>,
                                                                        std::chrono::milliseconds,
                                                                        Clock::time_point,
                                                                        std::shared_ptr<Alarm>);
  SftpClient(asio::any_io_executor executor, std::shared_ptr<Stream> stream,
             std::vector<Extension> extensions, Bytes noise,
             std::chrono::milliseconds reply_timeout, std::shared_ptr<Alarm> alarm);
  // Registers the ids with fresh slots, queues their packets for the writer
  // and waits until they are written: the instant they were, or the
  // problem, which leaves none of the ids registered.
  asio::awaitable<Result<Clock::time_point>> hand_over(
      Bytes packets, std::span<const std::uint32_t> ids,
      std::vector<std::shared_ptr<detail::OneShot<SftpReply>>>& slots);
  void forget_all(std::span<const std::uint32_t> ids);
  // Starts the reader over what followed the VERSION packet.
  void start_reader(wire::ReceiveBuffer buffer);
  asio::awaitable<Result<void>> ask_limits();
  // RENAME; with STATUS 4 the LSTAT of `to` tells Exists (its attributes
  // kept) from a refusal; STATUS 11 is Exists, with them when the LSTAT
  // gives them.
  struct Renamed {
    Result<void> result;
    std::optional<Attrs> existing;
  };
  asio::awaitable<Renamed> rename_checked(Bytes from, Bytes to);
  // What a RENAME's reply means, an existing target looked at.
  asio::awaitable<Renamed> judge_rename(Result<SftpReply> reply, const Bytes& from,
                                        const Bytes& to);
  // Adds request i of a group to a batch.
  using RequestAdder = std::function<void(RequestBatch& batch, std::size_t i)>;
  // count requests sent LOOKUP_BATCH at a time, each group in one batch and
  // answered whole before the next goes: per request its reply. A group
  // that cannot be sent or a request that gets no reply (a time-out, the
  // channel's end) fails the whole call, its group's other replies dropped.
  asio::awaitable<Result<std::vector<Result<SftpReply>>>> grouped(std::size_t count,
                                                                  RequestAdder add);
  // The READDIRs of a folder: each reply's kept names handed over (to be
  // moved from) as they come.
  using NameTaker = std::function<void(std::vector<NameEntry>& page)>;
  asio::awaitable<Result<void>> read_dir_pages(Bytes folder, NameTaker take);
  asio::awaitable<Result<InFlight>> path_send(std::uint8_t type, Bytes path);
  // A batch of one request.
  asio::awaitable<Result<InFlight>> send_one(RequestBatch batch);
  // What each link leads to and its target as stored, LINK_BATCH at a time.
  asio::awaitable<Result<void>> resolve_links(std::vector<std::pair<Bytes, Entry*>> links);

  asio::any_io_executor executor_;
  std::vector<Extension> extensions_;
  Bytes login_noise_;
  std::chrono::milliseconds reply_timeout_;
  std::shared_ptr<detail::Pending> pending_;
  std::shared_ptr<detail::Sender> sender_;
  // Every wait for a sending or a reply, with one alarm.
  std::shared_ptr<detail::Deadlines> deadlines_;
  std::uint64_t in_flight_factor_ = IN_FLIGHT_FACTOR;
  std::uint64_t readdir_depth_ = READDIR_DEPTH;
  std::atomic<std::uint64_t> fastest_us_;
  std::atomic<std::uint32_t> next_id_{1};
  std::uint32_t max_read_ = DEFAULT_IO_LENGTH;
  std::uint32_t max_write_ = DEFAULT_IO_LENGTH;
};

// The first `limit` bytes of a file (all of it when shorter); one READ at a
// time.
asio::awaitable<Result<Bytes>> read_whole_file(SftpClient& client, Bytes path,
                                               std::uint64_t limit);
// The same for many small files at once, LOOKUP_BATCH of them open at a
// time with their READs pipelined: per path its bytes or its problem. A
// time-out or the channel's end fails the whole call.
asio::awaitable<Result<std::vector<Result<Bytes>>>> read_whole_files(SftpClient& client,
                                                                     std::vector<Bytes> paths,
                                                                     std::uint64_t limit);
// Writes the file under the partial name beside it, then renames that over
// it; a failure names `path`. The partial file is removed after a refusal,
// and left after a time-out or a lost channel (the next write reuses it),
// or when the old target could not be put back after being moved aside.
asio::awaitable<Result<void>> write_whole_file(SftpClient& client, Bytes path, Bytes bytes,
                                               std::uint32_t mode);
// A problem about the partial file (Missing, Denied, Exists, Refused,
// NoSpace naming it) names the target the caller asked for instead.
Problem target_problem(const Problem& problem, BytesView partial, BytesView target);

}  // namespace tessaly::sftp
