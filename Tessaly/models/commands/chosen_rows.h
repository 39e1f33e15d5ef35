// The rows a server window's command would act on, as the rule and the
// commands read them: how many, the first, whether any is of some kinds,
// is the folder's own top row or holds the home, and, only for a command
// that acts on each, every row. A list given whole answers from itself; a
// selection of a whole large folder answers where its rows lie, so that
// its change costs the window the questions asked, not a row made for
// each of its rows. Main thread; copies share what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/listing_records.h"

namespace tessaly::app {

// A row a command may act on, as the validation reads it.
struct RowFacts {
  Bytes path;
  FolderRowKind kind = FolderRowKind::file;
  std::string display;  // the name shown
  bool isRoot = false;  // the row that stands for the folder shown
  bool operator==(const RowFacts&) const = default;
};

// A set of kinds, one bit a kind.
constexpr std::uint32_t kindBit(FolderRowKind kind) { return 1u << unsigned(kind); }
constexpr std::uint32_t kindsOf(std::initializer_list<FolderRowKind> kinds) {
  std::uint32_t bits = 0;
  for (const FolderRowKind kind : kinds) bits |= kindBit(kind);
  return bits;
}

class ChosenRows {
 public:
  // What a list read where its rows lie answers. Good while those rows
  // stay chosen: a source whose rows are no longer the chosen ones reads
  // as no rows, so that no command acts on other rows than asked.
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::size_t size() const = 0;
    // The first row; size() > 0.
    virtual RowFacts first() const = 0;
    virtual bool anyRoot() const = 0;
    // Whether any row is of a kind of `kinds` (kindsOf).
    virtual bool anyOfKinds(std::uint32_t kinds) const = 0;
    // Whether any row is that home folder or holds it.
    virtual bool anyHolds(const Bytes& home) const = 0;
    // Each row in order until `visit` says false; false then.
    virtual bool each(const std::function<bool(const RowFacts&)>& visit) const = 0;
  };

  ChosenRows();
  ChosenRows(std::vector<RowFacts> rows);  // NOLINT: a list is given as a vector
  ChosenRows(std::initializer_list<RowFacts> rows);
  explicit ChosenRows(std::shared_ptr<const Source> source);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const RowFacts& front() const;
  // Every row, read once.
  const std::vector<RowFacts>& get() const;
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  const RowFacts& operator[](std::size_t at) const { return get()[at]; }
  // What acts on every row reads them all.
  operator const std::vector<RowFacts>&() const { return get(); }  // NOLINT

  bool anyRoot() const;
  bool anyOfKinds(std::uint32_t kinds) const;
  // Some rows, all of them folders or links to folders.
  bool allFolders() const;
  bool anyHolds(const Bytes& home) const;
  // Whether `test` holds for every row, asked row by row until one fails.
  bool every(const std::function<bool(const RowFacts&)>& test) const;

  // The rows read whole, taken out for letting them go elsewhere; none
  // when they were not read.
  std::shared_ptr<const std::vector<RowFacts>> takeRead() const;

  bool operator==(const ChosenRows& other) const { return get() == other.get(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tessaly::app
