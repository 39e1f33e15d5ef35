// The core's one error type, its stable codes, message keys and the message
// record the interface layer shows.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly {

// The way a session signs in, or the way tried last when refused.
enum class SignedInBy { Password, KeyboardInteractive, Key, Agent };

enum class KeyIssue { Missing, PublicHalf, NotAKey };
enum class LocalIssue { Missing, Denied, NotAllowed, Full, Other };
enum class ConnectionField { Name, NameTaken, Host, User, Port, Key };
enum class NameIssue { Empty, Dots, Slash, Null, TooLong };
enum class PointIssue { HoldsHome, LocalTooWide, Nested };

std::string_view case_name(SignedInBy);
std::string_view case_name(KeyIssue);
std::string_view case_name(LocalIssue);
std::string_view case_name(ConnectionField);
std::string_view case_name(NameIssue);
std::string_view case_name(PointIssue);

// What the user is asked about a server key never seen before.
struct HostKeyQuestion {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;    // "ssh-ed25519", "rsa-sha2-512", ...
  std::string fingerprint;  // "SHA256:..."
  bool operator==(const HostKeyQuestion&) const = default;
};

// The message of Lost while a session waits for its next connection.
inline constexpr std::string_view RECONNECTING = "the session is reconnecting";

class Problem {
 public:
  // The cases, in their stable order (the index of the variant).
  struct HostNotFound {
    std::string host;
    bool operator==(const HostNotFound&) const = default;
  };
  struct Unreachable {
    std::string host;
    std::uint16_t port = 0;
    std::string message;
    bool operator==(const Unreachable&) const = default;
  };
  struct NotSsh {
    std::string host;
    std::uint16_t port = 0;
    std::string message;
    bool operator==(const NotSsh&) const = default;
  };
  struct NoCommonAlgorithm {
    std::string host;
    std::string kind;
    std::vector<std::string> offered;
    bool operator==(const NoCommonAlgorithm&) const = default;
  };
  struct HostKeyUnknown {
    HostKeyQuestion question;
    bool operator==(const HostKeyUnknown&) const = default;
  };
  struct HostKeyChanged {
    std::string host;
    std::uint16_t port = 0;
    std::string algorithm;
    std::string known;
    std::string presented;
    std::optional<std::int64_t> added;
    bool operator==(const HostKeyChanged&) const = default;
  };
  struct HostKeyRefused {
    std::string fingerprint;
    bool operator==(const HostKeyRefused&) const = default;
  };
  struct LoginRefused {
    std::string user;
    SignedInBy by = SignedInBy::Password;
    bool code_asked = false;
    bool operator==(const LoginRefused&) const = default;
  };
  struct SecondFactorAsked {
    bool operator==(const SecondFactorAsked&) const = default;
  };
  struct KeyUnreadable {
    std::string file;
    KeyIssue reason = KeyIssue::NotAKey;
    std::string message;
    bool operator==(const KeyUnreadable&) const = default;
  };
  struct KeyPassphrase {
    std::string file;
    bool operator==(const KeyPassphrase&) const = default;
  };
  struct AgentUnavailable {
    std::string message;
    bool operator==(const AgentUnavailable&) const = default;
  };
  struct SecretUnavailable {
    bool operator==(const SecretUnavailable&) const = default;
  };
  struct NoSftp {
    bool operator==(const NoSftp&) const = default;
  };
  struct NoCommand {
    bool operator==(const NoCommand&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  struct Lost {
    std::string message;
    bool operator==(const Lost&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct Missing {
    Bytes path;
    bool operator==(const Missing&) const = default;
  };
  struct Denied {
    Bytes path;
    bool operator==(const Denied&) const = default;
  };
  struct Exists {
    Bytes path;
    bool operator==(const Exists&) const = default;
  };
  struct Refused {
    Bytes path;
    std::string message;
    bool operator==(const Refused&) const = default;
  };
  struct LinkLoop {
    Bytes path;
    bool operator==(const LinkLoop&) const = default;
  };
  struct Local {
    std::string path;
    LocalIssue kind = LocalIssue::Other;
    std::string message;
    bool operator==(const Local&) const = default;
  };
  struct ConnectionInvalid {
    ConnectionField field = ConnectionField::Name;
    bool operator==(const ConnectionInvalid&) const = default;
  };
  struct ConnectionUnknown {
    std::string id;
    bool operator==(const ConnectionUnknown&) const = default;
  };
  struct StoreDamaged {
    std::string file;
    bool operator==(const StoreDamaged&) const = default;
  };
  struct StoreNewer {
    std::string file;
    bool operator==(const StoreNewer&) const = default;
  };
  struct DataInUse {
    bool operator==(const DataInUse&) const = default;
  };
  struct LocalExists {
    std::string path;
    bool operator==(const LocalExists&) const = default;
  };
  struct UrlInvalid {
    std::string text;
    bool operator==(const UrlInvalid&) const = default;
  };
  struct DomainDamaged {
    Bytes folder;
    bool operator==(const DomainDamaged&) const = default;
  };
  struct LegacyUnreadable {
    std::string file;
    std::string reason;
    bool operator==(const LegacyUnreadable&) const = default;
  };
  struct NoSpace {
    Bytes path;
    // The server's trash was found on another file system than the path:
    // emptying it frees no room there.
    bool trash_elsewhere = false;
    bool operator==(const NoSpace&) const = default;
  };
  struct InvalidName {
    NameIssue reason = NameIssue::Empty;
    bool operator==(const InvalidName&) const = default;
  };
  struct ReservedName {
    bool operator==(const ReservedName&) const = default;
  };
  struct ReadOnly {
    bool operator==(const ReadOnly&) const = default;
  };
  struct IntoItself {
    Bytes path;
    bool operator==(const IntoItself&) const = default;
  };
  struct SyncedFolder {
    Bytes path;
    bool operator==(const SyncedFolder&) const = default;
  };
  struct HoldsHome {
    Bytes path;
    bool operator==(const HoldsHome&) const = default;
  };
  struct UnseenDeletions {
    bool operator==(const UnseenDeletions&) const = default;
  };
  struct WindowsNames {
    std::vector<std::string> names;
    bool operator==(const WindowsNames&) const = default;
  };
  struct KeyAccessRights {
    Bytes path;
    bool operator==(const KeyAccessRights&) const = default;
  };
  struct DomainMark {
    Bytes path;
    bool operator==(const DomainMark&) const = default;
  };
  struct InsideHome {
    Bytes path;
    bool operator==(const InsideHome&) const = default;
  };
  struct NotTrashed {
    Bytes path;
    std::string message;
    bool operator==(const NotTrashed&) const = default;
  };
  struct SyncPointRefused {
    PointIssue reason = PointIssue::HoldsHome;
    std::string path;
    bool operator==(const SyncPointRefused&) const = default;
  };
  struct ToolMissing {
    std::string tool;
    bool operator==(const ToolMissing&) const = default;
  };
  struct CommandFailed {
    std::string tool;
    std::optional<std::uint32_t> code;
    std::string message;
    bool operator==(const CommandFailed&) const = default;
  };
  struct ArchiveUnsafe {
    Bytes entry;
    bool operator==(const ArchiveUnsafe&) const = default;
  };
  struct ArchiveUnknown {
    Bytes path;
    bool operator==(const ArchiveUnknown&) const = default;
  };
  struct TooLarge {
    std::uint64_t size = 0;
    bool operator==(const TooLarge&) const = default;
  };
  struct LargeForTrash {
    std::uint64_t bytes = 0;
    bool operator==(const LargeForTrash&) const = default;
  };
  struct ChangedOnServer {
    Bytes path;
    std::optional<std::int64_t> modified;
    std::uint64_t size = 0;
    bool operator==(const ChangedOnServer&) const = default;
  };
  struct Emptied {
    Bytes path;
    bool operator==(const Emptied&) const = default;
  };
  struct ByteOrderMark {
    Bytes path;
    bool operator==(const ByteOrderMark&) const = default;
  };

  using Case =
      std::variant<HostNotFound, Unreachable, NotSsh, NoCommonAlgorithm, HostKeyUnknown,
                   HostKeyChanged, HostKeyRefused, LoginRefused, SecondFactorAsked, KeyUnreadable,
                   KeyPassphrase, AgentUnavailable, SecretUnavailable, NoSftp, NoCommand, TimedOut,
                   Lost, Cancelled, Missing, Denied, Exists, Refused, LinkLoop, Local,
                   ConnectionInvalid, ConnectionUnknown, StoreDamaged, StoreNewer, DataInUse,
                   LocalExists, UrlInvalid, DomainDamaged, LegacyUnreadable, NoSpace, InvalidName,
                   ReservedName, ReadOnly, IntoItself, SyncedFolder, HoldsHome, UnseenDeletions,
                   WindowsNames, KeyAccessRights, DomainMark, InsideHome, NotTrashed,
                   SyncPointRefused, ToolMissing, CommandFailed, ArchiveUnsafe, ArchiveUnknown,
                   TooLarge, LargeForTrash, ChangedOnServer, Emptied, ByteOrderMark>;

  // The index of a case in Case, found without instantiating the variant.
  template <class C, class V = Case>
  struct IndexOf;
  template <class C, class... Cs>
  struct IndexOf<C, std::variant<Cs...>> {
    static constexpr std::size_t find() {
      constexpr bool same[] = {std::is_same_v<C, Cs>...};
      for (std::size_t i = 0; i < sizeof...(Cs); ++i)
        if (same[i]) return i;
      return sizeof...(Cs);
    }
    static constexpr std::size_t value = find();
    static constexpr bool found = value < sizeof...(Cs);
  };

  // Implicit on purpose: a case is a problem.
  template <class C>
  requires IndexOf<C>::found Problem(C c)  // NOLINT
      : Problem(IndexOf<C>::value, &c) {}

  const Case& value() const { return *value_; }
  template <class C>
  bool is() const {
    return index_ == IndexOf<C>::value;
  }
  template <class C>
  const C* as() const {
    return is<C>() ? static_cast<const C*>(held()) : nullptr;
  }

  // The case's stable code, for the journal and for support.
  std::string_view code() const;
  // The key of its text in the interface layer's shared texts.
  std::string text_key() const;
  // The named values its text's placeholders take.
  std::map<std::string, std::string> arguments() const;
  // Its one-line text, used in the details.
  std::string fmt() const;
  // The name of the case, as in "TimedOut".
  std::string_view case_name() const;

  // The connection a request went over is gone: it timed out or was lost.
  // The session then reconnects; every other problem is the operation's own.
  bool connection_gone() const { return is<TimedOut>() || is<Lost>(); }

  static Problem lost(std::string message);
  // What a call meets while its session has no live connection.
  static Problem reconnecting();

  Problem(const Problem&) = default;
  Problem& operator=(const Problem&) = default;
  bool operator==(const Problem&) const;

 private:
  // A problem holds its case behind a shared pointer to a constant, so the
  // variant of every case is made, compared and destroyed in the problem's
  // own source alone, not again in each file that passes a problem along
  // (that took a quarter of their compile time), and a copy is a count.
  // Copies stand in for moves: a moved-from problem still holds its case.
  //
  // Moves the case of that index out of `cased` into a new variant.
  Problem(std::size_t index, void* cased);
  const void* held() const;

  std::size_t index_;
  std::shared_ptr<const Case> value_;
};

template <class T>
using Result = tl::expected<T, Problem>;

tl::unexpected<Problem> fail(Problem p);

// What the interface layer gets to show a problem.
struct ProblemMessage {
  std::string code;
  std::string key;
  std::map<std::string, std::string> arguments;
  bool can_retry = false;
  bool ends_session = false;
  std::string details;
  bool operator==(const ProblemMessage&) const = default;
};

ProblemMessage problem_message(Problem problem);
// A full disk that the server's trash may share: its text also says what
// the trash holds, and emptying the trash is offered.
bool problem_fills_space(const Problem& problem);
bool problem_may_be_filtered(const Problem& problem);

// The endings of the archives that the core decompresses, in the order
// they are tried (".tar.gz" before ".gz"). One home for the list: the
// decompress planner matches against it and ArchiveUnknown names it.
inline constexpr std::array<std::string_view, 9> ARCHIVE_ENDINGS = {
    ".tar.gz", ".tar.bz2", ".tar.xz", ".tgz", ".tbz2", ".txz", ".zip", ".tar", ".gz"};
// The same endings as a new list, for the interface layer.
std::vector<std::string> archive_endings();

namespace problem {
using Arguments = std::map<std::string, std::string>;
void put_argument(Arguments& arguments, std::string name, std::string value);
// "path", "name" and "folder" of a server path, in its display form.
void put_path(Arguments& arguments, BytesView path);
std::string number_text(std::uint32_t number);
}  // namespace problem

}  // namespace tessaly
