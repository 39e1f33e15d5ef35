// What the readers of the store's bodies accept and refuse, and the values
// they fill in for what a file leaves out.
#include <gtest/gtest.h>

#include <string>

#include "records.h"
#include "store/connections_json.h"

namespace tessaly::testing {
namespace {

enum class Body { Connections, Settings, KnownHosts, News, Usage };

// Picks the record type and the reader that belong to a body and tells only whether the text was
// accepted; the value read is thrown away. On a refusal, fault is there to receive the reason.
bool reads(Body body, std::string_view text, std::string* fault) {
  // Without a default label, compilers can warn when a new Body has no case here.
  switch (body) {
    case Body::Connections:
      return read_text<std::vector<Connection>>(text, connections_json::read_body, fault)
          .has_value();
    case Body::Settings:
      return read_text<Settings>(text, settings_json::read_body, fault).has_value();
    case Body::KnownHosts:
      return read_text<std::vector<KnownHost>>(text, known_hosts_json::read_body, fault)
          .has_value();
    case Body::News:
      return read_text<NewsMemory>(text, news_json::read_body, fault).has_value();
    case Body::Usage:
      return read_text<UsageMemory>(text, usage_json::read_body, fault).has_value();
  }
  // Reached only with a value outside the enumerators, since each case returns.
  return false;
}

// One row of the table: a document for one reader and whether it must be accepted. The name is
// what a failure prints, so it should be unique and telling.
struct ReadCase {
  const char* name;
  Body body;
  const char* text;
  bool reads;
};

// One connection object inside a document, for the cases below.
#define CONNECTION(members) "{\"format\": 1, \"connections\": [{" members "}]}"
// Both macros build one text by joining neighbouring string literals, so the argument must be a
// literal itself. POINT("") gives {"format": 1, "connections": [{"sync_points": [{}]}]}. They are
// undefined again after the table.
#define POINT(members) CONNECTION("\"sync_points\": [{" members "}]")

// Rules that run through the table: unknown keys are skipped, whatever their value. Null is
// accepted only for members that may be absent from the record, such as color, last_used or
// language; lists, booleans and plain strings refuse it. A known member given twice is refused
// even with equal values, as in usage_twice. The exceptions are members that are skipped, such as
// the file of a password, and the keys of the editors map. The format member may be missing here.
const ReadCase READ_CASES[] = {
    // connections.json: the top object
    {"top_only_format", Body::Connections, R"({"format": 1})", true},
    {"top_unknown_key", Body::Connections, R"({"format": 1, "servers": [1, 2]})", true},
    {"connections_null", Body::Connections, R"({"format": 1, "connections": null})", false},
    {"connections_object", Body::Connections, R"({"format": 1, "connections": {}})", false},
    {"connections_twice", Body::Connections, R"({"connections": [], "connections": []})", false},
    {"connection_not_object", Body::Connections, R"({"connections": [["id", "name"]]})", false},
    {"connection_empty_object", Body::Connections, CONNECTION(""), true},
    // a connection's members
    {"port_max", Body::Connections, CONNECTION(R"("port": 65535)"), true},
    {"port_70000", Body::Connections, CONNECTION(R"("port": 70000)"), false},
    {"port_fraction", Body::Connections, CONNECTION(R"("port": 22.5)"), false},
    {"port_exponent", Body::Connections, CONNECTION(R"("port": 2.2e1)"), false},
    {"port_string", Body::Connections, CONNECTION(R"("port": "22")"), false},
    {"port_negative", Body::Connections, CONNECTION(R"("port": -1)"), false},
    {"name_twice", Body::Connections, CONNECTION(R"("name": "a", "name": "b")"), false},
    {"name_null", Body::Connections, CONNECTION(R"("name": null)"), false},
    {"name_number", Body::Connections, CONNECTION(R"("name": 5)"), false},
    {"show_hidden_null", Body::Connections, CONNECTION(R"("show_hidden": null)"), false},
    {"read_only_string", Body::Connections, CONNECTION(R"("read_only": "true")"), false},
    {"secret_kept_number", Body::Connections, CONNECTION(R"("secret_kept": 1)"), false},
    {"label_null", Body::Connections, CONNECTION(R"("label": null)"), false},
    {"unknown_key_in_connection", Body::Connections, CONNECTION(R"("password": {"x": 1})"), true},
    {"optional_members_null", Body::Connections,
     CONNECTION(R"("start_folder": null, "color": null, "last_folder": null,
                   "last_used": null, "imported": null)"),
     true},
    {"last_used_fraction", Body::Connections, CONNECTION(R"("last_used": 1.5)"), false},
    {"last_used_past_i64", Body::Connections, CONNECTION(R"("last_used": 9223372036854775808)"),
     false},
    {"last_used_negative", Body::Connections, CONNECTION(R"("last_used": -5)"), true},
    // colours
    {"color_word", Body::Connections, CONNECTION(R"("color": "gray")"), true},
    {"color_capital", Body::Connections, CONNECTION(R"("color": "Red")"), false},
    {"color_unknown_word", Body::Connections, CONNECTION(R"("color": "grey")"), false},
    {"color_number", Body::Connections, CONNECTION(R"("color": 0)"), false},
    // auth
    {"auth_without_kind", Body::Connections, CONNECTION(R"("auth": {"file": "/k"})"), false},
    {"auth_empty", Body::Connections, CONNECTION(R"("auth": {})"), false},
    {"auth_null", Body::Connections, CONNECTION(R"("auth": null)"), false},
    {"auth_string", Body::Connections, CONNECTION(R"("auth": "password")"), false},
    {"auth_kind_capital", Body::Connections, CONNECTION(R"("auth": {"kind": "Password"})"), false},
    {"auth_kind_unknown", Body::Connections, CONNECTION(R"("auth": {"kind": "token"})"), false},
    {"auth_kind_number", Body::Connections, CONNECTION(R"("auth": {"kind": 0})"), false},
    {"auth_kind_twice", Body::Connections,
     CONNECTION(R"("auth": {"kind": "agent", "kind": "agent"})"), false},
    {"key_file_without_file", Body::Connections, CONNECTION(R"("auth": {"kind": "key_file"})"),
     false},
    {"key_file_file_null", Body::Connections,
     CONNECTION(R"("auth": {"kind": "key_file", "file": null})"), false},
    {"key_file_file_twice", Body::Connections,
     CONNECTION(R"("auth": {"kind": "key_file", "file": "/a", "file": "/b"})"), false},
    {"password_ignores_odd_file", Body::Connections,
     CONNECTION(R"("auth": {"kind": "password", "file": 5, "file": []})"), true},
    {"auth_unknown_key", Body::Connections,
     CONNECTION(R"("auth": {"kind": "agent", "socket": "/tmp/a"})"), true},
    // lists and byte paths
    {"bookmarks_null", Body::Connections, CONNECTION(R"("bookmarks": null)"), false},
    {"bookmarks_object", Body::Connections, CONNECTION(R"("bookmarks": {})"), false},
    {"bookmark_path_null", Body::Connections, CONNECTION(R"("bookmarks": [{"path": null}])"),
     false},
    {"bookmark_unknown_key", Body::Connections,
     CONNECTION(R"("bookmarks": [{"path": "/a", "icon": "star"}])"), true},
    {"domain_folders_null", Body::Connections, CONNECTION(R"("domain_folders": null)"), false},
    {"domain_folder_null_element", Body::Connections, CONNECTION(R"("domain_folders": [null])"),
     false},
    {"form_bytes", Body::Connections, CONNECTION(R"("start_folder": [47, 0, 255])"), true},
    {"form_empty_array", Body::Connections, CONNECTION(R"("start_folder": [])"), true},
    {"form_byte_256", Body::Connections, CONNECTION(R"("start_folder": [47, 256])"), false},
    {"form_byte_negative", Body::Connections, CONNECTION(R"("last_folder": [-1])"), false},
    {"form_string_element", Body::Connections, CONNECTION(R"("domain_folders": [["/"]])"), false},
    {"form_number", Body::Connections, CONNECTION(R"("start_folder": 47)"), false},
    {"form_object", Body::Connections, CONNECTION(R"("start_folder": {"bytes": [47]})"), false},
    // imports
    {"imported_string", Body::Connections, CONNECTION(R"("imported": "yes")"), false},
    {"imported_unknown_key", Body::Connections,
     CONNECTION(R"("imported": {"uuid": "{x}", "version": 3})"), true},
    {"imported_points_null", Body::Connections, CONNECTION(R"("imported": {"sync_points": null})"),
     false},
    {"imported_at_string", Body::Connections, CONNECTION(R"("imported": {"at": "0"})"), false},
    // synchronisation points and their results
    {"points_null", Body::Connections, CONNECTION(R"("sync_points": null)"), false},
    {"point_empty", Body::Connections, POINT(""), true},
    {"point_unknown_key", Body::Connections, POINT(R"("schedule": "daily")"), true},
    {"point_server_null", Body::Connections, POINT(R"("server": null)"), false},
    {"point_local_bytes", Body::Connections, POINT(R"("local": [47])"), false},
    {"point_excluded_null", Body::Connections, POINT(R"("excluded": null)"), false},
    {"point_excluded_number", Body::Connections, POINT(R"("excluded": [".git", 1])"), false},
    {"point_optionals_null", Body::Connections, POINT(R"("last_run": null, "last_result": null)"),
     true},
    {"result_empty", Body::Connections, POINT(R"("last_result": {})"), true},
    {"result_unknown_key", Body::Connections, POINT(R"("last_result": {"seconds": 4})"), true},
    {"result_sent_negative", Body::Connections, POINT(R"("last_result": {"sent": -1})"), false},
    {"result_sent_past_u32", Body::Connections, POINT(R"("last_result": {"sent": 4294967296})"),
     false},
    {"result_complete_null", Body::Connections, POINT(R"("last_result": {"complete": null})"),
     false},
    {"result_array", Body::Connections, POINT(R"("last_result": [1, 2, 3, true])"), false},

    // settings.json
    {"settings_only_format", Body::Settings, R"({"format": 1})", true},
    {"settings_unknown_key", Body::Settings, R"({"theme": "dark"})", true},
    {"settings_show_hidden_any", Body::Settings, R"({"show_hidden": "yes", "show_hidden": 1})",
     true},
    {"language_null", Body::Settings, R"({"language": null, "download_folder": null})", true},
    {"language_number", Body::Settings, R"({"language": 5})", false},
    {"language_twice", Body::Settings, R"({"language": "fr", "language": "en"})", false},
    {"download_folder_object", Body::Settings, R"({"download_folder": {}})", false},
    {"boolean_null", Body::Settings, R"({"notify_transfers": null})", false},
    {"boolean_string", Body::Settings, R"({"server_trash": "false"})", false},
    {"on_conflict_each", Body::Settings, R"({"on_conflict": "keep_both"})", true},
    {"on_conflict_unknown", Body::Settings, R"({"on_conflict": "never"})", false},
    {"on_conflict_capital", Body::Settings, R"({"on_conflict": "Ask"})", false},
    {"on_conflict_null", Body::Settings, R"({"on_conflict": null})", false},
    {"editor_null", Body::Settings, R"({"editor": null})", false},
    {"editor_without_kind", Body::Settings, R"({"editor": {"path": "/a"}})", false},
    {"editor_kind_unknown", Body::Settings, R"({"editor": {"kind": "vim"}})", false},
    {"editor_app_without_path", Body::Settings, R"({"editor": {"kind": "app"}})", false},
    {"editor_app_path_null", Body::Settings, R"({"editor": {"kind": "app", "path": null}})", false},
    {"editor_path_before_kind", Body::Settings, R"({"editor": {"path": "/a", "kind": "app"}})",
     true},
    {"editor_system_ignores_path", Body::Settings, R"({"editor": {"kind": "system", "path": 5}})",
     true},
    {"editors_null", Body::Settings, R"({"editors": null})", false},
    {"editors_array", Body::Settings, R"({"editors": []})", false},
    {"editors_value_string", Body::Settings, R"({"editors": {"php": "system"}})", false},
    {"editors_key_twice", Body::Settings,
     R"({"editors": {"md": {"kind": "system"}, "md": {"kind": "internal"}}})", true},

    // known_hosts.json
    {"hosts_only_format", Body::KnownHosts, R"({"format": 1})", true},
    {"hosts_null", Body::KnownHosts, R"({"hosts": null})", false},
    {"hosts_element_string", Body::KnownHosts, R"({"hosts": ["example.com"]})", false},
    {"host_entry_empty", Body::KnownHosts, R"({"hosts": [{}]})", true},
    {"host_entry_unknown_key", Body::KnownHosts, R"({"hosts": [{"comment": "x"}]})", true},
    {"host_port_65536", Body::KnownHosts, R"({"hosts": [{"port": 65536}]})", false},
    {"host_port_string", Body::KnownHosts, R"({"hosts": [{"port": "22"}]})", false},
    {"host_added_fraction", Body::KnownHosts, R"({"hosts": [{"added": 1.5}]})", false},
    {"host_added_negative", Body::KnownHosts, R"({"hosts": [{"added": -1}]})", true},
    {"host_twice", Body::KnownHosts, R"({"hosts": [{"host": "a", "host": "b"}]})", false},
    {"host_fingerprint_null", Body::KnownHosts, R"({"hosts": [{"fingerprint": null}]})", false},

    // news.json and usage.json
    {"news_only_format", Body::News, R"({"format": 1})", true},
    {"news_null", Body::News, R"({"last_seen": null})", true},
    {"news_unknown_key", Body::News, R"({"last_seen": "https://a/", "seen_at": 5})", true},
    {"news_number", Body::News, R"({"last_seen": 5})", false},
    {"news_twice", Body::News, R"({"last_seen": "a", "last_seen": "b"})", false},
    {"usage_only_format", Body::Usage, R"({"format": 1})", true},
    {"usage_null", Body::Usage, R"({"id": null})", true},
    {"usage_array", Body::Usage, R"({"id": ["3f2a"]})", false},
    {"usage_twice", Body::Usage, R"({"id": null, "id": null})", false},
};

#undef POINT
#undef CONNECTION

// Integers must be written as integers and fit their type: 2.2e1 equals 22 and is still refused as
// a port, 4294967296 is one more than 32 unsigned bits hold, and 9223372036854775808 is one more
// than a signed 64-bit number holds. Words such as colours and kinds match exactly, capitals
// included. Byte paths take a string or an array of numbers from 0 to 255, while the local side of
// a point takes only a string.
TEST(StoreReading, AcceptsWhatFitsAndRefusesTheRest) {
  for (const ReadCase& c : READ_CASES) {
    std::string fault;
    // The fault is printed for a case that was refused against expectation; when a text is wrongly
    // accepted, the name alone has to identify it.
    EXPECT_EQ(reads(c.body, c.text, &fault), c.reads) << c.name << ": " << fault;
  }
}

TEST(StoreReading, EveryBodyRefusesAnArrayInPlaceOfTheObject) {
  // Valid JSON of the wrong type at the top must fail for each reader. A new Body has to be added
  // to this list by hand.
  for (Body body : {Body::Connections, Body::Settings, Body::KnownHosts, Body::News, Body::Usage}) {
    std::string fault;
    // The cast is needed because a scoped enum does not convert to a number by itself for
    // printing.
    EXPECT_FALSE(reads(body, "[]", &fault)) << static_cast<int>(body);
  }
}

// --- Values filled in ----------------------------------------------------------

Connection only_connection(std::string_view text) {
  // No fault is asked for here; the message below shows the text instead.
  auto list = read_text<std::vector<Connection>>(text, connections_json::read_body);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(list && list->size() == 1) << text;
  // After a failed check an empty record is handed back, so the caller's comparisons can still run
  // without reading from a missing list.
  return list && list->size() == 1 ? list->front() : Connection{};
}

// An empty object in the list is a full connection made of defaults, and a document without the
// list is an empty list, not a fault.
TEST(StoreReading, MissingConnectionMembersTakeTheirDefaults) {
  const Connection c = only_connection(R"({"connections": [{}]})");
  EXPECT_EQ(c, Connection{});
  // The comparison above would still hold if a default changed, since both sides would change
  // together. These lines pin the values themselves, on which files that leave the members out
  // depend.
  EXPECT_EQ(c.port, 22);
  EXPECT_TRUE(c.show_hidden);
  EXPECT_TRUE(std::holds_alternative<Auth::Password>(c.auth.value));
  EXPECT_FALSE(c.read_only);
  EXPECT_FALSE(c.color.has_value());

  auto none = read_text<std::vector<Connection>>(R"({"format": 1})", connections_json::read_body);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Members can come in either order, so the file has to be held until the kind is known: here /k is
// read first and belongs to key_file. With the password kind the same member has no place in the
// record and is lost.
TEST(StoreReading, AuthKindMayStandAnywhereAndOtherMembersAreDropped) {
  EXPECT_EQ(
      only_connection(R"({"connections": [{"auth": {"file": "/k", "kind": "key_file"}}]})").auth,
      Auth{Auth::KeyFile{"/k"}});
  EXPECT_EQ(
      only_connection(R"({"connections": [{"auth": {"kind": "password", "file": "/k"}}]})").auth,
      Auth{Auth::Password{}});
}

// A path has two forms in the file. The bytes 47, 195, 169 are a slash and a valid UTF-8 é, so
// they are written back as text even though they were read from an array. The single byte 233 is
// not valid UTF-8; written as text it could not be read back as the same path, so it stays an
// array.
TEST(StoreReading, ByteArraysReadAsTheirBytesAndWriteBackAsText) {
  const Connection c =
      only_connection(R"({"connections": [{"start_folder": [47, 195, 169], "last_folder": [233],
                                           "domain_folders": [[], "/w"]}]})");
  EXPECT_EQ(c.start_folder, Bytes("/\xC3\xA9"));
  EXPECT_EQ(c.last_folder, Bytes("\xE9"));
  // The two forms may be mixed within one list, and an empty array is an empty path.
  EXPECT_EQ(c.domain_folders, (std::vector<Bytes>{"", "/w"}));

