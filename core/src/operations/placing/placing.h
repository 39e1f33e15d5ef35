// Moving and copying items into a folder of the same server, and the steps
// the two share: the destination folder resolved, the items located against
// it, the look at a destination, the question of a name already there, the
// numbered name of keeping both, the merge of one folder into another, and
// the quiet removal of a path.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "names/names.h"
#include "operations/commands/commands.h"
#include "operations/report.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::trash {
struct Lot;
}

namespace tessaly::placing {

// The destination folder of a gesture.
struct PlacingTarget {
  Bytes folder;  // as the window passed it: every destination is built on it
  Bytes real;    // its canonical path, used only to compare places
  sftp::Attrs attributes;
};

// One item of a gesture.
struct LocatedItem {
  Bytes path;  // as the window passed it: the report names the item by it
  // From its LSTAT (a link is never a folder here), with what a link leads
  // to when a STAT could tell.
  sftp::Entry entry;
  Bytes real_parent;  // the canonical path of the folder that holds it
};

enum class PlacingRelation {
  AlreadyThere,  // the folder that really holds the item is the destination
  IntoItself,    // a folder going into itself or into one of its own folders
  Elsewhere,
};

// The folder (a link to one will do) with its canonical path; Refused "not a
// folder" for anything else.
asio::awaitable<Result<PlacingTarget>> target_folder(sftp::SftpClient& sftp, Bytes folder);

// Per path its LocatedItem or its problem (Refused "the root" for the root),
// in the order of the paths. Only a time-out or a lost connection fails the
// whole call.
asio::awaitable<Result<std::vector<Result<LocatedItem>>>> locate_items(sftp::SftpClient& sftp,
                                                                       std::vector<Bytes> paths);

// The destination folder and the items of one gesture, looked at first.
struct Located {
  PlacingTarget target;
  std::vector<Result<LocatedItem>> items;
};
// target_folder, then locate_items: the problem of either ends the gesture.
asio::awaitable<Result<Located>> locate(sftp::SftpClient& sftp, Bytes folder,
                                        std::vector<Bytes> paths);

// Compares canonical places, so an item reached through a link to its folder
// is already there.
PlacingRelation relation(const LocatedItem& item, const PlacingTarget& target);

// What is at the path, a link not followed; none when nothing is.
asio::awaitable<Result<std::optional<sftp::Entry>>> existing(sftp::SftpClient& sftp, Bytes path);

// One side of the question: a link whose target is known counts as that.
ItemSummary summary_of(BytesView folder, const sftp::Entry& entry);

// Folders by their own kind: a link is never one.
bool is_folder(const sftp::Entry& entry);

// The question of a name already there: what stands at the destination
// against the item arriving, with the number of items given after it.
ConflictQuestion conflict_question(ConflictAction action, const PlacingTarget& target,
                                   const sftp::Entry& there, const LocatedItem& item,
                                   std::uint32_t remaining);

// A numbered name for the incoming entry in the folder: the folder's names
// read once per gesture into `taken`, and every name given added to it, so
// two items of one gesture never get the same one.
asio::awaitable<Result<std::string>> keep_both_name(sftp::SftpClient& sftp, BytesView folder,
                                                    std::optional<names::NameSet>& taken,
                                                    const sftp::Entry& incoming);

// What the source folder holds put into the destination folder by renames:
// a name only in the source moves, two files of one name replace (what was
// there into `replaced` when given, else for good), two folders merge in
// turn, a file meeting a folder fails with Exists, and a domain's marker on
// both sides stays as it is. Where the two folders lie on different file
// systems, the shell of `replaced` carries what a rename cannot. The
// emptied source goes. What failed to be put in place, in the order met; a
// listing's problem, a cancellation between two entries, a time-out or a
// lost connection fails the merge.
asio::awaitable<Result<std::vector<ItemProblem>>> merge_folder(sftp::SftpClient& sftp, Bytes source,
                                                               Bytes destination,
                                                               signals::Node cancel,
                                                               trash::Lot* replaced);

// Runs the command, with no guard, and drops its outcome: it watches no
// cancellation, so it also runs after one.
asio::awaitable<void> run_quietly(std::shared_ptr<ssh::SshConnection> connection,
                                  commands::ShellCommand command);
// rm -rf of the path, quietly.
asio::awaitable<void> remove_quietly(std::shared_ptr<ssh::SshConnection> connection, Bytes path);

// A problem met while writing into `folder`: a full disk there says
// whether the server's trash lies on another file system, where emptying it
// frees no room. Any other problem, or a disk that cannot be told, comes
// back as it was.
asio::awaitable<Problem> where_full(const work::Context& context, BytesView folder,
                                    Problem problem);

// How one placing gesture goes: its conflict rule, and whether what it
// replaces goes into a lot of the server's trash rather than for good.
struct Gesture {
  operations::GestureConflicts conflicts;
  bool trash = false;
};

// The folders an item crossing file systems passes through: this, a tag
// and a letter, made beside its place (and beside where it was, for its
// way back). A dot name, which listings hide with the other hidden names.
inline constexpr std::string_view CROSSING_FOLDER = ".tsy-move-";

// The mv that takes over when the server refuses a rename (a move across
// file systems). The item crosses into a fresh folder of its own beside
// `to`, on the destination's disk, and only once whole reaches `to` by a
// rename there; a copy that fails part way goes with that folder, so only
// whole items ever stand at `to` and the item stays whole where it was. It
// never moves into or over what stands at `to`: nothing moves when
// something is there already, and what appeared there while the item
// crossed sends it back by the same two steps. Having moved nothing, it
// still ends with status 0; an item that can go neither to `to` nor back
// stays whole in its folder, which the failure's words name. The
// two-argument form draws the tag at random.
commands::ShellCommand move_command(BytesView from, BytesView to, std::string_view tag);
commands::ShellCommand move_command(BytesView from, BytesView to);

// What the server's mv did with an item whose rename it took over.
struct ShellMove {
  std::optional<Problem> problem;  // none: the item moved
  // The mv failed between file systems: the folders of both ends are to
  // be listed again.
  bool partial = false;
};

// The move_command of a rename the server refused with `refused`, run on
// `shell`, and whether the item went, as an LSTAT of `from` tells: what
// stands at `to` keeps it out (Exists), and an account that runs no
// commands keeps the rename's refusal. Only a time-out or a lost connection
// fails.
asio::awaitable<Result<ShellMove>> move_by_mv(std::shared_ptr<ssh::SshConnection> shell,
                                              sftp::SftpClient& sftp, Bytes from, Bytes to,
                                              Problem refused);
// The same, its outcome as a rename's: it fails with what kept the item
// where it was.
asio::awaitable<Result<void>> carry_by_mv(std::shared_ptr<ssh::SshConnection> shell,
                                          sftp::SftpClient& sftp, Bytes from, Bytes to,
                                          Problem refused);
// `from` renamed to `to`, where nothing stands. The server's generic
// refusal is what a rename across file systems gives: then, with a shell,
// carry_by_mv takes over; without one the refusal stands.
asio::awaitable<Result<void>> carry(sftp::SftpClient& sftp,
                                    std::shared_ptr<ssh::SshConnection> shell, Bytes from,
                                    Bytes to);

// One item moved by RENAME, or by mv when the server refuses the rename:
// true once it moved, into done with its renaming; any other outcome in the
// report. Only a time-out or a lost connection fails.
asio::awaitable<Result<bool>> move_one(const work::Context& context, Bytes from, Bytes to,
                                       OperationReport& report);

// Moves the items into the folder, one after the other. Each item ends in
// exactly one of done, failed and skipped, under its path as given; a
// problem ends the whole move, what moved staying moved.
asio::awaitable<Result<OperationReport>> move_on_server(const work::Context& context,
                                                        Gesture gesture, std::vector<Bytes> paths,
                                                        Bytes folder, signals::Node cancel);

// Copies the items into the folder on the server: every question asked
// first, then one batched run of copy commands into partial names beside
// the destinations, then each copy put in place. A copy into the item's own
// folder gets a numbered name without a question; domain markers never come
// along.
asio::awaitable<Result<OperationReport>> copy_on_server(const work::Context& context,
                                                        Gesture gesture, std::vector<Bytes> paths,
                                                        Bytes folder, signals::Node cancel);

}  // namespace tessaly::placing
