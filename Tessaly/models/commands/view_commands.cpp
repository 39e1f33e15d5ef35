#include "models/commands/view_commands.h"

#include "models/bridge/texts.h"
#include "models/common/cases.h"

namespace tessaly::app {
using browse::OrderKey;

browse::Order sortedBy(const browse::Order& now, OrderKey key) {
  browse::Order order = now;
  order.ascending = !(key == now.key && now.ascending);
  order.key = key;
  return order;
}

browse::Order foldersFirstToggled(const browse::Order& now) {
  browse::Order order = now;
  order.folders_first = !now.folders_first;
  return order;
}

ListAgain listAgain(bool trashShown, bool hasBrowser, const std::optional<Bytes>& designated) {
  if (trashShown) return {true, std::nullopt};
  if (!hasBrowser) return {};
  return {false, designated};
}

std::optional<Bytes> searchStartFolder(const SearchStart& facts) {
  if (!facts.hasBrowser || !facts.hasSession || facts.resultsShown) return std::nullopt;
  if (!facts.designated || facts.filterText.empty()) return std::nullopt;
  return facts.inHome ? facts.home : *facts.designated;
}

SearchStatus searchStatusOf(const FolderLoadState& state, std::uint32_t count, const std::string& scope,
                            bool limitReached) {
  return std::visit(
      Cases{[](const FolderLoadState::Failed& failed) { return SearchStatus{false, failed.problem.text()}; },
            [&](const FolderLoadState::Loading&) { return SearchStatus{true, texts::searchRunning(scope, count)}; },
            [&](const FolderLoadState::Refreshing&) {
              return SearchStatus{true, texts::searchRunning(scope, count)};
            },
            [&](const FolderLoadState::Stopped&) { return SearchStatus{false, texts::searchStopped(count)}; },
            [&](const auto&) {
              return SearchStatus{false, limitReached ? texts::searchLimit(count) : texts::searchFound(count)};
            }},
      state.value);
}

}  // namespace tessaly::app
