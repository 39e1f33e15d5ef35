// What every operation on several items shares: the report of what it did
// item by item, the bounded SFTP look-ups it makes, the names a folder holds,
// and the step that settles one name already there.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "names/names.h"
#include "operations/changes.h"
#include "problem/problem.h"
#include "queue/conflicts.h"
#include "sftp/client.h"

namespace tessaly {

// An item that failed: its path to act on, the same to read, and why.
struct ItemProblem {
  Bytes path;
  std::string display;
  Problem problem;

  // The display is the path's readable text (UTF-8, else Latin-1).
  static ItemProblem of(Bytes path, Problem problem);
  bool operator==(const ItemProblem&) const = default;
};

// Each item given to an operation is in exactly one of done, failed and
// skipped, under the path the caller gave unless the operation says
// otherwise.
struct OperationReport {
  std::vector<Bytes> done;
  std::vector<ItemProblem> failed;
  // Left as the user chose, or not tried once the operation stopped.
  std::vector<Bytes> skipped;
  // Cancelled, or stopped by the user at a question.
  bool stopped = false;
  Changes changes;
  // The lot of the server's trash that what was removed went to.
  std::optional<std::string> trashed;
  bool operator==(const OperationReport&) const = default;
};

namespace operations {

// The LSTAT of every path, at most 64 outstanding, each group answered
// whole before the next is sent: per path its attributes or its problem.
// Only a time-out or a lost connection fails the whole call.
asio::awaitable<Result<std::vector<Result<sftp::Attrs>>>> join_bounded(sftp::SftpClient& client,
                                                                       std::vector<Bytes> paths);

// What each path is, a link not followed, with what a link leads to (unset
// for a broken one): per path its listing entry or its problem. Only a
// time-out or a lost connection fails the whole call.
asio::awaitable<Result<std::vector<Result<sftp::Entry>>>> entries_of(sftp::SftpClient& client,
                                                                     std::vector<Bytes> paths);

// The names in the folder (the empty path is the SFTP server's start), by
// their keys, to find a free name among them.
asio::awaitable<Result<names::NameSet>> folder_names(sftp::SftpClient& client, Bytes folder);

// What the conflict step settled for one name already there.
enum class ConflictOutcome {
  Replace,
  Skip,
  KeepBoth,
  Stop,     // the user stopped the gesture at the question
  NoAsker,  // the rule says ask and nobody can be asked
};

// The choice of an outcome that is one.
std::optional<ConflictChoice> choice_of(ConflictOutcome outcome);

// Puts the question to the window and waits: the answer given, or none for
// any other (cancelled, or the reply dropped).
using ConflictAsk =
    std::function<asio::awaitable<std::optional<ConflictAnswer>>(ConflictQuestion question)>;

// The conflict rule of one gesture, owned by its task for the gesture's
// duration: the rule as the window passed it, changed when the user answers
// for all, and the way to ask (empty when nobody can be asked).
struct GestureConflicts {
  Conflicts rule = Conflicts::Ask;
  ConflictAsk ask;
};

// An item given inside a folder of the same gesture went with that folder
// or stayed with it: done when the folder is done, else not tried.
void follow_holder(OperationReport& report, Bytes item, BytesView holder);

// The conflict step for one name already there. Never fails: an answer that
// is no choice stops the gesture.
asio::awaitable<ConflictOutcome> settle_conflict(ConflictQuestion question,
                                                 GestureConflicts& conflicts);

}  // namespace operations
}  // namespace tessaly
