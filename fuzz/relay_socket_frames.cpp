// The frames of the relay socket as the core reads them off the socket
// itself, the bytes arriving in pieces before the peer closes: the same
// frames as the decoder gives for the bytes whole, the reading stopping
// where the decoder refuses a frame above the limit or needs bytes that
// never come.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "piece_sizes.h"
#include "rsync/frames.h"
#include "rsync/relay.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "relay_socket_frames: %s\n", what);
    std::abort();
  }
}

std::vector<rsync::Frame> decoded(std::string_view data, std::uint32_t most) {
  rsync::FrameDecoder decoder(most);
  decoder.feed(data);
  std::vector<rsync::Frame> frames;
  for (;;) {
    auto next = decoder.next();
    auto* frame = std::get_if<rsync::Frame>(&next);
    if (!frame) return frames;
    frames.push_back(std::move(*frame));
  }
}

asio::awaitable<void> write_in_pieces(rsync::RelaySocket& socket, std::string_view data,
                                      std::uint8_t seed) {
  fuzzing::PieceSizes sizes(seed, 64);
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), sizes());
    auto [error, written] = co_await asio::async_write(
        socket, asio::buffer(data.data(), n), asio::experimental::as_tuple(asio::use_awaitable));
    if (error) break;
    data.remove_prefix(n);
  }
  std::error_code ignored;
  socket.shutdown(rsync::RelaySocket::shutdown_send, ignored);
}

asio::awaitable<void> read_all(rsync::RelaySocket& socket, std::uint32_t most,
                               std::vector<rsync::Frame>& frames) {
  // Bounded: each frame takes at least its header of the input.
  for (;;) {
    auto frame = co_await rsync::read_frame(socket, most);
    if (!frame) break;
    require(frame->payload.size() <= most, "a frame above the limit");
    frames.push_back(std::move(*frame));
  }
  std::error_code ignored;
  socket.close(ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t most = std::uint32_t(bytes[1]) * 4;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  asio::io_context io;
  rsync::RelaySocket ours(io), theirs(io);
  asio::local::connect_pair(ours, theirs);
  std::vector<rsync::Frame> frames;
  asio::co_spawn(io, write_in_pieces(theirs, data, bytes[0]), asio::detached);
  asio::co_spawn(io, read_all(ours, most, frames), asio::detached);
  io.run();
  require(frames == decoded(data, most), "frames other than the decoder's");
  return 0;
}
