// What SFTP replies mean to the core: the problem a STATUS stands for, the
// checks a request makes of its reply, and the listing entry made of a
// NAME entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/wire.h"

namespace tessaly::sftp {

// What a listing entry is.
enum class ItemType { File, Folder, Link, Other, Unknown };

// The type of a mode's type bits; Unknown without permissions.
ItemType item_type(const std::optional<std::uint32_t>& permissions);

// One entry of a folder listing, from which rows are made.
struct Entry {
  Bytes name;
  // From the long name's third and fourth words, when it looks like `ls -l`.
  std::optional<std::pair<std::string, std::string>> owner_group;
  // Filled by a folder listing for links: the target as stored.
  std::optional<Bytes> link_target;
  std::optional<std::uint32_t> modified;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // rights only (07777)
  ItemType type = ItemType::Unknown;
  // Filled by a folder listing for links: what the link leads to.
  std::optional<ItemType> target_type;
  bool operator==(const Entry&) const = default;
};

Entry entry_from_name(const NameEntry& name);
// The entry a listing would hold for the path: its last name (trailing '/'
// cut) with its attributes and no long name.
Entry entry_for_path(BytesView path, const Attrs& attrs);
// The owner's and the group's names of an `ls -l` long name: at least nine
// words, the first a rights field of ten characters; none otherwise.
std::optional<std::pair<std::string, std::string>> owner_from_long_name(BytesView long_name);

// The names of one user number and one group number, as the extension
// users-groups-by-id@openssh.com gives them; an empty name is a number the
// server has no name for.
struct IdNames {
  std::string user;
  std::string group;
  bool operator==(const IdNames&) const = default;
};
// The extension's request data for one user and one group number.
Bytes names_request(std::uint32_t uid, std::uint32_t gid);
// Its reply's data: two strings, the user names then the group names, each a
// run of strings of which the first is read. None when any length overruns
// what is left, or a list holds no whole string.
std::optional<IdNames> names_by_id(BytesView data);

// The page callbacks of a listing: the names kept from each NAME reply, as
// they arrive.
using NamePage = std::function<void(std::span<const NameEntry>)>;
using EntryPage = std::function<void(std::vector<Entry>)>;
// The page callback of callers that want only the whole listing.
inline void no_pages(std::vector<Entry>) {}

// A listing whose pages were offered as they came: the taker answers, per
// entry of a page, whether it took it; what it took is not held again, so
// a large folder's entries are never all held beside what the taker made
// of them.
using EntryTaker = std::function<std::vector<bool>(const std::vector<Entry>& page)>;
// Its end: every name kept, in the server's order, and the entries the
// taker left (links among them, resolved), each with its place among the
// names; and the places of the names listed as folders, taken or left, so
// that what the folders are is known without the entries.
struct TakenListing {
  std::vector<Bytes> names;
  std::vector<std::pair<std::size_t, Entry>> left;
  std::vector<std::size_t> folders;
  bool operator==(const TakenListing&) const = default;
};

// The problem of a STATUS that is not the expected outcome; `path` names
// what the request was about.
Problem status_problem(std::uint32_t code, const std::string& message, BytesView path);
// Lost, for a reply of an unexpected kind.
Problem lost(const SftpReply& reply);

// The checks requests make of their reply.
Result<void> expect_ok(const SftpReply& reply, BytesView path);
Result<Bytes> expect_handle(SftpReply reply, BytesView path);
Result<Attrs> expect_attrs(SftpReply reply, BytesView path);
// The data, or nullopt at the end of the file (STATUS 1).
Result<std::optional<SharedBytes>> expect_data(SftpReply reply, BytesView path);

}  // namespace tessaly::sftp
