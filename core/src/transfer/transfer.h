// The transfer engine over SFTP: one file sent to a server through a partial
// file, one file fetched to this computer the same way, the walks that find
// what an item moves and what it leaves, and the engines that carry the
// queue's uploads, downloads and copies between servers with them.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/engines.h"
#include "queue/records.h"
#include "sftp/client.h"
#include "ssh/conflict.h"
#include "signals/signals.h"

namespace tessaly::transfer {

// The most links one send follows before it gives up.
inline constexpr std::uint32_t LINKS_FOLLOWED = 40;
// A partial file on the server is its owner's alone until it is complete:
// it takes its final rights just before it takes its final name.
inline constexpr std::uint32_t PARTIAL_MODE = 0600;
// The rights of a new file when its source gave none.
inline constexpr std::uint32_t DEFAULT_FILE_MODE = 0644;
// Chunks of a copy between servers held between its reader and its writer.
inline constexpr std::size_t HELD_CHUNKS = 16;

// Why reading a server file fails whose server called a range the end of
// the file while it sent data past it: the copy would have a hole.
inline constexpr std::string_view FILE_WITH_A_GAP = "the file ended before data the server sent";

// --- Names ---------------------------------------------------------------------

// The app's own names never move; with `all`, neither does what the
// system leaves in folders of this computer.
bool never_sent(BytesView name, bool all);
// Repository folders and an editor's copies stay off the server.
bool kept_private(BytesView name, bool folder);
// Files that hold a site's passwords: sent, and said.
bool holds_secrets(BytesView name);
// A name of this computer as the server gets it: UTF-8 composed (NFC),
// anything else unchanged.
Bytes server_name(BytesView local_name);

// --- Small helpers ---------------------------------------------------------------

// Makes the server folder unless a folder (or a link to one) is there:
// true when it was made; Exists when something else is there.
asio::awaitable<Result<bool>> make_folder(sftp::SftpClient& client, Bytes path);

// --- One file --------------------------------------------------------------------

// A file of another server, read while it is written here.
struct ServerSource {
  std::shared_ptr<sftp::SftpClient> client;
  Bytes path;
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> modified;
  // Set when the failure came from the source's side.
  std::shared_ptr<std::atomic<bool>> failed_there = std::make_shared<std::atomic<bool>>(false);
};

// What a send did.
struct Sent {
  std::uint64_t bytes = 0;
  bool replaced = false;   // something stood at the target
  bool untrashed = false;  // it could not go to the trash lot
  Bytes written;           // the path written: another when links were followed
};

// Told of a partial file left on the server after a cut (true), and of one
// that later went (false), so that what a cut leaves is tidied some day.
using PartialNote = std::function<void(BytesView partial, bool left)>;

asio::awaitable<Result<Sent>> send_file(sftp::SftpClient& client, Bytes target,
                                        std::string local, queue::SendOptions options,
                                        signals::Node node, PartialNote note = nullptr);
asio::awaitable<Result<Sent>> send_from_server(sftp::SftpClient& client, Bytes target,
                                               ServerSource source, queue::SendOptions options,
                                               signals::Node node, PartialNote note = nullptr);

// Told, once the partial file (second) is whole, of the path (first) it is
// about to be renamed over: gives the path it is renamed to (that one, or
// another beside it), or none to keep what is there and drop the partial
// file (the fetch then gives 0 bytes); a problem does the same and fails.
using BeforeReplacing = std::function<asio::awaitable<Result<std::optional<std::string>>>(
    std::string target, std::string partial)>;

// Brings the server file (`attrs` from a STAT made before) to the local
// path through a partial file beside it; the bytes written.
asio::awaitable<Result<std::uint64_t>> fetch_file(sftp::SftpClient& client, Bytes path,
                                                  sftp::Attrs attrs, std::string local,
                                                  bool keep_times, signals::Node node,
                                                  BeforeReplacing before = nullptr);

// --- Walks ---------------------------------------------------------------------

// Told the size of every regular file a walk finds, when it finds it.
using FileFound = std::function<void(std::uint64_t size)>;

// The folder of this computer, depth first in byte order of the names.
Result<queue::WalkTables> walk_local(const std::string& folder, const FileFound& found);
// An upload's thing dropped, under its server name.
Result<queue::WalkTables> walk_upload_item(const std::string& local, BytesView name,
                                           const FileFound& found);
// A download's server path; `case_blind` tells how the local disk
// compares the names it will hold, `local_names` then keeps apart those
// it would take for one.
asio::awaitable<Result<queue::WalkTables>> walk_download_item(sftp::SftpClient& client, Bytes path,
                                                              bool case_blind, FileFound found,
                                                              signals::Node node);

// The two halves of a download's walk through one listed server folder at
// `above` below the item: the entries it takes, in byte order of their
// names (none that no folder can hold, such as "..", nor the app's own,
// and of a name listed twice only the first),
// with the local names of those the local disk would take for one settled
// in `tables`; then each of them, its name last in `stack`, entered in
// `tables`: true for a folder, whose walk comes next.
std::vector<sftp::Entry> server_folder_entries(std::vector<sftp::Entry> listed,
                                               const queue::Names& above, bool case_blind,
                                               queue::WalkTables& tables);
bool take_server_entry(const sftp::Entry& entry, BytesView root, const queue::Names& stack,
                       queue::WalkTables& tables, const FileFound& found);

// --- Copies between servers --------------------------------------------------------

// What a copy from another server would find there, and what already bears
// its name here; nothing is written.
struct CopyPreview {
  std::string name;
  // A folder; else a file when the walk holds one; else something that
  // would not be copied.
  EntryKind kind = EntryKind::Other;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;  // the thing itself included when a folder
  std::uint64_t bytes = 0;
  std::vector<Skipped> skipped;
  std::optional<EntryKind> existing;
  bool operator==(const CopyPreview&) const = default;
};

// The side whose request failed, when a preview fails.
enum class PreviewSide { Here, There };
struct PreviewFailure {
  Problem problem;
  PreviewSide side = PreviewSide::Here;
};

// Looks at the destination here (the folder joined with the path's last
// name), then walks `path` on the other server.
asio::awaitable<tl::expected<CopyPreview, PreviewFailure>> preview_copy(
    sftp::SftpClient& here, sftp::SftpClient& there, Bytes path, Bytes folder,
    signals::Node node);

// --- The engines -----------------------------------------------------------------

// The queue's engines over SFTP: the gestures' checks of names, uploads,
// downloads and copies between servers. rsync lines and synchronisations go
// to `others` (the queue's unbuilt ones when none).
std::shared_ptr<queue::Engines> sftp_engines(std::shared_ptr<queue::Engines> others = nullptr);

}  // namespace tessaly::transfer
