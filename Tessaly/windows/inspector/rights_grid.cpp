/*
 * Builds a three-by-three grid of rights check boxes, and separately the warning lines for a set
 * of risks. A click travels from the box's nextCheckState to the callback stored in the grid,
 * carrying the box's index and the state wanted; the answer comes back through setBoxes, which
 * redraws the boxes. The boxes share the grid's one callback by pointer, so they must not outlive
 * the grid; as its child widgets they go with it. The warning functions use nothing of the grid
 * and pair texts with risks by position.
 */
#include "windows/inspector/rights_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/inspector/inspector_parts.h"

namespace tessaly::app {

RightsBox::RightsBox(int index, std::function<void(int, bool)>* decide, QWidget* parent)
    : QCheckBox(parent), index_(index), decide_(decide) {
  // The usual three-step click cycle of a tristate box does not apply here, since nextCheckState
  // is overridden.
  setTristate(true);
}

// Setting the state from code does not pass through nextCheckState, so showing new values asks
// nothing back.
void RightsBox::show(std::optional<bool> value) {
  setCheckState(!value ? Qt::PartiallyChecked : *value ? Qt::Checked : Qt::Unchecked);
}

// A mixed box goes on, as a click on any mixed toggle does; an on box goes
// off, an off one on. Asked once, whatever the box stands for.
void RightsBox::nextCheckState() {
  // The base class is not called: it would flip the box before the owner had decided. Both tests
  // are needed, as an empty std::function throws when called.
  if (decide_ && *decide_) (*decide_)(index_, checkState() != Qt::Checked);
}

RightsGrid::RightsGrid(std::vector<std::optional<bool>> boxes, Decide decide, QWidget* parent)
    : QWidget(parent), decide_(std::move(decide)) {
  setObjectName("rightsGrid");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const std::string columns[] = {texts::inspectorRead(), texts::inspectorWrite(), texts::inspectorExecute()};
  const std::string rows[] = {texts::inspectorRightsOwner(), texts::inspectorRightsGroup(),
                              texts::inspectorRightsOthers()};
  // Each box is heard by its class and its right together: a screen reader
  // reads the grid one box at a time, without its headers.
  const std::string names[] = {texts::inspectorRightsOwnerRead(),  texts::inspectorRightsOwnerWrite(),
                               texts::inspectorRightsOwnerRun(),   texts::inspectorRightsGroupRead(),
                               texts::inspectorRightsGroupWrite(), texts::inspectorRightsGroupRun(),
                               texts::inspectorRightsOthersRead(), texts::inspectorRightsOthersWrite(),
                               texts::inspectorRightsOthersRun()};
  auto callout = [](QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    return label;
  };
  for (int column = 0; column < 3; ++column) {
    grid->addWidget(callout(secondaryLabel(columns[column], this)), 0, column + 1, Qt::AlignHCenter);
  }
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(plainLabel(rows[row], this), row + 1, 0);
    for (int column = 0; column < 3; ++column) {
      // Row by row: the group's row 1 and the execute column 2 give index 5, whose name is the
      // group's run right, placed at cell (2, 3) because headers fill row 0 and column 0.
      const int index = row * 3 + column;
      auto* box = new RightsBox(index, &decide_, this);
      box->setObjectName(QString("rightsBox%1").arg(index));
      box->setAccessibleName(qs(names[index]));
      box->setEnabled(static_cast<bool>(decide_));
      boxes_[static_cast<std::size_t>(index)] = box;
      grid->addWidget(box, row + 1, column + 1, Qt::AlignHCenter);
    }
  }
  // An empty fifth column takes the spare width, so the boxes stay together at the left.
  grid->setColumnStretch(4, 1);
  setBoxes(boxes);
}

// Runs over the nine boxes, not over the input: four values leave boxes 4 to 8 mixed, and values
// past the ninth are ignored.
void RightsGrid::setBoxes(const std::vector<std::optional<bool>>& boxes) {
  for (std::size_t index = 0; index < boxes_.size(); ++index) {
    boxes_[index]->show(index < boxes.size() ? boxes[index] : std::nullopt);
  }
}

// The third text has one form for both cases. addRightsWarnings picks these by position, so a new
// order here must be made there too.
std::array<std::string, 4> rightsWarningTexts(bool one) {
  return {one ? texts::rightsWorldWritableOne() : texts::rightsWorldWritable(),
          one ? texts::rightsLockOutOne() : texts::rightsLockOut(), texts::rightsLockOutInside(),
          one ? texts::rightsHidesFromVisitorsOne() : texts::rightsHidesFromVisitors()};
}

void addRightsWarnings(QVBoxLayout* layout, const RightsRisks& risks, bool one, QWidget* parent) {
  const std::array<std::string, 4> texts = rightsWarningTexts(one);
  const std::pair<bool, std::string> lines[] = {
      {risks.world_writable, texts[0]},
      {risks.locks_out, texts[1]},
      {risks.locks_out_inside, texts[2]},
      {risks.hides_from_visitors, texts[3]},
  };
  for (const auto& [on, text] : lines) {
    if (!on) continue;
    auto* warning = new SymbolLabel(SYMBOL_WARNING, text, orangeColour(), parent);
    warning->setObjectName("rightsWarning");
    QFont font = warning->text()->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    warning->text()->setFont(font);
    layout->addWidget(warning);
  }
}

}  // namespace tessaly::app
