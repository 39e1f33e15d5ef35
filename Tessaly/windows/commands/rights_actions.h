// The rights commands as a window runs them: the rights sheet opened over
// the window for a plan, its decision applied once it has closed, and the
// question before the web rights are restored. What a window calls from
// Edit Rights, Apply Rights Inside and Restore Web Rights.
#pragma once

#include <QWidget>
#include <memory>

#include "models/commands/rights_commands.h"

namespace tessaly::app {

class RightsDialog;

// Edit Rights and Apply Rights Inside, once the window has planned the
// sheet (planRightsSheet): the sheet over `parent`; Apply runs the decision
// against `window`.
RightsDialog* presentRightsSheet(QWidget* parent, std::weak_ptr<RightsWindow> window, RightsSheetPlan plan);

// Restore Web Rights for `folder`: the question as a sheet of `parent`,
// then, when the user restores, the operation.
void askRestoreWebRights(QWidget* parent, std::weak_ptr<RightsWindow> window, Bytes folder);

}  // namespace tessaly::app
