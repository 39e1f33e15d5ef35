// Making and opening archives on the server, each in one or two shell
// commands, the result put in place by SFTP renames.
#include "operations/archive/archive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <utility>

#include "names/names.h"
#include "operations/commands/commands.h"
#include "operations/placing/placing.h"
#include "paths/paths.h"
#include "ssh/commands.h"
#include "ssh/connection.h"
#include "trash/lot.h"
#include "trash/put_aside.h"

namespace tessaly::archive {

namespace {

constexpr std::string_view PARTIAL = ".tsy-partial";
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t FILE_TYPE = 0100000;
// Above this, the window asks before opening whatever the free space.
constexpr std::uint64_t DECOMPRESS_ASKED = 500'000'000;
constexpr std::string_view FREE_MARK = "tsy-free";
constexpr std::string_view EMPTY_ZIP = "Empty zipfile.";
constexpr std::uint32_t ZIP_UNREADABLE = 18;

struct Ending {
  std::string_view text;
  Kind kind;
};
constexpr std::array<Ending, 9> ENDINGS = {{{".tar.gz", Kind::TarGz},
                                            {".tar.bz2", Kind::TarBz2},
                                            {".tar.xz", Kind::TarXz},
                                            {".tgz", Kind::TarGz},
                                            {".tbz2", Kind::TarBz2},
                                            {".txz", Kind::TarXz},
                                            {".zip", Kind::Zip},
                                            {".tar", Kind::Tar},
                                            {".gz", Kind::Gz}}};

bool ends_with_ascii_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  auto tail = text.substr(text.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    auto at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// The last line that is not blank once trimmed.
std::string_view last_line(std::string_view text) {
  std::string_view last;
  for (auto line : split_on(text, '\n'))
    if (!trim_space(line).empty()) last = trim_space(line);
  return last;
}

bool is_regular_file(const sftp::Attrs& attrs) {
  return attrs.permissions && (*attrs.permissions & TYPE_MASK) == FILE_TYPE;
}

// The archive as unzip is to read it. unzip takes its archive's name as a
// wildcard ("a[1].zip" would open "a1.zip"), so a name holding one of its
// wildcard characters is reached through a plainly named link in a fresh
// folder of the server's temporary folder, removed after the run; any other
// name is handed over as it is.
struct ZipSource {
  Bytes word;  // the archive as one shell word, a space after it
  bool linked = false;
};

bool has_wildcard(BytesView name) { return name.find_first_of("*?[") != BytesView::npos; }

ZipSource zip_source(BytesView archive) {
  if (!has_wildcard(paths::last_name(archive))) {
    Bytes word;
    paths::command_arg(word, archive);
    return {std::move(word), false};
  }
  return {"\"$tsy_z/archive.zip\" ", true};
}

// The unzip part of a command around `inner`, which names the archive by
// `source.word`: with a link, the link made first and its folder removed
// after, the inner part's status kept.
Bytes around_zip(BytesView archive, const ZipSource& source, BytesView inner) {
  if (!source.linked) return Bytes(inner);
  Bytes target = archive.starts_with('/') ? Bytes() : Bytes("\"$PWD\"/");
  target += paths::quote(archive);
  Bytes text = "{ tsy_z=$(mktemp -d) && ln -s -- ";
  text += target;
  text += " \"$tsy_z/archive.zip\" && { ";
  text += inner;
  text += "; }; tsy_s=$?; rm -rf -- \"$tsy_z\"; (exit $tsy_s); }";
  return text;
}

// The archive's kind and folder, or ArchiveUnknown.
struct Located {
  Bytes archive;
  KindOf kind;
  Bytes folder;
};
Result<Located> locate(BytesView given) {
  Bytes archive = paths::trim(given);
  auto kind = kind_of(paths::last_name(archive));
  auto folder = paths::parent_folder(archive);
  if (!kind || !folder) return fail(Problem::ArchiveUnknown{archive});
  return Located{std::move(archive), std::move(*kind), std::move(*folder)};
}

std::string_view open_tool(Kind kind) {
  switch (kind) {
    case Kind::Zip:
      return "unzip";
    case Kind::Gz:
      return "gzip";
    default:
      return "tar";
  }
}

// The deepest folder that strictly holds every item, or none.
std::optional<Bytes> common_folder(const std::vector<Bytes>& items) {
  auto candidate = paths::parent_folder(items.front());
  for (std::size_t i = 1; i < items.size() && candidate; ++i) {
    const Bytes item = paths::trim(items[i]);
    while (candidate &&
           !(paths::is_within(item, *candidate) && item != paths::trim(*candidate)))
      candidate = paths::parent_folder(*candidate);
  }
  return candidate;
}

// The item's path from within the folder.
Bytes relative_to(BytesView folder, BytesView item) {
  Bytes trimmed = paths::trim(item);
  Bytes base = paths::trim(folder);
  if (base.empty()) return trimmed;
  if (base == "/") return trimmed.substr(1);
  return trimmed.substr(base.size() + 1);
}

}  // namespace

std::string_view tool_of(ArchiveFormat format) {
  return format == ArchiveFormat::Zip ? "zip" : "tar";
}

std::string_view ending_of(ArchiveFormat format) {
  return format == ArchiveFormat::Zip ? ".zip" : ".tar.gz";
}

std::optional<KindOf> kind_of(BytesView name) {
  for (const auto& ending : ENDINGS)
    if (ends_with_ascii_case(name, ending.text))
      return KindOf{ending.kind, Bytes(name.substr(0, name.size() - ending.text.size()))};
  return std::nullopt;
}

std::string_view tar_letter(Kind kind) {
  switch (kind) {
    case Kind::TarGz:
      return "z";
    case Kind::TarBz2:
      return "j";
    case Kind::TarXz:
      return "J";
    default:
      return "";
  }
}

std::optional<std::uint64_t> read_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

PlanOutput read_plan_output(Kind kind, BytesView out) {
  const std::string text = ssh::utf8_lossy(out);
  PlanOutput plan;
  auto mark = text.find(FREE_MARK);
  if (mark == std::string::npos) return plan;
  const std::string_view listing = std::string_view(text).substr(0, mark);
  const std::string_view df = std::string_view(text).substr(mark + FREE_MARK.size());

  const std::string_view line = last_line(listing);
  const auto line_words = words(line);
  switch (kind) {
    case Kind::Zip:
      if (!line_words.empty()) plan.content = read_count(line_words[0]);
      break;
    case Kind::TarGz:
    case Kind::Gz:
      if (line_words.size() > 1) plan.content = read_count(line_words[1]);
      break;
    case Kind::TarXz:
      if (line.starts_with("totals")) {
        auto fields = split_on(line, '\t');
        if (fields.size() > 4) plan.content = read_count(fields[4]);
      }
      break;
    case Kind::Tar:
    case Kind::TarBz2:
      break;
  }

  const auto df_words = words(last_line(df));
  if (df_words.size() > 3)
    if (auto blocks = read_count(df_words[3]))
      plan.free = *blocks > std::numeric_limits<std::uint64_t>::max() / 1024
                      ? std::numeric_limits<std::uint64_t>::max()
                      : *blocks * 1024;
  return plan;
}

DecompressPlan plan_of(Kind kind, std::uint64_t own_size, const PlanOutput& output) {
  DecompressPlan plan;
  if (output.content) {
    plan.bytes = std::max(own_size, *output.content);
  } else {
    plan.bytes = own_size;
    plan.at_least = kind != Kind::Tar;
  }
  plan.free = output.free;
  plan.asks = plan.bytes > DECOMPRESS_ASKED || (plan.free && plan.bytes > *plan.free);
  return plan;
}

bool unsafe_name(BytesView name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  std::size_t from = 0;
  for (;;) {
    auto at = name.find_first_of("/\\", from);
    if (name.substr(from, at == BytesView::npos ? at : at - from) == "..") return true;
    if (at == BytesView::npos) return false;
    from = at + 1;
  }
}

std::vector<Bytes> entry_names(BytesView out) {
  std::vector<Bytes> names;
  for (auto line : split_on(out, '\n'))
    if (!line.empty()) names.emplace_back(line);
  return names;
}

std::optional<Bytes> first_unsafe_link(BytesView out, BytesView work) {
  const auto first = out.find(UNSAFE_MARK);
  if (first == BytesView::npos) return std::nullopt;
  // Nothing follows the mark when no link leads out. The mark may stand
  // before (in what came before it) and after (in a link's own name), so
  // the end tells, not the first or the last mark found.
  if (out.ends_with(UNSAFE_MARK)) return std::nullopt;
  const Bytes prefix = paths::dash_safe(work) + "/";
  for (auto mark = first; mark != BytesView::npos; mark = out.find(UNSAFE_MARK, mark + 1)) {
    const BytesView rest = out.substr(mark + UNSAFE_MARK.size());
    if (!rest.starts_with(prefix)) continue;
    const BytesView link = rest.substr(prefix.size());
    return Bytes(link.substr(0, link.find('\0')));
  }
  return Bytes(out.substr(out.rfind(UNSAFE_MARK) + UNSAFE_MARK.size()));
}

bool unsafe_link_target(BytesView target) {
  if (target.starts_with('/')) return true;
  for (auto part : split_on(target, '/'))
    if (part == "..") return true;
  return false;
}

asio::awaitable<Result<Compressed>> compress(const work::Context& context,
                                             std::vector<Bytes> paths, ArchiveFormat format,
                                             signals::Node cancel) {
  auto& sftp = context.sftp();
  auto looked = co_await operations::join_bounded(sftp, paths);
  if (!looked) co_return fail(looked.error());
  Compressed result;
  std::vector<Bytes> kept;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if ((*looked)[i])
      kept.push_back(paths[i]);
    else
      operations::fail_item(result.report, paths[i], (*looked)[i].error());
  }
  if (kept.empty()) {
    if (paths.empty()) co_return fail(Problem::Missing{Bytes()});
    co_return fail(result.report.failed.front().problem);
  }
  auto folder = common_folder(kept);
  if (!folder) co_return fail(Problem::Refused{kept.front(), "no folder holds them all"});

