// The lots of the server trash as they lie on the server: the trash folder
// in the home with its deny-all .htaccess, one folder per lot holding its
// items at their absolute paths, and each lot's manifest beside its folder.
// Everything here goes over SFTP: no program is needed on the server.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "trash/manifest.h"
#include "trash/trash_contents.h"

namespace tessaly::ssh {
class SshConnection;
}

namespace tessaly::trash {

// The rights of the trash's own folders and files.
inline constexpr std::uint32_t FOLDER_MODE = 0700;
inline constexpr std::uint32_t MANIFEST_MODE = 0600;
inline constexpr std::uint32_t HTACCESS_MODE = 0644;
// Reading a lot without manifest lists at most this many folders.
inline constexpr std::size_t DESCENT_LIMIT = 64;

// A lot under construction, owned by one gesture's task until its manifest
// is written.
struct Lot {
  Bytes home;
  std::string name;
  TrashGesture gesture = TrashGesture::Unknown;
  std::optional<Bytes> subject;
  std::vector<TrashedItem> items;  // put aside so far, in order
  // Folders in the trash known to exist: the next item climbs no higher.
  std::set<Bytes> known_folders;
  bool trash_made = false;  // this gesture made the trash folder itself
  // Where an SFTP rename cannot carry an item into the lot or back (it lies
  // on another file system than the home), nor what takes its place in a
  // merge or a replacement, the server's mv does, run on this connection;
  // none: renames alone.
  std::shared_ptr<ssh::SshConnection> shell;
};

// A new lot with a fresh name; nothing is sent. Throws RandomnessFailure
// when the system gives no randomness.
Lot new_lot(BytesView home, TrashGesture gesture, std::optional<Bytes> subject);

// Where an item lies in the lot folder: the folder followed by the item's
// absolute path.
Bytes place_in(BytesView lot_folder, BytesView item, BytesView home);

// Makes the folder (one inside the trash folder) and every folder between
// it and the trash folder, the trash folder included, each 0700; the
// trash folder made here gets its .htaccess. A folder outside the trash
// makes nothing.
asio::awaitable<Result<void>> ensure_folder(sftp::SftpClient& sftp, Lot& lot, Bytes folder);

// The two halves of ensure_folder, for lots whose known folders are shared:
// the folders from `folder` up to the trash folder that `known` does not
// hold, innermost first, and their making, outermost first, each made or
// found added to `made` as it comes (so that a failure keeps what was made).
std::vector<Bytes> folders_to_make(BytesView home, const std::set<Bytes>& known, Bytes folder);
asio::awaitable<Result<void>> make_folders(sftp::SftpClient& sftp, Bytes home,
                                           std::vector<Bytes> missing, std::vector<Bytes>& made,
                                           bool& trash_made);
// The item's place in the lot, its parent folder made.
asio::awaitable<Result<Bytes>> item_place(sftp::SftpClient& sftp, Lot& lot, Bytes item);

asio::awaitable<Result<void>> write_manifest(sftp::SftpClient& sftp, Bytes home, std::string name,
                                             Manifest manifest);
// None on any failure: the lot then counts as having no manifest.
asio::awaitable<std::optional<Manifest>> read_manifest(sftp::SftpClient& sftp, Bytes home,
                                                       std::string name);

// A lot whose manifest could not be read, from what its folder holds: the
// folders that lead to its items are followed down to the first that holds
// anything else, whose entries are the items. Only a time-out or a lost
// connection fails.
asio::awaitable<Result<TrashLot>> read_unlisted_lot(sftp::SftpClient& sftp, Bytes home,
                                                    std::string name);
// By its manifest, else from its folder.
asio::awaitable<Result<TrashLot>> read_lot(sftp::SftpClient& sftp, Bytes home, std::string name);

// The lot with only the remaining items: its manifest written again, or,
// with none left, the lot ended. An ended lot's folder goes only while it
// holds nothing but the folders its items emptied, and its manifest only
// after that; a lot still holding what no manifest lists is kept as an
// unknown lot (its manifest gone, its folder read as it is).
asio::awaitable<Result<void>> rewrite_lot(sftp::SftpClient& sftp, Bytes home, TrashLot lot,
                                          std::vector<TrashedItem> remaining);

// The lot's items less those that went (back, or for good), with what lay
// inside a folder item that went.
std::vector<TrashedItem> remaining_items(const TrashLot& lot, const std::vector<Bytes>& went);

// For each ref of a gesture, the ref that holds it (as paths::holders finds
// it among the refs, each taken within its lot).
std::vector<std::optional<std::size_t>> ref_holders(const std::vector<TrashRef>& refs,
                                                    BytesView home);
// Whether the ref at `i` goes with its holder: an equal ref before it, or a
// folder item of the same lot that holds it.
bool goes_with_holder(const std::vector<TrashRef>& refs, std::size_t i,
                      std::optional<std::size_t> holder, const TrashLot& lot, BytesView home);

}  // namespace tessaly::trash
