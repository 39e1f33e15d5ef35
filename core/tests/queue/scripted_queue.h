// What the queue's tests run it with instead of a session and a server: a
// clock moved by hand, a session link whose connection the test gives and
// takes, a listener that keeps what was pushed, and engines that follow a
// script per item (files, cuts, failures, a gate held shut).
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "queue/items.h"
#include "queue/queue.h"
#include "runtime/runtime.h"
#include "signals/signals.h"
#include "signals/watch.h"
#include "support/wait.h"

namespace tessaly::queue::scripted {

using namespace std::chrono_literals;

using testing::eventually;

// Time stands still until the test calls `advance`. A pause is a node kept with the instant at
// which it is due, and it ends when `advance` passes that instant or `release` is called.
class HandClock final : public Clock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // The due instant is worked out and the wait recorded under one lock, so an `advance` cannot
  // fall between the two and be missed. The lock is given back before the coroutine suspends, as
  // holding it would block the test's own calls.
  asio::awaitable<void> pause(Duration duration) override {
    auto node = signals::CancelNode::make();
    {
      std::lock_guard lock(mutex_);
      ++pauses_;
      // After `release` nothing will come to end this wait, so its node is cancelled before it is
      // awaited. The wait is still recorded, and so still counted by `waiting`.
      if (released_) node->cancel();
      waits_.emplace_back(now_ + duration, node);
    }
    co_await signals::cancelled(node);
  }
  // Moves the time on; the pauses it passed end.
  void advance(Duration by) {
    // The due nodes are collected under the lock and cancelled after it is given back. Code woken
    // by a cancel may ask for the time or pause again, and the mutex is not recursive.
    std::vector<signals::Node> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      std::erase_if(waits_, [&](const auto& wait) {
        // A pause due exactly now ends too. One of 5 s started at instant t has t + 5 s, which is
        // not later than the clock after `advance(5s)`.
        if (wait.first > now_) return false;
        due.push_back(wait.second);
        return true;
      });
    }
    for (auto& node : due) node->cancel();
  }
  // Every pause ends at once from now on (the end of a test).
  void release() {
    std::vector<signals::Node> all;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      for (auto& wait : waits_) all.push_back(wait.second);
      waits_.clear();
    }
    for (auto& node : all) node->cancel();
  }
  // Counts the pauses ever begun, including those that have ended. `waiting` gives the ones still
  // recorded.
  int pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waits_.size();
  }

 private:
  mutable std::mutex mutex_;
  // Starts far from a default `Instant{}`, so an instant taken from this clock cannot be mistaken
  // for one never set.
  Instant now_ = Instant{} + 1000h;
  std::vector<std::pair<Instant, signals::Node>> waits_;
  int pauses_ = 0;
  bool released_ = false;
};

// The session's place is taken by one connection pointer, which the test sets and clears. State
// that the const interface has to change is mutable and guarded by the mutex. `watch_` tells
// waiters to look again.
class HandLink final : public QueueLink {
 public:
  // A new link is connected from the start, with generation 1.
  HandLink() { connect(); }
  ~HandLink() override { watch_.close(); }

