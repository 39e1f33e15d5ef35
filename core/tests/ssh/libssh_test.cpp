// What libssh 0.10 does with our configuration, seen from a fake server: the
// lists it takes, the KEXINIT it sends, and how it words each failure of the
// handshake.
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <filesystem>
#include <optional>

#include "fake_ssh_server.h"
#include "ssh/errors.h"
#include "ssh/settings.h"
#include "support/temp_dir.h"

namespace tessaly::ssh {
namespace {

using tessaly::testing::FakeSshServer;
using tessaly::testing::KexLists;
using tessaly::testing::TempDir;

// Keeps empty names: "a," gives "a" and "", and an empty list gives one empty name. The loop runs
// while start <= size for that reason. With no comma left, find gives npos, min turns it into the
// size, and the next start lies past the end.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    names.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

// Builds the list expected on the wire. The skip comes before the comma is added, so a name left
// out at the front or in the middle leaves no stray comma. Should another key exchange be kept
// from libssh, it has to be skipped here too.
std::string joined(std::span<const std::string_view> names, bool leave_out_unknown) {
  std::string list;
  for (std::string_view name : names) {
    if (leave_out_unknown && name == "mlkem768x25519-sha256") continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// The caller frees the session. ssh_options_set takes untyped pointers, so each variable must have
// exactly the type libssh reads: the 16-bit port is widened to unsigned int first, or libssh would
// read past it. Turning off the configuration files keeps the machine's own ssh settings out of
// the result.
ssh_session fresh_session(std::uint16_t port) {
  ssh_session session = ssh_new();
  bool process_config = false;
  unsigned int port_number = port;
  long timeout_seconds = 10;
  EXPECT_EQ(ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &process_config), SSH_OK);
  EXPECT_EQ(ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1"), SSH_OK);
  EXPECT_EQ(ssh_options_set(session, SSH_OPTIONS_PORT, &port_number), SSH_OK);
  EXPECT_EQ(ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout_seconds), SSH_OK);
  return session;
}

// Connects with our lists; gives libssh's failure.
SshError failed_connection(std::uint16_t port,
                           const std::optional<std::filesystem::path>& user_known_hosts = {}) {
  ssh_session session = fresh_session(port);
  // Set before apply_algorithms, so that our configuration has the last word on what libssh does
  // with the file.
  if (user_known_hosts) ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, user_known_hosts->c_str());
  EXPECT_TRUE(apply_algorithms(session)) << ssh_get_error(session);
  // Failure is certain: the fake server sends at most a KEXINIT and never carries out a key
  // exchange.
  EXPECT_EQ(ssh_connect(session), SSH_ERROR);
  // ssh_get_error points into the session's own memory, so the text has to be read before
  // ssh_free.
  SshError error = libssh_error(ssh_get_error(session), ssh_get_error_code(session));
  ssh_free(session);
  return error;
}

TEST(Libssh, TakesEveryNameOfOurListsAndNoneOfThoseLeftOut) {
  const LibsshAlgorithms lists = libssh_algorithms();
  // libssh drops names it does not know without a word and fails only when
  // none is left, so each name is tried alone.
  const struct {
    ssh_options_e option;
    std::string list;
  } kinds[] = {
      {SSH_OPTIONS_KEY_EXCHANGE, lists.kex},
      {SSH_OPTIONS_HOSTKEYS, lists.host_key},
      {SSH_OPTIONS_CIPHERS_C_S, lists.cipher},
      {SSH_OPTIONS_CIPHERS_S_C, lists.cipher},
      {SSH_OPTIONS_HMAC_C_S, lists.mac},
      {SSH_OPTIONS_HMAC_S_C, lists.mac},
      {SSH_OPTIONS_COMPRESSION_C_S, lists.compression},
  };
  for (const auto& kind : kinds) {
    for (const std::string& name : split(kind.list)) {
      // A new session for each name, so that no earlier setting or error text can affect the
      // result.
      ssh_session session = ssh_new();
      EXPECT_EQ(ssh_options_set(session, kind.option, name.c_str()), SSH_OK) << name;
      ssh_free(session);
    }
  }
  // Should a later libssh learn one of these, it belongs back in the lists.
  for (std::string_view name : LIBSSH_LEAVES_OUT) {
    ssh_session session = ssh_new();
    // The name is a string_view, which need not end in a zero byte, so it is copied into a string
    // for the C call.
    EXPECT_EQ(ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, std::string(name).c_str()),
              SSH_ERROR)
        << name;
    EXPECT_EQ(ssh_get_error(session),
              "Setting method: no allowed algorithm for method \"kex algos\" (" +
                  std::string(name) + ")");
    ssh_free(session);
  }
}

TEST(Libssh, SendsOurListsInOrderEvenWhenTheUsersKnownHostsNamesTheHost) {
  // libssh would put the algorithm of a key it finds for the host in the
  // user's known_hosts first; apply_algorithms keeps it from looking.
  TempDir dir;
  // If libssh moved this key's algorithm to the front, the host key comparison below would fail.
  // That holds only while ecdsa-sha2-nistp521 is not already the first name in
  // ALGORITHMS.host_key.
  ssh_key key = nullptr;
  ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ECDSA_P521, 0, &key), SSH_OK);
  char* base64 = nullptr;
  ASSERT_EQ(ssh_pki_export_pubkey_base64(key, &base64), SSH_OK);

  KexLists server;
  server.host_key = "ssh-rsa";  // ends the exchange at once
  // Started before known_hosts is written, because the system picks the port and the entry has to
  // name it. The [host]:port form is the one OpenSSH uses for ports other than 22.
  FakeSshServer fake({.kexinit = server});
  TempDir::write(dir / "known_hosts", "[127.0.0.1]:" + std::to_string(fake.port()) +
                                          " ecdsa-sha2-nistp521 " + base64 + "\n");
  ssh_string_free_char(base64);
  ssh_key_free(key);

  failed_connection(fake.port(), dir / "known_hosts");
  // Joins the server's thread, which writes the identification and lists without a lock, so they
  // may be read only after this. It ends because failed_connection has already freed the session
  // and closed the connection.
  fake.wait();
  EXPECT_TRUE(fake.client_identification().starts_with("SSH-2.0-libssh_0.10"))
      << fake.client_identification();
  // Set only once all ten lists were read, so an early end of the talk stops the test here.
  ASSERT_TRUE(fake.client_lists());
  KexLists sent = *fake.client_lists();
  // ext-info-c and kex-strict-c-v00@openssh.com, which libssh adds itself,
  // end the key exchange list as ours has them.
  EXPECT_EQ(sent.kex, joined(ALGORITHMS.kex, true));
  EXPECT_EQ(sent.host_key, joined(ALGORITHMS.host_key, false));
  for (const std::string* list : {&sent.cipher_c_s, &sent.cipher_s_c})
    EXPECT_EQ(*list, joined(ALGORITHMS.cipher, false));
  for (const std::string* list : {&sent.mac_c_s, &sent.mac_s_c})
    EXPECT_EQ(*list, joined(ALGORITHMS.mac, false));
  for (const std::string* list : {&sent.compression_c_s, &sent.compression_s_c})
    EXPECT_EQ(*list, "none");
}

