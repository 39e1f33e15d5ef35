// What the tests of live edits run them with instead of a session: a
// server that is a folder of this computer (its paths are local paths), a
// host whose connection the test gives and takes, a queue whose items the
// test lets arrive (copied onto the server path) or holds, and a listener
// that keeps what the windows were told.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/live.h"
#include "runtime/runtime.h"
#include "signals/watch.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::testing {

using namespace std::chrono_literals;

// The server: the folder's files, STAT and download by their local paths.
class FolderServer final : public edit::EditServer {
 public:
  asio::awaitable<Result<sftp::Attrs>> stat(Bytes path) override {
    {
      std::lock_guard lock(mutex_);
      ++stats_;
      if (stat_problem_) co_return fail(*stat_problem_);
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) co_return fail(Problem::Missing{path});
    sftp::Attrs attrs;
    attrs.size = std::uint64_t(status.st_size);
    attrs.permissions = status.st_mode;
    attrs.mtime = std::uint32_t(status.st_mtim.tv_sec);
    co_return attrs;
  }
  asio::awaitable<Result<std::uint64_t>> download(Bytes path, std::filesystem::path local,
                                                  signals::Node cancel) override {
    std::optional<Problem> refusal;
    bool hold = false;
    {
      std::lock_guard lock(mutex_);
      refusal = download_problem_;
      hold = hold_downloads_;
    }
    if (hold) co_await signals::until_cancelled(cancel);
    if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
    if (refusal) co_return fail(*refusal);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) co_return fail(Problem::Missing{path});
    const std::string bytes = TempDir::read(path);
    auto partial = local;
    partial += ".tsy-partial";
    TempDir::write(partial, bytes);
    const timespec times[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec, 0}};
    ::utimensat(AT_FDCWD, partial.c_str(), times, 0);
    std::filesystem::rename(partial, local);
    co_return bytes.size();
  }
  void lost(const Problem& problem) override {
    std::lock_guard lock(mutex_);
    lost_.push_back(problem);
  }

  void fail_stats(std::optional<Problem> problem) {
    std::lock_guard lock(mutex_);
    stat_problem_ = std::move(problem);
  }
  // Downloads fail with the problem, or wait until they are cancelled.
  void fail_downloads(std::optional<Problem> problem) {
    std::lock_guard lock(mutex_);
    download_problem_ = std::move(problem);
  }
  void hold_downloads(bool hold) {
    std::lock_guard lock(mutex_);
    hold_downloads_ = hold;
  }
  int stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
  }
  std::vector<Problem> lost_problems() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Problem> stat_problem_;
  std::optional<Problem> download_problem_;
  bool hold_downloads_ = false;
  std::vector<Problem> lost_;
  int stats_ = 0;
};

class HandHost final : public edit::EditHost {
 public:
  explicit HandHost(std::shared_ptr<edit::EditServer> server) : server_(std::move(server)) {}
  ~HandHost() override { watch_.close(); }

  std::shared_ptr<edit::EditServer> current() const override {
    std::lock_guard lock(mutex_);
    return online_ ? server_ : nullptr;
  }
  asio::awaitable<Result<std::shared_ptr<edit::EditServer>>> wait_connected() const override {
    for (int round = 0; round < 100'000; ++round) {
      auto next = watch_.next_change();
      if (auto server = current()) co_return server;
      if (!next) break;
      co_await signals::cancelled(*next);
    }
    co_return fail(Problem::lost("the session is closed"));
  }
  void set_online(bool online) {
    {
      std::lock_guard lock(mutex_);
      online_ = online;
    }
    watch_.changed();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<edit::EditServer> server_;
  bool online_ = true;
  mutable signals::Watch watch_;
};

// Items arrive at once (their file copied over the server path) unless the
// queue holds them: they then run until the test ends them.
class HandQueue final : public edit::EditQueue {
 public:
  struct Item {
    std::string local;
    Bytes server;
    std::string content;  // the snapshot's bytes when it was added
    TransferState state;
    bool keep_replaced = false;
  };
  ~HandQueue() override { watch_.close(); }