  const std::string text = connections_json::write({c}, 1);
  EXPECT_NE(text.find("\"start_folder\": \"/\xC3\xA9\""), std::string::npos) << text;
  // The expected text includes the layout: the number sits eight spaces deep, two for each of the
  // top object, the list, the connection and the array.
  EXPECT_NE(text.find("\"last_folder\": [\n        233\n      ]"), std::string::npos) << text;
}

// An empty list inside imported is dropped on writing.
TEST(StoreReading, AnImportWithoutPointsIsWrittenWithoutTheList) {
  const Connection c =
      only_connection(R"({"connections": [{"imported": {"uuid": "{u}", "sync_points": []}}]})");
  ASSERT_TRUE(c.imported.has_value());
  EXPECT_TRUE(c.imported->sync_points.empty());
  const std::string text = connections_json::write({c}, 1);
  // The connection has a sync_points key of its own, so a plain search for the key would prove
  // nothing. The first and the last occurrence are the same only when the key is not written a
  // second time for the import.
  EXPECT_EQ(text.find("\"sync_points\""), text.rfind("\"sync_points\"")) << text;
}

// The unknown key stands at four levels: the document, a connection, its auth and a bookmark. The
// records have no place for it, so reading and then saving a file loses whatever these readers do
// not know.
TEST(StoreReading, UnknownKeysAreGoneAfterTheNextWrite) {
  const std::string text = R"({"format": 1, "extra": 1, "connections": [{"name": "a",
      "extra": 2, "auth": {"kind": "agent", "extra": 3}, "bookmarks": [{"extra": 4}]}]})";
  auto list = read_text<std::vector<Connection>>(text, connections_json::read_body);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(connections_json::write(*list, 1).find("extra"), std::string::npos);
}

