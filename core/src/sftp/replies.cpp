/*
 * Turns SFTP replies into what callers work with: listing entries, owner names and a Result. The
 * expect_ functions share one path: the wanted kind of reply yields its value, a STATUS goes
 * through status_problem, and other kinds become lost. Entries are all built by entry_from_name,
 * which reads the owner from the long name and the type from the permissions. The functions keep
 * no state between calls.
 */
#include "sftp/replies.h"

#include <string_view>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::sftp {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into text, so they are valid only while the caller's buffer lives.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing space leaves start at the end with nothing after it, so no empty word is added: "a
    // b " gives "a" and "b".
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Counts the bytes that do not continue a character (10xxxxxx), so "é", two bytes long, counts as
// one.
std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The owner and group of an `ls -l` line: at least nine words, the first a
// rights field of ten characters.
std::optional<std::pair<std::string, std::string>> owner_group_of(BytesView long_name) {
  // Held in a local because words points into it; the pair below therefore copies its two words
  // out.
  const std::string text = names::utf8_lossy(long_name);
  const auto words = words_of(text);
  // "-rw-r--r-- 1 root wheel 120 Jan 5 10:00 a.txt" has exactly nine words and a first word of ten
  // characters, so it gives root and wheel.
  if (words.size() < 9 || code_points(words[0]) != 10) return std::nullopt;
  return std::pair<std::string, std::string>(std::string(words[2]), std::string(words[3]));
}

}  // namespace

ItemType item_type(const std::optional<std::uint32_t>& permissions) {
  if (!permissions) return ItemType::Unknown;
  // The type bits form one value, not separate flags, so they are compared whole after masking.
  switch (*permissions & TYPE_BITS) {
    case TYPE_FOLDER:
      return ItemType::Folder;
    case TYPE_FILE:
      return ItemType::File;
    case TYPE_LINK:
      return ItemType::Link;
    default:
      return ItemType::Other;
  }
}

Entry entry_from_name(const NameEntry& n) {
  Entry e;
  e.name = n.name;
  e.owner_group = owner_group_of(n.long_name);
  e.modified = n.attrs.mtime;
  e.uid = n.attrs.uid;
  e.gid = n.attrs.gid;
  // A size the server left out reads as 0, like that of an empty file. Missing permissions also
  // give mode 0, but there the Unknown type tells the difference.
  e.size = n.attrs.size.value_or(0);
  e.mode = n.attrs.permissions ? (*n.attrs.permissions & MODE_BITS) : 0;
  e.type = item_type(n.attrs.permissions);
  return e;
}

Entry entry_for_path(BytesView path, const Attrs& attrs) {
  NameEntry named;
  // long_name stays empty, has no words, and so leaves owner_group unset.
  named.name = paths::last_name(path);
  named.attrs = attrs;
  return entry_from_name(named);
}

std::optional<std::pair<std::string, std::string>> owner_from_long_name(BytesView long_name) {
  return owner_group_of(long_name);
}

Bytes names_request(std::uint32_t uid, std::uint32_t gid) {
  Bytes uids, gids, data;
  wire::put_u32(uids, uid);
  wire::put_u32(gids, gid);
  // Each number is wrapped as a string of its own: a length of 4, then four bytes, 16 bytes in all
  // for the two lists.
  wire::put_string(data, uids);
  wire::put_string(data, gids);
  return data;
}

std::optional<IdNames> names_by_id(BytesView data) {
  wire::Cursor reply(data);
  auto users = reply.string();
  auto groups = reply.string();
  if (!users || !groups) return std::nullopt;
  // A cursor for each list keeps a name's length from reaching out of the user list into the group
  // list.
  wire::Cursor user_list(*users);
  wire::Cursor group_list(*groups);
  auto user = user_list.string();
  auto group = group_list.string();
  if (!user || !group) return std::nullopt;
  return IdNames{names::utf8_lossy(*user), names::utf8_lossy(*group)};
}

// Callers sort out the codes they expect first; here even fx::OK falls to the default and becomes
// a refusal.
Problem status_problem(std::uint32_t code, const std::string& message, BytesView path) {
  switch (code) {
    // What a version-3 server (OpenSSH's) says for a missing item, a missing
    // folder on the way, a path through a file and a loop of links.
    case fx::NO_SUCH_FILE:
    case fx::NO_SUCH_PATH:
    case fx::NOT_A_DIRECTORY:
    case fx::LINK_LOOP:
      return Problem::Missing{Bytes(path)};
    case fx::PERMISSION_DENIED:
    case fx::WRITE_PROTECT:
    case fx::CANNOT_DELETE:
      return Problem::Denied{Bytes(path)};
    case fx::FILE_ALREADY_EXISTS:
      return Problem::Exists{Bytes(path)};
    case fx::NO_SPACE_ON_FILESYSTEM:
    case fx::QUOTA_EXCEEDED:
      return Problem::NoSpace{Bytes(path)};
    case fx::NO_CONNECTION:
    case fx::CONNECTION_LOST:
      return Problem::lost(message);
    case fx::OP_UNSUPPORTED:
      // The fixed text replaces the server's own message.
      return Problem::Refused{Bytes(path), "unsupported"};
    // A folder not empty, a name the server's file system will not take, a
    // folder where a file was meant, and the rest: a refusal, as version 3's
    // failure gives.
    default:
      return Problem::Refused{Bytes(path), message};
  }
}

Problem lost(const SftpReply& reply) { return Problem::lost("unexpected reply " + describe(reply)); }

Result<void> expect_ok(const SftpReply& reply, BytesView path) {
  if (const auto* s = std::get_if<reply::Status>(&reply)) {
    if (s->code == fx::OK) return {};
    return fail(status_problem(s->code, s->message, path));
  }
  return fail(lost(reply));
}

Result<Bytes> expect_handle(SftpReply reply, BytesView path) {
  // The reply is taken by value so that the handle can be moved out of it. A STATUS is a failure
  // here whatever its code, since a handle was due.
  if (auto* h = std::get_if<reply::Handle>(&reply)) return std::move(h->handle);
  if (const auto* s = std::get_if<reply::Status>(&reply))
    return fail(status_problem(s->code, s->message, path));
  return fail(lost(reply));
}

Result<Attrs> expect_attrs(SftpReply reply, BytesView path) {
  if (auto* a = std::get_if<reply::Attributes>(&reply)) return std::move(a->attrs);
  if (const auto* s = std::get_if<reply::Status>(&reply))
    return fail(status_problem(s->code, s->message, path));
  return fail(lost(reply));
}

Result<std::optional<SharedBytes>> expect_data(SftpReply reply, BytesView path) {
  if (auto* d = std::get_if<reply::Data>(&reply))
    return std::optional<SharedBytes>(std::move(d->data));
  if (const auto* s = std::get_if<reply::Status>(&reply)) {
    // Tested before status_problem, which would turn the end of the file into a refusal.
    if (s->code == fx::END_OF_FILE) return std::optional<SharedBytes>();
    return fail(status_problem(s->code, s->message, path));
  }
  return fail(lost(reply));
}

}  // namespace tessaly::sftp
