// libssh's words when a key exchange finds nothing in common, with the
// server's lists as a server may send them (any bytes but commas in a name,
// the separators of libssh's own wording among them), whole or cut at
// libssh's 1023 bytes; and any other error text. Beyond not crashing:
// - a whole text gives the list's kind and exactly the server's names;
// - a text cut short gives the names that arrived whole, in order, and no
//   part of one (unless a name holds libssh's separator: then the list's
//   end cannot be told);
// - whatever the text, the handshake's problem is the same reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/errors.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "kex_failure";
constexpr std::size_t LIBSSH_ERROR_SIZE = 1023;

constexpr struct {
  std::string_view description;
  std::string_view kind;
} KINDS[] = {
    {"kex algos", "Kex"},
    {"server host key algo", "Key"},
    {"encryption client->server", "Cipher"},
    {"encryption server->client", "Cipher"},
    {"mac algo client->server", "Mac"},
    {"mac algo server->client", "Mac"},
    {"compression algo client->server", "Compression"},
    {"compression algo server->client", "Compression"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& list = KINDS[data[0] % std::size(KINDS)];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  // Any text as libssh's error.
  const ssh::SshError error = ssh::libssh_error(rest, data[1]);
  const auto read = ssh::no_match(rest);
  const Problem problem = ssh::handshake_problem(error, "example.org", 22);
  if (read) {
    const auto* no_common = problem.as<Problem::NoCommonAlgorithm>();
    require(no_common && no_common->kind == read->kind && no_common->offered == read->offered,
            TARGET, "the handshake's problem reads the text otherwise");
  } else {
    require(!problem.is<Problem::NoCommonAlgorithm>(), TARGET, "no algorithm in common unread");
  }

  // The server's names, one a line of the input.
  std::vector<std::string> offered;
  for (std::size_t at = 0; at <= rest.size() && offered.size() < 64;) {
    const std::size_t end = std::min(rest.find('\n', at), rest.size());
    std::string name(rest.substr(at, end - at));
    std::erase(name, ',');
    if (!name.empty()) offered.push_back(std::move(name));
    at = end + 1;
  }
  std::string names;
  for (const std::string& name : offered) names += (names.empty() ? "" : ",") + name;
  const std::string text = "kex error : no match for method " + std::string(list.description) +
                           ": server [" + names +
                           "], client [curve25519-sha256,ecdh-sha2-nistp256]";
  const auto whole = ssh::no_match(text);
  require(whole && whole->kind == list.kind && whole->offered == offered, TARGET,
          "the server's names read otherwise");

  // Cut short, a name that holds libssh's own separator cannot be told from
  // the end of the server's list: such a server is misnamed, nothing more.
  if (text.size() <= LIBSSH_ERROR_SIZE || names.find("], client [") != std::string::npos) return 0;
  const auto cut = ssh::no_match(std::string_view(text).substr(0, LIBSSH_ERROR_SIZE));
  const std::size_t head = text.find(": server [") + 10;
  if (LIBSSH_ERROR_SIZE < head) {
    require(!cut || cut->kind == list.kind, TARGET, "a text cut in its kind read as another");
    return 0;
  }
  require(cut && cut->kind == list.kind, TARGET, "a text cut short lost its kind");
  require(cut->offered.size() <= offered.size(), TARGET, "more names than the server sent");
  for (std::size_t i = 0; i < cut->offered.size(); ++i)
    require(cut->offered[i] == offered[i], TARGET, "a name cut short or out of order");
  return 0;
}
