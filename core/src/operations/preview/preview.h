// Copies of server files on this computer for the preview panel, kept
// while the server's file does not change. Copies hold the server's bytes:
// their folders are the user's alone (0700), the files too (0600), and only
// the latest few stay.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::preview {

// The largest file copied: 50 MiB, that size itself included.
inline constexpr std::uint64_t PREVIEW_LIMIT = 52'428'800;
// The copies a connection's preview folder keeps; older ones are removed
// once a new copy is written.
inline constexpr std::size_t PREVIEW_KEPT = 32;

// SipHash-1-3 with both keys zero over the path's length (64-bit little
// endian) and then its bytes.
std::uint64_t path_hash(BytesView path);
// The folder of the path's copy: the hash as 16 lowercase hex digits.
std::filesystem::path copy_folder(const std::filesystem::path& previews, BytesView path);
// Whether the copy there is the server's file as it is now: same size, and
// the same modification time, which the server must give.
bool copy_is_current(const std::filesystem::path& copy, std::uint64_t size,
                     std::optional<std::uint32_t> modified);
// Removes the copy folders beyond the `kept` most recently written ones,
// never `keep` itself.
void prune_copies(const std::filesystem::path& previews, const std::filesystem::path& keep,
                  std::size_t kept = PREVIEW_KEPT);

// The local path of the server file's copy under `previews` (the
// connection's preview folder), fetched when it is not current.
asio::awaitable<Result<std::string>> preview(const work::Context& context,
                                             std::filesystem::path previews, Bytes path,
                                             signals::Node cancel);

}  // namespace tessaly::preview
