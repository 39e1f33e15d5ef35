// The code, message key, named arguments and one-line text of every Problem
// case, and the message record that the interface layer builds its alert from.
#include "problem/problem.h"

#include <charconv>
#include <concepts>
#include <cstddef>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly {
namespace {

using P = Problem;

// Indexed by the variant's index: the order of the cases is stable.
constexpr std::array<std::string_view, 56> CASE_NAMES = {
    "HostNotFound",
    "Unreachable",
    "NotSsh",
    "NoCommonAlgorithm",
    "HostKeyUnknown",
    "HostKeyChanged",
    "HostKeyRefused",
    "LoginRefused",
    "SecondFactorAsked",
    "KeyUnreadable",
    "KeyPassphrase",
    "AgentUnavailable",
    "SecretUnavailable",
    "NoSftp",
    "NoCommand",
    "TimedOut",
    "Lost",
    "Cancelled",
    "Missing",
    "Denied",
    "Exists",
    "Refused",
    "LinkLoop",
    "Local",
    "ConnectionInvalid",
    "ConnectionUnknown",
    "StoreDamaged",
    "StoreNewer",
    "DataInUse",
    "LocalExists",
    "UrlInvalid",
    "DomainDamaged",
    "LegacyUnreadable",
    "NoSpace",
    "InvalidName",
    "ReservedName",
    "ReadOnly",
    "IntoItself",
    "SyncedFolder",
    "HoldsHome",
    "UnseenDeletions",
    "WindowsNames",
    "KeyAccessRights",
    "DomainMark",
    "InsideHome",
    "NotTrashed",
    "SyncPointRefused",
    "ToolMissing",
    "CommandFailed",
    "ArchiveUnsafe",
    "ArchiveUnknown",
    "TooLarge",
    "LargeForTrash",
    "ChangedOnServer",
    "Emptied",
    "ByteOrderMark",
};
static_assert(CASE_NAMES.size() == std::variant_size_v<Problem::Case>);

template <class C, std::size_t I = 0>
constexpr std::size_t case_index() {
  if constexpr (std::is_same_v<C, std::variant_alternative_t<I, Problem::Case>>) {
    return I;
  } else {
    return case_index<C, I + 1>();
  }
}

template <class C>
constexpr std::string_view name_of(const C&) {
  return CASE_NAMES[case_index<C>()];
}

// ---------------------------------------------------------------------------
// Codes

struct CodeOf {
  std::string_view operator()(const P::HostNotFound&) const { return "hostNotFound"; }
  std::string_view operator()(const P::Unreachable&) const { return "unreachable"; }
  std::string_view operator()(const P::NotSsh&) const { return "notSsh"; }
  std::string_view operator()(const P::NoCommonAlgorithm& c) const {
    // A server that offers nothing but the old RSA signature has a text of
    // its own: the fix on the server is known. The kind does not matter.
    return c.offered.size() == 1 && c.offered.front() == "ssh-rsa" ? "tooOldRsa" : "tooOld";
  }
  std::string_view operator()(const P::HostKeyUnknown&) const { return "hostKeyUnknown"; }
  std::string_view operator()(const P::HostKeyChanged&) const { return "hostKeyChanged"; }
  std::string_view operator()(const P::HostKeyRefused&) const { return "hostKeyRefused"; }
  std::string_view operator()(const P::LoginRefused& c) const {
    if (c.code_asked) return "loginRefusedCode";
    switch (c.by) {
      case SignedInBy::Key:
        return "loginRefusedKey";
      case SignedInBy::Agent:
        return "loginRefusedAgent";
      case SignedInBy::Password:
      case SignedInBy::KeyboardInteractive:
        return "loginRefused";
    }
    return "loginRefused";
  }
  std::string_view operator()(const P::SecondFactorAsked&) const { return "secondFactorAsked"; }
  std::string_view operator()(const P::KeyUnreadable& c) const {
    switch (c.reason) {
      case KeyIssue::Missing:
        return "keyMissing";
      case KeyIssue::PublicHalf:
        return "keyPublicHalf";
      case KeyIssue::NotAKey:
        return "keyNotAKey";
    }
    return "keyNotAKey";
  }
  std::string_view operator()(const P::KeyPassphrase&) const { return "keyPassphrase"; }
  std::string_view operator()(const P::AgentUnavailable&) const { return "keyNoAgent"; }
  std::string_view operator()(const P::SecretUnavailable&) const { return "secretUnavailable"; }
  std::string_view operator()(const P::NoSftp&) const { return "noSftp"; }
  std::string_view operator()(const P::NoCommand&) const { return "noCommand"; }
  std::string_view operator()(const P::TimedOut&) const { return "timedOut"; }
  std::string_view operator()(const P::Lost&) const { return "lost"; }
  std::string_view operator()(const P::Cancelled&) const { return "cancelled"; }
  std::string_view operator()(const P::Missing&) const { return "missing"; }
  std::string_view operator()(const P::Denied&) const { return "denied"; }
  std::string_view operator()(const P::Exists&) const { return "exists"; }
  std::string_view operator()(const P::Refused&) const { return "refused"; }
  std::string_view operator()(const P::LinkLoop&) const { return "linkLoop"; }
  std::string_view operator()(const P::Local& c) const {
    switch (c.kind) {
      case LocalIssue::Missing:
        return "localMissing";
      case LocalIssue::Denied:
        return "localDenied";
      case LocalIssue::NotAllowed:
        return "localNotAllowed";
      case LocalIssue::Full:
        return "localFull";
      case LocalIssue::Other:
        return "localOther";
    }
    return "localOther";
  }
  std::string_view operator()(const P::ConnectionInvalid&) const { return "connectionInvalid"; }
  std::string_view operator()(const P::ConnectionUnknown&) const { return "connectionUnknown"; }
  std::string_view operator()(const P::StoreDamaged&) const { return "storeDamaged"; }
  std::string_view operator()(const P::StoreNewer&) const { return "storeNewer"; }
  std::string_view operator()(const P::DataInUse&) const { return "dataInUse"; }
  std::string_view operator()(const P::LocalExists&) const { return "localExists"; }
  std::string_view operator()(const P::UrlInvalid&) const { return "urlInvalid"; }
  std::string_view operator()(const P::DomainDamaged&) const { return "domainDamaged"; }
  std::string_view operator()(const P::LegacyUnreadable&) const { return "legacyUnreadable"; }
  std::string_view operator()(const P::NoSpace&) const { return "refusedWrite"; }
  std::string_view operator()(const P::InvalidName&) const { return "invalidName"; }
  std::string_view operator()(const P::ReservedName&) const { return "reservedName"; }
  std::string_view operator()(const P::ReadOnly&) const { return "readOnly"; }
  std::string_view operator()(const P::IntoItself&) const { return "intoItself"; }
  std::string_view operator()(const P::SyncedFolder&) const { return "syncedFolder"; }
  std::string_view operator()(const P::HoldsHome&) const { return "holdsHome"; }
  std::string_view operator()(const P::UnseenDeletions&) const { return "unseenDeletions"; }
  std::string_view operator()(const P::WindowsNames&) const { return "windowsNames"; }
  std::string_view operator()(const P::KeyAccessRights&) const { return "keyAccessRights"; }
  std::string_view operator()(const P::DomainMark&) const { return "domainMark"; }
  std::string_view operator()(const P::InsideHome&) const { return "insideHome"; }
  std::string_view operator()(const P::NotTrashed&) const { return "notTrashed"; }
  std::string_view operator()(const P::SyncPointRefused&) const { return "syncPointRefused"; }
  std::string_view operator()(const P::ToolMissing&) const { return "toolMissing"; }
  std::string_view operator()(const P::CommandFailed&) const { return "toolFailed"; }
  std::string_view operator()(const P::ArchiveUnsafe&) const { return "archiveUnsafe"; }
  std::string_view operator()(const P::ArchiveUnknown&) const { return "archiveUnknown"; }
  std::string_view operator()(const P::TooLarge&) const { return "tooLarge"; }
  std::string_view operator()(const P::LargeForTrash&) const { return "largeForTrash"; }
  std::string_view operator()(const P::ChangedOnServer&) const { return "changedOnServer"; }
  std::string_view operator()(const P::Emptied&) const { return "emptied"; }
  std::string_view operator()(const P::ByteOrderMark&) const { return "byteOrderMark"; }
};

// ---------------------------------------------------------------------------
// Message keys

constexpr std::string_view REFUSED_KEY = "problem.refused";
constexpr std::string_view CANCELLED_KEY = "cancelled";

template <class C>
std::string problem_key(const C& c) {
  std::string key = "problem.";
  key += CodeOf{}(c);
  return key;
}

// The key of a domain's address: an address with a path after its host has
// its own text, since that is the usual slip (a page's address pasted whole).
std::string url_key(std::string_view text) {
  if (std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    text.remove_prefix(scheme + 3);
  }
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos ||
      text.find_first_not_of('/', slash) == std::string_view::npos) {
    return "domain.addressInvalid";
  }
  return "domain.addressWithPath";
}

