// What a copy from another server would bring, looked at on both servers
// before the user settles on it.
#include "names/names.h"
#include "paths/paths.h"
#include "queue/check.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {

asio::awaitable<tl::expected<CopyPreview, PreviewFailure>> preview_copy(
    sftp::SftpClient& here, sftp::SftpClient& there, Bytes path, Bytes folder,
    signals::Node node) {
  const Bytes name = paths::last_name(paths::trim(path));
  const Bytes destination = paths::join(folder, name);
  // One look here, then the walk there: the look is a single round trip.
  auto summary = co_await queue::conflicts::server_summary(here, destination);
  if (!summary) co_return tl::unexpected(PreviewFailure{summary.error(), PreviewSide::Here});
  auto walked = co_await walk_download_item(there, path, false, nullptr, std::move(node));
  if (!walked) co_return tl::unexpected(PreviewFailure{walked.error(), PreviewSide::There});
  CopyPreview preview;
  preview.name = names::text(name);
  preview.kind = walked->root_is_folder   ? EntryKind::Folder
                 : !walked->files.empty() ? EntryKind::File
                                          : EntryKind::Other;
  preview.files = walked->files.size();
  preview.folders = walked->folders.size() + (walked->root_is_folder ? 1 : 0);
  for (const auto& file : walked->files) preview.bytes += file.size;
  preview.skipped = std::move(walked->skipped);
  if (*summary) preview.existing = (*summary)->kind;
  co_return preview;
}

}  // namespace tessaly::transfer
