// The outputs of server commands cut at NUL bytes, from any bytes: a
// command batch's outputs and statuses, the domain folders find names, the
// files of a transfer's lot and the links under a folder. What each reads,
// printed again as its command prints it, reads back the same, and bytes cut
// in two at a NUL read as their two parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domains/marker.h"
#include "domains/session_domains.h"
#include "operations/commands/commands.h"
#include "paths/paths.h"
#include "queue/rsync_line.h"
#include "store_round_trip.h"
#include "trash/transfer_lot.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "nul_output";

void batch_results(BytesView out) {
  const auto results = operations::read_results(out);
  Bytes again;
  for (const auto& result : results) {
    require(result.output.find('\0') == Bytes::npos, TARGET, "an output holds a NUL");
    again.append(result.output).push_back('\0');
    // A status that was no number is printed as one that is none either.
    again.append(result.status == operations::NO_STATUS ? "x" : std::to_string(result.status));
    again.push_back('\0');
  }
  require(operations::read_results(again) == results, TARGET, "the results read otherwise");
}

void domain_folders(BytesView out, std::size_t cut) {
  const auto folders = domains::domain_folders_of(out);
  require(std::is_sorted(folders.begin(), folders.end()), TARGET, "domain folders unsorted");
  Bytes again;
  for (const Bytes& folder : folders) {
    require(!folder.empty() && folder.find('\0') == Bytes::npos, TARGET, "an odd domain folder");
    again.append(folder).append("/").append(domains::MARKER).push_back('\0');
  }
  require(domains::domain_folders_of(again) == folders, TARGET, "the folders read otherwise");

  if (cut == BytesView::npos) return;
  auto parts = domains::domain_folders_of(out.substr(0, cut));
  const auto rest = domains::domain_folders_of(out.substr(cut + 1));
  parts.insert(parts.end(), rest.begin(), rest.end());
  std::sort(parts.begin(), parts.end());
  require(parts == folders, TARGET, "domain folders cut at a NUL read otherwise");
}

void lot_files(BytesView out, BytesView lot, std::size_t cut) {
  const auto found = trash::found_files(out, lot);
  const Bytes start = paths::dash_safe(lot);
  Bytes again;
  for (const Bytes& file : found.files) {
    require(file.starts_with('/') && file.find('\0') == Bytes::npos, TARGET, "an odd lot file");
    again.append(start).append(file).push_back('\0');
  }
  const auto read_again = trash::found_files(again, lot);
  require(read_again.files == found.files && read_again.whole, TARGET, "lot files read otherwise");

  if (cut == BytesView::npos) return;
  auto first = trash::found_files(out.substr(0, cut + 1), lot);
  const auto rest = trash::found_files(out.substr(cut + 1), lot);
  require(first.whole, TARGET, "lot files ending in a NUL are not whole");
  first.files.insert(first.files.end(), rest.files.begin(), rest.files.end());
  require(first.files == found.files && rest.whole == found.whole, TARGET,
          "lot files cut at a NUL read otherwise");
}

void links(BytesView out, BytesView folder, std::size_t cut) {
  const auto found = queue_rsync::read_links(out, folder);
  Bytes prefix = paths::dash_safe(folder);
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  Bytes again;
  for (const Bytes& link : found) {
    require(link.find('\0') == Bytes::npos, TARGET, "a link holds a NUL");
    again.append(prefix).append(link).push_back('\0');
  }
  require(queue_rsync::read_links(again, folder) == found, TARGET, "the links read otherwise");

  if (cut == BytesView::npos) return;
  auto parts = queue_rsync::read_links(out.substr(0, cut), folder);
  parts.merge(queue_rsync::read_links(out.substr(cut + 1), folder));
  require(parts == found, TARGET, "links cut at a NUL read otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the folder, the second which NUL cuts the bytes.
  static const std::vector<Bytes> FOLDERS = {"/home/me/.tessaly-trash/2026-01-02_03-04-05_abcd",
                                             "-lot", "/", "", "a/b/", "/srv/site"};
  const Bytes& folder = FOLDERS[data[0] % FOLDERS.size()];
  const BytesView out(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t cut = BytesView::npos;
  for (std::size_t at = out.find('\0'), n = 0; at != BytesView::npos && n <= data[1];
       at = out.find('\0', at + 1), ++n)
    cut = at;

  batch_results(out);
  domain_folders(out, cut);
  lot_files(out, folder, cut);
  links(out, folder, cut);
  return 0;
}
