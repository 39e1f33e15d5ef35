// The rules the store applies to connection records: unique names, short
// labels, the tidying of a record before it is saved and the folders of web
// domains its sessions met. Pure functions; no store, no lock.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "bytes/bytes.h"
#include "store/connection.h"
#include "store/pwd_form.h"

namespace tessaly {

// The most characters (Unicode scalar values) in the label of a connection,
// a bookmark or a synchronisation point.
inline constexpr std::size_t LABEL_MAX = 24;

// The text's words joined by one space, as many whole words as fit in
// LABEL_MAX; a first word that alone is too long is cut to LABEL_MAX.
std::string short_label(std::string_view text);

namespace connections {

// Whether a connection of the list other than the one with `id` bears the
// name: both trimmed and compared blind to case and accents, composed and
// decomposed letters alike. An empty id differs from every stored one.
bool name_taken(std::span<const Connection> list, std::string_view name, std::string_view id);

// The trimmed name when it is free, else the first free "name n" for
// n = 2, 3, ... (a name ending in a number gets a second one).
std::string available_name(std::span<const Connection> list, std::string_view name,
                           std::string_view id);

// Takes the folders lost out of the connection's domain folders, adds those
// met that are missing, and sorts them by bytes. True when the list changed.
bool update_domain_folders(Connection& connection, std::span<const Bytes> met,
                           std::span<const Bytes> lost);

// The record as the store saves it, for a record whose invalid_fields are
// empty: name, user and key file trimmed, the host cleaned, an empty start
// folder made none, labels shortened, bookmark names trimmed. Nothing else
// changes.
Connection tidied(Connection connection);

// The site tied or confirmed for the folder becomes `site`'s (one per
// folder), or none is left for it; the list stays sorted. True when it
// changed.
bool keep_confirmed_site(Connection& connection, const ConfirmedSite& site);
bool drop_confirmed_site(Connection& connection, BytesView folder);

// The app moved the server folder `from` to `to`: the synchronisation
// points, the bookmarks and the last folder at or under it follow. True
// when a path changed.
bool follow_move(Connection& connection, BytesView from, BytesView to);

// Moves every server path of the connection (start and last folder, the
// bookmarks, the synchronisation points' server folders, the domain folders
// and the confirmed sites' folders)
// from the pwd form of the home to its real form; local paths are left alone.
// True when a path changed.
bool real_paths(Connection& connection, const PwdForm& form);

}  // namespace connections
}  // namespace tessaly
