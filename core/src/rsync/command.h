// rsync's command line and its child environment for a run through the
// relay, and the check of the local rsync's version.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly::rsync {

// The paths of the local rsync and of the relay program.
struct Programs {
  std::string rsync;
  std::string relay;
  bool operator==(const Programs&) const = default;
};

// What a caller gives for one run.
struct RsyncJob {
  std::vector<std::string> options;
  // Paths relative to the source, each followed by a NUL byte; none for a
  // run that names a single file.
  std::optional<Bytes> files;
  std::string source;
  std::string destination;
};

inline constexpr std::array<std::string_view, 12> BASE_OPTIONS = {
    "--stats",         "--no-perms",      "--no-owner",      "--no-group",
    "--chmod=ugo=rwX", "--keep-dirlinks", "--omit-dir-times", "--info=progress2,name1",
    "--outbuf=N",      "--partial-dir=.tsy-partial", "--blocking-io", "-z",
};

// Names travel inside rsync's own protocol, never through the server's
// shell: a name with a quote, a dollar or a line feed reaches the server's
// rsync as it is.
inline constexpr std::string_view PROTECT_ARGS = "--protect-args";

// The server side's argument: "server:" and the path as it is. The host is
// a placeholder; the relay program ignores it.
std::string remote_arg(BytesView path);
// In single quotes, a quote inside doubled: what rsync's own splitting of
// the remote-shell option understands (not a POSIX shell's quoting).
std::string shell_word(std::string_view text);

// The whole command line, rsync's path first.
std::vector<std::string> command_line(const Programs& programs, const RsyncJob& job);

// The child's environment: `inherited` (NAME=value entries) without the
// variables that would change how rsync passes names to the server, then
// the relay's socket and token and the locale.
std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           std::string_view socket, std::string_view token);

// The oldest local rsync that quotes its remote arguments safely and knows
// every option above.
inline constexpr std::array<int, 3> LEAST_VERSION = {3, 2, 4};
// The version that "rsync --version" names on its first line.
std::optional<std::array<int, 3>> parse_version(std::string_view output);
bool version_usable(std::string_view output);

}  // namespace tessaly::rsync
