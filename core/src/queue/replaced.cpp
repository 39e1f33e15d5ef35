#include "queue/replaced.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "local/descriptors.h"
#include "local/local.h"
#include "names/names.h"
#include "queue/check.h"
#include "queue/queue.h"

namespace tessaly::queue {
namespace fs = std::filesystem;

namespace {

bool is_file(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What the trash said when it did not take a file.
std::string refusal(const Problem& met) {
  const auto* local = met.as<Problem::Local>();
  return local ? local->message : met.fmt();
}

// The trash's refusal as the file's own problem: it was not replaced.
Problem not_taken(const std::string& path, const Problem& met) {
  const auto* local = met.as<Problem::Local>();
  return Problem::Local{path, local ? local->kind : LocalIssue::Other,
                        "not replaced: the trash did not take it (" + refusal(met) + ")"};
}

// An old file that could not be put back where it was: it stays in rsync's
// backup folder, where the message says.
Problem stays(const std::string& path, const std::string& kept_at, int error) {
  return Problem::Local{
      path, LocalIssue::Other,
      "the replaced file stays at " + kept_at + " (" + std::strerror(error) + ")"};
}

// A new file that could not take its place: it waits inside the run's
// folder, where the message says.
Problem waits(const std::string& path, const std::string& waiting, int error) {
  return Problem::Local{path, LocalIssue::Other,
                        "the new file waits at " + waiting + " (" + std::strerror(error) + ")"};
}

}  // namespace

bool is_kept_folder(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.size() > KEPT_MARKER.size() && name.starts_with(KEPT_MARKER);
}

bool same_bytes(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (!is_file(a, first) || !is_file(b, second) || first.st_size != second.st_size) return false;
  const local::Fd one(local::open_retrying(a.c_str(), O_RDONLY));
  const local::Fd two(local::open_retrying(b.c_str(), O_RDONLY));
  if (!one.ok() || !two.ok()) return false;
  constexpr std::size_t CHUNK = 1 << 16;
  std::vector<char> left(CHUNK);
  std::vector<char> right(CHUNK);
  for (;;) {
    const ssize_t n = local::read_full(one.get(), left.data(), CHUNK);
    const ssize_t m = local::read_full(two.get(), right.data(), CHUNK);
    if (n < 0 || m < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
}

std::string free_beside(const std::string& path) {
  const fs::path place(path);
  const std::string name = local::file_name(place);
  // Bounded: a folder never holds this many numbered copies of one name.
  constexpr std::uint64_t MOST = 100'000;
  for (std::uint64_t n = 2; n < MOST; ++n) {
    const std::string candidate = (place.parent_path() / names::numbered(name, n, false)).string();
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
  }
  return (place.parent_path() / names::numbered(name, MOST, false)).string();
}

ConflictQuestion untrashed_question(Untrashed untrashed) {
  ConflictQuestion question;
  question.action = ConflictAction::Download;
  question.existing = conflicts::local_summary(untrashed.path);
  // The new file as it will stand there.
  question.incoming = conflicts::local_summary(untrashed.incoming);
  question.incoming.name = question.existing.name;
  question.incoming.folder = question.existing.folder;
  question.remaining = untrashed.remaining;
  question.untrashed = std::move(untrashed.reason);
  return question;
}

AskUntrashed ask_user(std::shared_ptr<Queue> queue, std::uint64_t id) {
  return [queue = std::move(queue),
          id](Untrashed untrashed) -> asio::awaitable<std::optional<ConflictChoice>> {
    ConflictQuestion question = untrashed_question(std::move(untrashed));
    co_return co_await queue->ask_untrashed(id, std::move(question));
  };
}

AskUntrashed ask_any_window(std::shared_ptr<QueueLink> link) {
  auto for_all = std::make_shared<std::optional<ConflictChoice>>();
  return [link = std::move(link),
          for_all](Untrashed untrashed) -> asio::awaitable<std::optional<ConflictChoice>> {
    if (*for_all) co_return *for_all;
    ConflictQuestion question = untrashed_question(std::move(untrashed));
    auto answer = co_await link->ask_window(std::move(question));
    if (!answer) co_return ConflictChoice::KeepBoth;
    if (answer->for_all) *for_all = answer->choice;
    co_return answer->choice;
  };
}

namespace {

asio::awaitable<bool> alike_bytes(api::Runtime& rt, std::string a, std::string b) {
  auto comparing = [a = std::move(a), b = std::move(b)] { return same_bytes(a, b); };
  co_return co_await api::on_blocking_pool(rt, std::move(comparing));
}

bool stands(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The trash's refusal put to the user, when someone can be asked.
asio::awaitable<std::optional<ConflictChoice>> choose_untrashed(const AskUntrashed& ask,
                                                                Untrashed untrashed) {
  if (!ask) co_return std::nullopt;
  co_return co_await ask(std::move(untrashed));
}

}  // namespace

asio::awaitable<Result<Placing>> trash_before_replacing(api::Runtime& rt, const QueueLink& link,
                                                        std::string target, std::string incoming,
                                                        AskUntrashed ask) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) co_return Placing(target);
  if (co_await alike_bytes(rt, target, incoming)) co_return Placing(target);
  auto trashed = co_await link.trash_local(target);
  if (trashed) co_return Placing(target);
  Problem problem = not_taken(target, trashed.error());
  Untrashed untrashed{target, incoming, refusal(trashed.error()), 0};
  const std::optional<ConflictChoice> choice = co_await choose_untrashed(ask, std::move(untrashed));
  if (!choice) co_return fail(std::move(problem));
  switch (*choice) {
    case ConflictChoice::Replace: co_return Placing(target);
    case ConflictChoice::KeepBoth: co_return Placing(free_beside(target));
    case ConflictChoice::Skip: break;
  }
  co_return Placing();
}

namespace {

// One file of a backup folder, in whichever step a run left it: `old_one`
// the kept old file, `waiting` the new one set aside, `place` its own name.
struct KeptFile {
  std::string old_one;
  std::string waiting;
  std::string place;
};

// The old file stands at its place and the new one waits: the old one goes
// to the trash, or where the trash refuses, as the user says.
asio::awaitable<std::optional<KeptBack>> trash_from_place(const QueueLink& link,
                                                          const KeptFile& file,
                                                          std::uint32_t remaining,
                                                          const AskUntrashed& ask) {
  const std::string& place = file.place;
  const std::string& waiting = file.waiting;
  auto trashed = co_await link.trash_local(place);
  std::optional<ConflictChoice> choice = ConflictChoice::Replace;
  std::optional<Problem> problem;
  if (!trashed) {
    problem = not_taken(place, trashed.error());
    Untrashed untrashed{place, waiting, refusal(trashed.error()), remaining};
    choice = co_await choose_untrashed(ask, std::move(untrashed));
  }
  if (!choice || *choice == ConflictChoice::Skip) {
    ::unlink(waiting.c_str());
    // Kept by the user's choice, or dropped for the trash's refusal.
    if (choice) problem.reset();
    co_return KeptBack{place, std::nullopt, std::move(problem)};
  }
  const std::string into = *choice == ConflictChoice::KeepBoth ? free_beside(place) : place;
  if (::rename(waiting.c_str(), into.c_str()) != 0) {
    const int error = errno;
    co_return KeptBack{place, std::nullopt, waits(place, waiting, error)};
  }
  if (into != place) co_return KeptBack{place, into, std::nullopt};
  co_return std::nullopt;
}

// Brings one file to its end from whichever step it is in.
asio::awaitable<std::optional<KeptBack>> settle_kept(api::Runtime& rt, const QueueLink& link,
                                                     const KeptFile& file, std::uint32_t remaining,
                                                     const AskUntrashed& ask) {
  const std::string& old_one = file.old_one;
  const std::string& waiting = file.waiting;
  const std::string& place = file.place;
  if (stands(old_one)) {
    if (!stands(waiting)) {
      if (!stands(place)) {
        // Nothing took its place (a run cut before the new file arrived).
        if (::rename(old_one.c_str(), place.c_str()) != 0) {
          const int error = errno;
          co_return KeptBack{place, std::nullopt, stays(place, old_one, error)};
        }
        co_return std::nullopt;
      }
      if (co_await alike_bytes(rt, old_one, place)) {
        ::unlink(old_one.c_str());
        co_return std::nullopt;
      }
      if (::rename(place.c_str(), waiting.c_str()) != 0) {
        const int error = errno;
        co_return KeptBack{place, std::nullopt, stays(place, old_one, error)};
      }
    }
    // The old file goes to the trash from its own name, where the trash
    // records it. Something else standing there meanwhile is left alone.
    if (stands(place)) co_return KeptBack{place, std::nullopt, stays(place, old_one, EEXIST)};
    if (::rename(old_one.c_str(), place.c_str()) != 0) {
      const int error = errno;
      ::rename(waiting.c_str(), place.c_str());
      co_return KeptBack{place, std::nullopt, stays(place, old_one, error)};
    }
  } else if (!stands(place)) {
    // The old file went to the trash before the run was cut.
    if (::rename(waiting.c_str(), place.c_str()) != 0) {
      const int error = errno;
      co_return KeptBack{place, std::nullopt, waits(place, waiting, error)};
    }
    co_return std::nullopt;
  }
  co_return co_await trash_from_place(link, file, remaining, ask);
}

}  // namespace

asio::awaitable<std::vector<KeptBack>> trash_kept(api::Runtime& rt, const QueueLink& link,
                                                  std::string kept, std::string root,
                                                  AskUntrashed ask) {
  std::vector<KeptBack> refused;
  std::vector<KeptFile> files;
  std::vector<fs::path> folders;
  std::error_code ec;
  const std::string suffix(WAITING_SUFFIX);
  auto file_of = [&](const fs::path& old_one) {
    const fs::path relative = old_one.lexically_relative(kept);
    return KeptFile{old_one.string(), old_one.string() + suffix,
                    (fs::path(root) / relative).string()};
  };
  std::vector<fs::path> waiting_alone;
  for (fs::recursive_directory_iterator it(kept, ec), end; !ec && it != end; it.increment(ec)) {
    const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
    if (folder) {
      folders.push_back(it->path());
      continue;
    }
    const std::string path = it->path().string();
    if (!path.ends_with(suffix)) {
      files.push_back(file_of(it->path()));
    } else if (!stands(path.substr(0, path.size() - suffix.size()))) {
      // The new file of one whose old file already went.
      waiting_alone.emplace_back(path.substr(0, path.size() - suffix.size()));
    }
  }
  for (const fs::path& old_one : waiting_alone) files.push_back(file_of(old_one));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto remaining = static_cast<std::uint32_t>(files.size() - i - 1);
    auto back = co_await settle_kept(rt, link, files[i], remaining, ask);
    if (back) refused.push_back(std::move(*back));
  }
  // Innermost first: a folder goes only once empty.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  for (const fs::path& folder : folders) ::rmdir(folder.c_str());
  ::rmdir(kept.c_str());
  co_return refused;
}

}  // namespace tessaly::queue
