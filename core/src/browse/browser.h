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
#include <string>
#include <string_view>
#include <vector>

#include "browse/cache.h"
#include "browse/folder_view.h"
#include "browse/history.h"
#include "browse/order.h"
#include "bytes/bytes.h"
#include "domains/domain.h"
#include "domains/web_address.h"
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

  // The window went to `folder`, shown under `top` (the folder at the top
  // of its list): kept in its history, what was ahead forgotten.
  void go_to(BytesView folder, BytesView top);
  void go_to(BytesView folder) { go_to(folder, folder); }
  // The window shows its current folder under another top, no step made.
  void show_under(BytesView top);
  std::optional<Visit> back();
  std::optional<Visit> forward();
  bool can_go_back() const;
  bool can_go_forward() const;
  // The app renamed or moved a folder: its history entries follow.
  void follow_rename(BytesView from, BytesView to);

  // The session's web domains as the window asks them for a path: the
  // closest domain at it or above it, and its address on that domain's site.
  // Set once by the session; without it both give none.
  struct DomainLookup {
    std::function<std::optional<Domain>(BytesView path)> domain_of;
    std::function<std::optional<WebAddress>(BytesView path)> web_address;
  };
  void set_domain_lookup(DomainLookup lookup);
  std::optional<Domain> domain_of(BytesView path) const;
  std::optional<WebAddress> web_address(BytesView path) const;

  // What `text`, typed in the go-to-folder field from the folder `current`,
  // may become with Tab: the part up to its last '/' as typed, then the name
  // of each folder there whose name begins with the rest (blind to case and
  // accents) and a '/', in the order of names. The folder is listed when the
  // cache does not hold it; its listing's failure is the result.
  asio::awaitable<Result<std::vector<std::string>>> complete_path(std::string text, Bytes current,
                                                                  Bytes home);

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
  DomainLookup domain_lookup_;
};

// A name for a new item of `folder` that none of its cached entries has:
// `base` itself, else numbered as free names are ("page (2).html"); names
// compared by their readable, decomposed text, case kept. A folder the
// cache does not hold gives `base`.
std::string suggest_name(const CacheRef& cache, BytesView folder, std::string_view base,
                         bool is_folder);

// The completions of `last` among a folder's entries: folders and links to
// folders (never the domain marker, a dotted name only when `last` begins
// with a dot) whose folded readable name begins with `last` folded, each as
// `prefix`, its readable name and '/', in the order of names.
std::vector<std::string> completions(const std::vector<sftp::Entry>& entries,
                                     std::string_view prefix, std::string_view last);

// The folders above `path` that revealing it in a list rooted at `top`
// expands: those at or under `top` when `path` lies there, else all.
std::vector<Bytes> folders_to_reveal(BytesView top, BytesView path);

}  // namespace tessaly::browse
