// Codes, message keys, arguments, flags and details of every problem.
#include "problem/problem.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

// Readable failures: every field of the message, not its bytes.
void PrintTo(const ProblemMessage& message, std::ostream* out) {
  *out << "{code: " << message.code << ", key: " << message.key << ", arguments: {";
  for (const auto& [name, value] : message.arguments) *out << name << "=" << value << "; ";
  *out << "}, can_retry: " << message.can_retry << ", ends_session: " << message.ends_session
       << ", details: " << message.details << "}";
}

namespace {

using P = Problem;
using Arguments = problem::Arguments;

constexpr std::string_view DASH = " \u2014 ";

// The three arguments of a server path, merged with any others.
Arguments at(std::string path, std::string name, std::string folder, Arguments more = {}) {
  more.insert_or_assign("path", std::move(path));
  more.insert_or_assign("name", std::move(name));
  more.insert_or_assign("folder", std::move(folder));
  return more;
}

struct CaseRow {
  Problem problem;
  std::string code;
  std::string key;
  Arguments arguments;
  bool can_retry;
  bool ends_session;
  std::string fmt;
};

// One row per case, in the order of the cases.
const std::vector<CaseRow>& every_case() {
  static const std::vector<CaseRow> rows = {
      {P::HostNotFound{"h.example"},
       "hostNotFound",
       "problem.hostNotFound",
       {{"host", "h.example"}},
       true,
       false,
       R"(HostNotFound { host: "h.example" })"},
      {P::Unreachable{"h", 2222, "Connection refused"},
       "unreachable",
       "problem.unreachable",
       {{"host", "h"}, {"port", "2222"}},
       true,
       false,
       R"(Unreachable { host: "h", port: 2222, message: "Connection refused" })"},
      {P::NotSsh{"h", 80, "bad banner"},
       "notSsh",
       "problem.notSsh",
       {{"host", "h"}, {"port", "80"}},
       false,
       false,
       R"(NotSsh { host: "h", port: 80, message: "bad banner" })"},
      {P::NoCommonAlgorithm{"h", "Key", {"ssh-rsa", "ssh-dss"}},
       "tooOld",
       "problem.tooOld",
       {{"host", "h"}, {"kind", "Key"}, {"offered", "ssh-rsa, ssh-dss"}},
       false,
       false,
       R"(NoCommonAlgorithm { host: "h", kind: "Key", offered: ["ssh-rsa", "ssh-dss"] })"},
      {P::HostKeyUnknown{{"h", 22, "ssh-ed25519", "SHA256:abc"}},
       "hostKeyUnknown",
       "problem.refused",
       {{"host", "h"}, {"port", "22"}, {"algorithm", "ssh-ed25519"}, {"fingerprint", "SHA256:abc"}},
       false,
       false,
       R"(HostKeyUnknown(HostKeyQuestion { host: "h", port: 22, algorithm: "ssh-ed25519", fingerprint: "SHA256:abc" }))"},
      {P::HostKeyChanged{"h", 22, "ssh-ed25519", "SHA256:old", "SHA256:new", 1700000000},
       "hostKeyChanged",
       "connect.hostKeyChanged.title",
       {{"host", "h"},
        {"port", "22"},
        {"algorithm", "ssh-ed25519"},
        {"known", "SHA256:old"},
        {"presented", "SHA256:new"},
        {"added", "1700000000"}},
       false,
       false,
       R"(HostKeyChanged { host: "h", port: 22, algorithm: "ssh-ed25519", known: "SHA256:old", presented: "SHA256:new", added: Some(1700000000) })"},
      {P::HostKeyRefused{"SHA256:abc"},
       "hostKeyRefused",
       "cancelled",
       {{"fingerprint", "SHA256:abc"}},
       false,
       false,
       R"(HostKeyRefused { fingerprint: "SHA256:abc" })"},
      {P::LoginRefused{"u", SignedInBy::Agent, false},
       "loginRefusedAgent",
       "problem.loginRefusedAgent",
       {{"user", "u"}},
       false,
       false,
       R"(LoginRefused { user: "u", by: Agent, code_asked: false })"},
      {P::SecondFactorAsked{},
       "secondFactorAsked",
       "problem.secondFactorAsked",
       {},
       false,
       false,
       "SecondFactorAsked"},
      {P::KeyUnreadable{"/home/me/.ssh/id_ed25519.pub", KeyIssue::PublicHalf, "public key"},
       "keyPublicHalf",
       "problem.keyPublicHalf",
       {{"path", "/home/me/.ssh/id_ed25519.pub"}, {"name", "id_ed25519.pub"}},
       false,
       false,
       R"(KeyUnreadable { file: "/home/me/.ssh/id_ed25519.pub", reason: PublicHalf, message: "public key" })"},
      {P::KeyPassphrase{"/keys/id"},
       "keyPassphrase",
       "connect.passphrase.wrong",
       {{"path", "/keys/id"}, {"name", "id"}},
       false,
       false,
       R"(KeyPassphrase { file: "/keys/id" })"},
      {P::AgentUnavailable{"no socket"},
       "keyNoAgent",
       "problem.keyNoAgent",
       {},
       true,
       false,
       R"(AgentUnavailable { message: "no socket" })"},
      {P::SecretUnavailable{},
       "secretUnavailable",
       "connection.keychainFailed",
       {},
       true,
       false,
       "SecretUnavailable"},
      {P::NoSftp{}, "noSftp", "problem.noSftp", {}, false, false, "NoSftp"},
      {P::NoCommand{}, "noCommand", "problem.noCommand", {}, false, false, "NoCommand"},
      {P::TimedOut{}, "timedOut", "problem.timedOut", {}, true, true, "TimedOut"},
      {P::Lost{"reset by peer"},
       "lost",
       "problem.lost",
       {},
       true,
       true,
       R"(Lost { message: "reset by peer" })"},
      {P::Cancelled{}, "cancelled", "cancelled", {}, false, false, "Cancelled"},
      {P::Missing{"/srv/a"}, "missing", "problem.missing", at("/srv/a", "a", "/srv"), false, false,
       "Missing /srv/a"},
      {P::Denied{"/srv/a"}, "denied", "problem.denied", at("/srv/a", "a", "/srv"), false, false,
       "Denied /srv/a"},
      {P::Exists{"/srv/a"}, "exists", "problem.exists", at("/srv/a", "a", "/srv"), false, false,
       "Exists /srv/a"},
      {P::Refused{"/srv/www/index.html", "Operation unsupported"}, "refused", "problem.refused",
       at("/srv/www/index.html", "index.html", "/srv/www"), true, false,
       "Refused /srv/www/index.html: Operation unsupported"},
      {P::LinkLoop{"/srv/l"}, "linkLoop", "problem.linkLoop", at("/srv/l", "l", "/srv"), false,
       false, "LinkLoop /srv/l"},
      {P::Local{"/home/me/Downloads/a.txt", LocalIssue::Full, "No space left on device"},
       "localFull", "problem.localFull",
       at("/home/me/Downloads/a.txt", "a.txt", "/home/me/Downloads"), true, false,
       R"(Local { path: "/home/me/Downloads/a.txt", kind: Full, message: "No space left on device" })"},
      {P::ConnectionInvalid{ConnectionField::Port},
       "connectionInvalid",
       "connection.portInvalid",
       {{"field", "Port"}},
       false,
       false,
       "ConnectionInvalid { field: Port }"},
      {P::ConnectionUnknown{"7f3a"},
       "connectionUnknown",
       "problem.refused",
       {{"id", "7f3a"}},
       false,
       false,
       R"(ConnectionUnknown { id: "7f3a" })"},
      {P::StoreDamaged{"connections.json"},
       "storeDamaged",
       "problem.refused",
       {{"file", "connections.json"}},
       false,
       false,
       R"(StoreDamaged { file: "connections.json" })"},
      {P::StoreNewer{"settings.json"},
       "storeNewer",
       "problem.refused",
       {{"file", "settings.json"}},
       false,
       false,
       R"(StoreNewer { file: "settings.json" })"},
      {P::DataInUse{}, "dataInUse", "problem.refused", {}, false, false, "DataInUse"},
      {P::LocalExists{"/home/me/.ssh/id_app"}, "localExists", "key.create.fileTaken",
       at("/home/me/.ssh/id_app", "id_app", "/home/me/.ssh"), false, false,
       R"(LocalExists { path: "/home/me/.ssh/id_app" })"},
      {P::UrlInvalid{"ftp://example.com"},
       "urlInvalid",
       "domain.addressInvalid",
       {{"text", "ftp://example.com"}},
       false,
       false,
       R"(UrlInvalid { text: "ftp://example.com" })"},
      {P::DomainDamaged{"/var/www/site"}, "domainDamaged", "problem.refused",
       at("/var/www/site", "site", "/var/www"), false, false, "DomainDamaged /var/www/site"},
      {P::LegacyUnreadable{"Old.vlon", "not XML"},
       "legacyUnreadable",
       "import.unreadable",
       {{"file", "Old.vlon"}},
       false,
       false,
       R"(LegacyUnreadable { file: "Old.vlon", reason: "not XML" })"},
      {P::NoSpace{"/srv/big.iso"}, "refusedWrite", "problem.refusedWrite",
       at("/srv/big.iso", "big.iso", "/srv"), true, false, "NoSpace /srv/big.iso"},
      {P::InvalidName{NameIssue::Slash},
       "invalidName",
       "name.slash",
       {{"reason", "Slash"}},
       false,
       false,
       "InvalidName { reason: Slash }"},
      {P::ReservedName{}, "reservedName", "name.reserved", {}, false, false, "ReservedName"},
      {P::ReadOnly{}, "readOnly", "connection.readOnly.refused", {}, false, false, "ReadOnly"},
      {P::IntoItself{"/srv/a"}, "intoItself", "op.move.intoItself", at("/srv/a", "a", "/srv"),
       false, false, "IntoItself /srv/a"},
      {P::SyncedFolder{"/srv/a"}, "syncedFolder", "sync.delete.refused", at("/srv/a", "a", "/srv"),
       false, false, "SyncedFolder /srv/a"},
      {P::HoldsHome{"/home"}, "holdsHome", "delete.content.home", at("/home", "home", "/"), false,
       false, "HoldsHome /home"},
      {P::UnseenDeletions{},
       "unseenDeletions",
       "sync.unseenDeletions",
       {},
       false,
       false,
       "UnseenDeletions"},
      {P::WindowsNames{{"CON", "a:b"}},
       "windowsNames",
       "sync.windowsNames",
       {{"names", "CON, a:b"}},
       false,
       false,
       R"(WindowsNames ["CON", "a:b"])"},
      {P::KeyAccessRights{"/home/u/.ssh"}, "keyAccessRights", "rights.keyAccess",
       at("/home/u/.ssh", ".ssh", "/home/u"), false, false, "KeyAccessRights /home/u/.ssh"},
      {P::DomainMark{"/var/www/site"}, "domainMark", "domain.markKept",
       at("/var/www/site", "site", "/var/www"), false, false, "DomainMark /var/www/site"},
      {P::InsideHome{"/home/u"}, "insideHome", "rights.insideHome", at("/home/u", "u", "/home"),
       false, false, "InsideHome /home/u"},
      {P::NotTrashed{"/srv/a", "busy"}, "notTrashed", "problem.notTrashed",
       at("/srv/a", "a", "/srv"), false, false, "NotTrashed /srv/a: busy"},
      {P::SyncPointRefused{PointIssue::Nested, "/srv/www"},
       "syncPointRefused",
       "sync.link.nested",
       {{"path", "/srv/www"}},
       false,
       false,
       "SyncPointRefused Nested: /srv/www"},
      {P::ToolMissing{"zip"},
       "toolMissing",
       "archive.toolMissing",
       {{"tool", "zip"}},
       false,
       false,
       R"(ToolMissing { tool: "zip" })"},
      {P::CommandFailed{"tar", 2, "tar: Error"},
       "toolFailed",
       "archive.commandFailed",
       {{"tool", "tar"}, {"code", "2"}},
       true,
       false,
       R"(CommandFailed { tool: "tar", code: Some(2), message: "tar: Error" })"},
      {P::ArchiveUnsafe{"../../etc/passwd"},
       "archiveUnsafe",
       "problem.refused",
       {},
       false,
       false,
       "ArchiveUnsafe ../../etc/passwd"},
      {P::ArchiveUnknown{"/srv/a.rar"}, "archiveUnknown", "archive.unknownType.text",
       at("/srv/a.rar", "a.rar", "/srv",
          {{"types", ".tar.gz, .tar.bz2, .tar.xz, .tgz, .tbz2, .txz, .zip, .tar, .gz"}}),
       false, false, "ArchiveUnknown /srv/a.rar"},
      {P::TooLarge{5000000000},
       "tooLarge",
       "file.tooLarge",
       {{"size", "5000000000"}},
       false,
       false,
       "TooLarge { size: 5000000000 }"},
      {P::LargeForTrash{123},
       "largeForTrash",
       "trash.large.text",
       {{"size", "123"}},
       false,
       false,
       "LargeForTrash { bytes: 123 }"},
      {P::ChangedOnServer{"/srv/a.txt", 1700000000, 42}, "changedOnServer",
       "edit.changedOnServer.text",
       at("/srv/a.txt", "a.txt", "/srv", {{"size", "42"}, {"modified", "1700000000"}}), false,
       false, "ChangedOnServer /srv/a.txt: 42 bytes, modified Some(1700000000)"},
      {P::Emptied{"/srv/a.txt"}, "emptied", "problem.emptied", at("/srv/a.txt", "a.txt", "/srv"),
       false, false, "Emptied /srv/a.txt"},
      {P::ByteOrderMark{"/srv/a.php"}, "byteOrderMark", "problem.byteOrderMark",
       at("/srv/a.php", "a.php", "/srv"), false, false, "ByteOrderMark /srv/a.php"},
  };
  return rows;
}

TEST(ProblemMessage, EveryCaseHasItsCodeKeyArgumentsFlagsAndDetails) {
  std::set<std::size_t> seen;
  for (const CaseRow& row : every_case()) {
    SCOPED_TRACE(row.fmt);
    seen.insert(row.problem.value().index());

    ProblemMessage expected{row.code,         row.key,
                            row.arguments,    row.can_retry,
                            row.ends_session, row.code + std::string(DASH) + row.fmt};
    EXPECT_EQ(problem_message(row.problem), expected);
    EXPECT_TRUE(row.fmt.starts_with(row.problem.case_name()));
  }
  EXPECT_EQ(seen.size(), std::variant_size_v<Problem::Case>) << "a case has no row";
}

TEST(ProblemMessage, OnlyNoSpaceFillsSpaceAndOnlyUnreachableMayBeFiltered) {
  std::vector<std::string_view> fills, filtered;
  for (const CaseRow& row : every_case()) {
    if (problem_fills_space(row.problem)) fills.push_back(row.problem.case_name());
    if (problem_may_be_filtered(row.problem)) filtered.push_back(row.problem.case_name());
  }
  EXPECT_EQ(fills, std::vector<std::string_view>{"NoSpace"});
  EXPECT_EQ(filtered, std::vector<std::string_view>{"Unreachable"});
  // The local disk being full is not the server's: no word about its trash;
  // nor is a disk the server's trash does not lie on.
  EXPECT_FALSE(problem_fills_space(P::Local{"/tmp/a", LocalIssue::Full, ""}));
  EXPECT_FALSE(problem_fills_space(P::NoSpace{"/mnt/site/big", true}));
}

TEST(ProblemCode, RulesPickCodeAndKeyFromTheFields) {
  struct Row {
    Problem problem;
    std::string code;
    std::string key;
  };
  const Row rows[] = {
      // The old RSA signature alone, and nothing else, has its own text.
      {P::NoCommonAlgorithm{"h", "Key", {"ssh-rsa"}}, "tooOldRsa", "problem.tooOldRsa"},
      {P::NoCommonAlgorithm{"h", "Kex", {"ssh-rsa"}}, "tooOldRsa", "problem.tooOldRsa"},
      {P::NoCommonAlgorithm{"h", "Key", {"ssh-rsa", "ssh-dss"}}, "tooOld", "problem.tooOld"},
      {P::NoCommonAlgorithm{"h", "Key", {"ssh-rsa-cert-v01@openssh.com"}}, "tooOld",
       "problem.tooOld"},
      {P::NoCommonAlgorithm{"h", "Key", {}}, "tooOld", "problem.tooOld"},
      // A code asked on the way wins over the way tried last.
      {P::LoginRefused{"u", SignedInBy::Key, true}, "loginRefusedCode", "problem.loginRefusedCode"},
      {P::LoginRefused{"u", SignedInBy::Agent, true}, "loginRefusedCode",
       "problem.loginRefusedCode"},
      {P::LoginRefused{"u", SignedInBy::Key, false}, "loginRefusedKey", "problem.loginRefusedKey"},
      {P::LoginRefused{"u", SignedInBy::Password, false}, "loginRefused", "problem.loginRefused"},
      {P::LoginRefused{"u", SignedInBy::KeyboardInteractive, false}, "loginRefused",
       "problem.loginRefused"},
      {P::KeyUnreadable{"/k", KeyIssue::Missing, ""}, "keyMissing", "problem.keyMissing"},
      {P::KeyUnreadable{"/k", KeyIssue::NotAKey, ""}, "keyNotAKey", "problem.keyNotAKey"},
      {P::ConnectionInvalid{ConnectionField::Name}, "connectionInvalid", "connection.nameMissing"},
      {P::ConnectionInvalid{ConnectionField::NameTaken}, "connectionInvalid",
       "connection.nameTaken"},
      {P::ConnectionInvalid{ConnectionField::Host}, "connectionInvalid", "connection.hostMissing"},
      {P::ConnectionInvalid{ConnectionField::User}, "connectionInvalid", "connection.userMissing"},
      {P::ConnectionInvalid{ConnectionField::Key}, "connectionInvalid", "connection.keyMissing"},
      // Only what follows the scheme is looked at for a path.
      {P::UrlInvalid{"https://example.com/"}, "urlInvalid", "domain.addressInvalid"},
      {P::UrlInvalid{"https://example.com//"}, "urlInvalid", "domain.addressInvalid"},
      {P::UrlInvalid{"https://example.com"}, "urlInvalid", "domain.addressInvalid"},
      {P::UrlInvalid{"https://example.com/blog"}, "urlInvalid", "domain.addressWithPath"},
      {P::UrlInvalid{"example.com/blog"}, "urlInvalid", "domain.addressWithPath"},
      {P::UrlInvalid{"example.com"}, "urlInvalid", "domain.addressInvalid"},
      {P::InvalidName{NameIssue::Null}, "invalidName", "problem.refused"},
      {P::InvalidName{NameIssue::Empty}, "invalidName", "name.empty"},
      {P::InvalidName{NameIssue::Dots}, "invalidName", "name.dots"},
      {P::InvalidName{NameIssue::TooLong}, "invalidName", "name.tooLong"},
      {P::SyncPointRefused{PointIssue::HoldsHome, "/"}, "syncPointRefused", "sync.link.holdsHome"},
      {P::SyncPointRefused{PointIssue::LocalTooWide, "/"}, "syncPointRefused",
       "sync.link.localTooWide"},
      // Only the exact name of rsync has the synchronisation's text.
      {P::ToolMissing{"rsync"}, "toolMissing", "sync.noRsync.text"},
      {P::ToolMissing{"Rsync"}, "toolMissing", "archive.toolMissing"},
      {P::ToolMissing{"rsync "}, "toolMissing", "archive.toolMissing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem.fmt());
    EXPECT_EQ(row.problem.code(), row.code);
    EXPECT_EQ(row.problem.text_key(), row.key);
  }
}

TEST(ProblemCode, LocalKindGivesCodeKeyAndRetry) {
  struct Row {
    LocalIssue kind;
    std::string code;
    std::string key;
    bool can_retry;
  };
  const Row rows[] = {
      {LocalIssue::Missing, "localMissing", "problem.localMissing", false},
      {LocalIssue::Denied, "localDenied", "problem.localDenied", false},
      {LocalIssue::NotAllowed, "localNotAllowed", "mac.localNotAllowed", false},
      {LocalIssue::Full, "localFull", "problem.localFull", true},
      {LocalIssue::Other, "localOther", "problem.localOther", true},
  };
  for (const Row& row : rows) {
    ProblemMessage message = problem_message(P::Local{"/tmp/a", row.kind, "words"});
    SCOPED_TRACE(message.details);
    EXPECT_EQ(message.code, row.code);
    EXPECT_EQ(message.key, row.key);
    EXPECT_EQ(message.can_retry, row.can_retry);
    EXPECT_FALSE(message.ends_session);
  }
}

TEST(ProblemArguments, ServerPathGivesDisplayedPathNameAndFolder) {
  struct Row {
    Bytes path;
    std::string shown;
    std::string name;
    std::string folder;
  };
  const Row rows[] = {
      {"/srv/www/index.html", "/srv/www/index.html", "index.html", "/srv/www"},
      {"/", "/", "", ""},
      {"/srv/www/", "/srv/www/", "www", "/srv"},
      {"notes.txt", "notes.txt", "notes.txt", ""},
      // Bytes that are not UTF-8 are read as Latin-1, never replaced.
      {"/d\xE9j\xE0/f\xFF", "/déjà/fÿ", "fÿ", "/déjà"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    ProblemMessage message = problem_message(P::Missing{row.path});
    EXPECT_EQ(message.arguments, at(row.shown, row.name, row.folder));
    EXPECT_EQ(message.details, "missing" + std::string(DASH) + "Missing " + row.shown);
  }
}

TEST(ProblemArguments, LocalPathGivesNameAndFolderAsTheSystemReadsIt) {
  struct Row {
    std::string path;
    std::string name;
    std::string folder;
  };
  const Row rows[] = {
      {"/home/me/a.txt", "a.txt", "/home/me"},
      {"/home/me/", "me", "/home"},
      {"/home//me", "me", "/home"},
      {"/home/me/.", "me", "/home"},
      {"/home/me/..", "", "/home/me"},
      {"/", "", ""},
      {"a.txt", "a.txt", ""},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(P(P::LocalExists{row.path}).arguments(), at(row.path, row.name, row.folder));
  }
}

TEST(ProblemArguments, AbsentOptionalValuesLeaveTheirArgumentOut) {
  ProblemMessage changed = problem_message(
      P::HostKeyChanged{"h", 22, "ssh-ed25519", "SHA256:old", "SHA256:new", std::nullopt});
  EXPECT_EQ(changed.arguments.size(), 5u);
  EXPECT_FALSE(changed.arguments.contains("added"));
  EXPECT_TRUE(changed.details.ends_with("added: None }"));

  ProblemMessage failed = problem_message(P::CommandFailed{"unzip", std::nullopt, "killed"});
  EXPECT_EQ(failed.arguments, (Arguments{{"tool", "unzip"}, {"code", ""}}));
  EXPECT_TRUE(failed.can_retry);
  EXPECT_EQ(failed.details,
            "toolFailed" + std::string(DASH) +
                R"(CommandFailed { tool: "unzip", code: None, message: "killed" })");

  ProblemMessage edited = problem_message(P::ChangedOnServer{"/srv/a.txt", std::nullopt, 0});
  EXPECT_EQ(edited.arguments, at("/srv/a.txt", "a.txt", "/srv", {{"size", "0"}}));
  EXPECT_TRUE(edited.details.ends_with("0 bytes, modified None"));
}

TEST(ProblemFmt, TextsAreQuotedAndEscapedOnOneLine) {
  struct Row {
    std::string message;
    std::string quoted;
  };
  const Row rows[] = {
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xC2\x85|\xE2\x80\xA8", R"("\u{85}|\u{2028}")"},
      {"it's déjà ✓", R"("it's déjà ✓")"},
      // Bytes that are not UTF-8, overlong forms included, show as bytes.
      {"bad \xFF byte \xC0\xAF", R"("bad \xff byte \xc0\xaf")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(Problem::lost(row.message).fmt(), "Lost { message: " + row.quoted + " }");
  }
}

TEST(ProblemValue, CopiesAndAMovedFromProblemKeepTheirCase) {
  Problem original = Problem::Missing{"/srv/a"};
  Problem copy = original;
  Problem moved = std::move(original);
  for (const Problem* problem : {&copy, &moved, &original}) {
    ASSERT_TRUE(problem->is<Problem::Missing>());
    EXPECT_EQ(problem->as<Problem::Missing>()->path, "/srv/a");
    EXPECT_FALSE(problem->is<Problem::Lost>());
    EXPECT_EQ(problem->as<Problem::Lost>(), nullptr);
  }
  EXPECT_EQ(copy, moved);
  EXPECT_NE(copy, Problem(Problem::Missing{"/srv/b"}));
  EXPECT_NE(copy, Problem::lost("/srv/a"));
}

}  // namespace
}  // namespace tessaly
