// What the copying commands of a server window put on the clipboard about
// the chosen items: their paths in display form, their names, their scp
// addresses and their web addresses, one line each in the order of the
// rows (joinedLines makes the text); and which items the web-address
// commands speak of.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace tessaly::app {

// The scp address of `path` on `connection`: user, "@", host (in brackets
// when it holds a colon), ":", the path's display form, never a port. An
// address holding anything a shell reads on its own is quoted whole for a
// POSIX shell, so that pasting it into one runs nothing.
std::string scpAddressLine(const Connection& connection, BytesView path);
// `text` in single quotes for a POSIX shell, each quote in it as '\''.
std::string shellQuoted(std::string_view text);

// Without a session, no line.
std::vector<std::string> scpAddressLines(const Connection* connection, const std::vector<Bytes>& paths);

// The web-address commands speak of the rows, else (no row) of the one
// folder that stands for the selection, if any.
std::vector<Bytes> webSubjects(const std::vector<Bytes>& rows, const std::optional<Bytes>& folderForSelection);
// The address to copy or open of each subject that has one; a subject
// without one gives no line.
using WebAddressOf = std::function<std::optional<std::string>(const Bytes& path)>;
std::vector<std::string> webAddressLines(const std::vector<Bytes>& subjects, const WebAddressOf& addressOf);

}  // namespace tessaly::app
