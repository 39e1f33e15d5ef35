/*
 * Turns an edit's record into its JSON document and back. write() lays the fields out in file
 * order and leaves the format number to the store; read() hands read_body() to the store, which
 * calls it on the parsed document. Faults are not thrown: every reader here puts them in one
 * json::Errors and still returns a value, so that value means something only while errors.ok().
 * read_record() wraps the outcome in the StoredRecord that later changes are written through.
 */
#include "edit/edit_record.h"

#include <string_view>

#include "edit/copies.h"
#include "store/document.h"
#include "store/settings.h"

namespace tessaly::edit {

namespace fs = std::filesystem;
using json::Value;

namespace {

// Indexed by the enumerator's value, so the order must match EditVersionOrigin: Sent is 1 and
// finds "Sent". An enumerator added there without a name here would index past the end.
constexpr std::string_view ORIGINS[] = {"Opened", "Sent", "Server"};

std::string_view origin_name(EditVersionOrigin origin) {
  return ORIGINS[static_cast<std::size_t>(origin)];
}

// The inverse of origin_name(). The match is exact, so "sent" gives none.
std::optional<EditVersionOrigin> origin_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(ORIGINS); ++i) {
    if (ORIGINS[i] == name) return static_cast<EditVersionOrigin>(i);
  }
  return std::nullopt;
}

// Null keeps "no time known" apart from the time 0, which is written as 0.
Value optional_number(const std::optional<std::int64_t>& value) {
  return value ? Value::integer(*value) : Value::null();
}

// The size goes through the unsigned form because the upper half of its 64-bit range does not fit
// a signed number.
Value write_version(const KeptVersion& version) {
  Value object = Value::object();
  object.add("number", Value::integer(version.number));
  object.add("at", Value::integer(version.at));
  object.add("size", Value::unsigned_integer(version.size));
  object.add("digest", Value::string(version.digest));
  object.add("origin", Value::string(std::string(origin_name(version.origin))));
  return object;
}

// The origin's name as a string, or as an object whose single key it is
// (the form of a unit variant written as a map).
std::optional<EditVersionOrigin> read_origin(const Value& value) {
  // Both "Sent" and {"Sent": null} read as Sent; {"Sent": 1} or an object with two keys gives
  // none.
  if (value.is_string()) return origin_named(value.as_string());
  if (value.is_object() && value.members().size() == 1 && value.members()[0].second.is_null())
    return origin_named(value.members()[0].first);
  return std::nullopt;
}

// All five keys must be there, since a version with a made-up number or digest would pass for a
// real one. On a fault the version returned is partly or wholly the default.
KeptVersion read_version(const Value& value, json::Errors& errors) {
  KeptVersion version;
  if (!value.is_object()) {
    errors.fail("a version is not an object");
    return version;
  }
  json::Fields fields(value, {"number", "at", "size", "digest", "origin"}, errors);
  for (std::string_view key : {"number", "at", "size", "digest", "origin"}) {
    if (!fields.has(key)) errors.fail("missing field `" + std::string(key) + "`");
  }
  // origin is dereferenced below without a check, so a missing key has to end the reading here.
  // The errors are the whole document's: a fault met earlier in another field ends it too.
  if (!errors.ok()) return version;
  version.number = fields.u32("number", 0);
  version.at = fields.i64("at", 0);
  version.size = fields.u64("size", 0);
  version.digest = fields.string("digest");
  if (auto origin = read_origin(*fields.get("origin"))) {
    version.origin = *origin;
  } else {
    errors.fail("unknown variant of `origin`");
  }
  return version;
}

}  // namespace

namespace edit_record {

// The order of these calls is the order of the keys in the file. A new field needs its line here,
// its key in the list in read_body() and a read there; with one left out it does not survive a
// save and a reload.
std::string write(const EditRecord& r, std::uint32_t format) {
  Value aside = Value::array();
  for (const auto& name : r.aside) aside.push(Value::string(name));
  Value versions = Value::array();
  for (const auto& version : r.versions) versions.push(write_version(version));
  std::vector<json::Member> body;
  body.emplace_back("connection", Value::string(r.connection));
  body.emplace_back("path", json::form(r.path));
  body.emplace_back("name", Value::string(r.name));
  body.emplace_back("editor", settings_json::write_editor_choice(r.editor));
  body.emplace_back("opened_at", Value::integer(r.opened_at));
  body.emplace_back("opened_size", Value::unsigned_integer(r.opened_size));
  body.emplace_back("opened_modified", optional_number(r.opened_modified));
  body.emplace_back("server_size", Value::unsigned_integer(r.server_size));
  body.emplace_back("server_modified", optional_number(r.server_modified));
  body.emplace_back("digest", Value::string(r.digest));
  body.emplace_back("sent_at", optional_number(r.sent_at));
  body.emplace_back("marked", Value::boolean(r.marked));
  body.emplace_back("aside", std::move(aside));
  body.emplace_back("versions", std::move(versions));
  return store::write_document(format, std::move(body));
}

// Numbers and the mark pass their fallback along (0, false), unlike the keys of a version, which
// are required.
EditRecord read_body(const Value& document, json::Errors& errors) {
  EditRecord r;
  json::Fields fields(document,
                      {"connection", "path", "name", "editor", "opened_at", "opened_size",
                       "opened_modified", "server_size", "server_modified", "digest", "sent_at",
                       "marked", "aside", "versions"},
                      errors);
  r.connection = fields.string("connection");
  r.path = fields.form("path");
  r.name = fields.string("name");
  // Empty is the absent name, which names no copy either; anything else
  // must stay in the edit's folder.
  if (errors.ok() && !r.name.empty() && !is_copy_name(r.name))
    errors.fail("`name` is not a file name");
  // Without an editor object the record keeps the default choice.
  if (const Value* editor = fields.object("editor"))
    r.editor = settings_json::read_editor_choice(*editor, errors);
  r.opened_at = fields.i64("opened_at", 0);
  r.opened_size = fields.u64("opened_size", 0);
  r.opened_modified = fields.optional_i64("opened_modified");
  r.server_size = fields.u64("server_size", 0);
  r.server_modified = fields.optional_i64("server_modified");
  r.digest = fields.string("digest");
  r.sent_at = fields.optional_i64("sent_at");
  r.marked = fields.boolean("marked", false);
  if (const Value* aside = fields.array("aside")) {
    for (const auto& item : aside->items()) r.aside.push_back(json::read_string(item, errors));
  }
  // A bad version does not stop the loop; its fault stays in errors and condemns the document as a
  // whole.
  if (const Value* versions = fields.array("versions")) {
    for (const auto& item : versions->items()) r.versions.push_back(read_version(item, errors));
  }
  return r;
}

store::FileRead<EditRecord> read(const fs::path& path) {
  return store::read_file<EditRecord>(path, EditRecord{}, read_body);
}

}  // namespace edit_record

// Gives a record even when the reading failed, so callers must look at `problems` to tell an empty
// record from a damaged one. The refusal travels inside the stored record, where it goes on
// forbidding writes.
std::unique_ptr<StoredRecord> read_record(const fs::path& path, std::vector<Problem>& problems) {
  auto read = edit_record::read(path);
  if (read.problem) problems.push_back(*read.problem);
  return std::make_unique<StoredRecord>(path, std::move(read.value), std::move(read.refusal));
}

}  // namespace tessaly::edit
