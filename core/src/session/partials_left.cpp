/*
 * Keeps a list of unfinished remote files for each connection in a small JSON file and clears them
 * from the server. PartialsLeft::of gives callers naming the same file one shared object, whose
 * mutex guards the set in memory; the file is read on first use and rewritten after changes.
 * remove_partials_left works in the background from a copy of the list and crosses off paths the
 * server no longer has.
 */
#include "session/partials_left.h"

#include <map>

#include "json/json.h"
#include "paths/paths.h"
#include "session/links.h"
#include "session/shared.h"
#include "store/store_file.h"

namespace tessaly::session {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t FORMAT = 1;

std::string read_all(const fs::path& file) {
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rbe")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

std::string write_partials(const std::set<Bytes>& paths) {
  json::Value partials = json::Value::array();
  for (const Bytes& path : paths) partials.push(json::form(path));
  json::Value document = json::Value::object();
  document.add("format", json::Value::integer(FORMAT));
  document.add("partials", std::move(partials));
  return json::write_pretty(document);
}

// Entries that are not readable path forms are skipped, and the format number is not looked at.
// Skipped entries are absent from the file after the next save.
std::set<Bytes> read_partials(std::string_view text) {
  std::set<Bytes> paths;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return paths;
  const json::Value* partials = parsed->find("partials");
  if (!partials || !partials->is_array()) return paths;
  for (const json::Value& item : partials->items())
    if (auto path = json::read_form(item)) paths.insert(std::move(*path));
  return paths;
}

std::shared_ptr<PartialsLeft> PartialsLeft::of(const fs::path& app_folder,
                                               std::string_view connection) {
  static std::mutex mutex;
  static std::map<fs::path, std::weak_ptr<PartialsLeft>> records;
  const fs::path file = app_folder / "partials-left" / (std::string(connection) + ".json");
  std::lock_guard lock(mutex);
  // Lookup and creation share one lock, since two records of one file would each save their own
  // set over the other's. The weak pointer lets a record end with its last holder; a later call
  // makes a new one.
  auto& weak = records[file];
  auto record = weak.lock();
  if (!record) {
    record = std::make_shared<PartialsLeft>(file);
    weak = record;
  }
  return record;
}

PartialsLeft::PartialsLeft(fs::path file) : file_(std::move(file)) {}

// Needs mutex_ held. The file is read once per record, so later changes made to it from outside
// are not seen.
void PartialsLeft::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  paths_ = read_partials(read_all(file_));
}

void PartialsLeft::save_locked() const {
  std::error_code ec;
  if (paths_.empty()) {
    fs::remove(file_, ec);
    return;
  }
  fs::create_directories(file_.parent_path(), ec);
  (void)store::write_whole(file_, write_partials(paths_));
}

void PartialsLeft::note(BytesView path, bool left) {
  std::lock_guard lock(mutex_);
  load_locked();
  const bool changed = left ? paths_.insert(Bytes(path)).second : paths_.erase(Bytes(path)) > 0;
  if (changed) save_locked();
}

std::set<Bytes> PartialsLeft::listed() {
  std::lock_guard lock(mutex_);
  load_locked();
  return paths_;
}

void remove_partials_left(const std::shared_ptr<Shared>& shared,
                          std::shared_ptr<PartialsLeft> record) {
  std::weak_ptr<Shared> weak = shared;
  auto tidy = [weak, record]() -> asio::awaitable<void> {
    const std::set<Bytes> listed = record->listed();
    if (listed.empty()) co_return;
    auto held = weak.lock();
    if (!held) co_return;
    SessionLink link(held);
    // Let go before the wait, which has no time limit and would otherwise hold the session open.
    held.reset();
    auto live = co_await link.wait_connected();
    if (!live) co_return;
    for (const Bytes& partial : listed) {
      // A send of this session may be writing it again already.
      if (auto now = weak.lock()) {
        auto [folder, name] = paths::folder_and_name(partial);
        if (now->partial_holders(folder, name) > 0) continue;
      }
      auto removed = co_await (*live)->work->remove(partial);
      // A file already missing counts as removed. Other failures leave the path listed: if the
      // line drops at the second of three, the first is forgotten and the other two stay in the
      // record.
      if (removed || removed.error().is<Problem::Missing>()) record->note(partial, false);
      if (!removed && removed.error().connection_gone()) co_return;
    }
  };
  shared->runtime().spawn(std::move(tidy), [](std::exception_ptr) {});
}

}  // namespace tessaly::session
