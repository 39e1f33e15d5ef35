// A look at the working copy: the one place where a save becomes a send.
#include <utility>

#include "edit/live.h"
#include "edit/versions.h"
#include "edit/waits.h"
#include "names/names.h"
#include "paths/paths.h"
#include "store/store.h"

namespace tessaly::edit {
namespace fs = std::filesystem;

namespace {

using Kind = LookOutcome::Kind;

// Starting again is bounded: each start waits for the connection or pauses.
constexpr int STARTS = 100'000;

LookOutcome outcome(Kind kind, std::optional<Problem> problem = std::nullopt) {
  return LookOutcome{kind, std::move(problem)};
}

LookOutcome stopped() { return outcome(Kind::Stopped, Problem::Cancelled{}); }

// Ends a look in failure: the snapshot is removed, the live state becomes Failed, and the caller
// gets the same problem. The state takes a copy, so the problem can still be moved into the
// outcome.
LookOutcome fail_send(Edit& edit, Problem problem) {
  edit.paths().remove_sending();
  edit.set_state(EditState{EditState::Failed{problem}});
  return outcome(Kind::Failed, std::move(problem));
}

// The states a look clears once the copy equals what was last recorded. Conflict and ServerGone
// are not among them: they concern the server's file, about which an unchanged copy says nothing.
bool holds(const EditState& state) {
  return std::holds_alternative<EditState::Failed>(state.value) ||
         std::holds_alternative<EditState::WaitingForConnection>(state.value) ||
         std::holds_alternative<EditState::Doubt>(state.value);
}

// The server's file as the record last saw it: the same size and both
// times absent or the same whole seconds.
bool unchanged(const sftp::Attrs& attrs, const EditRecord& record) {
  // A size the server leaves out counts as 0. A record of 120 bytes at second 1000 matches 120 at
  // 1000, but neither 120 at 1001 nor 121 at 1000.
  return attrs.size.value_or(0) == record.server_size &&
         server_time(attrs) == record.server_modified;
}

// Gives the problem with a save that must not go unasked, and sets `doubt` only together with it.
// An empty copy of a 120-byte server file is Emptied; an empty copy of an empty file passes.
std::optional<Problem> doubt_about(const EditRecord& record, std::uint64_t size, bool marked,
                                   EditDoubt& doubt) {
  if (size == 0 && record.server_size != 0) {
    doubt = EditDoubt::Emptied;
    return Problem::Emptied{record.path};
  }
  const std::string server_name = names::text(paths::last_name(record.path));
  // Only a mark that is new is doubted: once the record says the file had one, later saves with it
  // pass. The name tested is the last part of the server path, not the copy's own name.
  if (!record.marked && marked && guards::mark_breaks(server_name)) {
    doubt = EditDoubt::ByteOrderMark;
    return Problem::ByteOrderMark{record.path};
  }
  return std::nullopt;
}

// The STAT of the server's file, raced with the cancellation so that a
// stalled line never holds an edit that is to stop; none when cancelled.
asio::awaitable<std::optional<Result<sftp::Attrs>>> stat_or_cancel(
    std::shared_ptr<EditServer> server, Bytes path, signals::Node cancel) {
  // Two layers come back: no value means cancelled, a value is the server's answer or its error.
  // The callable holds its own share of the server and its own path, so neither depends on the
  // caller while the request runs.
  auto asking = [server, path]() { return server->stat(path); };
  co_return co_await waits::unless_cancelled<sftp::Attrs>(std::move(asking), cancel);
}

// What arrived: kept as a version, the record and the status brought up to
// the exchange.
asio::awaitable<LookOutcome> arrived(const std::shared_ptr<Edit>& edit, WatchState& watch,
                                     const EditRecord& record, const fs::path& snapshot,
                                     const SentCopy& copy, bool marked,
                                     const signals::Node& cancel) {
  auto& context = edit->context();
  // Stays empty when no version could be kept; the record's list is then left as it was, and the
  // send still counts.
  std::optional<std::vector<KeptVersion>> versions;
  if (auto kept = keep_version(edit->paths(), record.versions, snapshot, VersionFrom::Move,
                               copy.digest, copy.stamp.size, EditVersionOrigin::Sent);
      kept && *kept)
    versions = std::move(**kept);
  edit->paths().remove_sending();

  // The size and time of the bytes sent serve when the server cannot be asked; a time before 1970
  // becomes none. A STAT that answers replaces the time even with none, but the size only when it
  // gives one. The next look compares the server's file with these values, so a wrong one would
  // show as a Conflict.
  std::uint64_t server_size = copy.stamp.size;
  std::optional<std::int64_t> server_modified;
  if (copy.stamp.modified && copy.stamp.modified->seconds >= 0)
    server_modified = copy.stamp.modified->seconds;
  if (auto server = context.host().current()) {
    auto attrs = co_await stat_or_cancel(server, record.path, cancel);
    if (attrs && *attrs) {
      if ((*attrs)->size) server_size = *(*attrs)->size;
      server_modified = server_time(**attrs);
    } else if (attrs && (*attrs).error().connection_gone()) {
      // The loss is reported, but the upload has already ended well, so the exchange is still
      // recorded.
      server->lost((*attrs).error());
    }
  }
  const std::int64_t sent_at = store::now_seconds();

  // The references point into this coroutine's frame, which stays in place while write_record is
  // awaited below.
  auto change = [&](EditRecord& value) -> Result<void> {
    value.digest = copy.digest;
    value.server_size = server_size;
    value.server_modified = server_modified;
    value.sent_at = sent_at;
    value.marked = marked;
    if (versions) value.versions = *versions;
    return {};
  };
  auto written = co_await write_record(context.runtime(), edit->record(), std::move(change));
  // Noted whether or not the record was written. Sent is answered only once it was; otherwise even
  // an upload that arrived ends as Failed.
  watch.looked = copy.stamp;
  if (!written) co_return fail_send(*edit, written.error());

  edit->change_status([&](EditStatus& status, const EditRecord&) {
    status.state = EditState{EditState::Sent{sent_at}};
    status.size = copy.stamp.size;
    status.server_size = server_size;
    status.server_modified = server_modified;
    status.sent_at = sent_at;
  });
  co_return outcome(Kind::Sent);
}

// The send through the queue: the item's final state, its states followed
// meanwhile; none when the item left the queue or the look was stopped
// before the item was added.
asio::awaitable<std::optional<TransferState>> send_item(const std::shared_ptr<Edit>& edit,
                                                        const fs::path& snapshot,
                                                        const Bytes& server_path,
                                                        bool keep_replaced,
                                                        const signals::Node& cancel) {
  auto& context = edit->context();
  EditQueue* queue = &context.queue();
  edit->set_state(EditState{EditState::Sending{}});
  // A discard that landed once the server's file was checked: nothing goes.
  if (cancel->is_cancelled()) co_return std::nullopt;
  const std::uint64_t item =
      queue->add_upload(names::utf8_lossy(snapshot.native()), server_path, keep_replaced);
  edit->set_in_flight(item);
  // A stop fires its cancellation before it cancels the send in flight: one
  // that came between the check above and the item being kept here has
  // found no item to cancel, and is seen now.
  if (cancel->is_cancelled()) edit->cancel_in_flight();
  auto waiting = [queue, item]() -> asio::awaitable<Result<std::optional<TransferState>>> {
    co_return co_await queue->wait_end(item);
  };
  // The wait runs beside this coroutine so that the loop can show the item's progress. The loop
  // does not watch `cancel`: a stop reaches it through the cancelled queue item, whose end cancels
  // `done`.
  auto ended = co_await waits::beside<std::optional<TransferState>>(std::move(waiting));
  // Each wait is a poll interval; the item's end ends the loop.
  for (int polls = 0; polls < 100'000'000; ++polls) {
    std::vector<signals::Node> wakers{ended->done};
    co_await waits::first_of(std::move(wakers), context.timings().poll);
    if (ended->done->is_cancelled()) break;
    const auto now = queue->state(item);
    // The item may have left the queue; the wait beside then ends with no state, which ends the
    // loop.
    if (!now) continue;
    const auto& value = now->value();
    if (std::holds_alternative<TransferState::Preparing>(value) ||
        std::holds_alternative<TransferState::Running>(value)) {
      edit->set_state(EditState{EditState::Sending{}});
    } else if (std::holds_alternative<TransferState::WaitingForConnection>(value)) {
      edit->set_state(EditState{EditState::WaitingForConnection{}});
    }
  }
  edit->set_in_flight(std::nullopt);
  // Does nothing for an item that ended. It matters when the loop ran to its bound, which at the
  // default 500 ms takes 50,000,000 seconds, about 578 days.
  queue->cancel(item);
  auto final_state = ended->take();
  if (!final_state) co_return std::nullopt;
  co_return std::move(*final_state);
}

}  // namespace

// Each step may end the look: snapshot, comparison with the recorded digest, doubts, connection,
// STAT, upload, record. Normal takes them all. SendAnyway leaves out the doubts; SendMine leaves
// out the comparison, the doubts and the STAT, and has the replaced file kept. With `may_wait`
// false a missing or lost connection ends the look instead of starting it again.
asio::awaitable<LookOutcome> look(std::shared_ptr<Edit> edit, WatchState& watch,
                                  signals::Node cancel, LookMode mode, bool may_wait) {
  auto& context = edit->context();
  for (int start = 0; start < STARTS; ++start) {
    if (cancel->is_cancelled()) co_return stopped();
    // Read at each start, so that one after a wait works with the record as it is then. The steps
    // of one start all use this copy.
    const EditRecord record = edit->record_copy();
    const fs::path working = edit->working_copy();
    const fs::path snapshot = edit->paths().in_sending(record.name);

    auto copying = [working, snapshot]() -> Result<std::optional<SentCopy>> {
      try {
        return copy_for_sending(working, snapshot);
      } catch (const std::exception& e) {
        return fail(Problem::Local{names::utf8_lossy(working.native()), LocalIssue::Other,
                                   e.what()});
      }
    };
    auto copied = co_await api::on_blocking_pool(context.runtime(), std::move(copying));
    if (!copied) co_return fail_send(*edit, copied.error());
    // Neither a snapshot nor an error: the state is left alone and the caller decides when to look
    // again, as send_once does after the quiet time.
    if (!*copied) co_return outcome(Kind::Unsteady);
    const SentCopy copy = **copied;

    // Content decides, not the time: a save of the same bytes sends nothing. SendMine goes on,
    // since the server's file may differ although the copy did not change.
    if (mode != LookMode::SendMine && copy.digest == record.digest) {
      edit->paths().remove_sending();
      watch.looked = copy.stamp;
      if (holds(edit->status().state)) edit->set_state(EditState{EditState::Watching{}});
      co_return outcome(Kind::Nothing);
    }

    // Read from the snapshot, so that it describes the bytes that go even if the editor saves
    // again meanwhile.
    const bool marked = guards::starts_with_mark(snapshot);
    if (mode == LookMode::Normal) {
      EditDoubt doubt = EditDoubt::Emptied;
      if (auto problem = doubt_about(record, copy.stamp.size, marked, doubt)) {
        edit->paths().remove_sending();
        edit->set_state(EditState{EditState::Doubt{doubt}});
        co_return outcome(Kind::Doubt, std::move(problem));
      }
    }

    auto server = context.host().current();
    if (!server) {
      if (!may_wait) {
        edit->paths().remove_sending();
        co_return outcome(Kind::Stopped, Problem::reconnecting());
      }
      edit->set_state(EditState{EditState::WaitingForConnection{}});
      bool connected = false;
      // A cancelled wait gives no value and ends the look. A wait that failed is repeated after
      // one poll interval, so that a host failing at once does not make this loop spin.
      for (int round = 0; round < STARTS && !connected; ++round) {
        const EditHost* host = &context.host();
        auto waiting = [host]() { return host->wait_connected(); };
        auto waited =
            co_await waits::unless_cancelled<std::shared_ptr<EditServer>>(std::move(waiting), cancel);
        if (waited && *waited) {
          connected = true;
        } else if (!waited || !co_await pause(context.timings().poll, cancel)) {
          edit->paths().remove_sending();
          co_return stopped();
        }
      }
      continue;  // from a fresh snapshot, on the connection that came
    }

    // The server's file must still be as the record has it, or the upload would overwrite a change
    // made there. SendMine is the choice to overwrite, so it does not ask.
    if (mode != LookMode::SendMine) {
      auto attrs = co_await stat_or_cancel(server, record.path, cancel);
      if (!attrs) {
        edit->paths().remove_sending();
        co_return stopped();
      }
      if (!*attrs) {
        const Problem problem = (*attrs).error();
        if (problem.connection_gone()) server->lost(problem);
        if (problem.is<Problem::Missing>()) {
          // The state has to be set before Held is returned: that outcome carries no problem, and
          // send_once asks may_send for it.
          edit->set_state(EditState{EditState::ServerGone{}});
          edit->paths().remove_sending();
          co_return outcome(Kind::Held);
        }
        if (problem.connection_gone() && may_wait) {
          edit->set_state(EditState{EditState::WaitingForConnection{}});
          // Without the pause the next start could take the same lost connection again at once.
          if (co_await pause(context.timings().poll, cancel)) continue;
          edit->paths().remove_sending();
          co_return stopped();
        }
        co_return fail_send(*edit, problem);
      }
      if (!unchanged(**attrs, record)) {
        EditState::Conflict conflict;
        conflict.server_modified = server_time(**attrs);
        conflict.server_size = (*attrs)->size.value_or(0);
        edit->set_state(EditState{conflict});
        edit->paths().remove_sending();
        co_return outcome(Kind::Held);
      }
    }

    auto ended =
        co_await send_item(edit, snapshot, record.path, mode == LookMode::SendMine, cancel);
    if (!ended) {
      edit->paths().remove_sending();
      co_return stopped();
    }
    const auto& value = ended->value();
    if (std::holds_alternative<TransferState::Done>(value) ||
        std::holds_alternative<TransferState::DoneWithRemarks>(value))
      co_return co_await arrived(edit, watch, record, snapshot, copy, marked, cancel);
    if (const auto* failed = std::get_if<TransferState::Failed>(&value)) {
      // Starts over from a new snapshot, so that outside SendMine the server's file is checked
      // again before a second upload.
      if (failed->problem.connection_gone() && may_wait) continue;
      co_return fail_send(*edit, failed->problem);
    }
    // Any other final state counts as a stop, not as a failure.
    edit->paths().remove_sending();
    co_return stopped();
  }
  co_return stopped();
}

// Repeats the look until the copy is steady, then turns the outcome into success or a problem.
// Nothing is a success too: the record already has what the copy holds.
asio::awaitable<Result<void>> send_once(std::shared_ptr<Edit> edit, WatchState& watch,
                                        LookMode mode) {
  for (int round = 0; round < STARTS; ++round) {
    const LookOutcome result = co_await look(edit, watch, edit->second_cancel(), mode, false);
    switch (result.kind) {
      case Kind::Unsteady:
        if (!co_await pause(edit->context().timings().quiet, edit->second_cancel()))
          co_return fail(Problem::Cancelled{});
        continue;
      case Kind::Sent:
      case Kind::Nothing:
        co_return Result<void>{};
      case Kind::Held:
        if (auto pending = edit->may_send()) co_return fail(std::move(*pending));
        co_return fail(Problem::Cancelled{});
      default:
        co_return fail(result.problem.value_or(Problem::Cancelled{}));
    }
  }
  co_return fail(Problem::Cancelled{});
}

}  // namespace tessaly::edit
