#include "windows/common/pictures.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

namespace tessaly::app {

QPixmap picture(const QString& name, int side, const QWidget* widget) {
  QSvgRenderer renderer(":/pictures/" + name + ".svg");
  if (!renderer.isValid()) return {};
  const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace tessaly::app
