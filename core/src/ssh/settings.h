// What the core asks of every SSH connection: its timing values, its client
// configuration with the algorithm lists in order of preference, what a
// connection learns of its server, and the clock that keeps the time spent
// waiting for the user out of the connect time-out.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/constants.h"
#include "ssh/quirks.h"

struct ssh_session_struct;

namespace tessaly::ssh {

// The timing values of one connection, copied from Timings when it is made.
struct ConnectionTimings {
  std::chrono::milliseconds connect{};
  std::chrono::milliseconds request{};
  std::chrono::milliseconds keepalive{};
  std::uint64_t keepalive_max = 0;
  std::uint32_t window = 0;
  bool operator==(const ConnectionTimings&) const = default;
};

// The core's fixed timing values, built once when the core opens. They are not
// settings; tests build shorter ones.
struct Timings {
  // Name resolution and TCP together, the handshake, the sign-in deadline.
  std::chrono::milliseconds connect = std::chrono::seconds(CONNECT);
  // How long a reply is waited for: an SFTP channel's opening, each request.
  std::chrono::milliseconds request = std::chrono::seconds(REQUEST);
  std::chrono::milliseconds keepalive = std::chrono::seconds(15);
  // Keepalives left unanswered before the connection is given up.
  std::uint64_t keepalive_max = 3;
  // The initial window of every channel the client opens.
  std::uint32_t window = WINDOW;
  // Reconnection delays, one per attempt; the last repeats.
  std::vector<std::chrono::milliseconds> delays = {
      std::chrono::seconds(0), std::chrono::seconds(1),  std::chrono::seconds(2),
      std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(30)};
  // The probe time-out and watch interval of a ready connection.
  std::chrono::milliseconds probe = std::chrono::seconds(5);
  std::chrono::milliseconds watch = std::chrono::milliseconds(200);
  // The delay that coalesces a folder's doorbells.
  std::chrono::milliseconds doorbell = std::chrono::milliseconds(100);
  // A folder listed longer ago is listed again when it is shown.
  std::chrono::milliseconds listing_age = std::chrono::seconds(30);

