// A window's way through the folders of its session: its views, their
// order, its history, and the listings it asks for. Every Browser of a
// session shares the session's browser cache.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "browse/cache.h"
#include "browse/folder_view.h"
#include "browse/history.h"
#include "browse/order.h"
#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::browse {

class Browser {
 public:
  Browser(CacheRef cache, std::uint64_t window, Order order = {});
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const CacheRef& cache() const { return cache_; }
  std::uint64_t window() const { return window_; }

  // A view of the folder at once, filled from the cache; a listing runs
  // behind it when the cached one is missing, old, failed or stale.
  ViewRef folder(BytesView path);
  Order order() const;
  // Every view of the window whose order differs reloads and rings.
  void set_order(const Order& order);

  // The session-wide setting; true from set_show_hidden when it changed,
  // and the recorder then hears the new value.
  bool show_hidden() const;
  bool set_show_hidden(bool show);
  // Keeps a changed setting where it outlives the session (the stored
  // connection); called with no lock held.
  using ShowHiddenRecorder = std::function<void(bool show)>;
  void set_show_hidden_recorder(ShowHiddenRecorder recorder);

  // Listed again as the user asked (Refreshing while it runs).
  void refresh(BytesView path);
  // Every folder the window shows listed again when its listing is old.
  void refresh_shown();
  std::optional<std::int64_t> listed_at(BytesView path) const;

  void go_to(BytesView folder);
  std::optional<Bytes> back();
  std::optional<Bytes> forward();
  bool can_go_back() const;
  bool can_go_forward() const;
  // The app renamed or moved a folder: its history entries follow.
  void follow_rename(BytesView from, BytesView to);

  // The folders to expand to show `path` in a list whose root is `top`,
  // from the highest, each listed into the cache; or the first failure of
  // their listings, in their order.
  asio::awaitable<Result<std::vector<Bytes>>> reveal(Bytes top, Bytes path);

 private:
  std::vector<ViewRef> live_views();

  const CacheRef cache_;
  const std::uint64_t window_;
  mutable std::mutex mutex_;  // never held with the cache's lock
  std::vector<std::weak_ptr<FolderView>> views_;
  Order order_;
  History history_;
  ShowHiddenRecorder show_hidden_recorder_;
};

// The folders above `path` that revealing it in a list rooted at `top`
// expands: those at or under `top` when `path` lies there, else all.
std::vector<Bytes> folders_to_reveal(BytesView top, BytesView path);

}  // namespace tessaly::browse
