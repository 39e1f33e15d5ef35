// A warning that stands by a field while what was typed there is wrong: a
// screen reader hears it as it appears or changes, and reads it as the
// field's description while it stands.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tessaly::app {

// The warning of `field` now; none once it went, the field's own
// description back.
void standWarning(QWidget* field, const std::optional<std::string>& warning);

}  // namespace tessaly::app
