// The user's OpenSSH known_hosts file: every line the reader takes must hold
// a blob that names its key type, and no text may crash the look-ups of a
// plain, a bracketed or a wildcard-matched host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/host_keys.h"
#include "connect/openssh_known_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace tessaly::known_hosts;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);

  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto read = read_openssh_line(line);
    if (!read) continue;
    if (read->hosts.empty() || read->key_type.empty() || read->key_blob.size() < 4) std::abort();
    if (read->key_blob.compare(4, read->key_type.size(), read->key_type) != 0) std::abort();
    hosts_match(read->hosts, "shop.example.com", 22);
    hosts_match(read->hosts, "10.0.0.2", 2222);
    // A line that names the host lists its own key unless it is marked.
    if (read->marker == OpenSshLine::Marker::None &&
        hosts_match(read->hosts, "shop.example.com", 22) &&
        !openssh_lists(line, "shop.example.com", 22, tessaly::ssh::fingerprint(read->key_blob)))
      std::abort();
  }
  openssh_lists(text, "shop.example.com", 22, "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  openssh_lists(text, "[::1]", 2222, "SHA256:x");
  return 0;
}
