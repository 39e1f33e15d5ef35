#include "work/work.h"

#include <utility>

namespace tessaly::work {

Context::Context(std::shared_ptr<LiveConnection> live, browse::CacheRef cache,
                 std::shared_ptr<Store> store, std::shared_ptr<journal::Journal> journal,
                 SessionHooks hooks)
    : live_(std::move(live)),
      cache_(std::move(cache)),
      store_(std::move(store)),
      journal_(std::move(journal)),
      hooks_(std::move(hooks)) {}

void Context::report(const Problem& problem) const {
  if (problem.connection_gone() && hooks_.connection_lost)
    hooks_.connection_lost(live_->generation, problem);
  note(problem);
}

void Context::note(const Problem& problem) const {
  if (journal_) journal_->note_problem(problem, BytesView(live_->home));
}

asio::awaitable<void> Context::apply_changes(Changes changes) const {
  if (hooks_.apply_changes) co_await hooks_.apply_changes(std::move(changes));
}

bool Context::read_only() const { return hooks_.read_only && hooks_.read_only(); }

}  // namespace tessaly::work
