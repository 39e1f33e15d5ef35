/*
 * Walks the edits' folder for records that earlier sessions left and decides what becomes of each.
 * kept_edits() does the filtering, and both the listing and the cleaning start from its result.
 * They treat doubt differently: a copy that cannot be read is left out of the listing but is not
 * removed by the cleaning. Whether a copy holds something unsent is judged by its digest against
 * the record's, and by the files saved beside it.
 */
#include "edit/kept_edits.h"

#include <dirent.h>

#include <algorithm>
#include <compare>

#include "edit/copies.h"
#include "edit/saved_as.h"
#include "names/names.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view RECORD_ENDING = ".json";

// The entry names of a folder, as the system gives them.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// The fraction of a second is dropped; -1 gives none, 0 is kept.
std::optional<std::int64_t> whole_seconds(const std::optional<FileTime>& time) {
  if (!time || time->seconds < 0) return std::nullopt;
  return time->seconds;
}

// The order of the app's lists of names: folded text with runs of digits
// by value, then the marks, then the bytes; equal displays by id.
std::strong_ordering listed_order(const UnsentEdit& a, const names::Folded& fa,
                                  const UnsentEdit& b, const names::Folded& fb) {
  // The id settles equal displays, so the result does not depend on the folder's order or on
  // std::sort, which is not stable.
  if (auto c = names::name_order(fa, a.display, fb, b.display); c != 0) return c;
  return a.id <=> b.id;
}

}  // namespace

std::vector<KeptEdit> kept_edits(const fs::path& edits_folder) {
  std::vector<KeptEdit> kept;
  for (const std::string& entry : entries_of(edits_folder)) {
    // The size test refuses a bare ".json", which would leave an empty id; "a.json" gives "a".
    if (entry.size() <= RECORD_ENDING.size() ||
        entry.compare(entry.size() - RECORD_ENDING.size(), RECORD_ENDING.size(), RECORD_ENDING) != 0)
      continue;
    const std::string id = entry.substr(0, entry.size() - RECORD_ENDING.size());
    if (!names::is_utf8(id)) continue;
    auto paths = paths_of(edits_folder, id);
    // Asked before the read, because reading sets a damaged file aside and that must not happen to
    // an edit somebody has open.
    if (!paths || paths->in_use()) continue;
    std::vector<Problem> problems;
    auto stored = read_record(paths->record, problems);
    if (!problems.empty()) continue;
    EditRecord record = stored->value();
    // A record file that vanished since the listing reads as the empty record without a problem;
    // the empty connection gives it away.
    if (record.connection.empty()) continue;
    kept.push_back(KeptEdit{std::move(*paths), std::move(record)});
  }
  return kept;
}

std::vector<UnsentEdit> unsent_edits(const fs::path& edits_folder, std::string_view connection) {
  std::vector<std::pair<names::Folded, UnsentEdit>> listed;
  for (auto& [paths, record] : kept_edits(edits_folder)) {
    if (record.connection != connection) continue;
    const auto copy = paths.working_copy(record.name);
    if (!copy) continue;
    const auto stamp = file_modified(*copy);
    if (!stamp) continue;
    auto others = saved_as(paths.folder, record);
    // A file saved beside the copy is reason enough to list the edit, so the copy's content is
    // hashed only when there is none.
    if (others.empty()) {
      auto digest = file_sha1(*copy);
      if (!digest || *digest == record.digest) continue;
    }
    UnsentEdit edit{paths.id,
                    record.connection,
                    record.path,
                    names::text(record.path),
                    names::utf8_lossy(copy->native()),
                    stamp->size,
                    whole_seconds(stamp->modified),
                    record.server_size,
                    record.server_modified,
                    record.editor,
                    std::move(others)};
    // Folded once per edit, not at each comparison, and before the edit is moved from.
    names::Folded folded = names::fold(edit.display);
    listed.emplace_back(std::move(folded), std::move(edit));
  }
  std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) {
    return listed_order(x.second, x.first, y.second, y.first) < 0;
  });
  std::vector<UnsentEdit> unsent;
  unsent.reserve(listed.size());
  for (auto& entry : listed) unsent.push_back(std::move(entry.second));
  return unsent;
}

// The record is not read, so an edit with a damaged one can be discarded too.
void discard_unsent(const fs::path& edits_folder, std::string_view id) {
  auto paths = paths_of(edits_folder, id);
  if (!paths || paths->in_use()) return;
  paths->remove_all();
}

void clean_kept_edits(const fs::path& edits_folder) {
  for (const auto& [paths, record] : kept_edits(edits_folder)) {
    // Nothing to send is certain only when the copy is surely gone or
    // equals what the server has, and nothing was saved beside it.
    bool done = false;
    // A record whose name leads to no copy proves nothing, so its files stay.
    if (const auto copy = paths.working_copy(record.name)) {
      if (saved_as(paths.folder, record).empty()) {
        // A copy that is neither surely absent nor open to a look falls through both branches and
        // is kept.
        if (surely_absent(*copy)) {
          done = true;
        } else if (file_modified(*copy)) {
          auto digest = file_sha1(*copy);
          done = digest && *digest == record.digest;
        }
      }
    }
    if (done) {
      paths.remove_all();
    } else {
      paths.remove_sending_and_lock();
    }
  }
}

}  // namespace tessaly::edit
