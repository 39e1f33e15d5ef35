// The agent's answer as it comes over its socket: whatever the agent writes
// before it closes, asking it for its identities ends (no wait for more),
// and gives identities only when the bytes begin with one whole message of
// the protocol's size whose type is the identities answer and whose body is
// a list of identities, exactly that list.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "ssh/agent.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "ssh_agent_socket: %s\n", what);
    std::abort();
  }
}

std::uint32_t be32(std::string_view b) {
  return std::uint32_t(std::uint8_t(b[0])) << 24 | std::uint32_t(std::uint8_t(b[1])) << 16 |
         std::uint32_t(std::uint8_t(b[2])) << 8 | std::uint32_t(std::uint8_t(b[3]));
}

// An agent's socket for the whole run, in a folder of its own.
class AgentSocket {
 public:
  AgentSocket() {
    char folder[] = "/tmp/fuzz_agent.XXXXXX";
    require(::mkdtemp(folder) != nullptr, "no folder for the socket");
    folder_ = folder;
    path_ = folder_ + "/agent";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
    require(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd_, 4) == 0,
            "no agent socket");
  }
  const std::string& path() const { return path_; }

  // Takes one connection, reads its request, writes `answer` and closes.
  void answer_once(std::string_view answer) const {
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    char request[5];
    std::size_t got = 0;
    while (got < sizeof request) {
      const ssize_t n = ::recv(peer, request + got, sizeof request - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    require(got == 5 && std::string_view(request, 5) == std::string_view("\0\0\0\1\13", 5),
            "the request is not one REQUEST_IDENTITIES");
    std::size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t n = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(peer);
  }

  ~AgentSocket() {
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_, path_;
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AgentSocket agent;
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  std::thread serving([&] { agent.answer_once(answer); });
  auto identities = ssh::list_agent_identities(agent.path());
  serving.join();

  // What the answer must read as: one message of 1 to the limit's bytes, the
  // identities answer, its list readable.
  std::optional<std::vector<ssh::AgentIdentity>> expected;
  if (answer.size() >= 4) {
    const std::uint32_t length = be32(answer);
    if (length >= 1 && length <= ssh::AGENT_MESSAGE_LIMIT && answer.size() - 4 >= length &&
        std::uint8_t(answer[4]) == ssh::AGENT_IDENTITIES_ANSWER)
      expected = ssh::read_identities(answer.substr(5, length - 1));
  }
  if (identities) {
    require(expected.has_value(), "identities from an answer that holds none");
    require(*identities == *expected, "identities other than the answer's");
  } else {
    require(!expected, "an answer's identities lost");
    require(identities.error().is<Problem::AgentUnavailable>(), "a failure not the agent's");
  }
  return 0;
}
