#include "sftp/reader.h"

#include <utility>

namespace tessaly::sftp::detail {

namespace {

constexpr std::size_t LENGTH_BYTES = 4;

// The length prefix at the front of bytes holding at least its four.
std::uint32_t length_at(BytesView bytes) { return *wire::Cursor(bytes).u32(); }

bool out_of_bounds(std::uint32_t length) { return length == 0 || length > MAX_PACKET_LENGTH; }

}  // namespace

void end_channel(Pending& pending, std::string reason) {
  std::unordered_map<std::uint32_t, std::shared_ptr<ReplySlot>> dropped;
  {
    std::lock_guard lock(pending.mutex);
    pending.end_reason = std::move(reason);
    dropped.swap(pending.waiting);
  }
  for (auto& [id, slot] : dropped) slot->drop();
}

std::optional<std::string> ReplyReader::decode(BytesView packet,
                                               const std::shared_ptr<const Bytes>& owner) {
  if (packet.size() < 5) return std::string(TOO_SHORT);
  wire::Cursor cursor(packet);
  const std::uint8_t type = *cursor.u8();
  const std::uint32_t id = *cursor.u32();
  auto reply = wire::decode_reply(type, cursor.rest(), owner);
  if (!reply) return std::move(reply.error());
  decoded_.emplace_back(id, std::move(*reply));
  return std::nullopt;
}

std::optional<std::string> ReplyReader::take(BytesView event,
                                             const std::shared_ptr<const Bytes>& owner) {
  decoded_.clear();
  std::optional<std::string> broken;
  // First the packet the last event cut, completed from this one's front.
  if (!cut_.empty()) {
    if (cut_.size() < LENGTH_BYTES) {
      const std::size_t more = std::min(LENGTH_BYTES - cut_.size(), event.size());
      cut_.append(event.substr(0, more));
      event.remove_prefix(more);
    }
    if (cut_.size() >= LENGTH_BYTES) {
      const std::uint32_t length = length_at(cut_);
      if (out_of_bounds(length)) {
        broken = std::string(OUT_OF_BOUNDS);
      } else {
        const std::size_t whole = LENGTH_BYTES + length;
        const std::size_t more = std::min(whole - cut_.size(), event.size());
        cut_.reserve(whole);
        cut_.append(event.substr(0, more));
        event.remove_prefix(more);
        if (cut_.size() == whole) {
          // The completed packet becomes a buffer of its own, which a DATA
          // reply keeps; the next cut packet starts anew.
          auto completed = std::make_shared<const Bytes>(std::exchange(cut_, Bytes{}));
          broken = decode(BytesView(*completed).substr(LENGTH_BYTES), completed);
        }
      }
    }
  }
  // Then every packet that lies whole in the event, where it lies.
  while (!broken && cut_.empty() && event.size() >= LENGTH_BYTES) {
    const std::uint32_t length = length_at(event);
    if (out_of_bounds(length)) {
      broken = std::string(OUT_OF_BOUNDS);
      break;
    }
    if (event.size() - LENGTH_BYTES < length) break;
    broken = decode(event.substr(LENGTH_BYTES, length), owner);
    event.remove_prefix(LENGTH_BYTES + std::size_t{length});
  }
  // What is left is the start of a packet the event cut.
  if (!broken && cut_.empty()) cut_.assign(event);
  deliver();
  return broken;
}

void ReplyReader::deliver() {
  if (decoded_.empty()) return;
  slots_.clear();
  {
    std::lock_guard lock(pending_->mutex);
    for (const auto& [id, reply] : decoded_) {
      auto found = pending_->waiting.find(id);
      // Forgotten, or never sent: dropped.
      if (found == pending_->waiting.end()) {
        slots_.emplace_back();
        continue;
      }
      slots_.push_back(std::move(found->second));
      pending_->waiting.erase(found);
    }
  }
  for (std::size_t i = 0; i < decoded_.size(); ++i)
    if (slots_[i]) slots_[i]->put(std::move(decoded_[i].second));
  decoded_.clear();
  slots_.clear();
}

}  // namespace tessaly::sftp::detail