TEST(Libssh, EachHandshakeFailureBecomesItsProblem) {
  // Changes the default lists in one place. The untouched ones must hold names our client offers
  // too, or the failure could be about another list than the one under test.
  const auto lists = [](auto change) {
    KexLists lists;
    change(lists);
    return lists;
  };
  const struct {
    const char* name;
    FakeSshServer::Script script;
    // A function because the port, which NotSsh carries, is known only once the case's server is
    // listening.
    std::function<Problem(std::uint16_t port)> problem;
  } cases[] = {
      {"only_ssh_rsa_host_keys",
       {.kexinit = lists([](KexLists& l) { l.host_key = "ssh-rsa"; })},
       [](std::uint16_t) {
         return Problem::NoCommonAlgorithm{"127.0.0.1", "Key", {"ssh-rsa"}};
       }},
      {"old_key_exchange",
       {.kexinit = lists([](KexLists& l) { l.kex = "diffie-hellman-group1-sha1"; })},
       [](std::uint16_t) {
         return Problem::NoCommonAlgorithm{"127.0.0.1", "Kex", {"diffie-hellman-group1-sha1"}};
       }},
      {"cbc_ciphers_from_the_server",
       {.kexinit = lists([](KexLists& l) { l.cipher_s_c = "aes128-cbc,3des-cbc"; })},
       [](std::uint16_t) {
         return Problem::NoCommonAlgorithm{"127.0.0.1", "Cipher", {"aes128-cbc", "3des-cbc"}};
       }},
      {"md5_macs",
       {.kexinit = lists([](KexLists& l) { l.mac_c_s = l.mac_s_c = "hmac-md5"; })},
       [](std::uint16_t) {
         return Problem::NoCommonAlgorithm{"127.0.0.1", "Mac", {"hmac-md5"}};
       }},
      {"compression_only",
       {.kexinit = lists([](KexLists& l) { l.compression_c_s = "zlib@openssh.com"; })},
       [](std::uint16_t) {
         return Problem::NoCommonAlgorithm{"127.0.0.1", "Compression", {"zlib@openssh.com"}};
       }},
      {"server_disconnects",
       {.disconnect = "Too many connections"},
       [](std::uint16_t) {
         return Problem::Lost{"Received SSH_MSG_DISCONNECT: 2:Too many connections"};
       }},
      {"ssh1_only",
       {.raw = "SSH-1.5-OldServer\r\n"},
       [](std::uint16_t port) {
         return Problem::NotSsh{"127.0.0.1", port,
                                "No version of SSH protocol usable (banner: SSH-1.5-OldServer)"};
       }},
      {"no_identification_line",
       {.raw = std::string(300, 'x')},
       [](std::uint16_t port) {
         return Problem::NotSsh{"127.0.0.1", port, "Receiving banner: too large banner"};
       }},
  };
  for (const auto& c : cases) {
    // Takes one connection, so each case needs its own. It is destroyed at the end of the round,
    // after the client's session is gone, so its thread has nothing left to wait for.
    FakeSshServer fake(c.script);
    const SshError error = failed_connection(fake.port());
    EXPECT_EQ(handshake_problem(error, "127.0.0.1", fake.port()), c.problem(fake.port()))
        << c.name << ": " << error.message;
  }
}

