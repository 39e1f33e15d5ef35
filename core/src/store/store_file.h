// One file of the store: the read at opening with its four outcomes, the
// refusal that protects a file this process must not write, and the write
// of a whole file through a temporary file beside it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"
#include "problem/problem.h"
#include "signals/async_lock.h"
#include "store/document.h"

namespace tessaly::store {

// The file field of StoreDamaged and StoreNewer: the path's last component
// (the whole path when it has none), each invalid UTF-8 sequence replaced by
// U+FFFD. So problems name "connections.json", never the folder.
std::string file_name_text(const std::filesystem::path& path);

// A failure of this computer's file system on the file at path: Local with
// the full path as text, the kind of the error and the system's words with
// the error number.
Problem local_problem(const std::filesystem::path& path, std::error_code error);

// The n-th set-aside name of a damaged file (n from 1 to 100: "<name>.damaged",
// then "<name>.damaged-<n>") when nothing at all lies there, else none.
std::optional<std::filesystem::path> damaged_name(const std::filesystem::path& path, int n);

// Moves a damaged file to its first free set-aside name; false when all are
// taken or the move failed (the file then stays where it is).
bool set_aside(const std::filesystem::path& path);

// Replaces the file by the bytes in one step: written whole to
// "<name>.tsy-partial" beside it, flushed to the device, renamed over the
// file, the folder flushed after. The file is the user's alone (0600). On
// failure the old file stays, the temporary file is removed and the problem
// is Local for the file's path.
// Blocking: run it on the runtime's blocking pool.
Result<void> write_whole(const std::filesystem::path& path, std::string_view bytes);

// What the read at opening gives for one file.
template <class T>
struct FileRead {
  T value;
  std::optional<Problem> problem;  // to report among what was found at opening
  std::optional<Problem> refusal;  // when set, every write of the file gives it
};

namespace detail {

// The whole file; none when it is missing.
Result<std::optional<std::string>> read_whole(const std::filesystem::path& path);

// The outcome of a file that was read, once its bytes have been looked at:
// newer, readable, or damaged (in which case it is set aside here).
struct Verdict {
  bool use_typed = false;
  std::optional<Problem> problem;
  std::optional<Problem> refusal;
};
Verdict judge(const std::filesystem::path& path, std::optional<std::uint64_t> noted,
              bool typed_read);

// A write that failed before reaching the disk (the serialiser, the blocking
// task): Local with the file name, kind Other.
Problem write_failure(const std::filesystem::path& path, std::exception_ptr error);

}  // namespace detail

// The read at opening: a missing file gives the fallback silently; a file
// that cannot be read gives Local, also as the refusal; a file of a later
// format gives StoreNewer, also as the refusal, and what could be read of it
// (else the fallback); any other file that does not read as a document is
// set aside and gives StoreDamaged, as the refusal only when it could not be
// set aside.
template <class T>
FileRead<T> read_file(const std::filesystem::path& path, T fallback,
                      const std::type_identity_t<BodyReader<T>>& reader) {
  auto bytes = detail::read_whole(path);
  if (!bytes) return {std::move(fallback), bytes.error(), bytes.error()};
  if (!*bytes) return {std::move(fallback), std::nullopt, std::nullopt};
  auto typed = read_document<T>(**bytes, reader);
  auto verdict = detail::judge(path, noted_format(**bytes), typed.has_value());
  return {verdict.use_typed ? std::move(*typed) : std::move(fallback), std::move(verdict.problem),
          std::move(verdict.refusal)};
}

// One file of the store. The value lock is held only to copy the value out
// or put a new one in, never across a wait; the writer lock is held across
// one whole write, so that two changes never start from the same value.
template <class T>
class StoreFile {
 public:
  StoreFile(std::filesystem::path path, T value, std::optional<Problem> refusal)
      : refusal_(std::move(refusal)), path_(std::move(path)), value_(std::move(value)) {}
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Fixed at opening: read without a lock.
  const std::optional<Problem>& refusal() const { return refusal_; }
  const std::filesystem::path& path() const { return path_; }

  T value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Only once the file on disk holds the value (write_file does it).
  void put(T value) {
    std::lock_guard lock(mutex_);
    using std::swap;
    swap(value_, value);  // the old value goes after the lock is released
  }

  signals::AsyncLock& writer_lock() { return writer_; }

 private:
  const std::optional<Problem> refusal_;
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  T value_;
  signals::AsyncLock writer_;
};

// An operation's change of the copy of a file's value, and the serialiser
// of a value as the whole document.
template <class F, class T>
concept ChangeOf = std::is_invocable_r_v<Result<void>, F&, T&>;
template <class F, class T>
concept WriterOf = std::is_invocable_r_v<std::string, F&, const T&>;

// One write of a whole store file: the refusal when there is one; else, in
// turn behind earlier writes of the file, the change applied to a copy of
// the value (a failing change ends the write with its problem, nothing
// written), the copy serialised by writer as the whole document, the file
// replaced on the blocking pool, and only then the copy put in place. The
// file must outlive the write.
//
// Bind change and writer to named locals before a co_await on this: g++ 12
// miscounts the captures of a lambda made inside a co_await expression.
template <class T, ChangeOf<T> Change, WriterOf<T> Writer>
asio::awaitable<Result<void>> write_file(api::Runtime& rt, StoreFile<T>& file, Change change,
                                         Writer writer) {
  if (file.refusal()) co_return fail(*file.refusal());
  auto guard = co_await file.writer_lock().acquire();
  T copy = file.value();
  Result<void> changed = change(copy);
  if (!changed) co_return changed;

  std::string bytes;
  std::exception_ptr failure;
  try {
    bytes = writer(std::as_const(copy));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return fail(detail::write_failure(file.path(), failure));

  auto replace = [path = file.path(), bytes = std::move(bytes)] {
    return write_whole(path, bytes);
  };
  std::optional<Result<void>> written;
  try {
    written.emplace(co_await api::on_blocking_pool(rt, std::move(replace)));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return fail(detail::write_failure(file.path(), failure));

  if (*written) file.put(std::move(copy));
  co_return std::move(*written);
}

}  // namespace tessaly::store
