// A folder shown, or a node expanded, in one window: what its list reads,
// by plain synchronous calls that never wait for the server. Between two
// take_changes everything it reads describes the same list. A new order or
// filter of a large list is built on the runtime's blocking pool: until it
// is ready the list reads as it stood, and the view rings once it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "browse/counted_mutex.h"
#include "browse/cache.h"
#include "browse/filter.h"
#include "browse/order.h"
#include "browse/rows.h"
#include "bytes/bytes.h"

namespace tessaly::browse {

namespace detail {
struct RowPatch;
struct SpareRows;
struct BuiltAhead;
}

class FolderView : public std::enable_shared_from_this<FolderView> {
 public:
  // The most rows a take moves by marks alone (a queue marks thousands of
  // rows at once); the rest wait for the next take, which the view rings
  // for, so that the window's thread takes them in short steps.
  static constexpr std::size_t MARKS_A_TAKE = 4096;
  // From this many rows in its folder, a new order or filter is built off
  // the thread that takes the changes: sorting a large list takes that
  // thread (the window's) longer than a frame.
  static constexpr std::size_t BUILT_AHEAD_FROM = 8192;

  // Made by Browser::folder, which fills its first list.
  FolderView(CacheRef cache, std::uint64_t id, std::uint64_t window, Bytes path, Order order);
  FolderView(const FolderView&) = delete;
  FolderView& operator=(const FolderView&) = delete;

  std::uint64_t id() const { return id_; }
  std::uint64_t window() const { return window_; }
  Bytes path() const;

  // As the window last read them.
  std::vector<Row> rows(std::uint32_t start, std::uint32_t length) const;
  // The same rows, each glanced at in order with no text copied: a
  // selection of a whole large folder reads them all. `visit` is called
  // with no lock held (it may ask the cache, whose lock comes before the
  // view's), the rows it sees kept alive meanwhile.
  void glance(std::uint32_t start, std::uint32_t length,
              const std::function<void(const RowGlance&)>& visit) const;
  // The kind of the row at each index, in the order given; Other past the
  // list's end. What an outline asks of every row it lays out, kept by the
  // window as the rows come.
  std::vector<RowKind> kinds_at(std::span<const std::uint32_t> indexes) const;
  std::uint32_t count() const;
  std::uint32_t hidden() const;
  FolderState state() const;
  // Read from the cache now, not as last read.
  std::optional<std::int64_t> listed_at() const;
  std::optional<std::uint32_t> index_of(BytesView name) const;
  std::optional<std::uint32_t> index_of_id(std::uint64_t id) const;
  std::optional<std::uint32_t> first_starting_with(std::string_view typed) const;

  // A new filter text reloads the view and rings it; the same one does nothing.
  void set_filter(std::string_view text);
  // From the rows the window read last to the rows the cache holds now.
  FolderChanges take_changes();

  // For the browse module.
  const CacheRef& cache() const { return cache_; }
  Order order() const;
  // Sets the order; true when it differed and the view must be rung.
  bool take_order(const Order& order);
  // Sets the rung flag; true when it was clear (the doorbell is due).
  bool mark_rung();
  // The folder was renamed or moved: its new key.
  void move_to(Bytes path);
  // The serial and version of the folder its list was built from; none
  // before the first list.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> built_at() const;
  // The first list, built outside every lock from what `inputs` describe
  // with an empty filter and the view's order.
  void adopt(std::vector<ShownRow> rows, std::uint32_t hidden, FolderState state,
             FolderInputs inputs, KeyWindows windows);

 private:
  // take_changes under the take lock.
  FolderChanges take_held();
  // The new list of the order and filter `ahead` names, built on the
  // blocking pool; the view rings once it is ready.
  void build_ahead(std::shared_ptr<detail::BuiltAhead> ahead);
  void fill_ahead(detail::BuiltAhead& ahead);
  // Makes the list built ahead the shown one; `now` is what the cache holds now.
  FolderChanges adopt_ahead(detail::BuiltAhead& ahead, const FolderInputs& now);
  // Sets reset_pending and the rung flag; true when the doorbell is due.
  bool reset_locked();
  // Moves the list by the rows that changed alone; none when that cannot
  // give the changes a whole rebuild gives (a row changed its place among
  // the others).
  std::optional<FolderChanges> take_patch(std::vector<detail::RowPatch>& patch, FolderState state,
                                          FolderInputs inputs);
  // The doorbell rung by the view itself: the changes it left for its next
  // take.
  void ring_again();
  // The same for many rows whose records stayed, their marks changed: no
  // row moves; each is found where it stands, by one walk through the shown
  // rows or, beside a much longer list, by its sort keys.
  std::optional<FolderChanges> take_marks(std::vector<detail::RowPatch>& patch, FolderState state,
                                          FolderInputs inputs);

  // What the shown list was built from.
  struct Built {
    FolderInputs inputs;
    NameFilter filter;
    Order order;
  };

  const CacheRef cache_;
  const std::uint64_t id_;
  const std::uint64_t window_;
  std::mutex take_mutex_;      // one take_changes at a time
  mutable CountedMutex mutex_;  // the view lock: everything below
  Bytes path_;
  // Written under both locks: the take lock alone lets it be read.
  std::vector<ShownRow> shown_;
  // Where the shown rows' windows start. The take lock guards it, and the
  // rows' windows, which only takes read.
  KeyWindows windows_;
  FolderState state_;
  std::uint32_t hidden_ = 0;
  NameFilter filter_;
  Order order_;
  bool reset_pending_ = false;
  bool rung_ = false;
  std::optional<Built> built_;
  // A larger buffer for the shown rows, readied off the window's thread
  // while a listing grows them; the take lock guards it.
  std::shared_ptr<detail::SpareRows> spare_;
  // The list of a new order or filter being built, or built and not yet
  // taken; the view lock guards it. While it is there the shown rows stay
  // as they are, so that what it was built against holds when it is taken.
  std::shared_ptr<detail::BuiltAhead> ahead_;
};

using ViewRef = std::shared_ptr<FolderView>;

}  // namespace tessaly::browse
