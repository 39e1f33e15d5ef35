// The SFTP version 3 wire: packet types and codes, packet building, the
// receive buffer that splits incoming bytes into packets, the ATTRS block,
// reply decoding and the VERSION packet. Pure functions over bytes: every
// length read from the peer is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::sftp {

// Packet types (SSH_FXP_*).
namespace fxp {
inline constexpr std::uint8_t INIT = 1;
inline constexpr std::uint8_t VERSION = 2;
inline constexpr std::uint8_t OPEN = 3;
inline constexpr std::uint8_t CLOSE = 4;
inline constexpr std::uint8_t READ = 5;
inline constexpr std::uint8_t WRITE = 6;
inline constexpr std::uint8_t LSTAT = 7;
inline constexpr std::uint8_t FSTAT = 8;
inline constexpr std::uint8_t SETSTAT = 9;
inline constexpr std::uint8_t FSETSTAT = 10;
inline constexpr std::uint8_t OPENDIR = 11;
inline constexpr std::uint8_t READDIR = 12;
inline constexpr std::uint8_t REMOVE = 13;
inline constexpr std::uint8_t MKDIR = 14;
inline constexpr std::uint8_t RMDIR = 15;
inline constexpr std::uint8_t REALPATH = 16;
inline constexpr std::uint8_t STAT = 17;
inline constexpr std::uint8_t RENAME = 18;
inline constexpr std::uint8_t READLINK = 19;
inline constexpr std::uint8_t SYMLINK = 20;
inline constexpr std::uint8_t STATUS = 101;
inline constexpr std::uint8_t HANDLE = 102;
inline constexpr std::uint8_t DATA = 103;
inline constexpr std::uint8_t NAME = 104;
inline constexpr std::uint8_t ATTRS = 105;
inline constexpr std::uint8_t EXTENDED = 200;
inline constexpr std::uint8_t EXTENDED_REPLY = 201;
}  // namespace fxp

// Status codes (SSH_FX_*).
namespace fx {
inline constexpr std::uint32_t OK = 0;
inline constexpr std::uint32_t END_OF_FILE = 1;
inline constexpr std::uint32_t NO_SUCH_FILE = 2;
inline constexpr std::uint32_t PERMISSION_DENIED = 3;
inline constexpr std::uint32_t FAILURE = 4;
inline constexpr std::uint32_t BAD_MESSAGE = 5;
inline constexpr std::uint32_t NO_CONNECTION = 6;
inline constexpr std::uint32_t CONNECTION_LOST = 7;
inline constexpr std::uint32_t OP_UNSUPPORTED = 8;
// Codes of later versions, which some servers send even when version 3 was
// agreed.
inline constexpr std::uint32_t INVALID_HANDLE = 9;
inline constexpr std::uint32_t NO_SUCH_PATH = 10;
inline constexpr std::uint32_t FILE_ALREADY_EXISTS = 11;
inline constexpr std::uint32_t WRITE_PROTECT = 12;
inline constexpr std::uint32_t NO_MEDIA = 13;
inline constexpr std::uint32_t NO_SPACE_ON_FILESYSTEM = 14;
inline constexpr std::uint32_t QUOTA_EXCEEDED = 15;
inline constexpr std::uint32_t UNKNOWN_PRINCIPAL = 16;
inline constexpr std::uint32_t LOCK_CONFLICT = 17;
inline constexpr std::uint32_t DIR_NOT_EMPTY = 18;
inline constexpr std::uint32_t NOT_A_DIRECTORY = 19;
inline constexpr std::uint32_t INVALID_FILENAME = 20;
inline constexpr std::uint32_t LINK_LOOP = 21;
inline constexpr std::uint32_t CANNOT_DELETE = 22;
inline constexpr std::uint32_t INVALID_PARAMETER = 23;
inline constexpr std::uint32_t FILE_IS_A_DIRECTORY = 24;
}  // namespace fx

// OPEN flags (SSH_FXF_*); APPEND is never sent.
namespace fxf {
inline constexpr std::uint32_t READ = 0x01;
inline constexpr std::uint32_t WRITE = 0x02;
inline constexpr std::uint32_t CREAT = 0x08;
inline constexpr std::uint32_t TRUNC = 0x10;
inline constexpr std::uint32_t EXCL = 0x20;
}  // namespace fxf

// ATTRS flags (SSH_FILEXFER_ATTR_*).
namespace attr {
inline constexpr std::uint32_t SIZE = 0x01;
inline constexpr std::uint32_t UIDGID = 0x02;
inline constexpr std::uint32_t PERMISSIONS = 0x04;
inline constexpr std::uint32_t ACMODTIME = 0x08;
inline constexpr std::uint32_t EXTENDED = 0x80000000;
}  // namespace attr

// The type bits of a POSIX mode.
inline constexpr std::uint32_t TYPE_BITS = 0170000;
inline constexpr std::uint32_t TYPE_FOLDER = 0040000;
inline constexpr std::uint32_t TYPE_FILE = 0100000;
inline constexpr std::uint32_t TYPE_LINK = 0120000;
inline constexpr std::uint32_t MODE_BITS = 07777;

// A received packet's length prefix must lie within 1 to this.
inline constexpr std::uint32_t MAX_PACKET_LENGTH = 4'194'304;
// A VERSION header's length must lie within 5 to this.
inline constexpr std::uint32_t MAX_VERSION_LENGTH = 65'536;
// The NAME decoder reserves room for at most this many entries in advance.
inline constexpr std::size_t NAME_RESERVE = 4'096;
// The receive buffer is compacted only past this many consumed bytes.
inline constexpr std::size_t COMPACT_AFTER = 65'536;

