/*
 * Holds the state of a sheet that copies items from one server to another, and makes from it the
 * texts to show. Each item is a line that starts as computing and is moved by setLineState() to a
 * ready preview or a failure, upon which the line observers are told. Totals, existing names and
 * skipped items are worked out from the ready previews at each call, so they grow as lines finish
 * and cannot drift from them. lookOf() then turns the model into plain texts without changing it.
 */
#include "models/commands/copy_sheet.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

// Points into the line's own state: good only until that state is replaced.
const CopyPreview* previewOf(const CopySheetModel::Line& line) {
  const auto* ready = std::get_if<CopySheetModel::Ready>(&line.state);
  return ready ? &ready->preview : nullptr;
}

// What a finished preview says of its item.
std::string previewText(const CopyPreview& preview) {
  switch (preview.kind) {
    case CopyPreview::Kind::file: return texts::copyServersFile(formatBytes(preview.bytes));
    case CopyPreview::Kind::folder:
      return texts::copyServersFolder(std::int64_t(preview.files), formatBytes(preview.bytes));
    case CopyPreview::Kind::other: return texts::copyServersOther();
  }
  return {};
}

CopySheetLook::Line lookOfLine(const CopySheetModel::Line& line) {
  using State = CopySheetLook::Line::State;
  // Starts as the look of a computing line, which stays unless the state is ready or failed.
  CopySheetLook::Line look{line.id, false, line.name, State::computing, texts::copyServersComputing()};
  if (const CopyPreview* preview = previewOf(line)) {
    look.state = State::ready;
    look.folder = preview->kind == CopyPreview::Kind::folder;
    look.text = previewText(*preview);
  } else if (const auto* failed = std::get_if<CopySheetModel::Failed>(&line.state)) {
    look.state = State::failed;
    look.text = failed->problem.text();
  }
  return look;
}

std::string placeName(const CopySheetModel::Place& place) {
  return place.connection + texts::serverVoiceSeparator() + place.address;
}

}  // namespace

// Inside the parentheses the names mean the parameters, outside them the members.
CopySheetModel::CopySheetModel(Place source, Place arrival, std::vector<Line> lines)
    : source(std::move(source)), arrival(std::move(arrival)), lines_(std::move(lines)) {}

CopySheetModel::~CopySheetModel() { stopTasks(); }

// Ids are taken as unique, so the first match ends the search. An unknown id changes nothing and
// tells nobody.
void CopySheetModel::setLineState(std::int64_t id, LineState state) {
  for (Line& line : lines_) {
    if (line.id != id) continue;
    line.state = std::move(state);
    // Told after the state is stored, so that observers read the new one. The loop touches no line
    // afterwards.
    lineObservers_.notify();
    return;
  }
}

void CopySheetModel::stopTasks() {
  // Taken out first: a cancel that answers at once may reach the model.
  const std::vector<std::shared_ptr<Task>> running = std::exchange(tasks, {});
  // The local list keeps the tasks alive through the loop. A second call, such as the destructor's
  // after an explicit stop, finds no tasks and does nothing.
  for (const auto& task : running) task->cancel();
}

// A failed line counts as finished, and a sheet without lines is not computing.
bool CopySheetModel::computing() const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [](const Line& line) { return std::holds_alternative<Computing>(line.state); });
}

// Copies, in the order of the lines; computing and failed lines are left out, and so out of every
// sum below.
std::vector<CopyPreview> CopySheetModel::previews() const {
  std::vector<CopyPreview> ready;
  for (const Line& line : lines_) {
    if (const CopyPreview* preview = previewOf(line)) ready.push_back(*preview);
  }
  return ready;
}

// With ready previews of 3 and 5 files and a third line still computing, this gives 8 until the
// third is ready.
std::uint64_t CopySheetModel::files() const {
  std::uint64_t sum = 0;
  for (const CopyPreview& preview : previews()) sum += preview.files;
  return sum;
}

std::uint64_t CopySheetModel::folders() const {
  std::uint64_t sum = 0;
  for (const CopyPreview& preview : previews()) sum += preview.folders;
  return sum;
}

std::uint64_t CopySheetModel::bytes() const {
  std::uint64_t sum = 0;
  for (const CopyPreview& preview : previews()) sum += preview.bytes;
  return sum;
}

