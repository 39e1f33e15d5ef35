// Archives made and opened on the server by its own zip, tar, gzip and
// unzip: nothing of them passes through this computer. The readers of the
// tools' words are pure, so they can be tried on any bytes.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "queue/conflicts.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly {

enum class ArchiveFormat { Zip, TarGz };

struct Compressed {
  Bytes archive;
  // Some files could not be read into it; it exists all the same.
  bool incomplete = false;
  OperationReport report;
  bool operator==(const Compressed&) const = default;
};

struct DecompressPlan {
  std::uint64_t bytes = 0;
  // `bytes` is only the archive's own size: what it holds takes at least that.
  bool at_least = false;
  std::optional<std::uint64_t> free;
  bool asks = false;
  bool operator==(const DecompressPlan&) const = default;
};

struct Decompressed {
  // What the window selects afterwards; none when nothing came out.
  std::optional<Bytes> path;
  Changes changes;
  // The lot of the server trash that holds what the archive replaced.
  std::optional<std::string> trashed;
  bool operator==(const Decompressed&) const = default;
};

}  // namespace tessaly

namespace tessaly::archive {

// The tool that makes a format's archives, and the ending of their names.
std::string_view tool_of(ArchiveFormat format);
std::string_view ending_of(ArchiveFormat format);
// The default name of an archive of several items.
inline constexpr std::string_view SEVERAL_ITEMS = "Archive";

// The kinds of archive opened, told by the name's ending.
enum class Kind { TarGz, TarBz2, TarXz, Zip, Tar, Gz };
struct KindOf {
  Kind kind;
  std::string stem;  // the name with its ending cut, in its own case
  bool operator==(const KindOf&) const = default;
};
// The first ending of archive_endings that ends the name, ASCII case
// ignored; none for a name of no known kind.
std::optional<KindOf> kind_of(BytesView name);
// The compression letter of tar for the kind ("z", "j", "J", or none).
std::string_view tar_letter(Kind kind);

// An unsigned decimal, an optional '+' first; none for anything else or an
// overflow.
std::optional<std::uint64_t> read_count(std::string_view word);
// What the planning command printed: the listing's size of what the archive
// holds, and the free bytes where the archive lies.
struct PlanOutput {
  std::optional<std::uint64_t> content;
  std::optional<std::uint64_t> free;
  bool operator==(const PlanOutput&) const = default;
};
PlanOutput read_plan_output(Kind kind, BytesView out);
// The plan from the archive's own size and what the command said.
DecompressPlan plan_of(Kind kind, std::uint64_t own_size, const PlanOutput& output);

// Whether an entry's name would land outside the folder it is opened in:
// it begins with '/' or '\', or one of its parts is "..".
bool unsafe_name(BytesView name);
// The names of `unzip -Z1` or `tar -t`, one a line, empty lines skipped.
std::vector<Bytes> entry_names(BytesView out);
// Whether a link's target leads out of where it stands: absolute, or
// climbing with "..".
bool unsafe_link_target(BytesView target);
// The mark after which the opening prints the links that lead out of the
// working folder, each its path and a NUL.
inline constexpr std::string_view UNSAFE_MARK = "tsy-unsafe\n";
// The first of those links, by its path within the working folder `work`
// (as the printing names it, work's own path cut); none when nothing but
// the mark ends `out` (or no mark came at all).
std::optional<Bytes> first_unsafe_link(BytesView out, BytesView work);

// Packs the items into one archive in the deepest folder that holds them all.
asio::awaitable<Result<Compressed>> compress(const work::Context& context,
                                             std::vector<Bytes> paths, ArchiveFormat format,
                                             signals::Node cancel);

// How much the archive takes once opened and how much room is left.
asio::awaitable<Result<DecompressPlan>> plan_decompress(const work::Context& context,
                                                        Bytes archive, signals::Node cancel);

// Opens the archive beside itself, every name checked first: its one entry,
// or a folder named after it. With `trash`, what the entry replaces there
// (the file in its way, or the files a merge replaces) goes into a lot of
// the server trash first, as every replacing gesture on the server does;
// else it is replaced for good.
asio::awaitable<Result<Decompressed>> decompress(const work::Context& context, Bytes archive,
                                                 operations::GestureConflicts conflicts, bool trash,
                                                 signals::Node cancel);

}  // namespace tessaly::archive