// The texts of decoding failures; the reader ends the channel with them.
inline constexpr std::string_view TOO_SHORT = "packet too short";
inline constexpr std::string_view OUT_OF_BOUNDS = "packet length out of bounds";
inline constexpr std::string_view UNKNOWN_REPLY = "unknown reply";
inline constexpr std::string_view NO_VERSION = "no VERSION";

// SFTP version 3 attributes; only the fields present travel.
struct Attrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime;
  std::optional<std::uint32_t> mtime;
  std::vector<std::pair<Bytes, Bytes>> extended;
  bool operator==(const Attrs&) const = default;
};

// One name of a NAME reply.
struct NameEntry {
  Bytes name;
  Bytes long_name;
  Attrs attrs;
  bool operator==(const NameEntry&) const = default;
};

// Bytes kept where they arrived: a part of a buffer that other replies read
// with it may share, so that a DATA payload is not copied out of the
// channel's bytes. Copies share the buffer.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(Bytes bytes);
  // `part` lies in *owner.
  SharedBytes(std::shared_ptr<const Bytes> owner, BytesView part)
      : owner_(std::move(owner)), view_(part) {}
  BytesView view() const { return view_; }
  operator BytesView() const { return view_; }
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  bool operator==(const SharedBytes& other) const { return view_ == other.view_; }

 private:
  std::shared_ptr<const Bytes> owner_;
  BytesView view_;
};

// The replies, one case per packet type.
namespace reply {
struct Status {
  std::uint32_t code = 0;
  std::string message;  // UTF-8, invalid sequences replaced
  bool operator==(const Status&) const = default;
};
struct Handle {
  Bytes handle;
  bool operator==(const Handle&) const = default;
};
struct Data {
  SharedBytes data;
  bool operator==(const Data&) const = default;
};
struct Name {
  std::vector<NameEntry> entries;
  bool operator==(const Name&) const = default;
};
struct Attributes {
  Attrs attrs;
  bool operator==(const Attributes&) const = default;
};
struct Extended {
  Bytes data;
  bool operator==(const Extended&) const = default;
};
}  // namespace reply

using SftpReply = std::variant<reply::Status, reply::Handle, reply::Data, reply::Name,
                               reply::Attributes, reply::Extended>;

// A debugging form of a reply: its case name and its fields.
std::string describe(const SftpReply& reply);

// One (name, data) pair of the VERSION packet.
struct Extension {
  std::string name;  // UTF-8, invalid sequences replaced
  Bytes data;
  bool operator==(const Extension&) const = default;
};

bool has_extension(const std::vector<Extension>& extensions, std::string_view name);

namespace wire {

// A decoding result: the value, or the text of what went wrong.
template <class T>
using Decoded = tl::expected<T, std::string>;

// A new packet: room for the length (written by finish) and the type byte.
Bytes packet(std::uint8_t type, std::size_t size_hint = 0);
void put_u8(Bytes& packet, std::uint8_t value);
void put_u32(Bytes& packet, std::uint32_t value);
void put_u64(Bytes& packet, std::uint64_t value);
void put_bytes(Bytes& packet, BytesView bytes);
void put_string(Bytes& packet, BytesView bytes);
// The flags word is the OR of the fields present: UIDGID only when both
// uid and gid are, ACMODTIME only when both times are.
void put_attrs(Bytes& packet, const Attrs& attrs);
// A body of two SSH strings.
Bytes two_strings(BytesView a, BytesView b);
// Writes the length (everything after the first four bytes).
void finish(Bytes& packet);
// The same for a packet that starts at `start` and runs to the end.
void finish_at(Bytes& bytes, std::size_t start);

// Reads a reply's fields in order; every read checks that its bytes are there.
class Cursor {
 public:
  explicit Cursor(BytesView bytes) : bytes_(bytes) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<Bytes> string();
  // The same, left where it lies in the bytes read.
  std::optional<BytesView> string_view();
  std::size_t left() const { return bytes_.size(); }
  BytesView rest() const { return bytes_; }

 private:
  BytesView bytes_;
};

Decoded<Attrs> read_attrs(Cursor& cursor);
// The body is what follows the id.
// With `owner` (the buffer `body` lies in), a DATA reply shares it rather
// than copy its payload.
Decoded<SftpReply> decode_reply(std::uint8_t type, BytesView body,
                                const std::shared_ptr<const Bytes>& owner = nullptr);

// Incoming bytes not yet split into packets. Bytes before `position` are
// consumed.
struct ReceiveBuffer {
  Bytes data;
  std::size_t position = 0;
};

void append(ReceiveBuffer& buffer, BytesView bytes);
// The same; bytes that arrive while nothing is left unconsumed become the
// buffer, uncopied.
void append(ReceiveBuffer& buffer, Bytes&& bytes);
// A whole packet (type byte first, no length prefix), nullopt when more
// bytes are needed, or OUT_OF_BOUNDS for a length of 0 or above the limit.
Decoded<std::optional<Bytes>> next_packet(ReceiveBuffer& buffer);

}  // namespace wire

// The offset of the first plausible VERSION header (length 5 to 65,536,
// type 2, version 1 to 6) in bytes received, or nullopt.
std::optional<std::size_t> find_version(BytesView received);
// A VERSION packet without its length (type byte first): its extension pairs.
Result<std::vector<Extension>> parse_version(BytesView packet);

}  // namespace tessaly::sftp
