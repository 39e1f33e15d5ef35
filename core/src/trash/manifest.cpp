#include "trash/manifest.h"

#include <array>
#include <utility>

#include "json/json.h"
#include "paths/paths.h"
#include "trash/lot_name.h"

namespace tessaly::trash {

namespace {

constexpr std::array<std::pair<TrashGesture, std::string_view>, 9> GESTURES = {{
    {TrashGesture::Delete, "delete"},
    {TrashGesture::Empty, "empty"},
    {TrashGesture::Restore, "restore"},
    {TrashGesture::Upload, "upload"},
    {TrashGesture::Sync, "sync"},
    {TrashGesture::Unknown, "unknown"},
    {TrashGesture::Move, "move"},
    {TrashGesture::Copy, "copy"},
    {TrashGesture::Decompress, "decompress"},
}};

json::Value optional_number(const std::optional<std::uint64_t>& n) {
  return n ? json::Value::unsigned_integer(*n) : json::Value::null();
}

// The root, or above the home for a path taken from it.
bool climbs_to_root(BytesView path) {
  const Bytes normal = paths::normalize(path);
  if (path.starts_with('/')) return normal == "/";
  return normal == ".." || normal.starts_with("../");
}

std::optional<TrashedItem> read_item(const json::Value& value, json::Errors& errors) {
  json::Fields fields(value, {"path", "folder", "bytes", "how"}, errors);
  for (std::string_view key : {"path", "folder", "how"})
    if (errors.ok() && !fields.has(key)) errors.fail("missing field `" + std::string(key) + "`");
  TrashedItem item;
  item.path = fields.form("path");
  // An item lies in its lot by its path: one cut short by a NUL, or the
  // root, which would be the lot's folder itself, names no item of it; nor
  // does a path from the home that climbs above it, which reaches the root
  // from a home that lies shallow enough.
  if (errors.ok() && (item.path.find('\0') != Bytes::npos || climbs_to_root(item.path)))
    errors.fail("an item's path names no place in its lot");
  item.folder = fields.boolean("folder", false);
  item.bytes = fields.optional_u64("bytes");
  const std::string how = fields.string("how");
  if (!errors.ok()) return std::nullopt;
  if (how == how_name(TrashedHow::Deleted)) {
    item.how = TrashedHow::Deleted;
  } else if (how == how_name(TrashedHow::Replaced)) {
    item.how = TrashedHow::Replaced;
  } else {
    errors.fail("unknown way an item went: " + how);
    return std::nullopt;
  }
  return item;
}

}  // namespace

std::string_view gesture_name(TrashGesture gesture) {
  for (const auto& [known, name] : GESTURES)
    if (known == gesture) return name;
  return "unknown";
}

std::string_view how_name(TrashedHow how) {
  return how == TrashedHow::Replaced ? "replaced" : "deleted";
}

std::string manifest_text(const Manifest& manifest) {
  std::vector<json::Value> items;
  items.reserve(manifest.items.size());
  for (const auto& item : manifest.items) {
    json::Value one = json::Value::object();
    one.add("path", json::form(item.path));
    one.add("folder", json::Value::boolean(item.folder));
    one.add("bytes", optional_number(item.bytes));
    one.add("how", json::Value::string(std::string(how_name(item.how))));
    items.push_back(std::move(one));
  }
  json::Value top = json::Value::object();
  top.add("version", json::Value::unsigned_integer(manifest.version));
  top.add("gesture", json::Value::string(std::string(gesture_name(manifest.gesture))));
  top.add("subject", json::form(manifest.subject));
  top.add("bytes", optional_number(manifest.bytes));
  top.add("items", json::Value::array(std::move(items)));
  return json::write_compact(top);
}

std::optional<Manifest> read_manifest_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  json::Errors errors;
  json::Fields fields(*parsed, {"version", "gesture", "subject", "bytes", "items"}, errors);
  for (std::string_view key : {"version", "gesture", "items"})
    if (errors.ok() && !fields.has(key)) errors.fail("missing field `" + std::string(key) + "`");
  Manifest manifest;
  manifest.version = fields.u32("version", MANIFEST_VERSION);
  const std::string gesture = fields.string("gesture");
  manifest.subject = fields.form("subject");
  manifest.bytes = fields.optional_u64("bytes");
  const json::Value* items = fields.array("items");
  if (!errors.ok() || !items) return std::nullopt;
  // A gesture of a later version is still a lot.
  for (const auto& [known, name] : GESTURES)
    if (name == gesture) manifest.gesture = known;
  manifest.items.reserve(items->items().size());
  for (const auto& value : items->items()) {
    auto item = read_item(value, errors);
    if (!item) return std::nullopt;
    manifest.items.push_back(std::move(*item));
  }
  return manifest;
}

std::optional<std::uint64_t> items_weight(const std::vector<TrashedItem>& items) {
  std::uint64_t sum = 0;
  for (const auto& item : items) {
    if (item.folder) return std::nullopt;
    sum += item.bytes.value_or(0);
  }
  return sum;
}

TrashLot lot_from_manifest(std::string name, Manifest manifest) {
  TrashLot lot;
  lot.date = lot_date(name).value_or(0);
  lot.name = std::move(name);
  lot.gesture = manifest.gesture;
  if (!manifest.subject.empty()) lot.subject = std::move(manifest.subject);
  lot.bytes = manifest.bytes ? manifest.bytes : items_weight(manifest.items);
  lot.items = std::move(manifest.items);
  return lot;
}

}  // namespace tessaly::trash
