// Fuzzes the reading of a key file that the user picks: any bytes, written
// to a file of their own, must give a key whose fingerprint comes exactly
// with its algorithm, or one of the reader's two problems.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// One folder for the whole run, removed when the process ends.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fuzz-read-key-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    folder_ = pattern;
    file_ = folder_ / "key";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  const std::filesystem::path& file = scratch.file();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "cannot write the input");
  }
  auto key = store_keys::read_key_file(file);
  if (key) {
    require(key->file == file.string() && key->name == "key", "the key names another file");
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
