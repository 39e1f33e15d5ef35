// The records of what cut transfers left, from any bytes: the rsync runs
// left behind and the partial files left on the server. What each reads
// writes a file that reads back to the same record and writes again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"
#include "queue/left_runs.h"
#include "session/partials_left.h"
#include "store/document.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "left_records";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The runs' file is read through the store's envelope, as the store does.
  const auto runs = store::read_document<std::vector<queue::LeftBehind>>(input, queue::read_left_runs);
  if (runs) {
    for (const auto& run : *runs)
      if (run.side == queue::LeftBehind::Side::Local)
        require(names::is_utf8(run.path), TARGET, "a local path that is no text");
    const std::string text = queue::write_left_runs(*runs);
    const auto back = store::read_document<std::vector<queue::LeftBehind>>(text, queue::read_left_runs);
    require(back.has_value() && *back == *runs, TARGET, "the runs read back otherwise");
    require(queue::write_left_runs(*back) == text, TARGET, "the runs write other bytes");
  }

  const std::set<Bytes> partials = session::read_partials(input);
  const std::string text = session::write_partials(partials);
  require(session::read_partials(text) == partials, TARGET, "the partials read back otherwise");
  require(session::write_partials(session::read_partials(text)) == text, TARGET,
          "the partials write other bytes");
  return 0;
}
