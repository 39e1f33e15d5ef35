// Cancellation nodes and the waits that long operations race against.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace tessaly::signals {

// Told each new count of a node it watches. Called on the thread that added
// the progress, with no lock of the node held; it must return at once.
class ProgressWatcher {
 public:
  virtual ~ProgressWatcher() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
};

// One node of a cancellation tree. A node counts as cancelled when it or any
// node above it was cancelled; once set, the flag is never cleared.
class CancelNode : public std::enable_shared_from_this<CancelNode> {
 public:
  static std::shared_ptr<CancelNode> make(std::shared_ptr<CancelNode> parent = nullptr);

  // Sets the flag (once) and then wakes every current waiter of this node.
  void cancel();
  // This node's own flag.
  bool cancelled_itself() const { return cancelled_.load(std::memory_order_acquire); }
  // This node's flag or any ancestor's.
  bool is_cancelled() const;
  const std::shared_ptr<CancelNode>& parent() const { return parent_; }

  // The progress of the work the node stands for: bytes done, bytes in all
  // and files. What is added to a node is added to each node above it in
  // turn, and every node met that has a watcher is told its own counts.
  void add_progress(std::uint64_t done, std::uint64_t total = 0, std::uint32_t files = 0);
  std::uint64_t done() const { return done_.load(std::memory_order_acquire); }
  std::uint64_t total() const { return total_.load(std::memory_order_acquire); }
  std::uint32_t files() const { return files_.load(std::memory_order_acquire); }
  void set_watcher(std::shared_ptr<ProgressWatcher> watcher);

  // A waiter registered on this node; dropping it unregisters.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();
    void reset();

   private:
    friend class CancelNode;
    Registration(std::weak_ptr<CancelNode> node, std::uint64_t id)
        : node_(std::move(node)), id_(id) {}
    std::weak_ptr<CancelNode> node_;
    std::uint64_t id_ = 0;
  };

  // Runs wake() once when this node itself is cancelled. It registers first and
  // reads the flag after, so a cancel between the two still wakes; when the
  // node is already cancelled wake() runs at once on the calling thread.
  // wake() may run on the cancelling thread and must not block.
  Registration on_cancel(std::function<void()> wake);

  // Runs wake() once when this node or any ancestor is cancelled.
  std::vector<Registration> on_cancel_chain(std::function<void()> wake);

 private:
  explicit CancelNode(std::shared_ptr<CancelNode> parent) : parent_(std::move(parent)) {}
  void remove(std::uint64_t id);

  std::atomic<bool> cancelled_{false};
  std::shared_ptr<CancelNode> parent_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint32_t> files_{0};
  std::mutex mutex_;
  std::shared_ptr<ProgressWatcher> watcher_;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters_;
};

using Node = std::shared_ptr<CancelNode>;

namespace detail {

// A handler that completes once, on its own executor, from whichever of its
// wake-ups (a cancel, the per-operation cancellation of `||`) comes first.
class OnceBase {
 public:
  virtual ~OnceBase() = default;
  virtual void complete(std::error_code ec) = 0;
};

template <class Handler>
class Once final : public OnceBase, public std::enable_shared_from_this<Once<Handler>> {
 public:
  explicit Once(Handler h) : handler_(std::move(h)) {}

  void hold(std::vector<CancelNode::Registration> regs) {
    std::lock_guard lock(mutex_);
    if (handler_) regs_ = std::move(regs);
  }

  void complete(std::error_code ec) override {
    std::optional<Handler> taken;
    std::vector<CancelNode::Registration> regs;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return;
      taken.emplace(std::move(*handler_));
      handler_.reset();
      regs.swap(regs_);
    }
    regs.clear();
    auto ex = asio::get_associated_executor(*taken);
    asio::post(ex, [h = std::move(*taken), ec]() mutable { std::move(h)(ec); });
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
  std::vector<CancelNode::Registration> regs_;
};

template <class Register>
auto async_wake(Register reg) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [reg = std::move(reg)](auto handler) mutable {
        using H = std::decay_t<decltype(handler)>;
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto once = std::make_shared<Once<H>>(std::move(handler));
        if (slot.is_connected()) {
          std::weak_ptr<Once<H>> weak = once;
          slot.assign([weak](asio::cancellation_type) {
            if (auto o = weak.lock()) o->complete(asio::error::operation_aborted);
          });
        }
        std::shared_ptr<OnceBase> base = once;
        // Once registered, the wake can come on another worker and end the
        // waiting task, destroying this initiation with what it captured
        // while the registration still runs: what it registers with is
        // held on this stack until it returns.
        Register registering = std::move(reg);
        once->hold(registering([base] { base->complete({}); }));
      },
      asio::use_awaitable);
}

}  // namespace detail

// Completes when the node itself is cancelled.
asio::awaitable<void> cancelled(Node node);
// Completes when the node or any node above it is cancelled.
asio::awaitable<void> until_cancelled(Node node);

}  // namespace tessaly::signals
