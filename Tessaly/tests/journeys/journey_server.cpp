// The server a journey runs against: the real sshd of the core's test
// support on 127.0.0.1 with throwaway accounts, kept up until standard
// input closes, and the fault proxy in front of it. It prints one JSON line
// for the journey to read: the server's port and the proxy's, the host
// key's fingerprints, and each account's name, password, home and
// authorized_keys file (read at each sign-in, so a journey may add keys).
// Then each line it reads is a command to the proxy, answered "ok" once it
// holds: "delay MS" (each way), "stall", "resume", "cut", "refuse on" (each
// new connection closed at once, as by a server gone) and "refuse off".
//   tessaly_journey_server [accounts]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/test_accounts.h"

namespace {

// Stopped by a signal, the server ends as it does when the journey lets
// go: its input closed, so that its accounts and folders are removed.
void end_input(int) { ::close(STDIN_FILENO); }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaly::testing;
  if (auto why = TestAccounts::unavailable()) {
    std::cout << "{\"unavailable\": " << quoted(*why) << "}" << std::endl;
    return 0;
  }
  const int count = argc > 1 ? std::stoi(argv[1]) : 1;
  struct sigaction ending {};
  ending.sa_handler = end_input;
  sigemptyset(&ending.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &ending, nullptr);
  try {
    // The accounts outlive the server that serves them.
    TestAccounts accounts;
    SshServer server;
    FaultProxy proxy(server.port());
    std::string line = "{\"port\": " + std::to_string(server.port()) +
                       ", \"proxy_port\": " + std::to_string(proxy.port()) + ", \"fingerprints\": [";
    bool first = true;
    for (const auto& [type, fingerprint] : server.host_key_fingerprints()) {
      line += (first ? "" : ", ") + quoted(fingerprint);
      first = false;
    }
    line += "], \"accounts\": [";
    for (int i = 0; i < count; ++i) {
      AccountOptions options;
      options.password = "journey-Pass" + std::to_string(i + 1);
      const TestAccount& account = accounts.create(options);
      line += (i ? ", " : "") + std::string("{\"name\": ") + quoted(account.name) +
              ", \"password\": " + quoted(account.password) + ", \"home\": " + quoted(account.home.string()) +
              ", \"uid\": " + std::to_string(account.uid) +
              ", \"authorized_keys\": " + quoted(server.authorized_keys(account.name).string()) + "}";
    }
    line += "]}";
    std::cout << line << std::endl;
    // Up until the journey lets go.
    std::string command;
    while (std::getline(std::cin, command)) {
      std::istringstream words(command);
      std::string verb;
      words >> verb;
      if (verb == "delay") {
        long ms = 0;
        words >> ms;
        proxy.delay(std::chrono::milliseconds(ms));
      } else if (verb == "stall") {
        proxy.stall();
      } else if (verb == "resume") {
        proxy.resume();
      } else if (verb == "cut") {
        proxy.cut();
      } else if (verb == "refuse") {
        std::string on;
        words >> on;
        proxy.refuse(on == "on");
      } else {
        std::cout << "unknown command: " << command << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    }
  } catch (const std::exception& error) {
    std::cout << "{\"error\": " << quoted(error.what()) << "}" << std::endl;
    return 1;
  }
  return 0;
}
