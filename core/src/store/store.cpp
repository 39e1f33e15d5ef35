/*
 * Keeps the records of five files in one folder in memory and saves changes to them, while a lock
 * file keeps a second Store off the same folder. Opening goes in a fixed order: folder, lock,
 * reads, construction, and last the tidying of connections if they need it. The setters for hosts,
 * news and usage hand store::write_file a change to apply and a writer that turns the record into
 * text; settings go through change_settings. The free functions at the end sort and tidy
 * connection lists in memory only.
 */
#include "store/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"

namespace tessaly {

namespace fs = std::filesystem;

// Carries the five read results from the blocking pool to the constructor, which takes the value
// and the refusal of each; their problems have by then been gathered in a separate list.
struct Store::Files {
  store::FileRead<std::vector<Connection>> connections;
  store::FileRead<std::vector<KnownHost>> known_hosts;
  store::FileRead<Settings> settings;
  store::FileRead<NewsMemory> news;
  store::FileRead<UsageMemory> usage;
};

namespace {

// Opens and locks "core.lock"; the descriptor or the problem.
Result<int> take_lock(const fs::path& lock_path) {
  // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a program
  // started by the app that inherited the descriptor would hold the lock on after the Store closed
  // it.
  int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, local::PRIVATE_FILE_MODE);
  if (fd < 0) return fail(store::local_problem(lock_path, {errno, std::system_category()}));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. A second open of
  // the file conflicts even within the same process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail(Problem::DataInUse{});
    return fail(store::local_problem(lock_path, {error, std::system_category()}));
  }
  return fd;
}

