/*
 * Keeps the record that the windows, operations and transfers of one server session share, and
 * runs the coroutine that keeps its connection up. Each group of fields has its own mutex, held
 * briefly; add_window is the one place that nests two of them, askers before state. News reaches
 * the loop through a mailbox: connection_lost posts Lost, the last leave posts Stop, and an
 * attempt's task posts Finished. The loop goes from watching to classifying a loss, waiting,
 * attempting and back, passing a new connection to install_connection and its states to
 * publish_state. After Stop it closes the mailbox, the queue, the connection and the watch, in
 * that order.
 */
#include "session/shared.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "browse/folder_key.h"
#include "domains/site_checks.h"
#include "queue/queue.h"
#include "runtime/constants.h"
#include "session/domains.h"
#include "session/links.h"
#include "session/reconnect_rules.h"
#include "signals/signals.h"

namespace tessaly::session {

// The runtime pointer must not be null: its executor is read here for the mailbox. Members are
// initialised in the order the class declares them, so runtime_ has to stay declared before
// mailbox_.
Shared::Shared(Parts parts)
    : id_(std::move(parts.id)),
      store_(std::move(parts.store)),
      journal_(std::move(parts.journal)),
      timings_(std::move(parts.timings)),
      connector_(std::move(parts.connector)),
      runtime_(parts.runtime),
      mailbox_(std::make_shared<LoopMailbox>(runtime_->executor())),
      observers_thread_(std::move(parts.observers_thread)),
      observers_(std::move(parts.observers)),
      domains_(std::make_shared<domains::SessionDomains>()) {}


// To be called before other tasks use the record: cache_ has no mutex, and the methods that use it
// read it without one. While it is empty they skip their cache step.
void Shared::start_cache(bool show_hidden, std::chrono::milliseconds max_age) {
  browse::CacheSettings settings;
  settings.max_age = max_age;
  settings.show_hidden = show_hidden;
  auto notifier = std::make_shared<BrowseLink>(observers_, mailbox_);
  cache_ = browse::BrowserCache::make(*runtime_, std::move(notifier), settings);
}

// A running state loop holds a strong pointer to the record, so this runs after the loop has gone
// or when none was started. After a normal end the queue and the connection are already taken out,
// and those two steps find nothing.
Shared::~Shared() {
  close_queue();
  watch_->close();
  mailbox_->close();
  if (auto live = take_connection()) close_in_background(std::move(live));
}

SessionState Shared::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

// Takes only the state mutex. Code that runs under it must not go on to lock askers_mutex_, since
// add_window locks the two in the other order and both threads could wait for ever.
void Shared::publish_state(SessionState state) {
  std::lock_guard lock(state_mutex_);
  state_ = state;
  // Sent under the lock, so windows hear the states in the order they became
  // current.
  observers_.send({ObserverMessage::State{std::move(state)}});
  watch_->changed();
}

Result<std::uint64_t> Shared::add_window(std::shared_ptr<SessionObserver> observer,
                                         std::shared_ptr<asker::Questions> questions) {
  std::lock_guard lock(askers_mutex_);
  // Tested under the same lock that leave() holds when it sets closing_, so a window either joins
  // before the last hold goes, and keeps the session open, or is refused.
  if (closing_) return fail(Problem::lost("the session is closed"));
  // Numbers start at 1 and are not used twice. As they grow, the map's first entry is the window
  // that joined first, which oldest_questions relies on.
  const std::uint64_t window = ++last_window_;
  askers_[window] = std::move(questions);
  // The window hears the current state first; under the state lock, so no
  // publication slips between the reading and the joining.
  std::lock_guard state_lock(state_mutex_);
  observers_.send({ObserverMessage::Join{window, std::move(observer), state_}});
  return window;
}

std::shared_ptr<asker::Questions> Shared::questions_of(std::uint64_t window) const {
  std::lock_guard lock(askers_mutex_);
  auto found = askers_.find(window);
  return found == askers_.end() ? nullptr : found->second;
}

std::shared_ptr<asker::Questions> Shared::oldest_questions() const {
  std::lock_guard lock(askers_mutex_);
  return askers_.empty() ? nullptr : askers_.begin()->second;
}

std::size_t Shared::window_count() const {
  std::lock_guard lock(askers_mutex_);
  return askers_.size();
}

void Shared::take_hold() {
  std::lock_guard lock(askers_mutex_);
  ++other_holds_;
}

// With window 1 and one other hold, leave(1) empties the map but the count of 1 keeps the session
// open; the leave without a window that follows brings it to 0 and posts Stop. Holds must balance
// take_hold, or the session ends early or stays open.
void Shared::leave(std::optional<std::uint64_t> window, std::shared_ptr<void> left) {
  bool stop = false;
  {
    std::lock_guard lock(askers_mutex_);
    if (window) {
      // A window that is not in the map, such as one leaving a second time, sends no Leave. The
      // message goes out under the lock, as Join does, so a window's Join comes before its Leave.
      if (askers_.erase(*window) > 0)
        observers_.send({ObserverMessage::Leave{*window, std::move(left)}});
    } else if (other_holds_ > 0) {
      --other_holds_;
    }
    // closing_ never goes back to false, so Stop is posted from here once at most, and only after
    // the flag can be seen by closing().
    if (askers_.empty() && other_holds_ == 0 && !closing_) {
      closing_ = true;
      stop = true;
    }
  }
  if (stop) send_to_loop({LoopMessage::Stop{}});
}

bool Shared::closing() const {
  std::lock_guard lock(askers_mutex_);
  return closing_;
}

Result<std::shared_ptr<work::LiveConnection>> Shared::connection() const {
  if (auto live = this->live()) return live;
  return fail(Problem::reconnecting());
}

std::shared_ptr<work::LiveConnection> Shared::live() const {
  std::lock_guard lock(live_mutex_);
  return live_;
}

// The server and the home are stored before the connection is made live, so a caller that gets the
// new connection from live() doesn't read the former one's home.
void Shared::install_connection(std::shared_ptr<work::LiveConnection> live) {
  {
    std::lock_guard lock(info_mutex_);
    server_ = live->ssh->server();
    home_ = live->home;
    home_pair_ = live->home_pair;
  }
  std::shared_ptr<work::LiveConnection> former;
  // Copied out now, because live is moved into live_ below while the cache still needs both
  // values.
  auto listing = live->listing;
  const std::uint64_t generation = live->generation;
  {
    std::lock_guard lock(live_mutex_);
    former = std::exchange(live_, std::move(live));
  }
  // Outside the lock, as is the cache's call: neither needs live_mutex_, and other threads may be
  // asking for the connection.
  if (former) close_in_background(std::move(former));
  if (cache_) browse::connection_back(cache_, std::move(listing), generation);
}

std::shared_ptr<work::LiveConnection> Shared::take_connection() {
  std::lock_guard lock(live_mutex_);
  return std::exchange(live_, nullptr);
}

void Shared::forget_connection() {
  if (auto live = take_connection()) close_in_background(std::move(live));
  if (cache_) browse::wait_for_connection(cache_);
}

// Safe to call more than once for a loss: the first call takes the connection out, the next finds
// none, and the loop ignores a Lost that comes after it has left the watch.
void Shared::connection_lost(std::uint64_t generation, Problem problem) {
  std::shared_ptr<work::LiveConnection> dropped;
  {
    std::lock_guard lock(live_mutex_);
    // A report about connection 3 that comes when 4 is live must not take 4 down. The message is
    // still posted, and the loop compares the number again with its own.
    if (live_ && live_->generation == generation) dropped = std::exchange(live_, nullptr);
  }
  if (dropped) close_in_background(std::move(dropped));
  send_to_loop({LoopMessage::Lost{std::move(problem), generation}});
}

void Shared::send_to_loop(LoopMessage message) { mailbox_->post(std::move(message)); }

ssh::ServerInfo Shared::server() const {
  std::lock_guard lock(info_mutex_);
  return server_;
}

Bytes Shared::home() const {
  std::lock_guard lock(info_mutex_);
  return home_;
}

PwdForm Shared::home_pair() const {
  std::lock_guard lock(info_mutex_);
  return home_pair_;
}

void Shared::set_opening_folder(std::optional<Bytes> folder) {
  std::lock_guard lock(info_mutex_);
  opening_folder_ = std::move(folder);
}

Bytes Shared::opening_folder() const {
  std::lock_guard lock(info_mutex_);
  // The home is read at the call, so with no folder set the answer follows the home of the latest
  // connection.
  return opening_folder_ ? *opening_folder_ : home_;
}

void Shared::tell_connection_changed(Connection connection) const {
  observers_.send({ObserverMessage::Call{observer_call::connection_changed(std::move(connection))}});
}

void Shared::set_edit_followers(EditFollowers followers) {
  std::lock_guard lock(edits_mutex_);
  // The first setting that has at least one of the two hooks stays; one with neither leaves the
  // place open for the next.
  if (!edit_followers_.moved && !edit_followers_.removed) edit_followers_ = std::move(followers);
}

EditFollowers Shared::edit_followers() const {
  std::lock_guard lock(edits_mutex_);
  return edit_followers_;
}

void Shared::set_edits(std::shared_ptr<EditsHold> hold) {
  std::lock_guard lock(edits_mutex_);
  edits_hold_ = std::move(hold);
}

std::shared_ptr<edit::SessionEdits> Shared::session_edits() const {
  std::lock_guard lock(edits_mutex_);
  return edits_hold_ ? edits_hold_->edits() : nullptr;
}

void Shared::add_browser(std::weak_ptr<browse::Browser> browser) {
  std::lock_guard lock(browsers_mutex_);
  // Entries of browsers that have gone are swept at each addition, so the list doesn't grow with
  // every window ever opened.
  std::erase_if(browsers_, [](const auto& weak) { return weak.expired(); });
  browsers_.push_back(std::move(browser));
}

// Gives strong pointers, so the browsers stay alive while the caller works through them with the
// list's lock released.
std::vector<std::shared_ptr<browse::Browser>> Shared::browsers() const {
  std::lock_guard lock(browsers_mutex_);
  std::vector<std::shared_ptr<browse::Browser>> live;
  for (const auto& weak : browsers_)
    if (auto browser = weak.lock()) live.push_back(std::move(browser));
  return live;
}

// Returns a copy, so the caller awaits the refresh with the mutex released.
Shared::TrashRefresher Shared::trash_refresher() const {
  std::lock_guard lock(trash_mutex_);
  return trash_refresher_;
}

void Shared::set_trash_refresher(TrashRefresher refresher) {
  std::lock_guard lock(trash_mutex_);
  trash_refresher_ = std::move(refresher);
}

std::optional<TrashContents> Shared::trash() const {
  std::lock_guard lock(trash_mutex_);
  return trash_;
}

void Shared::keep_trash(TrashContents contents) {
  std::lock_guard lock(trash_mutex_);
  trash_ = std::move(contents);
}

EditsFinisher Shared::edits_finisher() const {
  std::lock_guard lock(edits_mutex_);
  return edits_finisher_;
}

void Shared::set_edits_finisher(EditsFinisher finisher) {
  std::lock_guard lock(edits_mutex_);
  edits_finisher_ = std::move(finisher);
}

std::shared_ptr<site::SiteChecks> Shared::site_checks() const {
  std::lock_guard lock(site_mutex_);
  return site_checks_;
}

void Shared::set_site_checks(std::shared_ptr<site::SiteChecks> checks) {
  std::lock_guard lock(site_mutex_);
  site_checks_ = std::move(checks);
}

std::optional<PartialHold> Shared::hold_partial(BytesView folder, BytesView name) {
  if (closing()) return std::nullopt;
  Bytes partial = Bytes(name) + partial_suffix();
  {
    std::lock_guard lock(partials_mutex_);
    // A missing key starts at 0, so the first holder makes it 1 and a second makes it 2. The key
    // uses the folder's key form, and release_partial must build it the same way to find the
    // entry.
    const std::uint64_t holders = ++partials_[{browse::folder_key(folder), partial}];
    // Under the lock, so that the views' table follows the counts in order.
    if (cache_) browse::set_hidden_name(cache_, folder, partial, holders);
  }
  // The hold points weakly to the record: it doesn't keep the session alive, and it can outlive
  // it. The record must be owned by a shared_ptr for this pointer to be set.
  return PartialHold(weak_from_this(), Bytes(folder), std::move(partial));
}

void Shared::release_partial(const Bytes& folder, const Bytes& partial) {
  std::lock_guard lock(partials_mutex_);
  auto found = partials_.find({browse::folder_key(folder), partial});
  if (found == partials_.end()) return;
  // Stays empty when the last holder leaves. Going from 2 holders to 1 passes 1 on to the cache;
  // going from 1 to 0 erases the entry and passes none, which ends the hiding.
  std::optional<std::uint64_t> holders;
  if (--found->second == 0) {
    partials_.erase(found);
  } else {
    holders = found->second;
  }
  if (cache_) browse::set_hidden_name(cache_, folder, partial, holders);
}

std::uint64_t Shared::partial_holders(BytesView folder, BytesView partial) const {
  std::lock_guard lock(partials_mutex_);
  auto found = partials_.find({browse::folder_key(folder), Bytes(partial)});
  return found == partials_.end() ? 0 : found->second;
}

PartialHold::PartialHold(PartialHold&& other) noexcept
    : shared_(std::move(other.shared_)),
      folder_(std::move(other.folder_)),
      partial_(std::move(other.partial_)) {
  // With its pointer empty the source releases nothing when it is destroyed, so a hold counts down
  // once however often it is moved.
  other.shared_.reset();
}

PartialHold& PartialHold::operator=(PartialHold&& other) noexcept {
  // Assigning a hold to itself must do nothing: release() would give up the very hold that is to
  // be kept.
  if (this != &other) {
    // The hold this object had before is counted down first, otherwise its name would stay hidden
    // for the rest of the session.
    release();
    shared_ = std::move(other.shared_);
    folder_ = std::move(other.folder_);
    partial_ = std::move(other.partial_);
    other.shared_.reset();
  }
  return *this;
}

PartialHold::~PartialHold() { release(); }

// Does nothing once the record has gone. Clearing the pointer afterwards makes a second call
// harmless, which the destructor relies on after a move.
void PartialHold::release() {
  if (auto shared = shared_.lock()) shared->release_partial(folder_, partial_);
  shared_.reset();
}

std::shared_ptr<queue::Queue> Shared::queue() const {
  std::lock_guard lock(queue_mutex_);
  return queue_;
}

void Shared::set_queue(std::shared_ptr<queue::Queue> queue) {
  std::lock_guard lock(queue_mutex_);
  queue_ = std::move(queue);
}

// Both the loop's end and the destructor call this; the exchange lets only the first caller get
// the queue. It is closed after the lock is released, so that work done by close() can call
// queue() without a deadlock.
void Shared::close_queue() {
  std::shared_ptr<queue::Queue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = std::exchange(queue_, nullptr);
  }
  if (queue) queue->close();
}

