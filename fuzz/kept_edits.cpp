// The edits' folder as earlier sessions left it, made by the input: edits
// under ids good and bad, records written by the edits' own writer (with
// names and digests off the input) or any bytes, working copies that do or
// do not hold what the record says, files saved beside them, and files
// beside the folder. The listing, the discarding of an id off the input and
// the cleaning at the core's opening run over it. Beyond not crashing:
// - every unsent edit's working copy lies in its own edit's folder, under
//   an id that may name an edit;
// - the discarding removes nothing but that one edit's files;
// - the cleaning never removes a working copy an unsent edit still holds;
// - nothing outside the edits' folder is ever removed.
#include "edit/kept_edits.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edit/copies.h"
#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "fuzz_input.h"
#include "store/document.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;
namespace fs = std::filesystem;

constexpr const char* TARGET = "kept_edits";
constexpr const char* CONNECTION = "4b1d";

constexpr const char* IDS[] = {"0a1b2c", "c0ffee-01", "../outside", "", "AB-12", "x y", "beside"};
constexpr const char* COPY_NAMES[] = {"index.php", "..", "a/b", "", ".", "notes.txt"};

// Every file and folder under `root`, by its path.
std::set<fs::path> everything(const fs::path& root) {
  std::set<fs::path> all;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(root, ignored), end; !ignored && it != end;
       it.increment(ignored))
    all.insert(it->path());
  return all;
}

bool inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path root = fuzzing::scratch_folder();
  std::error_code ignored;
  const fs::path edits = root / "edits";
  fs::create_directory(edits);
  fs::create_directory(root / "outside");
  fuzzing::write_file(root / "outside" / "keep", "mine");
  fuzzing::write_file(root / "beside.json", "{}");
  fs::create_directory(root / "beside");
  fuzzing::write_file(root / "beside" / "index.php", "mine too");

  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::uint8_t count = input.u8() % 5;
  for (std::uint8_t i = 0; i < count && !input.rest.empty(); ++i) {
    const std::uint8_t how = input.u8();
    const std::string id = how & 0x80 ? input.bytes(input.u8() % 12) : IDS[how % std::size(IDS)];
    if (id.empty() || (id.find('/') != std::string::npos && id != "../outside")) continue;
    const fs::path folder = edits / id;
    fs::create_directories(folder, ignored);
    const std::string copy_name =
        how & 0x40 ? input.bytes(input.u8() % 10) : COPY_NAMES[(how >> 3) % std::size(COPY_NAMES)];
    const std::string content = input.bytes(input.u8() % 16);
    if (edit::is_copy_name(copy_name)) fuzzing::write_file(folder / copy_name, content);
    if (how & 0x20) fuzzing::write_file(folder / ("saved-" + std::to_string(i)), input.bytes(4));
    if (how & 0x10) {
      fuzzing::write_file(edits / (id + ".json"), input.bytes(input.u8() * 2));
    } else {
      edit::EditRecord record;
      record.connection = how & 4 ? "other" : CONNECTION;
      record.path = "/var/www/" + copy_name;
      record.name = copy_name;
      const auto digest = edit::is_copy_name(copy_name) ? edit::file_sha1(folder / copy_name)
                                                        : Result<std::string>(std::string());
      record.digest = how & 2 && digest ? *digest : input.bytes(40);
      record.server_size = content.size();
      record.aside = {input.bytes(input.u8() % 8)};
      fuzzing::write_file(edits / (id + ".json"), edit::edit_record::write(record, store::FORMAT));
    }
    if (how & 1) fs::create_directory(edits / (id + ".sending"), ignored);
  }

  const std::set<fs::path> made = everything(root);
  const auto unsent = edit::unsent_edits(edits, CONNECTION);
  // The listing sets damaged records aside: what stands after it.
  const std::set<fs::path> before = everything(root);
  for (const fs::path& path : made)
    if (!inside(path, edits))
      require(before.count(path) > 0, TARGET, "a listing removed a file outside the edits");
  std::set<fs::path> held;
  for (const UnsentEdit& edit : unsent) {
    require(edit::is_edit_id(edit.id), TARGET, "an unsent edit under an id that names none");
    require(edit.connection == CONNECTION, TARGET, "an unsent edit of another connection");
    require(inside(edit.local_path, edits / edit.id), TARGET, "a working copy outside its edit");
    held.insert(edit.local_path);
  }

  const std::string discarded = input.bytes(input.u8() % 12);
  edit::discard_unsent(edits, discarded);
  const auto paths = edit::paths_of(edits, discarded);
  for (const fs::path& path : before) {
    if (fs::exists(fs::symlink_status(path))) continue;
    require(paths.has_value(), TARGET, "a discarding of no edit removed something");
    const bool its_own = path == paths->record || path == paths->lock ||
                         inside(path, paths->folder) || path == paths->folder ||
                         path == paths->sending || inside(path, paths->sending) ||
                         path == paths->versions || inside(path, paths->versions);
    require(its_own, TARGET, "a discarding removed another edit's file");
  }

  edit::clean_kept_edits(edits);
  for (const fs::path& copy : held)
    if (!paths || !inside(copy, paths->folder))
      require(fs::exists(copy), TARGET, "the cleaning removed an unsent copy");
  for (const fs::path& path : before)
    if (!inside(path, edits))
      require(fs::exists(fs::symlink_status(path)), TARGET, "a file outside the edits removed");
  return 0;
}
