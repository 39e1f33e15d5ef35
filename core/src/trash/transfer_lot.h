// The lot of one transfer to the server (an upload, a synchronisation sent
// there): opened before the transfer, filled by the transfer's own means
// (rsync's backups, or the SFTP engine moving a file aside before it
// replaces it), and finished after it, when what landed in the lot is found
// on the server and its manifest written.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "operations/commands/commands.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "trash/trash_contents.h"
#include "work/work.h"

namespace tessaly::trash {

// The folders known to exist in one transfer's lot, shared by its
// concurrent file copies: looked up and added to under the mutex, which is
// never held across a request.
struct KnownFolders {
  std::mutex mutex;
  std::set<Bytes> folders;
};

struct TransferLot {
  Bytes home;
  std::string name;
  TrashGesture gesture = TrashGesture::Upload;  // Upload or Sync
  // What an upload sent, as the server names it; a synchronisation's server
  // folder.
  Bytes subject;
  // Copies of the lot share it.
  std::shared_ptr<KnownFolders> known = std::make_shared<KnownFolders>();
};

// A path the transfer removed from the server (a synchronisation's
// deletions).
struct RemovedPath {
  Bytes path;
  bool folder = false;
  bool operator==(const RemovedPath&) const = default;
};

// A new lot with a fresh name; nothing is sent. Throws RandomnessFailure
// when the system gives no randomness.
TransferLot new_transfer_lot(BytesView home, TrashGesture gesture, Bytes subject);

// Where rsync keeps what it replaces or deletes in the folder it writes:
// the lot folder followed by that folder's absolute path, so that each file
// lands at its own place in the lot.
Bytes backup_folder(const TransferLot& lot, BytesView written);
// rsync's options for that: "--backup" and "--backup-dir=" with the folder.
std::vector<std::string> backup_options(const TransferLot& lot, BytesView written);

// Where the lot keeps a file that the transfer is about to replace: a
// second name of it while it still stands at its path (linked), or the
// file itself, moved there.
struct KeptInLot {
  Bytes place;
  bool linked = false;
};

// What stands at `path` kept in the lot before the transfer replaces it,
// the folders on the way made: linked there when the server offers hard
// links, so that the path is never empty until the replacement takes it;
// else, or when the link is refused, moved there.
asio::awaitable<Result<KeptInLot>> keep_in_transfer_lot(sftp::SftpClient& sftp, TransferLot& lot,
                                                        Bytes path);
// The replacement did not come: a moved file goes back to `path`, a linked
// one loses its second name. When that fails, the file stays in the lot.
asio::awaitable<void> take_back_from_transfer_lot(sftp::SftpClient& sftp, KeptInLot kept,
                                                  Bytes path);

// A lot for the transfer, or none: the setting off, the subject in the
// trash, the trash folder impossible to make, a randomness failure. Without
// a lot, what the transfer replaces goes for good.
asio::awaitable<std::optional<TransferLot>> open_transfer_lot(const work::Context& context,
                                                              TrashGesture gesture, Bytes subject);

// What find listed of a lot: the absolute paths the files had on the
// server, and whether the listing is whole (an unterminated last piece is
// no path and is dropped).
struct FoundFiles {
  std::vector<Bytes> files;
  bool whole = true;
};
// The command that lists every item of the lot folder but its folders (so
// links kept by rsync's backups count), each followed by a NUL byte.
commands::ShellCommand found_files_command(BytesView lot_folder);
FoundFiles found_files(BytesView output, BytesView lot_folder);

// The folders of the list that lie inside no other one of it.
std::vector<Bytes> outer_folders(std::vector<Bytes> folders);
// The lot's items from the files found, in find's order: a file in a
// removed folder makes that folder one item, once; any other file is
// Deleted when the transfer removed it, else Replaced.
std::vector<TrashedItem> transfer_items(const std::vector<Bytes>& files,
                                        const std::vector<RemovedPath>& removed);

// Finds what landed in the lot and writes its manifest; a lot that holds
// nothing is removed, but only once the listing is known to be whole and
// complete. Problems are dropped: the lot then stays without manifest and
// reads from its folder. True when the trash changed.
asio::awaitable<bool> finish_transfer_lot(const work::Context& context, TransferLot lot,
                                          std::vector<RemovedPath> removed);

}  // namespace tessaly::trash
