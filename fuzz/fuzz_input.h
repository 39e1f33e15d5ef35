// What the targets that build a world from their input share: the input
// read a byte and a run of bytes at a time (nothing past its end), and a
// scratch folder of the process's own in memory for the files they lay out.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::fuzzing {

struct Input {
  std::string_view rest;
  bool empty() const { return rest.empty(); }
  // 0 once the input is spent.
  std::uint8_t u8() {
    if (rest.empty()) return 0;
    const auto v = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return v;
  }
  // At most n bytes: fewer when the input ends first.
  std::string bytes(std::size_t n) {
    n = std::min(n, rest.size());
    std::string out(rest.substr(0, n));
    rest.remove_prefix(n);
    return out;
  }
};

// A folder under /dev/shm made once for the process, emptied at each call
// and removed when the process ends.
inline const std::filesystem::path& scratch_folder() {
  struct Scratch {
    std::filesystem::path path;
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Scratch folder = [] {
    char name[] = "/dev/shm/tessaly-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) std::abort();
    return Scratch{made};
  }();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return folder.path;
}

inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tessaly::fuzzing
