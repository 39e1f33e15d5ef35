/*
 * Converts between SFTP packets as bytes and the typed values the rest of the program uses.
 * Outgoing packets start in packet, which leaves four bytes for the length, grow through the put
 * functions, and get that length from finish once their content is complete. Incoming bytes go
 * through append into a ReceiveBuffer, next_packet cuts whole packets out of it, and decode_reply
 * reads a packet's body field by field with a Cursor. The opening handshake has its own path:
 * find_version locates the VERSION header and parse_version reads its extensions. Truncated input
 * comes back as an error or an empty optional, not as an exception.
 */
#include "sftp/wire.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "names/names.h"

namespace tessaly::sftp {

namespace {

// Big-endian read of four bytes, which the caller must already know to be there. Going through
// unsigned char matters where char is signed: a byte of 0x80 or more would otherwise widen with
// its upper bits set.
std::uint32_t be32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::string too_short() { return std::string(TOO_SHORT); }

// Bytes in a readable, bounded form: printable ASCII as it is, the rest
// escaped.
std::string shown(BytesView bytes) {
  // Caps the output for long input; the closing text then gives the full size, so a cut value can
  // be told from a short one.
  constexpr std::size_t SHOWN = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < SHOWN; ++i) {
    // Unsigned, so that c >> 4 below stays within 0 to 15 as an index into HEX. A newline byte,
    // 0x0a, comes out as \x0a.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static constexpr char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  out += '"';
  if (bytes.size() > SHOWN) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string shown(const Attrs& a) {
  std::string out = "{";
  auto field = [&](const char* name, const auto& value) {
    // Tests presence, not value: a size of 0 is still printed as size=0.
    if (!value) return;
    // More than the opening brace means that a field came before, so a separator is due.
    if (out.size() > 1) out += ", ";
    out += name;
    out += '=';
    out += std::to_string(*value);
  };
  field("size", a.size);
  field("uid", a.uid);
  field("gid", a.gid);
  field("permissions", a.permissions);
  field("atime", a.atime);
  field("mtime", a.mtime);
  if (!a.extended.empty()) {
    if (out.size() > 1) out += ", ";
    out += "extended=" + std::to_string(a.extended.size());
  }
  return out + "}";
}

}  // namespace

std::string describe(const SftpReply& r) {
  // std::visit needs an overload for each alternative of SftpReply, so a new reply type does not
  // compile until it has one here.
  struct Show {
    std::string operator()(const reply::Status& s) const {
      return "Status { code: " + std::to_string(s.code) + ", message: " + shown(s.message) + " }";
    }
    std::string operator()(const reply::Handle& h) const {
      return "Handle { " + shown(h.handle) + " }";
    }
    std::string operator()(const reply::Data& d) const { return "Data { " + shown(d.data) + " }"; }
    std::string operator()(const reply::Name& n) const {
      constexpr std::size_t SHOWN = 8;
      std::string out = "Name { " + std::to_string(n.entries.size()) + " entries";
      for (std::size_t i = 0; i < n.entries.size() && i < SHOWN; ++i)
        out += (i == 0 ? ": " : ", ") + shown(n.entries[i].name);
      if (n.entries.size() > SHOWN) out += ", ...";
      return out + " }";
    }
    std::string operator()(const reply::Attributes& a) const {
      return "Attrs { " + shown(a.attrs) + " }";
    }
    std::string operator()(const reply::Extended& e) const {
      return "Extended { " + shown(e.data) + " }";
    }
  };
  return std::visit(Show{}, r);
}

bool has_extension(const std::vector<Extension>& extensions, std::string_view name) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const Extension& e) { return e.name == name; });
}

SharedBytes::SharedBytes(Bytes bytes)
    : owner_(std::make_shared<const Bytes>(std::move(bytes))), view_(*owner_) {}

