// Server files in memory for the marker and witness tests: files with their
// permission bits, folders, refusals set per path, and a log of the calls.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domains/server_files.h"

namespace tessaly::domains::testing {

// One mutex covers all the state, and no coroutine body suspends while holding it, so each call
// acts as one step. A call that writes to log_ does so before looking for a refusal, so refused
// calls show in the log too. Parent folders are not looked for: a file can be written where no
// folder was added.
class MemoryFiles : public ServerFiles {
 public:
  // Equality covers content and permissions, so comparing a File also checks its permission bits.
  struct File {
    Bytes content;
    std::uint32_t permissions = 0;
    bool operator==(const File&) const = default;
  };

  asio::awaitable<Result<Bytes>> read_file(Bytes path, std::uint64_t max_bytes) override {
    std::lock_guard lock(mutex_);
    log_.push_back("read " + path);
    if (auto p = refusal(path)) co_return fail(*p);
    auto it = files_.find(path);
    if (it == files_.end()) co_return fail(Problem::Missing{path});
    // The limit is inclusive: with max_bytes 4, four bytes are returned and five give TooLarge
    // carrying 5, the file's real size.
    if (it->second.content.size() > max_bytes)
      co_return fail(Problem::TooLarge{it->second.content.size()});
    co_return it->second.content;
  }

  asio::awaitable<Result<void>> write_file(Bytes path, Bytes content,
                                           std::uint32_t permissions) override {
    std::lock_guard lock(mutex_);
    log_.push_back("write " + path);
    if (auto p = refusal(path)) co_return fail(*p);
    // Comes after the path's own refusal, so with both set the path's problem is returned. Either
    // way files_ keeps what it had.
    if (write_refusal_) co_return fail(*write_refusal_);
    files_[path] = File{std::move(content), permissions};
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> make_folder(Bytes path) override {
    std::lock_guard lock(mutex_);
    log_.push_back("mkdir " + path);
    if (auto p = refusal(path)) co_return fail(*p);
    // As OpenSSH's server answers a name already taken.
    if (folders_.contains(path) || files_.contains(path))
      co_return fail(Problem::Refused{path, "Failure"});
    folders_.insert(path);
    co_return Result<void>{};
  }

  asio::awaitable<Result<bool>> is_folder(Bytes path) override {
    std::lock_guard lock(mutex_);
    log_.push_back("stat " + path);
    // Reads lost_ directly: a refusal set for the path does not affect this call, nor exist below.
    if (lost_) co_return fail(Problem::lost("gone"));
    co_return folders_.contains(path);
  }

  asio::awaitable<Result<std::vector<bool>>> exist(std::vector<Bytes> paths) override {
    std::lock_guard lock(mutex_);
    // This call leaves its mark here and not in log_. Three paths in one call add a single 3, so a
    // test can tell one batch from several calls.
    batches_.push_back(paths.size());
    if (lost_) co_return fail(Problem::lost("gone"));
    std::vector<bool> answers;
    for (const Bytes& path : paths)
      answers.push_back(folders_.contains(path) || files_.contains(path));
    co_return answers;
  }

  asio::awaitable<Result<void>> remove_file(Bytes path) override {
    std::lock_guard lock(mutex_);
    log_.push_back("remove " + path);
    if (auto p = refusal(path)) co_return fail(*p);
    // Folders are not kept in files_, so removing one this way also gives Missing.
    if (files_.erase(path) == 0) co_return fail(Problem::Missing{path});
    co_return Result<void>{};
  }

  // --- Set-up and inspection ---
  void add_folder(Bytes path) {
    std::lock_guard lock(mutex_);
    folders_.insert(std::move(path));
  }
  // Bypasses the refusals and log_, so set-up leaves no trace among the calls.
  void add_file(Bytes path, Bytes content, std::uint32_t permissions = 0644) {
    std::lock_guard lock(mutex_);
    files_[std::move(path)] = File{std::move(content), permissions};
  }
  void refuse(Bytes path, Problem problem) {
    std::lock_guard lock(mutex_);
    refusals_.insert_or_assign(std::move(path), std::move(problem));
  }
  // Every write fails so, whatever its path.
  void refuse_writes(Problem problem) {
    std::lock_guard lock(mutex_);
    write_refusal_ = std::move(problem);
  }
  // Someone else removes the file.
  void erase(const Bytes& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
  }
  // Nothing here sets lost_ back, so server calls made afterwards keep failing.
  void lose_connection() {
    std::lock_guard lock(mutex_);
    lost_ = true;
  }
  std::optional<File> file(const Bytes& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::map<Bytes, File> files() const {
    std::lock_guard lock(mutex_);
    return files_;
  }
  bool has_folder(const Bytes& path) const {
    std::lock_guard lock(mutex_);
    return folders_.contains(path);
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<std::size_t> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  // The caller must hold mutex_, which is not recursive, so this must not lock it again. A lost
  // connection is looked at first and hides whatever was set for the path.
  std::optional<Problem> refusal(const Bytes& path) const {
    if (lost_) return Problem::lost("gone");
    auto it = refusals_.find(path);
    if (it == refusals_.end()) return std::nullopt;
    return it->second;
  }

  mutable std::mutex mutex_;
  std::map<Bytes, File> files_;
  std::set<Bytes> folders_;
  std::map<Bytes, Problem> refusals_;
  std::optional<Problem> write_refusal_;
  bool lost_ = false;
  std::vector<std::string> log_;
  std::vector<std::size_t> batches_;
};

}  // namespace tessaly::domains::testing
