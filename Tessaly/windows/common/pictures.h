// The application's own pictures, drawn from their SVG at the size they are
// shown and at the screen's pixel density.
#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

namespace tessaly::app {

// The picture `name` (a file of resources/pictures/, without ".svg") as a
// square of `side` device-independent pixels for `widget`'s screen; a null
// pixmap when there is no such picture.
QPixmap picture(const QString& name, int side, const QWidget* widget);

}  // namespace tessaly::app
