// A window's browser: opening views, their order, history, refreshes and
// revealing a path.
#include "browse/browser.h"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <exception>
#include <system_error>

#include "names/names.h"
#include "paths/paths.h"

#include "runtime/runtime.h"
#include "browse/cache_work.h"
#include "browse/folder_key.h"

namespace tessaly::browse {

using namespace detail;

Browser::Browser(CacheRef cache, std::uint64_t window, Order order)
    : cache_(std::move(cache)), window_(window), order_(order) {}

ViewRef Browser::folder(BytesView path) {
  const Bytes key = folder_key(path);
  const Order order = this->order();
  auto view = std::make_shared<FolderView>(cache_, cache_->next_view_id(), window_, key, order);

  FolderSnapshot snapshot;
  {
    Work work(*cache_);
    CachedFolder& folder = find_or_make_folder(work, key);
    // Registered before the listing starts and the snapshot is taken, so no
    // change can fall between the first list and the first ring.
    folder.views.push_back(view);
    folder.shown_at = MonoClock::now();
    if (!folder.listing && !folder.search && !fresh(*cache_, folder))
      start_listing(work, key, false);
    snapshot = snapshot_folder(work, key);
  }
  FolderState state = snapshot.state;
  FolderInputs inputs = snapshot.inputs;
  ShownList list = build_shown(std::move(snapshot), NameFilter{}, order);
  view->adopt(std::move(list.rows), list.hidden, std::move(state), std::move(inputs),
              std::move(list.windows));

  std::lock_guard lock(mutex_);
  std::erase_if(views_, [](const std::weak_ptr<FolderView>& v) { return v.expired(); });
  views_.push_back(view);
  return view;
}

Order Browser::order() const {
  std::lock_guard lock(mutex_);
  return order_;
}

std::vector<ViewRef> Browser::live_views() {
  std::lock_guard lock(mutex_);
  std::vector<ViewRef> live;
  std::erase_if(views_, [&live](const std::weak_ptr<FolderView>& weak) {
    ViewRef view = weak.lock();
    if (!view) return true;
    live.push_back(std::move(view));
    return false;
  });
  return live;
}

void Browser::set_order(const Order& order) {
  {
    std::lock_guard lock(mutex_);
    order_ = order;
  }
  for (const auto& view : live_views())
    if (view->take_order(order)) cache_->notifier().ring(window_, view->id());
}

bool Browser::show_hidden() const { return browse::show_hidden(cache_); }

bool Browser::set_show_hidden(bool show) {
  if (!browse::set_show_hidden(cache_, show)) return false;
  ShowHiddenRecorder recorder;
  {
    std::lock_guard lock(mutex_);
    recorder = show_hidden_recorder_;
  }
  if (recorder) recorder(show);
  return true;
}

void Browser::set_show_hidden_recorder(ShowHiddenRecorder recorder) {
  std::lock_guard lock(mutex_);
  show_hidden_recorder_ = std::move(recorder);
}

void Browser::refresh(BytesView path) { browse::refresh(cache_, path); }

void Browser::refresh_shown() {
  for (const auto& view : live_views()) {
    const Bytes key = folder_key(view->path());
    Work work(*cache_);
    CachedFolder* folder = find_folder(work, key);
    if (!folder || folder->listing || folder->search || fresh(*cache_, *folder)) continue;
    start_listing(work, key, false);
  }
}

std::optional<std::int64_t> Browser::listed_at(BytesView path) const {
  return browse::listed_at(cache_, path);
}

void Browser::go_to(BytesView folder, BytesView top) {
  std::lock_guard lock(mutex_);
  history_.go_to(folder, top);
}

void Browser::show_under(BytesView top) {
  std::lock_guard lock(mutex_);
  history_.show_under(top);
}

std::optional<Visit> Browser::back() {
  std::lock_guard lock(mutex_);
  return history_.back();
}

std::optional<Visit> Browser::forward() {
  std::lock_guard lock(mutex_);
  return history_.forward();
}

bool Browser::can_go_back() const {
  std::lock_guard lock(mutex_);
  return history_.can_go_back();
}

bool Browser::can_go_forward() const {
  std::lock_guard lock(mutex_);
  return history_.can_go_forward();
}

void Browser::follow_rename(BytesView from, BytesView to) {
  std::lock_guard lock(mutex_);
  history_.follow_rename(from, to);
}

std::vector<Bytes> folders_to_reveal(BytesView top_path, BytesView path_in) {
  const Bytes top = folder_key(top_path);
  const Bytes path = folder_key(path_in);
  std::vector<Bytes> above = ancestors(path);
  const bool inside = path == top || top == "/" ||
                      (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
  if (!inside) return above;
  std::erase_if(above, [&top](const Bytes& folder) { return !key_within(folder, top); });
  return above;
}

namespace {

using ListedChannel = asio::experimental::concurrent_channel<void(std::error_code, Result<void>)>;

// Sends the listing's result once; a task dropped before it finished sends
// that the runtime has gone.
struct SendOnce {
  std::shared_ptr<ListedChannel> channel;
  bool sent = false;
  void send(Result<void> result) {
    sent = true;
    channel->try_send(std::error_code{}, std::move(result));
  }
  ~SendOnce() {
    if (!sent) channel->try_send(std::error_code{}, fail(Problem::lost(api::RUNTIME_STOPPED)));
  }
};

}  // namespace

asio::awaitable<Result<std::vector<Bytes>>> Browser::reveal(Bytes top, Bytes path) {
  for (const Bytes* asked : {&top, &path})
    if (auto refused = refused_path(*asked)) co_return fail(std::move(*refused));
  std::vector<Bytes> folders = folders_to_reveal(top, path);
  auto ex = co_await asio::this_coro::executor;
  std::vector<std::shared_ptr<ListedChannel>> results;
  results.reserve(folders.size());
  // The listings run side by side; a failure found first leaves the others
  // to finish on their own, still filling the cache.
  for (const auto& folder : folders) {
    auto channel = std::make_shared<ListedChannel>(ex, 1);
    results.push_back(channel);
    auto task = [cache = cache_, folder, channel]() -> asio::awaitable<void> {
      SendOnce once{channel};
      once.send(co_await ensure_listed(cache, folder));
    };
    if (!cache_->runtime().spawn(std::move(task), [](std::exception_ptr) {}))
      co_return fail(Problem::lost(api::RUNTIME_STOPPED));
  }
  for (auto& channel : results) {
    Result<void> listed = co_await channel->async_receive(asio::use_awaitable);
    if (!listed) co_return fail(listed.error());
  }
  co_return folders;
}

void Browser::set_domain_lookup(DomainLookup lookup) {
  std::lock_guard lock(mutex_);
  if (!domain_lookup_.domain_of) domain_lookup_ = std::move(lookup);
}

std::optional<Domain> Browser::domain_of(BytesView path) const {
  decltype(domain_lookup_.domain_of) lookup;
  {
    std::lock_guard lock(mutex_);
    lookup = domain_lookup_.domain_of;
  }
  return lookup ? lookup(path) : std::nullopt;
}

std::optional<WebAddress> Browser::web_address(BytesView path) const {
  decltype(domain_lookup_.web_address) lookup;
  {
    std::lock_guard lock(mutex_);
    lookup = domain_lookup_.web_address;
  }
  return lookup ? lookup(path) : std::nullopt;
}

std::string suggest_name(const CacheRef& cache, BytesView folder, std::string_view base,
                         bool is_folder) {
  names::NameSet taken;
  if (cache)
    if (auto listing = cached_listing(cache, folder))
      for (const auto& entry : *listing) taken.insert(names::name_key(entry.name));
  return names::free_name(taken, base, is_folder);
}

std::vector<std::string> completions(const std::vector<sftp::Entry>& entries,
                                     std::string_view prefix, std::string_view last) {
  const bool dotted = last.starts_with('.');
  const std::string wanted = names::fold(last).key;
  struct Match {
    std::string text;
    names::Folded folded;
  };
  std::vector<Match> matches;
  for (const sftp::Entry& entry : entries) {
    const bool folder = entry.type == sftp::ItemType::Folder ||
                        (entry.type == sftp::ItemType::Link &&
                         entry.target_type == sftp::ItemType::Folder);
    if (!folder || entry.name == names::DOMAIN_MARKER) continue;
    if (entry.name.starts_with('.') && !dotted) continue;
    std::string text = names::text(entry.name);
    names::Folded folded = names::fold(text);
    if (folded.key.starts_with(wanted)) matches.push_back({std::move(text), std::move(folded)});
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return names::name_order(a.folded, a.text, b.folded, b.text) < 0;
  });
  std::vector<std::string> result;
  result.reserve(matches.size());
  for (const Match& match : matches) {
    std::string completed(prefix);
    completed.append(match.text).push_back('/');
    result.push_back(std::move(completed));
  }
  return result;
}

asio::awaitable<Result<std::vector<std::string>>> Browser::complete_path(std::string text,
                                                                        Bytes current, Bytes home) {
  const std::size_t slash = text.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  const Bytes folder = prefix.empty() ? current : parse_path(prefix, current, home);
  if (auto refused = refused_path(folder)) co_return fail(std::move(*refused));

  auto listing = cached_listing(cache_, folder);
  if (!listing) {
    auto listed = co_await ensure_listed(cache_, folder);
    if (!listed) co_return fail(listed.error());
    listing = cached_listing(cache_, folder);
  }
  if (!listing) co_return std::vector<std::string>{};
  co_return completions(*listing, prefix, last);
}

}  // namespace tessaly::browse
