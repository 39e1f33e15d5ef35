/*
 * Lends a connection's login shell to the store's installer as a plain callable, which passes
 * failures on and otherwise hands back output, error text and status.
 */
#include "connect/install_key.h"

#include <utility>

#include "signals/signals.h"
#include "store/keys.h"

namespace tessaly::connect {

asio::awaitable<Result<void>> install_public_key(std::shared_ptr<ssh::SshConnection> connection,
                                                 std::string public_key) {
  store_keys::ShellRunner run =
      [connection](Bytes command) -> asio::awaitable<Result<store_keys::ShellOutput>> {
    signals::Node nobody_cancels = signals::CancelNode::make();
    // The node is made for this call alone, so nothing here can cancel the command.
    auto output = co_await connection->run_shell(std::move(command), std::move(nobody_cancels));
    if (!output) co_return fail(output.error());
    co_return store_keys::ShellOutput{std::move(output->out), std::move(output->err),
                                      output->status};
  };
  co_return co_await store_keys::install_public_key(std::move(run), std::move(public_key));
}

}  // namespace tessaly::connect
