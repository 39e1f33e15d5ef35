/*
 * Gathers the paths to copy as lines, then joins them into one text. An empty selection still
 * gives one line, perhaps blank, whereas selected rows without a session give no lines at all.
 */
#include "models/server/path_copies.h"

namespace tessaly::app {

std::vector<std::string> pathLinesToCopy(bool hasSession, const std::vector<Bytes>& selected,
                                         const std::optional<Bytes>& folderShown) {
  std::vector<std::string> lines;
  if (hasSession) {
    for (const Bytes& path : selected) lines.push_back(display_path(path));
  }
  if (selected.empty()) lines.push_back(hasSession && folderShown ? display_path(*folderShown) : std::string());
  return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace tessaly::app
