#include "windows/common/pictures.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <map>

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

QPixmap tintedPicture(const QString& name, QColor colour, int side, const QWidget* widget) {
  QPixmap pixmap = picture(name, side, widget);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(), pixmap.size()), colour);
  painter.end();
  return pixmap;
}

QPixmap symbol(const QString& name, QColor colour, int side, const QWidget* widget) {
  // The freedesktop names that mean the same.
  static const std::map<QString, QString> THEMED = {
      {SYMBOL_WIFI_WARNING, "network-wireless-disconnected"},
      {SYMBOL_WARNING, "dialog-warning"},
      {SYMBOL_DONE, "emblem-ok"},
      {"globe", "applications-internet"},
      {"arrow.triangle.2.circlepath", "emblem-synchronized"},
      {"arrow.up.right", "emblem-symbolic-link"},
      {"questionmark", "dialog-question"},
      {"star", "bookmarks"},
      {"server.rack", "network-server"},
      {"square.and.pencil", "accessories-text-editor"},
      {"house", "user-home"},
      {"externaldrive", "drive-harddisk"},
      {"trash", "user-trash"},
      {"chevron.left", "go-previous"},
      {"chevron.right", "go-next"},
      {"folder.badge.plus", "folder-new"},
      {"doc.badge.plus", "document-new"},
      {"arrow.clockwise", "view-refresh"},
      {"magnifyingglass", "edit-find"},
      {"lock.fill", "changes-prevent"},
      {"pencil", "document-edit"},
  };
  if (auto themed = THEMED.find(name); themed != THEMED.end() && QIcon::hasThemeIcon(themed->second)) {
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return QIcon::fromTheme(themed->second).pixmap(QSize(side, side), ratio);
  }
  return tintedPicture(name, colour, side, widget);
}

QColor orangeColour() { return QColor(242, 140, 0); }
QColor redColour() { return QColor(230, 52, 43); }
QColor greenColour() { return QColor(40, 170, 75); }

QPixmap appIconPicture(int side, const QWidget* widget) {
  QPixmap icon = picture("AppIcon", side, widget);
  if (icon.isNull()) icon = QApplication::windowIcon().pixmap(QSize(side, side), widget->devicePixelRatioF());
  return icon;
}

}  // namespace tessaly::app
