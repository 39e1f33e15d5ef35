// The server trash read over SFTP, from a server whose trash holds what the
// input says: lot folders and other entries, manifests (written by the
// trash's own writer from the input's items, or any bytes), and lots
// without one whose folders lead down to their items. The real SFTP client
// reads it through an in-memory server that answers every request. Beyond
// not crashing:
// - the reading succeeds, one lot per folder named as a lot, newest first,
//   the trash's weight the sum of the lots' known weights;
// - every item names a place inside its own lot's folder (not the folder
//   itself, nothing beside or above it), and no path holds NUL.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "paths/paths.h"
#include "sftp/client.h"
#include "sftp/stream.h"
#include "sftp/wire.h"
#include "store_round_trip.h"
#include "trash/listing.h"
#include "trash/lot.h"
#include "trash/lot_name.h"
#include "trash/manifest.h"

namespace {

using namespace tessaly;
using fuzzing::Input;
using fuzzing::require;
namespace wire = sftp::wire;

constexpr const char* TARGET = "trash_listing";
constexpr std::string_view HOME = "/home/ann";

// The server's files: folders with their entries in order, and files.
struct Node {
  bool folder = false;
  Bytes content;
  std::vector<std::pair<Bytes, std::uint32_t>> entries;  // name, type bits
};
using Tree = std::map<Bytes, Node>;

void add(Tree& tree, const Bytes& folder, const Bytes& name, Node node) {
  const std::uint32_t type = node.folder ? sftp::TYPE_FOLDER : sftp::TYPE_FILE;
  tree[folder].folder = true;
  tree[folder].entries.emplace_back(name, type);
  tree[paths::join(folder, name)] = std::move(node);
}

// An SFTP version 3 server over the tree, answering at once.
class TreeServer final : public sftp::Stream {
 public:
  TreeServer(asio::io_context& io, const Tree& tree) : wake_(io), tree_(tree) {
    wake_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<std::optional<Bytes>> read() override {
    while (outbox_.empty() && !closed_) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      (void)co_await wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    if (closed_) co_return std::nullopt;
    Bytes front = std::move(outbox_.front());
    outbox_.pop_front();
    co_return front;
  }

  asio::awaitable<Result<void>> write(Bytes data) override {
    if (closed_) co_return fail(Problem::lost("the stream closed"));
    wire::append(received_, data);
    for (;;) {
      auto packet = wire::next_packet(received_);
      if (!packet || !*packet) break;
      answer(**packet);
    }
    wake_.cancel();
    co_return Result<void>{};
  }

  void close() override {
    closed_ = true;
    wake_.cancel();
  }

 private:
  void send(Bytes packet) {
    wire::finish(packet);
    outbox_.push_back(std::move(packet));
  }
  void status(std::uint32_t id, std::uint32_t code) {
    Bytes p = wire::packet(sftp::fxp::STATUS);
    wire::put_u32(p, id);
    wire::put_u32(p, code);
    wire::put_string(p, "");
    wire::put_string(p, "");
    send(std::move(p));
  }
  void handle(std::uint32_t id, const Bytes& path) {
    const Bytes name = std::to_string(handles_.size());
    handles_[name] = {path, 0};
    Bytes p = wire::packet(sftp::fxp::HANDLE);
    wire::put_u32(p, id);
    wire::put_string(p, name);
    send(std::move(p));
  }
  sftp::Attrs attrs_of(const Node& node) const {
    sftp::Attrs attrs;
    attrs.permissions = (node.folder ? sftp::TYPE_FOLDER : sftp::TYPE_FILE) | 0600;
    attrs.size = node.content.size();
    return attrs;
  }

  void answer(BytesView packet) {
    wire::Cursor cursor(packet);
    const auto type = cursor.u8();
    if (type == sftp::fxp::INIT) {
      Bytes p = wire::packet(sftp::fxp::VERSION);
      wire::put_u32(p, 3);
      send(std::move(p));
      return;
    }
    const auto id = cursor.u32();
    if (!type || !id) return;
    const auto found = [&](const std::optional<Bytes>& path) -> const Node* {
      if (!path) return nullptr;
      auto at = tree_.find(paths::normalize(*path));
      return at == tree_.end() ? nullptr : &at->second;
    };
    switch (*type) {
      case sftp::fxp::OPENDIR: {
        const auto path = cursor.string();
        const Node* node = found(path);
        if (!node || !node->folder) return status(*id, sftp::fx::NO_SUCH_FILE);
        return handle(*id, paths::normalize(*path));
      }
      case sftp::fxp::OPEN: {
        const auto path = cursor.string();
        const Node* node = found(path);
        if (!node || node->folder) return status(*id, sftp::fx::NO_SUCH_FILE);
        return handle(*id, paths::normalize(*path));
      }
      case sftp::fxp::READDIR: {
        const auto name = cursor.string();
        auto open = name ? handles_.find(*name) : handles_.end();
        if (open == handles_.end()) return status(*id, sftp::fx::INVALID_HANDLE);
        if (open->second.second++) return status(*id, sftp::fx::END_OF_FILE);
        const Node& node = tree_.at(open->second.first);
        Bytes p = wire::packet(sftp::fxp::NAME);
        wire::put_u32(p, *id);
        wire::put_u32(p, static_cast<std::uint32_t>(node.entries.size()));
        for (const auto& [entry, bits] : node.entries) {
          wire::put_string(p, entry);
          wire::put_string(p, "");
          const auto child = tree_.find(paths::join(open->second.first, entry));
          sftp::Attrs attrs = child != tree_.end() ? attrs_of(child->second) : sftp::Attrs{};
          attrs.permissions = bits | 0700;
          wire::put_attrs(p, attrs);
        }
        return send(std::move(p));
      }
      case sftp::fxp::READ: {
        const auto name = cursor.string();
        const auto offset = cursor.u64();
        const auto length = cursor.u32();
        auto open = name ? handles_.find(*name) : handles_.end();
        if (open == handles_.end() || !offset || !length)
          return status(*id, sftp::fx::INVALID_HANDLE);
        const Bytes& content = tree_.at(open->second.first).content;
        if (*offset >= content.size()) return status(*id, sftp::fx::END_OF_FILE);
        Bytes p = wire::packet(sftp::fxp::DATA);
        wire::put_u32(p, *id);
        wire::put_string(p, BytesView(content).substr(*offset, *length));
        return send(std::move(p));
      }
      case sftp::fxp::FSTAT: {
        const auto name = cursor.string();
        auto open = name ? handles_.find(*name) : handles_.end();
        if (open == handles_.end()) return status(*id, sftp::fx::INVALID_HANDLE);
        Bytes p = wire::packet(sftp::fxp::ATTRS);
        wire::put_u32(p, *id);
        wire::put_attrs(p, attrs_of(tree_.at(open->second.first)));
        return send(std::move(p));
      }
      case sftp::fxp::STAT:
      case sftp::fxp::LSTAT: {
        const Node* node = found(cursor.string());
        if (!node) return status(*id, sftp::fx::NO_SUCH_FILE);
        Bytes p = wire::packet(sftp::fxp::ATTRS);
        wire::put_u32(p, *id);
        wire::put_attrs(p, attrs_of(*node));
        return send(std::move(p));
      }
      case sftp::fxp::CLOSE:
        return status(*id, sftp::fx::OK);
      default:
        return status(*id, sftp::fx::OP_UNSUPPORTED);
    }
  }

  asio::steady_timer wake_;
  const Tree& tree_;
  wire::ReceiveBuffer received_;
  std::deque<Bytes> outbox_;
  std::map<Bytes, std::pair<Bytes, int>> handles_;  // path, READDIRs answered
  bool closed_ = false;
};

// A path as the manifests hold them: most often plain, sometimes anything.
Bytes item_path(Input& input) {
  const std::uint8_t how = input.u8();
  Bytes path = input.bytes(how % 24);
  if (how & 0x80) return path;
  return Bytes(HOME) + "/" + path;
}

Tree trash_of(Input& input) {
  Tree tree;
  const Bytes trash = paths::trash_folder(HOME);
  tree[trash].folder = true;
  const std::size_t count = input.u8() % 6;
  for (std::size_t i = 0; i < count && !input.rest.empty(); ++i) {
    const std::uint8_t kind = input.u8();
    std::string name;
    if (kind & 1) {
      name = input.bytes(input.u8() % 30);
    } else {
      Bytes suffix = input.bytes(4);
      for (char& c : suffix) c = trash::LOT_ALPHABET[static_cast<std::uint8_t>(c) % 36];
      name = trash::lot_name(1'700'000'000 + std::int64_t{input.u8()} * 86'400 * 7 + input.u8(),
                             suffix);
    }
    if (name.empty() || tree.count(paths::join(trash, name))) continue;
    add(tree, trash, name, Node{true, {}, {}});
    const Bytes folder = paths::join(trash, name);
    switch ((kind >> 1) % 3) {
      case 0: {
        // A manifest by the trash's own writer.
        trash::Manifest manifest;
        manifest.gesture = static_cast<TrashGesture>(input.u8() % 8);
        const std::size_t items = input.u8() % 5;
        for (std::size_t k = 0; k < items; ++k) {
          TrashedItem item;
          item.path = item_path(input);
          item.folder = input.u8() & 1;
          if (!item.folder) item.bytes = input.u8();
          manifest.items.push_back(std::move(item));
        }
        manifest.bytes = trash::items_weight(manifest.items);
        add(tree, trash, name + ".json", Node{false, trash::manifest_text(manifest), {}});
        break;
      }
      case 1: {
        // A manifest of any bytes, as long as a real one of many items.
        const std::size_t high = input.u8();
        add(tree, trash, name + ".json", Node{false, input.bytes(high << 8 | input.u8()), {}});
        break;
      }
      default:
        break;
    }
    // What the lot's folder holds: folders down to the items, as deep and
    // as long as the absolute paths of a home under /tmp.
    Bytes at = folder;
    const std::size_t depth = input.u8() % 8;
    for (std::size_t d = 0; d < depth; ++d) {
      const Bytes step = input.bytes(1 + input.u8() % 32);
      if (tree.count(paths::join(at, step)) || step.find('/') != Bytes::npos) break;
      add(tree, at, step, Node{true, {}, {}});
      at = paths::join(at, step);
    }
    const std::size_t entries = input.u8() % 10;
    for (std::size_t k = 0; k < entries; ++k) {
      const Bytes entry = input.bytes(1 + input.u8() % 16);
      if (tree.count(paths::join(at, entry)) || entry.find('/') != Bytes::npos) continue;
      const bool sub = input.u8() & 1;
      add(tree, at, entry, Node{sub, sub ? Bytes() : input.bytes(input.u8() % 32), {}});
    }
  }
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  const Tree tree = trash_of(input);

  asio::io_context io;
  auto server = std::make_shared<TreeServer>(io, tree);
  std::optional<Result<TrashContents>> read;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await sftp::open_over(server);
        require(client.has_value(), TARGET, "the client did not open");
        read = co_await trash::list_lots(**client, Bytes(HOME));
        server->close();
      },
      asio::detached);
  io.run();
  require(read.has_value(), TARGET, "the reading never ended");
  require(read->has_value(), TARGET, "the reading failed with every answer given");
  const TrashContents& contents = **read;

  std::size_t lot_folders = 0;
  const Bytes trash = paths::trash_folder(HOME);
  for (const auto& [name, type] : tree.at(trash).entries)
    if (type == sftp::TYPE_FOLDER && trash::lot_date(name)) ++lot_folders;
  require(contents.lots.size() == lot_folders, TARGET, "not one lot per lot folder");
  std::uint64_t weight = 0;
  for (std::size_t i = 0; i < contents.lots.size(); ++i) {
    const TrashLot& lot = contents.lots[i];
    if (i > 0) require(contents.lots[i - 1].name > lot.name, TARGET, "the lots not newest first");
    weight += lot.bytes.value_or(0);
    const Bytes folder = paths::trash_path(HOME, lot.name);
    for (const TrashedItem& item : lot.items) {
      require(item.path.find('\0') == Bytes::npos, TARGET, "an item's path holds NUL");
      const Bytes place = paths::normalize(trash::place_in(folder, item.path, HOME));
      require(paths::is_within(place, folder) && place != paths::normalize(folder), TARGET,
              "an item's place outside its lot");
    }
  }
  require(contents.bytes == weight, TARGET, "the trash weighs other than its lots");
  return 0;
}
