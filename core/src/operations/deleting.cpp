// The deleting and emptying gestures: what refuses them, then what goes
// into one new lot of the trash or is removed for good.
#include <utility>

#include "domains/domain.h"
#include "names/names.h"
#include "operations/deletion.h"
#include "paths/paths.h"
#include "trash/put_aside.h"

namespace tessaly::deletion {

namespace {

// An item that passed the gesture's tests.
struct Going {
  Bytes path;
  bool folder = false;
  std::uint64_t size = 0;
};

// LargeForTrash when the gesture goes to the trash and weighs more than
// it keeps.
asio::awaitable<std::optional<Problem>> over_cap(const work::Context& context,
                                                 std::vector<Bytes> paths, const Gesture& gesture,
                                                 const signals::Node& cancel) {
  if (!gesture.trash || gesture.large) co_return std::nullopt;
  auto weight = co_await trash::weigh(context, std::move(paths), gesture.known_bytes, cancel);
  if (!weight) co_return weight.error();
  if (weight->over) co_return Problem::LargeForTrash{weight->bytes};
  co_return std::nullopt;
}

// Into the trash as one lot, or for good.
asio::awaitable<Result<void>> take_away(const work::Context& context, std::vector<Going> items,
                                        TrashGesture kind, std::optional<Bytes> subject,
                                        const Gesture& gesture, OperationReport& report,
                                        const signals::Node& cancel) {
  if (gesture.trash) {
    std::vector<trash::AsideItem> aside;
    aside.reserve(items.size());
    for (auto& item : items) aside.push_back({std::move(item.path), item.folder, item.size});
    co_return co_await trash::put_aside(context, kind, std::move(subject), std::move(aside), report,
                                        cancel);
  }
  std::vector<Removal> removals;
  removals.reserve(items.size());
  for (auto& item : items) removals.push_back({std::move(item.path), item.folder});
  co_return co_await delete_for_good(context, std::move(removals), report, cancel);
}

}  // namespace

asio::awaitable<Result<OperationReport>> delete_items(const work::Context& context,
                                                      std::vector<Bytes> paths, Gesture gesture,
                                                      signals::Node cancel) {
  const Bytes home = context.home();
  if (auto point = synced_folder(gesture.points, paths))
    co_return fail(Problem::SyncedFolder{std::move(*point)});
  // What the path alone refuses is neither weighed nor looked at: the home
  // or the root would weigh the whole disk and go nowhere.
  std::vector<std::optional<Problem>> refused(paths.size());
  std::vector<Bytes> looked_at;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Bytes& path = paths[i];
    if (auto domain = domains::marked_folder(path)) {
      refused[i] = Problem::DomainMark{std::move(*domain)};
    } else if (auto holds = home_refusal(path, home)) {
      refused[i] = std::move(*holds);
    } else if (!paths::names_item(path)) {
      refused[i] = Problem::Refused{path, "a dot"};
    } else {
      looked_at.push_back(path);
    }
  }
  if (auto over = co_await over_cap(context, looked_at, gesture, cancel)) co_return fail(*over);
  auto looked = co_await operations::join_bounded(context.sftp(), looked_at);
  if (!looked) co_return fail(looked.error());

  std::vector<Going> going;
  for (std::size_t i = 0, k = 0; i < paths.size(); ++i) {
    if (refused[i]) continue;
    const Bytes& path = paths[i];
    auto& attrs = (*looked)[k++];
    if (!attrs) {
      refused[i] = std::move(attrs.error());
    } else if (sftp::item_type(attrs->permissions) != sftp::ItemType::Folder) {
      going.push_back({path, false, attrs->size.value_or(0)});
    } else {
      // A folder that leads to the home through a link holds it all the same.
      auto real = co_await context.sftp().realpath(path);
      if (!real) {
        if (real.error().connection_gone()) co_return fail(real.error());
        refused[i] = std::move(real.error());
      } else if (paths::inside(*real, home)) {
        refused[i] = Problem::HoldsHome{path};
      } else {
        going.push_back({path, true, 0});
      }
    }
  }
  OperationReport report;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (refused[i]) report.failed.push_back(ItemProblem::of(paths[i], std::move(*refused[i])));

  // What lies in a folder of the same gesture goes with it: moved or
  // removed on its own first, it would be missing when its folder goes.
  std::vector<Bytes> absolute;
  absolute.reserve(going.size());
  for (const auto& item : going) absolute.push_back(paths::absolute(item.path, home));
  const auto held = paths::holders(absolute);
  std::vector<Going> outer;
  std::vector<std::pair<Bytes, Bytes>> inner;  // the item, and the folder it goes with
  for (std::size_t i = 0; i < going.size(); ++i) {
    const auto h = held[i];
    if (h && (going[*h].folder || absolute[*h] == absolute[i])) {
      inner.emplace_back(going[i].path, going[*h].path);
    } else {
      outer.push_back(going[i]);
    }
  }
  auto taken = co_await take_away(context, std::move(outer), TrashGesture::Delete, std::nullopt,
                                  gesture, report, cancel);
  if (!taken) co_return fail(taken.error());
  for (auto& [item, holder] : inner) operations::follow_holder(report, std::move(item), holder);
  co_return report;
}

asio::awaitable<Result<OperationReport>> empty_folder(const work::Context& context, Bytes folder,
                                                      Gesture gesture, signals::Node cancel) {
  const Bytes home = context.home();
  if (auto domain = domains::marked_folder(folder))
    co_return fail(Problem::DomainMark{std::move(*domain)});
  if (auto holds = home_refusal(folder, home)) co_return fail(*holds);
  std::vector<Bytes> weighed = {folder};
  if (auto refused = co_await over_cap(context, std::move(weighed), gesture, cancel))
    co_return fail(*refused);
  // The empty path is the folder the SFTP server starts in, the home.
  const Bytes listed = folder.empty() ? Bytes(".") : folder;
  auto real = co_await context.sftp().realpath(listed);
  if (!real) co_return fail(real.error());
  if (paths::inside(*real, home)) co_return fail(Problem::HoldsHome{folder});
  auto entries = co_await context.sftp().list_folder(listed);
  if (!entries) co_return fail(entries.error());

  std::vector<Going> items;
  items.reserve(entries->size());
  for (const auto& entry : *entries) {
    if (entry.name == names::DOMAIN_MARKER) continue;
    items.push_back(
        {paths::join(folder, entry.name), entry.type == sftp::ItemType::Folder, entry.size});
  }
  OperationReport report;
  auto taken = co_await take_away(context, std::move(items), TrashGesture::Empty, folder, gesture,
                                  report, cancel);
  if (!taken) co_return fail(taken.error());
  co_return report;
}

}  // namespace tessaly::deletion
