// A server session's shared record: what every window of one connection
// shares inside the core (the state, the live connection, the askers, the
// channels to the state loop and to the observers thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/runtime.h"
#include "session/session_observer.h"
#include "browse/cache.h"
#include "session/session_state.h"
#include "journal/journal.h"
#include "problem/problem.h"
#include "session/after_connect.h"
#include "session/edits.h"
#include "session/edit_followers.h"
#include "session/mailbox.h"
#include "session/observers.h"
#include "session/state_watch.h"
#include "session/relay.h"
#include "session/sync_points.h"
#include "session/tools.h"
#include "ssh/asker.h"
#include "connect/connect.h"
#include "queue/link.h"
#include "queue/queue_snapshot.h"
#include "ssh/settings.h"
#include "store/store.h"

namespace tessaly::browse {
class Browser;
}

namespace tessaly::domains {
class SessionDomains;
}
namespace tessaly::queue {
class Queue;
}
namespace tessaly::site {
class SiteChecks;
}

namespace tessaly::session {

// What the state loop is told.
struct LoopMessage {
  // An operation found the connection numbered `generation` dead.
  struct Lost {
    Problem problem;
    std::uint64_t generation = 0;
  };
  // The computer woke up or the network came back.
  struct ReconnectNow {};
  // The user asked to reconnect from a window: that window's asker, or none.
  struct Retry {
    std::shared_ptr<asker::Questions> asker;
  };
  // The last hold on the session left.
  struct Stop {};
  // The loop's own attempt ended (sent by the attempt's task).
  struct Finished {
    std::uint64_t generation = 0;
    Result<std::shared_ptr<work::LiveConnection>> outcome;
  };
  std::variant<Lost, ReconnectNow, Retry, Stop, Finished> value;
};

using LoopMailbox = Mailbox<LoopMessage>;

class Shared;

// A file being written under its partial name beside its place: while a
// hold on it lives, the views of its folder leave that name out, so that a
// partial file a cut left behind is the only kind they show.
class PartialHold {
 public:
  PartialHold(PartialHold&& other) noexcept;
  PartialHold& operator=(PartialHold&& other) noexcept;
  PartialHold(const PartialHold&) = delete;
  PartialHold& operator=(const PartialHold&) = delete;
  ~PartialHold();

 private:
  friend class Shared;
  PartialHold(std::weak_ptr<Shared> shared, Bytes folder, Bytes partial)
      : shared_(std::move(shared)), folder_(std::move(folder)), partial_(std::move(partial)) {}
  void release();

  std::weak_ptr<Shared> shared_;
  Bytes folder_;
  Bytes partial_;  // the name followed by the partial suffix
};

class Shared : public std::enable_shared_from_this<Shared> {
 public:
  struct Parts {
    std::string id;
    std::shared_ptr<Store> store;
    std::shared_ptr<journal::Journal> journal;
    ssh::Timings timings;
    std::shared_ptr<connect::Connector> connector;
    std::unique_ptr<ObserversThread> observers_thread;
    ObserverSender observers;
    // The core's runtime, which the session's tasks run on.
    api::Runtime* runtime = nullptr;
  };
  explicit Shared(Parts parts);
  // Makes the session's browser cache, which rings views through the
  // observers thread and reports its failed listings to the session.
  void start_cache(bool show_hidden, std::chrono::milliseconds max_age);
  api::Runtime& runtime() const { return *runtime_; }
  const browse::CacheRef& cache() const { return cache_; }
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const std::string& id() const { return id_; }
  const std::shared_ptr<Store>& store() const { return store_; }
  const std::shared_ptr<journal::Journal>& journal() const { return journal_; }
  const ssh::Timings& timings() const { return timings_; }
  const std::shared_ptr<connect::Connector>& connector() const { return connector_; }
  const std::shared_ptr<LoopMailbox>& mailbox() const { return mailbox_; }
  const ObserverSender& observers() const { return observers_; }
  // Woken at every state published; closed when the state loop ends.
  const std::shared_ptr<StateWatch>& watch() const { return watch_; }

