// The first version's folder of projects as an import finds it on this
// computer: files named as the input says (projects, hidden ones, other
// endings, folders and links bearing a project's name), their bytes and the
// settings file's off the input. Beyond not crashing: the scan reads the
// folder the settings name when it is an absolute folder, else the given
// one; it lists exactly its regular files (links to them too) named
// "<name>.vlon", not hidden, in path order; each as its bytes read, named
// after its file; and the settings as the file holds them.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "legacy/legacy.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;
namespace fs = std::filesystem;

constexpr const char* TARGET = "legacy_folder";

constexpr const char* NAMES[] = {"shop.vlon", ".hidden.vlon", "blog.vlon.bak", "site.VLON",
                                 "vlon",      "a.b.vlon",     ".vlon",         "x.vlon"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path root = fuzzing::scratch_folder();
  std::error_code ignored;
  const fs::path projects = root / "Servers";
  const fs::path other = root / "Elsewhere";
  fs::create_directory(projects);
  fs::create_directory(other);
  const fs::path settings = root / "user_settings.xml";

  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::uint8_t count = input.u8() % 8;
  for (std::uint8_t i = 0; i < count && !input.rest.empty(); ++i) {
    const std::uint8_t kind = input.u8();
    const fs::path in = (kind & 0x80 ? other : projects);
    const std::string name = kind & 0x40 ? std::to_string(i) + "-" + NAMES[kind % std::size(NAMES)]
                                         : NAMES[kind % std::size(NAMES)];
    const fs::path file = in / name;
    if (fs::exists(fs::symlink_status(file))) continue;
    switch ((kind >> 3) & 3) {
      case 0:
      case 1:
        fuzzing::write_file(file, input.bytes(input.u8() * 4));
        break;
      case 2:
        fs::create_directory(file, ignored);
        break;
      default: {
        // A link to another file, or one that leads nowhere.
        const fs::path target = other / ("target-" + std::to_string(i));
        if (kind & 4) fuzzing::write_file(target, input.bytes(input.u8()));
        fs::create_symlink(target, file, ignored);
        break;
      }
    }
  }
  const std::uint8_t with_settings = input.u8();
  if (with_settings & 1) {
    std::string text = input.bytes(input.u8() * 2);
    if (with_settings & 2)
      text = "<?xml version=\"1.0\"?><root><custom_path_index>" +
             (with_settings & 4 ? other.string() : std::string("Elsewhere")) +
             "</custom_path_index><lang>" + text + "</lang></root>";
    fuzzing::write_file(settings, text);
  }

  const legacy::ScannedFolder scanned = legacy::scan_folder(projects, settings);
  require(scanned.settings == legacy::read_settings(settings), TARGET,
          "the settings read otherwise");
  fs::path expected = projects;
  if (scanned.settings && scanned.settings->custom_folder) {
    const fs::path custom = *scanned.settings->custom_folder;
    if (custom.is_absolute() && fs::is_directory(custom, ignored)) expected = custom;
  }
  require(scanned.folder == expected, TARGET, "another folder read than the settings say");
  if (expected != projects && expected != other) return 0;

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(expected, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || name.size() <= 5 || !name.ends_with(".vlon")) continue;
    if (!fs::is_regular_file(entry.path(), ignored)) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  require(scanned.projects.size() == files.size(), TARGET, "other project files than the folder's");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& project = scanned.projects[i];
    require(project.file == files[i], TARGET, "a project of another file, or out of order");
    std::ifstream in(files[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    require(project == legacy::project_of(files[i], bytes), TARGET,
            "a project read otherwise than its bytes");
    require(project.name == files[i].stem().string(), TARGET, "a project not named after its file");
  }
  return 0;
}
