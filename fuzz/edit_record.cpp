// Edit records from any bytes: the reader never crashes, and what it
// accepts survives a write and a second read unchanged; an accepted name
// never leads out of the edit's folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "edit/copies.h"
#include "edit/edit_record.h"
#include "store_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaly;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::check_round_trip<edit::EditRecord>("edit_record", input, edit::edit_record::read_body,
                                              edit::edit_record::write);
  if (const auto parsed = json::parse(input)) {
    json::Errors errors;
    const auto record = edit::edit_record::read_body(*parsed, errors);
    if (errors.ok() && !record.name.empty())
      fuzzing::require(edit::is_copy_name(record.name), "edit_record", "a name that climbs out");
  }
  return 0;
}
