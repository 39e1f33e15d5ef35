// The readers of the archive tools' words over any bytes: the planning
// command's output for every kind, the listing of names with its check, and
// the ending that tells the kind. Nothing crashes, a plan keeps its rules,
// and a name found safe has no part that climbs.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "operations/archive/archive.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;
namespace archive = tessaly::archive;

constexpr const char* TARGET = "decompress_plan";
constexpr archive::Kind KINDS[] = {archive::Kind::TarGz, archive::Kind::TarBz2,
                                   archive::Kind::TarXz, archive::Kind::Zip,
                                   archive::Kind::Tar,   archive::Kind::Gz};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const archive::Kind kind = KINDS[data[0] % std::size(KINDS)];
  const std::string_view out(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto read = archive::read_plan_output(kind, out);
  if (read.free) require(*read.free % 1024 == 0 || *read.free == UINT64_MAX, TARGET, "free blocks");
  const auto plan = archive::plan_of(kind, size, read);
  require(plan.bytes >= size, TARGET, "a plan smaller than the archive");
  require(plan.at_least == (!read.content && kind != archive::Kind::Tar), TARGET, "at_least");
  require(plan.asks == (plan.bytes > 500'000'000 || (plan.free && plan.bytes > *plan.free)), TARGET,
          "asks");

  for (const auto& name : archive::entry_names(out)) {
    require(!name.empty() && name.find('\n') == std::string::npos, TARGET, "a name of lines");
    if (archive::unsafe_name(name)) continue;
    require(name.front() != '/' && name.front() != '\\', TARGET, "a safe name from the root");
    std::size_t from = 0;
    for (;;) {
      auto at = name.find_first_of("/\\", from);
      require(name.substr(from, at == std::string::npos ? at : at - from) != "..", TARGET,
              "a safe name that climbs");
      if (at == std::string::npos) break;
      from = at + 1;
    }
  }
  if (auto kind_of = archive::kind_of(out))
    require(kind_of->stem.size() < out.size(), TARGET, "an ending of nothing");
  (void)archive::unsafe_link_target(out);
  return 0;
}
