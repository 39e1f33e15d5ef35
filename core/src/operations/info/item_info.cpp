// What an item is, for the information panel.
#include <algorithm>
#include <utility>

#include "names/names.h"
#include "operations/info/info.h"
#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::info {
namespace {

std::string number_text(const std::optional<std::uint32_t>& id) {
  return id ? std::to_string(*id) : std::string();
}

// The names the server's extension gives, or none when it gives none (not
// announced, no numbers, an answer that cannot be read). Its request
// failing fails the whole call.
asio::awaitable<Result<std::optional<sftp::IdNames>>> names_by_extension(sftp::SftpClient& client,
                                                                         const sftp::Entry& entry) {
  std::optional<sftp::IdNames> none;
  if (!entry.uid || !entry.gid || !client.has_extension(sftp::USERS_GROUPS_EXTENSION))
    co_return none;
  Bytes name(sftp::USERS_GROUPS_EXTENSION);
  Bytes ids = sftp::names_request(*entry.uid, *entry.gid);
  auto reply = co_await client.extended(std::move(name), std::move(ids));
  if (!reply) co_return fail(reply.error());
  const auto* extended = std::get_if<sftp::reply::Extended>(&*reply);
  if (!extended) co_return none;
  co_return sftp::names_by_id(extended->data);
}

// The names the long name of the item's row in its folder's listing gives,
// or none. Only a connection gone fails the call.
asio::awaitable<Result<std::optional<std::pair<std::string, std::string>>>> names_by_listing(
    sftp::SftpClient& client, BytesView path) {
  std::optional<std::pair<std::string, std::string>> none;
  auto parent = paths::parent_folder(path);
  if (!parent) co_return none;
  if (parent->empty()) *parent = ".";
  sftp::NamePage no_pages;
  auto listed = co_await client.read_dir(std::move(*parent), std::move(no_pages));
  if (!listed) {
    if (listed.error().connection_gone()) co_return fail(listed.error());
    co_return none;
  }
  const Bytes name = paths::last_name(path);
  for (const auto& entry : *listed)
    if (entry.name == name) co_return sftp::owner_from_long_name(entry.long_name);
  co_return none;
}

}  // namespace

asio::awaitable<Result<ItemInfo>> item_info(const work::Context& context, Bytes path,
                                            const domains::SessionDomains& domains,
                                            std::vector<Bytes> edited) {
  sftp::SftpClient& client = context.sftp();
  auto attrs = co_await client.lstat(path);
  if (!attrs) co_return fail(attrs.error());
  const sftp::Entry entry = sftp::entry_for_path(path, *attrs);

  ItemInfo info;
  switch (entry.type) {
    case sftp::ItemType::Folder:
      info.kind = browse::RowKind::Folder;
      break;
    case sftp::ItemType::File:
    case sftp::ItemType::Unknown:
      info.kind = browse::RowKind::File;
      break;
    case sftp::ItemType::Other:
      info.kind = browse::RowKind::Other;
      break;
    case sftp::ItemType::Link: {
      sftp::LinkFacts link = co_await client.link_facts(path);
      if (link.target) {
        const bool folder = sftp::item_type(link.target->permissions) == sftp::ItemType::Folder;
        info.kind = folder ? browse::RowKind::LinkToFolder : browse::RowKind::LinkToFile;
      } else if (link.target.error().connection_gone()) {
        co_return fail(link.target.error());
      } else {
        // Its target is missing or refused.
        info.kind = browse::RowKind::BrokenLink;
      }
      if (!link.written) co_return fail(link.written.error());
      info.link = names::text(*link.written);
      break;
    }
  }
  info.size = entry.size;
  info.rights = entry.mode;
  if (entry.modified) info.modified = *entry.modified;
  if (attrs->atime) info.accessed = *attrs->atime;
  info.owner = number_text(entry.uid);
  info.group = number_text(entry.gid);

  auto named = co_await names_by_extension(client, entry);
  if (!named) co_return fail(named.error());
  if (*named) {
    // An empty name: the server knows no name for that number.
    if (!(*named)->user.empty()) info.owner = std::move((*named)->user);
    if (!(*named)->group.empty()) info.group = std::move((*named)->group);
  } else {
    auto listed = co_await names_by_listing(client, path);
    if (!listed) co_return fail(listed.error());
    if (*listed) {
      info.owner = std::move((*listed)->first);
      info.group = std::move((*listed)->second);
    }
  }

  info.display = names::text(path);
  info.domain = domains::domain_of_path(domains, path);
  const std::vector<Domain> all = domains::session_domains(domains);
  info.web_address = domains::web_address_of(path, browse::folder_like(info.kind), all);
  info.edited = std::find(edited.begin(), edited.end(), path) != edited.end();
  info.path = std::move(path);
  co_return info;
}

}  // namespace tessaly::info
