// Reading the whole server trash, newest lot first, and purging it of the
// lots older than its days and of the oldest while it weighs more than its
// cap.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "operations/deletion.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "trash/trash_contents.h"
#include "work/work.h"

namespace tessaly::trash {

// Every lot of the trash with its manifest or, failing that, what its folder
// holds; empty contents when there is no trash folder. Fails with the
// listing's problem, or a time-out or lost connection reading a lot.
asio::awaitable<Result<TrashContents>> list_lots(sftp::SftpClient& sftp, Bytes home);

// The lots the purge deletes at `now` (seconds since 1970), oldest first:
// from the oldest on, each while the trash still weighs more than its cap or
// the lot is older than its days.
std::vector<std::string> purge_choice(const TrashContents& contents, std::int64_t now);

// Reads the trash and deletes for good the lots purge_choice picks.
asio::awaitable<Result<void>> purge_lots(const work::Context& context, std::int64_t now);

// A manifest beside the lot folder it describes.
struct ManifestOf {
  Bytes manifest;
  Bytes folder;
};

// Removes the items for good, then the manifests whose folders went: a
// manifest goes only after its lot, so a folder that stays keeps its record
// (that manifest is then not tried).
asio::awaitable<Result<void>> remove_lots(const work::Context& context,
                                          std::vector<deletion::Removal> items,
                                          std::vector<ManifestOf> manifests,
                                          OperationReport& report, signals::Node cancel);

}  // namespace tessaly::trash
