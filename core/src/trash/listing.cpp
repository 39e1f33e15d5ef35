/*
 * Builds a picture of the trash and purges by it. list_lots lists the trash folder, reads the
 * manifests in groups and falls back to a lot's own folder where no manifest can be used.
 * purge_choice works on that picture alone and relies on its newest-first order. purge_lots joins
 * the two and hands folders and manifests to remove_lots, which also serves the emptying of the
 * trash.
 */
#include "trash/listing.h"

#include <algorithm>
#include <set>

#include "paths/paths.h"
#include "trash/limits.h"
#include "trash/lot.h"
#include "trash/lot_name.h"
#include "trash/manifest.h"

namespace tessaly::trash {

namespace {

// The number of lots whose manifests are read together: 150 lots take rounds of 64, 64 and 22.
// This bounds how many manifest texts are held at once.
constexpr std::size_t CHUNK = 64;
constexpr std::int64_t DAY = 86'400;

}  // namespace

asio::awaitable<Result<TrashContents>> list_lots(sftp::SftpClient& sftp, Bytes home) {
  TrashContents contents;
  auto entries = co_await sftp.list_folder(paths::trash_folder(home));
  if (!entries) {
    if (entries.error().is<Problem::Missing>()) co_return contents;
    co_return fail(entries.error());
  }
  std::set<Bytes> files;
  std::vector<std::string> names;
  for (const auto& entry : *entries) {
    if (entry.type == sftp::ItemType::File) files.insert(entry.name);
    // A folder whose name holds no date is not taken for a lot, so it is neither shown nor purged.
    if (entry.type == sftp::ItemType::Folder && lot_date(entry.name)) names.push_back(entry.name);
  }
  // Names begin with their dates: the newest first.
  std::sort(names.begin(), names.end(), std::greater<>());

  for (std::size_t start = 0; start < names.size(); start += CHUNK) {
    const std::size_t end = std::min(names.size(), start + CHUNK);
    std::vector<Bytes> manifests;
    // Entry k is the index in `names` of the lot whose manifest is k-th in the request, as lots
    // without a manifest file leave gaps.
    std::vector<std::size_t> with;
    for (std::size_t i = start; i < end; ++i) {
      if (!files.count(names[i] + Bytes(paths::MANIFEST_ENDING))) continue;
      manifests.push_back(paths::trash_manifest_path(home, names[i]));
      with.push_back(i);
    }
    auto texts = co_await sftp::read_whole_files(sftp, std::move(manifests), MANIFEST_LIMIT);
    if (!texts) co_return fail(texts.error());
    // One slot for each lot of the round: with `start` at 64, lot 70 uses slot 6. A slot stays
    // empty when the manifest is absent, could not be read or makes no sense, and the lot is then
    // read from its folder.
    std::vector<std::optional<Manifest>> read(end - start);
    for (std::size_t k = 0; k < with.size(); ++k)
      if (const auto& text = (*texts)[k]) read[with[k] - start] = read_manifest_text(*text);
    for (std::size_t i = start; i < end; ++i) {
      TrashLot lot;
      if (auto& manifest = read[i - start]) {
        lot = lot_from_manifest(names[i], std::move(*manifest));
      } else {
        auto unlisted = co_await read_unlisted_lot(sftp, home, names[i]);
        if (!unlisted) co_return fail(unlisted.error());
        lot = std::move(*unlisted);
      }
      // A lot of unknown weight adds nothing, so the total covers known weights only.
      contents.bytes += lot.bytes.value_or(0);
      contents.lots.push_back(std::move(lot));
    }
  }
  co_return contents;
}

std::vector<std::string> purge_choice(const TrashContents& contents, std::int64_t now) {
  std::vector<std::string> chosen;
  std::uint64_t total = contents.bytes;
  for (auto lot = contents.lots.rbegin(); lot != contents.lots.rend(); ++lot) {
    // A date in the future (a clock set back) never makes a lot old.
    const bool old = now - lot->date > std::int64_t{TRASH_DAYS} * DAY;
    // Stops at the first lot that may stay, and all newer ones stay with it. With lots of 200, 150
    // and 300 million bytes, oldest first and none too old, the total of 650 million exceeds the
    // cap, the first is chosen, and 450 million ends the loop. A total equal to the cap stays, as
    // does a lot aged exactly 2,592,000 seconds.
    if (total <= TRASH_CAP && !old) break;
    chosen.push_back(lot->name);
    // The minimum keeps the unsigned total from wrapping below zero. A lot of unknown weight is
    // chosen without lowering the total.
    if (lot->bytes) total -= std::min(total, *lot->bytes);
  }
  return chosen;
}

asio::awaitable<Result<void>> remove_lots(const work::Context& context,
                                          std::vector<deletion::Removal> items,
                                          std::vector<ManifestOf> manifests,
                                          OperationReport& report, signals::Node cancel) {
  auto removed = co_await deletion::delete_for_good(context, std::move(items), report, cancel);
  if (!removed) co_return fail(removed.error());
  std::vector<deletion::Removal> records;
  for (auto& of : manifests) {
    // The folder must be written here exactly as in `items`, since it is looked up among the
    // report's done paths.
    const bool gone =
        std::find(report.done.begin(), report.done.end(), of.folder) != report.done.end();
    // After a stop no manifest is tried, even where its folder has gone; it is reported as
    // skipped.
    if (gone && !report.stopped) {
      records.push_back({std::move(of.manifest), false});
    } else {
      report.skipped.push_back(std::move(of.manifest));
    }
  }
  if (records.empty()) co_return Result<void>{};
  co_return co_await deletion::delete_for_good(context, std::move(records), report,
                                               std::move(cancel));
}

asio::awaitable<Result<void>> purge_lots(const work::Context& context, std::int64_t now) {
  const Bytes home = context.home();
  auto contents = co_await list_lots(context.sftp(), home);
  if (!contents) co_return fail(contents.error());
  const auto chosen = purge_choice(*contents, now);
  if (chosen.empty()) co_return Result<void>{};
  std::vector<deletion::Removal> folders;
  std::vector<ManifestOf> manifests;
  for (const auto& name : chosen) {
    folders.push_back({paths::trash_path(home, name), true});
    manifests.push_back({paths::trash_manifest_path(home, name), paths::trash_path(home, name)});
  }
  // The purge's report is its own: what could not go shows again at the
  // next reading.
  OperationReport report;
  // purge_lots takes no cancel from its caller; this new node only fills the parameter.
  co_return co_await remove_lots(context, std::move(folders), std::move(manifests), report,
                                 signals::CancelNode::make());
}

}  // namespace tessaly::trash
