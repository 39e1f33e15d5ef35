// Fuzzes the reading of a key file that the user picks: any bytes, held in
// a file in memory, must give a key whose fingerprint comes exactly with its
// algorithm, or one of the reader's two problems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/keys.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "read_key: %s\n", what);
    std::abort();
  }
}

// One file in memory for the whole run, reached by its descriptor's path:
// nothing of the input touches a disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("key", MFD_CLOEXEC)) {
    require(fd_ >= 0, "no file in memory");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The file holding exactly these bytes.
  const std::filesystem::path& holding(const std::uint8_t* data, std::size_t size) const {
    require(::ftruncate(fd_, 0) == 0, "cannot empty the file");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      require(n > 0, "cannot write the input");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }
  std::string name() const { return std::to_string(fd_); }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile memory;
  const std::filesystem::path& file = memory.holding(data, size);
  auto key = store_keys::read_key_file(file);
  if (key) {
    require(key->file == file.string() && key->name == memory.name(),
            "the key names another file");
    require(key->algorithm.has_value() == key->fingerprint.has_value(),
            "a fingerprint without its algorithm");
    if (key->fingerprint) {
      require(key->fingerprint->starts_with("SHA256:") && key->fingerprint->size() == 50,
              "a fingerprint that is no SHA-256 digest");
      require(!key->algorithm->empty(), "an empty algorithm");
    } else {
      require(key->needs_passphrase, "a key with nothing known that needs no pass phrase");
    }
    require(size <= store_keys::MAX_KEY_FILE_BYTES, "a file over the limit read");
    return 0;
  }
  if (const auto* unreadable = key.error().as<Problem::KeyUnreadable>()) {
    require(unreadable->reason != KeyIssue::Missing, "an existing file reported missing");
    require(!unreadable->message.empty(), "a refusal without words");
  } else {
    require(key.error().is<Problem::Local>(), "a problem the reader never gives");
  }
  return 0;
}
