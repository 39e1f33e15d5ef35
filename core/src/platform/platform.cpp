#include "platform/platform.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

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

asio::awaitable<HttpResult> ask_app(std::shared_ptr<Platform> platform, HttpRequest request) {
  // Named, not a temporary inside the co_await: g++ 12 miscounts the
  // captures of a lambda made inside a co_await expression.
  auto initiation = [platform = std::move(platform), request = std::move(request)](auto handler) {
    using H = std::decay_t<decltype(handler)>;
    auto ex = asio::get_associated_executor(handler);
    // std::function needs a copyable target: the handler lives in a box.
    auto box = std::make_shared<std::optional<H>>(std::move(handler));
    auto reply = std::make_shared<HttpReply>([box, ex](HttpResult result) {
      asio::post(ex, [box, result = std::move(result)]() mutable {
        if (*box) {
          auto h = std::move(**box);
          box->reset();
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
