// What a server operation sees of its session: the live connection it runs
// on, one way to report a failure, the cache and what the session keeps by
// path, and the read-only check. The session hands a context to each body it
// runs; bodies never reach the session itself.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "browse/cache.h"
#include "bytes/bytes.h"
#include "journal/journal.h"
#include "operations/changes.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "ssh/connection.h"
#include "store/pwd_form.h"
#include "store/store.h"

namespace tessaly::work {

// What a server session keeps of its current connection.
struct LiveConnection {
  std::shared_ptr<ssh::SshConnection> ssh;
  // The one the browser cache lists through, and the one for everything
  // else: the same client twice when the server allowed only one channel.
  std::shared_ptr<sftp::SftpClient> listing;
  std::shared_ptr<sftp::SftpClient> work;
  Bytes home;          // the server's realpath of "."
  PwdForm home_pair;   // that home, and the shell's name for it
  std::uint64_t generation = 0;
};

// What the session lends a body. The hooks are the session's; a default one
// does nothing (a body run in a test without a session).
struct SessionHooks {
  // The connection numbered `generation` was found dead.
  std::function<void(std::uint64_t generation, const Problem& problem)> connection_lost;
  // Brings the cache, views, histories and domains in step with the changes.
  std::function<asio::awaitable<void>(Changes changes)> apply_changes;
  // Whether the stored connection is read-only now.
  std::function<bool()> read_only;
};

class Context {
 public:
  Context(std::shared_ptr<LiveConnection> live, browse::CacheRef cache,
          std::shared_ptr<Store> store, std::shared_ptr<journal::Journal> journal,
          SessionHooks hooks);

  const std::shared_ptr<LiveConnection>& live() const { return live_; }
  ssh::SshConnection& ssh() const { return *live_->ssh; }
  // The client for everything but the cache's listings.
  sftp::SftpClient& sftp() const { return *live_->work; }
  const Bytes& home() const { return live_->home; }
  const browse::CacheRef& cache() const { return cache_; }
  // None in a context made without a store.
  const std::shared_ptr<Store>& store() const { return store_; }

  // The one end of a failed step: a connection gone is told to the session
  // (against the connection this body runs on), and every problem but a
  // cancellation is written to the journal with the home.
  void report(const Problem& problem) const;
  // Only the journal line, for what is no failure of the connection.
  void note(const Problem& problem) const;
  // The same as report for a result, which is handed back unchanged.
  template <class T>
  Result<T> settle(Result<T> result) const {
    if (!result) report(result.error());
    return result;
  }

  asio::awaitable<void> apply_changes(Changes changes) const;
  bool read_only() const;

 private:
  std::shared_ptr<LiveConnection> live_;
  browse::CacheRef cache_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<journal::Journal> journal_;
  SessionHooks hooks_;
};

}  // namespace tessaly::work
