// The steps that moving and copying on the server share.
#include "operations/placing/placing.h"

#include <map>
#include <utility>

#include "paths/paths.h"
#include "ssh/connection.h"
#include "trash/lot.h"
#include "trash/put_aside.h"

namespace tessaly::placing {

namespace {

// Resolves a destination folder and the items headed for it over SFTP, tells how the two relate,
// and merges one folder into another by renames. locate runs target_folder first and locate_items
// second, and relation later compares the canonical paths those two gathered. Problems come at two
// levels: one item's trouble is kept in the result beside the others, while a lost connection ends
// the whole call. The helpers at the end use the shell and never report their own failure.
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t FOLDER_TYPE = 0040000;

bool is_folder_mode(const sftp::Attrs& attrs) {
  // Without permissions in the attributes the answer is false. The mask keeps only the type bits:
  // 0040755 & 0170000 gives 0040000, a folder.
  return attrs.permissions && (*attrs.permissions & TYPE_MASK) == FOLDER_TYPE;
}

}  // namespace

asio::awaitable<Result<PlacingTarget>> target_folder(sftp::SftpClient& sftp, Bytes folder) {
  // The empty path is the folder the SFTP server starts in, the home.
  const Bytes asked = folder.empty() ? Bytes(".") : folder;
  // STAT follows links; LSTAT would describe the link itself, and the check below would refuse a
  // link to a folder.
  auto attrs = co_await sftp.stat(asked);
  if (!attrs) co_return fail(attrs.error());
  if (!is_folder_mode(*attrs)) co_return fail(Problem::Refused{folder, "not a folder"});
  auto real = co_await sftp.realpath(asked);
  if (!real) co_return fail(real.error());
  co_return PlacingTarget{std::move(folder), std::move(*real), std::move(*attrs)};
}

asio::awaitable<Result<std::vector<Result<LocatedItem>>>> locate_items(sftp::SftpClient& sftp,
                                                                       std::vector<Bytes> paths) {
  auto entries = co_await operations::entries_of(sftp, paths);
  if (!entries) co_return fail(entries.error());
  // The items of a gesture mostly share one folder: each folder is asked
  // once.
  std::map<Bytes, Result<Bytes>> real_parents;
  std::vector<Result<LocatedItem>> located;
  located.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto parent = paths::parent_folder(paths[i]);
    if (!parent) {
      // Each path adds exactly one result, so located[i] answers paths[i].
      located.push_back(fail(Problem::Refused{paths[i], "the root"}));
      continue;
    }
    auto& entry = (*entries)[i];
    if (!entry) {
      located.push_back(fail(std::move(entry.error())));
      continue;
    }
    auto known = real_parents.find(*parent);
    // A failed answer is stored too: three items of one unreadable folder cost one REALPATH and
    // share its error. A lost connection is not stored but ends the call.
    if (known == real_parents.end()) {
      Bytes asked = parent->empty() ? Bytes(".") : *parent;
      auto real = co_await sftp.realpath(std::move(asked));
      if (!real && real.error().connection_gone()) co_return fail(real.error());
      known = real_parents.emplace(*parent, std::move(real)).first;
    }
    if (!known->second) {
      // Copied, not moved: the next item of the same folder reads this stored error again.
      located.push_back(fail(known->second.error()));
      continue;
    }
    located.push_back(LocatedItem{paths[i], std::move(*entry), *known->second});
  }
  co_return located;
}

asio::awaitable<Result<Located>> locate(sftp::SftpClient& sftp, Bytes folder,
                                        std::vector<Bytes> paths) {
  auto target = co_await target_folder(sftp, std::move(folder));
  if (!target) co_return fail(target.error());
  auto items = co_await locate_items(sftp, std::move(paths));
  if (!items) co_return fail(items.error());
  co_return Located{std::move(*target), std::move(*items)};
}

