// What a download replaces on this computer goes to the desktop's trash
// before the new file takes its place, as an upload keeps what it replaces
// in the server's trash. A file that already holds the bytes arriving is
// replaced without a copy: nothing of it is lost. Where the trash does not
// take a file, that file stays as it was and the new one does not arrive.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"
#include "queue/link.h"

namespace tessaly::queue {

// The folder, inside the folder a download by rsync writes into, where rsync
// keeps what it replaces (its backup folder) until it goes to the trash; a
// random name follows.
inline constexpr std::string_view KEPT_MARKER = ".tsy-replaced-";
// Beside a file: the name the new file waits under while the old one goes
// back to its own name to be put in the trash from there.
inline constexpr std::string_view WAITING_SUFFIX = ".tsy-waiting";

// Whether the two files of this computer hold the same bytes; false when
// either cannot be read or is no regular file.
bool same_bytes(const std::string& a, const std::string& b);

// What stands at `target`, which `incoming` (a file beside it) is about to be
// renamed over: into the desktop's trash, unless nothing is there, it is a
// folder (no rename replaces one), or it holds incoming's bytes. The
// problem, naming `target`, when the trash did not take it.
asio::awaitable<Result<void>> trash_before_replacing(const QueueLink& link, std::string target,
                                                     std::string incoming);

// A file whose old version the trash did not take: it is as it was, the new
// one was dropped.
struct KeptBack {
  std::string path;
  Problem problem;
};

// After an rsync run that kept what it replaced in `kept` (its backup folder,
// mirroring `root`): each kept file that differs from what took its place
// goes back to its own name and from there into the desktop's trash, and the
// new file takes its place again; one like it is dropped; one whose place
// is empty goes back there. The folder goes once emptied. What the trash
// refused, and what could not be put back (it then stays in `kept`).
asio::awaitable<std::vector<KeptBack>> trash_kept(const QueueLink& link, std::string kept,
                                                  std::string root);

}  // namespace tessaly::queue
