/*
 * Answers what a command asks of its rows by putting each question to a source and remembering the
 * answer in a state that all copies of a ChosenRows share. A list given whole is wrapped as a
 * source over its own vector; any other source is read row by row only when the whole list is
 * wanted. Nothing locks the shared state, so its copies have to stay on one thread.
 */
#include "models/commands/chosen_rows.h"

#include <algorithm>

#include "api/records.h"

namespace tessaly::app {
namespace {

// A list given whole answers each question from its rows.
class GivenRows : public ChosenRows::Source {
 public:
  explicit GivenRows(std::shared_ptr<const std::vector<RowFacts>> rows) : rows_(std::move(rows)) {}
  std::size_t size() const override { return rows_->size(); }
  RowFacts first() const override { return rows_->front(); }
  bool anyRoot() const override {
    return std::any_of(rows_->begin(), rows_->end(), [](const RowFacts& row) { return row.isRoot; });
  }
  bool anyOfKinds(std::uint32_t kinds) const override {
    return std::any_of(rows_->begin(), rows_->end(), [&](const RowFacts& row) { return (kindBit(row.kind) & kinds) != 0; });
  }
  bool anyHolds(const Bytes& home) const override {
    return std::any_of(rows_->begin(), rows_->end(), [&](const RowFacts& row) { return holds_home(row.path, home); });
  }
  bool each(const std::function<bool(const RowFacts&)>& visit) const override {
    return std::all_of(rows_->begin(), rows_->end(), visit);
  }

 private:
  std::shared_ptr<const std::vector<RowFacts>> rows_;
};

}  // namespace

// The const methods write here: a const ChosenRows fixes the pointer, not the state behind it. An
// empty optional means the question was not asked yet.
struct ChosenRows::State {
  std::shared_ptr<const Source> source;
  std::optional<std::size_t> size;
  std::optional<RowFacts> first;
  std::optional<bool> anyRoot;
  // By the kinds asked, and by the home asked.
  std::vector<std::pair<std::uint32_t, bool>> anyOfKinds;
  // Only the last home asked is kept; asking for another replaces it.
  std::optional<std::pair<Bytes, bool>> anyHolds;
  // Null until get() reads the rows, and again after takeRead(). For a list given whole it is the
  // source's own vector, set from the start.
  std::shared_ptr<const std::vector<RowFacts>> rows;
};

ChosenRows::ChosenRows() : ChosenRows(std::vector<RowFacts>()) {}

ChosenRows::ChosenRows(std::vector<RowFacts> rows) : state_(std::make_shared<State>()) {
  state_->rows = std::make_shared<const std::vector<RowFacts>>(std::move(rows));
  state_->source = std::make_shared<GivenRows>(state_->rows);
}

ChosenRows::ChosenRows(std::initializer_list<RowFacts> rows) : ChosenRows(std::vector<RowFacts>(rows)) {}

ChosenRows::ChosenRows(std::shared_ptr<const Source> source) : state_(std::make_shared<State>()) {
  state_->source = std::move(source);
}

std::size_t ChosenRows::size() const {
  if (!state_->size) state_->size = state_->source->size();
  return *state_->size;
}

// Needs at least one row: neither this nor the source checks.
const RowFacts& ChosenRows::front() const {
  if (!state_->first) state_->first = state_->source->first();
  return *state_->first;
}

const std::vector<RowFacts>& ChosenRows::get() const {
  if (!state_->rows) {
    auto rows = std::make_shared<std::vector<RowFacts>>();
    rows->reserve(size());
    state_->source->each([&](const RowFacts& row) {
      rows->push_back(row);
      // True asks for the next row; false would end the reading and leave the list short.
      return true;
    });
    state_->rows = std::move(rows);
  }
  return *state_->rows;
}

bool ChosenRows::anyRoot() const {
  if (empty()) return false;
  if (!state_->anyRoot) state_->anyRoot = state_->source->anyRoot();
  return *state_->anyRoot;
}

bool ChosenRows::anyOfKinds(std::uint32_t kinds) const {
  if (empty()) return false;
  for (const auto& [asked, answer] : state_->anyOfKinds) {
    if (asked == kinds) return answer;
  }
  const bool answer = state_->source->anyOfKinds(kinds);
  state_->anyOfKinds.emplace_back(kinds, answer);
  return answer;
}

// Asks for any kind outside the two, by the inverted mask: a folder and a file give true there, so
// false here. Without the test for empty, no rows would count as all folders.
bool ChosenRows::allFolders() const {
  return !empty() && !anyOfKinds(~kindsOf({FolderRowKind::folder, FolderRowKind::linkToFolder}));
}

bool ChosenRows::anyHolds(const Bytes& home) const {
  if (empty()) return false;
  if (!state_->anyHolds || state_->anyHolds->first != home) state_->anyHolds.emplace(home, state_->source->anyHolds(home));
  return state_->anyHolds->second;
}

// Rows already read are used, else the source is walked without keeping them. An empty list gives
// true, unlike allFolders().
bool ChosenRows::every(const std::function<bool(const RowFacts&)>& test) const {
  if (state_->rows) return std::all_of(state_->rows->begin(), state_->rows->end(), test);
  return state_->source->each(test);
}

std::shared_ptr<const std::vector<RowFacts>> ChosenRows::takeRead() const {
  // A list given whole is its own source: it stays.
  if (std::dynamic_pointer_cast<const GivenRows>(state_->source)) return nullptr;
  // A later get() reads the source again, in every copy. References got from get() before last
  // only as long as the returned pointer is held.
  return std::exchange(state_->rows, nullptr);
}

}  // namespace tessaly::app
