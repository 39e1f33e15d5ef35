#include "store/putty_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaly::store_keys {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view ENCRYPTION_FIELD = "Encryption: ";
constexpr std::string_view COMMENT_FIELD = "Comment: ";
constexpr std::string_view PUBLIC_LINES_FIELD = "Public-Lines: ";
constexpr std::string_view NO_ENCRYPTION = "none";
// PuTTY's own bound on a key blob's lines (a blob of at most 256 KiB in
// lines of 64 characters).
constexpr std::size_t MAX_PUBLIC_LINES = 262144 / 48;
constexpr std::string_view OPENSSH_BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----";
// puttygen's reason when the pass phrase does not open the key; it says the
// same of an enciphered file whose MAC fails, as the two cannot be told apart.
constexpr std::string_view WRONG_PASSPHRASE = "wrong passphrase";
// No OpenSSH text of any key puttygen knows comes near this.
constexpr std::size_t MAX_OUTPUT_BYTES = 1 << 20;
constexpr std::size_t MAX_MESSAGE_BYTES = 4096;

// The descriptors the child finds its pass phrase and its output file at.
constexpr int PASSPHRASE_FD = 3;
constexpr int OUTPUT_FD = 4;
constexpr int FIRST_FREE_FD = 5;

Problem unreadable(std::string message) {
  return Problem::KeyUnreadable{"", KeyIssue::NotAKey, std::move(message)};
}

std::string error_text(int error) { return std::system_category().message(error); }

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Standard base64 with its padding; none for any other text.
std::optional<std::string> decode_padded_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The first SSH string of a key blob: the algorithm that it names.
std::optional<std::string_view> first_blob_string(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  const std::uint32_t length = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  if (length > blob.size() - 4) return std::nullopt;
  return blob.substr(4, length);
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// An anonymous memory file that is overwritten with zeros before it is
// closed: what it held (a key, a pass phrase) stays in no page it frees.
class MemoryFile {
 public:
  MemoryFile(const char* name, bool secret) : secret_(secret) {
    const int made = ::memfd_create(name, MFD_CLOEXEC);
    if (made < 0) {
      error_ = errno;
      return;
    }
    // Above the descriptors the child is given, so that no dup2 onto them
    // is ever a no-op that keeps close-on-exec set.
    fd_ = ::fcntl(made, F_DUPFD_CLOEXEC, FIRST_FREE_FD);
    if (fd_ < 0) error_ = errno;
    ::close(made);
  }
  ~MemoryFile() {
    if (fd_ < 0) return;
    if (secret_) wipe();
    ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Why it could not be made.
  int error() const { return error_; }
  int fd() const { return fd_; }

  bool write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Its first bytes, at most limit of them; none when it holds more.
  std::optional<std::string> read(std::size_t limit) const {
    struct stat status;
    if (::fstat(fd_, &status) != 0 || status.st_size < 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > limit) return std::nullopt;
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  void wipe() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) return;
    static constexpr std::array<char, 4096> ZEROS{};
    for (off_t at = 0; at < status.st_size;) {
      const auto part = static_cast<std::size_t>(
          std::min<off_t>(status.st_size - at, static_cast<off_t>(ZEROS.size())));
      const ssize_t n = ::pwrite(fd_, ZEROS.data(), part, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += n;
    }
  }

  int fd_ = -1;
  int error_ = 0;
  bool secret_;
};

struct Ended {
  bool in_time = false;
  int status = -1;  // as waitpid gives it
};

// Waits for the child at most limit, then kills its process group (its own
// session) and reaps it.
Ended wait_bounded(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto nap = 1ms;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return {true, status};
    if (got < 0 && errno != EINTR) return {true, -1};  // reaped elsewhere
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(nap);
    nap = std::min<std::chrono::milliseconds>(nap * 2, 20ms);
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {false, status};
}

// Starts the program in a session of its own (no terminal to prompt on),
// with default signals, the key file as standard input, the pass phrase and
// the output file at fixed descriptors and nothing else open.
Result<pid_t> spawn_converter(const PuttygenRun& run, const MemoryFile& key,
                              const MemoryFile& passphrase, const MemoryFile& output,
                              const MemoryFile& said) {
  const std::string passphrase_path = "/dev/fd/" + std::to_string(PASSPHRASE_FD);
  const std::string output_path = "/dev/fd/" + std::to_string(OUTPUT_FD);
  std::vector<std::string> args = {run.program,
                                   "-",
                                   "-O",
                                   "private-openssh-new",
                                   "-o",
                                   output_path,
                                   "--old-passphrase",
                                   passphrase_path,
                                   "--new-passphrase",
                                   "/dev/null"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return fail(unreadable("puttygen: no memory"));
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(unreadable("puttygen: no memory"));
  }
  posix_spawn_file_actions_adddup2(&actions, key.fd(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, said.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, said.fd(), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, passphrase.fd(), PASSPHRASE_FD);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), OUTPUT_FD);
  posix_spawn_file_actions_addclosefrom_np(&actions, FIRST_FREE_FD);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int started =
      posix_spawnp(&pid, run.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started == ENOENT)
    return fail(
        unreadable("PuTTY key files need puttygen (the package putty-tools), which is "
                   "not installed"));
  if (started != 0)
    return fail(unreadable("puttygen could not be started: " + error_text(started)));
  return pid;
}

}  // namespace

