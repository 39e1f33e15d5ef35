/*
 * Reads, hashes and copies files in blocks, takes the stamps that show a change, and forms the
 * names of copies. Reading and copying share one pattern: a descriptor that closes itself, a loop
 * that ends at a read of zero bytes, and a problem naming the file at fault. A copy that fails
 * after its destination was opened removes that destination, so no half-written file is left for a
 * caller to find. Nothing is remembered between calls.
 */
#include "edit/copies.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "local/descriptors.h"
#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"
#include "store/store_file.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

// The size of one read. A file of 150,000 bytes typically comes as 65,536, 65,536 and 18,928
// bytes, then a read of 0 that ends the loop.
constexpr std::size_t BLOCK = 65'536;

// To be called straight after the failing call, before another system call can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

Problem problem_at(const fs::path& path, std::error_code error) {
  return store::local_problem(path, error);
}

// A SHA-1 fed block by block. OpenSSL failing here is no fault of a file,
// yet it is told as the file's: the digest could not be taken.
class Sha1 {
 public:
  Sha1() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    good_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) == 1;
  }
  // A failure sticks: once good_ is false further blocks are passed over and text() gives nothing,
  // so the copying loops need not check each feed.
  void feed(const char* bytes, std::size_t size) {
    good_ = good_ && EVP_DigestUpdate(context_.get(), bytes, size) == 1;
  }
  // Finishes the digest, so it is called once, after the last feed.
  std::optional<std::string> text() {
    unsigned char digest[20];
    unsigned int size = 0;
    if (!good_ || EVP_DigestFinal_ex(context_.get(), digest, &size) != 1 || size != sizeof digest)
      return std::nullopt;
    return hex(digest);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
  bool good_ = false;
};

Problem no_digest(const fs::path& path) {
  return Problem::Local{names::utf8_lossy(path.native()), LocalIssue::Other,
                        "the SHA-1 digest could not be computed"};
}

using local::Fd;

// A read broken off by a signal before it got data is repeated; it is neither an error nor the end
// of the file.
ssize_t read_retrying(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A new file of the user's alone at path, replacing a file there; a link at
// that name is refused rather than written through.
int open_private_destination(const fs::path& path) {
  int fd = local::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                local::PRIVATE_FILE_MODE);
  // A file that was there keeps its rights through O_TRUNC.
  if (fd >= 0) (void)::fchmod(fd, local::PRIVATE_FILE_MODE);
  return fd;
}

// Copies every byte from one descriptor to the other, feeding the digest
// when one is given. The problem names the file at fault.
Result<void> pump(int from, const fs::path& source, int to, const fs::path& destination,
                  Sha1* digest) {
  std::unique_ptr<char[]> buffer(new char[BLOCK]);
  for (;;) {
    ssize_t n = read_retrying(from, buffer.get(), BLOCK);
    if (n < 0) return fail(problem_at(source, last_error()));
    if (n == 0) return {};
    if (digest) digest->feed(buffer.get(), static_cast<std::size_t>(n));
    // The digest has already taken this block when the write fails, so after a failure it no
    // longer matches the destination and must not be used.
    if (!local::write_all(to, std::string_view(buffer.get(), static_cast<std::size_t>(n))))
      return fail(problem_at(destination, last_error()));
  }
}

}  // namespace

std::optional<CopyStamp> file_modified(const fs::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Size and time come from the same stat call and so belong to the same moment.
  CopyStamp stamp{static_cast<std::uint64_t>(status.st_size), std::nullopt};
  stamp.modified = FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                            static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  return stamp;
}

bool surely_absent(const fs::path& path) {
  struct stat status;
  // The errno test is the point: a folder that may not be searched gives EACCES, and a parent that
  // is a plain file gives ENOTDIR; both answer false.
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::string hex(const unsigned char (&digest)[20]) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(40);
  for (unsigned char byte : digest) {
    // The high half of the byte comes first: 0xa7 gives "a" and then "7". Twenty bytes make the
    // forty characters reserved.
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0f]);
  }
  return text;
}

