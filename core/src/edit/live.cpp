/*
 * Holds the running side of edits: the waits, the session's list of open edits, each edit's status
 * and wake-up, and the check for byte order marks. A request to send sets a flag and gives the
 * wake-up, which cancels the node a waiter armed or leaves a permit for the next one. Status
 * changes pass through Edit::change_status(), which tells the listener. The pattern throughout is
 * to take what is needed under a mutex and to act on it after letting go, so that listeners, the
 * queue and woken waiters are not called with one held.
 */
#include "edit/live.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <utility>

#include "edit/status_rules.h"
#include "edit/waits.h"
#include "local/descriptors.h"
#include "queue/queue.h"

namespace tessaly::edit {
namespace fs = std::filesystem;

namespace waits {

// Every waker and the timer cancel one shared node, and the wait is on that node alone. With no
// wakers and no duration nothing would end it.
asio::awaitable<void> first_of(std::vector<signals::Node> wakers,
                               std::optional<std::chrono::milliseconds> after) {
  auto woken = signals::CancelNode::make();
  std::vector<std::vector<signals::CancelNode::Registration>> registrations;
  registrations.reserve(wakers.size());
  for (const auto& node : wakers)
    registrations.push_back(node->on_cancel_chain([woken] { woken->cancel(); }));
  if (after) {
    // The sleep holds the node weakly: a wait that ended early leaves only
    // a timer behind, which wakes nobody.
    auto sleep = [weak = std::weak_ptr<signals::CancelNode>(woken),
                  duration = *after]() -> asio::awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor, duration);
      // as_tuple returns a failed wait as a value instead of throwing, so the line below runs in
      // that case too.
      co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      if (auto node = weak.lock()) node->cancel();
    };
    asio::co_spawn(co_await asio::this_coro::executor, std::move(sleep), asio::detached);
  }
  co_await signals::cancelled(woken);
}

}  // namespace waits

// A server that gives no time yields none, not 0, which would be a real time.
std::optional<std::int64_t> server_time(const sftp::Attrs& attrs) {
  std::optional<std::int64_t> seconds;
  if (attrs.mtime) seconds = std::int64_t(*attrs.mtime);
  return seconds;
}

// True when the pause ran its length, false when it was cancelled. The node is asked again at the
// end because the wait does not say what ended it; when both happen together, cancellation wins.
asio::awaitable<bool> pause(std::chrono::milliseconds duration, signals::Node cancel) {
  if (cancel->is_cancelled()) co_return false;
  std::vector<signals::Node> wakers{cancel};
  co_await waits::first_of(std::move(wakers), duration);
  co_return !cancel->is_cancelled();
}

// The session's queue.

namespace {

// Asks for the queue at each call instead of keeping it, so a queue that does not exist yet or is
// gone is an ordinary case: adding gives 0, asking gives none, cancelling does nothing.
class QueueOf final : public EditQueue {
 public:
  explicit QueueOf(std::function<std::shared_ptr<queue::Queue>()> queue)
      : queue_(std::move(queue)) {}

  std::uint64_t add_upload(std::string local, Bytes server, bool keep_replaced) override {
    auto queue = queue_();
    return queue ? queue->add_edit_item(std::move(local), std::move(server), keep_replaced) : 0;
  }
  std::optional<TransferState> state(std::uint64_t id) override {
    auto queue = queue_();
    if (!queue) return std::nullopt;
    return queue->state_of(id);
  }
  asio::awaitable<std::optional<TransferState>> wait_end(std::uint64_t id) override {
    // This local pointer keeps the queue alive while the coroutine is suspended below.
    auto queue = queue_();
    if (!queue) co_return std::nullopt;
    auto item = co_await queue->wait_until_ended(id);
    if (!item) co_return std::nullopt;
    co_return item->state;
  }
  void cancel(std::uint64_t id) override {
    if (auto queue = queue_()) queue->cancel(id);
  }

 private:
  std::function<std::shared_ptr<queue::Queue>()> queue_;
};

}  // namespace

