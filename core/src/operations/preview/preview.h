// Copies of server files on this computer for the preview panel, kept
// while the server's file does not change. Copies hold the server's bytes:
// their folders are the user's alone (0700), the files too (0600), and only
// the latest few stay.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sftp/client.h"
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

// The download of one server file (its attributes from a STAT made before)
// to a local path, as the transfer engine does it: through a partial file
// beside it that takes the server's time and is renamed over it once whole,
// stopped by the node's cancel; a failed or cancelled download leaves
// neither. The session gives the engine's.
using Fetch = std::function<asio::awaitable<Result<std::uint64_t>>(
    sftp::SftpClient&, Bytes, sftp::Attrs, std::filesystem::path, signals::Node)>;

// The local path of the server file's copy under `previews` (the
// connection's preview folder), fetched by `fetch` when it is not current;
// the work on this computer's disk runs on the runtime's blocking pool.
asio::awaitable<Result<std::string>> preview(const work::Context& context, api::Runtime& rt,
                                             Fetch fetch, std::filesystem::path previews,
                                             Bytes path, signals::Node cancel);

}  // namespace tessaly::preview