  // The first five values, which every connection keeps.
  ConnectionTimings connection() const {
    return {connect, request, keepalive, keepalive_max, window};
  }
  bool operator==(const Timings&) const = default;
};

// The rest of the client configuration; what is not named here is libssh's
// own default.
inline constexpr std::uint64_t REKEY_BYTES = 1'073'741'824;  // written, and read
inline constexpr std::chrono::seconds REKEY_TIME{3600};
inline constexpr std::uint32_t MAX_PACKET = 32'768;
inline constexpr std::uint32_t GROUP_EXCHANGE_MIN_BITS = 3072;
inline constexpr std::uint32_t GROUP_EXCHANGE_PREFERRED_BITS = 8192;
inline constexpr std::uint32_t GROUP_EXCHANGE_MAX_BITS = 8192;
// A polite end: reason 11, "disconnected by application". libssh 0.10
// words it itself ("Bye Bye", no language tag) and offers no way to send
// other words.
inline constexpr std::uint32_t DISCONNECT_REASON = 11;
// The longest a goodbye waits for the connection to be free to say it.
inline constexpr std::chrono::seconds DISCONNECT_WAIT{2};

// The algorithm lists sent to the server, first preferred. The host key list
// holds no ssh-rsa (SHA-1 signatures): a server that offers nothing else
// cannot be reached.
inline constexpr std::array<std::string_view, 12> KEX_ALGORITHMS = {
    "mlkem768x25519-sha256",
    "curve25519-sha256",
    "curve25519-sha256@libssh.org",
    "ecdh-sha2-nistp256",
    "ecdh-sha2-nistp384",
    "ecdh-sha2-nistp521",
    "diffie-hellman-group-exchange-sha256",
    "diffie-hellman-group16-sha512",
    "diffie-hellman-group18-sha512",
    "diffie-hellman-group14-sha256",
    "ext-info-c",
    "kex-strict-c-v00@openssh.com",
};
inline constexpr std::array<std::string_view, 6> HOST_KEY_ALGORITHMS = {
    "ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256",
};
inline constexpr std::array<std::string_view, 6> CIPHER_ALGORITHMS = {
    "chacha20-poly1305@openssh.com",
    "aes128-gcm@openssh.com",
    "aes256-gcm@openssh.com",
    "aes128-ctr",
    "aes192-ctr",
    "aes256-ctr",
};
inline constexpr std::array<std::string_view, 6> MAC_ALGORITHMS = {
    "hmac-sha2-256-etm@openssh.com",
    "hmac-sha2-512-etm@openssh.com",
    "hmac-sha1-etm@openssh.com",
    "hmac-sha2-256",
    "hmac-sha2-512",
    "hmac-sha1",
};
inline constexpr std::array<std::string_view, 1> COMPRESSION_ALGORITHMS = {"none"};

struct Algorithms {
  std::span<const std::string_view> kex;
  std::span<const std::string_view> host_key;
  std::span<const std::string_view> cipher;
  std::span<const std::string_view> mac;
  std::span<const std::string_view> compression;
};

inline constexpr Algorithms ALGORITHMS = {KEX_ALGORITHMS, HOST_KEY_ALGORITHMS, CIPHER_ALGORITHMS,
                                          MAC_ALGORITHMS, COMPRESSION_ALGORITHMS};

// Names of ALGORITHMS that are not handed to libssh 0.10. It does not know the
// first; the other two it appends to the key exchange list itself, in that
// order at the end, which is where ALGORITHMS has them. Its option setter
// drops unknown names without a word, so they are left out here rather than
// lost silently there.
inline constexpr std::array<std::string_view, 3> LIBSSH_LEAVES_OUT = {
    "mlkem768x25519-sha256", "ext-info-c", "kex-strict-c-v00@openssh.com"};

// The lists of ALGORITHMS, comma-joined in their order, as libssh's options
// take them.
struct LibsshAlgorithms {
  std::string kex;          // SSH_OPTIONS_KEY_EXCHANGE
  std::string host_key;     // SSH_OPTIONS_HOSTKEYS
  std::string cipher;       // SSH_OPTIONS_CIPHERS_C_S and _S_C
  std::string mac;          // SSH_OPTIONS_HMAC_C_S and _S_C
  std::string compression;  // SSH_OPTIONS_COMPRESSION_C_S and _S_C
  bool operator==(const LibsshAlgorithms&) const = default;
};
LibsshAlgorithms libssh_algorithms();

// Sets the lists on a fresh session. It also points both of libssh's
// known_hosts files at /dev/null: libssh moves the algorithms of keys it finds
// there for the host to the front of the host key list, which would change
// the order on the wire; host keys are checked by the core's own code. False
// when libssh refuses an option; ssh_get_error then tells which.
bool apply_algorithms(ssh_session_struct* session);

// What the server said of itself at the last connection.
struct ServerInfo {
  std::string software;  // its identification line, invalid UTF-8 replaced
  std::string kex;
  std::string cipher;
  std::string mac;
  std::string host_key_algorithm;  // as agreed: ssh-ed25519, rsa-sha2-512, ...
  std::string fingerprint;         // "SHA256:" and the unpadded base64 digest
  // The care its release needs, read from `software` after the handshake.
  ServerQuirks quirks;
  bool operator==(const ServerInfo&) const = default;
};

// The time connecting spends waiting for the user, kept out of the connect
// time-out. Shared by the handshake and the host key check; any thread.
class QuestionClock {
 public:
  using Clock = std::chrono::steady_clock;

  // A question opens. When one is open already it keeps its earlier start:
  // all of the time spent waiting stays out of the count.
  void start(Clock::time_point now = Clock::now());
  // The open question was answered: its time joins the total.
  void stop(Clock::time_point now = Clock::now());
  // The time spent in questions so far, the open one included.
  Clock::duration total(Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mutex_;
  Clock::duration total_{};
  std::optional<Clock::time_point> open_since_;
};

}  // namespace tessaly::ssh
