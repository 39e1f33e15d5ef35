// What the server's shell gives back from the command that installs a key,
// any bytes and any exit status: only status 0 is success; otherwise the
// error output says why, for the account's authorized_keys: Denied when it
// holds "Permission denied", else Refused with its words trimmed, as text
// that is UTF-8 and never longer than the bytes allow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "names/names.h"
#include "store/keys.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "key_installation: %s\n", what);
    std::abort();
  }
}

bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte tells the status (none, 0, 1 or 255) and where the
  // output ends and the error output begins.
  const std::uint8_t head = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = rest.empty() ? 0 : (head >> 2) % (rest.size() + 1);
  store_keys::ShellOutput output;
  output.out = Bytes(rest.substr(0, cut));
  output.err = Bytes(rest.substr(cut));
  constexpr std::uint32_t statuses[] = {0, 1, 255};
  if ((head & 3) != 3) output.status = statuses[head & 3];

  const auto result = store_keys::installation_result(output);
  if (output.status == 0u) {
    require(bool(result), "status 0 is not success");
    return 0;
  }
  require(!result, "a failed command taken for success");
  const Bytes where(store_keys::AUTHORIZED_KEYS);
  if (const auto* denied = result.error().as<Problem::Denied>()) {
    require(denied->path == where, "Denied for another file");
    require(names::utf8_lossy(output.err).find(store_keys::PERMISSION_DENIED) != std::string::npos,
            "Denied without the words");
    return 0;
  }
  const auto* refused = result.error().as<Problem::Refused>();
  require(refused != nullptr, "neither Denied nor Refused");
  require(refused->path == where, "Refused for another file");
  const std::string& words = refused->message;
  require(names::is_utf8(words), "words that are not UTF-8");
  require(words.find(store_keys::PERMISSION_DENIED) == std::string::npos,
          "Refused with the words of Denied");
  require(words.empty() || (!white(words.front()) && !white(words.back())), "words not trimmed");
  // Each byte becomes at most one replacement character (three bytes).
  require(words.size() <= 3 * output.err.size(), "words longer than the output allows");
  // What the error output holds as text holds the words.
  require(names::utf8_lossy(output.err).find(words) != std::string::npos,
          "words the error output does not hold");
  return 0;
}
