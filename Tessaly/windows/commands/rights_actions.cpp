/*
 * Each answer is handled in a callback that holds the window weakly, so an open sheet does not
 * keep it alive.
 */
#include "windows/commands/rights_actions.h"

#include "windows/common/alert_dialog.h"
#include "windows/inspector/rights_dialog.h"

namespace tessaly::app {

RightsDialog* presentRightsSheet(QWidget* parent, std::weak_ptr<RightsWindow> window, RightsSheetPlan plan) {
  // Copied first, since the plan itself moves into the callback within the same call, whose
  // arguments are evaluated in no fixed order.
  RightsSheetInput input = plan.input;
  return RightsDialog::present(parent, std::move(input),
                               [window = std::move(window), plan = std::move(plan)](RightsDecision decision) {
                                 applyRightsDecision(window, decision, plan);
                               });
}

void askRestoreWebRights(QWidget* parent, std::weak_ptr<RightsWindow> window, Bytes folder) {
  AlertDialog::runAsSheet(webRightsAlert(folder), parent,
                          [window = std::move(window), folder](int button) {
                            // Another button, or -1 when none was chosen, changes nothing.
                            if (button == WEB_RIGHTS_RESTORE) restoreWebRights(window, folder);
                          });
}

}  // namespace tessaly::app