  std::uint64_t add_upload(std::string local, Bytes server, bool keep_replaced) override {
    std::uint64_t id = 0;
    bool arrive = false;
    {
      std::lock_guard lock(mutex_);
      id = ++last_;
      arrive = !holding_;
      items_[id] = Item{
          local, server, TempDir::read(local),
          arrive ? TransferState(TransferState::Done{}) : TransferState(TransferState::Running{}),
          keep_replaced};
    }
    if (arrive) TempDir::write(server, TempDir::read(local));
    watch_.changed();
    return id;
  }
  std::optional<TransferState> state(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second.state;
  }
  asio::awaitable<std::optional<TransferState>> wait_end(std::uint64_t id) override {
    for (int round = 0; round < 100'000; ++round) {
      auto next = watch_.next_change();
      if (auto now = state(id); !now || now->ended()) co_return now;
      if (!next) break;
      co_await signals::cancelled(*next);
    }
    co_return std::nullopt;
  }
  void cancel(std::uint64_t id) override { end(id, TransferState::Cancelled{}); }

  // The test's side.
  void hold(bool holding) {
    std::lock_guard lock(mutex_);
    holding_ = holding;
  }
  // Ends a running item; Done copies its file over the server path.
  void end(std::uint64_t id, TransferState state) {
    {
      std::lock_guard lock(mutex_);
      auto it = items_.find(id);
      if (it == items_.end() || it->second.state.ended()) return;
      if (std::holds_alternative<TransferState::Done>(state.value()))
        TempDir::write(it->second.server, it->second.content);
      it->second.state = std::move(state);
    }
    watch_.changed();
  }
  std::vector<Item> items() const {
    std::lock_guard lock(mutex_);
    std::vector<Item> all;
    for (const auto& [id, item] : items_) all.push_back(item);
    return all;
  }
  std::optional<std::uint64_t> running() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, item] : items_)
      if (!item.state.ended()) return id;
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Item> items_;
  std::uint64_t last_ = 0;
  bool holding_ = false;
  signals::Watch watch_;
};

// What windows were told of edits, in order.
class ToldEdits {
 public:
  void add(EditStatus status, EditEvent event) {
    std::lock_guard lock(mutex_);
    told_.emplace_back(std::move(status), event);
  }
  std::vector<std::pair<EditStatus, EditEvent>> told() const {
    std::lock_guard lock(mutex_);
    return told_;
  }
  std::vector<EditEvent> events() const {
    std::vector<EditEvent> all;
    for (const auto& [status, event] : told()) all.push_back(event);
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<EditStatus, EditEvent>> told_;
};

class KeptTold final : public edit::EditListener, public ToldEdits {
 public:
  void tell(EditStatus status, EditEvent event) override { add(std::move(status), event); }
};

// A runtime, a folder with the app's folder and the server's, and one
// session's edits over the hand-held parts.
class LiveBed {
 public:
  static constexpr const char* CONNECTION = "conn-1";

  LiveBed() {
    std::filesystem::create_directories(app());
    std::filesystem::create_directories(server_folder());
    edits_ = make_edits();
  }
  ~LiveBed() { rt_.stop(); }

  std::filesystem::path app() const { return dir_ / "app"; }
  std::filesystem::path server_folder() const { return dir_ / "server"; }
  Bytes server_file(std::string_view name) const { return (server_folder() / name).string(); }

  // Another session of the same connection over the same folders.
  std::shared_ptr<edit::SessionEdits> make_edits() {
    edit::SessionEdits::Parts parts;
    parts.runtime = &rt_;
    parts.app_folder = app();
    parts.connection = CONNECTION;
    parts.host = host_;
    parts.queue = queue_;
    parts.listener = told_;
    return edit::editing_folder(std::move(parts));
  }

  template <class T, class F>
  Result<T> run(F body) {
    auto outcome = run_call<T>(rt_, std::move(body), 20s);
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }

  Result<std::shared_ptr<edit::Edit>> open(Bytes path, bool large_ok = false) {
    auto edits = edits_;
    return run<std::shared_ptr<edit::Edit>>(
        [edits, path, large_ok]() -> asio::awaitable<Result<std::shared_ptr<edit::Edit>>> {
          co_return co_await edit::open(edits, path, large_ok, EditorChoice{},
                                        signals::CancelNode::make());
        });
  }

  // Waits until the edit's state is of that kind.
  template <class V>
  static bool reaches(const edit::Edit& edit, std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return std::holds_alternative<V>(edit.status().state.value); },
                      limit);
  }

  api::Runtime rt_;
  TempDir dir_;
  std::shared_ptr<FolderServer> server_ = std::make_shared<FolderServer>();
  std::shared_ptr<HandHost> host_ = std::make_shared<HandHost>(server_);
  std::shared_ptr<HandQueue> queue_ = std::make_shared<HandQueue>();
  std::shared_ptr<KeptTold> told_ = std::make_shared<KeptTold>();
  std::shared_ptr<edit::SessionEdits> edits_;
};

}  // namespace tessaly::testing
