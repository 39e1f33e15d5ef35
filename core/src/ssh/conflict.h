// The question of a name already there, and its answer, as the window's
// asker carries them: the two sides, what brings the incoming one, and the
// choice made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// What to do with one name already there. A folder meeting a folder is
// merged when replaced: what it holds of the same names replaced, the rest
// kept, never a folder removed for another.
enum class ConflictChoice { Replace, Skip, KeepBoth };

// What brings the incoming item, as the question says it.
enum class ConflictAction { Upload, Download, Move, Copy, Decompress };

enum class EntryKind { File, Folder, Other };

// One side of the question. A link counts as what it leads to; one that
// leads nowhere as a file.
struct ItemSummary {
  std::string name;
  std::string folder;
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // seconds since 1970
  std::optional<std::string> link_target;
  bool operator==(const ItemSummary&) const = default;
};

struct ConflictQuestion {
  // The queue item the question holds back; 0 for an operation (queue items
  // are numbered from 1).
  std::uint64_t item = 0;
  ConflictAction action = ConflictAction::Upload;
  ItemSummary existing;
  ItemSummary incoming;
  // The other things of the gesture that may still meet a name already
  // there: what "apply to all" decides for.
  std::uint32_t remaining = 0;
  // False when a file meets a folder or a folder a file.
  bool can_replace = true;
  bool operator==(const ConflictQuestion&) const = default;
};

struct ConflictAnswer {
  ConflictChoice choice = ConflictChoice::Skip;
  bool for_all = false;  // for the rest of the gesture
  bool operator==(const ConflictAnswer&) const = default;
};

}  // namespace tessaly