struct KeyOf {
  std::string operator()(const P::HostNotFound& c) const { return problem_key(c); }
  std::string operator()(const P::Unreachable& c) const { return problem_key(c); }
  std::string operator()(const P::NotSsh& c) const { return problem_key(c); }
  std::string operator()(const P::NoCommonAlgorithm& c) const { return problem_key(c); }
  std::string operator()(const P::HostKeyUnknown&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::HostKeyChanged&) const { return "connect.hostKeyChanged.title"; }
  std::string operator()(const P::HostKeyRefused&) const { return std::string(CANCELLED_KEY); }
  std::string operator()(const P::LoginRefused& c) const { return problem_key(c); }
  std::string operator()(const P::SecondFactorAsked& c) const { return problem_key(c); }
  std::string operator()(const P::KeyUnreadable& c) const { return problem_key(c); }
  std::string operator()(const P::KeyPassphrase&) const { return "connect.passphrase.wrong"; }
  std::string operator()(const P::AgentUnavailable& c) const { return problem_key(c); }
  std::string operator()(const P::SecretUnavailable&) const { return "connection.keychainFailed"; }
  std::string operator()(const P::NoSftp& c) const { return problem_key(c); }
  std::string operator()(const P::NoCommand& c) const { return problem_key(c); }
  std::string operator()(const P::TimedOut& c) const { return problem_key(c); }
  std::string operator()(const P::Lost& c) const { return problem_key(c); }
  std::string operator()(const P::Cancelled&) const { return std::string(CANCELLED_KEY); }
  std::string operator()(const P::Missing& c) const { return problem_key(c); }
  std::string operator()(const P::Denied& c) const { return problem_key(c); }
  std::string operator()(const P::Exists& c) const { return problem_key(c); }
  std::string operator()(const P::Refused&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::LinkLoop& c) const { return problem_key(c); }
  std::string operator()(const P::Local& c) const {
    // The system's refusal of a protected place has a platform text of its
    // own, which tells the user where to give the app access.
    if (c.kind == LocalIssue::NotAllowed) return "mac." + std::string(CodeOf{}(c));
    return problem_key(c);
  }
  std::string operator()(const P::ConnectionInvalid& c) const {
    switch (c.field) {
      case ConnectionField::Name:
        return "connection.nameMissing";
      case ConnectionField::NameTaken:
        return "connection.nameTaken";
      case ConnectionField::Host:
        return "connection.hostMissing";
      case ConnectionField::User:
        return "connection.userMissing";
      case ConnectionField::Port:
        return "connection.portInvalid";
      case ConnectionField::Key:
        return "connection.keyMissing";
    }
    return std::string(REFUSED_KEY);
  }
  std::string operator()(const P::ConnectionUnknown&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::StoreDamaged&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::StoreNewer&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::DataInUse&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::LocalExists&) const { return "key.create.fileTaken"; }
  std::string operator()(const P::UrlInvalid& c) const { return url_key(c.text); }
  std::string operator()(const P::DomainDamaged&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::LegacyUnreadable&) const { return "import.unreadable"; }
  std::string operator()(const P::NoSpace& c) const { return problem_key(c); }
  std::string operator()(const P::InvalidName& c) const {
    switch (c.reason) {
      case NameIssue::Empty:
        return "name.empty";
      case NameIssue::Dots:
        return "name.dots";
      case NameIssue::Slash:
        return "name.slash";
      case NameIssue::Null:
        return std::string(REFUSED_KEY);
      case NameIssue::TooLong:
        return "name.tooLong";
    }
    return std::string(REFUSED_KEY);
  }
  std::string operator()(const P::ReservedName&) const { return "name.reserved"; }
  std::string operator()(const P::ReadOnly&) const { return "connection.readOnly.refused"; }
  std::string operator()(const P::IntoItself&) const { return "op.move.intoItself"; }
  std::string operator()(const P::SyncedFolder&) const { return "sync.delete.refused"; }
  std::string operator()(const P::HoldsHome&) const { return "delete.content.home"; }
  std::string operator()(const P::UnseenDeletions&) const { return "sync.unseenDeletions"; }
  std::string operator()(const P::WindowsNames&) const { return "sync.windowsNames"; }
  std::string operator()(const P::KeyAccessRights&) const { return "rights.keyAccess"; }
  std::string operator()(const P::DomainMark&) const { return "domain.markKept"; }
  std::string operator()(const P::InsideHome&) const { return "rights.insideHome"; }
  std::string operator()(const P::NotTrashed& c) const { return problem_key(c); }
  std::string operator()(const P::SyncPointRefused& c) const {
    switch (c.reason) {
      case PointIssue::HoldsHome:
        return "sync.link.holdsHome";
      case PointIssue::LocalTooWide:
        return "sync.link.localTooWide";
      case PointIssue::Nested:
        return "sync.link.nested";
    }
    return std::string(REFUSED_KEY);
  }
  std::string operator()(const P::ToolMissing& c) const {
    // Without rsync there is no synchronisation at all: its own text says
    // how to get it. Any other tool is one archive command short.
    return c.tool == "rsync" ? "sync.noRsync.text" : "archive.toolMissing";
  }
  std::string operator()(const P::CommandFailed&) const { return "archive.commandFailed"; }
  std::string operator()(const P::ArchiveUnsafe&) const { return std::string(REFUSED_KEY); }
  std::string operator()(const P::ArchiveUnknown&) const { return "archive.unknownType.text"; }
  std::string operator()(const P::TooLarge&) const { return "file.tooLarge"; }
  std::string operator()(const P::LargeForTrash&) const { return "trash.large.text"; }
  std::string operator()(const P::ChangedOnServer&) const { return "edit.changedOnServer.text"; }
  std::string operator()(const P::Emptied& c) const { return problem_key(c); }
  std::string operator()(const P::ByteOrderMark& c) const { return problem_key(c); }
};

