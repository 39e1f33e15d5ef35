#include "platform/platform.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/execution/context.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tessaly::platform {

HttpReply::~HttpReply() {
  if (sender_) sender_(HttpFailed{HttpFailure::Other, NO_ANSWER});
}

void HttpReply::give(HttpResult result) {
  std::function<void(HttpResult)> sender;
  {
    std::lock_guard lock(mutex_);
    sender.swap(sender_);
  }
  if (sender) sender(std::move(result));
}

namespace {

// Tells whether the context an answer goes to is still there. The answer
// comes from the interface layer's own thread, maybe after the runtime that
// asked has ended; the handlers still waiting are let go when the context
// shuts down, while what they hold (the coroutine that asked) can still end
// cleanly.
class ReplyGate : public asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    bool open = true;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::shared_ptr<void>> waiting;
  };

  static inline asio::execution_context::id id;
  explicit ReplyGate(asio::execution_context& context)
      : asio::execution_context::service(context), state_(std::make_shared<State>()) {}
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  void shutdown() override {
    std::map<std::uint64_t, std::shared_ptr<void>> waiting;
    {
      std::lock_guard lock(state_->mutex);
      state_->open = false;
      waiting.swap(state_->waiting);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

asio::awaitable<HttpResult> ask_app(std::shared_ptr<Platform> platform, HttpRequest request) {
  // Named, not a temporary inside the co_await: g++ 12 miscounts the
  // captures of a lambda made inside a co_await expression.
  auto initiation = [platform = std::move(platform), request = std::move(request)](auto handler) {
    using H = std::decay_t<decltype(handler)>;
    auto ex = asio::get_associated_executor(handler);
    std::shared_ptr<ReplyGate::State> gate =
        asio::use_service<ReplyGate>(asio::query(ex, asio::execution::context)).state();
    // The handler waits in the gate, which lets it go if the context ends
    // first; the reply reaches it only while the context is there.
    auto box = std::make_shared<std::optional<H>>(std::move(handler));
    std::uint64_t key = 0;
    {
      std::lock_guard lock(gate->mutex);
      key = gate->next++;
      gate->waiting.emplace(key, box);
    }
    std::weak_ptr<std::optional<H>> waiting = box;
    box.reset();
    auto reply = std::make_shared<HttpReply>([gate, key, waiting, ex](HttpResult result) {
      std::lock_guard lock(gate->mutex);
      std::shared_ptr<std::optional<H>> held = waiting.lock();
      gate->waiting.erase(key);
      if (!gate->open || !held) return;
      asio::post(ex, [held, result = std::move(result)]() mutable {
        if (*held) {
          auto h = std::move(**held);
          held->reset();
          std::move(h)(std::move(result));
        }
      });
    });
    platform->http_get(request, std::move(reply));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResult)>(
      std::move(initiation), asio::use_awaitable);
}

}  // namespace tessaly::platform
