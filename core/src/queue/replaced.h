// What a download replaces on this computer goes to the desktop's trash
// before the new file takes its place, as an upload keeps what it replaces
// in the server's trash. A file that already holds the bytes arriving is
// replaced without a copy: nothing of it is lost. Where the trash does not
// take a file, the user says what becomes of the new one; with nobody to
// ask, that file stays as it was and the new one does not arrive.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"
#include "queue/link.h"
#include "runtime/runtime.h"
#include "ssh/conflict.h"

namespace tessaly::queue {

// The folder, inside the folder a download by rsync writes into, where rsync
// keeps what it replaces (its backup folder) until it goes to the trash; a
// random name follows.
inline constexpr std::string_view KEPT_MARKER = ".tsy-replaced-";
// Inside that folder, beside an old file: the name the new file waits under
// while the old one goes back to its own name to be put in the trash from
// there.
inline constexpr std::string_view WAITING_SUFFIX = ".tsy-waiting";

// Whether the last name of `path` is that of a folder of kept files.
bool is_kept_folder(std::string_view path);

// Whether the two files of this computer hold the same bytes; false when
// either cannot be read or is no regular file. Reads both whole: on the
// blocking pool.
bool same_bytes(const std::string& a, const std::string& b);

// A file arriving over one that the trash did not take.
struct Untrashed {
  std::string path;             // what is there, and stays until the answer
  std::string incoming;         // the new file, whole
  std::string reason;           // the trash's own words
  std::uint32_t remaining = 0;  // later files of the item that may meet the same
};
// The user's choice for it: Replace replaces it without a copy, KeepBoth
// puts the new file beside it under a numbered name, Skip keeps it and drops
// the new one. None: nobody answered.
using AskUntrashed = std::function<asio::awaitable<std::optional<ConflictChoice>>(Untrashed)>;

// The question about such a file, as a window puts it.
ConflictQuestion untrashed_question(Untrashed untrashed);

class Queue;
// The question of the download `id` about the files the trash refuses it,
// put to the window of its gesture.
AskUntrashed ask_user(std::shared_ptr<Queue> queue, std::uint64_t id);
// The same question where no gesture is there to answer it (what an
// earlier session's run left): put to a window of the session, one answer
// for all kept for the rest; where none answers, both files are kept, the
// new one beside the old, so that nothing goes without the user's word.
AskUntrashed ask_any_window(std::shared_ptr<QueueLink> link);

// Where a new file goes once what it replaces is settled: its own place, or a
// free numbered name beside it (the user kept both); none when the user kept
// the old file (the new one is to be dropped).
using Placing = std::optional<std::string>;

// A free name beside `path`, numbered as a kept-both download is: "page (2).html".
std::string free_beside(const std::string& path);

// What stands at `target`, which `incoming` (a file beside it) is about to be
// renamed over: into the desktop's trash, unless nothing is there, it is a
// folder (no rename replaces one), or it holds incoming's bytes. Where the
// trash does not take it, `ask` (when given) decides. The problem, naming
// `target`, when the trash did not take it and nobody answered.
asio::awaitable<Result<Placing>> trash_before_replacing(api::Runtime& rt, const QueueLink& link,
                                                        std::string target, std::string incoming,
                                                        AskUntrashed ask = nullptr);

// A file whose new version did not take its place.
struct KeptBack {
  std::string path;
  // Where the new one went instead (the user kept both); none: dropped.
  std::optional<std::string> beside;
  // Why it was dropped; none when the user kept the old one, or both.
  std::optional<Problem> problem;
};

// After an rsync run that kept what it replaced in `kept` (its backup folder,
// mirroring `root`): each kept file that differs from what took its place
// goes back to its own name and from there into the desktop's trash, and the
// new file takes its place again; one like it is dropped; one whose place
// is empty goes back there. The new file waits inside `kept` meanwhile, so
// that a run cut anywhere in these steps leaves everything of it in that
// folder, and the same steps finish it later. The folder goes once emptied.
// What did not take its place, and what could not be put back (it then
// stays in `kept`).
asio::awaitable<std::vector<KeptBack>> trash_kept(api::Runtime& rt, const QueueLink& link,
                                                  std::string kept, std::string root,
                                                  AskUntrashed ask = nullptr);

}  // namespace tessaly::queue