// ---------------------------------------------------------------------------
// Arguments

using problem::Arguments;
using problem::number_text;
using problem::put_argument;
using problem::put_path;

// The texts one after the other, ", " between them.
template <class Texts>
std::string joined(const Texts& texts) {
  std::string out;
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += ", ";
    first = false;
    out += text;
  }
  return out;
}

// A path of this computer cut the way the system reads it: repeated "/" and
// inner "." components do not count; a leading "." of a relative path does.
struct LocalParts {
  std::string name;    // empty for "/", "." or a path ending in ".."
  std::string folder;  // empty when the path has no parent
};

LocalParts local_parts(std::string_view path) {
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Span> parts;
  const bool rooted = !path.empty() && path.front() == '/';
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(i, end - i) != "." || i == 0) parts.push_back({i, end});
    i = end;
  }

  LocalParts out;
  if (parts.empty()) return out;
  std::string_view last = path.substr(parts.back().begin, parts.back().end - parts.back().begin);
  if (last != "." && last != "..") out.name = std::string(last);
  if (parts.size() >= 2) {
    out.folder = std::string(path.substr(0, parts[parts.size() - 2].end));
  } else if (rooted) {
    out.folder = "/";
  }
  return out;
}

void put_local_path(Arguments& arguments, const std::string& path, bool with_folder) {
  LocalParts parts = local_parts(path);
  put_argument(arguments, "path", path);
  put_argument(arguments, "name", std::move(parts.name));
  if (with_folder) put_argument(arguments, "folder", std::move(parts.folder));
}