std::shared_ptr<EditQueue> queue_of(std::function<std::shared_ptr<queue::Queue>()> queue) {
  return std::make_shared<QueueOf>(std::move(queue));
}

// The session's edits.

SessionEdits::SessionEdits(Parts parts)
    : parts_(std::move(parts)), edits_folder_(parts_.app_folder / "editing") {}

std::shared_ptr<SessionEdits> editing_folder(SessionEdits::Parts parts) {
  return std::make_shared<SessionEdits>(std::move(parts));
}

// Paths are compared byte for byte; another spelling of the same path is not found.
std::shared_ptr<Edit> SessionEdits::find_by_path(BytesView path) const {
  std::lock_guard lock(mutex_);
  for (const auto& edit : edits_)
    if (edit->record_copy().path == path) return edit;
  return nullptr;
}

std::shared_ptr<Edit> SessionEdits::find_by_id(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& edit : edits_)
    if (edit->id() == id) return edit;
  return nullptr;
}

// A copy, so that callers can suspend while walking it without holding the mutex. An edit in it
// may have stopped meanwhile, which is why follow_move() looks at the watch state again.
std::vector<std::shared_ptr<Edit>> SessionEdits::edits() const {
  std::lock_guard lock(mutex_);
  return edits_;
}

// The search and the insertion share one lock, so two openings of the same path cannot both get
// in. The caller learns which happened by comparing the returned pointer with its own.
std::shared_ptr<Edit> SessionEdits::add_unless_open(std::shared_ptr<Edit> edit) {
  const Bytes path = edit->record_copy().path;
  std::lock_guard lock(mutex_);
  for (const auto& open : edits_)
    if (open->record_copy().path == path) return open;
  edits_.push_back(edit);
  return edit;
}

void SessionEdits::remove(std::string_view id) {
  std::vector<std::shared_ptr<Edit>> leaving;  // let go of after the lock
  std::lock_guard lock(mutex_);
  // Unlike remove_if, a partition leaves the departing pointers intact behind the others, so they
  // can be moved out; the stable one also keeps the order of those that stay.
  auto gone = std::stable_partition(edits_.begin(), edits_.end(),
                                    [&](const auto& edit) { return edit->id() != id; });
  std::move(gone, edits_.end(), std::back_inserter(leaving));
  edits_.erase(gone, edits_.end());
}

// The wake-up.

void WakeUp::give() {
  signals::Node armed;
  {
    std::lock_guard lock(mutex_);
    // Swapping the node out means one armed node is woken by one give. With nobody armed a permit
    // is left, a flag and not a count: three gives before the next arm() wake it once.
    if (armed_) {
      armed.swap(armed_);
    } else {
      permit_ = true;
    }
  }
  // Cancelling runs the waiter's callbacks, which may come back to this object, so the mutex is
  // already free.
  if (armed) armed->cancel();
}

// A permit left by an earlier give is used up here and cancels the node at once; without it, a
// request made between two waits would be lost.
void WakeUp::arm(const signals::Node& node) {
  {
    std::lock_guard lock(mutex_);
    if (!permit_) {
      armed_ = node;
      return;
    }
    permit_ = false;
  }
  node->cancel();
}

// For a wait that ended for another reason. A later give then leaves a permit instead of spending
// itself on a node nobody waits for.
void WakeUp::disarm() {
  std::lock_guard lock(mutex_);
  armed_.reset();
}

// One edit.

Edit::Edit(std::shared_ptr<SessionEdits> context, EditPaths paths,
           std::unique_ptr<StoredRecord> record, LockFile lock, EditStatus status,
           WatchState watch, bool resumed)
    : context_(std::move(context)),
      paths_(std::move(paths)),
      record_(std::move(record)),
      status_(std::move(status)),
      watch_(std::move(watch)),
      look_requested_(resumed),
      lock_(std::move(lock)) {}

Edit::~Edit() = default;