// The reader leaves the keys of the map untouched, capitals and leading spaces included; bringing
// them into one form is left to normalized. Of two equal keys the later wins, so " md" ends with
// the app and not with the system choice.
TEST(StoreReading, SettingsKeepEditorKeysAsWrittenAndTheLaterOfTwo) {
  auto s = read_text<Settings>(
      R"({"show_hidden": true, "editors": {"PHP": {"kind": "internal"},
          " md": {"kind": "system"}, " md": {"kind": "app", "path": "/typora"}}})",
      settings_json::read_body);
  ASSERT_TRUE(s.has_value());
  // The file says true, but show_hidden is not read from settings and keeps its default.
  EXPECT_FALSE(s->show_hidden);
  EXPECT_EQ(s->editors, (std::map<std::string, EditorChoice>{
                            {"PHP", EditorChoice{EditorChoice::Internal{}}},
                            {" md", EditorChoice{EditorChoice::App{"/typora"}}}}));
  // The lookup for a.php does not match the key PHP as written, so the general default applies
  // until the settings are normalized.
  EXPECT_EQ(s->editor_for("a.php"), EditorChoice{});
  // The next save writes the key as its extension key.
  EXPECT_NE(settings_json::write(s->normalized(), 1).find("\"php\": {"), std::string::npos);
}