void Shared::tell_transfers(QueueSnapshot snapshot,
                            const std::vector<std::pair<Bytes, std::optional<browse::TransferMark>>>& marks) const {
  // The marks change before the windows are told, so a window that reacts to the snapshot by
  // reading its rows finds them up to date.
  if (cache_) browse::change_transfer_marks(cache_, marks);
  observers_.send({ObserverMessage::Call{observer_call::transfers_changed(std::move(snapshot))}});
}

void close_in_background(std::shared_ptr<work::LiveConnection> live) {
  if (!live || !live->ssh) return;
  // Kept apart because live is moved into the lambda before the executor is asked for.
  auto ssh = live->ssh;
  auto goodbye = [live = std::move(live)]() -> asio::awaitable<void> {
    co_await live->ssh->disconnect();
  };
  // The lambda itself is passed, not the result of calling it: its captures live in the lambda
  // object, which co_spawn keeps until the coroutine ends. That capture holds the connection until
  // the goodbye is over.
  asio::co_spawn(ssh->client()->executor(), std::move(goodbye), asio::detached);
}

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// The loop's memory between its steps.
class StateLoop {
 public:
  explicit StateLoop(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), box_(shared_->mailbox()), timings_(shared_->timings()) {
    // The loop must know the live connection's number, or it would ignore the Lost that names it.
    // Without a connection it stays at 1 and the first attempt is number 2.
    if (auto live = shared_->live()) generation_ = live->generation;
  }