// A problem is added to the list instead of being returned, so one bad file does not stop the
// opening or the reading of the others.
template <class T>
store::FileRead<T> read_into(const fs::path& path, T fallback, store::BodyReader<T> reader,
                             std::vector<Problem>& found) {
  auto read = store::read_file<T>(path, std::move(fallback), reader);
  if (read.problem) found.push_back(*read.problem);
  return read;
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<Store>>> Store::open(
    api::Runtime& rt, fs::path app_folder, fs::path downloads, fs::path ssh_folder,
    std::shared_ptr<platform::Platform> platform) {
  // Opening reads and locks files: keep that off the workers.
  auto opening = [&]() -> Result<std::pair<int, std::pair<Files, std::vector<Problem>>>> {
    // The folder comes first because the lock file is created inside it.
    if (auto ec = local::make_private_folder(app_folder))
      return fail(store::local_problem(app_folder, ec));
    // Taken before any data file is read, so that another holder of this lock cannot be changing
    // the files meanwhile.
    auto fd = take_lock(app_folder / LOCK_FILE);
    if (!fd) return fail(fd.error());
    for (const char* own : {KEYS_FOLDER, EDITING_FOLDER, PREVIEW_FOLDER, REPLACED_FOLDER})
      local::keep_private(app_folder / own);

    std::vector<Problem> found;
    // A braced list is evaluated from left to right, so the problems are gathered in this order,
    // which must also match the order of the fields in Files.
    Files files{
        read_into<std::vector<Connection>>(app_folder / CONNECTIONS_FILE, {},
                                           connections_json::read_body, found),
        read_into<std::vector<KnownHost>>(app_folder / KNOWN_HOSTS_FILE, {},
                                          known_hosts_json::read_body, found),
        read_into<Settings>(app_folder / SETTINGS_FILE, Settings{}, settings_json::read_body,
                            found),
        read_into<NewsMemory>(app_folder / NEWS_FILE, NewsMemory{}, news_json::read_body, found),
        read_into<UsageMemory>(app_folder / USAGE_FILE, UsageMemory{}, usage_json::read_body,
                               found),
    };
    // What a new connection shows of hidden items is never read from disk.
    files.settings.value.show_hidden = false;
    // The descriptor travels as a plain int until the Store takes it over and closes it in its
    // destructor.
    return std::make_pair(*fd, std::make_pair(std::move(files), std::move(found)));
  };
  // The lambda refers to the parameters of this coroutine, whose frame keeps them alive while it
  // is suspended here.
  auto opened = co_await api::on_blocking_pool(rt, std::move(opening));
  if (!opened) co_return fail(opened.error());

  auto& [fd, rest] = *opened;
  std::shared_ptr<Store> store(new Store(rt, std::move(rest.first), std::move(app_folder),
                                         std::move(downloads), std::move(ssh_folder),
                                         std::move(rest.second), std::move(platform), fd));

  // A failed tidying is tried again at the next opening; it stops nothing.
  if (store::needs_tidying(store->connections())) {
    // The flag tidy_connections returns is not needed here, as needs_tidying has already found
    // work to do.
    auto tidy = [](std::vector<Connection>& list) -> Result<void> {
      store::tidy_connections(list);
      return {};
    };
    (void)co_await store->change_connections(std::move(tidy));
  }
  co_return store;
}

// Members are initialised in the order the header declares them, not the order written here.
// app_folder_ must therefore be declared after the five file members, which still build their
// paths from the parameter it moves from.
Store::Store(api::Runtime& rt, Files files, fs::path app_folder, fs::path downloads,
             fs::path ssh_folder, std::vector<Problem> found,
             std::shared_ptr<platform::Platform> platform, int lock_fd)
    : rt_(rt),
      connections_(app_folder / CONNECTIONS_FILE, std::move(files.connections.value),
                   std::move(files.connections.refusal)),
      known_hosts_(app_folder / KNOWN_HOSTS_FILE, std::move(files.known_hosts.value),
                   std::move(files.known_hosts.refusal)),
      settings_(app_folder / SETTINGS_FILE, std::move(files.settings.value),
                std::move(files.settings.refusal)),
      news_(app_folder / NEWS_FILE, std::move(files.news.value), std::move(files.news.refusal)),
      usage_(app_folder / USAGE_FILE, std::move(files.usage.value), std::move(files.usage.refusal)),
      app_folder_(std::move(app_folder)),
      downloads_(std::move(downloads)),
      ssh_folder_(std::move(ssh_folder)),
      found_(std::move(found)),
      platform_(std::move(platform)),
      lock_fd_(lock_fd) {}

Store::~Store() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

// The list is a local copy, so the match can be moved out of it without touching the stored one.
// If an id occurred twice, the first would be returned.
std::optional<Connection> Store::connection(std::string_view id) const {
  auto list = connections_.value();
  for (auto& c : list) {
    if (c.id == id) return std::move(c);
  }
  return std::nullopt;
}

std::vector<KnownHost> Store::keys_of(std::string_view host, std::uint16_t port) const {
  return known_hosts::keys_of(known_hosts_.value(), host, port);
}

// The texts are taken by value because the change refers to them while the coroutine may be
// suspended. An error from known_hosts::add becomes the result of the change.
asio::awaitable<Result<void>> Store::trust_host_key(std::string host, std::uint16_t port,
                                                    std::string algorithm,
                                                    std::string fingerprint) {
  std::int64_t now = store::now_seconds();
  auto change = [&](std::vector<KnownHost>& list) -> Result<void> {
    auto added = known_hosts::add(list, host, port, algorithm, fingerprint, now);
    if (!added) return fail(added.error());
    return {};
  };
  auto writer = [](const std::vector<KnownHost>& list) {
    return known_hosts_json::write(list, store::FORMAT);
  };
  co_return co_await store::write_file(rt_, known_hosts_, std::move(change), std::move(writer));
}

asio::awaitable<Result<void>> Store::forget_host(std::string host, std::uint16_t port) {
  // A host without keys counts as forgotten already: success, with no write.
  if (keys_of(host, port).empty()) co_return Result<void>{};
  auto change = [&](std::vector<KnownHost>& list) -> Result<void> {
    known_hosts::forget(list, host, port);
    return {};
  };
  auto writer = [](const std::vector<KnownHost>& list) {
    return known_hosts_json::write(list, store::FORMAT);
  };
  co_return co_await store::write_file(rt_, known_hosts_, std::move(change), std::move(writer));
}

// Replaces the whole record, so the caller must pass the fields it did not change as well.
asio::awaitable<Result<void>> Store::save_settings(Settings settings) {
  auto change = [settings = std::move(settings)](Settings& current) -> Result<void> {
    current = settings;
    return {};
  };
  co_return co_await change_settings(std::move(change));
}

asio::awaitable<Result<void>> Store::set_news_seen(std::string address) {
  // Seeing the same address again costs no write.
  if (news_last_seen() == address) co_return Result<void>{};
  auto change = [&](NewsMemory& memory) -> Result<void> {
    memory.last_seen = address;
    return {};
  };
  auto writer = [](const NewsMemory& m) { return news_json::write(m, store::FORMAT); };
  co_return co_await store::write_file(rt_, news_, std::move(change), std::move(writer));
}

asio::awaitable<Result<void>> Store::set_usage_id(std::string id) {
  auto change = [&](UsageMemory& memory) -> Result<void> {
    memory.id = id;
    return {};
  };
  auto writer = [](const UsageMemory& m) { return usage_json::write(m, store::FORMAT); };
  co_return co_await store::write_file(rt_, usage_, std::move(change), std::move(writer));
}

namespace store {

std::int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0, so the result is never negative.
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

namespace {

// Each step decides only when the ones before it tie: folded key, marked form, exact name, then
// id. Two connections both named "web" with ids "a" and "b" thus come out as "a", "b" whatever
// their order in the list.
std::strong_ordering by_name(const Connection& a, const names::Folded& fa, const Connection& b,
                             const names::Folded& fb) {
  if (auto c = names::natural_cmp(fa.key, fb.key); c != 0) return c;
  if (auto c = names::natural_cmp(fa.marked, fb.marked); c != 0) return c;
  if (auto c = a.name <=> b.name; c != 0) return c;
  return a.id <=> b.id;
}

}  // namespace

std::vector<Connection> sorted_by_name(std::vector<Connection> list) {
  // Fold each name once, not at every comparison.
  std::vector<std::pair<names::Folded, Connection>> keyed;
  keyed.reserve(list.size());
  // std::move is only a cast here: fold has finished reading the name before the pair's
  // constructor empties the connection.
  for (auto& c : list) keyed.emplace_back(names::fold(c.name), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    return by_name(x.second, x.first, y.second, y.first) < 0;
  });
  // Drops the moved-from connections before the sorted ones are put back.
  list.clear();
  for (auto& [folded, c] : keyed) list.push_back(std::move(c));
  return list;
}

namespace {

// The minimum of two characters leaves the root "/" alone.
bool has_trailing_slash(BytesView path) { return path.size() >= 2 && path.back() == '/'; }

}  // namespace

// A check that changes nothing, so that an opening with nothing to tidy skips the change.
bool needs_tidying(const std::vector<Connection>& list) {
  for (const auto& c : list) {
    if (c.imported && !c.imported->sync_points.empty()) return true;
    for (const auto& b : c.bookmarks) {
      if (has_trailing_slash(b.path)) return true;
    }
  }
  return false;
}

// Moves imported sync points into the connection's own list and rebuilds its bookmarks without
// repeated paths. Returns whether anything changed.
bool tidy_connections(std::vector<Connection>& list) {
  bool changed = false;
  for (auto& c : list) {
    if (c.imported && !c.imported->sync_points.empty()) {
      for (const auto& old : c.imported->sync_points) {
        SyncPoint point = SyncPoint::make(old.server, old.local);
        // An existing point for the same server path wins. Points just added count too: with "/a"
        // present and "/a", "/b", "/b" imported, only the first "/b" is added.
        bool taken = std::any_of(c.sync_points.begin(), c.sync_points.end(),
                                 [&](const SyncPoint& p) { return p.server == point.server; });
        if (!taken) c.sync_points.push_back(std::move(point));
      }
      // Emptied even when every point was taken already; otherwise needs_tidying would report the
      // connection again at the next opening.
      c.imported->sync_points.clear();
      changed = true;
    }
    std::vector<Bookmark> bookmarks;
    for (const auto& b : c.bookmarks) {
      // Only path, name and label are carried over, so a field added to Bookmark has to be copied
      // here too or tidying would lose it.
      Bookmark tidied = Bookmark::make(b.path, b.name);
      tidied.label = b.label;
      // Paths are compared as Bookmark::make gives them, and the first bookmark of a path keeps
      // its place, name and label.
      bool repeated = std::any_of(bookmarks.begin(), bookmarks.end(),
                                  [&](const Bookmark& k) { return k.path == tidied.path; });
      if (!repeated) bookmarks.push_back(std::move(tidied));
    }
    if (bookmarks != c.bookmarks) {
      c.bookmarks = std::move(bookmarks);
      changed = true;
    }
  }
  return changed;
}

}  // namespace store
}  // namespace tessaly