// An empty name passes the reading but names no copy; it ends at X/?, still inside the edit's
// folder.
fs::path Edit::working_copy() const {
  const EditRecord record = record_copy();
  // A record's name was refused when it was read if it could leave X.
  return paths_.working_copy(record.name).value_or(paths_.folder / "?");
}

EditStatus Edit::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

// The change runs with the status mutex held, so it should work on its two arguments and not call
// back into the edit.
void Edit::change_status(const std::function<void(EditStatus&, const EditRecord&)>& change) {
  std::optional<EditStatus> told;
  EditEvent event = EditEvent::Changed;
  {
    std::lock_guard lock(status_mutex_);
    const EditStatus old = status_;
    const EditRecord record = record_->value();  // the record's mutex inside the status's
    change(status_, record);
    // Worked out after the change, from the record and the new state, so whatever the change
    // itself put in versions is overwritten.
    status_.versions = versions_offered(record, status_.state);
    event = event_between(old.state, status_.state);
    if (status_ != old) told = status_;
  }
  // Told outside the lock, so a listener may ask for the status. A change that left everything
  // equal, such as setting Watching on Watching, tells nobody.
  if (told) context_->listener().tell(std::move(*told), event);
}

void Edit::set_state(EditState state) {
  change_status([&](EditStatus& status, const EditRecord&) { status.state = std::move(state); });
}

// Only a conflict and a missing server file hold a send back; any other state, Failed and Doubt
// included, gives none.
std::optional<Problem> Edit::may_send() const {
  std::lock_guard lock(status_mutex_);
  if (const auto* conflict = std::get_if<EditState::Conflict>(&status_.state.value))
    return Problem::ChangedOnServer{status_.path, conflict->server_modified, conflict->server_size};
  if (std::holds_alternative<EditState::ServerGone>(status_.state.value))
    return Problem::Missing{status_.path};
  return std::nullopt;
}

void Edit::send_now() {
  // The flag is set before the wake-up, so whoever wakes finds it set.
  look_requested_.store(true);
  wake_.give();
}

void Edit::set_in_flight(std::optional<std::uint64_t> item) {
  std::lock_guard lock(send_mutex_);
  in_flight_ = item;
}

void Edit::cancel_in_flight() {
  std::optional<std::uint64_t> item;
  {
    std::lock_guard lock(send_mutex_);
    // Emptying the member makes a second call harmless: the item is cancelled once.
    item.swap(in_flight_);
  }
  if (item) context_->queue().cancel(*item);
}

void Edit::release_lock() {
  std::lock_guard lock(lock_mutex_);
  lock_.release();
}

// The names that break with a byte order mark.

namespace guards {
namespace {

bool same_ascii(std::string_view a, std::string_view b) {
  // Sizes come first, as std::equal would otherwise run past a shorter b. The bytes are taken as
  // unsigned because tolower is undefined for negative values other than EOF.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// Whole names are tried first, then the text after the last dot, without regard to ASCII case:
// "index.PHP" and "a.tar.sh" match, while ".php" and "php." have no extension here and do not.
bool mark_breaks(std::string_view name) {
  static constexpr std::string_view NAMES[] = {".htaccess", ".htpasswd", ".user.ini", "php.ini"};
  static constexpr std::string_view EXTENSIONS[] = {"php", "phtml", "php3", "php4", "php5", "php7",
                                                    "php8", "inc", "sh", "cgi", "pl", "py"};
  for (auto known : NAMES)
    if (same_ascii(name, known)) return true;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view extension = name.substr(dot + 1);
  // The longest known extension has five letters, so this only spares the comparisons.
  if (extension.size() > 15) return false;
  for (auto known : EXTENSIONS)
    if (same_ascii(extension, known)) return true;
  return false;
}

// A file that cannot be opened counts as having no mark.
bool starts_with_mark(const fs::path& path) {
  const int fd = local::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  unsigned char head[3] = {};
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so it goes on to three or the end; a file of
  // two bytes stops at got == 2 and has no mark.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
}

}  // namespace guards

}  // namespace tessaly::edit