  Connection connection() const override {
    std::lock_guard lock(mutex_);
    return live_;
  }
  // Looks at the state, then sleeps until the watch reports a change, and looks again. The end of
  // the session is checked before the connection. The number of rounds is bounded, and running out
  // gives the same problem as a closed session.
  asio::awaitable<Result<Connection>> wait_connected() const override {
    for (int round = 0; round < 100'000; ++round) {
      // Taken before the state is read. A change that comes between the reading and the wait then
      // wakes this node, where taking it afterwards would lose that change.
      auto next = watch_.next_change();
      {
        std::lock_guard lock(mutex_);
        if (ended_) co_return fail(Problem::lost("the session is closed"));
        if (live_) co_return live_;
      }
      // No node to wait on means no change to wait for, so the loop ends and the caller is told
      // that the session is closed.
      if (!next) break;
      co_await signals::cancelled(*next);
    }
    co_return fail(Problem::lost("the session is closed"));
  }
  // Notes the problem in any case, but drops the connection only if it is still the one that was
  // used. A late report about generation 1 therefore leaves generation 2 connected.
  void connection_lost(const Connection& used, const Problem& problem) const override {
    {
      std::lock_guard lock(mutex_);
      lost_.push_back(problem);
      if (live_ == used) live_ = nullptr;
    }
    // Waiters are woken even if nothing was dropped. They read the state again and carry on from
    // there.
    watch_.changed();
  }
  std::unique_ptr<WritingNote> mark_writing(BytesView) const override { return nullptr; }
  // Gives a copy taken under the lock, or nothing until the test has called `offer_rsync`.
  asio::awaitable<std::optional<RsyncSetup>> relay() const override {
    std::optional<RsyncSetup> setup;
    {
      std::lock_guard lock(mutex_);
      setup = setup_;
    }
    co_return setup;
  }
  // Every command fails as not available, so whatever the queue would learn from the server's
  // shell has to do without it.
  asio::awaitable<Result<ssh::ShellOutput>> run_command(Bytes) const override {
    co_return fail(Problem::NoCommand{});
  }
  void relist(BytesView) const override {}
  // Keeps the results in the order they came, for `synced` to give back.
  void sync_ended(std::string point, SyncResult result) const override {
    std::lock_guard lock(mutex_);
    synced_.emplace_back(std::move(point), result);
  }
  asio::awaitable<Result<void>> trash_local(std::string path) const override {
    co_return fail(Problem::Local{std::move(path), LocalIssue::Other, "no trash here"});
  }
  // Counts the request and gives no lot, so a test can see that one was asked for although nothing
  // can be put in it.
  asio::awaitable<std::optional<TransferLot>> open_lot(TrashGesture, Bytes) const override {
    {
      std::lock_guard lock(mutex_);
      ++lots_opened_;
    }
    co_return std::nullopt;
  }
  asio::awaitable<void> finish_lot(TransferLot, std::vector<RemovedPath>) const override { co_return; }

  // The test's side.
  void connect() {
    {
      std::lock_guard lock(mutex_);
      live_ = std::make_shared<work::LiveConnection>();
      live_->generation = ++generation_;
    }
    watch_.changed();
  }
  // Takes the connection away without recording a problem, unlike `connection_lost`.
  void disconnect() {
    {
      std::lock_guard lock(mutex_);
      live_ = nullptr;
    }
    watch_.changed();
  }
  // The flag is set before the watch is closed, so a waiter woken by the closing finds the session
  // ended. Once ended, `wait_connected` fails even if `connect` is called again.
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      live_ = nullptr;
    }
    watch_.close();
  }
  // Does not wake the watch's waiters, so it belongs before the item that should find the setup.
  void offer_rsync() {
    std::lock_guard lock(mutex_);
    setup_ = RsyncSetup{"/usr/bin/rsync", "/usr/bin/tsy-relay"};
  }
  std::vector<Problem> lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }
  std::vector<std::pair<std::string, SyncResult>> synced() const {
    std::lock_guard lock(mutex_);
    return synced_;
  }
  int lots_opened() const {
    std::lock_guard lock(mutex_);
    return lots_opened_;
  }

 private:
  mutable std::mutex mutex_;
  mutable signals::Watch watch_;
  mutable Connection live_;
  std::uint64_t generation_ = 0;
  bool ended_ = false;
  std::optional<RsyncSetup> setup_;
  mutable std::vector<Problem> lost_;
  mutable std::vector<std::pair<std::string, SyncResult>> synced_;
  mutable int lots_opened_ = 0;
};