  // The current state; publishing makes it current and tells every window.
  SessionState state() const;
  void publish_state(SessionState state);

  // Windows. The first window of a new session, and every window that joins;
  // a closing session takes none: Lost "the session is closed".
  Result<std::uint64_t> add_window(std::shared_ptr<SessionObserver> observer,
                                   std::shared_ptr<asker::Questions> questions);
  std::shared_ptr<asker::Questions> questions_of(std::uint64_t window) const;
  // The oldest window's, for what no window of the session started; none
  // once no window is left.
  std::shared_ptr<asker::Questions> oldest_questions() const;
  std::size_t window_count() const;
  // Holds that are not windows' (an edit sending, a transfer...).
  void take_hold();
  // One hold leaves (a window's when `window` is given); the last one closes
  // the session: the state loop is told to stop. A window's `left` is let go
  // of once the observers thread has taken the window out of its list.
  void leave(std::optional<std::uint64_t> window, std::shared_ptr<void> left = nullptr);
  bool closing() const;

  // The live connection, or Lost "the session is reconnecting".
  Result<std::shared_ptr<work::LiveConnection>> connection() const;
  std::shared_ptr<work::LiveConnection> live() const;
  // Makes it the live connection, with its server, home and home pair.
  void install_connection(std::shared_ptr<work::LiveConnection> live);
  // Takes the live connection out and says goodbye to it in the background.
  void forget_connection();
  // The live connection taken out, none left behind.
  std::shared_ptr<work::LiveConnection> take_connection();
  // An operation met a dead connection numbered `generation`.
  void connection_lost(std::uint64_t generation, Problem problem);
  void send_to_loop(LoopMessage message);

  ssh::ServerInfo server() const;
  Bytes home() const;
  PwdForm home_pair() const;

  void set_opening_folder(std::optional<Bytes> folder);
  // The folder a window opens at first: the one worked out at opening, else
  // the home.
  Bytes opening_folder() const;

  void tell_connection_changed(Connection connection) const;

  // Every window's browser, held weakly, for the moves that follow a folder
  // the app renamed. The list's lock is never held with a browser's.
  void add_browser(std::weak_ptr<browse::Browser> browser);
  std::vector<std::shared_ptr<browse::Browser>> browsers() const;

  // What reads the server's trash again and tells the windows; set once by
  // the trash when the session is set up.
  using TrashRefresher = std::function<asio::awaitable<void>()>;
  TrashRefresher trash_refresher() const;
  void set_trash_refresher(TrashRefresher refresher);
  // The trash as last read; none before the first reading.
  std::optional<TrashContents> trash() const;
  void keep_trash(TrashContents contents);

  // What the close of the last window asks of the session's edits; set by
  // the edits once the session has them, none before.
  EditsFinisher edits_finisher() const;
  void set_edits_finisher(EditsFinisher finisher);

  // The last counts of the synchronisation points, made empty with it.
  SyncLooks& sync_looks() const { return *sync_looks_; }

  // The domains the session has met, made empty with it.
  const std::shared_ptr<domains::SessionDomains>& domains() const { return domains_; }
  // The checks of their sites; set once when the session is set up.
  std::shared_ptr<site::SiteChecks> site_checks() const;
  void set_site_checks(std::shared_ptr<site::SiteChecks> checks);

  // The server's tools, probed once for the session's life.
  ToolsCell& tools() const { return *tools_; }
  // The relay for rsync runs, made at the first that needs it.
  RelaySlot& relay_slot() const { return *relay_slot_; }

  // One more holder of the partial file of `name` in `folder`; none once
  // the session is closing.
  std::optional<PartialHold> hold_partial(BytesView folder, BytesView name);
  // The holders of a partial name (the name with its suffix) in a folder.
  std::uint64_t partial_holders(BytesView folder, BytesView partial) const;