namespace wire {

Bytes packet(std::uint8_t type, std::size_t size_hint) {
  Bytes p;
  p.reserve(size_hint + 64);
  // Placeholder for the length, which finish overwrites when the size is known.
  p.append(4, '\0');
  p.push_back(static_cast<char>(type));
  return p;
}

void put_u8(Bytes& p, std::uint8_t v) { p.push_back(static_cast<char>(v)); }

void put_u32(Bytes& p, std::uint32_t v) {
  // Highest byte first: 0x01020304 is appended as 01 02 03 04. The shift is signed so that the
  // loop can end below zero.
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_u64(Bytes& p, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) p.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_bytes(Bytes& p, BytesView bytes) { p.append(bytes); }

void put_string(Bytes& p, BytesView bytes) {
  put_u32(p, static_cast<std::uint32_t>(bytes.size()));
  p.append(bytes);
}

// The flags word goes out before the fields it announces, so it is worked out first. The fields
// then follow in the order in which read_attrs takes them; changing one side alone would break the
// match.
void put_attrs(Bytes& p, const Attrs& a) {
  std::uint32_t flags = 0;
  if (a.size) flags |= attr::SIZE;
  if (a.uid && a.gid) flags |= attr::UIDGID;
  if (a.permissions) flags |= attr::PERMISSIONS;
  if (a.atime && a.mtime) flags |= attr::ACMODTIME;
  if (!a.extended.empty()) flags |= attr::EXTENDED;
  put_u32(p, flags);
  if (flags & attr::SIZE) put_u64(p, *a.size);
  if (flags & attr::UIDGID) {
    put_u32(p, *a.uid);
    put_u32(p, *a.gid);
  }
  if (flags & attr::PERMISSIONS) put_u32(p, *a.permissions);
  if (flags & attr::ACMODTIME) {
    put_u32(p, *a.atime);
    put_u32(p, *a.mtime);
  }
  if (flags & attr::EXTENDED) {
    put_u32(p, static_cast<std::uint32_t>(a.extended.size()));
    for (const auto& [type, data] : a.extended) {
      put_string(p, type);
      put_string(p, data);
    }
  }
}

Bytes two_strings(BytesView a, BytesView b) {
  Bytes body;
  // The extra 8 bytes are the two four-byte string lengths.
  body.reserve(a.size() + b.size() + 8);
  put_string(body, a);
  put_string(body, b);
  return body;
}

void finish(Bytes& p) { finish_at(p, 0); }

void finish_at(Bytes& p, std::size_t start) {
  assert(p.size() >= start + 4 && "a packet starts with its length");
  // The length does not count its own four bytes: a packet of 9 bytes in all gets 5, written as 00
  // 00 00 05. Anything appended afterwards is not counted unless this runs again.
  std::uint32_t length = static_cast<std::uint32_t>(p.size() - start - 4);
  for (int i = 0; i < 4; ++i) p[start + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
}

std::optional<std::uint8_t> Cursor::u8() {
  if (bytes_.empty()) return std::nullopt;
  auto v = static_cast<std::uint8_t>(bytes_[0]);
  bytes_.remove_prefix(1);
  return v;
}

std::optional<std::uint32_t> Cursor::u32() {
  // A failed read consumes nothing, here and in the other Cursor methods.
  if (bytes_.size() < 4) return std::nullopt;
  std::uint32_t v = be32(bytes_.data());
  bytes_.remove_prefix(4);
  return v;
}

std::optional<std::uint64_t> Cursor::u64() {
  if (bytes_.size() < 8) return std::nullopt;
  std::uint64_t v = (std::uint64_t{be32(bytes_.data())} << 32) | be32(bytes_.data() + 4);
  bytes_.remove_prefix(8);
  return v;
}

std::optional<Bytes> Cursor::string() {
  auto s = string_view();
  if (!s) return std::nullopt;
  return Bytes(*s);
}

std::optional<BytesView> Cursor::string_view() {
  if (bytes_.size() < 4) return std::nullopt;
  std::uint32_t length = be32(bytes_.data());
  // Subtracting from the size, already known to be at least 4, cannot wrap, whereas adding 4 to a
  // 32-bit length near its maximum could.
  if (bytes_.size() - 4 < length) return std::nullopt;
  BytesView s = bytes_.substr(4, length);
  bytes_.remove_prefix(4 + std::size_t{length});
  return s;
}

// Leaves the cursor just past the block, so that in a NAME reply the next entry can be read from
// there.
Decoded<Attrs> read_attrs(Cursor& c) {
  Attrs a;
  auto flags = c.u32();
  if (!flags) return tl::unexpected(too_short());
  if (*flags & attr::SIZE) {
    // Assigns and then tests whether a value was read, so a size of 0 passes.
    if (!(a.size = c.u64())) return tl::unexpected(too_short());
  }
  if (*flags & attr::UIDGID) {
    // The || fixes the order: uid is read first, and gid only if that succeeded.
    if (!(a.uid = c.u32()) || !(a.gid = c.u32())) return tl::unexpected(too_short());
  }
  if (*flags & attr::PERMISSIONS) {
    if (!(a.permissions = c.u32())) return tl::unexpected(too_short());
  }
  if (*flags & attr::ACMODTIME) {
    if (!(a.atime = c.u32()) || !(a.mtime = c.u32())) return tl::unexpected(too_short());
  }
  if (*flags & attr::EXTENDED) {
    auto count = c.u32();
    if (!count) return tl::unexpected(too_short());
    // Each pair takes at least 8 bytes: a count beyond that is a lie, and
    // nothing is reserved for it.
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto type = c.string();
      if (!type) return tl::unexpected(too_short());
      auto data = c.string();
      if (!data) return tl::unexpected(too_short());
      a.extended.emplace_back(std::move(*type), std::move(*data));
    }
  }
  return a;
}

// Picks the fields to read by packet type. Nothing partial is returned: one short field fails the
// whole reply.
Decoded<SftpReply> decode_reply(std::uint8_t type, BytesView body,
                                const std::shared_ptr<const Bytes>& owner) {
  Cursor c(body);
  switch (type) {
    case fxp::STATUS: {
      reply::Status s;
      auto code = c.u32();
      if (!code) return tl::unexpected(too_short());
      s.code = *code;
      // The message may be missing altogether, which leaves it empty, but one that has begun must
      // be complete. Whatever follows it is not read.
      if (c.left() > 0) {
        auto message = c.string();
        if (!message) return tl::unexpected(too_short());
        s.message = names::utf8_lossy(*message);
      }
      return SftpReply(std::move(s));
    }
    case fxp::HANDLE: {
      auto s = c.string();
      if (!s) return tl::unexpected(too_short());
      return SftpReply(reply::Handle{std::move(*s)});
    }
    case fxp::DATA: {
      // A view rather than a copy, so that with an owner the payload stays in place and the reply
      // keeps that buffer alive. Without one, the bytes are copied into a buffer of their own.
      auto s = c.string_view();
      if (!s) return tl::unexpected(too_short());
      if (owner) return SftpReply(reply::Data{SharedBytes(owner, *s)});
      return SftpReply(reply::Data{SharedBytes(Bytes(*s))});
    }
    case fxp::NAME: {
      auto count = c.u32();
      if (!count) return tl::unexpected(too_short());
      reply::Name n;
      // The count comes from the peer. A claim of four billion entries reserves room for 4,096 and
      // then fails at the first entry that is not there.
      n.entries.reserve(std::min<std::size_t>(*count, NAME_RESERVE));
      for (std::uint32_t i = 0; i < *count; ++i) {
        NameEntry e;
        auto name = c.string();
        if (!name) return tl::unexpected(too_short());
        auto long_name = c.string();
        if (!long_name) return tl::unexpected(too_short());
        auto attrs = read_attrs(c);
        if (!attrs) return tl::unexpected(attrs.error());
        e.name = std::move(*name);
        e.long_name = std::move(*long_name);
        e.attrs = std::move(*attrs);
        n.entries.push_back(std::move(e));
      }
      return SftpReply(std::move(n));
    }
    case fxp::ATTRS: {
      auto attrs = read_attrs(c);
      if (!attrs) return tl::unexpected(attrs.error());
      return SftpReply(reply::Attributes{std::move(*attrs)});
    }
    case fxp::EXTENDED_REPLY:
      // The body is kept whole and uninterpreted, since its layout depends on the request that it
      // answers.
      return SftpReply(reply::Extended{Bytes(body)});
    default:
      return tl::unexpected(std::string(UNKNOWN_REPLY));
  }
}

void append(ReceiveBuffer& buffer, BytesView bytes) {
  // With everything consumed, the buffer starts over from the front instead of growing behind
  // bytes already read.
  if (buffer.position != 0 && buffer.position == buffer.data.size()) {
    buffer.data.clear();
    buffer.position = 0;
  }
  buffer.data.append(bytes);
}

void append(ReceiveBuffer& buffer, Bytes&& bytes) {
  // Also true of a new buffer, where both are 0.
  if (buffer.position == buffer.data.size()) {
    buffer.data = std::move(bytes);
    buffer.position = 0;
    return;
  }
  append(buffer, BytesView(bytes));
}

Decoded<std::optional<Bytes>> next_packet(ReceiveBuffer& buffer) {
  const std::size_t unconsumed = buffer.data.size() - buffer.position;
  if (unconsumed < 4) return std::optional<Bytes>();
  const std::uint32_t length = be32(buffer.data.data() + buffer.position);
  // Checked before waiting for the body, so an absurd length fails at once instead of collecting
  // bytes without end. The position does not move, so a further call gives the same error.
  if (length == 0 || length > MAX_PACKET_LENGTH) return tl::unexpected(std::string(OUT_OF_BOUNDS));
  if (unconsumed - 4 < length) return std::optional<Bytes>();
  Bytes packet = buffer.data.substr(buffer.position + 4, length);
  buffer.position += 4 + std::size_t{length};
  // Erasing only when more than half is consumed means fewer bytes are moved than are dropped. At
  // position 70,000 of 100,000 the last 30,000 move to the front; at 70,000 of 200,000 nothing
  // moves yet.
  if (buffer.position > COMPACT_AFTER && 2 * buffer.position > buffer.data.size()) {
    buffer.data.erase(0, buffer.position);
    buffer.position = 0;
  }
  return std::optional<Bytes>(std::move(packet));
}

}  // namespace wire

std::optional<std::size_t> find_version(BytesView received) {
  // Nine bytes make a candidate: length, type and version. After four bytes of other text, 00 00
  // 00 05 02 00 00 00 03 is found at offset 4, which is where the length starts, not the type. A
  // header not yet complete gives nullopt.
  for (std::size_t i = 0; i + 9 <= received.size(); ++i) {
    if (static_cast<std::uint8_t>(received[i + 4]) != fxp::VERSION) continue;
    const std::uint32_t length = be32(received.data() + i);
    if (length < 5 || length > MAX_VERSION_LENGTH) continue;
    const std::uint32_t version = be32(received.data() + i + 5);
    if (version >= 1 && version <= 6) return i;
  }
  return std::nullopt;
}

Result<std::vector<Extension>> parse_version(BytesView packet) {
  if (packet.empty() || static_cast<std::uint8_t>(packet[0]) != fxp::VERSION)
    return fail(Problem::lost(std::string(NO_VERSION)));
  if (packet.size() < 5) return fail(Problem::lost(too_short()));
  wire::Cursor c(packet.substr(1));
  // The size check above leaves at least four bytes after the type, so this read has a value.
  const std::uint32_t version = *c.u32();
  if (version < 3) return fail(Problem::lost("SFTP version " + std::to_string(version)));
  std::vector<Extension> extensions;
  // Pairs run to the end of the packet without a count, and none at all is valid. A name without
  // its data fails the packet.
  while (c.left() > 0) {
    auto name = c.string();
    if (!name) return fail(Problem::lost(too_short()));
    auto data = c.string();
    if (!data) return fail(Problem::lost(too_short()));
    extensions.push_back({names::utf8_lossy(*name), std::move(*data)});
  }
  return extensions;
}

}  // namespace tessaly::sftp