// As with connections, the comparison with Settings{} shows that missing members take the
// defaults, and the lines after it pin what those defaults are.
TEST(StoreReading, MissingSettingsTakeTheirDefaults) {
  auto s = read_text<Settings>(R"({"format": 1})", settings_json::read_body);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, Settings{});
  EXPECT_TRUE(s->notify_transfers && s->notify_edits && s->server_trash && s->confirm_trash &&
              s->check_site && s->usage_statistics);
  // These three start as false, unlike the switches above.
  EXPECT_FALSE(s->legacy_offered || s->ask_download_folder || s->show_hidden);
  EXPECT_EQ(s->on_conflict, ConflictPolicy::Ask);
  EXPECT_EQ(s->editor, EditorChoice{});
}

// Reading does not turn the host into its key, so the capitals stay. The missing port becomes 0
// and not 22, which differs from a connection, where a missing port means 22; the fingerprint is
// empty and the time 0.
TEST(StoreReading, KnownHostEntriesStayAsWrittenWithZerosForWhatIsMissing) {
  auto list = read_text<std::vector<KnownHost>>(
      R"({"hosts": [{"host": "Shop.Example.com", "algorithm": "ssh-rsa"}]})",
      known_hosts_json::read_body);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<KnownHost>{{"Shop.Example.com", 0, "ssh-rsa", "", 0}}));
}

}  // namespace
}  // namespace tessaly::testing