// Keeps whatever the queue pushes, in order. The getters return copies, so a test can go through
// them while the queue goes on pushing.
class KeptListener final : public QueueListener {
 public:
  void transfers(QueueSnapshot snapshot) override {
    std::lock_guard lock(mutex_);
    pushed_.push_back(std::move(snapshot));
  }
  // Writes from separate calls end up in one flat list, so the grouping by call is not kept.
  void wrote(std::vector<ServerWrite> writes) override {
    std::lock_guard lock(mutex_);
    for (auto& write : writes) writes_.push_back(std::move(write));
  }
  std::vector<QueueSnapshot> pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return pushed_.size();
  }
  std::vector<ServerWrite> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<QueueSnapshot> pushed_;
  std::vector<ServerWrite> writes_;
};

// What one item's run does.
struct Script {
  // Without a script of its own, an item has this one file of 100 bytes.
  std::vector<std::uint64_t> sizes{100};  // the walk's files
  bool folder = false;
  // The number goes down by one on each pass that reaches the file. With `{1: 2}` two passes stop
  // at file 1 and the third moves it.
  std::map<std::size_t, int> cuts;  // file index: cuts still to come
  // Unlike a cut, a refusal is not used up. It holds for later passes until `refuse` or `script`
  // replaces it.
  std::map<std::size_t, Problem> refused;  // file index: its problem
  std::optional<Problem> prepare_fails;
  bool held = false;  // waits before its first file until opened
  // Waits after its last file until opened, deaf to a stop: the files are in
  // place and the run only has to end, as a hung connection's last reply.
  bool held_at_end = false;
  // With a step of 30, a file of 100 bytes is counted as 30, 30, 30 and 10.
  std::uint64_t step = 0;  // bytes added at a time; 0: each file at once
};

// Plays the engines without moving any data. `prepare` turns an item's script into a walk, and
// `pass` goes through that walk's pending files, adding to the counter and reporting cuts and
// refusals. Upload, download, the rsync line and copy share that pass and differ in the name they
// are counted under. The test's thread and the runtime both reach the maps, hence the mutex.
class ScriptedEngines final : public Engines {
 public:
  // How the gestures' checks decide: every item Replace, or none (the test
  // decides).
  explicit ScriptedEngines(bool decide = true) : decide_(decide) {}

  // Replaces the whole script of the item. Sizes, the folder flag and `prepare_fails` are read
  // when the item is prepared, while cuts, refusals and the step are read again at each file.
  void script(std::uint64_t id, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[id] = std::move(script);
  }
  // Opening lasts: the id stays in `opened_`, so later gates of the item let it through at once.
  // One call therefore covers both `held` and `held_at_end`, and it may come before the item gets
  // to its gate.
  void open(std::uint64_t id) {
    std::vector<signals::Node> woken;
    {
      std::lock_guard lock(mutex_);
      opened_.insert(id);
      woken = std::move(gates_[id]);
      gates_.erase(id);
    }
    // Cancelled outside the lock, because the woken pass takes the same mutex next.
    for (auto& node : woken) node->cancel();
  }
  // Marks a path as existing, for the server and for the local side alike.
  void taken(std::string path) {
    std::lock_guard lock(mutex_);
    taken_.insert(std::move(path));
  }
  // The kinds are check, prepare, upload, download, rsync, copy and sync. A copy also counts as a
  // prepare, since it calls `prepare` itself.
  int calls(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(kind);
    return found == calls_.end() ? 0 : found->second;
  }
  // One entry per pass, added once the pass is through its first gate. An item resumed after a cut
  // appears again.
  std::vector<std::uint64_t> carried() const {
    std::lock_guard lock(mutex_);
    return carried_;
  }
  // The files each pass moved, by item.
  std::vector<std::size_t> moved(std::uint64_t id) const {
    // The indexes add up over all passes of the item, in the order the files were moved.
    std::lock_guard lock(mutex_);
    auto found = moved_.find(id);
    return found == moved_.end() ? std::vector<std::size_t>{} : found->second;
  }
  // The counter of an item that has run, to move its bytes by hand.
  ByteCounter counter(std::uint64_t id) const {
    // Null until the item's first pass has started. From then on it can be had even while the item
    // is held at its gate.
    std::lock_guard lock(mutex_);
    auto found = counters_.find(id);
    return found == counters_.end() ? nullptr : found->second;
  }
  // Changes the refusals alone and leaves the rest of the script. A pass already under way sees it
  // from the next file on, and an item without a script gets the default one.
  void refuse(std::uint64_t id, std::map<std::size_t, Problem> refused) {
    std::lock_guard lock(mutex_);
    scripts_[id].refused = std::move(refused);
  }