  // How the session's edits follow moves and removals the app made; set
  // once by the edits (a second setting is dropped); empty before.
  void set_edit_followers(EditFollowers followers);
  EditFollowers edit_followers() const;
  // The session's edits, kept from when the session is set up until it
  // is let go of; none before.
  void set_edits(std::shared_ptr<EditsHold> hold);
  std::shared_ptr<edit::SessionEdits> session_edits() const;

  // The session's transfer queue, made with the session and closed at its
  // end; none once closed.
  std::shared_ptr<queue::Queue> queue() const;
  void set_queue(std::shared_ptr<queue::Queue> queue);
  // Closes the queue (its active items cancelled) and lets go of it.
  void close_queue();
  // A snapshot the queue pushed: the rows' transfer marks it changed set,
  // and every window told.
  void tell_transfers(QueueSnapshot snapshot,
                      const std::vector<std::pair<Bytes, std::optional<browse::TransferMark>>>& marks) const;

 private:
  const std::string id_;
  const std::shared_ptr<Store> store_;
  const std::shared_ptr<journal::Journal> journal_;
  const ssh::Timings timings_;
  const std::shared_ptr<connect::Connector> connector_;
  api::Runtime* const runtime_;
  std::shared_ptr<LoopMailbox> mailbox_;
  std::unique_ptr<ObserversThread> observers_thread_;
  ObserverSender observers_;

  mutable std::mutex state_mutex_;
  SessionState state_;
  const std::shared_ptr<StateWatch> watch_ = std::make_shared<StateWatch>();

  mutable std::mutex askers_mutex_;
  std::uint64_t last_window_ = 0;
  std::map<std::uint64_t, std::shared_ptr<asker::Questions>> askers_;
  std::size_t other_holds_ = 0;
  bool closing_ = false;

  mutable std::mutex info_mutex_;
  ssh::ServerInfo server_;
  Bytes home_;
  PwdForm home_pair_;
  std::optional<Bytes> opening_folder_;

  mutable std::mutex live_mutex_;
  std::shared_ptr<work::LiveConnection> live_;

  browse::CacheRef cache_;

  mutable std::mutex browsers_mutex_;
  std::vector<std::weak_ptr<browse::Browser>> browsers_;

  const std::shared_ptr<domains::SessionDomains> domains_;
  mutable std::mutex trash_mutex_;
  TrashRefresher trash_refresher_;
  std::optional<TrashContents> trash_;
  const std::unique_ptr<SyncLooks> sync_looks_ = std::make_unique<SyncLooks>();
  // One lock for the hooks the edits give the session and their hold.
  mutable std::mutex edits_mutex_;
  EditsFinisher edits_finisher_;
  EditFollowers edit_followers_;
  std::shared_ptr<EditsHold> edits_hold_;
  mutable std::mutex site_mutex_;
  std::shared_ptr<site::SiteChecks> site_checks_;
  const std::unique_ptr<ToolsCell> tools_ = std::make_unique<ToolsCell>();
  const std::unique_ptr<RelaySlot> relay_slot_ = std::make_unique<RelaySlot>();

  friend class PartialHold;
  void release_partial(const Bytes& folder, const Bytes& partial);
  mutable std::mutex partials_mutex_;
  std::map<std::pair<Bytes, Bytes>, std::uint64_t> partials_;  // (folder key, partial name)

  mutable std::mutex queue_mutex_;
  std::shared_ptr<queue::Queue> queue_;
};

// Says goodbye to a connection that is no longer the session's, without
// making anyone wait for it.
void close_in_background(std::shared_ptr<work::LiveConnection> live);

// The task that watches the live connection, reconnects on its own with
// growing delays, waits for the user where only the user can help, and
// publishes every state; it runs on the mailbox's executor until Stop.
asio::awaitable<void> run_state_loop(std::shared_ptr<Shared> shared);

}  // namespace tessaly::session
