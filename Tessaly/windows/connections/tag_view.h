// A connection's tag as a chip: its colour, its label and the read-only
// mark, in the rows of the Connections list.
#pragma once

#include <QColor>
#include <QWidget>

#include "models/bridge/records.h"

namespace tessaly::app {

QColor tintColor(ConnectionTint tint);
std::string tintDisplayName(ConnectionTint tint);
// What the chip reads out: the label, the colour's name and the read-only
// mark, those present, comma-separated.
std::string tagAccessibleText(const ConnectionTag& tag);

class TagView : public QWidget {
 public:
  TagView(const ConnectionTag& tag, bool compact, QWidget* parent = nullptr);
};

}  // namespace tessaly::app
