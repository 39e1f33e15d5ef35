// The edits that earlier sessions kept in the edits' folder: their listing,
// the unsent ones that the app offers again, their discarding, and the
// cleaning at the core's opening. Files only: nothing here talks to a
// server, and every call runs on its caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "store/editor_choice.h"

namespace tessaly {

// An edit that a session before left holding what the server has not.
struct UnsentEdit {
  std::string id;
  std::string connection;
  Bytes path;
  std::string display;     // the path's readable text
  std::string local_path;  // the working copy, which holds what did not go
  std::uint64_t size = 0;  // the working copy's, now
  std::optional<std::int64_t> modified;  // whole seconds; none before 1970
  std::uint64_t server_size = 0;         // the server's file at the last exchange
  std::optional<std::int64_t> server_modified;
  EditorChoice editor;
  std::vector<std::string> saved_as;  // newest first
  bool operator==(const UnsentEdit&) const = default;
};

namespace edit {

// A kept edit: one whose record reads without a problem, names a
// connection, and whose lock nobody holds.
struct KeptEdit {
  EditPaths paths;
  EditRecord record;
};

// The kept edits of the edits' folder, in the folder's order. Reading a
// damaged record sets it aside; a record of a later format is left as it
// is. An unreadable folder holds none.
std::vector<KeptEdit> kept_edits(const std::filesystem::path& edits_folder);

// The kept edits of the connection whose working copy is there and differs
// from what was last exchanged with the server, or beside which files were
// saved under another name; by display in the order of names, then by id.
std::vector<UnsentEdit> unsent_edits(const std::filesystem::path& edits_folder,
                                     std::string_view connection);

// Removes every file of the edit of that id, whatever its connection,
// unless the id is refused or a holder has the edit's lock.
void discard_unsent(const std::filesystem::path& edits_folder, std::string_view id);

// What the core's opening does with the kept edits: an edit whose working
// copy is surely gone, or equals what the server has, with no file saved
// beside it under another name, goes whole; every other keeps its copy,
// record and versions and loses only what its run used (the sending folder
// and the lock file). A copy that cannot be looked at is kept. Blocking;
// never fails: what cannot be cleaned now is cleaned at a later opening.
void clean_kept_edits(const std::filesystem::path& edits_folder);

}  // namespace edit
}  // namespace tessaly
