// Preview copies: one folder per server path, named by a hash of the path,
// holding the file under its own name.
#include "operations/preview/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"
#include "sftp/client.h"
#include "ssh/commands.h"
#include "store/store_file.h"

namespace tessaly::preview {

namespace fs = std::filesystem;

namespace {

// Keeps a local copy of a server file and returns its path, fetching only when the copy at hand
// does not match the server's size and time. preview checks the remote attributes first, then
// looks at the local copy, fetches, and settles the result. The local looks and the settling run
// on the blocking pool, with the fetch awaited between them. Settling stamps the copy's folder
// with the current time, and prune_copies goes by that stamp when it picks what to remove.
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t FILE_TYPE = 0100000;

// b must lie between 1 and 63: a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(BytesView data) {
  SipState s;
  const std::size_t whole = data.size() - data.size() % 8;
  // Puts the first byte lowest, whatever the host's byte order: 01 02 gives 0x0201. The cast to
  // unsigned char keeps bytes above 0x7f from spreading their sign bit.
  auto word_at = [&](std::size_t at, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < count; ++i)
      m |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return m;
  };
  for (std::size_t at = 0; at < whole; at += 8) {
    const std::uint64_t m = word_at(at, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The tail has at most 7 bytes, so it never reaches the top byte, which holds the length. For 13
  // bytes, whole is 8, the tail is 5 bytes and the top byte is 0x0d.
  const std::uint64_t last =
      (static_cast<std::uint64_t>(data.size() & 0xff) << 56) | word_at(whole, data.size() - whole);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool is_regular_file(const sftp::Attrs& attrs) {
  return attrs.permissions && (*attrs.permissions & TYPE_MASK) == FILE_TYPE;
}

// The copy is the user's alone, whatever the download made of it; its
// folder marks when it was last written; and only the latest copies stay.
void settle_copy(const fs::path& previews, const fs::path& folder, const fs::path& copy) {
  ::chmod(copy.c_str(), local::PRIVATE_FILE_MODE);
  std::error_code ignored;
  // Writing over a file in place does not change its folder's time, so the time is set here,
  // before the pruning sorts by it.
  fs::last_write_time(folder, fs::file_time_type::clock::now(), ignored);
  prune_copies(previews, folder);
}

}  // namespace

std::uint64_t path_hash(BytesView path) {
  // The length goes in front as 8 bytes, lowest first: /a is hashed as 02, seven zero bytes, then
  // the path. Any change here renames every folder, and copies already kept would not be found.
  Bytes fed(8, '\0');
  const std::uint64_t length = path.size();
  for (int i = 0; i < 8; ++i) fed[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  fed += path;
  return siphash13(fed);
}

fs::path copy_folder(const fs::path& previews, BytesView path) {
  // Sixteen digits, padded with zeros, and the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(path_hash(path)));
  return previews / hex;
}

bool copy_is_current(const fs::path& copy, std::uint64_t size,
                     std::optional<std::uint32_t> modified) {
  struct stat st {};
  // Without a remote time no copy counts as current, so the file is fetched again.
  if (!modified || ::stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return static_cast<std::uint64_t>(st.st_size) == size &&
         static_cast<std::int64_t>(st.st_mtim.tv_sec) == static_cast<std::int64_t>(*modified);
}

void prune_copies(const fs::path& previews, const fs::path& keep, std::size_t kept) {
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> folders;
  for (const auto& entry : fs::directory_iterator(previews, error)) {
    std::error_code ignored;
    if (entry.path() == keep || !entry.is_directory(ignored)) continue;
    // A time that cannot be read comes back as the smallest one, so that folder sorts last and
    // goes first.
    folders.emplace_back(fs::last_write_time(entry.path(), ignored), entry.path());
  }
  // keep is not in the list but counts towards kept. With kept 3 and four other folders, the two
  // newest stay beside keep and two go; with two others nothing goes.
  if (folders.size() < kept) return;
  std::sort(folders.begin(), folders.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  // The copy just written is one of the kept.
  for (std::size_t i = kept > 0 ? kept - 1 : 0; i < folders.size(); ++i) {
    std::error_code ignored;
    fs::remove_all(folders[i].second, ignored);
  }
}

asio::awaitable<Result<std::string>> preview(const work::Context& context, api::Runtime& rt,
                                             Fetch fetch, fs::path previews, Bytes path,
                                             signals::Node cancel) {
  auto attrs = co_await context.sftp().stat(path);
  if (!attrs) co_return fail(attrs.error());
  if (!is_regular_file(*attrs)) co_return fail(Problem::Refused{path, "not a file"});
  const std::uint64_t size = attrs->size.value_or(0);
  if (size > PREVIEW_LIMIT) co_return fail(Problem::TooLarge{size});

  const fs::path folder = copy_folder(previews, path);
  const fs::path copy = folder / names::text(paths::last_name(path));
  // True when the copy kept is current; else its folders are made.
  auto look = [previews, folder, copy, size, modified = attrs->mtime]() -> Result<bool> {
    if (copy_is_current(copy, size, modified)) return true;
    // Parents come first, since each level is made inside the one before.
    for (const fs::path& level : {previews.parent_path(), previews, folder})
      if (auto error = local::make_private_folder(level))
        return fail(store::local_problem(level, error));
    return false;
  };
  auto current = co_await api::on_blocking_pool(rt, std::move(look));
  if (!current) co_return fail(current.error());
  if (*current) co_return ssh::utf8_lossy(copy.native());

  // A failed fetch returns before settling, so it prunes no older copies.
  auto fetched = co_await fetch(context.sftp(), path, *attrs, copy, cancel);
  if (!fetched) co_return fail(fetched.error());
  auto settle = [previews, folder, copy] {
    settle_copy(previews, folder, copy);
    return true;
  };
  (void)co_await api::on_blocking_pool(rt, std::move(settle));
  co_return ssh::utf8_lossy(copy.native());
}

}  // namespace tessaly::preview
