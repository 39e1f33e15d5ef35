/*
 * Builds the lines the copying commands hand on, one string per item in the order given. An scp
 * line is tested character by character and quoted as a whole once one of them is not plain to a
 * shell, while web lines come from a function the caller supplies.
 */
#include "models/commands/copy_texts.h"

#include <algorithm>

namespace tessaly::app {
namespace {

// What a POSIX shell reads as itself in a word.
bool plainInShell(char c, std::string_view alsoPlain) {
  // Bytes of 128 and up match no range and no listed character, so a path with an accented letter
  // is quoted.
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
  return std::string_view("/._-+,@%=:~").find(c) != std::string_view::npos ||
         alsoPlain.find(c) != std::string_view::npos;
}

bool allPlain(std::string_view text, std::string_view alsoPlain = {}) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return plainInShell(c, alsoPlain); });
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string scpAddressLine(const Connection& connection, BytesView path) {
  const std::string address = scp_address(connection, path);
  const std::string shown = display_path(path);
  // user@host: before the path; an IPv6 host stands in brackets, which
  // scp reads as they are.
  const std::string_view prefix = std::string_view(address).substr(0, address.size() - shown.size());
  // Brackets pass in the host part only; in a path they are a shell pattern, so /a[1] gets the
  // whole address quoted.
  if (allPlain(shown) && allPlain(prefix, "[]")) return address;
  return shellQuoted(address);
}

std::vector<std::string> scpAddressLines(const Connection* connection, const std::vector<Bytes>& paths) {
  std::vector<std::string> lines;
  if (!connection) return lines;
  for (const Bytes& path : paths) lines.push_back(scpAddressLine(*connection, path));
  return lines;
}

std::vector<Bytes> webSubjects(const std::vector<Bytes>& rows, const std::optional<Bytes>& folderForSelection) {
  if (!rows.empty()) return rows;
  if (folderForSelection) return {*folderForSelection};
  return {};
}

std::vector<std::string> webAddressLines(const std::vector<Bytes>& subjects, const WebAddressOf& addressOf) {
  std::vector<std::string> lines;
  // Calling an empty std::function would throw.
  if (!addressOf) return lines;
  for (const Bytes& subject : subjects) {
    if (std::optional<std::string> address = addressOf(subject)) lines.push_back(std::move(*address));
  }
  return lines;
}

}  // namespace tessaly::app
