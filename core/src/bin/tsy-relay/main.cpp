// tsy-relay: the remote shell that the application gives rsync. It reaches
// no server itself: it hands the remote command to the application's
// session over a Unix-domain socket and carries rsync's streams as frames
// (a type byte, a 32-bit big-endian length, the payload) until the
// application sends the command's exit status. It links nothing of the
// application's core.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frames.h"

namespace {

using tsy_relay::HELLO;
using tsy_relay::INPUT;
using tsy_relay::INPUT_END;

// Standard input goes in pieces of at most this size, and frames from the
// application are carried through a buffer of this size, whatever length
// they announce.
constexpr std::size_t PIECE = 65'536;
// The longest socket path the relay tries: what every platform's socket
// address holds, with its closing NUL (104 bytes), though Linux's holds more.
constexpr std::size_t MOST_SOCKET_PATH = 103;
static_assert(MOST_SOCKET_PATH < sizeof(sockaddr_un{}.sun_path));
constexpr int FAILED = 255;
// The application reads a hello as soon as it takes the connection, and
// closes one whose hello it has not read within 10 seconds; a hello still
// unread after this long sits with a listener that nobody serves.
constexpr long TAKEN_WITHIN_MS = 30'000;
// The application sends a beat every 15 seconds on a connection it serves,
// whatever the command says; one that stays quiet for four of them is
// served no more.
constexpr int QUIET_MS = 60'000;

constexpr std::string_view NOT_FROM_RSYNC = "tsy-relay: run by rsync, from Tessaly\n";
constexpr std::string_view NO_ANSWER = "tsy-relay: Tessaly does not answer\n";

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      value = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      value = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      value = (value << 6) | (next & 0x3f);
    }
    if ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10ffff)) ||
        (value >= 0xd800 && value <= 0xdfff))
      return false;
    i += extra + 1;
  }
  return true;
}

// The words after the host, joined with single spaces; none when there is
// no host or nothing after it.
std::optional<std::string> remote_command(int argc, char** argv) {
  int at = 1;
  while (at < argc) {
    const std::string_view arg = argv[at];
    if (arg == "-l" || arg == "-p") {
      at += 2;
    } else if (!arg.empty() && arg.front() == '-') {
      ++at;
    } else {
      break;
    }
  }
  if (at >= argc) return std::nullopt;  // no host
  ++at;
  if (at >= argc) return std::nullopt;  // nothing after the host
  std::string command;
  for (int i = at; i < argc; ++i) {
    if (!is_utf8(argv[i])) return std::nullopt;
    if (i > at) command += ' ';
    command += argv[i];
  }
  return command;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_utf8(value)) return std::nullopt;
  return std::string(value);
}

void say(std::string_view message) {
  std::size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = ::write(STDERR_FILENO, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Sends all of it; a send interrupted by a signal is repeated.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::size_t HEADER = 5;

void put_header(char* at, unsigned char type, std::uint32_t length) {
  at[0] = static_cast<char>(type);
  at[1] = static_cast<char>(length >> 24);
  at[2] = static_cast<char>(length >> 16);
  at[3] = static_cast<char>(length >> 8);
  at[4] = static_cast<char>(length);
}

bool send_frame(int fd, unsigned char type, const char* payload, std::uint32_t length) {
  char header[HEADER];
  put_header(header, type, length);
  return send_all(fd, header, sizeof header) && (length == 0 || send_all(fd, payload, length));
}

// Exactly size bytes, or false at the end of the connection, an error, or
// a silence of the application past its bound.
bool receive_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, QUIET_MS);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return false;
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of it to fd; a full non-blocking descriptor is waited for.
bool write_out(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, 1);
    } else {
      return false;
    }
  }
  return true;
}

