// An agent's list of identities as it arrives from the socket: whatever the
// bytes, reading them never fails hard, and what reads back is exactly what
// the bytes held, each identity's type the first name inside its blob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ssh/agent.h"

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto identities = tessaly::ssh::read_identities(body);
  if (!identities) return 0;
  // Written again, the identities give back the very bytes.
  std::string again;
  put_u32(again, static_cast<std::uint32_t>(identities->size()));
  for (const auto& identity : *identities) {
    put_string(again, identity.blob);
    put_string(again, identity.comment);
    if (identity.blob.compare(4, identity.key_type.size(), identity.key_type) != 0) std::abort();
  }
  if (again != body) std::abort();
  return 0;
}
