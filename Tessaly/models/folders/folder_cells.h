// What each cell of the folder outline shows and says: the text of every
// column, the tool tips of the name and rights cells, the spoken
// description of a row for assistive technologies, and the part of a name
// an edit in place selects at first. Plain C++; main thread.
#pragma once

#include <optional>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "models/folders/folder_outline_model.h"

namespace tessaly::app {

// The text of a cell; the web address is the row's readable one, none
// without a browser or when the path has none.
std::string cellText(const RowItem& item, FolderColumn column, const std::optional<std::string>& webAddress,
                     bool hasSession);
// The nine letters of the rights, for the rights cell of a row other than
// the top one while connected.
std::optional<std::string> rightsToolTip(const RowItem& item, bool hasSession);
// A link's target, a partial file, a name that is not UTF-8; else none.
std::optional<std::string> nameToolTip(const FolderRow& row);
// The name cell's tool tip: the path of the top row while connected, else
// the name's own.
std::optional<std::string> nameCellToolTip(const RowItem& item, bool hasSession);
// A fraction as the locale writes a percentage with no fraction digits.
std::string percentText(double fraction);
// The spoken description of a row; the domain address is the site of a
// folder tied to one.
std::string voiceText(const RowItem& item, const std::optional<CellSession>& session,
                      const std::optional<std::string>& domainAddress);

// The part of a name an edit selects at first, in UTF-16 units from the
// start: the name without its extension, or all of it for a folder, a link
// to one and a name that begins with a dot.
std::pair<int, int> renameSelection(const FolderRow& row);

// The header's menu: the columns that can be hidden, each checked when
// shown, a separator, then folders first, checked when the core's order
// puts them first; the name and location columns never appear.
struct HeaderMenuEntry {
  enum class Kind { column, separator, foldersFirst };
  Kind kind = Kind::column;
  FolderColumn column = FolderColumn::name;
  std::string title;
  bool checked = false;
  bool operator==(const HeaderMenuEntry&) const = default;
};
std::vector<HeaderMenuEntry> headerMenuEntries(const std::function<bool(FolderColumn)>& shown, bool foldersFirst);

}  // namespace tessaly::app
