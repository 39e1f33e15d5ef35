// The rules over an edit's status that need no live edit: which versions
// are offered, which event a change of state is told with, and whether a
// restore or a send in place of the copy names something offered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "edit/copies.h"
#include "edit/edit_event.h"
#include "edit/edit_paths.h"
#include "edit/edit_record.h"
#include "edit/edit_status.h"
#include "problem/problem.h"

namespace tessaly::edit {

// Whether the working copy holds a save the server has not: going back to
// a version then would lose it.
bool holds_unsent_save(const EditState& state);

// The versions to offer, newest first: none while the copy holds a save
// the server has not; else every kept version but those equal to what the
// server has now.
std::vector<EditVersion> versions_offered(const EditRecord& record, const EditState& state);

// The status an edit starts with, from its record and the working copy's
// stamp: Watching, the copy's size (the record's server size when the copy
// is no regular file), the versions offered, no saved-as files yet.
EditStatus first_status(const EditPaths& paths, const EditRecord& record,
                        const std::optional<CopyStamp>& copy);

// The event a change from one state to the next is told with.
EditEvent event_between(const EditState& before, const EditState& after);

// The kept version's file when the status offers that number, else Local
// on that version's path, kind Missing: going back to a version that is
// not offered (the server's content, one dropped or never kept) is
// refused in words, not passed over.
Result<std::filesystem::path> offered_version(const EditPaths& paths, const EditStatus& status,
                                              std::uint32_t number);
// The file when the status lists that name among its files saved under
// another name, else Local on it, kind Missing.
Result<std::filesystem::path> offered_saved_as(const EditPaths& paths, const EditStatus& status,
                                               std::string_view name);

}  // namespace tessaly::edit
