// The walks that find what an item moves: a folder of this computer for an
// upload, a server folder for a download or a copy, each depth first with
// the names of a folder in byte order; links are never followed inside.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "names/names.h"
#include "paths/paths.h"
#include "queue/check.h"
#include "queue/items.h"
#include "transfer/local_io.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace fs = std::filesystem;

using queue::Names;
using queue::WalkFile;
using queue::WalkTables;

namespace {

std::string path_text(const fs::path& path) { return names::utf8_lossy(path.native()); }

// A name no folder can hold: what a hostile server might send as one.
bool impossible_name(BytesView name) {
  // Each name becomes one component of a path, so "." and ".." would lead to another folder, and a
  // slash inside would turn one name into two components.
  return name.empty() || name == "." || name == ".." || name.find('/') != BytesView::npos ||
         name.find('\0') != BytesView::npos;
}

// Calls itself once per folder. `stack` holds the server names from the walked root down to the
// entry at hand, so each push is matched by a pop before the next sibling. Entries left out take
// `continue` before the push. A failure returns with the stack unwound only in part, which is
// harmless since walk_local then drops stack and tables together.
Result<void> walk_local_folder(const fs::path& folder, Names& stack, WalkTables& tables,
                               const FileFound& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(local_problem(folder.string(), ec.value()));
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(local_problem(folder.string(), ec.value()));
    entries.push_back(it->path());
  }
  // An increment that fails makes the iterator equal to the end, so the loop stops without running
  // its body again. This check catches that case; without it a listing cut short would pass for a
  // whole folder.
  if (ec) return fail(local_problem(folder.string(), ec.value()));
  // Comparing the native bytes makes the order independent of the locale and of the order the disk
  // lists in. It also decides which of two clashing names is sent.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  // Two names of this disk that differ only in their normal form reach the
  // server as one: the first in byte order goes, the other is left and said.
  std::set<Bytes> sent_names;
  for (const fs::path& entry : entries) {
    const Bytes name = server_name(entry.filename().native());
    if (never_sent(name, true)) continue;
    struct stat info {};
    // lstat describes a link itself, not what it points to, so a link to a folder is not descended
    // into and cannot lead the walk in a circle.
    if (::lstat(entry.c_str(), &info) != 0) return fail(local_problem(entry.string(), errno));
    const bool folder_entry = S_ISDIR(info.st_mode);
    // Tested before the name enters `sent_names`, so an entry kept private does not claim a name.
    // A private folder gives one skipped record and nothing below it is read.
    if (kept_private(name, folder_entry)) {
      tables.skipped.push_back(Skipped{path_text(entry), {SkipReason::KeptPrivate{}}});
      continue;
    }
    // For example "é" stored as the bytes 65 CC 81 sorts before the same letter stored as C3 A9.
    // If both become one server name, the first is inserted and sent, and the second insert
    // returns false.
    if (!sent_names.insert(name).second) {
      tables.skipped.push_back(Skipped{path_text(entry), {SkipReason::SameNameOnServer{}}});
      continue;
    }
    stack.push_back(name);
    if (folder_entry) {
      // Recorded before the descent, so a folder stands before everything below it in the table,
      // and an empty folder is recorded too.
      tables.folders.push_back(stack);
      auto below = walk_local_folder(entry, stack, tables, found);
      if (!below) return below;
    } else if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (found) found(size);
      // The name is only noted here; the file still goes into the table of files below.
      if (holds_secrets(name)) tables.secrets.push_back(entry.string());
      tables.files.push_back(WalkFile{stack, entry.string(), std::nullopt, size});
    } else if (S_ISLNK(info.st_mode)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(entry, link_ec);
      SkipReason::Link link;
      // A link whose target cannot be read is still recorded as skipped, only without the target.
      if (!link_ec) link.target = path_text(target);
      tables.skipped.push_back(Skipped{path_text(entry), {link}});
    } else {
      tables.skipped.push_back(Skipped{path_text(entry), {SkipReason::Special{}}});
    }
    stack.pop_back();
  }
  return {};
}

// The empty component list means that the item itself is the file, with no names below a root. An
// upload passes a source and no time, a download a time and no source.
WalkTables single_file_walk(std::optional<std::string> source, std::uint64_t size,
                            std::optional<std::uint32_t> modified) {
  WalkTables tables;
  tables.files.push_back(WalkFile{{}, std::move(source), modified, size});
  return tables;
}

// The local names of a server folder's files and folders: siblings the
// local disk would take for one are kept apart as a download gesture's
// items are.
void settle_local_names(const std::vector<sftp::Entry>& entries, const Names& above, bool blind,
                        WalkTables& tables) {
  // Each candidate carries its index in `entries`, so the names that come back can be matched to
  // their server entries. Links and special entries are left out, as they are not downloaded and
  // need no local name.
  std::vector<queue::conflicts::DownloadName> named;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto kind = entries[i].type;
    if (kind == sftp::ItemType::File || kind == sftp::ItemType::Folder)
      named.push_back({i, entries[i].name, kind == sftp::ItemType::Folder});
  }
  for (auto& [index, name] : queue::conflicts::local_names(named, blind)) {
    Names components = above;
    components.push_back(entries[index].name);
    // The key is the full list of server components below the root, while the value is the local
    // name of the last component alone.
    tables.local_names[components] = std::move(name);
  }
}

