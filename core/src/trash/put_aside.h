// Putting a gesture's items in the server trash: the weight against the
// trash's cap, a whole gesture moved into a new lot by SFTP renames, one
// item moved into a lot the caller made, and a lot's manifest once its items
// are in.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "bytes/bytes.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "trash/lot.h"
#include "work/work.h"

namespace tessaly::trash {

// What a gesture would put in the trash weighs more than the trash keeps.
struct Weight {
  bool over = false;
  std::uint64_t bytes = 0;  // meaningful when over
  bool operator==(const Weight&) const = default;
};

// The weight of the paths: the one known already, else counted on the
// server. A count that cannot be made (no tools, a folder that cannot be
// read) is no failure: the gesture goes unweighed. A time-out, a lost
// connection or a cancellation fails.
asio::awaitable<Result<Weight>> weigh(const work::Context& context, std::vector<Bytes> paths,
                                      std::optional<std::uint64_t> known, signals::Node cancel);

// One item of a gesture, as the gesture names it (absolute, or relative to
// the home).
struct AsideItem {
  Bytes path;
  bool folder = false;
  std::uint64_t size = 0;  // used for files only
  bool operator==(const AsideItem&) const = default;
};

// Moves the items into a new lot, 64 renames at a time (what lies on
// another file system than the home by the server's mv, where the account
// runs commands), and writes its manifest. Fills the report: done and
// changes.removed with the paths as given, failed with NotTrashed for an
// item that stays, skipped and stopped once cancelled, changes.created with
// the trash folder when this made it, and trashed with the lot's name when
// something went. A time-out or a lost connection ends it, what went
// staying in a lot without manifest.
asio::awaitable<Result<void>> put_aside(const work::Context& context, TrashGesture gesture,
                                        std::optional<Bytes> subject, std::vector<AsideItem> items,
                                        OperationReport& report, signals::Node cancel);

// What stands at `path` into the lot, recorded as replaced (a file with its
// size): the place it took there. Across file systems it goes by the
// server's mv when the lot has a shell (Lot::shell), and so do its way back
// in bring_back and what takes its place in replace_with.
asio::awaitable<Result<Bytes>> set_aside(sftp::SftpClient& sftp, Lot& lot, Bytes path,
                                         std::uint64_t size);
// What set_aside put at `place` goes back to `path` and out of the lot's
// record, when what was to take its place did not come. Nothing when it
// cannot: it then stays in the lot.
asio::awaitable<void> bring_back(sftp::SftpClient& sftp, Lot& lot, Bytes place, Bytes path);
// `from` renamed to `to` in the place of the file that stands there: that
// file into the lot first, and back again when the rename fails; without a
// lot, replaced for good by a rename over it. A file that cannot go into the
// lot is NotTrashed, and nothing changes.
asio::awaitable<Result<void>> replace_with(sftp::SftpClient& sftp, Lot* lot, Bytes from, Bytes to,
                                           std::uint64_t size);

// The lot's weight (its folder counted on the server when it holds a
// folder) and its manifest.
asio::awaitable<Result<void>> finish_lot(const work::Context& context, const Lot& lot);
// The folders this lot made in the trash, when they hold nothing, removed
// deepest first; what cannot go stays.
asio::awaitable<void> remove_made_folders(sftp::SftpClient& sftp, const Lot& lot);
// The end of a gesture's lot in its report: the trash folder among what it
// created when the gesture made it; once the lot holds anything, its
// manifest written (without it the lot still reads from its folder) and its
// name as what the gesture trashed.
asio::awaitable<void> close_lot(const work::Context& context, const Lot& lot,
                                OperationReport& report);

}  // namespace tessaly::trash