TEST(Libssh, ALongServerListIsCutToWholeNames) {
  std::vector<std::string> names;
  KexLists server;
  // The default name would match one of ours and the handshake would get past this list.
  server.host_key.clear();
  // The names and commas come to 2509 bytes. The words before the list take 62 of the 1023 that
  // fit, which leaves 961: room for 23 whole names with their commas and the first 5 bytes of the
  // next, which must not be reported.
  for (int i = 0; i < 60; ++i) {
    names.push_back("made-up-host-key-algorithm-" + std::to_string(i) + "@example.org");
    server.host_key += (i ? "," : "") + names.back();
  }
  FakeSshServer fake({.kexinit = server});
  const SshError error = failed_connection(fake.port());
  EXPECT_EQ(error.message.size(), 1023u) << "libssh's error texts stop there";
  const Problem problem = handshake_problem(error, "127.0.0.1", fake.port());
  const auto* no_common = problem.as<Problem::NoCommonAlgorithm>();
  ASSERT_NE(no_common, nullptr) << error.message;
  EXPECT_EQ(no_common->kind, "Key");
  ASSERT_FALSE(no_common->offered.empty());
  // Shows that names were really cut off, and keeps names.begin() + size within the vector below.
  ASSERT_LT(no_common->offered.size(), names.size());
  EXPECT_EQ(no_common->offered,
            std::vector<std::string>(names.begin(), names.begin() + no_common->offered.size()));
}

}  // namespace
}  // namespace tessaly::ssh