  // One item's archive is named on its name's own bytes.
  const std::string base =
      kept.size() == 1 ? paths::last_name(kept.front()) : std::string(SEVERAL_ITEMS);
  const std::string_view ending = ending_of(format);
  auto taken = co_await operations::folder_names(sftp, *folder);
  if (!taken) co_return fail(taken.error());
  std::string name = base + std::string(ending);
  for (std::uint64_t n = 2; taken->contains(names::name_key(name)); ++n)
    name = base + " (" + std::to_string(n) + ")" + std::string(ending);
  result.archive = paths::join(*folder, name);
  const Bytes partial = name + std::string(PARTIAL);
  const Bytes partial_path = paths::join(*folder, partial);
  // zip writes its work file in the folder it runs in unless told, and one
  // that is killed leaves it there: it gets a folder of its own, which goes
  // whatever zip did.
  const Bytes scratch = name + ".work" + std::string(PARTIAL);
  const Bytes scratch_path = paths::join(*folder, scratch);

  commands::ShellCommand command({std::string(tool_of(format))});
  command.push("cd ").push_arg(*folder);
  command.push("&& rm -f -- ").push(commands::path_arg(partial)).push(" && ");
  if (format == ArchiveFormat::TarGz) {
    command.push("tar -czf ").push(commands::path_arg(partial));
    command.push(" --exclude=.vellonDomain -- ");
    for (const auto& item : kept) command.push_arg(relative_to(*folder, item));
  } else {
    const Bytes scratch_word = commands::path_arg(scratch);
    command.push("rm -rf -- ").push(scratch_word).push(" && mkdir -m 700 -- ");
    command.push(scratch_word).push(" && { zip -q -r -y -b ").push(scratch_word).push(" ");
    command.push(commands::path_arg(partial)).push(" ");
    for (const auto& item : kept)
      command.push(commands::path_arg(relative_to(*folder, item))).push(" ");
    // zip's work file, which becomes the archive, is its owner's alone: the
    // archive takes the rights the shell gives a new file, as tar's does.
    command.push("-x '*/.vellonDomain/*' '.vellonDomain/*'; tsy_s=$?; chmod \"$(umask -S),a-x\" ");
    command.push(commands::path_arg(partial)).push(" 2>/dev/null; rm -rf -- ");
    command.push(scratch_word).push("; (exit $tsy_s); }");
  }
  // A stop ends the packing on the server; its partial file goes below.
  command.ends_on_cancel();
  auto ssh = context.live()->ssh;
  auto ran = co_await commands::run(ssh, std::move(command), cancel);
  if (!ran) {
    co_await placing::remove_quietly(ssh, partial_path);
    if (format == ArchiveFormat::Zip) co_await placing::remove_quietly(ssh, scratch_path);
    co_return fail(ran.error());
  }
  std::optional<Problem> failed;
  if (ran->status != 0u) {
    Problem problem = commands::problem_of(tool_of(format), result.archive, ran->status, ran->err);
    if (format == ArchiveFormat::Zip && ran->status == ZIP_UNREADABLE)
      result.incomplete = true;
    else if (format == ArchiveFormat::TarGz && ran->status && problem.is<Problem::Denied>())
      result.incomplete = true;
    if (result.incomplete)
      failed = std::move(problem);
    else {
      co_await placing::remove_quietly(ssh, partial_path);
      co_return fail(std::move(problem));
    }
  }
  auto renamed = co_await sftp.rename(partial_path, result.archive);
  if (!renamed) {
    co_await placing::remove_quietly(ssh, partial_path);
    co_return fail(failed ? *failed : renamed.error());
  }
  result.report.done = std::move(kept);
  result.report.changes.created.push_back(result.archive);
  co_return result;
}

asio::awaitable<Result<DecompressPlan>> plan_decompress(const work::Context& context,
                                                        Bytes archive, signals::Node cancel) {
  auto located = locate(archive);
  if (!located) co_return fail(located.error());
  auto attrs = co_await context.sftp().stat(located->archive);
  if (!attrs) co_return fail(attrs.error());
  const Kind kind = located->kind.kind;

  commands::ShellCommand command(std::vector<std::string>{});
  const Bytes path_word = commands::path_arg(located->archive);
  switch (kind) {
    case Kind::Zip: {
      const ZipSource source = zip_source(located->archive);
      Bytes inner = "unzip -l " + source.word + "2>/dev/null | tail -n 1";
      command.push(around_zip(located->archive, source, inner)).push("; ");
      break;
    }
    case Kind::TarGz:
    case Kind::Gz:
      command.push("gzip -l ").push(path_word).push(" 2>/dev/null | tail -n 1; ");
      break;
    case Kind::TarXz:
      command.push("xz --robot -l ").push(path_word).push(" 2>/dev/null | grep '^totals'; ");
      break;
    case Kind::Tar:
    case Kind::TarBz2:
      break;
  }
  command.push("echo tsy-free; df -Pk ").push_arg(located->folder).push("2>/dev/null | tail -n 1");
  command.ends_on_cancel();
  auto ran = co_await commands::run(context.live()->ssh, std::move(command), std::move(cancel));
  if (!ran) co_return fail(ran.error());
  co_return plan_of(kind, attrs->size.value_or(0), read_plan_output(kind, ran->out));
}

namespace {

// The names the archive holds, checked before anything is written.
asio::awaitable<Result<std::vector<Bytes>>> checked_names(const work::Context& context,
                                                          const Located& located,
                                                          signals::Node cancel) {
  const Kind kind = located.kind.kind;
  const std::string tool(open_tool(kind));
  commands::ShellCommand command({tool});
  if (kind == Kind::Zip) {
    const ZipSource source = zip_source(located.archive);
    command.push(around_zip(located.archive, source, "unzip -Z1 " + source.word));
  } else {
    command.push("tar -t").push(tar_letter(kind)).push("f ");
    command.push(commands::path_arg(located.archive));
  }
  command.ends_on_cancel();
  auto ran = co_await commands::run(context.live()->ssh, std::move(command), std::move(cancel));
  if (!ran) co_return fail(ran.error());
  // unzip ends an empty archive's listing with status 1 and these words
  // alone: an archive that holds nothing.
  if (kind == Kind::Zip && ran->status == 1u &&
      trim_space(ssh::utf8_lossy(ran->out)) == EMPTY_ZIP)
    co_return std::vector<Bytes>{};
  if (ran->status != 0u)
    co_return fail(commands::problem_of(tool, located.archive, ran->status, ran->err));
  if (ran->cut)
    co_return fail(Problem::CommandFailed{tool, 0u, "a listing too long to be checked"});
  auto names = entry_names(ran->out);
  for (const auto& name : names)
    if (unsafe_name(name)) co_return fail(Problem::ArchiveUnsafe{name});
  co_return names;
}

// The command that opens the archive into the working folder, removes the
// domain markers it held, and prints the links that lead out of where they
// stand after a line of its own.
commands::ShellCommand open_command(const Located& located, BytesView work) {
  const Kind kind = located.kind.kind;
  commands::ShellCommand command({std::string(open_tool(kind))});
  command.push("rm -rf -- ").push_arg(work).push("&& mkdir -- ").push_arg(work).push("&& ");
  switch (kind) {
    case Kind::Zip: {
      const ZipSource source = zip_source(located.archive);
      Bytes work_word;
      paths::command_arg(work_word, work);
      Bytes inner =
          "if unzip -v 2>/dev/null | grep UNICODE_SUPPORT >/dev/null; then u=-UU; else u=; fi; "
          // Names keep their control characters (a line feed, say), which
          // unzip would otherwise drop, where it can be told so.
          "if unzip -hh 2>/dev/null | grep -e '-\\^' >/dev/null; then c='-^'; else c=; fi; "
          "unzip $u $c -q -o " +
          source.word + "-d " + work_word + "; [ $? -le 1 ]";
      // What the tool prints goes: only the links after the mark are read.
      command.push("{ ").push(around_zip(located.archive, source, inner)).push("; } >/dev/null ");
      break;
    }
    case Kind::Gz:
      command.push("gzip -dc ").push(commands::path_arg(located.archive)).push(" > ");
      command.push_arg(paths::join(work, located.kind.stem));
      break;
    default:
      command.push("tar -x").push(tar_letter(kind)).push("f ");
      command.push(commands::path_arg(located.archive)).push(" -C ").push_arg(work);
      command.push(">/dev/null ");
      break;
  }
  command.push("&& find ").push_arg(work).push("-name .vellonDomain -prune -exec rm -rf -- {} +");
  // A link may lead anywhere once it is out of the working folder: one that
  // is absolute or climbs is refused before anything leaves.
  command.push(" && printf 'tsy-unsafe\\n' && find ").push_arg(work);
  command.push("-type l \\( -lname '/*' -o -lname '..' -o -lname '../*' -o -lname '*/..' ");
  command.push("-o -lname '*/../*' \\) -print0");
  // A stop ends the opening on the server; its working folder goes after.
  command.ends_on_cancel();
  return command;
}

// Moves `from` to `to` by RENAME: what the window selects, created there.
asio::awaitable<Result<Decompressed>> created_at(sftp::SftpClient& sftp, Bytes from, Bytes to) {
  auto renamed = co_await sftp.rename(from, to);
  if (!renamed) co_return fail(renamed.error());
  Decompressed result;
  result.changes.created.push_back(to);
  result.path = std::move(to);
  co_return result;
}

// The working folder's one entry, or all of them, put beside the archive;
// what the entry replaces goes into `replaced` when given.
asio::awaitable<Result<Decompressed>> place_result(const work::Context& context,
                                                   const Located& located, const Bytes& work,
                                                   operations::GestureConflicts& conflicts,
                                                   trash::Lot* replaced, signals::Node cancel) {
  auto& sftp = context.sftp();
  auto listed = co_await sftp.list_folder(work);
  if (!listed) co_return fail(listed.error());
  Decompressed result;
  if (listed->empty()) co_return result;
  if (listed->size() > 1) {
    auto taken = co_await operations::folder_names(sftp, located.folder);
    if (!taken) co_return fail(taken.error());
    const Bytes to =
        paths::join(located.folder, names::free_name(*taken, located.kind.stem, true));
    co_return co_await created_at(sftp, work, to);
  }
  const sftp::Entry& entry = listed->front();
  const Bytes source = paths::join(work, entry.name);
  const Bytes destination = paths::join(located.folder, entry.name);
  auto there = co_await placing::existing(sftp, destination);
  if (!there) co_return fail(there.error());
  if (!*there) co_return co_await created_at(sftp, source, destination);
  const bool both_folders = placing::is_folder(**there) && placing::is_folder(entry);
  const bool same_kind = placing::is_folder(**there) == placing::is_folder(entry);
  ConflictQuestion question;
  question.action = ConflictAction::Decompress;
  question.existing = placing::summary_of(located.folder, **there);
  question.incoming = placing::summary_of(work, entry);
  question.can_replace = same_kind;
  question.trash = replaced != nullptr;
  switch (co_await operations::settle_conflict(std::move(question), conflicts)) {
    case operations::ConflictOutcome::Replace: {
      if (!same_kind) co_return fail(Problem::Exists{destination});
      if (both_folders) {
        auto merged = co_await placing::merge_folder(sftp, source, destination, cancel, replaced);
        if (!merged) co_return fail(merged.error());
        if (!merged->empty()) co_return fail(merged->front().problem);
        result.changes.relist.push_back(destination);
      } else {
        auto renamed =
            co_await trash::replace_with(sftp, replaced, source, destination, (*there)->size);
        if (!renamed) co_return fail(renamed.error());
        result.changes.modified.push_back(destination);
      }
      result.path = destination;
      co_return result;
    }
    case operations::ConflictOutcome::Skip:
      co_return result;
    case operations::ConflictOutcome::KeepBoth: {
      std::optional<names::NameSet> taken;
      auto name = co_await placing::keep_both_name(sftp, located.folder, taken, entry);
      if (!name) co_return fail(name.error());
      Bytes to = paths::join(located.folder, *name);
      co_return co_await created_at(sftp, source, std::move(to));
    }
    case operations::ConflictOutcome::Stop:
      co_return fail(Problem::Cancelled{});
    case operations::ConflictOutcome::NoAsker:
      break;
  }
  co_return fail(Problem::Exists{destination});
}

}  // namespace

asio::awaitable<Result<Decompressed>> decompress(const work::Context& context, Bytes archive,
                                                 operations::GestureConflicts conflicts, bool trash,
                                                 signals::Node cancel) {
  auto located = locate(archive);
  if (!located) co_return fail(located.error());
  if (located->kind.stem.empty()) co_return fail(Problem::ArchiveUnknown{located->archive});
  auto attrs = co_await context.sftp().stat(located->archive);
  if (!attrs) co_return fail(attrs.error());
  if (!is_regular_file(*attrs)) co_return fail(Problem::Refused{located->archive, "not a file"});

  if (located->kind.kind != Kind::Gz) {
    auto names = co_await checked_names(context, *located, cancel);
    if (!names) co_return fail(names.error());
    // Nothing to open: no working folder is made at all.
    if (names->empty()) co_return Decompressed{};
  }

  const Bytes work = located->archive + std::string(PARTIAL);
  auto ssh = context.live()->ssh;
  const std::string tool(open_tool(located->kind.kind));
  commands::ShellCommand opening = open_command(*located, work);
  auto ran = co_await commands::run(ssh, std::move(opening), cancel);
  if (!ran) {
    co_await placing::remove_quietly(ssh, work);
    co_return fail(ran.error());
  }
  if (ran->status != 0u) {
    co_await placing::remove_quietly(ssh, work);
    co_return fail(commands::problem_of(tool, located->archive, ran->status, ran->err));
  }
  if (auto link = first_unsafe_link(ran->out, work)) {
    co_await placing::remove_quietly(ssh, work);
    co_return fail(Problem::ArchiveUnsafe{std::move(*link)});
  }

  std::optional<trash::Lot> lot;
  if (trash) {
    lot = trash::new_lot(context.home(), TrashGesture::Decompress, located->archive);
    lot->shell = ssh;
  }
  auto placed =
      co_await place_result(context, *located, work, conflicts, lot ? &*lot : nullptr, cancel);
  auto left = co_await placing::existing(context.sftp(), work);
  if (left && *left) co_await placing::remove_quietly(ssh, work);
  // What went into the lot is listed in it even when the opening failed
  // after.
  OperationReport trashing;
  if (lot) co_await trash::close_lot(context, *lot, trashing);
  if (!placed) co_return placed;
  // The working folder is gone, renamed into place or removed: a view that
  // listed it while the archive opened lets it go.
  placed->changes.removed.push_back(work);
  for (auto& made : trashing.changes.created) placed->changes.created.push_back(std::move(made));
  placed->trashed = std::move(trashing.trashed);
  co_return placed;
}

}  // namespace tessaly::archive
