#include "models/transfers/transfers_panel_model.h"

#include <algorithm>

namespace tessaly::app {

std::optional<double> TransfersPanelModel::progressFraction() const {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool running = false;
  for (const TransferLine& line : snapshot.get().items) {
    if (line.state.ended()) continue;
    running = true;
    done += std::min(line.bytesDone, line.bytesTotal);
    total += line.bytesTotal;
  }
  if (!running) return std::nullopt;
  // A line whose size is not known yet counts as not begun.
  return total == 0 ? 0.0 : double(done) / double(total);
}

bool TransfersPanelModel::hasFailure() const {
  const auto& lines = snapshot.get().items;
  const auto& ops = operations.get();
  return std::any_of(lines.begin(), lines.end(),
                     [](const TransferLine& line) {
                       return std::holds_alternative<TransferLineState::Failed>(line.state.value);
                     }) ||
         std::any_of(ops.begin(), ops.end(), [](const Operation& operation) {
           return std::holds_alternative<Operation::Failed>(operation.state);
         });
}

void TransfersPanelModel::keepRunningOperations() {
  std::vector<Operation> running = operations.get();
  std::erase_if(running, [](const Operation& operation) {
    return !std::holds_alternative<Operation::Running>(operation.state);
  });
  operations.set(std::move(running));
}

}  // namespace tessaly::app