  // When the engines do not decide, the items are left undecided for the test to settle. The
  // shared pointer keeps the queue alive while the coroutine runs.
  asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) override {
    count("check");
    if (!decide_) co_return;
    for (std::uint64_t id : queue->undecided_items(batch)) queue->decide(id, ConflictChoice::Replace);
    (void)queue->undecided_items(batch);
  }

  asio::awaitable<Result<void>> prepare(Queue& queue, ItemJob& job, const Connection&) override {
    count("prepare");
    // A resumed item keeps its walk, with the files already done marked in it, so that the next
    // pass takes up only what is left. The call has been counted all the same.
    if (job.walk) co_return Result<void>{};
    const Script script = script_of(job.id);
    queue.set_item_state(job.id, TransferState::Preparing{});
    // The totals are added up file by file below, so they start from zero. Otherwise a second
    // attempt would add to what was there.
    job.line->bytes_total = 0;
    job.line->files_total = 0;
    if (script.prepare_fails) {
      // Only a lost connection counts as a cut of the preparation. Other problems just fail it.
      if (script.prepare_fails->connection_gone()) ++job.prepare_cuts;
      co_return fail(*script.prepare_fails);
    }
    // Built aside and moved into the job when complete, so a job has either no walk or a whole
    // one.
    Walk walk;
    walk.tables.root_is_folder = script.folder;
    for (std::size_t i = 0; i < script.sizes.size(); ++i) {
      Names names;
      // A folder's files are named by index, f0, f1 and so on. A single file has no names below
      // the root.
      if (script.folder) names.push_back("f" + std::to_string(i));
      // The tables' files, the outcomes and the cut counts are parallel lists: index i means the
      // same file in all three, so they must grow together.
      walk.tables.files.push_back(WalkFile{names, std::nullopt, std::nullopt, script.sizes[i]});
      walk.files.push_back(Outcome{});
      walk.file_cuts.push_back(0);
      job.line->files_total += 1;
      job.line->bytes_total += script.sizes[i];
    }
    job.walk = std::move(walk);
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> upload(Queue& queue, ItemJob& job, const Connection&,
                                       Bytes) override {
    count("upload");
    co_return co_await pass(queue, job);
  }
  asio::awaitable<Result<void>> download(Queue& queue, ItemJob& job, const Connection&,
                                         std::string) override {
    count("download");
    co_return co_await pass(queue, job);
  }
  // The offered setup is ignored and no process is started. The call goes through the ordinary
  // pass, counted as "rsync".
  asio::awaitable<Result<void>> rsync_line(Queue& queue, ItemJob& job, const Connection&,
                                           RsyncSetup) override {
    count("rsync");
    co_return co_await pass(queue, job);
  }
  asio::awaitable<CopyOutcome> copy(Queue& queue, ItemJob& job, const Connection&,
                                    const Connection&) override {
    count("copy");
    // The copy prepares for itself. The null connection does no harm because `prepare` does not
    // look at it.
    auto prepared = co_await prepare(queue, job, nullptr);
    if (!prepared) co_return CopyOutcome{prepared, CopyOutcome::Cut::Here};
    Result<void> result = co_await pass(queue, job);
    co_return CopyOutcome{result, CopyOutcome::Cut::Here};
  }
  // Moves no files and uses no script. The result is fixed at two sent, one of them a replacement,
  // and complete.
  asio::awaitable<Result<void>> sync(Queue& queue, ItemJob& job, const Connection&) override {
    count("sync");
    queue.set_item_state(job.id, TransferState::Running{});
    job.sync.sent = 2;
    job.sync.replaced = 1;
    job.sync.complete = true;
    co_return Result<void>{};
  }

  asio::awaitable<Result<bool>> server_folder(const Connection&, Bytes path) override {
    co_return script_of_path(path);
  }
  bool local_folder(const std::string& path) override { return script_of_path(path); }
  // The answer is read under the lock and returned after it, so the mutex is not held when the
  // coroutine hands control back.
  asio::awaitable<Result<bool>> server_taken(const Connection&, Bytes path) override {
    bool there = false;
    {
      std::lock_guard lock(mutex_);
      there = taken_.contains(path);
    }
    co_return there;
  }
  bool local_taken(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return taken_.contains(path);
  }

 private:
  void count(const std::string& kind) {
    std::lock_guard lock(mutex_);
    ++calls_[kind];
  }
  // Returns a copy, so the caller can go on reading it after the lock is gone while the test
  // changes the original.
  Script script_of(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto found = scripts_.find(id);
    return found == scripts_.end() ? Script{} : found->second;
  }
  bool script_of_path(const std::string&) const { return false; }

  // Waits, when the item's script holds it there, until the test opens it
  // or, before the files, the item is cancelled.
  asio::awaitable<void> gate(const ItemJob& job, bool at_end) {
    // Before the files, the wait hangs below the item's counter, so cancelling the item ends it.
    // At the end it is a node of its own, which `open` can end but a cancel of the item cannot.
    auto wake = at_end ? signals::CancelNode::make() : signals::CancelNode::make(job.counter);
    {
      std::lock_guard lock(mutex_);
      auto found = scripts_.find(job.id);
      // Checked under the same lock that registers the wait, so an `open` on another thread comes
      // either before the check or after the registration and is not lost.
      if (found == scripts_.end() || opened_.contains(job.id)) co_return;
      if (!(at_end ? found->second.held_at_end : found->second.held)) co_return;
      gates_[job.id].push_back(wake);
    }
    co_await signals::until_cancelled(wake);
  }

  // One pass over the pending files, as the SFTP engine makes it.
  asio::awaitable<Result<void>> pass(Queue& queue, ItemJob& job) {
    {
      std::lock_guard lock(mutex_);
      // Published before the gate, so a test can hold an item there and move its bytes by hand.
      counters_[job.id] = job.counter;
    }
    queue.set_item_state(job.id, TransferState::Running{});
    co_await gate(job, false);
    {
      std::lock_guard lock(mutex_);
      carried_.push_back(job.id);
    }
    PassOutcome outcome;
    // The job must have been prepared, as there is no walk to refer to otherwise.
    Walk& walk = *job.walk;
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      // Files settled by an earlier pass are skipped, which is what lets a pass resume after a
      // cut.
      if (walk.files[i].kind != Outcome::Kind::Pending) continue;
      // Looked at between files. A file that has been started is finished, and the ones after it
      // stay pending.
      if (job.counter->is_cancelled()) {
        outcome.problem = Problem::Cancelled{};
        break;
      }
      // The ticket says which file is being closed. Each way out of this file below, cut, refused
      // or moved, ends it with the same ticket.
      const auto ticket = set_current_file(*job.line, "f" + std::to_string(i));
      std::optional<Problem> refused;
      bool cut = false;
      std::uint64_t step = 0;
      {
        std::lock_guard lock(mutex_);
        // The reference is valid only under the lock, so the cut, the refusal and the step are
        // copied out before it is released.
        Script& script = scripts_[job.id];
        if (auto c = script.cuts.find(i); c != script.cuts.end() && c->second > 0) {
          --c->second;
          cut = true;
        }
        if (auto r = script.refused.find(i); r != script.refused.end()) refused = r->second;
        step = script.step;
      }
      // A cut goes before a refusal of the same file. The file is reported as in flight and the
      // pass stops here, so later files are not tried.
      if (cut) {
        end_current_file(*job.line, ticket, false);
        outcome.problem = Problem::lost("cut");
        outcome.in_flight.push_back(i);
        break;
      }
      if (refused) {
        end_current_file(*job.line, ticket, false);
        // A refusal belongs to its file alone: it is noted and the pass goes on with the next one.
        outcome.others.emplace_back(i, Outcome::failed(*refused));
        continue;
      }
      const std::uint64_t size = walk.tables.files[i].size;
      std::uint64_t moved = 0;
      // An empty file skips this loop and still counts as done with 0 bytes. A step of 0 moves the
      // whole size in the first round.
      for (std::uint64_t round = 0; moved < size && round < 1'000'000; ++round) {
        const std::uint64_t now = step == 0 ? size - moved : std::min(step, size - moved);
        job.counter->add_progress(now);
        moved += now;
      }
      end_current_file(*job.line, ticket, true);
      outcome.done.emplace_back(i, size);
      {
        std::lock_guard lock(mutex_);
        moved_[job.id].push_back(i);
      }
    }
    // A pass that was cut or cancelled ends without this gate. Refused files do not set the
    // problem, so a pass with some of them still waits here.
    if (!outcome.problem) co_await gate(job, true);
    // The walk is changed here, in one go, from the outcome gathered above. What `apply_pass`
    // returns decides whether the pass fails.
    auto problem = apply_pass(walk, std::move(outcome));
    if (problem) co_return fail(*problem);
    co_return Result<void>{};
  }

  const bool decide_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Script> scripts_;
  std::set<std::uint64_t> opened_;
  // Nodes of the passes waiting at a gate, by item. `open` takes the whole list and removes the
  // entry.
  std::map<std::uint64_t, std::vector<signals::Node>> gates_;
  std::set<std::string> taken_;
  std::map<std::string, int> calls_;
  std::vector<std::uint64_t> carried_;
  std::map<std::uint64_t, std::vector<std::size_t>> moved_;
  std::map<std::uint64_t, ByteCounter> counters_;
};

