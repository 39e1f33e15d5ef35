#include "models/transfers/transfers_panel_model.h"

#include <algorithm>
#include <cmath>

namespace tessaly::app {

std::optional<double> TransfersPanelModel::progressFraction() const {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  for (const TransferLine& line : snapshot.get().items) {
    // A line whose size is not counted yet is left out, not taken for a
    // line that has done nothing.
    if (line.state.ended() || line.bytesTotal == 0) continue;
    done += std::min(line.bytesDone, line.bytesTotal);
    total += line.bytesTotal;
  }
  if (total > 0) return double(done) / double(total);
  const auto& ops = operations.get();
  if (std::any_of(ops.begin(), ops.end(), [](const Operation& operation) { return operation.running(); })) {
    return 0.0;
  }
  return std::nullopt;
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

bool TransfersPanelModel::hasFinished() const {
  const auto& lines = snapshot.get().items;
  const auto& ops = operations.get();
  return std::any_of(lines.begin(), lines.end(), [](const TransferLine& line) { return line.state.ended(); }) ||
         std::any_of(ops.begin(), ops.end(), [](const Operation& operation) { return !operation.running(); });
}

void TransfersPanelModel::startOperation(std::uint64_t id, std::string title) {
  std::vector<Operation> all = operations.get();
  all.insert(all.begin(), Operation{id, std::move(title), Operation::Running{}});
  operations.set(std::move(all));
}

void TransfersPanelModel::endOperation(std::uint64_t id, std::string text, bool failed) {
  std::vector<Operation> all = operations.get();
  auto found = std::find_if(all.begin(), all.end(), [&](const Operation& operation) { return operation.id == id; });
  if (found == all.end()) return;
  if (failed) found->state = Operation::Failed{std::move(text)};
  else found->state = Operation::Done{std::move(text)};
  operations.set(std::move(all));
}

void TransfersPanelModel::removeOperation(std::uint64_t id) {
  std::vector<Operation> all = operations.get();
  std::erase_if(all, [&](const Operation& operation) { return operation.id == id; });
  operations.set(std::move(all));
}

void TransfersPanelModel::keepRunningOperations() {
  std::vector<Operation> running = operations.get();
  std::erase_if(running, [](const Operation& operation) { return !operation.running(); });
  operations.set(std::move(running));
}

TransfersButtonState TransfersButtonState::of(const TransfersPanelModel& model) {
  return {model.progressFraction(), model.hasFailure()};
}

std::optional<std::string> TransfersButtonState::accessibleValue() const {
  if (!fraction) return std::nullopt;
  const double clamped = std::clamp(*fraction, 0.0, 1.0);
  return std::to_string(static_cast<int>(std::lround(clamped * 100))) + "%";
}

}  // namespace tessaly::app
