#include "windows/common/item_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <map>

#include "windows/common/pictures.h"

namespace tessaly::app {
namespace {

// The first of the names the theme knows, else the application's picture
// (always the last name).
QIcon baseIcon(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const QString name = QString::fromStdString(names[i]);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  const QString own = names.empty() ? QString(PICTURE_ITEM) : QString::fromStdString(names.back());
  return QIcon(":/pictures/" + own + ".svg");
}

// Draws the base picture and its badges at whatever size is asked. On a
// side of 32: each disc 16 across, the first at the lower right, the others
// at the lower left, the symbol 0.7 of the disc.
class BadgedEngine : public QIconEngine {
 public:
  BadgedEngine(QIcon base, std::vector<std::string> badges)
      : base_(std::move(base)), badges_(std::move(badges)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    base_.paint(painter, rect, Qt::AlignCenter, mode, state);
    const qreal disc = rect.width() / 2.0;
    const QPalette palette = QApplication::palette();
    for (std::size_t i = 0; i < badges_.size(); ++i) {
      const qreal x = rect.left() + (i == 0 ? disc : 0);
      const QRectF circle(x, rect.top() + rect.height() - disc, disc, disc);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(palette.color(QPalette::Window));
      painter->drawEllipse(circle);
      const int side = qMax(1, qRound(disc * 0.7));
      const QPixmap mark = symbol(QString::fromStdString(badges_[i]),
                                  palette.color(QPalette::WindowText), side, nullptr);
      if (!mark.isNull()) {
        const QRectF at(circle.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
        painter->drawPixmap(at, mark, QRectF(mark.rect()));
      }
      painter->restore();
    }
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(&painter, QRect(QPoint(), size), mode, state);
    return out;
  }

  QIconEngine* clone() const override { return new BadgedEngine(base_, badges_); }

 private:
  QIcon base_;
  std::vector<std::string> badges_;
};

}  // namespace

QIcon itemIconImage(const ItemIcon& icon) {
  static std::map<std::string, QIcon> memo;
  if (auto found = memo.find(icon.key); found != memo.end()) return found->second;
  QIcon base = baseIcon(icon.base);
  QIcon image = icon.badges.empty() ? base : QIcon(new BadgedEngine(base, icon.badges));
  return memo.emplace(icon.key, image).first->second;
}

QIcon itemIconImage(const FolderRow& row, bool syncPoint) { return itemIconImage(itemIcon(row, syncPoint)); }

}  // namespace tessaly::app
