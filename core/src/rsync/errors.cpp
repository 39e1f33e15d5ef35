/*
 * Turns failures around an rsync run into Problems. A failed run is judged by the lines its
 * writing side tagged, with the destination deciding whether the problem belongs to the server or
 * to this computer. Local failures are then rebuilt through the same mapping that serves failed
 * system calls, so both read alike.
 */
#include "rsync/errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "operations/commands/commands.h"
#include "paths/paths.h"

namespace tessaly::rsync {
namespace {

constexpr std::string_view SERVER = "server:";

// The lines of the side that writes the destination: rsync tags them with
// its receiver's or generator's role.
std::string writing_side(std::string_view errors) {
  std::string lines;
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    const std::string_view line = errors.substr(0, end);
    if (line.find("[receiver]") != std::string_view::npos ||
        line.find("[generator]") != std::string_view::npos)
      lines.append(line).push_back('\n');
    // A last line without a line feed has been taken above; stopping here keeps the next step from
    // running past the end.
    if (end == std::string_view::npos) break;
    errors.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Problem local_problem(std::string path, int error) {
  LocalIssue kind = LocalIssue::Other;
  switch (error) {
    case ENOENT:
      kind = LocalIssue::Missing;
      break;
    case EACCES:
      kind = LocalIssue::Denied;
      break;
    case EPERM:
      kind = LocalIssue::NotAllowed;
      break;
    case ENOSPC:
      kind = LocalIssue::Full;
      break;
    default:
      break;
  }
  // Error numbers without a case keep the kind Other, and the system's text still tells them
  // apart.
  return Problem::Local{std::move(path), kind, std::strerror(error)};
}

Problem failure_problem(const RsyncJob& job, std::optional<std::uint32_t> code,
                        std::string errors) {
  const std::string_view destination = job.destination;
  const bool on_server = destination.starts_with(SERVER);
  // A folder is written into as "folder/"; a file under its own name.
  const bool folder = destination.ends_with('/');
  const Bytes path = paths::trim(on_server ? destination.substr(SERVER.size()) : destination);
  Problem known = commands::problem_of("rsync", path, code, writing_side(errors));
  // The reading saw only the writing side's lines; when it finds nothing in them, the full output
  // is passed on, so what the sending side said is not lost.
  if (known.is<Problem::CommandFailed>())
    return Problem::CommandFailed{"rsync", code, std::move(errors)};
  if (on_server || known.is<Problem::ToolMissing>()) return known;
  // This computer's side: the same failures as its own problems.
  const std::string& local = path;
  if (known.is<Problem::NoSpace>()) {
    // A full disk while writing "/data/a.txt" names "/data", while a destination given as "/data/"
    // names that folder itself.
    const std::filesystem::path written(local);
    return local_problem(folder ? local : written.parent_path().string(), ENOSPC);
  }
  if (known.is<Problem::Denied>()) return local_problem(local, EACCES);
  if (known.is<Problem::Missing>()) return local_problem(local, ENOENT);
  return Problem::CommandFailed{"rsync", code, std::move(errors)};
}

}  // namespace tessaly::rsync
