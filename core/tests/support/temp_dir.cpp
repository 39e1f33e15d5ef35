#include "support/temp_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tessaly::testing {

namespace {
constexpr int REMOVE_ATTEMPTS = 10;
constexpr std::string_view PREFIX = "tessaly-test-";

void remove_folder(const std::filesystem::path& path) {
  std::error_code ec;
  // Tests may leave folders without rights; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // Work still ending may remove a file of its own meanwhile, and a removal
  // that meets an entry already gone stops there: it is tried again.
  for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
    ec.clear();
    std::filesystem::remove_all(path, ec);
    if (!std::filesystem::exists(path, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A test program that ends by a signal, by _exit or killed never runs its
// destructors: the folders of programs no longer running, named by their
// process, are removed by the next one, once.
void remove_left_folders(const std::filesystem::path& temp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(PREFIX, 0) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(PREFIX.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc{} || end == rest.data() || *end != '-' || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    remove_folder(entry.path());
  }
}
}  // namespace

TempDir::TempDir() {
  const auto temp = std::filesystem::temp_directory_path();
  static std::once_flag swept;
  std::call_once(swept, [&] { remove_left_folders(temp); });
  std::string pattern =
      (temp / (std::string(PREFIX) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { remove_folder(path_); }

RunTempDir::RunTempDir() {
  // The temporary folder the first run of the programs was given.
  static constexpr const char* OUTER = "TESSALY_TESTS_OUTER_TMPDIR";
  if (const char* outer = std::getenv(OUTER)) {
    if (*outer)
      ::setenv("TMPDIR", outer, 1);
    else
      ::unsetenv("TMPDIR");
  } else {
    const char* temp = std::getenv("TMPDIR");
    ::setenv(OUTER, temp ? temp : "", 1);
  }
  dir_.emplace();
  // The test accounts reach their homes through it.
  std::filesystem::permissions(dir_->path(),
                               std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  ::setenv("TMPDIR", dir_->path().c_str(), 1);
}

void TempDir::write(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> TempDir::files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file())
      files[it->path().lexically_relative(folder).string()] = read(it->path());
  return files;
}

}  // namespace tessaly::testing
