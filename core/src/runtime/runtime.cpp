#include "runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <latch>

#include "threads/thread_name.h"

namespace tessaly::api {

Runtime::Runtime(std::size_t blocking_threads)
    : io_(std::make_unique<asio::io_context>(WORKERS)),
      blocking_(std::make_unique<asio::thread_pool>(blocking_threads)) {
  work_.emplace(io_->get_executor());
  workers_.reserve(WORKERS);
  // The runtime is whole once its workers bear their names: whoever made it
  // (or looks at the process's threads) never sees one still unnamed.
  std::latch named(WORKERS);
  for (int i = 0; i < WORKERS; ++i) {
    workers_.emplace_back([io = io_.get(), &named] {
      threads::set_current_name(WORKER_NAME);
      named.count_down();
      io->run();
    });
  }
  named.wait();
}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() { return io_->get_executor(); }

asio::thread_pool::executor_type Runtime::blocking_executor() { return blocking_->get_executor(); }

void Runtime::stop() {
  // A second call returns once the first has finished.
  std::lock_guard stopping(stop_mutex_);
  {
    // Once the flag is set no spawn reaches the context. The lock is not
    // held while the workers are joined: a task still running may be about
    // to spawn another, and would wait on the lock for ever.
    std::unique_lock lock(state_mutex_);
    if (stopped_.exchange(true)) return;
  }
  work_.reset();
  io_->stop();
  for (auto& t : workers_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
      t.join();
    else if (t.joinable())
      t.detach();
  }
  // Blocking work still running finishes and posts back to the stopped
  // context, where it is dropped with everything else that waits.
  blocking_->join();
  blocking_.reset();
  // Destroying the context destroys every suspended task; their calls then
  // complete with the internal failure.
  io_.reset();
}

Runtime& runtime() {
  // Never destroyed: the runtime lives as long as the process, and tasks may
  // still run while static objects are torn down at exit.
  static Runtime* const instance = [] {
    try {
      return new Runtime();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the core's runtime: %s\n", e.what());
      std::abort();
    }
  }();
  return *instance;
}

}  // namespace tessaly::api
