/*
 * Builds what a run of rsync through the relay program needs, its argument list and its child
 * environment, and decides whether a local rsync is new enough. The argument list names the relay
 * as rsync's remote shell, and the environment carries the socket and token under the relay's own
 * variable names. The version check works on text the caller has already read; nothing here starts
 * a process.
 */
#include "rsync/command.h"

#include <charconv>

namespace tessaly::rsync {

std::string remote_arg(BytesView path) { return "server:" + std::string(path); }

std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // The extra quote goes in before the quote itself, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::vector<std::string> command_line(const Programs& programs, const RsyncJob& job) {
  std::vector<std::string> args = {programs.rsync, "--archive"};
  for (std::string_view option : BASE_OPTIONS) args.emplace_back(option);
  args.emplace_back(PROTECT_ARGS);
  args.emplace_back("-e");
  args.push_back(shell_word(programs.relay));
  // The caller's options follow --archive and the base ones, so that one such as --no-links can
  // take back what --archive turned on.
  args.insert(args.end(), job.options.begin(), job.options.end());
  // An empty list still adds both options; only an absent one leaves them out. --from0 matches the
  // NUL after each path, so a line feed in a name does not split it.
  if (job.files) {
    args.emplace_back("--files-from=-");
    args.emplace_back("--from0");
  }
  args.push_back(job.source);
  args.push_back(job.destination);
  return args;
}

std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           std::string_view socket, std::string_view token) {
  // RSYNC_OLD_ARGS would have rsync split names at spaces on the server,
  // RSYNC_PROTECT_ARGS would turn the protection off; the relay's own names
  // are set below and must not come twice.
  constexpr std::array<std::string_view, 6> DROPPED = {
      "RSYNC_OLD_ARGS", "RSYNC_PROTECT_ARGS", "TSY_RELAY_SOCKET",
      "TSY_RELAY_TOKEN", "LC_ALL",            "MSYS2_ARG_CONV_EXCL"};
  std::vector<std::string> env;
  for (const std::string& entry : inherited) {
    // An entry without "=" counts as a name in full.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    bool dropped = false;
    for (std::string_view d : DROPPED) dropped = dropped || name == d;
    if (!dropped) env.push_back(entry);
  }
  env.push_back("TSY_RELAY_SOCKET=" + std::string(socket));
  env.push_back("TSY_RELAY_TOKEN=" + std::string(token));
  env.emplace_back("LC_ALL=C");
  env.emplace_back("MSYS2_ARG_CONV_EXCL=*");
  return env;
}

std::optional<std::array<int, 3>> parse_version(std::string_view output) {
  output = output.substr(0, output.find('\n'));
  constexpr std::string_view MARK = "version ";
  const auto at = output.find(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(at + MARK.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::array<int, 3> version{0, 0, 0};
  for (std::size_t part = 0; part < version.size(); ++part) {
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), version[part]);
    // A third part that is no number reads as 0, so "3.2.x" gives 3.2.0; a first or second part
    // that is none gives no version.
    if (ec != std::errc{}) return part >= 2 ? std::optional(version) : std::nullopt;
    rest = rest.substr(static_cast<std::size_t>(end - rest.data()));
    // Text after a number ends the version: "3.2.7  protocol" gives 3.2.7 and "3.2" gives 3.2.0,
    // but "3" alone is not enough.
    if (rest.empty() || rest.front() != '.') return part >= 1 ? std::optional(version) : std::nullopt;
    rest.remove_prefix(1);
  }
  return version;
}

bool version_usable(std::string_view output) {
  auto version = parse_version(output);
  // Arrays compare part by part as numbers, so 3.10.0 is newer than 3.2.4.
  return version && *version >= LEAST_VERSION;
}

}  // namespace tessaly::rsync
