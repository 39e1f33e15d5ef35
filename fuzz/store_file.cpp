// A file of the store read back at opening, from any bytes, beside set-aside
// copies of earlier damaged ones that the input leaves in the folder; and
// the whole-file write over it. Beyond not crashing:
// - a file that reads gives the value its bytes hold and stays as it was;
// - a damaged one goes to the first set-aside name that is free, bytes
//   unchanged, and leaves every earlier copy as it was; only when every
//   name is taken does it stay, refused;
// - a file of a later format is kept and refuses writes;
// - what is written reads back whole, with nothing left beside it.
#include "store/store_file.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "edit/edit_record.h"
#include "fuzz_input.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;
namespace fs = std::filesystem;

constexpr const char* TARGET = "store_file";

std::map<fs::path, std::string> contents(const fs::path& folder) {
  std::map<fs::path, std::string> all;
  for (const auto& entry : fs::directory_iterator(folder))
    all[entry.path()] =
        entry.is_directory() ? std::string("a folder") : fuzzing::read_file(entry.path());
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path folder = fuzzing::scratch_folder();
  std::error_code ignored;
  const fs::path file = folder / "record.json";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool missing = data[0] & 0x80;
  if (!missing) fuzzing::write_file(file, bytes);
  // Earlier damaged copies: the first names taken, a few of them folders.
  const int taken = data[0] & 0x40 ? 100 : data[0] % 4;
  for (int n = 1; n <= taken; ++n) {
    const fs::path aside = n == 1 ? folder / "record.json.damaged"
                                  : folder / ("record.json.damaged-" + std::to_string(n));
    if (n == 2 && data[0] & 0x20)
      fs::create_directory(aside);
    else
      fuzzing::write_file(aside, "earlier " + std::to_string(n));
  }
  const auto before = contents(folder);

  const auto got =
      store::read_file<edit::EditRecord>(file, edit::EditRecord{}, edit::edit_record::read_body);
  const auto after = contents(folder);
  if (missing) {
    require(!got.problem && !got.refusal && got.value == edit::EditRecord{}, TARGET,
            "a missing file gave other than the fallback");
    require(after == before, TARGET, "a missing file changed the folder");
    return 0;
  }
  const auto typed = store::read_document<edit::EditRecord>(bytes, edit::edit_record::read_body);
  if (!got.problem) {
    require(typed.has_value() && got.value == *typed, TARGET,
            "a file read as other than its bytes");
    require(after == before, TARGET, "a file that reads was moved or changed");
  } else if (got.problem->is<Problem::StoreNewer>()) {
    require(got.refusal.has_value(), TARGET, "a later file that does not refuse writes");
    require(after == before, TARGET, "a later file was moved or changed");
  } else {
    require(got.problem->is<Problem::StoreDamaged>(), TARGET,
            "another problem for a file of bytes");
    require(got.value == edit::EditRecord{}, TARGET, "a damaged file gave a value");
    std::optional<fs::path> first;
    for (int n = 1; n <= 100 && !first; ++n)
      if (!before.count(n == 1 ? folder / "record.json.damaged"
                               : folder / ("record.json.damaged-" + std::to_string(n))))
        first = n == 1 ? folder / "record.json.damaged"
                       : folder / ("record.json.damaged-" + std::to_string(n));
    if (!first) {
      require(got.refusal.has_value() && after == before, TARGET,
              "no free name and the file moved");
    } else {
      auto expected = before;
      expected.erase(file);
      expected[*first] = std::string(bytes);
      require(after == expected, TARGET, "a damaged file set aside otherwise");
    }
  }

  // The whole-file write, over whatever is there.
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    fs::remove_all(entry.path(), ignored);
  if (data[0] & 0x10) fuzzing::write_file(file, "old");
  require(store::write_whole(file, bytes).has_value(), TARGET, "a write failed");
  const auto written = contents(folder);
  require(written.size() == 1 && written.begin()->first == file && written.begin()->second == bytes,
          TARGET, "a write left other than the file with its bytes");
  return 0;
}