struct ArgumentsOf {
  Arguments& out;

  void host_and_port(const std::string& host, std::uint16_t port) const {
    put_argument(out, "host", host);
    put_argument(out, "port", number_text(port));
  }

  void operator()(const P::HostNotFound& c) const { put_argument(out, "host", c.host); }
  void operator()(const P::Unreachable& c) const { host_and_port(c.host, c.port); }
  void operator()(const P::NotSsh& c) const { host_and_port(c.host, c.port); }
  void operator()(const P::NoCommonAlgorithm& c) const {
    put_argument(out, "host", c.host);
    put_argument(out, "kind", c.kind);
    put_argument(out, "offered", joined(c.offered));
  }
  void operator()(const P::HostKeyUnknown& c) const {
    host_and_port(c.question.host, c.question.port);
    put_argument(out, "algorithm", c.question.algorithm);
    put_argument(out, "fingerprint", c.question.fingerprint);
  }
  void operator()(const P::HostKeyChanged& c) const {
    host_and_port(c.host, c.port);
    put_argument(out, "algorithm", c.algorithm);
    put_argument(out, "known", c.known);
    put_argument(out, "presented", c.presented);
    if (c.added) put_argument(out, "added", std::to_string(*c.added));
  }
  void operator()(const P::HostKeyRefused& c) const {
    put_argument(out, "fingerprint", c.fingerprint);
  }
  void operator()(const P::LoginRefused& c) const { put_argument(out, "user", c.user); }
  void operator()(const P::SecondFactorAsked&) const {}
  void operator()(const P::KeyUnreadable& c) const { put_local_path(out, c.file, false); }
  void operator()(const P::KeyPassphrase& c) const { put_local_path(out, c.file, false); }
  void operator()(const P::AgentUnavailable&) const {}
  void operator()(const P::SecretUnavailable&) const {}
  void operator()(const P::NoSftp&) const {}
  void operator()(const P::NoCommand&) const {}
  void operator()(const P::TimedOut&) const {}
  void operator()(const P::Lost&) const {}
  void operator()(const P::Cancelled&) const {}
  void operator()(const P::Missing& c) const { put_path(out, c.path); }
  void operator()(const P::Denied& c) const { put_path(out, c.path); }
  void operator()(const P::Exists& c) const { put_path(out, c.path); }
  void operator()(const P::Refused& c) const { put_path(out, c.path); }
  void operator()(const P::LinkLoop& c) const { put_path(out, c.path); }
  void operator()(const P::Local& c) const { put_local_path(out, c.path, true); }
  void operator()(const P::ConnectionInvalid& c) const {
    put_argument(out, "field", std::string(case_name(c.field)));
  }
  void operator()(const P::ConnectionUnknown& c) const { put_argument(out, "id", c.id); }
  void operator()(const P::StoreDamaged& c) const { put_argument(out, "file", c.file); }
  void operator()(const P::StoreNewer& c) const { put_argument(out, "file", c.file); }
  void operator()(const P::DataInUse&) const {}
  void operator()(const P::LocalExists& c) const { put_local_path(out, c.path, true); }
  void operator()(const P::UrlInvalid& c) const { put_argument(out, "text", c.text); }
  void operator()(const P::DomainDamaged& c) const { put_path(out, c.folder); }
  void operator()(const P::LegacyUnreadable& c) const { put_argument(out, "file", c.file); }
  void operator()(const P::NoSpace& c) const { put_path(out, c.path); }
  void operator()(const P::InvalidName& c) const {
    put_argument(out, "reason", std::string(case_name(c.reason)));
  }
  void operator()(const P::ReservedName&) const {}
  void operator()(const P::ReadOnly&) const {}
  void operator()(const P::IntoItself& c) const { put_path(out, c.path); }
  void operator()(const P::SyncedFolder& c) const { put_path(out, c.path); }
  void operator()(const P::HoldsHome& c) const { put_path(out, c.path); }
  void operator()(const P::UnseenDeletions&) const {}
  void operator()(const P::WindowsNames& c) const { put_argument(out, "names", joined(c.names)); }
  void operator()(const P::KeyAccessRights& c) const { put_path(out, c.path); }
  void operator()(const P::DomainMark& c) const { put_path(out, c.path); }
  void operator()(const P::InsideHome& c) const { put_path(out, c.path); }
  void operator()(const P::NotTrashed& c) const { put_path(out, c.path); }
  void operator()(const P::SyncPointRefused& c) const { put_argument(out, "path", c.path); }
  void operator()(const P::ToolMissing& c) const { put_argument(out, "tool", c.tool); }
  void operator()(const P::CommandFailed& c) const {
    put_argument(out, "tool", c.tool);
    put_argument(out, "code", c.code ? number_text(*c.code) : std::string());
  }
  void operator()(const P::ArchiveUnsafe&) const {}
  void operator()(const P::ArchiveUnknown& c) const {
    put_path(out, c.path);
    put_argument(out, "types", joined(ARCHIVE_ENDINGS));
  }
  void operator()(const P::TooLarge& c) const { put_argument(out, "size", std::to_string(c.size)); }
  void operator()(const P::LargeForTrash& c) const {
    put_argument(out, "size", std::to_string(c.bytes));
  }
  void operator()(const P::ChangedOnServer& c) const {
    put_path(out, c.path);
    put_argument(out, "size", std::to_string(c.size));
    if (c.modified) put_argument(out, "modified", std::to_string(*c.modified));
  }
  void operator()(const P::Emptied& c) const { put_path(out, c.path); }
  void operator()(const P::ByteOrderMark& c) const { put_path(out, c.path); }
};