// Works on the paths alone, without asking the server. For the folder /a/b, whose real parent is
// /a, the target /a gives AlreadyThere, /a/b/c gives IntoItself and /a/d gives Elsewhere.
PlacingRelation relation(const LocatedItem& item, const PlacingTarget& target) {
  const Bytes parent = paths::trim(item.real_parent);
  const Bytes real = paths::trim(target.real);
  if (parent == real) return PlacingRelation::AlreadyThere;
  // Only a folder can contain the target. A link to a folder stops here too, since moving it
  // leaves the folder it leads to in place.
  if (!is_folder(item.entry)) return PlacingRelation::Elsewhere;
  if (paths::is_within(real, paths::join(parent, item.entry.name)))
    return PlacingRelation::IntoItself;
  return PlacingRelation::Elsewhere;
}

asio::awaitable<Result<std::optional<sftp::Entry>>> existing(sftp::SftpClient& sftp, Bytes path) {
  auto attrs = co_await sftp.lstat(path);
  if (!attrs) {
    if (attrs.error().is<Problem::Missing>()) co_return std::optional<sftp::Entry>();
    co_return fail(attrs.error());
  }
  co_return sftp::entry_for_path(path, *attrs);
}

ItemSummary summary_of(BytesView folder, const sftp::Entry& entry) {
  ItemSummary summary;
  summary.name = names::text(entry.name);
  summary.folder = names::text(folder);
  sftp::ItemType kind = entry.type;
  if (kind == sftp::ItemType::Link && entry.target_type) kind = *entry.target_type;
  switch (kind) {
    case sftp::ItemType::Folder:
      summary.kind = EntryKind::Folder;
      break;
    case sftp::ItemType::Other:
      summary.kind = EntryKind::Other;
      break;
    // Plain files land here, and so does a link whose target type is not known.
    default:
      summary.kind = EntryKind::File;
  }
  summary.size = entry.size;
  if (entry.modified) summary.modified = *entry.modified;
  return summary;
}

bool is_folder(const sftp::Entry& entry) { return entry.type == sftp::ItemType::Folder; }

ConflictQuestion conflict_question(ConflictAction action, const PlacingTarget& target,
                                   const sftp::Entry& there, const LocatedItem& item,
                                   std::uint32_t remaining) {
  ConflictQuestion question;
  question.action = action;
  question.existing = summary_of(target.folder, there);
  question.incoming = summary_of(item.real_parent, item.entry);
  question.remaining = remaining;
  // A file against Other can be replaced, a folder against a file cannot. The kinds come from
  // summary_of, so a link known to lead to a folder counts as a folder, unlike in is_folder.
  question.can_replace = (question.existing.kind == EntryKind::Folder) ==
                         (question.incoming.kind == EntryKind::Folder);
  return question;
}

asio::awaitable<Result<std::string>> keep_both_name(sftp::SftpClient& sftp, BytesView folder,
                                                    std::optional<names::NameSet>& taken,
                                                    const sftp::Entry& incoming) {
  // The caller holds the set across calls. A failed listing leaves it unset, so a later call lists
  // again.
  if (!taken) {
    Bytes listed(folder);
    auto read = co_await operations::folder_names(sftp, std::move(listed));
    if (!read) co_return fail(read.error());
    taken = std::move(*read);
  }
  std::string name = names::free_name(*taken, incoming.name, is_folder(incoming));
  taken->insert(names::name_key(name));
  co_return name;
}

