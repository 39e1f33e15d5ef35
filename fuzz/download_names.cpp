// A recursive download from a server that names its entries as the input
// says: "..", "/", NUL, names that differ only in case or normal form, bytes
// that are not UTF-8. The walk takes each listed folder as a download does,
// and every file and folder it keeps is placed under the download's target
// as the transfer places it. Beyond not crashing: no local path leaves the
// target (each is the target and one plain name per server name, none
// empty, ".", ".." or holding '/' or NUL), and no two things land on one
// local path, as the disk compares names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "names/names.h"
#include "queue/items.h"
#include "store_round_trip.h"
#include "transfer/transfer.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;

constexpr const char* TARGET = "download_names";
constexpr std::size_t DEEPEST = 4;
constexpr const char* ROOT = "/srv/downloads/item";

// The folder's listing, off the input: a count, then each entry's kind and
// name.
std::vector<sftp::Entry> listing(Input& input) {
  std::vector<sftp::Entry> entries;
  const std::size_t count = input.u8() % 9;
  for (std::size_t i = 0; i < count && !input.rest.empty(); ++i) {
    sftp::Entry entry;
    const std::uint8_t kind = input.u8();
    entry.type = kind % 4 == 0   ? sftp::ItemType::Folder
                 : kind % 4 == 3 ? sftp::ItemType::Link
                                 : sftp::ItemType::File;
    entry.size = kind;
    entry.name = input.bytes(input.u8() % 24);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void walk(Input& input, queue::Names& stack, bool blind, queue::WalkTables& tables) {
  const auto entries = transfer::server_folder_entries(listing(input), stack, blind, tables);
  for (const auto& entry : entries) {
    stack.push_back(entry.name);
    if (transfer::take_server_entry(entry, ROOT, stack, tables, nullptr) && stack.size() < DEEPEST)
      walk(input, stack, blind, tables);
    stack.pop_back();
  }
}

void placed(const std::string& target, const queue::Names& components,
            const queue::WalkTables& tables, bool blind, std::set<std::string>& taken) {
  const std::string local = queue::local_target(target, components, tables.local_names);
  require(local.find('\0') == std::string::npos, TARGET, "a local path holds NUL");
  const std::filesystem::path path(local);
  const auto relative = path.lexically_relative(target);
  std::size_t parts = 0;
  for (const auto& part : relative) {
    const std::string name = part.string();
    require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
            TARGET, "a local path leaves the target");
    ++parts;
  }
  require(parts == components.size(), TARGET, "a server name made other than one local name");
  require(local.starts_with(target + "/"), TARGET, "a local path outside the target");
  require(taken.insert(names::disk_key(local, blind)).second, TARGET,
          "two things land on one local path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool blind = data[0] & 1;
  Input input{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
  queue::WalkTables tables;
  queue::Names stack;
  walk(input, stack, blind, tables);

  const std::string target = "/home/user/Downloads/item";
  std::set<std::string> taken;
  for (const auto& folder : tables.folders) placed(target, folder, tables, blind, taken);
  for (const auto& file : tables.files) {
    require(!file.names.empty(), TARGET, "a file of a folder with no name");
    placed(target, file.names, tables, blind, taken);
  }
  return 0;
}
