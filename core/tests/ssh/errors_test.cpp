// libssh's failures as the core's problems. The texts are libssh 0.10.6's own,
// as it printed them against the fake server of libssh_test.cpp and a real
// sshd; that file checks the live ones again.
#include "ssh/errors.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

namespace tessaly::ssh {
namespace {

// These four lists only fill the client's half of the texts. No expected problem holds a name
// because it stands here, so a difference from the real settings would not fail a test.
const std::string OURS_KEX =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
const std::string OURS_KEYS =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256";
const std::string OURS_CIPHERS =
    "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes128-ctr,"
    "aes192-ctr,aes256-ctr";
const std::string OURS_MACS =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
    "hmac-sha2-256,hmac-sha2-512,hmac-sha1";

// Builds the text libssh gives when the two sides share no algorithm for one list. The reader has
// to find the server's names between "server [" and "], client [", and a server can put those same
// characters into its names.
std::string no_match_text(const std::string& method, const std::string& server,
                          const std::string& client) {
  return "kex error : no match for method " + method + ": server [" + server + "], client [" +
         client + "]";
}

// The host is fixed and must stay the one passed to handshake_problem in the loop below, since it
// is part of the compared problem.
Problem no_common(std::string kind, std::vector<std::string> offered) {
  return Problem::NoCommonAlgorithm{"shop.example.com", std::move(kind), std::move(offered)};
}

TEST(HandshakeProblem, ReadsLibsshWordsForEachFailure) {
  // The list's name in the text picks the kind, and both directions of a cipher list give
  // "Cipher". A list name with no kind falls back to NotSsh with the whole text. An empty server
  // list must give no names, not one empty name. Where the server's names hold the separator, the
  // last one in the text is the real one: "x], client [y" is then split at its comma into "x]" and
  // " client [y". In a cut text only names that are surely whole count, so "k3-cut" is left out.
  // Socket errors and a disconnect message mean Lost although they carry the same SSH_FATAL as the
  // rest, so the text has to decide.
  const struct {
    const char* name;
    std::string text;
    int code;
    Problem problem;
  } cases[] = {
      {"only_ssh_rsa_host_keys", no_match_text("server host key algo", "ssh-rsa", OURS_KEYS),
       SSH_FATAL, no_common("Key", {"ssh-rsa"})},
      {"old_key_exchanges",
       no_match_text("kex algos", "diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha1",
                     OURS_KEX),
       SSH_FATAL,
       no_common("Kex", {"diffie-hellman-group1-sha1", "diffie-hellman-group-exchange-sha1"})},
      {"ciphers_to_the_server",
       no_match_text("encryption client->server", "aes128-cbc,3des-cbc", OURS_CIPHERS), SSH_FATAL,
       no_common("Cipher", {"aes128-cbc", "3des-cbc"})},
      {"ciphers_from_the_server",
       no_match_text("encryption server->client", "aes128-cbc", OURS_CIPHERS), SSH_FATAL,
       no_common("Cipher", {"aes128-cbc"})},
      {"macs", no_match_text("mac algo client->server", "hmac-md5", OURS_MACS), SSH_FATAL,
       no_common("Mac", {"hmac-md5"})},
      {"compression", no_match_text("compression algo server->client", "zlib@openssh.com", "none"),
       SSH_FATAL, no_common("Compression", {"zlib@openssh.com"})},
      {"server_list_empty", no_match_text("server host key algo", "", OURS_KEYS), SSH_FATAL,
       no_common("Key", {})},
      {"server_names_holding_the_separator",
       no_match_text("server host key algo", "x], client [y", OURS_KEYS), SSH_FATAL,
       no_common("Key", {"x]", " client [y"})},
      {"cut_at_libssh_text_limit",
       "kex error : no match for method server host key algo: server [k1,k2,k3-cut", SSH_FATAL,
       no_common("Key", {"k1", "k2"})},
      // The name before a separator cut after its comma may also be "k2]".
      {"cut_inside_the_separator",
       "kex error : no match for method server host key algo: server [k1,k2,k3], cli", SSH_FATAL,
       no_common("Key", {"k1", "k2"})},
      {"cut_after_the_separators_comma",
       "kex error : no match for method kex algos: server [k1,k2],", SSH_FATAL,
       no_common("Kex", {"k1"})},
      {"unknown_list_name", no_match_text("languages client->server", "x", ""), SSH_FATAL,
       Problem::NotSsh{"shop.example.com", 2222,
                       no_match_text("languages client->server", "x", "")}},
      {"stream_ended", "Socket error: disconnected", SSH_FATAL,
       Problem::Lost{"Socket error: disconnected"}},
      {"stream_failed", "Socket error: Connection reset by peer", SSH_FATAL,
       Problem::Lost{"Socket error: Connection reset by peer"}},
      {"server_said_goodbye", "Received SSH_MSG_DISCONNECT: 2:Too many connections", SSH_FATAL,
       Problem::Lost{"Received SSH_MSG_DISCONNECT: 2:Too many connections"}},
      {"ssh1_server", "No version of SSH protocol usable (banner: SSH-1.5-Old)", SSH_FATAL,
       Problem::NotSsh{"shop.example.com", 2222,
                       "No version of SSH protocol usable (banner: SSH-1.5-Old)"}},
      {"endless_banner", "Receiving banner: too large banner", SSH_FATAL,
       Problem::NotSsh{"shop.example.com", 2222, "Receiving banner: too large banner"}},
      {"broken_packet", "read_packet(): Packet len too high(4294967295 ffffffff)", SSH_FATAL,
       Problem::NotSsh{"shop.example.com", 2222,
                       "read_packet(): Packet len too high(4294967295 ffffffff)"}},
  };
  for (const auto& c : cases) {
    // Goes through libssh_error first, as a live failure does, so the cases cover both steps: text
    // and code to SshError, then SshError to Problem.
    EXPECT_EQ(handshake_problem(libssh_error(c.text, c.code), "shop.example.com", 2222), c.problem)
        << c.name;
  }
  // A time-out is known by its kind alone: the message "ours" matches no libssh wording and does
  // not appear in the problem.
  EXPECT_EQ(handshake_problem({SshError::Kind::TimedOut, "ours"}, "shop.example.com", 22),
            Problem(Problem::TimedOut{}));
}

// The special code needs ssh-rsa to be the whole offer, not just one name in it: "ssh-rsa,ssh-dss"
// gives the plain "tooOld".
TEST(HandshakeProblem, OnlySshRsaOnOfferIsTooOldRsa) {
  const struct {
    std::string offered;
    const char* code;
  } cases[] = {{"ssh-rsa", "tooOldRsa"}, {"ssh-rsa,ssh-dss", "tooOld"}, {"ssh-dss", "tooOld"}};
  for (const auto& c : cases) {
    // The names go through the full libssh text, so this also depends on the server's list being
    // read correctly.
    const SshError error =
        libssh_error(no_match_text("server host key algo", c.offered, OURS_KEYS), SSH_FATAL);
    EXPECT_EQ(handshake_problem(error, "h", 22).code(), c.code) << c.offered;
  }
}

TEST(ProblemOf, ARefusedRequestIsNotALostConnection) {
  // Stands for whatever problem the caller wants for a refused request. No other row expects
  // NoCommand, so a result equal to it can only have come from this argument.
  const Problem refused = Problem::NoCommand{};
  // SSH_REQUEST_DENIED alone does not prove that the connection lives on: channel_refused and
  // server_ended_it carry the same code, and only the disconnect message in the second makes it
  // Lost. That message must therefore be looked for before the code is believed. A failure with
  // SSH_FATAL is Lost even when its text speaks of a channel, and errors with a kind of their own,
  // Disconnected and TimedOut, never become the refused problem.
  const struct {
    const char* name;
    SshError error;
    Problem problem;
  } cases[] = {
      // What sshd's MaxSessions gives through libssh: the connection lives on.
      {"channel_refused",
       libssh_error("Channel opening failure: channel 44 error (2) open failed",
                    SSH_REQUEST_DENIED),
       refused},
      {"stream_ended", libssh_error("Socket error: disconnected", SSH_FATAL),
       Problem::Lost{"Socket error: disconnected"}},
      {"server_ended_it",
       libssh_error("Received SSH_MSG_DISCONNECT: 2:server_input_channel_req: unknown channel 0",
                    SSH_REQUEST_DENIED),
       Problem::Lost{"Received SSH_MSG_DISCONNECT: 2:server_input_channel_req: unknown channel 0"}},
      {"other_failure", libssh_error("Remote channel is closed", SSH_FATAL),
       Problem::Lost{"Remote channel is closed"}},
      {"keepalives_unanswered",
       {SshError::Kind::Disconnected, "no answer to keepalives"},
       Problem::Lost{"no answer to keepalives"}},
      {"timed_out", {SshError::Kind::TimedOut, "ours"}, Problem::TimedOut{}},
  };
  for (const auto& c : cases) EXPECT_EQ(problem_of(c.error, refused), c.problem) << c.name;
}

}  // namespace
}  // namespace tessaly::ssh
