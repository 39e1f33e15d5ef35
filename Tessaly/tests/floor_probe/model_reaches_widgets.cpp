// A model that reaches for a widget: it must not compile, since models link
// QtCore alone and are tested with no display.
#include <QWidget>

namespace tessaly::app {

void probe() { QWidget widget; }

}  // namespace tessaly::app
