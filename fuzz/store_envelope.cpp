// The envelope every store file passes through, from any bytes: a document
// it lets pass claims the format it was read with, and its body written
// again behind that format passes again to the same document and the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "store/document.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "store_envelope";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto noted = store::noted_format(input);
  const auto document = store::detail::read_envelope(input);
  if (!document) return 0;
  require(document->is_object(), TARGET, "a document that is no object");
  require(noted.has_value() && *noted <= UINT32_MAX, TARGET, "a format the envelope did not read");

  std::vector<json::Member> body;
  for (const auto& member : document->members())
    if (member.first != "format") body.push_back(member);
  const std::string text = store::write_document(static_cast<std::uint32_t>(*noted), body);
  const auto again = store::detail::read_envelope(text);
  require(again.has_value(), TARGET, "a written document does not pass");
  require(store::noted_format(text) == noted, TARGET, "a written document claims another format");
  require(again->members().size() == body.size() + 1 && again->members().front().first == "format",
          TARGET, "the format does not come first");
  const std::vector<json::Member> body_again(again->members().begin() + 1, again->members().end());
  require(body_again == body, TARGET, "the body reads back otherwise");
  require(store::write_document(static_cast<std::uint32_t>(*noted), body_again) == text, TARGET,
          "a second write gives other bytes");
  return 0;
}