// ---------------------------------------------------------------------------
// The debugging form: names and values written the way a developer reads
// them in a log, texts quoted and escaped so that the line stays one line.

struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};

// The UTF-8 character at text[at], or none when the bytes there are not
// UTF-8 (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::optional<Utf8Char> utf8_char(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  // The lead byte gives the length, its own bits of the code point and the
  // smallest code point that needs that length (anything less is overlong).
  struct Form {
    unsigned char mask;
    unsigned char tag;
    std::size_t length;
    char32_t smallest;
  };
  constexpr Form FORMS[] = {
      {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : FORMS) {
    if ((lead & f.mask) == f.tag) {
      form = &f;
      break;
    }
  }
  if (form == nullptr) return std::nullopt;
  const std::size_t length = form->length;
  char32_t code_point = lead & static_cast<unsigned char>(~form->mask);
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < form->smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Char{code_point, length};
}

void put_hex(std::string& out, std::uint32_t number, int at_least) {
  char digits[8];
  // Eight hex digits hold any 32-bit number: to_chars cannot run short.
  char* end = std::to_chars(std::begin(digits), std::end(digits), number, 16).ptr;
  for (auto count = end - digits; count < at_least; ++count) out += '0';
  out.append(digits, end);
}

void put_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    std::optional<Utf8Char> c = utf8_char(text, at);
    if (!c) {
      out += "\\x";
      put_hex(out, static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    switch (c->code_point) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default: {
        const char32_t cp = c->code_point;
        // Control characters and the Unicode line breaks would break the line
        // or hide what the text holds.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
          out += "\\u{";
          put_hex(out, cp, 1);
          out += '}';
        } else {
          out += text.substr(at, c->length);
        }
      }
    }
    at += c->length;
  }
  out += '"';
}

