// What a screen reader reads of the transfers panel's list: a list of
// lines, each named by its head and described by its status texts, holding
// its texts, its bar (its value in percent) and its buttons (each pressed
// by its action), as the painted line shows them. The interfaces of a line
// are made when a reader first asks for them, told of as their line
// changes, and freed when it leaves.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "windows/transfers/transfer_lines_view.h"

namespace tessaly::app {

class LinesAccessibility {
 public:
  explicit LinesAccessibility(TransferLinesView& view);
  ~LinesAccessibility();

  TransferLinesView& view() const { return view_; }
  // The interface of the row's line, made when first asked for.
  QAccessibleInterface* line(int row);
  // The interface of one of the line's parts, by its kind and index.
  QAccessibleInterface* part(std::uint64_t key, LinePart::Kind kind, int index);
  // The row of a line's key, -1 once it left.
  int rowOf(std::uint64_t key) const;
  // The line's key: its id, and whether it is an operation's.
  std::uint64_t keyOf(int row) const;

  // The view's word that the row became current, or that its report was
  // folded or unfolded.
  void focused(int row);
  void reportToggled(int row);
  // A button of the row's line was pressed: what the line says next is
  // read out, the keys on it.
  void pressed(int row);

 private:
  struct Line {
    QAccessible::Id id = 0;
    QString name;
    QString description;
    std::vector<LinePart> parts;  // as last told
    std::map<std::pair<LinePart::Kind, int>, QAccessible::Id> partIds;
  };
  void changed(int first, int last);
  // Lines that came: told of as they come.
  void came(int first, int last);
  void forget(std::uint64_t key);
  void forgetAll();
  void tell(int row, Line& line);

  TransferLinesView& view_;
  std::unordered_map<std::uint64_t, Line> lines_;
  // The line whose button was pressed last, until it says something new.
  std::optional<std::uint64_t> pressed_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace tessaly::app