// The reference parameters live in the frame of the awaiting caller, which stays suspended until
// this call ends. As in the local walk, `stack` names the folder at hand on entry and must name it
// again after each entry.
asio::awaitable<Result<void>> walk_server_folder(sftp::SftpClient& client, const Bytes& root,
                                                 Names& stack, bool blind, WalkTables& tables,
                                                 const FileFound& found,
                                                 const signals::Node& node) {
  // Checked once for each folder, before it is listed, so a cancel takes effect at the next folder
  // and ends the walk as a failure without tables. A null node means the walk cannot be cancelled.
  if (node && node->is_cancelled()) co_return fail(Problem::Cancelled{});
  const Bytes folder = queue::join_components(root, stack);
  auto listed = co_await client.list_folder(folder);
  if (!listed) co_return fail(listed.error());
  const auto entries = server_folder_entries(std::move(*listed), stack, blind, tables);
  for (const auto& entry : entries) {
    stack.push_back(entry.name);
    // take_server_entry needs the entry's name already on the stack, since it records the stack as
    // the entry's path. It returns true for a folder alone, which is what starts the descent.
    if (take_server_entry(entry, root, stack, tables, found)) {
      auto below = co_await walk_server_folder(client, root, stack, blind, tables, found, node);
      if (!below) co_return below;
    }
    stack.pop_back();
  }
  co_return Result<void>{};
}

}  // namespace

std::vector<sftp::Entry> server_folder_entries(std::vector<sftp::Entry> listed, const Names& above,
                                               bool case_blind, WalkTables& tables) {
  std::vector<sftp::Entry> entries;
  for (auto& entry : listed) {
    if (impossible_name(entry.name) || never_sent(entry.name, false)) continue;
    entries.push_back(std::move(entry));
  }
  // The sort must be stable: entries of one name keep the server's order, so the removal below
  // keeps the one listed first. A file "a", then "b", then a folder "a" leaves the file "a" and
  // "b".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  // A folder holds one entry of a name: a server that lists one twice gets
  // its first, or both would land on one local path.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.name == b.name; }),
                entries.end());
  // Comes after the sort and the removal, because the local names are matched to `entries` by
  // index and doubles must not compete for a name.
  settle_local_names(entries, above, case_blind, tables);
  return entries;
}

bool take_server_entry(const sftp::Entry& entry, BytesView root, const Names& stack,
                       WalkTables& tables, const FileFound& found) {
  const Bytes path = queue::join_components(root, stack);
  // Noted for entries of every type, even those skipped below.
  if (!names::is_utf8(entry.name)) tables.old_names.push_back(stack);
  switch (entry.type) {
    case sftp::ItemType::File:
      if (found) found(entry.size);
      tables.files.push_back(WalkFile{stack, std::nullopt, entry.modified, entry.size});
      return false;
    case sftp::ItemType::Folder:
      tables.folders.push_back(stack);
      return true;
    case sftp::ItemType::Link: {
      SkipReason::Link link;
      if (entry.link_target) link.target = names::text(*entry.link_target);
      tables.skipped.push_back(Skipped{names::text(path), {link}});
      return false;
    }
    default:
      tables.skipped.push_back(Skipped{names::text(path), {SkipReason::Special{}}});
      return false;
  }
}

Result<WalkTables> walk_local(const std::string& folder, const FileFound& found) {
  WalkTables tables;
  Names stack;
  auto walked = walk_local_folder(folder, stack, tables, found);
  if (!walked) return fail(walked.error());
  return tables;
}

Result<WalkTables> walk_upload_item(const std::string& local, BytesView name,
                                    const FileFound& found) {
  // A name that is not sent gives empty tables: neither a failure nor a skipped record.
  if (never_sent(name, true)) return WalkTables{};
  struct stat info {};
  // stat follows a link, so an item that is itself a link is uploaded as the file or folder it
  // points to. Links found inside a folder go through lstat and are skipped.
  if (::stat(local.c_str(), &info) != 0) return fail(local_problem(local, errno));
  if (S_ISREG(info.st_mode)) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (found) found(size);
    return single_file_walk(local, size, std::nullopt);
  }
  if (S_ISDIR(info.st_mode)) {
    auto tables = walk_local(local, found);
    if (!tables) return tables;
    // An empty folder leaves no folder or file in the tables, so this flag is what marks the root
    // as a folder.
    tables->root_is_folder = true;
    return tables;
  }
  WalkTables tables;
  tables.skipped.push_back(Skipped{names::utf8_lossy(local), {SkipReason::Special{}}});
  return tables;
}

// The path, the callback and the node are taken by value, so the coroutine frame owns them across
// every suspension. The client is a reference and must outlive the walk.
asio::awaitable<Result<WalkTables>> walk_download_item(sftp::SftpClient& client, Bytes path,
                                                       bool blind, FileFound found,
                                                       signals::Node node) {
  if (never_sent(paths::last_name(path), false)) co_return WalkTables{};
  auto attrs = co_await client.stat(path);
  if (!attrs) co_return fail(attrs.error());
  const auto kind = sftp::item_type(attrs->permissions);
  if (kind == sftp::ItemType::Folder) {
    WalkTables tables;
    Names stack;
    auto walked = co_await walk_server_folder(client, path, stack, blind, tables, found, node);
    if (!walked) co_return fail(walked.error());
    tables.root_is_folder = true;
    co_return tables;
  }
  // A link or an entry of unknown type goes on as a single file; the other types left at this
  // point are recorded as special and not moved.
  if (kind != sftp::ItemType::File && kind != sftp::ItemType::Link &&
      kind != sftp::ItemType::Unknown) {
    WalkTables tables;
    tables.skipped.push_back(Skipped{names::text(path), {SkipReason::Special{}}});
    co_return tables;
  }
  // A server that gives no size makes the file count as 0 bytes, both for the callback and in the
  // table.
  const std::uint64_t size = attrs->size.value_or(0);
  if (found) found(size);
  co_return single_file_walk(std::nullopt, size, attrs->mtime);
}

}  // namespace tessaly::transfer
