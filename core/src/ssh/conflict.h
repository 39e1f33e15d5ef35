// A name already there, as the window is asked about it and answers: the
// records of the transfer queue's conflicts, kept here so that the asker,
// which carries them, needs nothing above it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// What is done with one item that meets a name already there.
enum class ConflictChoice {
  Replace,   // a file replaced; a folder merged into the one there
  Skip,      // what is there kept, nothing brought
  KeepBoth,  // the item arrives under a numbered name
};

// What brings the item, as the question says it.
enum class ConflictAction { Upload, Download, Move, Copy, Decompress };

enum class EntryKind { File, Folder, Other };

// One side of the question.
struct ItemSummary {
  std::string name;
  std::string folder;  // the folder it is in
  // A link counts as what it leads to; one that leads nowhere as a file.
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;    // seconds since 1970
  std::optional<std::string> link_target;  // as written in the link
  bool operator==(const ItemSummary&) const = default;
};

struct ConflictQuestion {
  // The queue item the question holds back; 0 for a server operation (queue
  // items count from 1).
  std::uint64_t item = 0;
  ConflictAction action = ConflictAction::Upload;
  ItemSummary existing;  // what is at the destination
  ItemSummary incoming;  // what arrives
  // The later things of the gesture that may still meet a name already
  // there: what an answer for all decides for.
  std::uint32_t remaining = 0;
  // False when a file meets a folder or a folder a file: then only KeepBoth
  // or Skip are offered.
  bool can_replace = true;
  // What a Replace takes the place of on the server (the file there, or
  // the files a merge replaces) goes to the server trash first.
  bool trash = false;
  // Set when what is there already met the new file and the trash did not
  // take it (the trash's words): Replace then replaces it without a copy.
  std::optional<std::string> untrashed;
  bool operator==(const ConflictQuestion&) const = default;
};

struct ConflictAnswer {
  ConflictChoice choice = ConflictChoice::Skip;
  bool for_all = false;  // the choice holds for the rest of the gesture
  bool operator==(const ConflictAnswer&) const = default;
};

}  // namespace tessaly