  // Each step returns the next one, so a single step runs at a time and the fields below need no
  // lock. Whatever step ends the loop, exit() does the closing.
  asio::awaitable<void> run() {
    Step step = Step::Watch;
    while (step != Step::Exit) {
      switch (step) {
        case Step::Watch:
          step = co_await watch();
          break;
        case Step::Classify:
          step = classify();
          break;
        case Step::Wait:
          step = co_await wait();
          break;
        case Step::Attempt:
          step = co_await attempt();
          break;
        case Step::NeedsUser:
          step = co_await needs_user_step();
          break;
        case Step::Exit:
          break;
      }
    }
    co_await exit();
  }

 private:
  enum class Step { Watch, Classify, Wait, Attempt, NeedsUser, Exit };

  Step lose(Problem problem) {
    // Also right when an operation has already taken the connection out: the cache still has to be
    // told to wait for the next one.
    shared_->forget_connection();
    attempt_ = 0;
    last_ = std::move(problem);
    return Step::Classify;
  }

  // An attempt's result that came too late: its connection goes.
  static void drop(LoopMessage::Finished& finished) {
    if (finished.outcome) close_in_background(std::move(*finished.outcome));
  }

  asio::awaitable<Step> watch() {
    for (;;) {
      if (shared_->closing()) co_return Step::Exit;
      // An operation that met a dead connection drops it before its report
      // comes: a missing connection is a loss on its way, not an end.
      auto live = shared_->live();
      auto message = co_await box_->next(timings_.watch);
      if (!message) {
        // Nothing came within the watch interval, so the connection's own flag is checked: this
        // finds a loss that no operation has reported.
        if (live && !live->ssh->alive()) co_return lose(Problem::lost("the connection closed"));
        continue;
      }
      if (auto* lost = std::get_if<LoopMessage::Lost>(&message->value)) {
        // A Lost with another number speaks of a connection already replaced, and is ignored.
        if (lost->generation == generation_) co_return lose(std::move(lost->problem));
      } else if (std::holds_alternative<LoopMessage::ReconnectNow>(message->value)) {
        if (!live) continue;
        auto probed = co_await probe(live);
        // An empty answer means the connection holds, and the watch goes on without any state
        // being published.
        if (probed) co_return lose(std::move(*probed));
      } else if (std::holds_alternative<LoopMessage::Stop>(message->value)) {
        co_return Step::Exit;
      } else if (auto* finished = std::get_if<LoopMessage::Finished>(&message->value)) {
        drop(*finished);
      }
    }
  }

