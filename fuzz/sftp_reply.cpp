// Reply decoding: any type byte and body must give a reply or an error
// text, never a crash; a decoded reply must survive every check a request
// makes of it, and its debugging form stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sftp/replies.h"
#include "sftp/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace tessaly;
  if (size < 1) return 0;
  const std::uint8_t type = bytes[0];
  const std::string_view body(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  auto reply = sftp::wire::decode_reply(type, body);
  if (!reply) {
    if (reply.error() != sftp::TOO_SHORT && reply.error() != sftp::UNKNOWN_REPLY) std::abort();
    return 0;
  }
  const std::string shown = sftp::describe(*reply);
  if (shown.size() > 4096) std::abort();
  (void)sftp::expect_ok(*reply, "/p");
  (void)sftp::expect_handle(*reply, "/p");
  (void)sftp::expect_attrs(*reply, "/p");
  (void)sftp::expect_data(*reply, "/p");
  (void)sftp::lost(*reply).fmt();
  if (const auto* s = std::get_if<sftp::reply::Status>(&*reply))
    (void)sftp::status_problem(s->code, s->message, "/p").fmt();
  return 0;
}