std::vector<std::string> CopySheetModel::existingNames() const {
  std::vector<std::string> names;
  for (const CopyPreview& preview : previews()) {
    if (preview.existing) names.push_back(preview.name);
  }
  return names;
}

std::vector<TransferSkipped> CopySheetModel::skipped() const {
  std::vector<TransferSkipped> all;
  for (const CopyPreview& preview : previews()) all.insert(all.end(), preview.skipped.begin(), preview.skipped.end());
  return all;
}

// The user's choice counts only once a ready preview found its name taken; before that the rule is
// to ask, whatever was chosen. The answer can therefore change while lines are computing.
ConflictRule CopySheetModel::copyRule() const {
  if (existingNames().empty()) return ConflictRule::ask;
  return ruleOfChoice(choice.get());
}

ConflictRule ruleOfChoice(ConflictChoice choice) {
  switch (choice) {
    case ConflictChoice::replace: return ConflictRule::replace;
    case ConflictChoice::skip: return ConflictRule::skip;
    case ConflictChoice::keepBoth: return ConflictRule::keepBoth;
  }
  return ConflictRule::ask;
}

// The id is the place in the list: three paths get 0, 1 and 2. The path is kept as bytes beside
// the readable name, which is for showing only.
std::vector<CopySheetModel::Line> copyLines(const std::vector<Bytes>& paths) {
  std::vector<CopySheetModel::Line> lines;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    lines.push_back({std::int64_t(i), paths[i], lastPathComponent(display_path(paths[i])), CopySheetModel::Computing{}});
  }
  return lines;
}

// Read from the first path alone, so it speaks for all only when they share a folder. No path, or
// a first one without a parent, gives an empty text.
std::string sourceFolderText(const std::vector<Bytes>& paths) {
  if (paths.empty()) return {};
  const std::optional<Bytes> parent = parent_path(paths.front());
  return parent ? display_path(*parent) : std::string();
}

CopySheetModel::Place copyPlace(const Connection& connection, std::string folder) {
  // Filled by position: the order must follow the members of Place.
  return {connection.name, connection_address(connection), std::move(folder), tagFromCore(connection)};
}

CopySheetLook lookOf(const CopySheetModel& model) {
  CopySheetLook look;
  const std::vector<CopySheetModel::Line>& lines = model.lines();
  // Only a single line is named; any other number, zero included, takes the counted title.
  if (lines.size() == 1) look.title = texts::copyServersTitleOne(lines.front().name, model.arrival.connection);
  else look.title = texts::copyServersTitleMany(model.arrival.connection, std::int64_t(lines.size()));
  look.sourceName = placeName(model.source);
  look.arrivalName = placeName(model.arrival);
  for (const CopySheetModel::Line& line : lines) look.lines.push_back(lookOfLine(line));
  const std::string files = texts::infoFiles(std::int64_t(model.files()));
  const std::string folders = texts::infoFolders(std::int64_t(model.folders()));
  const std::string bytes = formatBytes(model.bytes());
  // While a line is computing the sums are partial, and the text says so.
  look.totals = model.computing() ? texts::copyServersTotalSoFar(files, folders, bytes)
                                  : texts::copyServersTotal(files, folders, bytes);
  if (const std::vector<std::string> names = model.existingNames(); !names.empty()) {
    look.existing = texts::copyServersExisting(model.arrival.connection, joinedText(names, ", "));
  }
  if (const std::vector<TransferSkipped> skipped = model.skipped(); !skipped.empty()) {
    look.skipped = texts::copyServersSkipped(std::int64_t(skipped.size()));
    // The count above covers all that was skipped, while the list stops at SKIPPED_LISTED.
    for (std::size_t i = 0; i < skipped.size() && i < SKIPPED_LISTED; ++i) {
      // A special file, which has no target, and a link whose target could not be read both show
      // an empty one.
      look.skippedItems.push_back(texts::transferSkippedLinksItem(skipped[i].name, skipped[i].target.value_or("")));
    }
  }
  look.throughDevice = texts::copyServersThroughDevice(model.source.connection, model.arrival.connection);
  return look;
}

}  // namespace tessaly::app