  // A cheap request on the live connection, bounded by the probe time-out:
  // the problem that says it is dead, or none when it answered at all.
  asio::awaitable<std::optional<Problem>> probe(std::shared_ptr<work::LiveConnection> live) {
    // Touched on the loop's strand only, where the asking task runs too.
    struct Answer {
      std::optional<Problem> problem;
      bool done = false;
      bool given_up = false;  // the probe ended without it: a late answer wakes nobody
    };
    // Shared with the asking task, which can still be waiting for its reply after the probe has
    // returned.
    auto answer = std::make_shared<Answer>();
    auto box = box_;
    auto asking = [live, answer, box]() -> asio::awaitable<void> {
      auto status = co_await live->work->lstat(live->home);
      // Only an error that says the connection has gone counts. A refusal or a missing home folder
      // is still a reply from the server, so the connection is alive.
      if (!status && status.error().connection_gone())
        answer->problem = status.error();
      answer->done = true;
      if (!answer->given_up) box->post({LoopMessage::ReconnectNow{}});  // wakes the wait below
    };
    asio::co_spawn(box_->executor(), std::move(asking), asio::detached);
    // A fixed end, so other messages don't prolong the probe: with a limit of 5 seconds and a
    // message after 3, the next wait lasts 2.
    const auto deadline = Clock::now() + timings_.probe;
    // Whatever ends the probe before its answer (the time-out, a loss told
    // meanwhile, the end), the answer's wake must not reach a later step:
    // it would cut the next reconnection's delay short.
    auto ended = [&answer](std::optional<Problem> problem) -> std::optional<Problem> {
      answer->given_up = true;
      return problem;
    };
    while (!answer->done) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) co_return ended(Problem::TimedOut{});
      auto message = co_await box_->next(left);
      if (!message) co_return ended(Problem::TimedOut{});
      if (auto* lost = std::get_if<LoopMessage::Lost>(&message->value)) {
        if (lost->generation == live->generation) co_return ended(std::move(lost->problem));
      } else if (std::holds_alternative<LoopMessage::Stop>(message->value)) {
        box_->post({LoopMessage::Stop{}});  // seen again by the watch
        co_return ended(std::nullopt);
      } else if (auto* finished = std::get_if<LoopMessage::Finished>(&message->value)) {
        drop(*finished);
      }
    }
    co_return answer->problem;
  }

  // Chooses what follows a loss or a failed attempt, from last_ and from what was asked during the
  // attempt. A loss sets attempt_ to 0, so the first try is published as 1 and a failure of it
  // leads to 2.
  Step classify() {
    if (needs_user(last_)) {
      shared_->publish_state({SessionState::NeedsUser{last_}});
      attempt_ = 0;
      return Step::NeedsUser;
    }
    ++attempt_;
    // A wake-up that came during the failed attempt skips the delay, since the network may have
    // changed after that attempt began.
    if (held_ && std::holds_alternative<LoopMessage::ReconnectNow>(held_->value)) {
      held_.reset();
      asker_ = nullptr;
      shared_->publish_state(SessionState::reconnecting(attempt_, std::chrono::milliseconds(0), last_));
      return Step::Attempt;
    }
    held_.reset();
    delay_ = reconnect_delay(timings_.delays, attempt_);
    shared_->publish_state(SessionState::reconnecting(attempt_, delay_, last_));
    return Step::Wait;
  }

  asio::awaitable<Step> wait() {
    // Computed once, so messages that don't end the wait, such as a late Lost, don't start the
    // delay again.
    const auto deadline = Clock::now() + delay_;
    asker_ = nullptr;
    for (;;) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      auto message = co_await box_->next(left);
      if (!message) break;
      if (std::holds_alternative<LoopMessage::ReconnectNow>(message->value)) break;
      if (auto* retry = std::get_if<LoopMessage::Retry>(&message->value)) {
        // Only a Retry brings an asker, so the attempt's questions go to the window that asked;
        // after a time-out or a wake-up there is none.
        asker_ = std::move(retry->asker);
        break;
      }
      if (std::holds_alternative<LoopMessage::Stop>(message->value)) co_return Step::Exit;
      if (auto* finished = std::get_if<LoopMessage::Finished>(&message->value)) drop(*finished);
    }
    // Tells the windows that the countdown is over. With a delay of 0, classify() has already
    // published this same state.
    if (delay_.count() > 0)
      shared_->publish_state(SessionState::reconnecting(attempt_, std::chrono::milliseconds(0), last_));
    co_return Step::Attempt;
  }

  asio::awaitable<Step> attempt() {
    // The new number is taken before the task starts, so its result, and later reports about its
    // connection, can be told from those of earlier ones.
    const std::uint64_t generation = ++generation_;
    held_.reset();
    auto box = box_;
    auto connector = shared_->connector();
    // Moved out, so an asker serves one attempt and an automatic one after it doesn't question
    // that window again.
    auto questions = std::exchange(asker_, nullptr);
    // The loop's end ends the attempt with it: no question goes to a window
    // that has gone, no connection is made for nobody.
    auto stop = signals::CancelNode::make();
    attempt_stop_ = stop;
    // Captures copies and not the loop itself: on Stop the loop leaves without waiting for this
    // task, which may run on after it.
    auto trying = [box, connector, questions, generation, stop]() -> asio::awaitable<void> {
      auto connecting = after_connect(connector, questions, generation);
      auto stopping = signals::until_cancelled(stop);
      auto raced = co_await (std::move(connecting) || std::move(stopping));
      // Index 0 is the connecting side, whether it succeeded or failed, since a failure is also a
      // Result. The other index means the loop was stopped, and nobody needs a message.
      if (raced.index() != 0) co_return;
      LoopMessage::Finished finished{generation, std::move(std::get<0>(raced))};
      // A second pointer, taken before finished is moved into the message, so the connection can
      // still be closed if the mailbox refuses it.
      auto live = finished.outcome ? *finished.outcome : nullptr;
      // A loop that has gone leaves the new connection to nobody: it goes.
      if (!box->post({std::move(finished)}) && live) close_in_background(std::move(live));
    };
    asio::co_spawn(box_->executor(), std::move(trying), asio::detached);

    for (;;) {
      auto message = co_await box_->next(Clock::duration::max());
      if (!message) continue;
      auto& value = message->value;
      if (std::holds_alternative<LoopMessage::ReconnectNow>(value)) {
        // A Retry outranks a wake-up because it carries an asker. After a wake-up, Retry A, Retry
        // B and another wake-up, the one held is Retry B.
        if (!held_) held_ = std::move(*message);
      } else if (std::holds_alternative<LoopMessage::Retry>(value)) {
        held_ = std::move(*message);
      } else if (std::holds_alternative<LoopMessage::Stop>(value)) {
        attempt_stop_->cancel();
        co_return Step::Exit;
      } else if (auto* finished = std::get_if<LoopMessage::Finished>(&value)) {
        if (finished->generation != generation) {
          drop(*finished);
          continue;
        }
        if (finished->outcome) {
          // Installed before Ready is published, so a window that acts on Ready finds the
          // connection there. Requests held during the attempt are then dropped, as its success
          // answers them.
          shared_->install_connection(std::move(*finished->outcome));
          shared_->publish_state({SessionState::Ready{}});
          held_.reset();
          co_return Step::Watch;
        }
        last_ = finished->outcome.error();
        // Looked at before classify(), so even a failure that would wait for the user is tried
        // again at once: the user has already asked.
        if (held_ && std::holds_alternative<LoopMessage::Retry>(held_->value)) {
          // Counted here because this path goes round classify(), which counts the other attempts.
          ++attempt_;
          shared_->publish_state(
              SessionState::reconnecting(attempt_, std::chrono::milliseconds(0), last_));
          asker_ = std::move(std::get<LoopMessage::Retry>(held_->value).asker);
          held_.reset();
          co_return Step::Attempt;
        }
        co_return Step::Classify;
      }
    }
  }

  // Waits with no time limit. A wake-up is ignored here, since a new network doesn't solve a
  // problem that needs the user; only Retry or Stop ends the step.
  asio::awaitable<Step> needs_user_step() {
    for (;;) {
      auto message = co_await box_->next(Clock::duration::max());
      if (!message) continue;
      if (auto* retry = std::get_if<LoopMessage::Retry>(&message->value)) {
        asker_ = std::move(retry->asker);
        co_return Step::Attempt;
      }
      if (std::holds_alternative<LoopMessage::Stop>(message->value)) co_return Step::Exit;
      if (auto* finished = std::get_if<LoopMessage::Finished>(&message->value)) drop(*finished);
    }
  }

  asio::awaitable<void> exit() {
    // Closed first, so an attempt that finishes from now on has its post refused and closes its
    // own connection.
    box_->close();
    // The session's end is its queue's: what is active stops.
    shared_->close_queue();
    // Awaited, unlike the goodbyes in the background, so Closed is published only after the
    // disconnection has ended. The queue is closed before it, while the connection is still in
    // place.
    if (auto live = shared_->take_connection()) co_await live->ssh->disconnect();
    if (shared_->cache()) browse::wait_for_connection(shared_->cache());
    shared_->publish_state({SessionState::Closed{}});
    // The loop owns the end of the watch: a task waiting for a connection
    // hears that the session is closed, whoever still holds the record.
    shared_->watch()->close();
    // Sent last, so that the Closed state published above is in the observers' channel before
    // their Stop.
    shared_->observers().send({ObserverMessage::Stop{}});
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<LoopMailbox> box_;
  // Refers to the record's own timings, which shared_ keeps alive as long as the loop.
  const ssh::Timings& timings_;
  std::uint64_t generation_ = 1;
  std::uint32_t attempt_ = 0;
  Problem last_ = Problem::lost("the connection closed");
  std::chrono::milliseconds delay_{0};
  // The wake-up or Retry that came during an attempt, kept until its result is known.
  std::optional<LoopMessage> held_;
  std::shared_ptr<asker::Questions> asker_;
  signals::Node attempt_stop_;  // the running attempt's, cancelled when the loop stops
};

}  // namespace

asio::awaitable<void> run_state_loop(std::shared_ptr<Shared> shared) {
  StateLoop loop(std::move(shared));
  // Awaited here and not returned, because the loop object lives in this coroutine's frame and
  // run() uses it to the end.
  co_await loop.run();
}

}  // namespace tessaly::session