std::string converter_reason(std::string_view said) {
  // Its first line that says something: a message may begin with a blank.
  std::string_view line;
  while (!said.empty() && line.empty()) {
    const std::size_t end = std::min(said.find('\n'), said.size());
    line = said.substr(0, end);
    said.remove_prefix(std::min(end + 1, said.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  }
  if (const auto quote = line.rfind("': "); quote != std::string_view::npos)
    line.remove_prefix(quote + 3);
  constexpr std::string_view NAME = "puttygen: ";
  if (line.starts_with(NAME)) line.remove_prefix(NAME.size());
  return "puttygen: " + std::string(line);
}

bool is_putty_key(std::string_view text) { return text.starts_with(PUTTY_KEY_MARK); }

std::optional<PuttyKeyFacts> putty_key_facts(std::string_view text) {
  if (!is_putty_key(text)) return std::nullopt;
  const auto lines = lines_of(text);
  // "PuTTY-User-Key-File-<version>: <algorithm>", then the fields in
  // PuTTY's fixed order.
  if (lines.size() < 4) return std::nullopt;
  std::string_view head = lines[0].substr(PUTTY_KEY_MARK.size());
  const std::size_t colon = head.find(": ");
  if (colon == 0 || colon == std::string_view::npos ||
      !std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  PuttyKeyFacts facts;
  facts.algorithm = std::string(head.substr(colon + 2));
  if (facts.algorithm.empty() || !lines[1].starts_with(ENCRYPTION_FIELD) ||
      !lines[2].starts_with(COMMENT_FIELD) || !lines[3].starts_with(PUBLIC_LINES_FIELD))
    return std::nullopt;
  facts.encrypted = lines[1].substr(ENCRYPTION_FIELD.size()) != NO_ENCRYPTION;

  const std::string_view count_text = lines[3].substr(PUBLIC_LINES_FIELD.size());
  std::size_t count = 0;
  const auto [end, error] =
      std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  if (error != std::errc{} || end != count_text.data() + count_text.size() || count == 0 ||
      count > MAX_PUBLIC_LINES || count > lines.size() - 4)
    return std::nullopt;
  std::string encoded;
  for (std::size_t i = 0; i < count; ++i) encoded += lines[4 + i];
  auto blob = decode_padded_base64(encoded);
  if (!blob || first_blob_string(*blob) != std::string_view(facts.algorithm)) return std::nullopt;
  facts.public_blob = std::move(*blob);
  return facts;
}

Result<std::string> putty_to_openssh(std::string_view text,
                                     const std::optional<std::string>& passphrase,
                                     const PuttygenRun& run) {
  if (!is_putty_key(text)) return fail(unreadable("not a PuTTY key file"));
  const bool have_passphrase = passphrase && !passphrase->empty();
  // PuTTY enciphers only under a pass phrase that is not empty.
  if (const auto facts = putty_key_facts(text); facts && facts->encrypted && !have_passphrase)
    return fail(Problem::KeyPassphrase{""});

  MemoryFile key("tessaly-putty-key", true);
  MemoryFile secret("tessaly-putty-passphrase", true);
  MemoryFile output("tessaly-putty-openssh", true);
  MemoryFile said("tessaly-putty-said", false);
  for (const MemoryFile* file : {&key, &secret, &output, &said})
    if (!file->ok())
      return fail(unreadable("puttygen: no memory file: " + error_text(file->error())));
  if (!key.write(text) || (have_passphrase && !secret.write(*passphrase)))
    return fail(unreadable("puttygen: its input could not be written: " + error_text(errno)));

  auto pid = spawn_converter(run, key, secret, output, said);
  if (!pid) return fail(pid.error());
  const Ended ended = wait_bounded(*pid, run.limit);
  if (!ended.in_time)
    return fail(
        unreadable("puttygen did not finish within " + std::to_string(run.limit.count()) + " ms"));

  // A status taken by someone else's reaping leaves the output to judge.
  const bool unknown = ended.status == -1;
  const bool succeeded = unknown || (WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0);
  if (succeeded) {
    auto converted = output.read(MAX_OUTPUT_BYTES);
    if (converted && converted->starts_with(OPENSSH_BEGIN)) return std::move(*converted);
    if (converted) OPENSSL_cleanse(converted->data(), converted->size());
  }
  const std::string message = said.read(MAX_MESSAGE_BYTES).value_or("");
  if (message.find(WRONG_PASSPHRASE) != std::string::npos) return fail(Problem::KeyPassphrase{""});
  if (!message.empty()) return fail(unreadable(converter_reason(message)));
  if (succeeded) return fail(unreadable("puttygen: it gave no OpenSSH private key"));
  if (WIFSIGNALED(ended.status))
    return fail(unreadable("puttygen: ended by signal " + std::to_string(WTERMSIG(ended.status))));
  return fail(unreadable("puttygen: ended with status " +
                         std::to_string(WEXITSTATUS(ended.status)) + " and no reason"));
}

}  // namespace tessaly::store_keys
