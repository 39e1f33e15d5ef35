// The witness test of a domain: a small file holding a random token is put
// into the folder, the site is asked for it over HTTP, the file is removed,
// and the answer says whether the folder serves that site. Advice for the
// user only: nothing else waits on it or changes by it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bytes/bytes.h"
#include "domains/server_files.h"
#include "platform/platform.h"
#include "problem/problem.h"
#include "signals/signals.h"

namespace tessaly {

// What the witness test shows.
struct WitnessReport {
  // The token came back: the folder serves this site.
  struct Confirmed {
    bool operator==(const Confirmed&) const = default;
  };
  // The token came back from another site after redirections: its address.
  struct ConfirmedAt {
    std::string url;
    bool operator==(const ConfirmedAt&) const = default;
  };
  // An answer without the token (a 404, an error page sent with 200).
  struct OtherContent {
    std::uint16_t status = 0;
    bool operator==(const OtherContent&) const = default;
  };
  // 401 or 403: nothing could be checked.
  struct Protected {
    std::uint16_t status = 0;
    bool operator==(const Protected&) const = default;
  };
  struct CertificateRefused {
    bool operator==(const CertificateRefused&) const = default;
  };
  // No answer: an unknown name, a time-out, a refusal, or the test cancelled.
  struct Unreachable {
    Problem problem;
    bool operator==(const Unreachable&) const = default;
  };
  // The witness could not be written into the folder.
  struct NotWritten {
    Problem problem;
    bool operator==(const NotWritten&) const = default;
  };

  using Case = std::variant<Confirmed, ConfirmedAt, OtherContent, Protected, CertificateRefused,
                            Unreachable, NotWritten>;
  Case value;
  bool operator==(const WitnessReport&) const = default;
};

namespace domains::witness {

inline constexpr std::string_view FILE_PREFIX = "tessaly-";
inline constexpr std::string_view FILE_ENDING = ".txt";
inline constexpr std::uint32_t FILE_MODE = 0644;
inline constexpr std::size_t TOKEN_BYTES = 16;
inline constexpr std::uint32_t TIMEOUT_MS = 10'000;
inline constexpr std::uint32_t MAX_BODY = 4096;
inline constexpr std::uint32_t MAX_REDIRECTS = 5;
inline constexpr std::string_view NOT_REMOVED = "the witness could not be removed";

// One test's witness: the folder as given, the normalised site address, the
// file's name and the other token, which the file holds.
struct Witness {
  Bytes folder;
  std::string url;
  std::string file_name;
  std::string token;
  bool operator==(const Witness&) const = default;
};

// 16 bytes of the system's randomness as 32 lowercase hexadecimal digits;
// Local (empty path, kind Other, the system's words) when it gives none.
Result<std::string> token();

// A new witness for the folder and the typed address: UrlInvalid when the
// address does not parse; two tokens drawn apart, the name's first.
Result<Witness> file_name(Bytes folder, std::string_view url);

// What the witness file holds: the token and a line feed.
std::string content(const Witness& witness);
// Where the witness file goes: the folder joined with its name.
Bytes file_path(const Witness& witness);
// The request that asks the site for the witness file.
platform::HttpRequest request(const Witness& witness);
// What the site's answer says.
WitnessReport report(const Witness& witness, const platform::HttpResult& result);
// The host of a site's address: after the first "://" up to its first ':'.
std::string host_of(std::string_view url);

// What one test needs of the session.
struct TestServices {
  std::shared_ptr<ServerFiles> files;  // the live connection's files
  std::shared_ptr<platform::Platform> platform;
  // The stored connection is read-only: the test writes nothing and fails.
  bool read_only = false;
  // Where a witness left on the server is noted (the problem journal).
  std::function<void(const Problem&)> note_problem;
};

// The test: writes the witness, asks the site (the wait given up when
// `cancel` fires; the write and the removal always run to their end),
// removes the witness, and reads the answer. Fails with ReadOnly on a
// read-only connection, UrlInvalid or Local before anything is written;
// every later failure is a report.
asio::awaitable<Result<WitnessReport>> test(TestServices services, Bytes folder, std::string url,
                                            signals::Node cancel);

}  // namespace domains::witness
}  // namespace tessaly