void put_value(std::string& out, const std::string& text) { put_quoted(out, text); }
void put_value(std::string& out, bool value) { out += value ? "true" : "false"; }
template <class N>
requires std::integral<N> &&(!std::same_as<N, bool>)void put_value(std::string& out, N number) {
  out += std::to_string(number);
}
template <class E>
requires std::is_enum_v<E>
void put_value(std::string& out, E value) { out += case_name(value); }
template <class V>
void put_value(std::string& out, const std::optional<V>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  put_value(out, *value);
  out += ')';
}
void put_value(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    put_value(out, texts[i]);
  }
  out += ']';
}
void put_value(std::string& out, const HostKeyQuestion& question);

// "Name { field: value, ... }", or the name alone when it has no fields.
class Record {
 public:
  explicit Record(std::string_view name) : out_(name) {}

  template <class V>
  Record& field(std::string_view name, const V& value) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    put_value(out_, value);
    return *this;
  }

  std::string done() {
    if (!first_) out_ += " }";
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

void put_value(std::string& out, const HostKeyQuestion& question) {
  out += Record("HostKeyQuestion")
             .field("host", question.host)
             .field("port", question.port)
             .field("algorithm", question.algorithm)
             .field("fingerprint", question.fingerprint)
             .done();
}

// The fixed form of the cases about a server path: the case's name and the
// path as the user would read it.
template <class C>
std::string with_path(const C& c, BytesView path) {
  std::string out(name_of(c));
  out += ' ';
  out += names::text(path);
  return out;
}

template <class C>
std::string with_path_and_message(const C& c, BytesView path, std::string_view message) {
  std::string out = with_path(c, path);
  out += ": ";
  out += message;
  return out;
}

struct FmtOf {
  template <class C>
  static Record record(const C& c) {
    return Record(name_of(c));
  }

  std::string operator()(const P::HostNotFound& c) const {
    return record(c).field("host", c.host).done();
  }
  std::string operator()(const P::Unreachable& c) const {
    return record(c).field("host", c.host).field("port", c.port).field("message", c.message).done();
  }
  std::string operator()(const P::NotSsh& c) const {
    return record(c).field("host", c.host).field("port", c.port).field("message", c.message).done();
  }
  std::string operator()(const P::NoCommonAlgorithm& c) const {
    return record(c).field("host", c.host).field("kind", c.kind).field("offered", c.offered).done();
  }
  std::string operator()(const P::HostKeyUnknown& c) const {
    std::string out(name_of(c));
    out += '(';
    put_value(out, c.question);
    out += ')';
    return out;
  }
  std::string operator()(const P::HostKeyChanged& c) const {
    return record(c)
        .field("host", c.host)
        .field("port", c.port)
        .field("algorithm", c.algorithm)
        .field("known", c.known)
        .field("presented", c.presented)
        .field("added", c.added)
        .done();
  }
  std::string operator()(const P::HostKeyRefused& c) const {
    return record(c).field("fingerprint", c.fingerprint).done();
  }
  std::string operator()(const P::LoginRefused& c) const {
    return record(c)
        .field("user", c.user)
        .field("by", c.by)
        .field("code_asked", c.code_asked)
        .done();
  }
  std::string operator()(const P::SecondFactorAsked& c) const { return record(c).done(); }
  std::string operator()(const P::KeyUnreadable& c) const {
    return record(c)
        .field("file", c.file)
        .field("reason", c.reason)
        .field("message", c.message)
        .done();
  }
  std::string operator()(const P::KeyPassphrase& c) const {
    return record(c).field("file", c.file).done();
  }
  std::string operator()(const P::AgentUnavailable& c) const {
    return record(c).field("message", c.message).done();
  }
  std::string operator()(const P::SecretUnavailable& c) const { return record(c).done(); }
  std::string operator()(const P::NoSftp& c) const { return record(c).done(); }
  std::string operator()(const P::NoCommand& c) const { return record(c).done(); }
  std::string operator()(const P::TimedOut& c) const { return record(c).done(); }
  std::string operator()(const P::Lost& c) const {
    return record(c).field("message", c.message).done();
  }
  std::string operator()(const P::Cancelled& c) const { return record(c).done(); }
  std::string operator()(const P::Missing& c) const { return with_path(c, c.path); }
  std::string operator()(const P::Denied& c) const { return with_path(c, c.path); }
  std::string operator()(const P::Exists& c) const { return with_path(c, c.path); }
  std::string operator()(const P::Refused& c) const {
    return with_path_and_message(c, c.path, c.message);
  }
  std::string operator()(const P::LinkLoop& c) const { return with_path(c, c.path); }
  std::string operator()(const P::Local& c) const {
    return record(c).field("path", c.path).field("kind", c.kind).field("message", c.message).done();
  }
  std::string operator()(const P::ConnectionInvalid& c) const {
    return record(c).field("field", c.field).done();
  }
  std::string operator()(const P::ConnectionUnknown& c) const {
    return record(c).field("id", c.id).done();
  }
  std::string operator()(const P::StoreDamaged& c) const {
    return record(c).field("file", c.file).done();
  }
  std::string operator()(const P::StoreNewer& c) const {
    return record(c).field("file", c.file).done();
  }
  std::string operator()(const P::DataInUse& c) const { return record(c).done(); }
  std::string operator()(const P::LocalExists& c) const {
    return record(c).field("path", c.path).done();
  }
  std::string operator()(const P::UrlInvalid& c) const {
    return record(c).field("text", c.text).done();
  }
  std::string operator()(const P::DomainDamaged& c) const { return with_path(c, c.folder); }
  std::string operator()(const P::LegacyUnreadable& c) const {
    return record(c).field("file", c.file).field("reason", c.reason).done();
  }
  std::string operator()(const P::NoSpace& c) const { return with_path(c, c.path); }
  std::string operator()(const P::InvalidName& c) const {
    return record(c).field("reason", c.reason).done();
  }
  std::string operator()(const P::ReservedName& c) const { return record(c).done(); }
  std::string operator()(const P::ReadOnly& c) const { return record(c).done(); }
  std::string operator()(const P::IntoItself& c) const { return with_path(c, c.path); }
  std::string operator()(const P::SyncedFolder& c) const { return with_path(c, c.path); }
  std::string operator()(const P::HoldsHome& c) const { return with_path(c, c.path); }
  std::string operator()(const P::UnseenDeletions& c) const { return record(c).done(); }
  std::string operator()(const P::WindowsNames& c) const {
    std::string out(name_of(c));
    out += ' ';
    put_value(out, c.names);
    return out;
  }
  std::string operator()(const P::KeyAccessRights& c) const { return with_path(c, c.path); }
  std::string operator()(const P::DomainMark& c) const { return with_path(c, c.path); }
  std::string operator()(const P::InsideHome& c) const { return with_path(c, c.path); }
  std::string operator()(const P::NotTrashed& c) const {
    return with_path_and_message(c, c.path, c.message);
  }
  std::string operator()(const P::SyncPointRefused& c) const {
    std::string out(name_of(c));
    out += ' ';
    out += case_name(c.reason);
    out += ": ";
    out += c.path;
    return out;
  }
  std::string operator()(const P::ToolMissing& c) const {
    return record(c).field("tool", c.tool).done();
  }
  std::string operator()(const P::CommandFailed& c) const {
    return record(c).field("tool", c.tool).field("code", c.code).field("message", c.message).done();
  }
  std::string operator()(const P::ArchiveUnsafe& c) const { return with_path(c, c.entry); }
  std::string operator()(const P::ArchiveUnknown& c) const { return with_path(c, c.path); }
  std::string operator()(const P::TooLarge& c) const {
    return record(c).field("size", c.size).done();
  }
  std::string operator()(const P::LargeForTrash& c) const {
    return record(c).field("bytes", c.bytes).done();
  }
  std::string operator()(const P::ChangedOnServer& c) const {
    std::string out = with_path(c, c.path);
    out += ": ";
    out += std::to_string(c.size);
    out += " bytes, modified ";
    put_value(out, c.modified);
    return out;
  }
  std::string operator()(const P::Emptied& c) const { return with_path(c, c.path); }
  std::string operator()(const P::ByteOrderMark& c) const { return with_path(c, c.path); }
};

// Whether trying the same gesture again may succeed: the network, the agent,
// the keychain, a busy or full server, or a local failure that is not about
// the file itself.
bool can_retry(const Problem& problem) {
  if (const auto* local = problem.as<P::Local>()) {
    return local->kind == LocalIssue::Full || local->kind == LocalIssue::Other;
  }
  return problem.is<P::HostNotFound>() || problem.is<P::Unreachable>() ||
         problem.is<P::AgentUnavailable>() || problem.is<P::SecretUnavailable>() ||
         problem.is<P::TimedOut>() || problem.is<P::Lost>() || problem.is<P::Refused>() ||
         problem.is<P::NoSpace>() || problem.is<P::CommandFailed>();
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view case_name(SignedInBy value) {
  switch (value) {
    case SignedInBy::Password:
      return "Password";
    case SignedInBy::KeyboardInteractive:
      return "KeyboardInteractive";
    case SignedInBy::Key:
      return "Key";
    case SignedInBy::Agent:
      return "Agent";
  }
  return {};
}

std::string_view case_name(KeyIssue value) {
  switch (value) {
    case KeyIssue::Missing:
      return "Missing";
    case KeyIssue::PublicHalf:
      return "PublicHalf";
    case KeyIssue::NotAKey:
      return "NotAKey";
  }
  return {};
}

std::string_view case_name(LocalIssue value) {
  switch (value) {
    case LocalIssue::Missing:
      return "Missing";
    case LocalIssue::Denied:
      return "Denied";
    case LocalIssue::NotAllowed:
      return "NotAllowed";
    case LocalIssue::Full:
      return "Full";
    case LocalIssue::Other:
      return "Other";
  }
  return {};
}

std::string_view case_name(ConnectionField value) {
  switch (value) {
    case ConnectionField::Name:
      return "Name";
    case ConnectionField::NameTaken:
      return "NameTaken";
    case ConnectionField::Host:
      return "Host";
    case ConnectionField::User:
      return "User";
    case ConnectionField::Port:
      return "Port";
    case ConnectionField::Key:
      return "Key";
  }
  return {};
}

std::string_view case_name(NameIssue value) {
  switch (value) {
    case NameIssue::Empty:
      return "Empty";
    case NameIssue::Dots:
      return "Dots";
    case NameIssue::Slash:
      return "Slash";
    case NameIssue::Null:
      return "Null";
    case NameIssue::TooLong:
      return "TooLong";
  }
  return {};
}

std::string_view case_name(PointIssue value) {
  switch (value) {
    case PointIssue::HoldsHome:
      return "HoldsHome";
    case PointIssue::LocalTooWide:
      return "LocalTooWide";
    case PointIssue::Nested:
      return "Nested";
  }
  return {};
}

namespace {

// The maker of each case by its index: the one place a case goes into the
// variant.
template <std::size_t I>
std::shared_ptr<const Problem::Case> make_case(void* cased) {
  using C = std::variant_alternative_t<I, Problem::Case>;
  return std::make_shared<const Problem::Case>(std::in_place_index<I>,
                                               std::move(*static_cast<C*>(cased)));
}

template <std::size_t... I>
constexpr auto case_makers(std::index_sequence<I...>) {
  return std::array<std::shared_ptr<const Problem::Case> (*)(void*), sizeof...(I)>{
      &make_case<I>...};
}

constexpr auto CASE_MAKERS =
    case_makers(std::make_index_sequence<std::variant_size_v<Problem::Case>>{});

}  // namespace

Problem::Problem(std::size_t index, void* cased)
    : index_(index), value_(CASE_MAKERS[index](cased)) {}

const void* Problem::held() const {
  return std::visit([](const auto& c) -> const void* { return &c; }, *value_);
}

bool Problem::operator==(const Problem& other) const {
  return value_ == other.value_ || *value_ == *other.value_;
}

Problem Problem::lost(std::string message) { return Lost{std::move(message)}; }
Problem Problem::reconnecting() { return Lost{std::string(RECONNECTING)}; }
tl::unexpected<Problem> fail(Problem p) { return tl::unexpected<Problem>(std::move(p)); }

std::string_view Problem::code() const { return std::visit(CodeOf{}, *value_); }

std::string Problem::text_key() const { return std::visit(KeyOf{}, *value_); }

std::map<std::string, std::string> Problem::arguments() const {
  Arguments arguments;
  std::visit(ArgumentsOf{arguments}, *value_);
  return arguments;
}

std::string Problem::fmt() const { return std::visit(FmtOf{}, *value_); }

std::string_view Problem::case_name() const { return CASE_NAMES[index_]; }

ProblemMessage problem_message(Problem problem) {
  ProblemMessage message;
  message.code = std::string(problem.code());
  message.key = problem.text_key();
  message.arguments = problem.arguments();
  message.can_retry = can_retry(problem);
  message.ends_session = problem.is<P::TimedOut>() || problem.is<P::Lost>();
  message.details = message.code + " \u2014 " + problem.fmt();
  return message;
}

bool problem_fills_space(const Problem& problem) {
  const auto* full = problem.as<P::NoSpace>();
  return full && !full->trash_elsewhere;
}

bool problem_may_be_filtered(const Problem& problem) { return problem.is<P::Unreachable>(); }

std::vector<std::string> archive_endings() {
  return {ARCHIVE_ENDINGS.begin(), ARCHIVE_ENDINGS.end()};
}

namespace problem {

void put_argument(Arguments& arguments, std::string name, std::string value) {
  arguments.insert_or_assign(std::move(name), std::move(value));
}

void put_path(Arguments& arguments, BytesView path) {
  put_argument(arguments, "path", names::text(path));
  put_argument(arguments, "name", names::text(paths::last_name(path)));
  std::optional<Bytes> folder = paths::parent_folder(path);
  put_argument(arguments, "folder", folder ? names::text(*folder) : std::string());
}

std::string number_text(std::uint32_t number) { return std::to_string(number); }

}  // namespace problem
}  // namespace tessaly
