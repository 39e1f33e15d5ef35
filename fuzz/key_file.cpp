// A PuTTY key file that the user picks and what puttygen says of one, from
// any bytes. Beyond not crashing:
// - the facts of a header name an algorithm that is the key's own (its
//   public blob begins with it), on one line;
// - puttygen's reason as the user reads it is one line after "puttygen: ",
//   in words puttygen wrote;
// - with the converter missing, an enciphered file without a pass phrase
//   asks for one, and anything else is a key that cannot be read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/putty_key.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "key_file";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string reason = store_keys::converter_reason(text);
  require(reason.starts_with("puttygen: "), TARGET, "a reason not puttygen's");
  require(reason.find('\n') == std::string::npos, TARGET, "a reason of several lines");
  require(text.find(std::string_view(reason).substr(10)) != std::string_view::npos, TARGET,
          "a reason in words puttygen did not write");

  const auto facts = store_keys::putty_key_facts(text);
  if (facts) {
    require(!facts->algorithm.empty(), TARGET, "no algorithm");
    require(facts->algorithm.find_first_of("\r\n") == std::string::npos, TARGET,
            "an algorithm of several lines");
    require(facts->public_blob.size() >= 4 + facts->algorithm.size() &&
                facts->public_blob.substr(4, facts->algorithm.size()) == facts->algorithm,
            TARGET, "the header's algorithm is not the key's");
  }
  if (!store_keys::is_putty_key(text)) return 0;

  store_keys::PuttygenRun run;
  run.program = "/nonexistent/tessaly-fuzz-puttygen";
  const bool given = data[0] & 1;
  const std::optional<std::string> passphrase =
      given ? std::optional<std::string>(std::string(data[0] & 2 ? "" : "secret")) : std::nullopt;
  const auto converted = store_keys::putty_to_openssh(text, passphrase, run);
  require(!converted, TARGET, "converted without a converter");
  const bool asks = facts && facts->encrypted && !(passphrase && !passphrase->empty());
  require(converted.error().is<Problem::KeyPassphrase>() == asks, TARGET,
          asks ? "an enciphered key did not ask for its pass phrase"
               : "a pass phrase asked for no reason");
  if (!asks)
    require(converted.error().is<Problem::KeyUnreadable>(), TARGET,
            "another problem than unreadable");
  return 0;
}
