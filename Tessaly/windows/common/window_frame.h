// A window's frame kept in the user defaults under a name: put back when the
// window is made (else the window is centred on its screen), kept inside its
// screen's available area, and saved each time it moves, changes size or
// closes.
#pragma once

#include <QString>

class QWidget;

namespace tessaly::app {

void keepFrame(QWidget* window, const QString& name);

}  // namespace tessaly::app