namespace {

// Reads the file block by block, handing each to `take`.
template <class Take>
Result<void> read_blocks(const fs::path& path, Take take) {
  Fd file(local::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) return fail(problem_at(path, last_error()));
  std::unique_ptr<char[]> buffer(new char[BLOCK]);
  for (;;) {
    ssize_t n = read_retrying(file.get(), buffer.get(), BLOCK);
    if (n < 0) return fail(problem_at(path, last_error()));
    if (n == 0) return {};
    take(buffer.get(), static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> file_sha1(const fs::path& path) {
  Sha1 digest;
  auto read = read_blocks(path, [&](const char* bytes, std::size_t n) { digest.feed(bytes, n); });
  if (!read) return fail(read.error());
  auto text = digest.text();
  if (!text) return fail(no_digest(path));
  return std::move(*text);
}

Result<std::string> read_whole(const fs::path& path) {
  std::string bytes;
  auto read = read_blocks(path, [&](const char* block, std::size_t n) { bytes.append(block, n); });
  if (!read) return fail(read.error());
  return bytes;
}

Result<std::optional<SentCopy>> copy_for_sending(const fs::path& source,
                                                 const fs::path& destination) {
  // The stamp is taken before the source is opened and compared again after the last byte. If it
  // was 120 bytes before and a save makes it 130 during the copy, the two differ and the snapshot
  // is dropped.
  const auto before = file_modified(source);
  if (!before) return std::optional<SentCopy>();
  const fs::path folder = destination.parent_path();
  if (auto error = local::make_private_folder(folder)) return fail(problem_at(folder, error));

  Fd from(local::open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.ok()) return fail(problem_at(source, last_error()));
  Fd to(open_private_destination(destination));
  if (!to.ok()) return fail(problem_at(destination, last_error()));
  // The caller builds the problem first, so the unlink here cannot change the errno it was made
  // from.
  auto failed = [&](Problem problem) -> Result<std::optional<SentCopy>> {
    ::unlink(destination.c_str());
    return fail(std::move(problem));
  };

  Sha1 digest;
  if (auto copied = pump(from.get(), source, to.get(), destination, &digest); !copied)
    return failed(copied.error());
  if (before->modified) {
    // The snapshot carries the copy's time, so what the server gets bears
    // the time of the save; the access time is left alone.
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(before->modified->seconds),
         static_cast<long>(before->modified->nanoseconds)}};
    // Set after the last write, since writing would move the modification time to now.
    if (::futimens(to.get(), times) != 0) return failed(problem_at(destination, last_error()));
  }
  // Closing is checked because some file systems report a failed write only then.
  if (!to.close()) return failed(problem_at(destination, last_error()));
  if (file_modified(source) != before) {
    // Written while read: the next look takes the settled file.
    ::unlink(destination.c_str());
    return std::optional<SentCopy>();
  }
  auto text = digest.text();
  if (!text) return failed(no_digest(source));
  return std::optional<SentCopy>(SentCopy{std::move(*text), *before});
}

// Unlike copy_for_sending this neither compares stamps nor carries the modification time over: the
// copy bears the time at which it was written.
Result<void> copy_private(const fs::path& source, const fs::path& destination) {
  Fd from(local::open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.ok()) return fail(problem_at(source, last_error()));
  Fd to(open_private_destination(destination));
  if (!to.ok()) return fail(problem_at(destination, last_error()));
  auto copied = pump(from.get(), source, to.get(), destination, nullptr);
  // The close counts as part of the copy, so its failure also leads to the unlink below.
  if (copied && !to.close()) copied = fail(problem_at(destination, last_error()));
  if (!copied) ::unlink(destination.c_str());
  return copied;
}

// The length 2 is given because a plain literal would end at its null and the search would miss
// that character. Dots inside a name are fine: "a..b" passes.
bool is_copy_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Result<std::string> copy_name_of(BytesView server_path) {
  // The check is made on the converted text, since that is what becomes the file name.
  std::string name = names::text(paths::last_name(server_path));
  if (!is_copy_name(name)) return fail(Problem::Refused{Bytes(server_path), "no name for a copy"});
  return name;
}

namespace {

// The name split before its last dot when that dot is neither its first
// nor its last character: ("page", ".html"); else (name, "").
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
  // "archive.tar.gz" splits into "archive.tar" and ".gz", while ".profile" and "page." stay whole.
  // The parts are views into the name, which must outlive them.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string mark_name(std::string_view name, std::string_view mark) {
  const auto [stem, extension] = stem_and_extension(name);
  std::string marked(stem);
  marked.append(" (").append(mark).append(")").append(extension);
  return marked;
}

fs::path free_marked_path(const fs::path& folder, std::string_view marked) {
  auto free = [](const fs::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) != 0;
  };
  fs::path candidate = folder / std::string(marked);
  if (free(candidate)) return candidate;
  const auto [stem, extension] = stem_and_extension(marked);
  // Each turn starts again from the marked name's stem, so "(3)" takes the place of "(2)" and is
  // not added behind it. The path is only looked for; nothing is created there.
  for (std::uint64_t n = 2;; ++n) {
    std::string name(stem);
    name.append(" (").append(std::to_string(n)).append(")").append(extension);
    candidate = folder / name;
    if (free(candidate)) return candidate;
  }
}

}  // namespace tessaly::edit
