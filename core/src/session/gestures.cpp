#include "session/gestures.h"

#include <utility>

#include "session/runner.h"
#include "session/shared.h"
#include "store/keys.h"

namespace tessaly::session {

asio::awaitable<Result<ServerTools>> tools(std::shared_ptr<Shared> shared) {
  auto body = [shared](const work::Context& context) -> asio::awaitable<Result<ServerTools>> {
    auto ssh = context.live()->ssh;
    ToolsCell::Probe probe = [ssh]() { return commands::probe_server(ssh); };
    co_return co_await shared->tools().get(std::move(probe));
  };
  co_return co_await run_operation<ServerTools>(shared, std::move(body));
}

asio::awaitable<Result<void>> install_public_key(std::shared_ptr<Shared> shared,
                                                 std::string public_key) {
  auto body = [public_key](const work::Context& context) -> asio::awaitable<Result<void>> {
    auto ssh = context.live()->ssh;
    store_keys::ShellRunner run =
        [ssh](Bytes command) -> asio::awaitable<Result<store_keys::ShellOutput>> {
      auto output = co_await ssh->run_shell(std::move(command), signals::CancelNode::make());
      if (!output) co_return fail(output.error());
      co_return store_keys::ShellOutput{std::move(output->out), std::move(output->err),
                                        output->status};
    };
    co_return co_await store_keys::install_public_key(std::move(run), public_key);
  };
  co_return co_await run_operation<void>(shared, std::move(body));
}

}  // namespace tessaly::session
