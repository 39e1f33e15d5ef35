// The application's own pictures, drawn from their SVG at the size they are
// shown and at the screen's pixel density; and the symbols the windows show,
// the desktop theme's icon first, else the bundled drawing in its colour.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QWidget;

namespace tessaly::app {

// The picture `name` (a file of resources/pictures/, without ".svg") as a
// square of `side` device-independent pixels for `widget`'s screen; a null
// pixmap when there is no such picture.
QPixmap picture(const QString& name, int side, const QWidget* widget);
// The application's icon at `side` points, that of the desktop's launcher
// when the pictures have none.
QPixmap appIconPicture(int side, const QWidget* widget);
// The same, every drawn pixel in `colour` (the pictures of one colour).
QPixmap tintedPicture(const QString& name, QColor colour, int side, const QWidget* widget);

// The symbols, by the names the windows know them by.
inline constexpr const char* SYMBOL_WIFI_WARNING = "wifi.exclamationmark";
inline constexpr const char* SYMBOL_WARNING = "exclamationmark.triangle.fill";
inline constexpr const char* SYMBOL_DONE = "checkmark.circle.fill";
// The symbol `name`: the icon theme's picture for it when the theme has
// one, else the bundled drawing in `colour`.
QPixmap symbol(const QString& name, QColor colour, int side, const QWidget* widget);

// The colours the symbols are drawn in.
QColor orangeColour();
QColor redColour();
QColor greenColour();

}  // namespace tessaly::app
