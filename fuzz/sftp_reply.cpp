// Reply decoding: any type byte and body must give a reply or an error
// text, never a crash; a decoded reply's debugging form stays bounded, and
// what each check a request makes of it gives agrees with the packet read
// by hand: its type, its status code and the string it carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "sftp/replies.h"
#include "sftp/wire.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "sftp_reply";
constexpr BytesView PATH = "/p";

std::optional<std::uint32_t> u32_at(BytesView body, std::size_t at) {
  if (body.size() < at + 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(body[at + i]);
  return value;
}

// The string at the front of the body.
std::optional<BytesView> string_of(BytesView body) {
  const auto length = u32_at(body, 0);
  if (!length || body.size() - 4 < *length) return std::nullopt;
  return body.substr(4, *length);
}

// A check that is not met: the status's own problem, else Lost.
template <class R>
void refused(const R& result, std::uint8_t type, BytesView body, const char* what) {
  require(!result.has_value(), TARGET, what);
  if (type == sftp::fxp::STATUS) {
    const auto decoded = sftp::wire::decode_reply(type, body);
    const auto& status = std::get<sftp::reply::Status>(*decoded);
    require(result.error() == sftp::status_problem(*u32_at(body, 0), status.message, PATH), TARGET,
            "a status refused with another problem");
  } else {
    require(result.error().template is<Problem::Lost>(), TARGET, "another reply is not Lost");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t type = bytes[0];
  const BytesView body(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  auto reply = sftp::wire::decode_reply(type, body);
  if (!reply) {
    if (reply.error() != sftp::TOO_SHORT && reply.error() != sftp::UNKNOWN_REPLY) std::abort();
    return 0;
  }
  const std::string shown = sftp::describe(*reply);
  require(shown.size() <= 4096, TARGET, "a debugging form without bound");
  (void)sftp::lost(*reply).fmt();

  const auto code = type == sftp::fxp::STATUS ? u32_at(body, 0) : std::nullopt;
  if (type == sftp::fxp::STATUS) require(code.has_value(), TARGET, "a status without its code");

  const auto ok = sftp::expect_ok(*reply, PATH);
  if (code == sftp::fx::OK) require(ok.has_value(), TARGET, "OK refused");
  else refused(ok, type, body, "something other than OK taken for it");

  const auto handle = sftp::expect_handle(*reply, PATH);
  if (type == sftp::fxp::HANDLE) require(handle && *handle == *string_of(body), TARGET, "another handle");
  else refused(handle, type, body, "a handle from another reply");

  const auto attrs = sftp::expect_attrs(*reply, PATH);
  if (type == sftp::fxp::ATTRS) require(attrs.has_value(), TARGET, "attributes refused");
  else refused(attrs, type, body, "attributes from another reply");

  const auto data = sftp::expect_data(*reply, PATH);
  if (type == sftp::fxp::DATA) {
    require(data && *data && (**data).view() == *string_of(body), TARGET, "other data");
  } else if (code == sftp::fx::END_OF_FILE) {
    require(data && !*data, TARGET, "the end of a file not told");
  } else {
    refused(data, type, body, "data from another reply");
  }
  return 0;
}
