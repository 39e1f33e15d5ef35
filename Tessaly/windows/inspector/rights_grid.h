// The nine boxes of rights in a grid: read, write and run for the owner,
// the group and the others. A box the items differ on shows mixed; a click
// asks the owner of the boxes to decide, once, and the grid shows the new
// state only when it is given the boxes again. Without a decision the boxes
// only show.
#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

class QCheckBox;

namespace tessaly::app {

class RightsGrid : public QWidget {
 public:
  using Boxes = std::array<std::optional<bool>, 9>;
  using Decide = std::function<void(std::size_t index, bool on)>;

  explicit RightsGrid(Decide decide, QWidget* parent = nullptr);
  void setBoxes(const Boxes& boxes);
  // Owner's read is 0, others' run 8.
  QCheckBox* box(std::size_t index) const { return boxes_[index]; }

 private:
  std::array<QCheckBox*, 9> boxes_{};
  Decide decide_;
};

}  // namespace tessaly::app
