#include "models/transfers/transfers_panel_model.h"

#include <algorithm>
#include <cmath>

namespace tessaly::app {

TransfersPanelModel::TransfersPanelModel() {
  // The first to hear of a new snapshot: every other reader then reads the
  // new one's summary.
  summaryWatch_ = snapshot.observers().observe([this] { summary_.reset(); });
}

TransfersPanelModel::~TransfersPanelModel() { snapshot.observers().forget(summaryWatch_); }

const TransfersPanelModel::LinesSummary& TransfersPanelModel::linesSummary() const {
  if (summary_) return *summary_;
  LinesSummary sum;
  for (const TransferLine& line : snapshot.get().items) {
    const bool ended = line.state.ended();
    sum.ended |= ended;
    sum.failed |= std::holds_alternative<TransferLineState::Failed>(line.state.value);
    if (!ended && line.direction != TransferDirection::toOtherServer) {
      sum.moving.done += line.bytesDone;
      sum.moving.total += line.bytesTotal;
    }
    // A line whose size is not counted yet is left out, not taken for a
    // line that has done nothing.
    if (ended || line.bytesTotal == 0) continue;
    sum.done += std::min(line.bytesDone, line.bytesTotal);
    sum.total += line.bytesTotal;
  }
  return summary_.emplace(sum);
}

std::optional<double> TransfersPanelModel::progressFraction() const {
  const LinesSummary& lines = linesSummary();
  if (lines.total > 0) return double(lines.done) / double(lines.total);
  const auto& ops = operations.get();
  if (std::any_of(ops.begin(), ops.end(), [](const Operation& operation) { return operation.running(); })) {
    return 0.0;
  }
  return std::nullopt;
}

TransfersPanelModel::MovingBytes TransfersPanelModel::movingBytes() const { return linesSummary().moving; }

bool TransfersPanelModel::hasFailure() const {
  const auto& ops = operations.get();
  return linesSummary().failed || std::any_of(ops.begin(), ops.end(), [](const Operation& operation) {
           return std::holds_alternative<Operation::Failed>(operation.state);
         });
}

bool TransfersPanelModel::hasFinished() const {
  const auto& ops = operations.get();
  return linesSummary().ended ||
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
