// A tiny SSH peer on 127.0.0.1 that says only what a test scripts: its
// identification, one KEXINIT with the lists it is given (or a disconnect, or
// any raw bytes), then reads until the client goes. It records the client's
// identification and the lists of the client's KEXINIT, which is what our
// configuration puts on the wire. One connection; every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

// The ten name-lists of a KEXINIT, in the protocol's order.
struct KexLists {
  std::string kex = "curve25519-sha256";
  std::string host_key = "ssh-ed25519";
  std::string cipher_c_s = "aes128-ctr";
  std::string cipher_s_c = "aes128-ctr";
  std::string mac_c_s = "hmac-sha2-256";
  std::string mac_s_c = "hmac-sha2-256";
  std::string compression_c_s = "none";
  std::string compression_s_c = "none";
  std::string language_c_s;
  std::string language_s_c;

  std::array<std::string*, 10> all() {
    return {&kex,     &host_key,        &cipher_c_s,      &cipher_s_c,   &mac_c_s,
            &mac_s_c, &compression_c_s, &compression_s_c, &language_c_s, &language_s_c};
  }
};

class FakeSshServer {
 public:
  static constexpr std::chrono::milliseconds WAIT{5000};

  // What the server sends once the client connected.
  struct Script {
    std::string identification = "SSH-2.0-OpenSSH_9.6\r\n";
    // Sent after the client's KEXINIT was read; when none, only the raw bytes
    // are sent, before reading anything.
    std::optional<KexLists> kexinit;
    std::optional<std::string> disconnect;  // instead of the KEXINIT: reason 2 and this text
    std::string raw;
  };

  explicit FakeSshServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the fake SSH server cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeSshServer() {
    ::shutdown(listener_, SHUT_RDWR);
    wait();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // Waits for the end of the conversation: free the client first.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& client_identification() const { return client_identification_; }
  const std::optional<KexLists>& client_lists() const { return client_lists_; }

 private:
  static void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  }
  static std::uint32_t get32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
  }
  // An unencrypted binary packet: length, padding length, payload, padding.
  static std::string packet(const std::string& payload) {
    std::size_t padding = 8 - (4 + 1 + payload.size()) % 8;
    if (padding < 4) padding += 8;
    std::string out;
    put32(out, static_cast<std::uint32_t>(1 + payload.size() + padding));
    out.push_back(static_cast<char>(padding));
    out += payload;
    out.append(padding, '\0');
    return out;
  }

  bool read_more(int fd, std::string& into) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(WAIT.count())) <= 0) return false;
    char buffer[16384];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  void send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void serve() {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(WAIT.count())) <= 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!script_.kexinit && !script_.disconnect) {
      send(fd, script_.raw);
    } else {
      send(fd, script_.identification);
      talk(fd);
    }
    std::string rest;
    while (read_more(fd, rest)) rest.clear();  // until the client goes
    ::close(fd);
  }

  void talk(int fd) {
    std::string in;
    while (in.find("\r\n") == std::string::npos) {
      if (!read_more(fd, in)) return;
    }
    client_identification_ = in.substr(0, in.find("\r\n"));
    in.erase(0, in.find("\r\n") + 2);
    while (in.size() < 4 || in.size() < 4 + std::size_t{get32(in, 0)}) {
      if (!read_more(fd, in)) return;
    }
    // Payload: message 20, a 16-byte cookie, then the ten name-lists.
    KexLists lists;
    std::size_t at = 4 + 1 + 1 + 16;
    for (std::string* list : lists.all()) {
      if (at + 4 > in.size() || get32(in, at) > in.size() - at - 4) return;
      const std::uint32_t length = get32(in, at);
      *list = in.substr(at + 4, length);
      at += 4 + length;
    }
    client_lists_ = lists;

    if (script_.disconnect) {
      std::string payload(1, '\x01');  // SSH_MSG_DISCONNECT
      put32(payload, 2);
      put32(payload, static_cast<std::uint32_t>(script_.disconnect->size()));
      payload += *script_.disconnect;
      put32(payload, 0);
      send(fd, packet(payload));
      return;
    }
    std::string payload(1, '\x14');  // SSH_MSG_KEXINIT
    payload.append(16, '\x5a');
    for (std::string* list : script_.kexinit->all()) {
      put32(payload, static_cast<std::uint32_t>(list->size()));
      payload += *list;
    }
    payload.push_back('\0');  // no guessed packet follows
    put32(payload, 0);
    send(fd, packet(payload));
  }

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string client_identification_;
  std::optional<KexLists> client_lists_;
};

}  // namespace tessaly::testing
