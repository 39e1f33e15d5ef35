// NAME replies and the listing entries made of them: any body must decode
// or fail cleanly, and every entry's type, rights and owner must follow
// from its attributes and long name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "names/names.h"
#include "sftp/replies.h"
#include "sftp/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace tessaly;
  const std::string_view body(reinterpret_cast<const char*>(bytes), size);
  auto reply = sftp::wire::decode_reply(sftp::fxp::NAME, body);
  if (!reply) return 0;
  const auto& names = std::get<sftp::reply::Name>(*reply);
  for (const auto& n : names.entries) {
    const sftp::Entry e = sftp::entry_from_name(n);
    if (e.name != n.name || e.mode > 07777) std::abort();
    if (!n.attrs.permissions && (e.type != sftp::ItemType::Unknown || e.mode != 0)) std::abort();
    if (n.attrs.permissions && e.type == sftp::ItemType::Unknown) std::abort();
    if (e.size != n.attrs.size.value_or(0)) std::abort();
    if (e.owner_group && (!names::is_utf8(e.owner_group->first) ||
                          !names::is_utf8(e.owner_group->second) ||
                          e.owner_group->first.empty() || e.owner_group->second.empty()))
      std::abort();
  }
  return 0;
}
