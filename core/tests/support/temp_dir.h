// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Small file helpers for fixtures.
  static void write(const std::filesystem::path& file, std::string_view bytes);
  static std::string read(const std::filesystem::path& file);
  // Every regular file under the folder, by its path inside it, with its
  // bytes; empty when there is no such folder.
  static std::map<std::string, std::string> files_in(const std::filesystem::path& folder);

 private:
  std::filesystem::path path_;
};

// The folder every temporary folder of a test program's run lies in, named
// by its process, so that the next run removes it when a signal or a
// timeout ended this one before its destructors ran. TMPDIR names it for the
// run and what the run starts; a test program the run starts in turn makes
// its own beside it. Made first thing in a test program's main, before any
// thread starts: it sets TMPDIR, which the threads read at any time after.
class RunTempDir {
 public:
  RunTempDir();
  const std::filesystem::path& path() const { return dir_->path(); }

 private:
  std::optional<TempDir> dir_;
};

}  // namespace tessaly::testing
