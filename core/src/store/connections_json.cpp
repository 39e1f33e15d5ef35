// connections.json. The writer emits each record's keys in one fixed order
// and leaves out the optional ones that are absent or empty; the reader takes
// what the writer leaves out as its default and refuses anything else that
// does not fit, so that a file either reads whole or is set aside.
#include "store/connections_json.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace tessaly::connections_json {
namespace {

using json::Value;

// Both directions go through this table: color_word when writing, color_of_word when reading. The
// words are what stands in saved files, so changing one makes a file that holds the old word fail
// to read. A new colour needs its own row and a larger array size; without a row it would be
// written as "gray" and come back as Gray.
constexpr std::array<std::pair<ConnectionColor, std::string_view>, 7> COLOR_WORDS = {{
    {ConnectionColor::Red, "red"},
    {ConnectionColor::Orange, "orange"},
    {ConnectionColor::Yellow, "yellow"},
    {ConnectionColor::Green, "green"},
    {ConnectionColor::Blue, "blue"},
    {ConnectionColor::Purple, "purple"},
    {ConnectionColor::Gray, "gray"},
}};

std::string_view color_word(ConnectionColor color) {
  for (const auto& [value, word] : COLOR_WORDS) {
    if (value == color) return word;
  }
  return "gray";  // unreachable: every colour has its word
}

// The match is exact, so "Red" is not "red". None means an unknown word, which read_connection
// turns into an error.
std::optional<ConnectionColor> color_of_word(std::string_view word) {
  for (const auto& [value, known] : COLOR_WORDS) {
    if (known == word) return value;
  }
  return std::nullopt;
}

// --- Writing ---------------------------------------------------------------

Value form_list(const std::vector<Bytes>& paths) {
  Value list = Value::array();
  // Server paths are Bytes and go through json::form, while texts of this computer go through
  // Value::string. The reader has to keep the same pairing, so these elements come back through
  // json::read_form.
  for (const Bytes& path : paths) list.push(json::form(path));
  return list;
}

Value write_auth(const Auth& auth) {
  Value object = Value::object();
  if (std::holds_alternative<Auth::Password>(auth.value)) {
    object.add("kind", Value::string("password"));
  } else if (const auto* key = std::get_if<Auth::KeyFile>(&auth.value)) {
    object.add("kind", Value::string("key_file"));
    // Written even when empty, because read_auth refuses a "key_file" object that has no "file".
    object.add("file", Value::string(key->file));
  } else {
    // This branch takes whatever is neither Password nor KeyFile. Another alternative added to the
    // variant would land here and be saved as "agent", so it needs its own branch and its own word
    // in read_auth.
    object.add("kind", Value::string("agent"));
  }
  return object;
}

Value write_result(const SyncResult& result) {
  Value object = Value::object();
  object.add("sent", Value::integer(result.sent));
  object.add("replaced", Value::integer(result.replaced));
  object.add("deleted", Value::integer(result.deleted));
  object.add("complete", Value::boolean(result.complete));
  return object;
}

Value write_point(const SyncPoint& point) {
  Value object = Value::object();
  object.add("id", Value::string(point.id));
  // Dropping an empty label loses nothing, since an empty label and no label mean the same to
  // shown_name().
  if (!point.label.empty()) object.add("label", Value::string(point.label));
  object.add("server", json::form(point.server));
  object.add("local", Value::string(point.local));
  Value excluded = Value::array();
  for (const std::string& pattern : point.excluded) excluded.push(Value::string(pattern));
  // Unlike the label, the list is written even when it is empty, as [].
  object.add("excluded", std::move(excluded));
  object.add("keeps_deleted", Value::boolean(point.keeps_deleted));
  object.add("skips_preview", Value::boolean(point.skips_preview));
  // Presence is tested, not the value: a last_run of 0 is written as 0, and only a point that has
  // none lacks the key.
  if (point.last_run) object.add("last_run", Value::integer(*point.last_run));
  if (point.last_result) object.add("last_result", write_result(*point.last_result));
  return object;
}

Value write_points(const std::vector<SyncPoint>& points) {
  Value list = Value::array();
  for (const SyncPoint& point : points) list.push(write_point(point));
  return list;
}

Value write_bookmark(const Bookmark& bookmark) {
  Value object = Value::object();
  object.add("path", json::form(bookmark.path));
  object.add("name", Value::string(bookmark.name));
  if (!bookmark.label.empty()) object.add("label", Value::string(bookmark.label));
  return object;
}

Value write_imported(const Imported& imported) {
  Value object = Value::object();
  object.add("uuid", Value::string(imported.uuid));
  object.add("file", Value::string(imported.file));
  object.add("at", Value::integer(imported.at));
  // Once the store has moved these points into the connection this list is empty and the key
  // disappears, while the connection's own "sync_points" is always written.
  if (!imported.sync_points.empty()) object.add("sync_points", write_points(imported.sync_points));
  return object;
}

// The order of the add calls is the order of the keys in the file. A key added here also needs its
// place in read_connection, both in the list of names given to json::Fields and in a read whose
// default matches what is left out here.
Value write_connection(const Connection& c) {
  Value object = Value::object();
  object.add("id", Value::string(c.id));
  object.add("name", Value::string(c.name));
  object.add("host", Value::string(c.host));
  object.add("port", Value::integer(c.port));
  object.add("user", Value::string(c.user));
  object.add("auth", write_auth(c.auth));
  // An optional that holds an empty folder is still written; only none leaves the key out. Turning
  // an empty start folder into none is the work of tidied(), before the record gets here.
  if (c.start_folder) object.add("start_folder", json::form(*c.start_folder));
  object.add("show_hidden", Value::boolean(c.show_hidden));
  if (c.color) object.add("color", Value::string(std::string(color_word(*c.color))));
  if (!c.label.empty()) object.add("label", Value::string(c.label));
  // Only true is ever written, as a missing key reads as false. show_hidden could not be shortened
  // in the same way, because its default is true.
  if (c.read_only) object.add("read_only", Value::boolean(true));
  Value bookmarks = Value::array();
  for (const Bookmark& bookmark : c.bookmarks) bookmarks.push(write_bookmark(bookmark));
  object.add("bookmarks", std::move(bookmarks));
  if (c.last_folder) object.add("last_folder", json::form(*c.last_folder));
  if (c.last_used) object.add("last_used", Value::integer(*c.last_used));
  if (!c.domain_folders.empty()) object.add("domain_folders", form_list(c.domain_folders));
  if (!c.confirmed_sites.empty()) {
    Value sites = Value::array();
    // The sites go out in list order and the reader does not sort them again, so the order the
    // connection keeps is the order that comes back.
    for (const ConfirmedSite& site : c.confirmed_sites) {
      Value one = Value::object();
      one.add("folder", json::form(site.folder));
      one.add("url", Value::string(site.url));
      sites.push(std::move(one));
    }
    object.add("confirmed_sites", std::move(sites));
  }
  if (c.imported) object.add("imported", write_imported(*c.imported));
  object.add("sync_points", write_points(c.sync_points));
  // Only the flag goes into the file; the secret itself stays in the keychain.
  object.add("secret_kept", Value::boolean(c.secret_kept));
  return object;
}

// --- Reading ---------------------------------------------------------------
// Every record must be an object: json::Fields refuses anything else.

// The elements of a list member; an absent list is empty.
template <class Read>
void read_list(json::Fields& fields, std::string_view key, Read read) {
  const Value* list = fields.array(key);
  // The caller's vector is left as it was, which is empty for every caller here.
  if (list == nullptr) return;
  for (const Value& item : list->items()) {
    // The errors are shared by the nested readers, so a failure deep inside one element also ends
    // the lists around it. If the second of five connections has a bad point, the third is never
    // read. What was gathered until then stays in the vector, so the result counts only when the
    // errors are still ok.
    if (!fields.errors().ok()) return;
    read(item);
  }
}

SyncResult read_result(const Value& value, json::Errors& errors) {
  SyncResult result;
  json::Fields fields(value, {"sent", "replaced", "deleted", "complete"}, errors);
  result.sent = fields.u32("sent", 0);
  result.replaced = fields.u32("replaced", 0);
  result.deleted = fields.u32("deleted", 0);
  result.complete = fields.boolean("complete", false);
  return result;
}

SyncPoint read_point(const Value& value, json::Errors& errors) {
  SyncPoint point;
  json::Fields fields(value,
                      {"id", "label", "server", "local", "excluded", "keeps_deleted",
                       "skips_preview", "last_run", "last_result"},
                      errors);
  point.id = fields.string("id");
  point.label = fields.string("label");
  point.server = fields.form("server");
  point.local = fields.string("local");
  read_list(fields, "excluded",
            [&](const Value& item) { point.excluded.push_back(json::read_string(item, errors)); });
  point.keeps_deleted = fields.boolean("keeps_deleted", false);
  point.skips_preview = fields.boolean("skips_preview", false);
  point.last_run = fields.optional_i64("last_run");
  // Without the key last_result stays none, which differs from a result whose counts are all 0:
  // the first says that no result is known, the second that a run changed nothing.
  if (const Value* result = fields.optional_object("last_result")) {
    point.last_result = read_result(*result, errors);
  }
  return point;
}

// Serves a connection and its import record alike, since both keep their points under the same
// key. The caller's json::Fields must have "sync_points" among its names.
std::vector<SyncPoint> read_points(json::Fields& fields) {
  std::vector<SyncPoint> points;
  read_list(fields, "sync_points",
            [&](const Value& item) { points.push_back(read_point(item, fields.errors())); });
  return points;
}

// "kind" names the variant and may stand anywhere in the object; the other
// members are those of the variant, and any member a variant does not use
// is ignored.
Auth read_auth(const Value& value, json::Errors& errors) {
  Auth auth;
  const auto kind = json::read_kind(value, {"password", "key_file", "agent"}, errors);
  // A default Auth already holds Password, so this return looks like a password sign-in; the
  // caller has to go by the errors and not by the value.
  if (!kind) return auth;
  if (*kind == "password") {
    auth.value = Auth::Password{};
  } else if (*kind == "agent") {
    auth.value = Auth::Agent{};
  } else {
    // The object is opened a second time, now for the member that only this variant uses. The
    // other kinds never reach this, so a "file" beside "agent" is not looked at.
    json::Fields key(value, {"file"}, errors);
    // Only absence is refused here. A "file" that is present but blank is a matter for
    // invalid_fields, which reports it as the Key field.
    if (!key.has("file")) {
      errors.fail("missing field `file`");
      return auth;
    }
    auth.value = Auth::KeyFile{key.string("file")};
  }
  return auth;
}

Bookmark read_bookmark(const Value& value, json::Errors& errors) {
  Bookmark bookmark;
  json::Fields fields(value, {"path", "name", "label"}, errors);
  bookmark.path = fields.form("path");
  bookmark.name = fields.string("name");
  bookmark.label = fields.string("label");
  return bookmark;
}

Imported read_imported(const Value& value, json::Errors& errors) {
  Imported imported;
  json::Fields fields(value, {"uuid", "file", "at", "sync_points"}, errors);
  imported.uuid = fields.string("uuid");
  imported.file = fields.string("file");
  imported.at = fields.i64("at", 0);
  imported.sync_points = read_points(fields);
  return imported;
}

Connection read_connection(const Value& value, json::Errors& errors) {
  Connection c;
  json::Fields fields(value,
                      {"id", "name", "host", "port", "user", "auth", "start_folder", "show_hidden",
                       "color", "label", "read_only", "bookmarks", "last_folder", "last_used",
                       "domain_folders", "confirmed_sites", "imported", "sync_points", "secret_kept"},
                      errors);
  c.id = fields.string("id");
  c.name = fields.string("name");
  c.host = fields.string("host");
  // The default is the one the record itself starts with. The writer emits the port even when it
  // is 22, so the default serves files that lack the key.
  c.port = fields.u16("port", 22);
  c.user = fields.string("user");
  if (const Value* auth = fields.object("auth")) c.auth = read_auth(*auth, errors);
  c.start_folder = fields.optional_form("start_folder");
  // The default must stay true to agree with Connection; with false, a record lacking the key
  // would start hiding files.
  c.show_hidden = fields.boolean("show_hidden", true);
  if (std::optional<std::string> word = fields.optional_string("color")) {
    c.color = color_of_word(*word);
    // An unknown word fails the read instead of leaving the connection without a colour. Taken as
    // none, it would be lost at the next save, because the writer leaves out a colour that is
    // absent.
    if (!c.color) errors.fail("unknown variant `" + *word + "` of the colour");
  }
  c.label = fields.string("label");
  c.read_only = fields.boolean("read_only", false);
  read_list(fields, "bookmarks",
            [&](const Value& item) { c.bookmarks.push_back(read_bookmark(item, errors)); });
  c.last_folder = fields.optional_form("last_folder");
  c.last_used = fields.optional_i64("last_used");
  read_list(fields, "domain_folders",
            [&](const Value& item) { c.domain_folders.push_back(json::read_form(item, errors)); });
  read_list(fields, "confirmed_sites", [&](const Value& item) {
    json::Fields site(item, {"folder", "url"}, errors);
    // Elements are appended in file order, with no sorting and no search for a second site of the
    // same folder. keep_confirmed_site finds its insertion point by binary search, so it relies on
    // the list having been sorted when it was written.
    c.confirmed_sites.push_back(ConfirmedSite{site.form("folder"), site.string("url")});
  });
  if (const Value* imported = fields.optional_object("imported")) {
    c.imported = read_imported(*imported, errors);
  }
  c.sync_points = read_points(fields);
  c.secret_kept = fields.boolean("secret_kept", false);
  return c;
}

}  // namespace

// The format number is the caller's choice and is written as given, ahead of the connections.
std::string write(const std::vector<Connection>& connections, std::uint32_t format) {
  Value list = Value::array();
  for (const Connection& connection : connections) list.push(write_connection(connection));
  Value document = Value::object();
  document.add("format", Value::integer(format));
  document.add("connections", std::move(list));
  return json::write_pretty(document);
}

// Looks at "connections" alone, so judging the "format" member is left to the caller. A document
// without the list gives no connections. After a failure the vector may hold the records read so
// far, the last of them half filled, so the errors must be checked before it is used.
std::vector<Connection> read_body(const Value& document, json::Errors& errors) {
  std::vector<Connection> connections;
  json::Fields fields(document, {"connections"}, errors);
  read_list(fields, "connections",
            [&](const Value& item) { connections.push_back(read_connection(item, errors)); });
  return connections;
}

}  // namespace tessaly::connections_json
