// The nine boxes of rights (owner, group and others; read, write and run)
// as a grid of three-state check boxes, a missing box shown mixed; and the
// warnings of what rights put at risk. The grid shows what it is given: a
// click asks `decide` once, and the box changes only when its owner gives
// the grid new boxes. Without `decide` the boxes only show.
#pragma once

#include <QCheckBox>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/rights.h"

class QVBoxLayout;

namespace tessaly::app {

class RightsBox : public QCheckBox {
 public:
  RightsBox(int index, std::function<void(int, bool)>* decide, QWidget* parent);
  // What the box shows: on, off, or mixed for none.
  void show(std::optional<bool> value);

 protected:
  // A click asks; the box keeps what it shows.
  void nextCheckState() override;

 private:
  const int index_;
  std::function<void(int, bool)>* decide_;
};

class RightsGrid : public QWidget {
 public:
  using Decide = std::function<void(int index, bool on)>;
  // `boxes` row by row; an index beyond them is mixed.
  RightsGrid(std::vector<std::optional<bool>> boxes, Decide decide, QWidget* parent = nullptr);
  void setBoxes(const std::vector<std::optional<bool>>& boxes);
  RightsBox* box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }

  static std::vector<std::optional<bool>> boxesOf(const RightsLook& look) {
    return std::vector<std::optional<bool>>(look.boxes.begin(), look.boxes.end());
  }

 private:
  Decide decide_;
  std::array<RightsBox*, 9> boxes_{};
};

// One warning line per risk, in their order, into `layout`.
// The warnings' texts in the order of RightsRisks, of one item or of several.
std::array<std::string, 4> rightsWarningTexts(bool one);
void addRightsWarnings(QVBoxLayout* layout, const RightsRisks& risks, bool one, QWidget* parent);

}  // namespace tessaly::app
