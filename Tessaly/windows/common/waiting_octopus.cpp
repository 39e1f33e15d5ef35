#include "windows/common/waiting_octopus.h"

#include <QPainter>
#include <cmath>

#include "models/desktop/waiting_octopus_geometry.h"
#include "shell/desktop_motion.h"
#include "windows/common/pictures.h"

namespace tessaly::app {

WaitingOctopus::WaitingOctopus(int side, QWidget* parent) : QWidget(parent), side_(side) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  frames_.setInterval(FRAME);
  connect(&frames_, &QTimer::timeout, this, [this] { update(); });
}

std::function<bool()>& WaitingOctopus::motionAllowed() {
  static std::function<bool()> allowed = desktopAnimationsEnabled;
  return allowed;
}

std::function<std::chrono::steady_clock::duration()>& WaitingOctopus::clock() {
  static std::function<std::chrono::steady_clock::duration()> now = [] {
    return std::chrono::steady_clock::now().time_since_epoch();
  };
  return now;
}

double WaitingOctopus::turn() const {
  if (!motionAllowed()()) return 0;
  return octopus::turnAt(clock()());
}

void WaitingOctopus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (motionAllowed()()) frames_.start();
}

void WaitingOctopus::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frames_.stop();
}

void WaitingOctopus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = side_;
  const int mark = int(std::lround(octopus::markSide(side)));
  const QPixmap drawn =
      tintedPicture("mark", palette().color(QPalette::PlaceholderText), mark, this);
  painter.drawPixmap(QPointF((side - mark) / 2, (side - mark) / 2), drawn);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Highlight));
  for (const octopus::Dot& dot : octopus::dots(side, turn())) {
    painter.drawEllipse(QPointF(dot.x, dot.y), dot.radius, dot.radius);
  }
}

}  // namespace tessaly::app
