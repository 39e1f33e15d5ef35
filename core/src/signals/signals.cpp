/*
 * Keeps cancellation and progress in a tree whose nodes know only their parent. A cancel sets one
 * flag and wakes the waiters registered on that node; nodes below learn of it by walking upwards,
 * so a wait that covers ancestors registers along the chain. Progress climbs the same links. Each
 * node's mutex guards its waiter list and watcher, and callbacks run outside it.
 */
#include "signals/signals.h"

#include <algorithm>

namespace tessaly::signals {

std::shared_ptr<CancelNode> CancelNode::make(std::shared_ptr<CancelNode> parent) {
  return std::shared_ptr<CancelNode>(new CancelNode(std::move(parent)));
}

void CancelNode::cancel() {
  // The flag goes up before the list is taken, while on_cancel() adds its waiter before reading
  // the flag; whichever runs first, one side sees the other.
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> woken;
  {
    std::lock_guard lock(mutex_);
    woken.swap(waiters_);
  }
  // Woken unlocked: a wake may drop its own Registration, whose remove() locks this same mutex and
  // would deadlock.
  for (auto& [id, wake] : woken) wake();
}

bool CancelNode::is_cancelled() const {
  for (const CancelNode* n = this; n != nullptr; n = n->parent_.get()) {
    if (n->cancelled_itself()) return true;
  }
  return false;
}

void CancelNode::add_progress(std::uint64_t done, std::uint64_t total, std::uint32_t files) {
  for (CancelNode* n = this; n != nullptr; n = n->parent_.get()) {
    // fetch_add returns the old count, so adding done gives the count this call produced: 100 plus
    // 50 reports 150 even if another thread adds meanwhile.
    const std::uint64_t now_done = n->done_.fetch_add(done, std::memory_order_acq_rel) + done;
    const std::uint64_t now_total = n->total_.fetch_add(total, std::memory_order_acq_rel) + total;
    n->files_.fetch_add(files, std::memory_order_acq_rel);
    std::shared_ptr<ProgressWatcher> watcher;
    {
      std::lock_guard lock(n->mutex_);
      // The copy keeps the watcher alive through the call if set_watcher() replaces it meanwhile.
      watcher = n->watcher_;
    }
    if (watcher) watcher->progress(now_done, now_total);
  }
}

void CancelNode::set_watcher(std::shared_ptr<ProgressWatcher> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

CancelNode::Registration CancelNode::on_cancel(std::function<void()> wake) {
  // Both the cancel and the check below may see this waiter; the flag makes
  // sure it wakes once.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  auto once = [fired, wake = std::move(wake)] {
    if (!fired->exchange(true)) wake();
  };
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    waiters_.emplace_back(id, once);
  }
  Registration reg(weak_from_this(), id);
  if (cancelled_itself()) {
    // Finds nothing to remove if a racing cancel() has already swapped the entry out; the flag in
    // once() then settles who wakes.
    reg.reset();
    once();
  }
  return reg;
}

std::vector<CancelNode::Registration> CancelNode::on_cancel_chain(std::function<void()> wake) {
  auto fired = std::make_shared<std::atomic<bool>>(false);
  auto once = [fired, wake = std::move(wake)] {
    if (!fired->exchange(true)) wake();
  };
  std::vector<Registration> regs;
  for (CancelNode* n = this; n != nullptr; n = n->parent_.get()) {
    regs.push_back(n->on_cancel(once));
    // The wake is already claimed, so the nodes above need no registration.
    if (fired->load()) break;
  }
  return regs;
}

void CancelNode::remove(std::uint64_t id) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(waiters_.begin(), waiters_.end(), [id](const auto& w) { return w.first == id; });
  if (it != waiters_.end()) {
    dropped = std::move(it->second);
    waiters_.erase(it);
  }
}

CancelNode::Registration::Registration(Registration&& other) noexcept
    : node_(std::move(other.node_)), id_(std::exchange(other.id_, 0)) {}

CancelNode::Registration& CancelNode::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    node_ = std::move(other.node_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelNode::Registration::~Registration() { reset(); }

void CancelNode::Registration::reset() {
  // Ids start at 1, so 0 marks an empty, moved-from or already reset registration.
  if (id_ == 0) return;
  if (auto node = node_.lock()) node->remove(id_);
  node_.reset();
  id_ = 0;
}

// Plain functions returning the wait, not coroutines: g++ 12 may destroy a
// temporary inside a co_await expression twice, so the registering lambda
// must not be one.
asio::awaitable<void> cancelled(Node node) {
  return detail::async_wake([node = std::move(node)](std::function<void()> wake) {
    std::vector<CancelNode::Registration> regs;
    regs.push_back(node->on_cancel(std::move(wake)));
    return regs;
  });
}

asio::awaitable<void> until_cancelled(Node node) {
  return detail::async_wake([node = std::move(node)](std::function<void()> wake) {
    return node->on_cancel_chain(std::move(wake));
  });
}

}  // namespace tessaly::signals
