#include "windows/inspector/rights_grid.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {
namespace {

// A box whose state only its owner sets: a click neither cycles through
// the mixed state nor turns the box by itself.
class RightsBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {}
};

QLabel* head(const std::string& text, QWidget* parent) {
  QLabel* label = secondaryLabel(text, parent);
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.92);
  label->setFont(small);
  return label;
}

}  // namespace

RightsGrid::RightsGrid(Decide decide, QWidget* parent) : QWidget(parent), decide_(std::move(decide)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  const std::array<std::string, 3> columns{texts::inspectorRead(), texts::inspectorWrite(), texts::inspectorExecute()};
  const std::array<std::string, 3> rows{texts::inspectorRightsOwner(), texts::inspectorRightsGroup(),
                                        texts::inspectorRightsOthers()};
  for (int column = 0; column < 3; ++column) grid->addWidget(head(columns[std::size_t(column)], this), 0, column + 1, Qt::AlignHCenter);
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(plainLabel(rows[std::size_t(row)], this), row + 1, 0);
    for (int column = 0; column < 3; ++column) {
      const std::size_t index = std::size_t(row * 3 + column);
      auto* box = new RightsBox(this);
      box->setObjectName(QString("rightsBox%1").arg(index));
      box->setTristate(true);
      box->setAccessibleName(qs(rows[std::size_t(row)] + " " + columns[std::size_t(column)]));
      box->setEnabled(static_cast<bool>(decide_));
      // A mixed box turns on: the first click gives every item the bit.
      connect(box, &QCheckBox::clicked, this, [this, box, index] {
        if (decide_) decide_(index, box->checkState() != Qt::Checked);
      });
      boxes_[index] = box;
      grid->addWidget(box, row + 1, column + 1, Qt::AlignHCenter);
    }
  }
}

void RightsGrid::setBoxes(const Boxes& boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Qt::CheckState state = !boxes[i] ? Qt::PartiallyChecked : *boxes[i] ? Qt::Checked : Qt::Unchecked;
    boxes_[i]->setCheckState(state);
  }
}

}  // namespace tessaly::app