// A queue over the hand-made parts, on a runtime of its own; closed and its
// clock released at the end.
struct Bed {
  explicit Bed(bool decide = true) : engines(std::make_shared<ScriptedEngines>(decide)) {
    Queue::Parts parts;
    parts.runtime = &rt;
    parts.link = link;
    parts.listener = listener;
    parts.engines = engines;
    parts.clock = clock;
    // The first item queued here gets the scripts set for id 1, so scripts go in before the upload
    // or download.
    queue = Queue::make(std::move(parts));
  }
  // The runtime is stopped last, after the queue is closed and the clock and link have let go of
  // what was waiting on them.
  ~Bed() {
    queue->close();
    clock->release();
    link->end();
    rt.stop();
  }
  // The queue has been given the address of this bed's runtime, which a copied bed would still
  // share.
  Bed(const Bed&) = delete;
  Bed& operator=(const Bed&) = delete;

  std::optional<TransferItem> item(std::uint64_t id) {
    for (auto& item : queue->snapshot().items)
      if (item.id == id) return item;
    return std::nullopt;
  }
  template <class State>
  bool reaches(std::uint64_t id, std::chrono::milliseconds limit = 10s) {
    // Polls until the item exists and has the state, or the limit passes. A state that the item
    // only passes through can be missed between two looks.
    return eventually(
        [&] {
          auto found = item(id);
          return found && found->state.template is<State>();
        },
        limit);
  }
  // Queues files f0, f1 and so on in one call and returns the ids the queue gave them.
  std::vector<std::uint64_t> upload(std::size_t count) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back("/home/ann/f" + std::to_string(i));
    return queue->upload(items, "/srv", Conflicts::Replace, nullptr);
  }

  // Declared first so that it is destroyed last, after the queue that holds its address.
  api::Runtime rt;
  std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
  std::shared_ptr<HandLink> link = std::make_shared<HandLink>();
  std::shared_ptr<KeptListener> listener = std::make_shared<KeptListener>();
  std::shared_ptr<ScriptedEngines> engines;
  std::shared_ptr<Queue> queue;
};

}  // namespace tessaly::queue::scripted
