// The refusal of links that lead out of the folder an archive opens in,
// over any links an archive may hold. Each link of the input is tried as
// the opening's find tries it (fnmatch of its patterns, as find -lname
// matches), the links it finds are printed after the mark as find prints
// them, behind any words before the mark, and the printing is read back.
// Beyond not crashing:
// - the check of one target says what the opening's find says;
// - a link whose target leads out of the working folder (absolute, or
//   climbing above it from where the link stands) is always found;
// - the opening is refused exactly when find printed a link: an unpacking
//   never leaves a link that leads out, and refuses none for nothing.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "operations/archive/archive.h"
#include "paths/paths.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;

constexpr const char* TARGET = "archive_links";

// Neither a path nor a link's target holds NUL.
std::string without_nul(std::string text) {
  std::erase(text, '\0');
  return text;
}

// find ... -type l \( -lname '/*' -o -lname '..' -o -lname '../*' -o
// -lname '*/..' -o -lname '*/../*' \)
bool find_prints(const std::string& target) {
  for (const char* pattern : {"/*", "..", "../*", "*/..", "*/../*"})
    if (::fnmatch(pattern, target.c_str(), 0) == 0) return true;
  return false;
}

// Whether the target, followed from the link's folder `depth` folders below
// the working folder, leads out of it at any step.
bool leads_out(const std::string& target, std::size_t depth) {
  if (target.starts_with('/')) return true;
  std::size_t at = 0;
  long level = static_cast<long>(depth);
  while (at <= target.size()) {
    const std::size_t end = std::min(target.find('/', at), target.size());
    const std::string_view part = std::string_view(target).substr(at, end - at);
    if (part == "..") {
      if (--level < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++level;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::uint8_t flags = input.u8();
  const Bytes work = flags & 1 ? "-x.zip.tsy-partial" : "/srv/site/up.tar.gz.tsy-partial";
  const Bytes before = without_nul(input.bytes(input.u8()));

  Bytes out = before + std::string(archive::UNSAFE_MARK);
  bool printed = false;
  while (!input.rest.empty()) {
    // The link's folders, its name, its target.
    const std::size_t depth = input.u8() % 4;
    std::string path;
    for (std::size_t i = 0; i < depth; ++i) path += "d" + std::to_string(i) + "/";
    path += without_nul(input.bytes(input.u8() % 32));
    if (path.empty() || path.ends_with('/')) path += "l";
    const std::string target = without_nul(input.bytes(input.u8() % 32));
    if (target.empty()) continue;

    const bool found = find_prints(target);
    require(archive::unsafe_link_target(target) == found, TARGET,
            "a target judged otherwise than the opening's find judges it");
    if (leads_out(target, depth)) require(found, TARGET, "a link that leads out is not found");
    if (found) {
      out += paths::dash_safe(work) + "/" + path;
      out.push_back('\0');
      printed = true;
    }
  }
  const auto refused = archive::first_unsafe_link(out, work);
  require(refused.has_value() == printed, TARGET,
          printed ? "a link that leads out is left" : "an opening refused for no link");
  return 0;
}