// rsync's standard input to the application, piece by piece, then the end
// of input. A read that fails, however it fails (an interrupted one is not
// tried again), ends the input as its end does.
void* pump_stdin(void* arg) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  // Each piece is read behind room for its header, and the frame leaves in
  // one send.
  static char buffer[HEADER + PIECE];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer + HEADER, PIECE);
    if (n <= 0) break;
    put_header(buffer, INPUT, static_cast<std::uint32_t>(n));
    if (!send_all(fd, buffer, HEADER + static_cast<std::size_t>(n))) {
      ::close(fd);
      return nullptr;
    }
  }
  send_frame(fd, INPUT_END, nullptr, 0);
  ::close(fd);
  return nullptr;
}

// Frames from the application until its exit status; the payload of each
// is carried through the one fixed buffer, and nothing past the status is
// read.
int relay_main(int fd) {
  static char buffer[PIECE];
  tsy_relay::FrameReader reader;
  bool written = true;
  auto give = [&written](tsy_relay::Sink sink, std::string_view piece) {
    const int out = sink == tsy_relay::Sink::Output ? STDOUT_FILENO : STDERR_FILENO;
    written = written && write_out(out, piece.data(), piece.size());
  };
  while (!reader.exit_code()) {
    const std::size_t wanted = reader.wanted(PIECE);
    if (!receive_exactly(fd, buffer, wanted)) return FAILED;
    reader.take(std::string_view(buffer, wanted), give);
    if (!written) return FAILED;
  }
  return *reader.exit_code();
}

// A standard descriptor that is not open would be taken by the socket.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// The relay serves the rsync that started it and nobody else: once that
// rsync is gone, nobody reads what the relay would write, so it goes too.
bool follow_parent() {
  const pid_t parent = ::getppid();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // A parent gone before the request was made sends no signal.
  return ::getppid() == parent;
}

void sleep_ms(long ms) {
  timespec pause{ms / 1'000, (ms % 1'000) * 1'000'000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Whether the application took the connection and read the hello: a
// connection waiting in the backlog of a listener that nobody serves
// would otherwise wait for ever. Asked in short steps at first, since the
// hello is normally read at once.
bool hello_taken(int fd) {
  long waited = 0;
  long step = 1;
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, SIOCOUTQ, &unread) != 0) return true;  // nothing to tell by
    if (unread == 0) return true;
    if (waited >= TAKEN_WITHIN_MS) return false;
    sleep_ms(step);
    waited += step;
    step = step < 64 ? step * 2 : 64;
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  ::signal(SIGPIPE, SIG_IGN);
  if (!follow_parent()) return FAILED;

  const auto command = remote_command(argc, argv);
  const auto socket_path = variable("TSY_RELAY_SOCKET");
  const auto token = variable("TSY_RELAY_TOKEN");
  if (!command || !socket_path || !token) {
    say(NOT_FROM_RSYNC);
    return FAILED;
  }

  if (socket_path->size() > MOST_SOCKET_PATH || socket_path->find('\0') != std::string::npos) {
    say(NO_ANSWER);
    return FAILED;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    say(NO_ANSWER);
    return FAILED;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path->data(), socket_path->size());
  int connected;
  do {
    connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    say(NO_ANSWER);
    ::close(fd);
    return FAILED;
  }

  std::string hello = *token + '\n' + *command;
  if (hello.size() > UINT32_MAX ||
      !send_frame(fd, HELLO, hello.data(), static_cast<std::uint32_t>(hello.size()))) {
    ::close(fd);
    return FAILED;
  }
  if (!hello_taken(fd)) {
    say(NO_ANSWER);
    ::close(fd);
    return FAILED;
  }
  const int pump_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (pump_fd < 0) {
    ::close(fd);
    return FAILED;
  }
  pthread_t pump;
  if (::pthread_create(&pump, nullptr, pump_stdin,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(pump_fd))) != 0) {
    ::close(pump_fd);
    ::close(fd);
    return FAILED;
  }
  ::pthread_detach(pump);
  const int status = relay_main(fd);
  ::close(fd);
  return status;
}