asio::awaitable<Result<std::vector<ItemProblem>>> merge_folder(sftp::SftpClient& sftp, Bytes source,
                                                               Bytes destination,
                                                               signals::Node cancel,
                                                               trash::Lot* replaced) {
  // Both listings come before the first rename, so a folder that cannot be listed fails the merge
  // with nothing moved at this level.
  auto standing = co_await sftp.list_folder(destination);
  if (!standing) co_return fail(standing.error());
  auto incoming = co_await sftp.list_folder(source);
  if (!incoming) co_return fail(incoming.error());
  // Points into standing, which must stay unchanged while the map is used.
  std::map<Bytes, const sftp::Entry*> there;
  for (const auto& entry : *standing) there.emplace(entry.name, &entry);

  // What a rename cannot carry across file systems goes by the lot's shell.
  const std::shared_ptr<ssh::SshConnection> shell = replaced ? replaced->shell : nullptr;
  std::vector<ItemProblem> problems;
  for (const auto& entry : *incoming) {
    if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
    Bytes from = paths::join(source, entry.name);
    Bytes to = paths::join(destination, entry.name);
    auto found = there.find(entry.name);
    Result<void> placed;
    if (found == there.end()) {
      placed = co_await carry(sftp, shell, from, std::move(to));
    } else if (entry.name == names::DOMAIN_MARKER) {
      // The destination keeps its own marker; the source's stays with it.
      continue;
    } else if (is_folder(entry) != is_folder(*found->second)) {
      // A link counts as no folder on either side, so a folder meeting a link to a folder ends
      // here as well.
      placed = fail(Problem::Exists{std::move(to)});
    } else if (is_folder(entry)) {
      // The inner call tries to remove its own source folder when it met no problem, so this level
      // can end with an emptied source. Its failure, a cancellation included, ends every level
      // above.
      auto inner = co_await merge_folder(sftp, from, std::move(to), cancel, replaced);
      if (!inner) co_return fail(inner.error());
      problems.insert(problems.end(), inner->begin(), inner->end());
      continue;
    } else {
      placed =
          co_await trash::replace_with(sftp, replaced, from, std::move(to), found->second->size);
    }
    if (placed) continue;
    if (placed.error().connection_gone()) co_return fail(placed.error());
    problems.push_back(ItemProblem::of(std::move(from), std::move(placed.error())));
  }
  // After a noted problem no removal is tried, as its entry may still be in the source. RMDIR
  // takes only an empty folder, so an entry that arrived after the listing keeps the source in
  // place, and that refusal is not reported.
  if (problems.empty()) {
    // A source still holding its marker stays.
    auto removed = co_await sftp.rmdir(source);
    if (!removed && removed.error().connection_gone()) co_return fail(removed.error());
  }
  co_return problems;
}

asio::awaitable<void> run_quietly(std::shared_ptr<ssh::SshConnection> connection,
                                  commands::ShellCommand command) {
  signals::Node nobody_cancels = signals::CancelNode::make();
  (void)co_await commands::run(std::move(connection), std::move(command),
                               std::move(nobody_cancels));
}

asio::awaitable<void> remove_quietly(std::shared_ptr<ssh::SshConnection> connection, Bytes path) {
  commands::ShellCommand command(std::vector<std::string>{});
  command.push("rm -rf -- ").push_arg(path);
  co_await run_quietly(std::move(connection), std::move(command));
}

asio::awaitable<Problem> where_full(const work::Context& context, BytesView folder,
                                    Problem problem) {
  const auto* full = problem.as<Problem::NoSpace>();
  // An answer already given about the trash is kept. full points into problem, which must stay
  // unmoved until the last line has read full->path.
  if (!full || full->trash_elsewhere) co_return problem;
  // The device of each, links followed (a folder that is a link to another
  // disk is written there), by GNU's stat or by the BSDs'.
  const Bytes trash = paths::trash_folder(context.home());
  commands::ShellCommand command(std::vector<std::string>{});
  // The probe on / picks the form: a stat that does not know -c fails it, and the -f form runs.
  // Both name the trash first and the folder second, so two lines are expected.
  command.push("if stat -c %d -- / >/dev/null 2>&1; then stat -L -c %d -- ").push_arg(trash);
  command.push_arg(folder).push("; else stat -L -f %d -- ").push_arg(trash).push_arg(folder);
  command.push("; fi");
  signals::Node nobody_cancels = signals::CancelNode::make();
  auto ran = co_await commands::run(context.live()->ssh, std::move(command),
                                    std::move(nobody_cancels));
  if (!ran || ran->status != 0) co_return problem;
  std::vector<std::string> devices;
  std::string line;
  for (char c : ssh::utf8_lossy(ran->out)) {
    if (c != '\n') {
      line += c;
      continue;
    }
    devices.push_back(std::move(line));
    line.clear();
  }
  const auto number = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!line.empty() || devices.size() != 2 || !number(devices[0]) || !number(devices[1]))
    co_return problem;
  co_return Problem::NoSpace{full->path, devices[0] != devices[1]};
}

}  // namespace tessaly::placing
