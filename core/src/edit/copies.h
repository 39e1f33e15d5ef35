// The small routines the edits use on files of this computer: the stamp by
// which a save is noticed, the digest by which a save is told apart from
// what the server has, the stable copy that is sent, and the names of the
// files the core places beside a working copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::edit {

struct FileTime {
  std::int64_t seconds = 0;  // since 1970
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// A regular file's size and modification time. Two stamps are equal when
// their sizes are and their times are both absent or equal to the
// nanosecond; "no stamp" (a std::optional left empty) equals only itself.
struct CopyStamp {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  bool operator==(const CopyStamp&) const = default;
};

// The stamp of the file at path, links followed; none when its status
// cannot be read or it is no regular file.
std::optional<CopyStamp> file_modified(const std::filesystem::path& path);

// True only when nothing at all lies at path (not even a dangling link):
// a file that merely cannot be looked at is not absent.
bool surely_absent(const std::filesystem::path& path);

// SHA-1 as 40 lower-case hexadecimal digits.
std::string hex(const unsigned char (&digest)[20]);
// The digest text of a file's bytes; Local naming the file when it cannot
// be read. Blocking.
Result<std::string> file_sha1(const std::filesystem::path& path);

// A copy for sending: the digest of the bytes copied and the source's stamp
// taken before the copy.
struct SentCopy {
  std::string digest;
  CopyStamp stamp;
  bool operator==(const SentCopy&) const = default;
};

// Copies the source (the working copy) to the destination (a snapshot in
// the sending folder), hashing on the way, and gives the destination the
// source's modification time. None when the source is no regular file or
// changed while it was read: the destination is then removed. The
// destination's folder is made the user's alone, the snapshot too. Local
// naming the file at fault otherwise. Blocking.
Result<std::optional<SentCopy>> copy_for_sending(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

// The whole file; Local naming it when it cannot be read. Blocking.
Result<std::string> read_whole(const std::filesystem::path& path);

// Copies a file's bytes to a new file readable by the user alone, replacing
// whatever file had that name. Local naming the file at fault. Blocking.
Result<void> copy_private(const std::filesystem::path& source,
                          const std::filesystem::path& destination);

// Whether a name may be a working copy's name inside an edit's folder: one
// name that stays in that folder (not empty, ".", "..", nor holding "/" or
// a null).
bool is_copy_name(std::string_view name);
// The working copy's name for a server file: its last name as text; Refused
// with the path when that is no copy name (a root, a path ending in "..").
Result<std::string> copy_name_of(BytesView server_path);

// The name with the mark before its extension: "page.html" and "local"
// give "page (local).html"; a name whose only dot comes first or last, or
// that has none, gets the mark at its end.
std::string mark_name(std::string_view name, std::string_view mark);

// A path in the folder where nothing lies yet: the marked name itself, else
// it numbered from 2 on ("page (local) (2).html"). A dangling link counts
// as something.
std::filesystem::path free_marked_path(const std::filesystem::path& folder,
                                       std::string_view marked);

}  // namespace tessaly::edit
