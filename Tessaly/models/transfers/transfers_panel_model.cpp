/*
 * Answers for the panel and the toolbar's button come from two sources: a running sum over the
 * queue's lines and a scan of the window's operations. Reads of the lines go through
 * linesSummary(), which first brings the sum up to date with the snapshot, so even const calls may
 * change the mutable members. The operation methods edit a copy of the list and set it back whole.
 */
#include "models/transfers/transfers_panel_model.h"

#include <algorithm>
#include <cmath>

namespace tessaly::app {

TransfersPanelModel::TransfersPanelModel() = default;

TransfersPanelModel::~TransfersPanelModel() = default;

void TransfersPanelModel::LinesSummary::add(const TransferLine& line, int sign) {
  // Unsigned sums: a line counted out takes back exactly what it put in.
  const auto apply = [sign](std::uint64_t& sum, std::uint64_t value) { sum = sign > 0 ? sum + value : sum - value; };
  const bool isEnded = line.state.ended();
  apply(ended, isEnded ? 1 : 0);
  apply(failed, std::holds_alternative<TransferLineState::Failed>(line.state.value) ? 1 : 0);
  if (!isEnded && line.direction != TransferDirection::toOtherServer) {
    apply(moving.done, line.bytesDone);
    apply(moving.total, line.bytesTotal);
  }
  // A line whose size is not counted yet is left out, not taken for a
  // line that has done nothing.
  if (isEnded || line.bytesTotal == 0) return;
  // A line at 120 of 100 bytes adds 100 here but 120 to `moving.done`; the cap keeps `done` from
  // passing `total`, and so the fraction from passing 1.
  apply(done, std::min(line.bytesDone, line.bytesTotal));
  apply(total, line.bytesTotal);
}

const TransfersPanelModel::LinesSummary& TransfersPanelModel::linesSummary() const {
  const RecordList<TransferLine>& lines = snapshot.get().items;
  if (!lines.same(summed_)) {
    for_each_change(
        summed_, lines,
        [&](const TransferLine* was, const TransferLine& now) {
          // The old record must go out as the new one comes in: a line going from 30 to 50 of 100
          // bytes leaves `done` 20 higher and `total` unchanged.
          if (was) summary_.add(*was, -1);
          summary_.add(now, 1);
        },
        [&](const TransferLine& was) { summary_.add(was, -1); });
    // Has to follow the walk, which finds its changes by comparing with the list summed before.
    summed_ = lines;
  }
  return summary_;
}

std::optional<double> TransfersPanelModel::progressFraction() const {
  const LinesSummary& lines = linesSummary();
  if (lines.total > 0) return double(lines.done) / double(lines.total);
  const auto& ops = operations.get();
  if (std::any_of(ops.begin(), ops.end(), [](const Operation& operation) { return operation.running(); })) {
    // An operation carries no byte counts, so it can only ask for an empty ring.
    return 0.0;
  }
  return std::nullopt;
}

TransfersPanelModel::MovingBytes TransfersPanelModel::movingBytes() const { return linesSummary().moving; }

bool TransfersPanelModel::hasFailure() const {
  const auto& ops = operations.get();
  return linesSummary().failed != 0 || std::any_of(ops.begin(), ops.end(), [](const Operation& operation) {
           return std::holds_alternative<Operation::Failed>(operation.state);
         });
}

bool TransfersPanelModel::hasFinished() const {
  const auto& ops = operations.get();
  return linesSummary().ended != 0 ||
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
  // An operation removed before it ended is not brought back by its end.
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
  // Rounds to the nearest percent: 0.125 reads as 13%, and 0.996 already as 100%.
  return std::to_string(static_cast<int>(std::lround(clamped * 100))) + "%";
}

}  // namespace tessaly::app
